// One status report as the window shows it, as a row for a file or a plot: the enabled report
// fields by name, then the enabled assign slots by their chosen field, with the values decoded.
#pragma once

#include <QString>
#include <QStringList>

#include "model/form.h"
#include "model/modulestate.h"

namespace quorvel::ctl {

struct ReportRow
{
    QStringList names;
    QStringList values;
};

// The row of the report the window model shows. A slot with no choice, or whose field an earlier
// column already names, is named by its size and number as well ("VAZIO_small_3").
ReportRow reportRow(const Form &form, const ModuleState &state);

// Cells quoted where they hold a comma or a quote, control characters escaped ("\x1b"), and a cell
// that a spreadsheet would read as a formula (beginning with =, +, - or @, and not a number) led by
// an apostrophe.
QString csvLine(const QStringList &cells);
QString jsonLine(const ReportRow &row);

} // namespace quorvel::ctl
