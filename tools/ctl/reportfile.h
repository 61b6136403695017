// The report a batch appends its records to, one JSON object a line. It is only ever appended
// to, each record flushed as it is written, and it is a regular file of its own: a device, a FIFO
// or a folder under the name is refused, and a link is followed only to a regular file.
#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>

#include "qt/files/safefile.h"

namespace quorvel::ctl {

class Printer;
struct UnitRecord;

class ReportFile
{
public:
    ReportFile() = default;
    ~ReportFile();
    ReportFile(const ReportFile &) = delete;
    ReportFile &operator=(const ReportFile &) = delete;

    // Opens path for appending, creating it when absent; "" or the reason, in Portuguese.
    QString open(const QString &path);
    bool isOpen() const;
    // Appends one record (a whole line) and flushes it; "" or the reason. Any thread.
    QString append(const QByteArray &line);

private:
    mutable std::mutex m_mutex;
    safefile::CheckedFile m_file;
};

// Appends the record of a unit to report when it is open. A record that cannot be written is said
// at once on stderr, followed by the record itself as one JSON line so that it is not lost; false
// then (the run has failed).
bool appendRecord(ReportFile &report, const UnitRecord &record, Printer &printer);

} // namespace quorvel::ctl
