#include "ledgerfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quorvel::ledger::files {

namespace {

// The system's reason, the usual ones named in the technician's words first.
QString systemError()
{
    const int e = errno;
    const QString text = QString::fromLocal8Bit(std::strerror(e));
    switch (e) {
    case ENOSPC:
        return QStringLiteral("o disco está cheio (%1)").arg(text);
    case EACCES:
    case EPERM:
        return QStringLiteral("sem permissão (%1)").arg(text);
    case EROFS:
        return QStringLiteral("o disco só pode ser lido (%1)").arg(text);
    default:
        return text;
    }
}

#ifndef _WIN32

// Root making a file in another user's folder makes it that user's: the ledger stays theirs.
void giveToFolderOwner(int fd, const QByteArray &path, const QByteArray &folder)
{
    if (::geteuid() != 0)
        return;
    struct stat parent;
    if (::stat(folder.constData(), &parent) != 0 || parent.st_uid == 0)
        return;
    if (fd >= 0)
        [[maybe_unused]] const int r = ::fchown(fd, parent.st_uid, parent.st_gid);
    else
        [[maybe_unused]] const int r = ::lchown(path.constData(), parent.st_uid, parent.st_gid);
}

// The file, made for the user only when missing, never through a link. -1 and errno on failure.
int openNoLink(const QByteArray &name, int flags)
{
    return ::open(name.constData(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
}
#endif

// The program's own folder (…/quorvel), made by makeFolder: a link there was put by someone else.
QString linkedFolder(const QString &folder)
{
    if (QFileInfo(folder).isSymLink())
        return QStringLiteral("%1 é um link: o histórico não segue um link que não foi dado")
            .arg(QDir::toNativeSeparators(folder));
    return QString();
}

} // namespace

QString makeFolder(const QString &folder)
{
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QFileInfo info(absolute);
    if (info.isDir())
        return QString();
    if (info.exists() || info.isSymLink())
        return QStringLiteral("%1 existe e não é uma pasta").arg(QDir::toNativeSeparators(absolute));
    const QString parent = info.path();
    if (parent != absolute) {
        if (QString why = makeFolder(parent); !why.isEmpty())
            return why;
    }
#ifdef _WIN32
    if (!QDir().mkdir(absolute))
        return QStringLiteral("não foi possível criar a pasta %1")
            .arg(QDir::toNativeSeparators(absolute));
#else
    const QByteArray name = QFile::encodeName(absolute);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("não foi possível criar a pasta %1: %2").arg(absolute, systemError());
    giveToFolderOwner(-1, name, QFile::encodeName(parent));
#endif
    return QString();
}

QString ownFolder(const QString &folder)
{
    if (QString why = makeFolder(folder); !why.isEmpty())
        return why;
    return linkedFolder(folder);
}

QString prepareFile(const QString &path, bool named)
{
    const QFileInfo info(path);
    if (QString why = makeFolder(info.absolutePath()); !why.isEmpty())
        return why;
    if (named)
        return QString();
    if (QString why = linkedFolder(info.absolutePath()); !why.isEmpty())
        return why;
#ifdef _WIN32
    return QString();
#else
    const QByteArray name = QFile::encodeName(info.absoluteFilePath());
    const int fd = openNoLink(name, O_RDWR | O_CREAT);
    if (fd < 0) {
        if (errno == ELOOP)
            return QStringLiteral("%1 é um link: o histórico não segue um link que não foi dado")
                .arg(info.absoluteFilePath());
        return QStringLiteral("não foi possível abrir %1: %2")
            .arg(info.absoluteFilePath(), systemError());
    }
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && st.st_size == 0)
        giveToFolderOwner(fd, name, QFile::encodeName(info.absolutePath()));
    ::close(fd);
    if (!regular)
        return QStringLiteral("%1 não é um arquivo comum").arg(info.absoluteFilePath());
    return QString();
#endif
}

QString appendSynced(const QString &path, const QByteArray &data)
{
    const QFileInfo info(path);
    if (QString why = makeFolder(info.absolutePath()); !why.isEmpty())
        return why;
    if (QString why = linkedFolder(info.absolutePath()); !why.isEmpty())
        return why;
#ifdef _WIN32
    const QString name = QDir::toNativeSeparators(info.absoluteFilePath());
    const int fd = ::_wopen(reinterpret_cast<const wchar_t *>(name.utf16()),
                            _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return QStringLiteral("%1: %2").arg(name, systemError());
    struct _stat64 st;
    if (::_fstat64(fd, &st) != 0 || !(st.st_mode & _S_IFREG)) {
        ::_close(fd);
        return QStringLiteral("%1 não é um arquivo comum").arg(name);
    }
    qsizetype done = 0;
    while (done < data.size()) {
        const unsigned chunk = static_cast<unsigned>(std::min<qsizetype>(data.size() - done, 1 << 20));
        const int n = ::_write(fd, data.constData() + done, chunk);
        if (n <= 0) {
            const QString why = systemError();
            // Half a line would spoil the next one: the file goes back to what it held.
            [[maybe_unused]] const errno_t r = ::_chsize_s(fd, st.st_size);
            ::_close(fd);
            return QStringLiteral("%1: %2").arg(name, why);
        }
        done += n;
    }
    if (::_commit(fd) != 0) {
        const QString why = systemError();
        ::_close(fd);
        return QStringLiteral("%1: %2").arg(name, why);
    }
    ::_close(fd);
    return QString();
#else
    const QByteArray name = QFile::encodeName(info.absoluteFilePath());
    const int fd = openNoLink(name, O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0)
        return QStringLiteral("%1: %2").arg(info.absoluteFilePath(), systemError());
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return QStringLiteral("%1 não é um arquivo comum").arg(info.absoluteFilePath());
    }
    if (st.st_size == 0)
        giveToFolderOwner(fd, name, QFile::encodeName(info.absolutePath()));
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString why = systemError();
            // Half a line would spoil the next one: the file goes back to what it held.
            [[maybe_unused]] const int r = ::ftruncate(fd, st.st_size);
            ::close(fd);
            return QStringLiteral("%1: %2").arg(info.absoluteFilePath(), why);
        }
        done += n;
    }
    if (::fsync(fd) != 0) {
        const QString why = systemError();
        ::close(fd);
        return QStringLiteral("%1: %2").arg(info.absoluteFilePath(), why);
    }
    ::close(fd);
    return QString();
#endif
}

} // namespace quorvel::ledger::files
