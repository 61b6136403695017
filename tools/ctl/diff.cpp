/*
 * Runs one UnitJob per port, in check mode, each on its own thread as apply does, but with no
 * ledger and no report file. After all threads join, the records are read in port order: the
 * differences go to standard output, as text or as one JSON object per change, and the summaries
 * go to the message stream.
 */
#include "diff.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "ctl.h"
#include "options.h"
#include "output.h"
#include "reportfile.h"
#include "unitjob.h"
#include "unitsetup.h"

namespace quorvel::ctl {

namespace {

// For report_map the values become booleans: a from of "1" and a to of "0" give
// "from":true,"to":false; every other field keeps its strings.
QString changeJson(const QString &port, const config::Change &c)
{
    QJsonObject o;
    o.insert(QStringLiteral("port"), port);
    o.insert(QStringLiteral("field"), QString::fromStdString(c.field));
    o.insert(QStringLiteral("slot"), c.slot);
    // A report-map box is sent or not.
    if (c.field == "report_map") {
        o.insert(QStringLiteral("from"), c.from == "1");
        o.insert(QStringLiteral("to"), c.to == "1");
    } else {
        o.insert(QStringLiteral("from"), QString::fromStdString(c.from));
        o.insert(QStringLiteral("to"), QString::fromStdString(c.to));
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

int diff(const Options &o, Printer &printer)
{
    // Only loadForWriting receives this report; nothing is appended to it afterwards.
    ReportFile noReport;
    const std::optional<profile::Profile> profile = loadForWriting(o, printer, noReport);
    if (!profile)
        return ExitUsage;

    const bool several = severalUnits(o);
    std::vector<std::unique_ptr<UnitJob>> jobs;
    for (const QString &port : o.ports) {
        jobs.push_back(std::make_unique<UnitJob>(o, *profile, port, printer, several));
        // Check mode: the job reads the unit and compares it with the profile, and nothing is
        // written.
        jobs.back()->setCheck(true);
    }
    std::vector<UnitRecord> records(jobs.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        threads.emplace_back([&, i] { records[i] = jobs[i]->run(); });
    for (std::thread &t : threads)
        t.join();

    int status = ExitDone;
    bool invalid = false;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const UnitRecord &r = records[i];
        const QString prefix = several ? r.port + QStringLiteral(": ") : QString();
        // JSON lines come from the job's structured changes rather than the text differences and
        // carry no port prefix, since each object holds its port.
        if (o.diffJson) {
            for (const config::Change &c : jobs[i]->changes().changes)
                printer.result(changeJson(r.port, c));
        } else {
            for (const QString &d : r.differences)
                printer.result(prefix + d);
        }
        // Standard output holds the changes alone, so that a script reads them as they are.
        const QString summary = r.port + QStringLiteral(": ") + r.message;
        if (r.status == ExitDone)
            printer.notice(summary);
        else
            printer.error(summary);
        status = std::max(status, r.status);
        invalid = invalid || r.status == ExitUsage;
    }
    // ExitUsage from any unit wins; otherwise the highest status, so a single differing unit makes
    // the whole run 1.
    return invalid ? ExitUsage : status;
}

} // namespace quorvel::ctl
