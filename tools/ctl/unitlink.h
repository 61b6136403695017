// One unit on one port, as quorvelctl drives it: the window's own session on a SessionHost, and
// what the tool watches of it (the window model after each event, the status reports on the
// line). Any thread but the session's may wait on it.
#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qt/host/sessionhost.h"

namespace quorvel::ctl {

using Deadline = std::chrono::steady_clock::time_point;

class UnitLink
{
public:
    struct Observation
    {
        std::shared_ptr<const Snapshot> snapshot;
        // Status reports received up to the newest snapshot.
        int statusReports = 0;
        bool rebootAcknowledged = false;
        std::string rebootEsn; // the ESN in the reboot's acknowledgement
        QStringList messages;  // a writer's run-time failures
        // The ESN of the first unit identified on this port, and whether another answered since
        // (the line went and came back to another unit).
        std::string firstEsn;
        bool otherUnit = false;
        int linesLost = 0;
        // Status reports in a row after which the session counted a report map missing or short
        // (ShortMapReports).
        int reportsWithoutMap = 0;
    };

    // Called on the session thread with the window model after each status report that the
    // session handled in normal operation, i.e. as the window shows it.
    // A status report the session showed (one that did not fit its maps, or came during
    // identification, a read-back or a write, is none), with when it came.
    using ReportListener = std::function<void(const Snapshot &, const QDateTime &)>;

    UnitLink(QString port, SessionSettings settings,
             std::optional<std::vector<std::string>> portCandidates = std::vector<std::string>());
    ~UnitLink();
    UnitLink(const UnitLink &) = delete;
    UnitLink &operator=(const UnitLink &) = delete;

    const QString &port() const { return m_port; }
    SessionHost &host() { return m_host; }

    void setReportListener(ReportListener listener);
    // Loads the form; with logTraffic the traffic log is on, as the window's "Gravar Log".
    void start(bool logTraffic);
    // Opens the port as the technician does: types the port into the list and clicks "Abrir".
    // On failure, error is the reason the window shows.
    bool open(QString &error);

    Observation observation() const;
    // Ends every wait, now and later, as if its deadline had passed, and sends nothing more to
    // the unit: it is given up.
    void cancel();
    bool cancelled() const;
    // Waits until the condition holds for an observation, or the deadline passes or the unit is
    // cancelled (nullopt).
    // onChange, when given, sees every observation meanwhile (for progress); it may move the
    // deadline, which is read again after each.
    std::optional<Observation>
    waitUntil(const std::function<bool(const Observation &)> &condition, const Deadline &deadline,
              const std::function<void(const Observation &)> &onChange = {}) const;

    // Identification done: model, ESN and version shown.
    static bool identified(const Observation &o);
    // Identification and read-back done and no write pending: the window shows the unit.
    static bool idle(const Observation &o);
    // What a command that only waits for the unit waits for: the unit idle, or another unit.
    static bool idleOrOther(const Observation &o) { return idle(o) || o.otherUnit; }
    // The unit answers, but its reports carry no report map that a read-back could use: a
    // command that may not correct it (read, monitor) waits in vain.
    static bool withoutReportMap(const Observation &o) { return o.reportsWithoutMap >= 3; }
    // Status reports the session could not read, counted from its start.
    static int unreadableReports(const Observation &o)
    {
        return o.snapshot ? o.snapshot->state.ReportsUnreadable : 0;
    }
    // The read-back waits for a status report it can read (not for an answer to a question).
    static bool readBackAwaitsReport(const Observation &o)
    {
        return o.snapshot && o.snapshot->state.ReadBackPending &&
               !o.snapshot->state.IdentifyPending && o.snapshot->state.ReadBackAsked.empty();
    }
    static int connection(const Observation &o)
    {
        return o.snapshot ? o.snapshot->state.Connection : 0;
    }
    // Says on err when the line is lost and when the unit stays silent, once each time; for
    // waitUntil's onChange.
    std::function<void(const Observation &)> lineWatcher(std::function<void(const QString &)> say);

private:
    void published();
    void reportShown(std::shared_ptr<const Snapshot> snapshot, const QDateTime &receivedAt);
    void observe(std::shared_ptr<const Snapshot> snapshot);
    void followReportMap(const Snapshot &snapshot);

    QString m_port;
    ReportListener m_reportListener;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Observation m_observation;
    int m_reportsMapSeen = 0; // the status reports already looked at for their map
    int m_lastShortMapReports = 0;
    int m_version = 0;
    bool m_lostSeen = false;
    bool m_cancelled = false;
    // Last, so that it is gone (its thread stopped) before the state its callbacks touch.
    SessionHost m_host;
};

} // namespace quorvel::ctl
