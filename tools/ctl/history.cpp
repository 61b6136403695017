/*
 * Answers history by opening the ledger --ledger names, first sending it any records a run kept
 * back in the spool, then querying it with the filter from the options. Records print newest first
 * as technician lines with indented differences and messages, as CSV with a header, or as one
 * compact JSON object per line. A spool that cannot be sent is reported but does not stop the
 * query; a failed query returns ExitUsage for a Newer ledger and ExitLedger otherwise.
 */
#include "history.h"

#include <QDir>
#include <QJsonDocument>

#include <algorithm>

#include "ctl.h"
#include "options.h"
#include "output.h"
#include "qt/ledger/ledger.h"
#include "qt/ledger/spool.h"
#include "qt/report/reportrow.h"
#include "unitrecord.h"

namespace quorvel::ctl {

namespace {

// The words of the result line, for a result the ledger names.
QString inWords(const QString &result)
{
    // A result the ledger does not know is shown as it is stored.
    const std::optional<Result> known = ledger::resultNamed(result);
    return known ? resultWords(*known) : result;
}

QString textLine(const ledger::Record &r)
{
    // Empty fields print as "-", so each field stays one space-separated column.
    const auto orDash = [](const QString &s) { return s.isEmpty() ? QStringLiteral("-") : s; };
    QString result = inWords(r.result);
    // A check's differs says so by its step ("conferência").
    if (r.result != QLatin1String("ok") && r.result != QLatin1String("already") &&
        r.result != QLatin1String("matches") && !r.step.isEmpty())
        result += QStringLiteral(" (%1)").arg(r.step);
    // The first arg fills %1 to %8; the second fills %9 with one decimal, so 12.34 seconds prints
    // as "12.3 s". The time keeps timeText's first 19 characters followed by Z.
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 s")
        .arg(ledger::timeText(r.time).left(19) + QLatin1Char('Z'), orDash(r.station), orDash(r.port),
             orDash(r.esn), orDash(r.model), orDash(r.version), orDash(r.profileName), result)
        .arg(r.seconds, 0, 'f', 1);
}

// The columns are in the order csvRow writes the fields.
const QStringList CsvHeader{
    QStringLiteral("time"),    QStringLiteral("station"),         QStringLiteral("port"),
    QStringLiteral("esn"),     QStringLiteral("model"),           QStringLiteral("version"),
    QStringLiteral("profile"), QStringLiteral("profile_sha256"),  QStringLiteral("result"),
    QStringLiteral("step"),    QStringLiteral("differences"),     QStringLiteral("message"),
    QStringLiteral("seconds"), QStringLiteral("program_version"), QStringLiteral("record_id"),
    QStringLiteral("kind")};

QString csvRow(const ledger::Record &r)
{
    // The differences share one cell, joined by "; ", and kind is "check" or "write" from the
    // record's check flag.
    return report::csvLine({ledger::timeText(r.time), r.station, r.port, r.esn, r.model, r.version,
                            r.profileName, r.profileHash, r.result, r.step,
                            r.differences.join(QStringLiteral("; ")), r.message,
                            QString::number(r.seconds, 'f', 1), r.programVersion, r.id,
                            r.check ? QStringLiteral("check") : QStringLiteral("write")});
}

} // namespace

int history(const Options &o, Printer &printer)
{
    QString error;
    const std::optional<ledger::Location> where = ledger::parseLocation(o.ledger, &error);
    if (!where) {
        printer.error(QStringLiteral("quorvelctl: --ledger: ") + error);
        return ExitUsage;
    }
    if (where->kind == ledger::Location::Kind::None) {
        printer.error(QStringLiteral("quorvelctl: --ledger none: não há histórico a consultar"));
        return ExitUsage;
    }
    // What a run kept back belongs in the answer, but it may not take the time of the question:
    // a ledger held by another program is said to be within --timeout.
    ledger::Ledger ledger(*where, std::min(ledger::DefaultDeadline, o.timeout / 4));
    ledger::Spool spool(ledger::Spool::pathFor(*where));
    if (spool.holdsRecords()) {
        ledger::Spool::Sent sent;
        // Printed, not returned: the query still runs, and the records stay in the spool.
        if (const ledger::Error e = spool.sendTo(ledger, &sent); !e.ok())
            printer.error(QStringLiteral("quorvelctl: --ledger: os registros guardados em %1 não "
                                         "foram gravados no histórico: %2")
                              .arg(QDir::toNativeSeparators(spool.path()), e.text));
        if (sent.setAside > 0)
            printer.error(QStringLiteral("quorvelctl: --ledger: ") + spool.setAsideNote(sent.setAside));
    }
    // The query itself then gets half of --timeout, e.g. 10 s of 20 s.
    ledger.setDeadline(o.timeout / 2);
    std::vector<ledger::Record> records;
    if (const ledger::Error e = ledger.history(o.historyFilter, records); !e.ok()) {
        printer.error(QStringLiteral("quorvelctl: ") + e.text);
        // A Newer error is treated as bad usage (2); any other ledger failure gives ExitLedger
        // (7).
        return e.kind == ledger::Error::Kind::Newer ? ExitUsage : ExitLedger;
    }
    // The CSV header is printed even when no record matches.
    if (o.historyFormat == QLatin1String("csv"))
        printer.result(report::csvLine(CsvHeader));
    for (const ledger::Record &r : records) {
        if (o.historyFormat == QLatin1String("json")) {
            printer.result(QString::fromUtf8(
                QJsonDocument(ledger::toJson(r)).toJson(QJsonDocument::Compact)));
        } else if (o.historyFormat == QLatin1String("csv")) {
            printer.result(csvRow(r));
        } else {
            printer.result(textLine(r));
            for (const QString &d : r.differences)
                printer.result(QStringLiteral("    ") + d);
            // The message is shown under every result except ok and matches, and only when it is
            // non-empty.
            if (r.result != QLatin1String("ok") && r.result != QLatin1String("matches") &&
                !r.message.isEmpty())
                printer.result(QStringLiteral("    ") + r.message);
        }
    }
    // The notice is given only for text, so CSV and JSON output holds nothing but data.
    if (records.empty() && o.historyFormat == QLatin1String("text"))
        printer.notice(QStringLiteral("quorvelctl: nenhum registro no histórico %1")
                           .arg(where->text));
    return ExitDone;
}

} // namespace quorvel::ctl
