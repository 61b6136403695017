/*
 * Builds the three ways a finished unit is reported: one compact JSON object per line for the
 * report, the line a station prints, and a batch summary counting units by result. The JSON and
 * the printed line share the same timestamp format and the same rounding of seconds, so both show
 * the same values.
 */
#include "unitrecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdlib>

namespace quorvel::ctl {

QString isoWithOffset(const QDateTime &t)
{
    const int offset = t.offsetFromUtc();
    // The sign is printed on its own, so the minutes come from the absolute offset; for example,
    // -10800 s gives 180 minutes, which prints as "-03:00".
    const int minutes = std::abs(offset) / 60;
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QStringLiteral("%1%2:%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

namespace {

double tenths(double seconds)
{
    // Rounds to one decimal place; for example, 12.34 becomes 123.4, then 123, then 12.3.
    return std::round(seconds * 10) / 10;
}

} // namespace

QByteArray recordJson(const UnitRecord &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("time"), isoWithOffset(r.finished));
    o.insert(QStringLiteral("port"), r.port);
    o.insert(QStringLiteral("esn"), r.esn);
    o.insert(QStringLiteral("model"), r.model);
    o.insert(QStringLiteral("version"), r.version);
    o.insert(QStringLiteral("result"), resultName(r.result));
    o.insert(QStringLiteral("kind"), r.check ? QStringLiteral("check") : QStringLiteral("write"));
    o.insert(QStringLiteral("step"), r.step);
    o.insert(QStringLiteral("differences"), QJsonArray::fromStringList(r.differences));
    o.insert(QStringLiteral("message"), r.message);
    o.insert(QStringLiteral("seconds"), tenths(r.seconds));
    // Compact JSON has no line end of its own, so the newline added here keeps each unit on one
    // line of the report.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QString resultLine(const UnitRecord &r)
{
    const auto orDash = [](const QString &s) { return s.isEmpty() ? QStringLiteral("-") : s; };
    QString result = resultWords(r.result);
    // Where it stopped matters when it did not end well.
    if (r.result != Result::Ok && r.result != Result::Already && r.result != Result::Matches &&
        !r.step.isEmpty())
        result += QStringLiteral(" (%1)").arg(r.step);
    // The five strings fill %1 to %5 in one call; the last call puts the seconds in %6 with one
    // decimal place, so 12 prints as "12.0".
    return QStringLiteral("%1 %2 %3 %4 %5 %6 s")
        .arg(isoWithOffset(r.finished), r.port, orDash(r.esn), orDash(r.model), result)
        .arg(tenths(r.seconds), 0, 'f', 1);
}

QString batchSummary(const std::map<Result, int> &units)
{
    int total = 0;
    QStringList parts;
    for (const auto &[result, n] : units) {
        // Results with a zero or negative count are left out of both the total and the list, so an
        // all-zero map gives the "nenhuma" sentence.
        if (n <= 0)
            continue;
        total += n;
        parts << QStringLiteral("%1: %2").arg(resultWords(result)).arg(n);
    }
    if (total == 0)
        return QStringLiteral("nenhuma unidade registrada");
    return (total == 1 ? QStringLiteral("1 unidade registrada")
                       : QStringLiteral("%1 unidades registradas").arg(total)) +
           QStringLiteral(" (%1)").arg(parts.join(QStringLiteral(", ")));
}

} // namespace quorvel::ctl
