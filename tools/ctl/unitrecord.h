// What became of one unit that apply or provision took in hand: the result a batch records, the
// line printed for it and the object written for it to the report.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>

#include "ctl.h"
#include "qt/ledger/result.h"

namespace quorvel::ctl {

using ledger::Result;
using ledger::resultName;
using ledger::resultWords;

struct UnitRecord
{
    QString port;
    QDateTime finished;
    QString esn, model, version; // as identified; empty when the unit never was
    Result result = Result::Silent;
    QString step; // the step reached: where it stopped, "verificação" for a verified unit
    QStringList differences;
    QString message;       // what the summary says about the unit
    double seconds = 0;    // from the port's appearance (or the command's start) to the end
    int status = ExitDone; // apply's exit status for this unit
    bool check = false;    // read and compared only: nothing was to be written
};

// ISO 8601 to the second with the offset from UTC ("2026-12-13T09:41:07-03:00").
QString isoWithOffset(const QDateTime &t);

// One JSON object and a line end, for the report.
QByteArray recordJson(const UnitRecord &record);

// The line a station prints for a finished unit: time, port, ESN, model, result in words (and the
// step it stopped at), seconds.
QString resultLine(const UnitRecord &record);

// What a batch came to, units per result in words: "5 unidades registradas (ok: 3, modelo errado:
// 1, sem resposta: 1)".
QString batchSummary(const std::map<Result, int> &units);

} // namespace quorvel::ctl
