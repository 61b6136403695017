#include "qt/window/reportfeed.h"

#include <mutex>

#include "qt/host/sessionhost.h"

namespace quorvel {

struct ReportFeed::Watch
{
    std::mutex mutex;
    ReportFeed *feed = nullptr; // none once the feed is gone
};

ReportFeed::ReportFeed(SessionHost &host, QObject *parent)
    : QObject(parent), m_watch(std::make_shared<Watch>())
{
    m_watch->feed = this;
    // Emitted on the session's thread: taken there, every report is seen in order.
    m_published = connect(
        &host, &SessionHost::reportShown, &host,
        [watch = m_watch](std::shared_ptr<const Snapshot> snapshot, const QDateTime &receivedAt) {
            std::lock_guard lock(watch->mutex);
            if (!watch->feed)
                return;
            ReportFeed *feed = watch->feed;
            // Dropped by Qt if the feed is deleted before the window's thread gets to it.
            QMetaObject::invokeMethod(
                feed,
                [feed, snapshot = std::move(snapshot), at = receivedAt] {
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
