// The provisioning ledger's costs, in-process: a ledger of N records filled once (20,000 units,
// five records each, spread over a year), then the query of one unit's history, the lookup a
// station makes before it writes a unit ("already"), and the record it adds after: each on a
// connection of its own, as the programs make them. Prints RESULT lines (median, min, max, unit,
// runs) for report.py.
//
// usage: ledger_bench URL NAME [--records N] [--runs R]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "qt/ledger/ledger.h"

namespace {

using quorvel::ledger::Ledger;
using quorvel::ledger::Record;

// The fill makes records / 5 units, so any remainder is dropped: --records 12 gives 2 units and 10
// records.
constexpr int RecordsPerUnit = 5;

// Gives each unit number its own 15-digit string; unit 0 is 861000000000000.
QString esnOf(int unit)
{
    return QString::number(861000000000000LL + unit);
}

// Uses the same median rule as bench::summarize. main returns earlier when runs is not positive,
// so values is never empty and, once sorted, front and back are the minimum and maximum.
void result(const QString &key, std::vector<double> values, const char *unit)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    std::printf("RESULT\t%s\t%.3f\t%.3f\t%.3f\t%s\t%zu\n", qPrintable(key), median, values.front(),
                values.back(), unit, n);
    std::fflush(stdout);
}

// Record k of a unit is stamped start + unit × 300 s + k × 60 days: unit 2, k 1 is start + 600 s +
// 5,184,000 s. Station cycles through 1 to 4 and port through 0 to 7. The hash letter changes with
// k, and only the last record (k = 4) is "ok".
Record recordFor(int unit, int k, const QDateTime &start)
{
    Record r = quorvel::ledger::newRecord();
    r.esn = esnOf(unit);
    r.time = start.addSecs(static_cast<qint64>(unit) * 300 + k * 86400 * 60);
    r.station = QStringLiteral("bancada-%1").arg(unit % 4 + 1);
    r.port = QStringLiteral("/dev/ttyUSB%1").arg(unit % 8);
    r.model = QStringLiteral("KV4820");
    r.version = QStringLiteral("2.07");
    r.profileName = QStringLiteral("frota.json");
    r.profileHash = QString(64, QLatin1Char('a' + k));
    r.result = k == RecordsPerUnit - 1 ? QStringLiteral("ok") : QStringLiteral("differs");
    r.step = QStringLiteral("verificação");
    r.message = QStringLiteral("configurado e verificado (KV4820, ESN %1)").arg(r.esn);
    r.seconds = 14.2;
    r.programVersion = QStringLiteral("1.0.0");
    return r;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int records = 100000;
    int runs = 30;
    // Options are read in pairs from the third argument on. An unknown option, or a last option
    // without a value, is skipped. toInt gives 0 for text that is not a number, which the check
    // below rejects.
    for (int i = 2; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--records"))
            records = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
    }
    if (args.size() < 2 || records <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: ledger_bench URL NAME [--records N] [--runs R]\n");
        return 2;
    }
    QString why;
    const auto where = quorvel::ledger::parseLocation(args[0], &why);
    if (!where) {
        std::fprintf(stderr, "ledger_bench: %s\n", qPrintable(why));
        return 2;
    }
    const QString name = args[1];
    Ledger ledger(*where);
    if (const auto e = ledger.open(); !e.ok()) {
        std::fprintf(stderr, "ledger_bench: %s\n", qPrintable(e.text));
        return 1;
    }

    // Filled once, a chunk a transaction.
    const int units = records / RecordsPerUnit;
    // With the default 100,000 records, the last unit is stamped 19,999 × 300 s (about 69 days)
    // plus 240 days after start, so every fill record still lies in the past.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-365);
    QElapsedTimer fill;
    fill.start();
    std::vector<Record> chunk;
    for (int unit = 0; unit < units; ++unit) {
        for (int k = 0; k < RecordsPerUnit; ++k)
            chunk.push_back(recordFor(unit, k, start));
        // Every unit adds five records, so a chunk reaches exactly 5,000 (1,000 units) before it
        // is written. The last unit flushes whatever remains.
        if (chunk.size() >= 5000 || unit == units - 1) {
            if (const auto e = ledger.addAll(chunk); !e.ok()) {
                std::fprintf(stderr, "ledger_bench: %s\n", qPrintable(e.text));
                return 1;
            }
            chunk.clear();
        }
    }
    std::fprintf(stderr, "ledger_bench: %s filled with %d records in %.1f s\n", qPrintable(name),
                 units * RecordsPerUnit, fill.elapsed() / 1000.0);

    std::vector<double> query, lookup, add;
    for (int run = 0; run < runs; ++run) {
        // Multiplying by 7919 spreads the queried units over the ledger: with 20,000 units, run 3
        // picks 23,757 % 20,000 = 3,757.
        const QString esn = esnOf((run * 7919) % units);
        quorvel::ledger::Filter filter;
        filter.esn = esn;
        std::vector<Record> found;
        QElapsedTimer t;
        t.start();
        // Fewer than five records also counts as failure, since every filled unit has five.
        if (const auto e = ledger.history(filter, found); !e.ok() || found.size() < RecordsPerUnit) {
            std::fprintf(stderr, "ledger_bench: history: %s (%zu records)\n", qPrintable(e.text),
                         found.size());
            return 1;
        }
        query.push_back(t.nsecsElapsed() / 1e6);

        std::optional<Record> last;
        t.start();
        if (const auto e = ledger.latestWritten(esn, last); !e.ok() || !last) {
            std::fprintf(stderr, "ledger_bench: latest: %s\n", qPrintable(e.text));
            return 1;
        }
        lookup.push_back(t.nsecsElapsed() / 1e6);

        // Unit units + run has an ESN that no fill record uses and that differs on each run. It is
        // built before t.start(), so only add() is timed.
        Record r = recordFor(units + run, 0, QDateTime::currentDateTimeUtc());
        t.start();
        if (const auto e = ledger.add(r); !e.ok()) {
            std::fprintf(stderr, "ledger_bench: add: %s\n", qPrintable(e.text));
            return 1;
        }
        add.push_back(t.nsecsElapsed() / 1e6);
    }
    result(QStringLiteral("ledger.%1.history_esn_query").arg(name), query, "ms");
    result(QStringLiteral("ledger.%1.already_lookup").arg(name), lookup, "ms");
    result(QStringLiteral("ledger.%1.record_add").arg(name), add, "ms");
    // Pairs each run's lookup with its add, the two calls a station makes for each unit it writes:
    // a 0.8 ms lookup and a 1.2 ms add give 2.0 ms.
    std::vector<double> perUnit;
    for (std::size_t i = 0; i < add.size(); ++i)
        perUnit.push_back(add[i] + lookup[i]);
    result(QStringLiteral("ledger.%1.per_unit").arg(name), perUnit, "ms");
    return 0;
}
