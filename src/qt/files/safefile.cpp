#include "qt/files/safefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "files/regularfile.h"
#include "serial/printable.h"

namespace quorvel::safefile {

namespace {

// What is at path, in words, when it is not a regular file; "" for a regular file.
#ifdef Q_OS_UNIX
QString kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return QStringLiteral("uma pasta");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("um dispositivo");
    if (S_ISFIFO(mode))
        return QStringLiteral("um FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("um socket");
    return QStringLiteral("algo que não é um arquivo comum");
}
#endif

QString notRegular(const QString &path, const QString &kind)
{
    return QStringLiteral("%1 é %2, não um arquivo comum").arg(echoed(path), kind);
}

// The folder a new file beside target goes into must take it.
QString checkFolder(const QString &target)
{
    const QFileInfo folder(QFileInfo(target).absolutePath());
    if (!folder.exists())
        return QStringLiteral("a pasta %1 não existe").arg(echoed(folder.filePath()));
    if (!folder.isDir())
        return QStringLiteral("%1 não é uma pasta").arg(echoed(folder.filePath()));
    if (!folder.isWritable())
        return QStringLiteral("sem permissão para gravar na pasta %1")
            .arg(echoed(folder.filePath()));
    return {};
}

// Everything written to file is on disk, or the reason it is not.
QString syncToDisk(QFileDevice &file)
{
#ifdef Q_OS_UNIX
    if (const int error = files::syncToDisk(file.handle()))
        return QString::fromLocal8Bit(std::strerror(error));
#else
    (void)file; // written through by the system on close
#endif
    return {};
}

} // namespace

QString echoed(const QString &text, qsizetype limit)
{
    const QString escaped = QString::fromStdString(escapeControls(text.left(limit).toStdString()));
    if (text.size() <= limit)
        return escaped;
    return escaped + QStringLiteral("… (%1 caracteres)").arg(text.size());
}

bool isStandardOutput(const QString &path)
{
    return path == QLatin1String("-") || path == QLatin1String("/dev/stdout");
}

QString checkWritable(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("falta o nome do arquivo");
    const QFileInfo info(path);
    QString target = path;
#ifdef Q_OS_UNIX
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            if (::stat(native.constData(), &st) != 0)
                return QStringLiteral("%1 é um link simbólico para %2, que não existe; só um link "
                                      "para um arquivo comum é seguido")
                    .arg(echoed(path), echoed(info.symLinkTarget()));
            if (const QString kind = kindOf(st.st_mode); !kind.isEmpty())
                return QStringLiteral("%1 é um link simbólico para %2, que é %3, não um arquivo "
                                      "comum")
                    .arg(echoed(path), echoed(info.symLinkTarget()), kind);
            target = info.canonicalFilePath();
        } else if (const QString kind = kindOf(st.st_mode); !kind.isEmpty()) {
            return notRegular(path, kind);
        }
        if (::access(QFile::encodeName(target).constData(), W_OK) != 0)
            return QStringLiteral("sem permissão para gravar %1").arg(echoed(path));
    } else if (errno == ENOTDIR) {
        return QStringLiteral("%1 não é uma pasta").arg(echoed(info.absolutePath()));
    }
#else
    if (info.isSymLink() && !info.exists())
        return QStringLiteral("%1 é um link para %2, que não existe")
            .arg(echoed(path), echoed(info.symLinkTarget()));
    if (info.exists() && !info.isFile())
        return notRegular(path, info.isDir() ? QStringLiteral("uma pasta")
                                             : QStringLiteral("algo que não é um arquivo comum"));
    if (info.exists() && !info.isWritable())
        return QStringLiteral("sem permissão para gravar %1").arg(echoed(path));
    if (info.isSymLink())
        target = info.canonicalFilePath();
#endif
    return checkFolder(target);
}

QString replaceWith(const QString &path, const QByteArray &data)
{
    if (QString why = checkWritable(path); !why.isEmpty())
        return why;
    // QSaveFile writes a new file beside the target (a link's target) and renames it over it.
    // Its commit renames even when the bytes it still held in its buffer could not be written
    // (a full disk): every byte is pushed out and on disk here first, and any failure drops the
    // new file and keeps the old one.
    QSaveFile file(path);
    const auto failed = [&](const QString &why) {
        file.cancelWriting();
        return QStringLiteral("não foi possível gravar %1: %2").arg(echoed(path), why);
    };
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("não foi possível gravar %1: %2")
            .arg(echoed(path), file.errorString());
    if (file.write(data) != data.size() || !file.flush())
        return failed(file.errorString());
    if (QString why = syncToDisk(file); !why.isEmpty())
        return failed(why);
    // Looked at again just before the rename: the name may have been given to something else.
    if (QString why = checkWritable(path); !why.isEmpty()) {
        file.cancelWriting(); // the new file is removed, the old one stays
        return why;
    }
    if (!file.commit())
        return QStringLiteral("não foi possível gravar %1: %2")
            .arg(echoed(path), file.errorString());
    return {};
}

QString readBounded(const QString &path, qint64 limit, QByteArray &data)
{
    data.clear();
    const auto tooLarge = [&](qint64 size) {
        return QStringLiteral("%1 tem %2 bytes; o limite é %3")
            .arg(echoed(path))
            .arg(size)
            .arg(limit);
    };
    QFile file;
#ifdef Q_OS_UNIX
    struct stat st;
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0)
        return QStringLiteral("não foi possível ler %1: %2")
            .arg(echoed(path), QString::fromLocal8Bit(std::strerror(errno)));
    if (const QString kind = kindOf(st.st_mode); !kind.isEmpty())
        return notRegular(path, kind);
    if (st.st_size > limit)
        return tooLarge(st.st_size);
    // Non-blocking, in case the name now leads to a FIFO; what was opened is looked at again.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("não foi possível ler %1: %2")
            .arg(echoed(path), QString::fromLocal8Bit(std::strerror(errno)));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return notRegular(path, QStringLiteral("algo que não é um arquivo comum"));
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QStringLiteral("não foi possível ler %1: %2").arg(echoed(path), file.errorString());
    }
#else
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("não foi possível ler %1: o arquivo não existe").arg(echoed(path));
    if (!info.isFile())
        return notRegular(path, info.isDir() ? QStringLiteral("uma pasta")
                                             : QStringLiteral("algo que não é um arquivo comum"));
    if (info.size() > limit)
        return tooLarge(info.size());
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("não foi possível ler %1: %2").arg(echoed(path), file.errorString());
#endif
    // One byte more than the limit tells a file that grew since it was looked at.
    data = file.read(limit + 1);
    if (data.size() > limit) {
        data.clear();
        return tooLarge(file.size());
    }
    return {};
}

namespace {

QString notWritten(const QString &path, const QString &why)
{
    return QStringLiteral("não foi possível gravar %1: %2").arg(echoed(path), why);
}

} // namespace

CheckedFile::~CheckedFile()
{
    close();
}

QString CheckedFile::open(const QString &path, Mode mode)
{
    close();
    if (QString why = checkWritable(path); !why.isEmpty())
        return why;
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : path;
#ifdef _WIN32
    m_file.setFileName(target);
    const QIODevice::OpenMode how =
        QIODevice::WriteOnly | (mode == Mode::Append ? QIODevice::Append : QIODevice::Truncate);
    if (!m_file.open(how))
        return notWritten(path, m_file.errorString());
#else
    const files::Opened opened =
        files::openRegular(QFile::encodeName(target).toStdString(), mode == Mode::Append);
    if (opened.notRegular)
        return QStringLiteral("%1 não é um arquivo comum").arg(echoed(path));
    if (opened.fd < 0)
        return notWritten(path, QString::fromLocal8Bit(std::strerror(opened.error)));
    if (mode == Mode::Truncate && ::ftruncate(opened.fd, 0) != 0) {
        const int error = errno;
        ::close(opened.fd);
        return notWritten(path, QString::fromLocal8Bit(std::strerror(error)));
    }
    m_fd = opened.fd;
#endif
    m_path = path;
    return {};
}

bool CheckedFile::isOpen() const
{
#ifdef _WIN32
    return m_file.isOpen();
#else
    return m_fd >= 0;
#endif
}

QString CheckedFile::write(const QByteArray &data, bool sync)
{
#ifdef _WIN32
    (void)sync; // flushed every time
    if (m_file.write(data) != data.size() || !m_file.flush())
        return notWritten(m_path, m_file.errorString());
#else
    if (m_fd < 0)
        return notWritten(m_path, QStringLiteral("o arquivo não está aberto"));
    // Whole lines only: the part of a line that went is taken back, so that the next one starts a
    // line of its own.
    if (const int error =
            files::appendWhole(m_fd, data.constData(), static_cast<std::size_t>(data.size())))
        return notWritten(m_path, QString::fromLocal8Bit(std::strerror(error)));
    // A disk that fills up may say so only here.
    if (sync) {
        if (const int error = files::syncToDisk(m_fd, true))
            return notWritten(m_path, QString::fromLocal8Bit(std::strerror(error)));
    }
#endif
    return {};
}

QString CheckedFile::close()
{
#ifdef _WIN32
    if (!m_file.isOpen())
        return {};
    const bool flushed = m_file.flush();
    const QString why = m_file.errorString();
    m_file.close();
    return flushed ? QString() : notWritten(m_path, why);
#else
    if (m_fd < 0)
        return {};
    const int fd = m_fd;
    m_fd = -1;
    // Some file systems (NFS, a full disk with delayed allocation) report a lost write at close.
    if (const int error = files::closeFile(fd))
        return notWritten(m_path, QString::fromLocal8Bit(std::strerror(error)));
    return {};
#endif
}

} // namespace quorvel::safefile
