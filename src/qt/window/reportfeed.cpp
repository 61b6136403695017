#include "qt/window/reportfeed.h"

#include <mutex>

#include "qt/host/sessionhost.h"
#include "protocol/lineformat.h"

namespace quorvel {

struct ReportFeed::Watch
{
    std::mutex mutex;
    ReportFeed *feed = nullptr; // none once the feed is gone
    int reports = 0;            // status reports received since the last snapshot
    QDateTime receivedAt;
};

ReportFeed::ReportFeed(SessionHost &host, QObject *parent)
    : QObject(parent), m_watch(std::make_shared<Watch>())
{
    m_watch->feed = this;
    // Both are emitted on the session's thread: taken there, every event is seen in order.
    m_traffic = connect(
        &host, &SessionHost::trafficLogged, &host,
        [watch = m_watch](const TrafficEntry &entry) {
            if (entry.direction != TrafficDirection::Received)
                return;
            const Fields f(entry.text);
            if (!f.has(1) || f[1] != "STT")
                return;
            std::lock_guard lock(watch->mutex);
            ++watch->reports;
            watch->receivedAt = QDateTime::currentDateTime();
        },
        Qt::DirectConnection);
    m_published = connect(
        &host, &SessionHost::snapshotPublished, &host,
        [watch = m_watch](std::shared_ptr<const Snapshot> snapshot) {
            std::lock_guard lock(watch->mutex);
            if (watch->reports == 0 || !watch->feed)
                return;
            watch->reports = 0;
            const ModuleState &st = snapshot->state;
            // Reports taken by identification, the read-back or a write show nothing.
            if (st.IdentifyPending || st.ReadBackPending || st.ConfigurePending)
                return;
            ReportFeed *feed = watch->feed;
            // Dropped by Qt if the feed is deleted before the window's thread gets to it.
            QMetaObject::invokeMethod(
                feed,
                [feed, snapshot = std::move(snapshot), at = watch->receivedAt] {
                    emit feed->reportArrived(snapshot, at);
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

ReportFeed::~ReportFeed()
{
    disconnect(m_traffic);
    disconnect(m_published);
    std::lock_guard lock(m_watch->mutex);
    m_watch->feed = nullptr;
}

} // namespace quorvel
