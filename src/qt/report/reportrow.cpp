/*
 * Turns one ReportValues into column keys, plain values, a JSON object or CSV lines. plainValues
 * picks per value an empty cell, the shown text or plainNumber. jsonLine and the Csv form of
 * formatReport build on it. TextCsv uses reportRow's names and shown texts instead. Every CSV line
 * goes through csvLine, which escapes control characters, keeps a formula as text and quotes where
 * needed.
 */
#include "qt/report/reportrow.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <string>

#include "serial/printable.h"

namespace quorvel::report {

namespace {

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

QString jsonString(const QString &text)
{
    // A one-element array makes Qt encode the text as a JSON string, escapes included. Cutting the
    // first and last bytes ("[" and "]") leaves the quoted string: a"b gives ["a\"b"], then
    // "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

QStringList keys(const ReportValues &report)
{
    QStringList out;
    for (const ReportValue &value : report.values)
        out << qs(value.key);
    return out;
}

QString plainNumber(double value)
{
    if (!std::isfinite(value))
        return {};
    char buffer[64];
    // Fixed notation with two decimals never has an exponent and always has a point: -40 gives
    // "-40.00", 1350.25 gives "1350.25".
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2).ptr;
    std::string text(buffer, end);
    // Trailing zeros are cut, then a bare point. The point stops the loop, so zeros before it
    // stay: "100.00" gives "100." and then "100".
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    // A small negative such as -0.001 rounds to "-0.00", which is cut to "-0"; it is written as
    // "0".
    if (text == "-0")
        text = "0";
    return QString::fromStdString(text);
}

QStringList plainValues(const ReportValues &report)
{
    QStringList out;
    for (const ReportValue &value : report.values) {
        // The order matters. Unavailable wins over everything. Text fields keep their shown text.
        // A numeric field without a number is empty. Only decoded numbers are reformatted.
        if (value.unavailable)
            out << QString();
        else if (!value.numeric)
            out << qs(value.shown);
        else if (!value.number)
            out << QString();
        else if (value.decoded)
            out << plainNumber(*value.number);
        else
            out << qs(value.shown); // a number as the unit sent it, every digit kept ("-23.550520")
    }
    return out;
}

namespace {

// A plain number as JSON writes one: the unit pads its numbers ("-046.633308", "072.00"), and JSON
// allows no leading zero. Every digit after the point is kept.
QString jsonNumber(const QString &plain)
{
    QString text = plain;
    const qsizetype start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    // Leading zeros are counted only when a digit follows them, so one zero stays before the
    // point. "-046.633308" drops one zero to "-46.633308", "072.00" becomes "72.00", "0.5" is
    // unchanged and "000" becomes "0".
    qsizetype zeros = 0;
    while (start + zeros + 1 < text.size() && text.at(start + zeros) == QLatin1Char('0') &&
           text.at(start + zeros + 1).isDigit())
        ++zeros;
    text.remove(start, zeros);
    static const QRegularExpression json(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?$"));
    // Whatever still isn't a JSON number ("+3", "12,5", "1e5", letters) becomes null, so the line
    // stays valid JSON.
    return json.match(text).hasMatch() ? text : QStringLiteral("null");
}

} // namespace

QString jsonLine(const QString &receivedAt, const ReportValues &report)
{
    QStringList members{QStringLiteral("\"received_at\":") + jsonString(receivedAt)};
    QStringList units;
    const QStringList plain = plainValues(report);
    for (std::size_t i = 0; i < report.values.size(); ++i) {
        const ReportValue &value = report.values[i];
        const QString &text = plain.at(static_cast<qsizetype>(i));
        // null for an unavailable value or a numeric one with an empty cell. Other numbers go
        // unquoted through jsonNumber, and text goes as a JSON string.
        const QString shown = value.unavailable || (value.numeric && text.isEmpty())
                                  ? QStringLiteral("null")
                              : value.numeric ? jsonNumber(text)
                                              : jsonString(text);
        const QString key = jsonString(qs(value.key));
        members << key + QLatin1Char(':') + shown;
        if (!value.unit.empty())
            units << key + QLatin1Char(':') + jsonString(qs(value.unit));
    }
    // "units" is always written, as {} when no key has a unit.
    members << QStringLiteral("\"units\":{") + units.join(QLatin1Char(',')) + QLatin1Char('}');
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

ReportRow reportRow(const ReportValues &report)
{
    ReportRow row;
    for (const ReportValue &value : report.values) {
        row.names << qs(value.name);
        row.values << qs(value.shown);
    }
    return row;
}

FormattedReport formatReport(Format format, const QString &receivedAt, const ReportValues &report)
{
    const QString time = QStringLiteral("received_at");
    FormattedReport out;
    // TextCsv's header uses the display names; Csv's uses the keys, in the same order as its
    // values.
    if (format == Format::TextCsv) {
        const ReportRow row = reportRow(report);
        out.header = QStringList{time} + row.names;
        out.line = csvLine(QStringList{receivedAt} + row.values);
    } else if (format == Format::Json) {
        out.line = jsonLine(receivedAt, report);
    } else {
        out.header = QStringList{time} + keys(report);
        out.line = csvLine(QStringList{receivedAt} + plainValues(report));
    }
    return out;
}

namespace {

// A cell a spreadsheet would take as a formula; a number stays a number ("-12.5", "+3", "1.234,5").
bool readAsFormula(const QString &cell)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(?:[0-9]+(?:[.,][0-9]+)*|[.,][0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    if (cell.isEmpty())
        return false;
    const QChar first = cell.front();
    // Only a cell led by =, +, - or @ can be taken as a formula. Any other cell, and an empty one,
    // is never prefixed.
    if (first != QLatin1Char('=') && first != QLatin1Char('+') && first != QLatin1Char('-') &&
        first != QLatin1Char('@'))
        return false;
    return !number.match(cell).hasMatch();
}

} // namespace

QString csvLine(const QStringList &cells)
{
    QStringList out;
    for (QString cell : cells) {
        // Text from the unit: control characters shown, never acted on; a formula kept as text.
        cell = QString::fromStdString(escapeControls(cell.toStdString()));
        if (readAsFormula(cell))
            cell.prepend(QLatin1Char('\''));
        if (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) ||
            cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r'))) {
            QString escaped = cell;
            // Quotes inside a quoted cell are doubled: a"b is written as "a""b".
            escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            out << QLatin1Char('"') + escaped + QLatin1Char('"');
        } else {
            out << cell;
        }
    }
    return out.join(QLatin1Char(','));
}

} // namespace quorvel::report
