/*
 * Looks up each Result in one table for its stored name and its Portuguese words, reads a stored
 * name back into a Result, and turns a session's WriteResult into a Result.
 */
#include "qt/ledger/result.h"

namespace quorvel::ledger {

namespace {

struct Named
{
    Result result;
    const char *name;
    const char *words;
};

constexpr Named Names[] = {
    {Result::Ok, "ok", "ok"},
    {Result::Already, "already", "já configurada"},
    {Result::WrongModel, "wrong-model", "modelo errado"},
    {Result::Silent, "silent", "sem resposta"},
    {Result::Refused, "refused", "recusada"},
    {Result::Differs, "differs", "com diferenças"},
    {Result::Stopped, "stopped", "interrompida"},
    {Result::Lost, "lost", "perdida"},
    {Result::Matches, "matches", "confere"},
};

const Named &named(Result result)
{
    for (const Named &n : Names)
        if (n.result == result)
            return n;
    // A value missing from the table gets the last entry's name and words.
    return Names[std::size(Names) - 1];
}

} // namespace

QString resultName(Result result)
{
    return QString::fromUtf8(named(result).name);
}

QString resultWords(Result result)
{
    return QString::fromUtf8(named(result).words);
}

// The match is exact and case-sensitive: "OK" or "Wrong-Model" give none.
std::optional<Result> resultNamed(const QString &name)
{
    for (const Named &n : Names)
        if (name == QLatin1String(n.name))
            return n.result;
    return std::nullopt;
}

Result resultOf(WriteResult result)
{
    switch (result) {
    case WriteResult::Verified:
        return Result::Ok;
    case WriteResult::Differs:
        return Result::Differs;
    case WriteResult::Refused:
        return Result::Refused;
    case WriteResult::Stopped:
        return Result::Stopped;
    case WriteResult::Lost:
        // Lost, and any value the switch does not list, end as Result::Lost after the switch.
        break;
    }
    return Result::Lost;
}

} // namespace quorvel::ledger
