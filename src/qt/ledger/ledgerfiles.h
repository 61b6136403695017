// The ledger's own files in the user's data folder: the SQLite file and the spool. The program
// often runs as root: a folder is made for the user only (and given to the owner of the folder it
// is made in), and a link found under a name the user did not give is not followed. Every failure
// here is of kind File.
#pragma once

#include <QByteArray>
#include <QString>

#include "ledgererror.h"

namespace quorvel::ledger::files {

// Makes folder and any folder missing above it.
Error makeFolder(const QString &folder);
// Makes the program's own folder (…/quorvel) like makeFolder, and refuses it when it is a link:
// that was put there by someone else.
Error ownFolder(const QString &folder);
// Readies path for SQLite: a file of the user's own naming is left to SQLite; otherwise neither
// the name nor its folder may be a link, and a missing file is made here (for the user only)
// without following one.
Error prepareFile(const QString &path, bool named);
// Appends data to the file of the program's own folder (made as prepareFile does when missing,
// neither it nor the folder followed when a link), whole or not at all, and has it on disk before
// it returns.
Error appendSynced(const QString &path, const QByteArray &data);

} // namespace quorvel::ledger::files
