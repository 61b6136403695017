// Runs a Session on a worker thread of its own with the real port, timers and clock, so that its
// blocking pauses never freeze the window. Actions are posted to that thread in order; the window
// model comes back as snapshots, the newest one replacing any not yet taken.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "session/session.h"

namespace quorvel {

class PortTap;
#if defined(Q_OS_WIN)
// On Windows the line is read a burst at a time by a reader of our own. Linux keeps QSerialPort
// for now: on PosixPort, the end-to-end tests that count every write command saw one command go
// out twice in some runs, and the cause is not yet found.
class WinPort;
using LinePort = WinPort;
#else
class QtPort;
using LinePort = QtPort;
#endif
class QtTimer;
class SystemClock;

// What the session shows: the window model and the activity behind it.
struct Snapshot
{
    Form form;
    ModuleState state;
    bool portOpen = false;
    Activity activity = Activity::Closed;
    // What the unit was last read to hold, for the marks on the controls that differ from it.
    config::ReadConfiguration read;
    std::optional<Session::OtherUnit> otherUnit;
};

class SessionHost : public QObject, private SessionObserver, private MessageBox
{
    Q_OBJECT
public:
    explicit SessionHost(SessionSettings settings, QObject *parent = nullptr);
    ~SessionHost() override;

    // Offers these port names in the list instead of the system's ports. Before start() only.
    void setPortCandidates(std::vector<std::string> names);
    // Starts the thread and loads the form there.
    void start();
    // Keeps the port list in step with the system's ports while the port is closed: on Linux when
    // /dev changes, elsewhere every interval. After start().
    void followPorts(std::chrono::milliseconds interval);
    // Runs an action on the session's thread, after those posted before it.
    void post(std::function<void(Session &)> action);
    // Runs a query on the session's thread and waits for its answer. Not from that thread.
    template <typename Result> Result query(std::function<Result(Session &)> q)
    {
        Result result{};
        invokeBlocking([&](Session &s) { result = q(s); });
        return result;
    }
    // From any thread, at once: nothing more goes out on the line, whatever the session is in
    // the middle of (a pause before a write's command included); it goes on as if it had sent.
    // For a unit that is given up.
    void stopSending();
    // The newest snapshot; taking it allows the next snapshotReady().
    std::shared_ptr<const Snapshot> takeSnapshot();
    std::shared_ptr<const Snapshot> latestSnapshot() const;

    QThread *sessionThread() { return &m_thread; }
    const SessionSettings &settings() const { return m_settings; }

signals:
    // A new snapshot waits; emitted once until it is taken.
    void snapshotReady();
    void trafficLogged(const quorvel::TrafficEntry &entry);
    // A writer's run-time failure under another executable name.
    void messageRequested(const QString &text);
    // On the session's thread, for direct connections only: every snapshot as it is published
    // (snapshotReady() gives only the newest of a burst), and the bytes written to and read from
    // the line, with the time in milliseconds since the epoch. Received bytes come a line end at
    // a time (or what has come within a quarter second): at 9600 baud they arrive one by one,
    // and a signal each would wake whoever shows them a thousand times a second. `poll` marks
    // the periodic status poll the session sent, and what is received after it up to a line end.
    void snapshotPublished(std::shared_ptr<const quorvel::Snapshot> snapshot);
    void bytesOnLine(bool sent, const QByteArray &bytes, qint64 when, bool poll);
    // On the session's thread, for direct connections only: a status report whose values the
    // window took (in normal operation, fitting its maps), with the snapshot that shows it and
    // when it came. What counts as a report is the session's decision (ReportsShown): the plots,
    // the recording and quorvelctl take it from here rather than deciding again from the line.
    void reportShown(std::shared_ptr<const quorvel::Snapshot> snapshot,
                     const QDateTime &receivedAt);

private:
    void invokeBlocking(const std::function<void(Session &)> &action);
    void published(const Form &form) override;
    void traffic(const TrafficEntry &entry) override;
    void show(const std::string &text) override;
    void onLine(bool sent, const std::string &bytes);
    void flushReceived();

    SessionSettings m_settings;
    QThread m_thread;
    QObject *m_context = nullptr; // lives on the session thread
    LinePort *m_port = nullptr;
    QtTimer *m_pollTimer = nullptr;
    QtTimer *m_lineTimer = nullptr;
    QtTimer *m_retryTimer = nullptr;
    std::unique_ptr<SystemClock> m_clock;
    std::unique_ptr<PortTap> m_tap;
    QTimer *m_receivedFlush = nullptr;
    QByteArray m_received; // read from the line, not yet passed on; the session's thread only
    // Session thread only: what the session said it sends next, and whether what comes in now
    // answers the poll.
    TrafficRole m_sending = TrafficRole::Dialogue;
    bool m_pollAnswerDue = false;
    std::unique_ptr<Session> m_session;

    mutable std::mutex m_mutex;
    std::shared_ptr<const Snapshot> m_latest;
    bool m_notifyPending = false;
    int m_reportsShown = 0; // the session's count when last published; session thread only
};

} // namespace quorvel

Q_DECLARE_METATYPE(quorvel::TrafficEntry)
