// Records the ledger could not take (a full disk, a server gone), kept in a file of the user's
// data folder, one JSON object a line, until the ledger takes them: oldest first, each once.
#pragma once

#include <QLockFile>
#include <QString>

#include <mutex>

#include "ledger.h"

namespace quorvel::ledger {

class Spool
{
public:
    explicit Spool(QString path) : m_path(std::move(path)) {}

    // The spool of a ledger: one per ledger, named after where that ledger is.
    static QString pathFor(const Location &l);

    const QString &path() const { return m_path; }
    // Keeps a record, on disk before it returns. "" or the reason.
    QString keep(const Record &r);
    // Whether anything is kept.
    bool holdsRecords() const;
    // Hands what is kept to the ledger in one transaction and empties the spool once it is taken.
    // "" (sent is how many) or the reason, the records staying where they are.
    QString sendTo(Ledger &ledger, int *sent = nullptr);

private:
    // Takes the lock that keeps other runs out of this spool. "" or the reason.
    QString lock(QLockFile &lock) const;

    QString m_path;
    std::mutex m_mutex; // the threads of one run; QLockFile keeps out other runs
};

// What became of a record handed to recordOrKeep: "" in ledger when the ledger took it; else why
// not, and "" in kept when the spool has it (else why not).
struct Outcome
{
    QString ledger;
    QString kept;
};
// What the spool holds goes first, then the record; a record the ledger does not take is kept.
Outcome recordOrKeep(Ledger &ledger, Spool &spool, const Record &r);

} // namespace quorvel::ledger
