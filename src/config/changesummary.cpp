/*
 * Compares a configuration with the choices now made and describes each difference in several
 * forms: Portuguese sentences in parts, one change record per altered position, the fields that
 * stop being sent, and the slots or PIDs left empty. summarizeChanges runs the report map, the
 * small, medium and large slots, and the PIDs through the comparisons below, in that order. Each
 * step appends to the same ChangeSummary, so text() keeps that order. A part the read
 * configuration lacks is skipped. differingControls instead lists the 1-based positions whose
 * controls differ.
 */
#include "config/changesummary.h"

#include <cstdio>

#include "catalog/catalog.h"

namespace quorvel::config {

namespace {

// Indexed like the assign lists: 0 small, 1 medium, 2 large, the order summarizeChanges passes
// them in.
const char *const SizeNames[3] = {"Pequeno", "Médio", "Grande"};

// Both the empty text and "VAZIO" count as empty, so a change between them is still listed but
// never added to emptied.
bool isEmptySlot(const std::string &text)
{
    return text.empty() || text == "VAZIO";
}

std::string shown(const std::string &text)
{
    return text.empty() ? "vazio" : text;
}

std::string joined(const std::vector<std::string> &items, const char *separator)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? separator : "") + items[i];
    return out;
}

// The index is zero-based: index 0 gives "PID #01" and index 9 gives "PID #10".
std::string pidNumber(std::size_t index)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "PID #%02d", static_cast<int>(index + 1));
    return buf;
}

// Values are compared as ints but read as on or off, and any nonzero after-value counts as
// starting. Example: position 5 going from 1 to 0 gives "Data deixa de ser enviado" and the change
// {"report_map", 5, "1", "0"}.
void compareMap(const std::array<int, ReportFields> &before,
                const std::array<int, ReportFields> &after, ChangeSummary &out)
{
    std::vector<std::string> stops, starts;
    for (int i = 1; i <= ReportFields; ++i) {
        const auto at = static_cast<std::size_t>(i - 1);
        if (before[at] == after[at])
            continue;
        (after[at] ? starts : stops).push_back(reportFieldLabel(i));
        out.changes.push_back({"report_map", i, before[at] ? "1" : "0", after[at] ? "1" : "0"});
    }
    if (stops.empty() && starts.empty())
        return;
    std::vector<std::string> said;
    if (!stops.empty())
        said.push_back(joined(stops, ", ") +
                       (stops.size() == 1 ? " deixa de ser enviado" : " deixam de ser enviados"));
    if (!starts.empty())
        said.push_back(joined(starts, ", ") +
                       (starts.size() == 1 ? " passa a ser enviado" : " passam a ser enviados"));
    out.parts.push_back("Mapa de relatório: " + joined(said, "; "));
    // stops is moved only after its last use in the text, and it replaces any earlier
    // stopsSending.
    out.stopsSending = std::move(stops);
}

void compareSlots(const char *size, const char *field, const std::vector<std::string> &before,
                  const std::vector<std::string> &after, ChangeSummary &out)
{
    // Only the indices both lists hold are compared, so a difference in length alone adds nothing
    // here, unlike in differing below.
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
        if (before[i] == after[i])
            continue;
        const std::string slot = std::string(size) + " " + std::to_string(i + 1);
        out.parts.push_back(slot + ": " + shown(before[i]) + " → " + shown(after[i]));
        out.changes.push_back({field, static_cast<int>(i + 1), before[i], after[i]});
        if (isEmptySlot(after[i]) && !isEmptySlot(before[i]))
            out.emptied.push_back(slot);
    }
}

void comparePids(const std::vector<std::string> &before, const std::vector<std::string> &after,
                 ChangeSummary &out)
{
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
        if (before[i] == after[i])
            continue;
        const auto label = [](const std::string &code) {
            return code.empty() ? std::string("vazio") : pidLabel(code);
        };
        out.parts.push_back(pidNumber(i) + ": " + label(before[i]) + " → " + label(after[i]));
        out.changes.push_back({"pids", static_cast<int>(i + 1), before[i], after[i]});
        // Here only an empty code counts as emptied; there is no "VAZIO" for PIDs.
        if (after[i].empty())
            out.emptied.push_back(pidNumber(i));
    }
}

template <typename T>
void differing(const std::vector<T> &a, const std::vector<T> &b, std::vector<int> &out)
{
    // Runs to the longer list, and an index only one side holds counts as differing. For example,
    // a={A,B} and b={A} add 2.
    for (std::size_t i = 0; i < a.size() || i < b.size(); ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i])
            out.push_back(static_cast<int>(i + 1));
}

} // namespace

std::string ChangeSummary::text() const
{
    return joined(parts, "; ");
}

std::string reportFieldLabel(int position)
{
    // The first and last boxes carry the maps themselves and have no caption of their own.
    if (position == 1)
        return "Report Map";
    // ReportFieldCount is 24, the last box.
    if (position == catalog::ReportFieldCount)
        return "Assign Map";
    return std::string(catalog::reportFieldCaption(position));
}

std::string pidLabel(const std::string &code)
{
    // Needs the code followed directly by '-', so "0C" finds "0C-RPM do motor" and not a longer
    // code. A code not in the catalogue comes back unchanged.
    for (const std::string &entry : catalog::pidCatalogue())
        if (entry.size() > code.size() && entry.compare(0, code.size(), code) == 0 &&
            entry[code.size()] == '-')
            return entry;
    return code;
}

ChangeSummary summarizeChanges(const ReadConfiguration &unit, const Choices &after, bool obdModel)
{
    ChangeSummary out;
    if (unit.map)
        compareMap(*unit.map, after.map, out);
    if (unit.assign) {
        compareSlots(SizeNames[0], "small", (*unit.assign)[0], after.small, out);
        compareSlots(SizeNames[1], "medium", (*unit.assign)[1], after.medium, out);
        compareSlots(SizeNames[2], "large", (*unit.assign)[2], after.large, out);
    }
    // PIDs are summarised only for the OBD model, though differingControls compares them whenever
    // the unit supplied them.
    if (obdModel && unit.pids)
        comparePids(*unit.pids, after.pids, out);
    return out;
}

ChangeSummary summarizeChanges(const Choices &before, const Choices &after, bool obdModel)
{
    // Every part is set here, so the map, all three slot sizes and the PIDs are all compared.
    ReadConfiguration unit;
    unit.map = before.map;
    unit.assign =
        std::array<std::vector<std::string>, 3>{before.small, before.medium, before.large};
    unit.pids = before.pids;
    return summarizeChanges(unit, after, obdModel);
}

DifferingControls differingControls(const ReadConfiguration &unit, const Choices &now)
{
    DifferingControls out;
    if (unit.map)
        for (int i = 1; i <= ReportFields; ++i)
            if ((*unit.map)[static_cast<std::size_t>(i - 1)] !=
                now.map[static_cast<std::size_t>(i - 1)])
                out.map.push_back(i);
    if (unit.assign) {
        differing((*unit.assign)[0], now.small, out.small);
        differing((*unit.assign)[1], now.medium, out.medium);
        differing((*unit.assign)[2], now.large, out.large);
    }
    if (unit.pids)
        differing(*unit.pids, now.pids, out.pids);
    return out;
}

} // namespace quorvel::config
