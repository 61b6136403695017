// apply's and provision's side of the ledger: each unit's record committed before its line is
// printed, or, when the ledger cannot take it, said on stderr as JSON and kept in the spool that
// is sent first the next time the ledger answers (in this run or the next).
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "qt/ledger/ledger.h"
#include "qt/ledger/spool.h"

namespace quorvel::profile {
struct Profile;
}

namespace quorvel::ctl {

struct Options;
class Printer;
struct UnitRecord;

class LedgerLog
{
public:
    // The most a run can spend on the ledger, every call of it ended by its own deadline (a lock
    // held elsewhere or a server gone ends a call at its first statement): what the command's
    // limit allows on top of the units' time.
    static constexpr std::chrono::milliseconds LongestWait{60000};
    // The time this process has spent in the ledger's calls so far, those in progress included.
    static std::chrono::milliseconds timeOnLedger();

    LedgerLog() = default;

    // Finds the ledger of --ledger and sends what the spool holds. False (said on stderr) when
    // the run must not start: an unusable --ledger, or a ledger of a newer program. A ledger that
    // does not answer is said and the run goes on.
    bool open(const Options &o, const QString &profilePath, const profile::Profile &p,
              Printer &printer);
    bool isOn() const { return m_ledger && !m_ledger->isNone(); }

    // Commits the unit's record, or keeps it back; false when the ledger did not take it.
    bool add(const UnitRecord &record, Printer &printer);
    // Why a unit of this ESN is not to be written again: its latest record in the ledger is a
    // write, ok with this very profile (a check newer than it means the unit is written). "" to
    // write it (also when the ledger cannot say).
    QString alreadyProvisioned(const QString &esn, Printer &printer);
    // At the end of the run: one more try at what was kept back (unless the run was aborted, which
    // waits on nothing); says what is left.
    void finish(Printer &printer, bool tryAgain = true);
    // Some record did not reach the ledger in this run.
    bool recordsKeptBack() const { return m_keptBack > 0; }

private:
    // Sends the spool when it holds anything; false (said) when the ledger is still unreachable.
    bool sendSpool(Printer &printer);
    // Says where lines of the spool that were no record have been put aside.
    void saySetAside(int lines, Printer &printer);

    std::unique_ptr<ledger::Ledger> m_ledger;
    std::unique_ptr<ledger::Spool> m_spool;
    QString m_profileName;
    QString m_profileHash;
    std::atomic<int> m_keptBack{0};
};

} // namespace quorvel::ctl
