// What a write would change in the unit, in the technician's words, and which of the window's
// controls differ from what the unit was read to hold. Shared by the window and the tools.
#pragma once

#include <string>
#include <vector>

#include "config/configcheck.h"

namespace quorvel::config {

// One change as data, for a machine to read: the part of the configuration (as a profile names
// it: "report_map", "small", "medium", "large", "pids"), its 1-based slot (a report-map box for
// the map), and the value before and after ("" for none; for the map "1" sent, "0" not).
struct Change
{
    std::string field;
    int slot = 0;
    std::string from, to;

    bool operator==(const Change &) const = default;
};

struct ChangeSummary
{
    // One text per part that changes: "Mapa de relatório: Latitude, Longitude deixam de ser
    // enviados", "Pequeno 2: PWR_VOLT → BCK_VOLT", "PID #07: vazio → 0D-Velocidade do veículo".
    std::vector<std::string> parts;
    // Report fields the unit stops sending, by caption; slots left empty ("Pequeno 2", "PID #07").
    std::vector<std::string> stopsSending;
    std::vector<std::string> emptied;
    // The same changes one by one, in the order of the parts.
    std::vector<Change> changes;

    bool empty() const { return parts.empty(); }
    // Data the unit sends today would no longer come: worth a second thought.
    bool losesData() const { return !stopsSending.empty() || !emptied.empty(); }
    // The parts joined with "; ".
    std::string text() const;
};

// From what the unit was read to hold (parts not read are left out) to the choices given.
ChangeSummary summarizeChanges(const ReadConfiguration &unit, const Choices &after, bool obdModel);
// The same from one set of choices to another (a profile over the window's own choices).
ChangeSummary summarizeChanges(const Choices &before, const Choices &after, bool obdModel);

// Which controls differ from the read-back, by their 1-based index; a part not read marks none.
struct DifferingControls
{
    std::vector<int> map, small, medium, large, pids;
    bool empty() const
    {
        return map.empty() && small.empty() && medium.empty() && large.empty() && pids.empty();
    }
};
DifferingControls differingControls(const ReadConfiguration &unit, const Choices &now);

// The caption of a report-map box (1..24) as the summary names it.
std::string reportFieldLabel(int position);
// A PID code with its description from the catalogue ("0D-Velocidade do veículo"), or the code.
std::string pidLabel(const std::string &code);

} // namespace quorvel::config
