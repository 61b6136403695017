#include "qt/report/recording.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "qt/profile/safefile.h"

namespace quorvel::report {

Recording::~Recording()
{
    close();
}

QString Recording::open(const QString &path)
{
    close();
    if (QString why = safefile::checkWritable(path); !why.isEmpty())
        return why;
    // A link is followed to its regular file, which is written; the link stays a link.
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : path;
#ifdef _WIN32
    auto file = std::make_unique<QFile>(target);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("não foi possível gravar %1: %2")
            .arg(safefile::echoed(path), file->errorString());
    m_file = file.release();
#else
    // Not followed and not blocking: whatever took the name after the check is looked at again
    // once open, and emptied only when it is a regular file.
    const int fd =
        ::open(QFile::encodeName(target).constData(),
               O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return QStringLiteral("não foi possível gravar %1: %2")
            .arg(safefile::echoed(path), QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return QStringLiteral("%1 deixou de ser um arquivo comum").arg(safefile::echoed(path));
    }
    if (::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return QStringLiteral("não foi possível gravar %1: %2")
            .arg(safefile::echoed(path), QString::fromLocal8Bit(std::strerror(error)));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
#endif
    m_path = path;
    m_header.clear();
    m_rows = 0;
    return {};
}

bool Recording::isOpen() const
{
#ifdef _WIN32
    return m_file != nullptr;
#else
    return m_fd >= 0;
#endif
}

void Recording::close()
{
#ifdef _WIN32
    delete m_file;
    m_file = nullptr;
#else
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
#endif
}

QString Recording::write(const QString &receivedAt, const std::vector<Cell> &cells)
{
    if (!isOpen())
        return QStringLiteral("nenhuma gravação aberta");
    QStringList header = keys(cells);
    header.prepend(QStringLiteral("received_at"));
    QString text;
    // A changed configuration changes the columns: said before the first row of it.
    if (header != m_header)
        text = csvLine(header) + QLatin1Char('\n');
    QStringList values = plainValues(cells);
    values.prepend(receivedAt);
    text += csvLine(values) + QLatin1Char('\n');
    if (QString why = append(text); !why.isEmpty()) {
        close();
        return why;
    }
    m_header = header;
    ++m_rows;
    return {};
}

QString Recording::append(const QString &line)
{
    const QByteArray data = line.toUtf8();
#ifdef _WIN32
    if (m_file->write(data) != data.size() || !m_file->flush())
        return QStringLiteral("não foi possível gravar %1: %2")
            .arg(safefile::echoed(m_path), m_file->errorString());
#else
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n =
            ::write(m_fd, data.constData() + done, static_cast<std::size_t>(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return QStringLiteral("não foi possível gravar %1: %2")
                .arg(safefile::echoed(m_path), QString::fromLocal8Bit(std::strerror(errno)));
        done += n;
    }
#endif
    return {};
}

} // namespace quorvel::report
