#include "reportfile.h"

#include <QFileInfo>

#include "qt/profile/safefile.h"

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quorvel::ctl {

namespace {

QString failed(const QString &path, const QString &why)
{
    return QStringLiteral("não foi possível gravar %1: %2").arg(safefile::echoed(path), why);
}

} // namespace

ReportFile::~ReportFile()
{
#ifndef _WIN32
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

bool ReportFile::isOpen() const
{
    std::lock_guard lock(m_mutex);
#ifndef _WIN32
    return m_fd >= 0;
#else
    return m_file.isOpen();
#endif
}

QString ReportFile::open(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_path = path;
    // A regular file, a link to one, or nothing yet in a folder that exists.
    if (QString why = safefile::checkWritable(path); !why.isEmpty())
        return why;
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : path;
#ifndef _WIN32
    // The link, if any, is resolved above; what is opened now is not followed again, does not
    // block on a FIFO swapped in meanwhile, and is looked at once more once open.
    const int fd = ::open(
        QFile::encodeName(target).constData(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return failed(path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return QStringLiteral("%1 não é um arquivo comum").arg(safefile::echoed(path));
    }
    m_fd = fd;
#else
    m_file.setFileName(target);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        return failed(path, m_file.errorString());
#endif
    return {};
}

QString ReportFile::append(const QByteArray &line)
{
    std::lock_guard lock(m_mutex);
#ifndef _WIN32
    if (m_fd < 0)
        return failed(m_path, QStringLiteral("o arquivo não está aberto"));
    // One write for the whole line: with O_APPEND it lands whole after whatever is there.
    for (qsizetype done = 0; done < line.size();) {
        const ssize_t n =
            ::write(m_fd, line.constData() + done, static_cast<std::size_t>(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return failed(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        done += n;
    }
    // On disk before the next unit: the record of a batch must survive a pulled plug.
    ::fdatasync(m_fd);
#else
    if (m_file.write(line) != line.size() || !m_file.flush())
        return failed(m_path, m_file.errorString());
#endif
    return {};
}

} // namespace quorvel::ctl
