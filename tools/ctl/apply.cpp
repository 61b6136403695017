#include "apply.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "qt/profile/profile.h"
#include "qt/profile/profileform.h"
#include "ctl.h"
#include "ledgerlog.h"
#include "options.h"
#include "output.h"
#include "reportfile.h"
#include "unitjob.h"
#include "unitsetup.h"

namespace quorvel::ctl {

int apply(const Options &o, Printer &printer)
{
    ReportFile report;
    const std::optional<profile::Profile> profile = loadForWriting(o, printer, report);
    if (!profile)
        return ExitUsage;
    LedgerLog ledger;
    if (!ledger.open(o, o.arguments.first(), *profile, printer))
        return ExitUsage;

    const bool several = severalUnits(o);
    std::vector<std::unique_ptr<UnitJob>> jobs;
    for (const QString &port : o.ports)
        jobs.push_back(std::make_unique<UnitJob>(o, *profile, port, printer, several));
    // Each unit on its own: a silent one keeps no other from being written.
    std::vector<UnitRecord> records(jobs.size());
    std::atomic<bool> recordLost = false;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        threads.emplace_back([&, i] {
            records[i] = jobs[i]->run();
            // The report first: it is a file of the run's own, the ledger may be slow to answer.
            if (!appendRecord(report, records[i], printer))
                recordLost = true;
            ledger.add(records[i], printer);
        });
    }
    for (std::thread &t : threads)
        t.join();
    ledger.finish(printer);

    int status = ExitDone;
    bool invalid = false;
    for (const UnitRecord &r : records) {
        const QString prefix = several ? r.port + QStringLiteral(": ") : QString();
        for (const QString &d : r.differences)
            printer.result(prefix + d);
        const QString summary = r.port + QStringLiteral(": ") + r.message;
        if (r.status == ExitDone)
            printer.info(summary);
        else
            printer.error(summary);
        status = std::max(status, r.status);
        invalid = invalid || r.status == ExitUsage;
    }
    // The profile does not fit a unit it was given for: the usage was wrong, whatever else
    // happened on the other ports.
    if (invalid)
        return ExitUsage;
    // A record that could not be written fails the run, whatever became of the units.
    if (recordLost)
        return std::max<int>(status, ExitRefused);
    // Only a run that went well says the ledger missed a record: a failure says more.
    return status == ExitDone && ledger.recordsKeptBack() ? ExitLedger : status;
}

} // namespace quorvel::ctl
