// Files that a program run as root reads and writes on the technician's word: a profile is read
// only from a regular file of bounded size, and written only over a regular file (or a link to
// one) or where nothing is, through a new file beside it that replaces the old one whole. Device
// nodes, FIFOs, folders and sockets are refused before anything is opened.
#pragma once

#include <QByteArray>
#include <QString>

namespace quorvel::safefile {

// Text from outside (a path, a value from a file or the line) as a message shows it: control
// characters escaped, cut after limit characters with the length said.
QString echoed(const QString &text, qsizetype limit = 80);

// "-" and "/dev/stdout" stand for standard output.
bool isStandardOutput(const QString &path);

// Whether path can be replaced whole: "" or the reason, in Portuguese. A link is followed only to
// a regular file; a missing file needs a folder that exists.
QString checkWritable(const QString &path);

// Writes data to path as a whole or not at all: the old file stays as it was on any failure.
QString replaceWith(const QString &path, const QByteArray &data);

// Reads a regular file of at most limit bytes; anything else is refused without reading (and,
// for a device or a FIFO, without opening). "" or the reason.
QString readBounded(const QString &path, qint64 limit, QByteArray &data);

} // namespace quorvel::safefile
