// A status report's values read once: named, decoded and told apart here, so that whoever shows,
// plots or records them only formats the list.
#include "protocol/reportvalues.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "catalog/catalog.h"
#include "model/text.h"
#include "protocol/dialogue.h"

namespace quorvel {

namespace {

// The report fields that carry a measurement, with what the plot calls them.
struct NumericField
{
    std::string_view name;
    const char *label;
    const char *unit;
};
constexpr NumericField NumericFields[] = {
    {"RX_LVL", "Nível de sinal", ""}, {"LAT", "Latitude", "\xC2\xBA"},
    {"LON", "Longitude", "\xC2\xBA"}, {"SPD", "Velocidade", "km/h"},
    {"CRS", "Curso", "\xC2\xBA"},     {"SATT", "Satélites", ""},
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The digits before the point of a plain decimal ("-67", "043.9"): an optional minus, digits, and
// a point only with digits after it. None for anything else, a blank or an exponent included.
std::optional<std::string_view> integerDigits(std::string_view text)
{
    if (text.starts_with('-'))
        text.remove_prefix(1);
    const std::size_t point = text.find('.');
    const std::string_view integer = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (integer.empty() || !std::all_of(integer.begin(), integer.end(), isDigit))
        return std::nullopt;
    if (point != std::string_view::npos &&
        (fraction.empty() || !std::all_of(fraction.begin(), fraction.end(), isDigit)))
        return std::nullopt;
    return integer;
}

// A decimal number as the unit sends one ("-67", "043.9", "-23.550520").
std::optional<double> unitNumber(std::string_view text)
{
    if (!integerDigits(text))
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A slot's value taken for a number only when it reads as one plainly: no leading zero and at
// most nine digits before the point, so that identifiers such as "0000000000000000" or
// "28FF6A0B12160342" stay text.
std::optional<double> slotNumber(std::string_view text)
{
    const std::optional<std::string_view> integer = integerDigits(text);
    if (!integer || integer->size() > 9 || (integer->size() > 1 && integer->front() == '0'))
        return std::nullopt;
    return unitNumber(text);
}

ReportValue fieldValue(int field, std::string raw)
{
    ReportValue v;
    v.source = ReportValue::Source::ReportField;
    v.index = field;
    const std::string_view name = catalog::reportFieldName(field).substr(1);
    v.key = v.name = std::string(name);
    v.label = std::string(catalog::reportFieldCaption(field));
    if (v.label.empty())
        v.label = v.key;
    v.shown = raw;
    v.raw = std::move(raw);
    for (const NumericField &numeric : NumericFields) {
        if (numeric.name != name)
            continue;
        v.numeric = true;
        v.label = numeric.label;
        v.unit = numeric.unit;
        v.number = unitNumber(v.shown);
    }
    return v;
}

// An OBD slot: keyed, labelled and decoded by the PID the unit holds for its entry.
void readObdSlot(Dialogue &d, ReportValue &v)
{
    v.unavailable = catalog::isUnavailablePidValue(v.raw);
    const int entry = catalog::pidEntryOf(v.key);
    const std::string code = entry >= 1 && entry <= PidSlots ? d.HeldPid(entry) : std::string();
    const std::vector<std::string> &pids = catalog::pidCatalogue();
    const auto found = std::find_if(pids.begin(), pids.end(), [&code](const std::string &p) {
        return code.size() == 2 && p.starts_with(code);
    });
    if (found == pids.end())
        return;
    v.label = found->substr(3);
    v.key = "OBD_" + code;
    // Whether the code decodes at all, whatever this report's value.
    const std::optional<catalog::PidValue> unit = catalog::pidValue(code, "00000000");
    if (!unit)
        return;
    v.numeric = true;
    v.decoded = true;
    v.unit = std::string(unit->unit);
    v.key += "_" + std::string(unit->unitKey);
    // Only hex digits are a value: "N/A" or noise is a gap, not the zero the shown text would
    // read from it; "ffffffff" is as unavailable as "FFFFFFFF", not a reading of 255s.
    if (text::isHex(v.raw) && !v.unavailable)
        if (const std::optional<catalog::PidValue> decoded = catalog::pidValue(code, v.raw))
            v.number = decoded->number;
}

ReportValue slotValue(Dialogue &d, SlotSize size, int slot, std::string raw)
{
    static constexpr ReportValue::Source Sources[] = {
        ReportValue::Source::Small, ReportValue::Source::Medium, ReportValue::Source::Large};
    ReportValue v;
    v.source = Sources[static_cast<std::size_t>(size)];
    v.index = slot;
    v.key = v.name = d.HeldField(size, slot);
    // An OBD value in a medium or large slot is shown decoded.
    if (size != SlotSize::Small && v.key.starts_with("OBD"))
        v.shown = DecodePidValue(d, size == SlotSize::Medium ? "m" : "l", slot, raw);
    else
        v.shown = raw;
    v.raw = std::move(raw);
    if (v.key.starts_with("OBD_PID")) {
        readObdSlot(d, v);
    } else if (size != SlotSize::Large) {
        if (const std::optional<double> number = slotNumber(v.shown)) {
            v.numeric = true;
            v.number = number;
        }
    }
    return v;
}

// Keys and names unique in the report: a slot's that is empty or taken says where it is.
void addSlot(ReportValues &values, ReportValue v, SlotSize size)
{
    static constexpr const char *SizeNames[] = {"small", "medium", "large"};
    const auto where = [&] {
        return std::string(SizeNames[static_cast<std::size_t>(size)]) + "_" +
               std::to_string(v.index);
    };
    const auto taken = [&values](std::string ReportValue::*part, const std::string &text) {
        return std::any_of(values.values.begin(), values.values.end(),
                           [&](const ReportValue &other) { return other.*part == text; });
    };
    if (v.key.empty())
        v.key = where();
    else if (taken(&ReportValue::key, v.key))
        v.key += "_" + where();
    if (v.name.empty())
        v.name = where();
    else if (taken(&ReportValue::name, v.name))
        v.name += "_" + where();
    if (v.label.empty())
        v.label = v.key;
    values.values.push_back(std::move(v));
}

} // namespace

ReportValues readReportValues(Dialogue &d, const Fields &fields)
{
    const ModuleState &st = d.state();
    ReportValues values;
    values.values.reserve(static_cast<std::size_t>(
        std::count(st.ReportMapBits.begin(), st.ReportMapBits.end(), '1') +
        std::count(st.AssignMapBits.begin(), st.AssignMapBits.end(), '1')));
    // Values follow the report's first three fields ("RES;STT;<ESN>"), one per enabled bit.
    std::size_t n = 0;
    const std::size_t fieldCount =
        std::min<std::size_t>(st.ReportMapBits.size(), catalog::ReportFieldCount);
    for (std::size_t i = 1; i <= fieldCount; ++i) {
        if (st.ReportMapBits[i - 1] != '1')
            continue;
        ++n;
        values.values.push_back(fieldValue(static_cast<int>(i), fields[n + 2]));
    }

    // Position 32 never carries a value; positions 11 to 15 carry one that belongs to no slot.
    int count[3] = {};
    const std::size_t last = st.AssignMapBits.empty() ? 0 : st.AssignMapBits.size() - 1;
    for (std::size_t p = 1; p <= last; ++p) {
        if (st.AssignMapBits[p - 1] != '1')
            continue;
        ++n;
        if (const std::optional<SlotSize> size = assignSlotAt(static_cast<int>(p))) {
            const int slot = ++count[static_cast<std::size_t>(*size)];
            addSlot(values, slotValue(d, *size, slot, fields[n + 2]), *size);
        }
    }
    return values;
}

int enabledSlots(const ModuleState &state, SlotSize size)
{
    const AssignRun &run = assignRun(size);
    const std::string &bits = state.AssignMapBits;
    int enabled = 0;
    for (int p = run.first; p <= run.last(); ++p)
        enabled +=
            p <= static_cast<int>(bits.size()) && bits[static_cast<std::size_t>(p - 1)] == '1';
    return enabled;
}

} // namespace quorvel
