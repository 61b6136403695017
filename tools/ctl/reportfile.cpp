/*
 * Guards one CheckedFile with a mutex, so units finishing on different threads append whole lines
 * without mixing. appendRecord treats a report never opened as success, and a failed write as a
 * failed run.
 */
#include "reportfile.h"

#include "output.h"
#include "unitrecord.h"

namespace quorvel::ctl {

ReportFile::~ReportFile() = default;

bool ReportFile::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_file.isOpen();
}

QString ReportFile::open(const QString &path)
{
    std::lock_guard lock(m_mutex);
    // Append mode keeps the records earlier runs left in the file.
    return m_file.open(path, safefile::CheckedFile::Mode::Append);
}

QString ReportFile::append(const QByteArray &line)
{
    std::lock_guard lock(m_mutex);
    // On disk before the next unit: the record of a batch must survive a pulled plug.
    return m_file.write(line, true);
}

bool appendRecord(ReportFile &report, const UnitRecord &record, Printer &printer)
{
    if (!report.isOpen())
        return true;
    const QByteArray line = recordJson(record);
    const QString why = report.append(line);
    if (why.isEmpty())
        return true;
    printer.error(QStringLiteral("quorvelctl: --report: registro não gravado: %1; o registro "
                                 "segue na próxima linha")
                      .arg(why));
    // The record itself follows on stderr, so it can be recovered from there.
    printer.error(QString::fromUtf8(line).trimmed());
    return false;
}

} // namespace quorvel::ctl
