// Files that a program run as root reads and writes on the technician's word: a profile is read
// only from a regular file of bounded size, and written only over a regular file (or a link to
// one) or where nothing is, through a new file beside it that replaces the old one whole. Device
// nodes, FIFOs, folders and sockets are refused before anything is opened.
#pragma once

#include <QByteArray>
#include <QFile>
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

// A file written in place on the technician's word (a recording, a batch's report): taken only
// where checkWritable allows, a link followed to its regular file (the link stays a link); what is
// opened then is not followed again, does not block on a FIFO swapped in meanwhile, and is looked
// at once more once open: it is emptied or written only if it is a regular file.
class CheckedFile
{
public:
    enum class Mode { Truncate, Append };

    CheckedFile() = default;
    ~CheckedFile();
    CheckedFile(const CheckedFile &) = delete;
    CheckedFile &operator=(const CheckedFile &) = delete;

    // "" or the reason, in Portuguese.
    QString open(const QString &path, Mode mode);
    bool isOpen() const;
    // Every byte; with sync, on disk before it returns. "" or the reason.
    QString write(const QByteArray &data, bool sync = false);
    // "" or the reason: a write lost on the way may be said only here.
    QString close();

private:
    QString m_path;
#ifdef _WIN32
    QFile m_file;
#else
    int m_fd = -1;
#endif
};

} // namespace quorvel::safefile
