#include "unitlink.h"


namespace quorvel::ctl {

UnitLink::UnitLink(QString port, SessionSettings settings,
                   std::optional<std::vector<std::string>> portCandidates)
    : m_port(std::move(port)), m_host(std::move(settings))
{
    // Without a list of its own the session would probe every serial port of the machine.
    if (portCandidates)
        m_host.setPortCandidates(std::move(*portCandidates));
    // All are emitted on the session thread; taking them there sees every event in order.
    QObject::connect(
        &m_host, &SessionHost::snapshotReady, &m_host, [this] { published(); },
        Qt::DirectConnection);
    QObject::connect(
        &m_host, &SessionHost::reportShown, &m_host,
        [this](std::shared_ptr<const Snapshot> snapshot, const QDateTime &receivedAt) {
            reportShown(std::move(snapshot), receivedAt);
        },
        Qt::DirectConnection);
    QObject::connect(
        &m_host, &SessionHost::messageRequested, &m_host,
        [this](const QString &text) {
            std::lock_guard lock(m_mutex);
            m_observation.messages << text;
            ++m_version;
            m_changed.notify_all();
        },
        Qt::DirectConnection);
}

UnitLink::~UnitLink()
{
    setReportListener({});
}

void UnitLink::setReportListener(ReportListener listener)
{
    std::lock_guard lock(m_mutex);
    m_reportListener = std::move(listener);
}

void UnitLink::start(bool logTraffic)
{
    m_host.start();
    if (logTraffic)
        m_host.post([](Session &s) { s.setLogValue(1); });
}

bool UnitLink::open(QString &error)
{
    const std::string name = m_port.toStdString();
    const auto [opened, reason] = m_host.query<std::pair<bool, std::string>>([&name](Session &s) {
        s.setPortText(name);
        s.cmdAbrirPorta_Click();
        return std::pair<bool, std::string>(s.portOpen(), s.form().txtDevice(3).text);
    });
    if (!opened)
        error = QString::fromStdString(reason);
    return opened;
}

void UnitLink::published()
{
    if (std::shared_ptr<const Snapshot> snapshot = m_host.takeSnapshot())
        observe(std::move(snapshot));
}

void UnitLink::reportShown(std::shared_ptr<const Snapshot> snapshot, const QDateTime &receivedAt)
{
    // Seen as any snapshot first, so that whoever takes the report finds the observation as new.
    observe(snapshot);
    ReportListener listener;
    {
        std::lock_guard lock(m_mutex);
        listener = m_reportListener;
    }
    if (listener)
        listener(*snapshot, receivedAt);
}

void UnitLink::observe(std::shared_ptr<const Snapshot> snapshot)
{
    {
        std::lock_guard lock(m_mutex);
        m_observation.snapshot = snapshot;
        m_observation.statusReports = snapshot->state.ReportsReceived;
        m_observation.rebootAcknowledged = snapshot->state.RebootsAcknowledged > 0;
        m_observation.rebootEsn = snapshot->state.RebootAckEsn;
        if (identified(m_observation)) {
            const std::string &esn = snapshot->form.txtDevice(1).text;
            if (m_observation.firstEsn.empty())
                m_observation.firstEsn = esn;
            else if (esn != m_observation.firstEsn)
                m_observation.otherUnit = true;
        }
        followReportMap(*snapshot);
        if (snapshot->state.LineLost && !m_lostSeen)
            ++m_observation.linesLost;
        m_lostSeen = snapshot->state.LineLost;
        ++m_version;
    }
    m_changed.notify_all();
}

// The session counts the reports in a row whose map is missing or short, and may start over at
// two (when it would correct the map): a count that falls to 0 after 1 is one more such report,
// unless the next one is counted 0 again: two reports with a map in a row end the run.
void UnitLink::followReportMap(const Snapshot &snapshot)
{
    const int counted = snapshot.state.ShortMapReports;
    if (snapshot.state.ReportsReceived > m_reportsMapSeen) {
        m_reportsMapSeen = snapshot.state.ReportsReceived;
        if (counted > 0 || m_lastShortMapReports > 0)
            ++m_observation.reportsWithoutMap;
        else
            m_observation.reportsWithoutMap = 0;
        m_lastShortMapReports = counted;
    }
}

UnitLink::Observation UnitLink::observation() const
{
    std::lock_guard lock(m_mutex);
    return m_observation;
}

void UnitLink::cancel()
{
    // First of all: a unit given up is sent nothing more, not even the command its session is
    // pausing before.
    m_host.stopSending();
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    m_changed.notify_all();
}

bool UnitLink::cancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

std::optional<UnitLink::Observation>
UnitLink::waitUntil(const std::function<bool(const Observation &)> &condition, const Deadline &deadline,
                    const std::function<void(const Observation &)> &onChange) const
{
    std::unique_lock lock(m_mutex);
    int seen = -1;
    for (;;) {
        if (m_cancelled)
            return std::nullopt;
        if (m_version != seen) {
            seen = m_version;
            const Observation now = m_observation;
            if (onChange) {
                lock.unlock();
                onChange(now);
                lock.lock();
            }
            if (condition(now))
                return now;
        }
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout && m_version == seen)
            return std::nullopt;
    }
}

std::function<void(const UnitLink::Observation &)>
UnitLink::lineWatcher(std::function<void(const QString &)> say)
{
    struct Told
    {
        int linesLost = 0;
        bool silence = false;
    };
    auto told = std::make_shared<Told>();
    return [this, told, say = std::move(say)](const Observation &o) {
        if (o.linesLost > told->linesLost) {
            told->linesLost = o.linesLost;
            say(QStringLiteral("linha perdida na porta %1; esperando que ela volte").arg(m_port));
        }
        // Once for each stretch of silence, in the window's words.
        const bool silent = o.snapshot && o.snapshot->state.UnitSilent;
        if (silent && !told->silence) {
            QString text = QString::fromStdString(o.snapshot->form.stateText);
            text[0] = text[0].toLower();
            say(text);
        }
        told->silence = silent;
    };
}

bool UnitLink::identified(const Observation &o)
{
    if (!o.snapshot)
        return false;
    const Activity a = o.snapshot->activity;
    return a != Activity::Closed && a != Activity::Identifying &&
           !o.snapshot->form.txtDevice(0).text.empty();
}

bool UnitLink::idle(const Observation &o)
{
    return identified(o) && o.snapshot->activity == Activity::Monitoring;
}

} // namespace quorvel::ctl
