#include "qt/window/reportfeed.h"

#include <mutex>

#include "qt/host/sessionhost.h"

namespace quorvel {

struct ReportFeed::Watch
{
    std::mutex mutex;
    ReportFeed *feed = nullptr; // none once the feed is gone
    int reports = 0;            // the session's count of reports shown, when last seen
    QDateTime receivedAt;
};

ReportFeed::ReportFeed(SessionHost &host, QObject *parent)
    : QObject(parent), m_watch(std::make_shared<Watch>())
{
    m_watch->feed = this;
    if (const auto snapshot = host.latestSnapshot())
        m_watch->reports = snapshot->state.ReportsShown;
    // Both are emitted on the session's thread: taken there, every event is seen in order.
    // The session counts the reports whose values it took (in normal operation, fitting their
    // maps): a report that did not fit is neither plotted nor recorded.
    m_published = connect(
        &host, &SessionHost::snapshotPublished, &host,
        [watch = m_watch](std::shared_ptr<const Snapshot> snapshot) {
            std::lock_guard lock(watch->mutex);
            const int shown = snapshot->state.ReportsShown;
            if (shown == watch->reports || !watch->feed)
                return;
            watch->reports = shown;
            watch->receivedAt = QDateTime::currentDateTime();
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
    disconnect(m_published);
    std::lock_guard lock(m_watch->mutex);
    m_watch->feed = nullptr;
}

} // namespace quorvel
