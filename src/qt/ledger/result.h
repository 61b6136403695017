// What became of a unit, as one type for the ledger's records, quorvelctl's report and results,
// the options that ask for them and the window's history: a name for machines and the words a
// technician reads.
#pragma once

#include <QString>

#include <optional>

#include "model/writeoutcome.h"

namespace quorvel::ledger {

enum class Result
{
    Ok,         // written and verified
    Already,    // a unit of this ESN was provisioned earlier; nothing written
    WrongModel, // the profile is not for this model; nothing written
    Silent,     // no unit answered in time (or the port did not open)
    Refused,    // the unit refused the write, or the profile cannot be applied to it
    Differs,    // written, but the read-back differs; or checked: the unit differs (to be redone)
    Stopped,    // stopped on this side (the technician cancelled) or never begun
    Lost,       // the line went, or the unit stopped answering, before it was verified
    Matches,    // checked, nothing written: the unit holds the profile
};

inline constexpr Result AllResults[] = {Result::Ok,      Result::Already, Result::WrongModel,
                                        Result::Silent,  Result::Refused, Result::Differs,
                                        Result::Stopped, Result::Lost,    Result::Matches};

// "ok", "wrong-model", …: as records and reports store it.
QString resultName(Result result);
// "ok", "modelo errado", …: as lines and summaries print it.
QString resultWords(Result result);
// The result a stored name stands for; none for a name this program does not know.
std::optional<Result> resultNamed(const QString &name);
// A write's end as the session said it.
Result resultOf(WriteResult result);

} // namespace quorvel::ledger
