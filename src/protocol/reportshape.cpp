#include "protocol/reportshape.h"

#include <algorithm>
#include <charconv>

#include "model/text.h"

namespace quorvel {

namespace {

constexpr std::size_t FirstValue = 3; // "RES;STT;<esn>;" come first
constexpr std::size_t AssignMapField = 24;
constexpr std::size_t AssignValuePositions = 31; // position 32 has no value

std::size_t ones(std::string_view bits, std::size_t upTo)
{
    return static_cast<std::size_t>(
        std::count(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(std::min(upTo, bits.size())), '1'));
}

// A field quoted in a reason: a damaged map is short, a line of noise need not be.
std::string quoted(const std::string &field)
{
    constexpr std::size_t Longest = 12;
    return "\"" + (text::length(field) > Longest ? text::left(field, Longest) + "…" : field) +
           "\"";
}

} // namespace

bool isHexOfLength(std::string_view text, std::size_t length)
{
    return text.size() == length && (length == 0 || text::isHex(text));
}

bool isReportMap(std::string_view text)
{
    // Bit 0 is the lowest bit of the last digit; asked of every status report, twice.
    unsigned last = 0;
    return isHexOfLength(text, 6) &&
           std::from_chars(text.data() + 5, text.data() + 6, last, 16).ec == std::errc() &&
           (last & 1) != 0;
}

ReportShape readReportShape(const Fields &f, std::string_view heldReportBits,
                            std::string_view heldAssignBits)
{
    ReportShape shape;
    const bool mapHere = f.has(FirstValue) && isReportMap(f[FirstValue]);
    if (mapHere) {
        shape.reportBits = HexToBits(f[FirstValue], 6);
        shape.ownReportMap = true;
    } else if (heldReportBits.size() == 24 && heldReportBits.front() == '0') {
        // A unit that does not report its map: its values follow the map read back.
        shape.reportBits = std::string(heldReportBits);
    } else {
        shape.why = f.has(FirstValue) ? "mapa de relatório danificado (" + quoted(f[FirstValue]) + ")"
                                      : "mapa de relatório ausente";
        return shape;
    }

    const std::size_t reportValues = ones(shape.reportBits, 24);
    if (shape.reportBits[AssignMapField - 1] == '1') {
        // Report field 24 is the last report value.
        const std::size_t at = FirstValue + reportValues - 1;
        if (!f.has(at) || !isHexOfLength(f[at], 8)) {
            shape.why = f.has(at) ? "mapa de atribuição danificado (" + quoted(f[at]) + ")"
                                  : "mapa de atribuição ausente";
            return shape;
        }
        shape.assignBits = HexToBits(f[at], 8);
        shape.ownAssignMap = true;
    } else if (heldAssignBits.size() == 32) {
        shape.assignBits = std::string(heldAssignBits);
    }

    const std::size_t reportFields = FirstValue + reportValues;
    if (shape.assignBits.empty()) {
        shape.readable = f.count() >= reportFields;
        if (!shape.readable)
            shape.why = std::to_string(f.count()) + " campos, ao menos " +
                        std::to_string(reportFields) + " esperados";
        return shape;
    }
    const std::size_t expected = reportFields + ones(shape.assignBits, AssignValuePositions);
    shape.readable = f.count() >= expected;
    if (shape.readable)
        shape.extraFields = f.count() - expected;
    else
        shape.why = std::to_string(f.count()) + " campos, " + std::to_string(expected) +
                    " esperados";
    return shape;
}

} // namespace quorvel
