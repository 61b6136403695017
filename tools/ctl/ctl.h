// quorvelctl: the window's session without the window. Identifies, reads, provisions (several
// units at once) and monitors trackers from a shell or a script; the commands are the rows of
// commandtable.h.
#pragma once

#include <QStringList>
#include <QTextStream>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::ctl {

enum ExitStatus
{
    ExitDone = 0,        // done, and verified for apply
    ExitRefused = 1,     // the unit refused, or the verification found differences
    ExitUsage = 2,       // bad usage or an invalid profile: nothing was sent to any unit
    ExitPortClosed = 3,  // a port could not be opened
    ExitNoAnswer = 4,    // no answer in time
    ExitNoReportMap = 5, // read, monitor: the unit answers, but its reports carry no report map
    ExitOtherUnit = 6,   // another unit answered on the port after the line came back
    // apply, provision: the units went well, but a record did not reach the ledger (it was kept
    // back for the next run); history: the ledger did not answer.
    ExitLedger = 7,
    // read, monitor: status reports come, but none can be read (fields missing, a damaged map)
    ExitUnreadableReports = 8,
};

struct Environment
{
    // The ports that `ports` probes instead of the system's (tests never probe the machine's own).
    std::optional<std::vector<std::string>> portCandidates;
    // Progress of a write goes to err only when it is a terminal.
    bool errIsTerminal = false;
    // provision: starts counting the requests to stop (SIGINT, SIGTERM), calling woken from
    // another thread at once after each, so that an abort waits for nothing; called again with
    // none, it calls nothing more. stopRequests reads the count.
    std::function<void(std::function<void()> woken)> catchStopSignals;
    std::function<int()> stopRequests;
};

// Runs one command line (the arguments after the program name) and returns the exit status. The
// results go to out, messages and progress to err. Needs a QCoreApplication.
int runCtl(const QStringList &arguments, QTextStream &out, QTextStream &err,
           const Environment &environment = {});

} // namespace quorvel::ctl
