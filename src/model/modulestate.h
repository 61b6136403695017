// The state that outlives one event: the line being handled, the activity flags, the maps the
// read-back decoded and the configuration writer's progress.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/form.h"
#include "model/reportvalues.h"
#include "model/writeoutcome.h"

namespace quorvel {

struct ModuleState
{
    std::string RxChunk;
    std::string RxLine;
    // Whether RxLine came with its line end; false when the fallback took it as it stood (the
    // unit may still be sending the rest).
    bool RxLineEnded = true;

    bool IdentifyPending = false;
    bool ReadBackPending = false;
    bool ConfigurePending = false;
    bool MapClickMuted = false;
    std::int16_t TxDelayMs = 0;

    // Configuration writer
    std::string ConfigParams;
    bool SecondAssignAcked = false;
    // Whether the requested write has sent its first command; until then the poll tick asks the
    // unit for the status report that starts it.
    bool WriteStarted = false;
    // The write command that waits for its acknowledgement: only the unit's echo of this very
    // command moves the write on ("" when none is waiting).
    std::string WriteCommand;
    // Steps of the current write (or of the last one, once it ended) that the unit acknowledged
    // with the echo of the very command sent: what a write that stops partway left in the unit.
    int StepsAcked = 0;
    // How often the command in hand went out: it goes again at most twice.
    int WriteSends = 0;
    // A line that may be the unit's refusal of the command in hand ("" when none): it is taken
    // for one only when the command's acknowledgement does not follow within the wait.
    std::string RefusalHeard;
    // The last line the unit sent during the write, for a write that stops without an answer.
    std::string WriteLastHeard;

    // Read-back
    std::string ReportMapHex;
    std::string ReportMapBits;
    std::string ReportMapNames;
    std::string AssignMapHex;
    std::string AssignMapBits;
    std::string SmallAssignList;
    std::string MediumAssignList;
    std::string LargeAssignList;
    std::vector<std::string> ConfiguredPids;
    // The read-back's question still waiting for its answer ("" when none).
    std::string ReadBackAsked;

    std::vector<std::string> PidCatalogue;

    // The line: lost while the port that was opened is gone and being reopened; Connection counts
    // the opens (by "Abrir" or by a reconnection), so that a watcher sees that the line changed.
    bool LineLost = false;
    int Connection = 0;
    // Consecutive status reports whose report map is missing or short: one may be noise, two
    // agreeing call for the correction.
    int ShortMapReports = 0;
    // Status reports in normal operation whose shape matched their maps and whose values the
    // window took: whoever watches the session (plots, recording, quorvelctl) counts them here
    // rather than deciding again from the raw line.
    int ReportsShown = 0;
    // The values of the last report shown, set with ReportsShown: what the watchers format.
    ReportValues LastReport;
    // What the last report's values were named by (the maps, what the unit holds in the slots).
    std::string LastReportShape;
    // Status reports taken for nothing because they could not be read (fields missing, a map
    // damaged), in normal operation or by the read-back, and why the last one could not: a
    // watcher tells a unit whose reports all arrive unreadable from a silent one.
    int ReportsUnreadable = 0;
    std::string UnreadableReport;
    // Read-backs in a row that a report with another structure than the one read asked for.
    int StructureRereads = 0;
    // The maps and the count of ignored fields after them last said in the traffic view: a unit
    // that adds a check value to every report is told about once, not once a report.
    std::string ExtraFieldsNoted;

    // The write in progress: the parameters the unit refused so far, a cancel asked for, and
    // why the last write stopped ("" when it did not).
    std::vector<std::string> RefusedInWrite;
    bool CancelRequested = false;
    std::string WriteStopped;
    // The last write stopped because a step went unacknowledged after every send.
    bool WriteUnanswered = false;
    // How the last write ended, and how many have ended since the session began: a watcher sees
    // a new outcome by the count, even where it missed the write's start.
    WriteOutcome LastWrite;
    int WritesEnded = 0;

    // What the line brought, as facts for whoever watches: status reports received (shown or
    // not), the unit's acknowledgements of a reboot and the ESN in the last, and whether the
    // unit has left enough questions unanswered to count as silent.
    int ReportsReceived = 0;
    int RebootsAcknowledged = 0;
    std::string RebootAckEsn;
    bool UnitSilent = false;
};

// A write's two transitions: whoever starts or ends one (the session, the writers) goes through
// these, so that no flag of a write outlives it.

// No write in hand any more, however it ended (done, stopped, cut by the line, dropped): nothing
// waits for an acknowledgement, no progress shows and there is nothing to cancel. Why a write
// stopped partway (WriteStopped) and the steps it left in the unit (StepsAcked) stay to be read.
inline void endWrite(ModuleState &state, Form &form)
{
    state.ConfigurePending = false;
    state.WriteStarted = false;
    state.WriteCommand.clear();
    state.WriteSends = 0;
    state.RefusalHeard.clear();
    state.CancelRequested = false;
    form.progress = {};
    form.cmdCancelar.enabled = false;
}

// A write of `steps` commands asked for: it starts with the next status report, and nothing of
// the write before it counts any more.
inline void beginWrite(ModuleState &state, Form &form, int steps)
{
    endWrite(state, form);
    state.RefusedInWrite.clear();
    state.WriteStopped.clear();
    state.WriteUnanswered = false;
    state.WriteLastHeard.clear();
    state.StepsAcked = 0;
    state.ConfigurePending = true;
    form.progress = {0, steps};
    form.cmdCancelar.enabled = true;
}

// What the session is doing, named once for everyone who watches it. The dialogue routes each
// line by the flags above; this is the same state in one word. A write asked for during
// identification is already the write: it starts as soon as the unit is known.
enum class Activity { Closed, Identifying, ReadingBack, Writing, Monitoring };

inline Activity activityOf(const ModuleState &state, bool portOpen)
{
    if (!portOpen || state.LineLost)
        return Activity::Closed;
    if (state.ConfigurePending)
        return Activity::Writing;
    if (state.IdentifyPending)
        return Activity::Identifying;
    if (state.ReadBackPending)
        return Activity::ReadingBack;
    return Activity::Monitoring;
}

} // namespace quorvel
