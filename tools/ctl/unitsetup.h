// One unit for a command: its session set up as the options say, and the one way every command
// opens the port, waits for the unit and gives up with a reason.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "ctl.h"
#include "unitlink.h"

namespace quorvel::ctl {

struct Options;
class Printer;

// Units at once (apply to several ports, provision): their messages and logs name the port.
bool severalUnits(const Options &o);

SessionSettings settingsFor(const Options &o, const QString &port);

// A unit whose session lists no port but its own. A traffic log that cannot be written is said
// once on stderr; the command goes on and its exit status stays what the unit makes it.
std::unique_ptr<UnitLink> makeUnit(const Options &o, const QString &port, Printer &printer);

using Condition = std::function<bool(const UnitLink::Observation &)>;
using Watch = std::function<void(const UnitLink::Observation &)>;

// How far openAndWait got: status ExitDone with the observation that met the condition, or the
// status and the reason it gave up with.
struct Attempt
{
    int status = ExitDone;
    QString reason; // for ExitPortClosed, why the port did not open, as the window says it
    std::optional<UnitLink::Observation> seen;
};

// Opens the port as the technician does, runs afterOpen (a click) and waits until ready holds.
// Gives up when the port does not open (ExitPortClosed), when nothing meets the condition by the
// deadline (ExitNoAnswer; for read and monitor ExitUnreadableReports when the read-back still
// waits for a report it can read and those that came could not be), or when another unit answers
// after the line came back (ExitOtherUnit).
// watch sees every observation meanwhile.
Attempt openAndWait(UnitLink &unit, const Options &o, const Condition &ready,
                    const QString &awaited, const Deadline &deadline, const Watch &watch = {},
                    const std::function<void(SessionHost &)> &afterOpen = {});

// For a command of one port: says the reason an attempt gave up on stderr, returns its status.
int giveUp(const Attempt &attempt, const UnitLink &unit, Printer &printer);

} // namespace quorvel::ctl
