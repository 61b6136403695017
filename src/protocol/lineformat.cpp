/*
 * Builds the command texts that carry hex values and reads the unit's response lines. split cuts a
 * line at every separator into strings of its own, Fields keeps those for reads by position that
 * raise MissingField past the end, and HexToBits turns a hex map into a string of bits. hexPadded
 * gives the fixed-width hex that the report-map and assign-map writes repeat in both of their
 * parameters.
 */
#include "protocol/lineformat.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>

#include "model/errors.h"
#include "model/text.h"

namespace quorvel {

std::string hexPadded(unsigned long value, std::size_t n)
{
    char digits[2 * sizeof value];
    const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), value, 16);
    (void)error; // the buffer holds every digit of the type
    // Zeros go in front and only the last n characters are kept: 0x1A at 6 gives "00001A", and
    // 0x1234567 at 6 is cut to "234567".
    std::string padded(n, '0');
    std::transform(std::begin(digits), end, std::back_inserter(padded),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return padded.substr(padded.size() - n);
}

namespace cmd {
std::string reportMapWrite(unsigned long value)
{
    const std::string r = hexPadded(value, 6);
    return "AT^PRG;;10;80#" + r + ";82#" + r;
}

std::string assignMapWrite(unsigned long value)
{
    const std::string a = hexPadded(value, 8);
    return "AT^PRG;;10;81#" + a + ";83#" + a;
}

std::string clearPidEntries(int first, int last)
{
    std::string out = "AT^PRG;;21";
    for (int i = first; i <= last; ++i)
        out += std::string(i < 10 ? ";0" : ";") + std::to_string(i) + "#";
    return out;
}
} // namespace cmd

std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> out;
    // One allocation for a status report's fifty-odd fields, not one per doubling.
    out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), separator)) + 1);
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = text.find(separator, start);
        if (pos == std::string_view::npos) {
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

Fields::Fields(std::string_view line) : m_fields(split(line, ';')) {}

const std::string &Fields::operator[](std::size_t index) const
{
    // A short line raises here instead of reading as an empty field, so a handler's check on a
    // missing field ends its handling of that line.
    if (index >= m_fields.size())
        throw MissingField(index);
    return m_fields[index];
}

std::string HexToBits(std::string_view hex, int n)
{
    // Characters from the last: the bytes themselves when the text is ASCII, as maps from the
    // line are (each status report brings two).
    const bool ascii = text::isAscii(hex);
    const std::u32string decoded = ascii ? std::u32string() : text::toUtf32(hex);
    const std::size_t count = ascii ? hex.size() : decoded.size();
    std::string bits;
    bits.reserve(static_cast<std::size_t>(std::max(n, 0)) * 4);
    // Position p counts from the last character, each digit giving its four bits least significant
    // first: "1A" over 2 digits gives "0101" for A, then "1000" for 1, so "01011000".
    for (int p = 0; p < n && p < static_cast<int>(count); ++p) {
        const std::size_t at = count - 1 - static_cast<std::size_t>(p);
        char32_t c = ascii ? static_cast<char32_t>(hex[at]) : decoded[at];
        if (c >= U'a' && c <= U'f')
            c = c - U'a' + U'A';
        int v = -1;
        if (c >= U'0' && c <= U'9')
            v = static_cast<int>(c - U'0');
        else if (c >= U'A' && c <= U'F')
            v = static_cast<int>(c - U'A') + 10;
        if (v < 0)
            continue;
        for (int b = 0; b < 4; ++b)
            bits.push_back((v >> b) & 1 ? '1' : '0');
    }
    return bits;
}

} // namespace quorvel
