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

// A value is named by the maps, what the unit holds in its slot and the PID it reads for it; it is
// read from the report's text. Reports come one after another with the same names, so the names
// are worked out again only when what they depend on changes.

ReportValue fieldNamed(int field)
{
    ReportValue v;
    v.source = ReportValue::Source::ReportField;
    v.index = field;
    const std::string_view name = catalog::reportFieldName(field).substr(1);
    v.key = v.name = std::string(name);
    v.label = std::string(catalog::reportFieldCaption(field));
    if (v.label.empty())
        v.label = v.key;
    for (const NumericField &numeric : NumericFields) {
        if (numeric.name != name)
            continue;
        v.numeric = true;
        v.label = numeric.label;
        v.unit = numeric.unit;
    }
    return v;
}

void fieldRead(ReportValue &v, std::string_view raw)
{
    v.raw.assign(raw);
    v.shown.assign(raw);
    if (v.numeric)
        v.number = unitNumber(v.shown);
}

// The PID an OBD slot's entry holds, "" when none.
std::string heldPidOf(Dialogue &d, const std::string &field)
{
    const int entry = catalog::pidEntryOf(field);
    return entry >= 1 && entry <= PidSlots ? d.HeldPid(entry) : std::string();
}

// An OBD slot: keyed, labelled and decoded by the PID the unit holds for its entry.
void obdSlotNamed(const std::string &code, ReportValue &v)
{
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
}

// What names a slot's value: the field the unit holds there and, for an OBD entry, its PID.
struct SlotHeld
{
    std::string field;
    std::string pid;
};

SlotHeld slotHeld(Dialogue &d, SlotSize size, int slot)
{
    SlotHeld held{d.HeldField(size, slot), {}};
    if (held.field.starts_with("OBD_PID"))
        held.pid = heldPidOf(d, held.field);
    return held;
}

ReportValue slotNamed(const SlotHeld &held, SlotSize size, int slot)
{
    static constexpr ReportValue::Source Sources[] = {
        ReportValue::Source::Small, ReportValue::Source::Medium, ReportValue::Source::Large};
    ReportValue v;
    v.source = Sources[static_cast<std::size_t>(size)];
    v.index = slot;
    v.key = v.name = held.field;
    if (held.field.starts_with("OBD_PID"))
        obdSlotNamed(held.pid, v);
    return v;
}

void slotRead(Dialogue &d, const SlotHeld &held, SlotSize size, ReportValue &v,
              std::string_view raw)
{
    v.raw.assign(raw);
    // An OBD value in a medium or large slot is shown decoded by the PID the unit holds for its
    // entry (an entry with no PID, or no entry, leaves the value as it came; so does "ffffffff").
    if (size != SlotSize::Small && held.field.starts_with("OBD") &&
        !catalog::isUnavailablePidValue(v.raw))
        v.shown = catalog::decodePidValue(held.pid, v.raw, d.numberFormat());
    else
        v.shown.assign(raw);
    v.number.reset();
    if (held.field.starts_with("OBD_PID")) {
        v.unavailable = catalog::isUnavailablePidValue(v.raw);
        // Only hex digits are a value: "N/A" or noise is a gap, not the zero the shown text
        // would read from it; "ffffffff" is as unavailable as "FFFFFFFF", not a reading of 255s.
        if (v.decoded && text::isHex(v.raw) && !v.unavailable)
            if (const std::optional<catalog::PidValue> decoded = catalog::pidValue(held.pid, v.raw))
                v.number = decoded->number;
    } else if (size != SlotSize::Large) {
        v.number = slotNumber(v.shown);
        v.numeric = v.number.has_value();
    }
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

// One enabled slot of the report, in the order the unit sends them.
struct EnabledSlot
{
    SlotSize size;
    int slot;
    std::size_t field; // of the report's fields
    SlotHeld held;
};

} // namespace

void readReportValues(Dialogue &d, const Fields &fields, ReportValues &values, std::string &shape)
{
    const ModuleState &st = d.state();
    // Values follow the report's first three fields ("RES;STT;<ESN>"), one per enabled bit.
    std::vector<std::size_t> reportFields;
    reportFields.reserve(catalog::ReportFieldCount);
    std::size_t n = 0;
    const std::size_t fieldCount =
        std::min<std::size_t>(st.ReportMapBits.size(), catalog::ReportFieldCount);
    for (std::size_t i = 1; i <= fieldCount; ++i)
        if (st.ReportMapBits[i - 1] == '1')
            reportFields.push_back(++n + 2);

    // Position 32 never carries a value; positions 11 to 15 carry one that belongs to no slot.
    std::vector<EnabledSlot> slots;
    slots.reserve(st.AssignMapBits.size());
    int count[3] = {};
    const std::size_t last = st.AssignMapBits.empty() ? 0 : st.AssignMapBits.size() - 1;
    for (std::size_t p = 1; p <= last; ++p) {
        if (st.AssignMapBits[p - 1] != '1')
            continue;
        ++n;
        if (const std::optional<SlotSize> size = assignSlotAt(static_cast<int>(p))) {
            const int slot = ++count[static_cast<std::size_t>(*size)];
            slots.push_back({*size, slot, n + 2, slotHeld(d, *size, slot)});
        }
    }

    std::string named;
    named.reserve(shape.size() + 16);
    named.append(st.ReportMapBits).append(";").append(st.AssignMapBits);
    for (const EnabledSlot &s : slots)
        named.append(";").append(s.held.field).append("#").append(s.held.pid);
    if (named != shape || values.values.size() != reportFields.size() + slots.size()) {
        values.values.clear();
        values.values.reserve(reportFields.size() + slots.size());
        for (std::size_t i = 1, k = 0; i <= fieldCount; ++i)
            if (st.ReportMapBits[i - 1] == '1' && k++ < reportFields.size())
                values.values.push_back(fieldNamed(static_cast<int>(i)));
        for (const EnabledSlot &s : slots)
            addSlot(values, slotNamed(s.held, s.size, s.slot), s.size);
        shape = std::move(named);
    }
    for (std::size_t k = 0; k < reportFields.size(); ++k)
        fieldRead(values.values[k], fields[reportFields[k]]);
    for (std::size_t k = 0; k < slots.size(); ++k) {
        const EnabledSlot &s = slots[k];
        slotRead(d, s.held, s.size, values.values[reportFields.size() + k], fields[s.field]);
    }
}

ReportValues readReportValues(Dialogue &d, const Fields &fields)
{
    ReportValues values;
    std::string shape;
    readReportValues(d, fields, values, shape);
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
