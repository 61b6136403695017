/*
 * Builds the port, timers, clock, tap and Session on one context object, then moves that object to
 * a worker thread, so every timer, port signal and posted action runs there in order. Bytes the
 * tap sees become bytesOnLine signals: sent ones at once, received ones gathered until a line end,
 * 4096 bytes or a quarter second. Each batch is marked as a poll answer when the session named the
 * last command a poll. Each published form becomes a Snapshot kept under the mutex, and
 * snapshotReady is emitted once until takeSnapshot clears the pending flag.
 */
#include "qt/host/sessionhost.h"

#include "qt/host/porttap.h"
#include "qt/host/qtseams.h"
#if defined(Q_OS_WIN)
#include "qt/port/winport.h"
#else
#include "qt/port/qtport.h"
#endif

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QTimer>

#include <utility>

namespace quorvel {

SessionHost::SessionHost(SessionSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings))
{
    qRegisterMetaType<quorvel::TrafficEntry>();
    m_thread.setObjectName(QStringLiteral("quorvel-session"));
    // Created without a parent, because an object with a parent cannot be moved to another thread;
    // everything parented to it below moves with it.
    m_context = new QObject;
    m_port = new LinePort(m_context);
    m_pollTimer = new QtTimer([this] { m_session->Timer1_Timer(); }, m_context);
    m_lineTimer = new QtTimer([this] { m_session->LineTimeout(); }, m_context);
    m_retryTimer = new QtTimer([this] { m_session->RetryTimer_Timer(); }, m_context);
    m_clock = std::make_unique<SystemClock>();
    m_receivedFlush = new QTimer(m_context);
    m_receivedFlush->setSingleShot(true);
    m_receivedFlush->setInterval(250);
    connect(m_receivedFlush, &QTimer::timeout, m_context, [this] { flushReceived(); });
    m_tap = std::make_unique<PortTap>(
        *m_port, [this](bool sent, const std::string &bytes) { onLine(sent, bytes); });
    m_session = std::make_unique<Session>(
        Session::Seams{*m_tap, *m_pollTimer, *m_lineTimer, *m_retryTimer, *m_clock, *this}, m_settings);
    m_session->setObserver(this);
    connect(m_port, &LinePort::dataArrived, m_context, [this] { m_session->MSComm1_OnComm(); });
    connect(m_port, &LinePort::failed, m_context, [this] { m_session->PortFailed(); });
    // Moved only after every connection is made; deleteLater on finished then destroys the context
    // and its children on the session thread.
    m_context->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
}

SessionHost::~SessionHost()
{
    // m_session is reset only after the thread has stopped (or never ran), so no queued action or
    // timer tick can reach a destroyed session.
    if (m_thread.isRunning()) {
        // Close the port on its own thread before the thread ends.
        QMetaObject::invokeMethod(
            m_context, [this] { m_port->close(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    } else {
        delete m_context;
    }
    m_session.reset();
}

void SessionHost::setPortCandidates(std::vector<std::string> names)
{
    // The port is touched from the caller's thread, which is sound only while the session thread
    // is not running.
    Q_ASSERT(!m_thread.isRunning());
    m_port->setCandidateList(std::move(names));
}

void SessionHost::start()
{
    m_thread.start();
    // Queued, so Form_Load runs on the session thread as its first action.
    post([](Session &s) { s.Form_Load(); });
}

void SessionHost::followPorts(std::chrono::milliseconds interval)
{
    // Adapters come and go while the port is closed; the session ignores the news otherwise.
    post([this, interval](Session &) {
        auto *refresh = new QTimer(m_context);
        QObject::connect(refresh, &QTimer::timeout, m_context, [this] { m_session->RefreshPorts(); });
#ifdef Q_OS_LINUX
        // A device node appears or goes in /dev with its adapter: the list is read again then,
        // once the burst of changes has settled, and the program stays idle in between.
        refresh->setSingleShot(true);
        // Each /dev change restarts the single-shot timer, so with a 2000 ms interval the list is
        // read 500 ms after the last change of a burst.
        refresh->setInterval(interval / 4);
        auto *watcher = new QFileSystemWatcher({QStringLiteral("/dev")}, m_context);
        QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, refresh,
                         qOverload<>(&QTimer::start));
#else
        refresh->setInterval(interval);
        refresh->start();
#endif
    });
}

void SessionHost::post(std::function<void(Session &)> action)
{
    QMetaObject::invokeMethod(
        m_context, [this, action = std::move(action)] { action(*m_session); },
        Qt::QueuedConnection);
}

void SessionHost::invokeBlocking(const std::function<void(Session &)> &action)
{
    // A blocking queued call from the session thread would wait on itself forever, so the action
    // runs directly.
    if (QThread::currentThread() == &m_thread) {
        action(*m_session);
        return;
    }
    QMetaObject::invokeMethod(
        m_context, [this, &action] { action(*m_session); }, Qt::BlockingQueuedConnection);
}

void SessionHost::stopSending()
{
    m_tap->mute();
}

std::shared_ptr<const Snapshot> SessionHost::takeSnapshot()
{
    std::lock_guard lock(m_mutex);
    m_notifyPending = false;
    return m_latest;
}

std::shared_ptr<const Snapshot> SessionHost::latestSnapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_latest;
}

void SessionHost::published(const Form &form)
{
    auto snap = std::make_shared<Snapshot>();
    snap->form = form;
    snap->state = m_session->state();
    snap->portOpen = m_session->portOpen();
    snap->activity = m_session->activity();
    snap->read = m_session->readBack();
    snap->otherUnit = m_session->otherUnit();
    bool notify = false;
    const std::shared_ptr<const Snapshot> published = snap;
    {
        std::lock_guard lock(m_mutex);
        m_latest = std::move(snap);
        // Three publishes before one take emit snapshotReady once, and takeSnapshot then returns
        // the third.
        notify = !m_notifyPending;
        m_notifyPending = true;
    }
    emit snapshotPublished(published);
    // reportShown is emitted only when the session's ReportsShown count has moved since the last
    // publish.
    if (const int shown = published->state.ReportsShown; shown != m_reportsShown) {
        m_reportsShown = shown;
        emit reportShown(published, QDateTime::currentDateTime());
    }
    if (notify)
        emit snapshotReady();
}

void SessionHost::onLine(bool sent, const std::string &bytes)
{
    if (sent) {
        // Received bytes still held are emitted before the sent ones, keeping the line's order.
        flushReceived(); // in the order they were on the line
        // The session names every command just before it writes it.
        const bool poll = std::exchange(m_sending, TrafficRole::Dialogue) == TrafficRole::Poll;
        m_pollAnswerDue = poll;
        emit bytesOnLine(true, QByteArray::fromStdString(bytes),
                         QDateTime::currentMSecsSinceEpoch(), poll);
        return;
    }
    m_received.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
    constexpr qsizetype Plenty = 4096;
    // The timer is not restarted by later bytes, so a partial line waits at most 250 ms after its
    // first byte.
    if (bytes.find_first_of("\r\n") != std::string::npos || m_received.size() >= Plenty)
        flushReceived();
    else if (!m_receivedFlush->isActive())
        m_receivedFlush->start();
}

void SessionHost::flushReceived()
{
    m_receivedFlush->stop();
    if (m_received.isEmpty())
        return;
    const bool poll = m_pollAnswerDue;
    // The batch holding the line end still carries the poll mark; later batches do not.
    if (m_received.contains('\n') || m_received.contains('\r'))
        m_pollAnswerDue = false;
    emit bytesOnLine(false, std::exchange(m_received, {}), QDateTime::currentMSecsSinceEpoch(),
                     poll);
}

void SessionHost::traffic(const TrafficEntry &entry)
{
    // Only sent entries name the role of the write that follows.
    if (entry.direction == TrafficDirection::Sent)
        m_sending = entry.role;
    emit trafficLogged(entry);
}

void SessionHost::show(const std::string &text)
{
    emit messageRequested(QString::fromStdString(text));
}

} // namespace quorvel
