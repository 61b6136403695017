// `provision`: a station for batches. It watches port names, takes every unit plugged in through
// the whole apply once (several at a time, none waiting for another), leaves a done port alone
// until its unit is unplugged, and records each unit as it finishes.
#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "qt/profile/profile.h"
#include "ctl.h"
#include "portwatch.h"
#include "unitjob.h"

namespace quorvel::ctl {

struct Options;
class Printer;
class ReportFile;
class LedgerLog;

class Station
{
public:
    Station(const Options &o, const profile::Profile &p, Printer &printer, ReportFile &report,
            LedgerLog &ledger);
    ~Station();
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    // Runs until --units are recorded or stopRequests() says to stop: at 1 no new unit is
    // started and those in hand finish, at 2 they are aborted (recorded as lost). Ends with a
    // summary on stderr (units per result) and returns the exit status: 0 when every unit
    // recorded is ok or already, 1 otherwise.
    int run(const std::function<int()> &stopRequests);
    // From any thread: a request to stop came in; run() looks at it at once.
    void wake();

private:
    struct Port
    {
        QString identity;
        std::unique_ptr<UnitJob> job; // while its unit is in hand
        std::thread thread;
        bool finished = false;
        UnitRecord record;
        bool reported = true; // --report took the record
        bool taken = true;    // the ledger took it (else it was kept back)
    };

    void start(const QString &name, const QString &identity);
    void collectFinished();
    void record(const Port &port);
    // "" to write the unit, else why it is already provisioned.
    QString claim(const QString &esn);
    int inHand() const;

    const Options &m_o;
    const profile::Profile &m_profile;
    Printer &m_printer;
    ReportFile &m_report;
    LedgerLog &m_ledger;
    PortWatch m_watch;

    std::mutex m_mutex; // guards the ports' finished flags and records, and the ESNs
    std::condition_variable m_changed;
    std::map<QString, Port> m_ports;
    std::set<QString> m_provisioned; // ESNs verified in this run
    std::set<QString> m_claimed;     // ESNs being written now
    bool m_woken = false;
    int m_recorded = 0;
    std::map<Result, int> m_results; // units recorded per result, for the summary
    int m_recordsLost = 0;           // records --report could not take
    int m_ledgerMissed = 0;          // records the ledger did not take (kept back)
    bool m_allGood = true;
};

// The command: checks the profile and the report before watching anything.
int provision(const Options &o, Printer &printer, const Environment &env);

} // namespace quorvel::ctl
