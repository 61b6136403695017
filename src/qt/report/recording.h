// A recording of status reports: one CSV row per report, written when it arrives, so that a
// recording cut short keeps every row up to then. The file is taken only where a profile could be
// written (a regular file, a link to one, or nothing yet, in a folder that exists); a device node,
// a FIFO, a folder or a socket is refused before it is opened.
#pragma once

#include <QString>
#include <QStringList>

#include "qt/files/safefile.h"
#include "qt/report/reportrow.h"

namespace quorvel::report {

class Recording
{
public:
    Recording() = default;
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;
    ~Recording();

    // Starts a recording in path, emptying the file: "" or the reason it cannot.
    QString open(const QString &path);
    // One row, after a header naming the columns whenever they change: "" or the reason the
    // row could not be written (the recording then stops).
    QString write(const QString &receivedAt, const ReportValues &report);
    // A line of its own before the rows, "# " and the text (which unit the rows come from).
    QString writeNote(const QString &text);
    // Ends the recording: "" or the reason its last rows may not have reached the file.
    QString close();

    bool isOpen() const;
    const QString &path() const { return m_path; }
    int rows() const { return m_rows; }

private:
    QString append(const QString &line);

    QString m_path;
    QStringList m_header;
    int m_rows = 0;
    safefile::CheckedFile m_file;
};

} // namespace quorvel::report
