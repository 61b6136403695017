// One status report as the window shows it, as a row for a file, a plot or another program: the
// enabled report fields by name, then the enabled assign slots by the field the unit holds,
// decoded. A choice in the window not yet written names nothing: the unit still sends the field it
// was read to hold.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "config/configcheck.h"
#include "model/form.h"
#include "model/modulestate.h"

namespace quorvel::report {

// One column of a report.
struct Cell
{
    QString key;                  // "SPD", "BCK_VOLT", "OBD_0C_rpm": unique within the row
    QString label;                // for people: "Velocidade", "Rotação do motor"
    QString unit;                 // as shown ("km/h", "RPM", "ºC"), "" when the field has none
    QString text;                 // as the window shows it
    bool numeric = false;         // the column holds numbers
    std::optional<double> number; // none where the unit said the value is unavailable
    bool decoded = false;         // the number is decoded from a raw OBD value
    bool unavailable = false;     // the unit said it has no value ("FFFFFFFF" in an OBD slot)
};

// The report the window model shows. A numeric report field (speed, course, satellites, signal
// level, position), a small or medium slot holding a plain number and an OBD slot whose PID
// decodes are numeric; an OBD slot is named by its PID code and unit. A slot with no choice, or
// whose name an earlier column already has, is named by its size and number as well
// ("VAZIO_small_3"). `held` is what the unit was read to hold; a part not read is named by the
// window's choice.
std::vector<Cell> reportCells(const Form &form, const ModuleState &state,
                              const config::ReadConfiguration &held);

QStringList keys(const std::vector<Cell> &cells);
// Numbers plainly (point as decimal separator, no grouping, no unit; empty when unavailable),
// other fields as the window shows them.
QStringList plainValues(const std::vector<Cell> &cells);
// "1350.25", "-40", "35.29": at most two decimals, no exponent.
QString plainNumber(double value);

// One JSON object: the time, then each key with a number (null when unavailable, a JSON number
// otherwise: "-046.633308" as -46.633308) or its text, and the units once, under "units", for the
// keys that have one.
QString jsonLine(const QString &receivedAt, const std::vector<Cell> &cells);

// The older text form: names as before ("OBD_PID_#1") and every value as the window shows it.
struct ReportRow
{
    QStringList names;
    QStringList values;
};
ReportRow reportRow(const Form &form, const ModuleState &state,
                    const config::ReadConfiguration &held);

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
FormattedReport formatReport(Format format, const QString &receivedAt, const Form &form,
                             const ModuleState &state, const config::ReadConfiguration &held);

// Cells quoted where they hold a comma or a quote, control characters escaped ("\x1b"), and a cell
// that a spreadsheet would read as a formula (beginning with =, +, - or @, and not a number) led by
// an apostrophe.
QString csvLine(const QStringList &cells);

} // namespace quorvel::report
