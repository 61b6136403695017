#include "spool.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>

#include "ledgerfiles.h"

namespace quorvel::ledger {

namespace {

// How long a run waits for another run on the same spool.
constexpr int LockWaitMs = 10000;

} // namespace

QString Spool::pathFor(const Location &l)
{
    const QByteArray key = l.kind == Location::Kind::Sqlite
                               ? QStringLiteral("sqlite:%1").arg(l.path).toUtf8()
                               : QStringLiteral("postgresql://%1@%2:%3/%4")
                                     .arg(l.user, l.host)
                                     .arg(l.port)
                                     .arg(l.database)
                                     .toUtf8();
    const QString name =
        QStringLiteral("ledger-spool-%1.jsonl")
            .arg(QString::fromLatin1(
                QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16)));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("quorvel/") + name);
}

QString Spool::asidePath() const
{
    QString base = m_path;
    if (base.endsWith(QLatin1String(".jsonl")))
        base.chop(6);
    return base + QStringLiteral("-unreadable.jsonl");
}

QString Spool::setAsideNote(int lines) const
{
    const QString where = QDir::toNativeSeparators(asidePath());
    if (lines == 1)
        return QStringLiteral("1 linha ilegível dos registros guardados foi posta à parte em %1")
            .arg(where);
    return QStringLiteral("%1 linhas ilegíveis dos registros guardados foram postas à parte em %2")
        .arg(lines)
        .arg(where);
}

Error Spool::lock(QLockFile &lock) const
{
    // The lock file goes there too: the folder is looked at first.
    const QString folder = QFileInfo(m_path).absolutePath();
    if (Error e = files::ownFolder(folder); !e.ok())
        return e;
    if (lock.tryLock(LockWaitMs))
        return {};
    const QString name = QDir::toNativeSeparators(m_path);
    switch (lock.error()) {
    case QLockFile::LockFailedError:
        return fileError(QStringLiteral("o arquivo %1 está em uso por outro programa").arg(name));
    case QLockFile::PermissionError:
        return fileError(QStringLiteral("sem permissão para escrever na pasta %1")
                             .arg(QDir::toNativeSeparators(folder)));
    default:
        break;
    }
    // QLockFile does not say why it could not write its file; a full disk is the usual reason.
    const QStorageInfo disk(folder);
    if (disk.isValid() && disk.bytesAvailable() < std::max(disk.blockSize(), 1))
        return fileError(QStringLiteral("o disco da pasta %1 está cheio: %2 não pôde ser escrito")
                             .arg(QDir::toNativeSeparators(folder), name));
    return fileError(QStringLiteral("não foi possível criar a trava de %1").arg(name));
}

Error Spool::keep(const Record &r)
{
    std::lock_guard guard(m_mutex);
    QLockFile held(m_path + QStringLiteral(".lock"));
    if (Error e = lock(held); !e.ok())
        return e;
    QByteArray line = QJsonDocument(toJson(r)).toJson(QJsonDocument::Compact) + '\n';
    // A line a crash cut short must not swallow this one: it starts on a line of its own. Only a
    // regular file is read (opening a FIFO to read would wait for a writer); appendSynced refuses
    // anything else.
    const QFileInfo info(m_path);
    if (QFile file(m_path); !info.isSymLink() && info.isFile() && file.open(QIODevice::ReadOnly) &&
                            file.size() > 0 && file.seek(file.size() - 1) &&
                            file.read(1) != QByteArray("\n"))
        line.prepend('\n');
    return files::appendSynced(m_path, line);
}

bool Spool::holdsRecords() const
{
    const QFileInfo info(m_path);
    return info.isFile() && info.size() > 0;
}

Error Spool::sendTo(Ledger &ledger, Sent *sent)
{
    if (sent)
        *sent = Sent{};
    std::lock_guard guard(m_mutex);
    if (!holdsRecords())
        return {};
    QLockFile held(m_path + QStringLiteral(".lock"));
    if (Error e = lock(held); !e.ok())
        return e;
    QFile file(m_path);
    if (QFileInfo(m_path).isSymLink())
        return fileError(
            QStringLiteral("%1 é um link: não é lido").arg(QDir::toNativeSeparators(m_path)));
    if (!file.open(QIODevice::ReadOnly))
        return fileError(
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_path), file.errorString()));
    std::vector<Record> records;
    QByteArray unreadable;
    int setAside = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        // A line cut short by a crash, or spoilt on disk, is no record; the others still go, and
        // it is kept as it was for someone to look at.
        if (const auto r = fromJson(QJsonDocument::fromJson(line).object())) {
            records.push_back(*r);
        } else {
            unreadable += line + '\n';
            ++setAside;
        }
    }
    file.close();
    if (Error e = ledger.addAll(records); !e.ok())
        return e;
    if (!unreadable.isEmpty()) {
        if (Error e = files::appendSynced(asidePath(), unreadable); !e.ok())
            return fileError(QStringLiteral("%1 linha(s) ilegível(is) de %2 não puderam ser postas "
                                            "à parte (%3): o arquivo fica como está")
                                 .arg(setAside)
                                 .arg(QDir::toNativeSeparators(m_path), e.text));
    }
    // Taken: a record sent again would be kept once (its id), so a spool that outlives this is
    // harmless.
    if (!QFile::remove(m_path))
        return fileError(
            QStringLiteral("%1 não pôde ser apagado").arg(QDir::toNativeSeparators(m_path)));
    if (sent) {
        sent->records = static_cast<int>(records.size());
        sent->setAside = setAside;
    }
    return {};
}

Outcome recordOrKeep(Ledger &ledger, Spool &spool, const Record &r)
{
    Outcome out;
    Spool::Sent sent;
    out.ledger = spool.sendTo(ledger, &sent);
    out.setAside = sent.setAside;
    if (out.ledger.ok())
        out.ledger = ledger.add(r);
    if (!out.ledger.ok())
        out.kept = spool.keep(r);
    return out;
}

} // namespace quorvel::ledger
