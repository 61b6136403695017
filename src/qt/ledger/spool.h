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
    // Where lines of the spool that are no record are put aside (a file of their own, beside it).
    QString asidePath() const;
    // What to tell of lines put aside, in Portuguese.
    QString setAsideNote(int lines) const;
    // Keeps a record, on disk before it returns.
    Error keep(const Record &r);
    // Whether anything is kept.
    bool holdsRecords() const;

    struct Sent
    {
        int records = 0; // taken by the ledger
        int setAside = 0; // lines that were no record, now in asidePath()
    };
    // Hands what is kept to the ledger in one transaction, puts aside any line that is no record,
    // and empties the spool once all that is done. On failure the spool stays as it was (a record
    // the ledger took already is kept once when sent again).
    Error sendTo(Ledger &ledger, Sent *sent = nullptr);

private:
    // Takes the lock that keeps other runs out of this spool.
    Error lock(QLockFile &lock) const;

    QString m_path;
    std::mutex m_mutex; // the threads of one run; QLockFile keeps out other runs
};

// What became of a record handed to recordOrKeep: ledger ok when the ledger took it; else why
// not, and kept ok when the spool has it (else why not). setAside: lines of the spool that were
// no record, put aside on the way (to be said).
struct Outcome
{
    Error ledger;
    Error kept;
    int setAside = 0;
};
// What the spool holds goes first, then the record; a record the ledger does not take is kept.
Outcome recordOrKeep(Ledger &ledger, Spool &spool, const Record &r);

} // namespace quorvel::ledger
