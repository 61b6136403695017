#include "ledgerfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "files/regularfile.h"

namespace quorvel::ledger::files {

namespace {

// The system's reason, the usual ones named in the technician's words first.
QString systemError(int e)
{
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

// The path as the project's file writer takes it.
std::string nativeName(const QString &path)
{
#ifdef _WIN32
    return QDir::toNativeSeparators(path).toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

// The file, made for the user only when missing, never through a link.
quorvel::files::Opened openOwn(const QString &path, bool append)
{
    quorvel::files::OpenAs as;
    as.append = append;
    as.alsoRead = !append;
    as.ownerOnly = true;
    return quorvel::files::openRegular(nativeName(path), as);
}

// Root making a file (fd) or a folder (fd -1) in another user's folder makes it that user's: the
// ledger stays theirs.
void giveToFolderOwner([[maybe_unused]] int fd, [[maybe_unused]] const QString &path)
{
#ifndef _WIN32
    if (::geteuid() != 0)
        return;
    struct stat parent;
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::stat(folder.constData(), &parent) != 0 || parent.st_uid == 0)
        return;
    // Best effort: the ledger still works as root's, only the user would not own it.
    [[maybe_unused]] const int r =
        fd >= 0 ? ::fchown(fd, parent.st_uid, parent.st_gid)
                : ::lchown(QFile::encodeName(path).constData(), parent.st_uid, parent.st_gid);
#endif
}

// The program's own folder (…/quorvel), made by makeFolder: a link there was put by someone else.
Error linkedFolder(const QString &folder)
{
    if (QFileInfo(folder).isSymLink())
        return fileError(
            QStringLiteral("%1 é um link: o histórico não segue um link que não foi dado")
                .arg(QDir::toNativeSeparators(folder)));
    return {};
}

} // namespace

Error makeFolder(const QString &folder)
{
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QFileInfo info(absolute);
    if (info.isDir())
        return {};
    if (info.exists() || info.isSymLink())
        return fileError(
            QStringLiteral("%1 existe e não é uma pasta").arg(QDir::toNativeSeparators(absolute)));
    const QString parent = info.path();
    if (parent != absolute) {
        if (Error e = makeFolder(parent); !e.ok())
            return e;
    }
#ifdef _WIN32
    if (!QDir().mkdir(absolute))
        return fileError(QStringLiteral("não foi possível criar a pasta %1")
                             .arg(QDir::toNativeSeparators(absolute)));
#else
    if (::mkdir(QFile::encodeName(absolute).constData(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        return fileError(QStringLiteral("não foi possível criar a pasta %1: %2")
                             .arg(absolute, systemError(error)));
    }
    giveToFolderOwner(-1, absolute);
#endif
    return {};
}

Error ownFolder(const QString &folder)
{
    if (Error e = makeFolder(folder); !e.ok())
        return e;
    return linkedFolder(folder);
}

Error prepareFile(const QString &path, bool named)
{
    const QFileInfo info(path);
    if (Error e = makeFolder(info.absolutePath()); !e.ok())
        return e;
    if (named)
        return {};
    if (Error e = linkedFolder(info.absolutePath()); !e.ok())
        return e;
#ifdef _WIN32
    return {};
#else
    const QString name = info.absoluteFilePath();
    const quorvel::files::Opened opened = openOwn(name, false);
    if (opened.notRegular)
        return fileError(QStringLiteral("%1 não é um arquivo comum").arg(name));
    if (opened.fd < 0) {
        if (opened.error == ELOOP)
            return fileError(
                QStringLiteral("%1 é um link: o histórico não segue um link que não foi dado")
                    .arg(name));
        return fileError(
            QStringLiteral("não foi possível abrir %1: %2").arg(name, systemError(opened.error)));
    }
    if (opened.size == 0)
        giveToFolderOwner(opened.fd, name);
    (void)quorvel::files::closeFile(opened.fd);
    return {};
#endif
}

Error appendSynced(const QString &path, const QByteArray &data)
{
    const QFileInfo info(path);
    if (Error e = makeFolder(info.absolutePath()); !e.ok())
        return e;
    if (Error e = linkedFolder(info.absolutePath()); !e.ok())
        return e;
    const QString name = QDir::toNativeSeparators(info.absoluteFilePath());
    const quorvel::files::Opened opened = openOwn(info.absoluteFilePath(), true);
    if (opened.notRegular)
        return fileError(QStringLiteral("%1 não é um arquivo comum").arg(name));
    if (opened.fd < 0)
        return fileError(QStringLiteral("%1: %2").arg(name, systemError(opened.error)));
    if (opened.size == 0)
        giveToFolderOwner(opened.fd, info.absoluteFilePath());
    // Half a line would spoil the next one: a record that did not go whole is taken back.
    int error = quorvel::files::appendWhole(opened.fd, data.constData(),
                                            static_cast<std::size_t>(data.size()));
    if (error == 0)
        error = quorvel::files::syncToDisk(opened.fd);
    (void)quorvel::files::closeFile(opened.fd);
    if (error != 0)
        return fileError(QStringLiteral("%1: %2").arg(name, systemError(error)));
    return {};
}

} // namespace quorvel::ledger::files
