// The window's writes in the provisioning ledger: every write the window makes is recorded as the
// session says it ended (the read-back after it compared with what was written), as quorvelctl
// records the units it writes. The ledger is the one the settings name; the record is written off the
// window's thread, so that a server that does not answer never holds the window up.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

#include "model/writeoutcome.h"
#include "qt/ledger/ledger.h"
#include "qt/ledger/result.h"
#include "qt/profile/profile.h"

namespace quorvel {

struct Snapshot;

class WriteLedger : public QObject
{
    Q_OBJECT
public:
    explicit WriteLedger(QObject *parent = nullptr);

    // The setting that names the ledger: "" (or absent) the default file, "none" off, else
    // sqlite:FILE or postgresql://user@host[:port]/db.
    static QString settingKey();
    static QString configuredUrl();

    // Every snapshot the window shows, in order: a write that began is followed to its end.
    void observe(const Snapshot &snapshot);

signals:
    // A write's record went to the ledger ("") or did not (why, and where it was kept), or the
    // ledger's spool had unreadable lines put aside: the sentence to show.
    void recorded(const QString &esn, const QString &problem);

private:
    void finish(const WriteOutcome &outcome, const QStringList &differences);

    // A write began and has not ended; the session's count of ended writes when last seen.
    bool m_writing = false;
    int m_writesEnded = 0;
    std::chrono::steady_clock::time_point m_started;
    profile::Profile m_written;
    QString m_port, m_version;
};

} // namespace quorvel
