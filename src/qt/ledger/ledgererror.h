// What went wrong in a call on the ledger: a kind that callers branch on, and the sentence, in
// Portuguese, that the technician is shown. Calls that went well return an Error of kind None.
#pragma once

#include <QString>

namespace quorvel::ledger {

struct [[nodiscard]] Error
{
    enum class Kind
    {
        None,
        // The ledger was made by a newer program: nothing was changed, nothing will be; the
        // program must be updated before this ledger is used.
        Newer,
        // The Qt SQL driver for the ledger is missing or does not load: the installation lacks it.
        Driver,
        // A file of this machine (the SQLite file, the spool, their folder, the spool's lock)
        // cannot be used: a link not followed, no regular file, no permission, a full disk.
        File,
        // The database did not take or give what was asked: a server gone or silent, a lock
        // held elsewhere, a statement refused. Another try later may well succeed.
        Database,
    };

    Kind kind = Kind::None;
    QString text;

    bool ok() const { return kind == Kind::None; }
};

inline Error fileError(const QString &text)
{
    return {Error::Kind::File, text};
}

} // namespace quorvel::ledger
