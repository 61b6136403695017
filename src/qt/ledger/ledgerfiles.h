// The ledger's own files in the user's data folder: the SQLite file and the spool. The program
// often runs as root: a folder is made for the user only (and given to the owner of the folder it
// is made in), and a link found under a name the user did not give is not followed.
#pragma once

#include <QByteArray>
#include <QString>

namespace quorvel::ledger::files {

// Makes folder and any folder missing above it. "" or the reason, in Portuguese.
QString makeFolder(const QString &folder);
// Readies path for SQLite: a file of the user's own naming is left to SQLite; otherwise the name
// must not be a link and a missing file is made here (for the user only) without following one.
QString prepareFile(const QString &path, bool named);
// Appends data to the file (made as prepareFile does when missing) and has it on disk before it
// returns. "" or the reason.
QString appendSynced(const QString &path, const QByteArray &data);

} // namespace quorvel::ledger::files
