// One status report as a row for a file, a plot or another program, formatted from the values the
// session read once from it (ModuleState::LastReport): the enabled report fields by name, then
// the enabled assign slots by the field the unit holds, decoded.
#pragma once

#include <QString>
#include <QStringList>

#include "model/reportvalues.h"

namespace quorvel::report {

QStringList keys(const ReportValues &report);
// Numbers plainly (point as decimal separator, no grouping, no unit; empty when unavailable),
// other fields as the window shows them.
QStringList plainValues(const ReportValues &report);
// "1350.25", "-40", "35.29": at most two decimals, no exponent.
QString plainNumber(double value);

// One JSON object: the time, then each key with a number (null when unavailable, a JSON number
// otherwise: "-046.633308" as -46.633308) or its text, and the units once, under "units", for the
// keys that have one.
QString jsonLine(const QString &receivedAt, const ReportValues &report);

// The older text form: names as before ("OBD_PID_#1") and every value as the window shows it.
struct ReportRow
{
    QStringList names;
    QStringList values;
};
ReportRow reportRow(const ReportValues &report);

// How a report is printed: csv and json by the decoded numbers, text-csv as the window shows it.
enum class Format
{
    Csv,
    Json,
    TextCsv
};
struct FormattedReport
{
    QStringList header; // the csv forms' column names, time first; none for json
    QString line;
};
FormattedReport formatReport(Format format, const QString &receivedAt, const ReportValues &report);

// Cells quoted where they hold a comma or a quote, control characters escaped ("\x1b"), and a cell
// that a spreadsheet would read as a formula (beginning with =, +, - or @, and not a number) led by
// an apostrophe.
QString csvLine(const QStringList &cells);

} // namespace quorvel::report
