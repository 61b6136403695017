// Every status report the window shows, one by one and with the time it came, for the plots and
// the recording. Snapshots that the window draws are only the newest of a burst; this takes the
// host's report event for each one, on the session's thread, and hands it to the window's thread.
#pragma once

#include <QDateTime>
#include <QObject>

#include <memory>

namespace quorvel {

class SessionHost;
struct Snapshot;

class ReportFeed : public QObject
{
    Q_OBJECT
public:
    explicit ReportFeed(SessionHost &host, QObject *parent = nullptr);
    ~ReportFeed() override;

signals:
    // A status report as the window model shows it, on the window's thread.
    void reportArrived(std::shared_ptr<const quorvel::Snapshot> snapshot,
                       const QDateTime &receivedAt);

private:
    struct Watch; // shared with the session's thread, which may outlive this object
    std::shared_ptr<Watch> m_watch;
    QMetaObject::Connection m_published;
};

} // namespace quorvel
