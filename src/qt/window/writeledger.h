// The window's writes in the provisioning ledger: every write the window makes is followed to its
// end (the read-back after it compared with what was written) and recorded, as quorvelctl records
// the units it writes. The ledger is the one the settings name; the record is written off the
// window's thread, so that a server that does not answer never holds the window up.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

#include "qt/ledger/ledger.h"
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
    enum class Phase
    {
        Idle,
        Writing,
        Rereading, // the write ended; the identification and read-back after it not yet seen
        Verifying, // they started: the read-back is compared once it ends
    };
    void finish(const QString &result, const QString &step, const QString &message,
                const QStringList &differences = {});

    Phase m_phase = Phase::Idle;
    std::chrono::steady_clock::time_point m_started;
    profile::Profile m_written;
    QString m_port, m_esn, m_model, m_version;
    int m_steps = 0;
};

} // namespace quorvel
