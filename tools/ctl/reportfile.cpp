#include "reportfile.h"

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
    return m_file.open(path, safefile::CheckedFile::Mode::Append);
}

QString ReportFile::append(const QByteArray &line)
{
    std::lock_guard lock(m_mutex);
    // On disk before the next unit: the record of a batch must survive a pulled plug.
    return m_file.write(line, true);
}

} // namespace quorvel::ctl
