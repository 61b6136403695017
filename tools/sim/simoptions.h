// quorvel-sim's command line: a table of options (name, value, description, and how each goes
// into the settings of the simulated unit and its line), from which the parser and the settings
// both come.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ptytracker.h"
#include "simtracker.h"

namespace quorvel::sim {

// Everything the command line sets: the unit's identity, how it behaves, and its line.
struct SimSettings
{
    std::string model{SimTracker::ObdModel};
    std::string esn;
    std::string version;
    std::vector<std::string> refusals;      // parameters whose writes are refused ("1145")
    std::optional<std::uint32_t> reportMap; // none: the model's default
    SimTracker::Dialect dialect;
    PtyTracker::Options line;
    std::string replay; // a support zip whose unit to play; empty: none
};

// Fills the settings from the arguments after the program's name, or returns why they are unusable
// ("" for --help, whose text is then in help). A help text needs a QCoreApplication.
std::optional<QString> parseSimOptions(const QStringList &arguments, SimSettings &settings,
                                       QString &help);

} // namespace quorvel::sim
