// quorvel-sim --replay: the unit that a support zip ("Relatório para o suporte…") describes, its
// identity, the configuration it read back and its status reports as sent, put into a SimTracker.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "simtracker.h"

namespace quorvel::sim {

// The files of a zip archive by name (stored or deflated entries, each checked by its CRC-32).
// Throws std::runtime_error when the file cannot be read or is no zip.
std::map<std::string, std::string> readZip(const std::string &path);

// What a support zip tells of its unit; what it lacks stays empty.
struct ReplayUnit
{
    std::optional<std::string> model;
    std::optional<std::string> esn;
    std::optional<std::string> version;
    std::optional<std::uint32_t> reportMap;
    // The assign map and the field codes of the enabled slots of each size, in slot order.
    std::optional<std::uint32_t> assignMap;
    std::array<std::vector<int>, 3> slotCodes;
    std::optional<std::vector<std::string>> pids; // entries 00..09
    std::vector<SimTracker::RecordedReport> reports;
};

// Reads the zip's identificacao.txt and relatorios-brutos.txt. Reports of another ESN than the
// unit's (the window may have seen two units) are left out.
ReplayUnit replayUnit(const std::map<std::string, std::string> &files);

// Builds the unit, the simulator's defaults standing in for what the zip lacks. `missing` gets
// one line (pt_BR) for each piece that was not there or could not be used.
SimTracker replayTracker(const ReplayUnit &unit, std::vector<std::string> &missing);

} // namespace quorvel::sim
