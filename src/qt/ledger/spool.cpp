#include "spool.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QStandardPaths>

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

QString Spool::lock(QLockFile &lock) const
{
    // The lock file goes there too: the folder is looked at first.
    if (QString why = files::ownFolder(QFileInfo(m_path).absolutePath()); !why.isEmpty())
        return why;
    if (!lock.tryLock(LockWaitMs))
        return QStringLiteral("o arquivo %1 está em uso por outro programa")
            .arg(QDir::toNativeSeparators(m_path));
    return QString();
}

QString Spool::keep(const Record &r)
{
    std::lock_guard guard(m_mutex);
    QLockFile held(m_path + QStringLiteral(".lock"));
    if (QString why = lock(held); !why.isEmpty())
        return why;
    return files::appendSynced(
        m_path, QJsonDocument(toJson(r)).toJson(QJsonDocument::Compact) + '\n');
}

bool Spool::holdsRecords() const
{
    const QFileInfo info(m_path);
    return info.isFile() && info.size() > 0;
}

QString Spool::sendTo(Ledger &ledger, int *sent)
{
    if (sent)
        *sent = 0;
    std::lock_guard guard(m_mutex);
    if (!holdsRecords())
        return QString();
    QLockFile held(m_path + QStringLiteral(".lock"));
    if (QString why = lock(held); !why.isEmpty())
        return why;
    QFile file(m_path);
    if (QFileInfo(m_path).isSymLink())
        return QStringLiteral("%1 é um link: não é lido").arg(QDir::toNativeSeparators(m_path));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_path), file.errorString());
    std::vector<Record> records;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        // A line cut short by a crash is no record; the others still go.
        if (const auto r = fromJson(QJsonDocument::fromJson(line).object()))
            records.push_back(*r);
    }
    file.close();
    if (QString why = ledger.addAll(records); !why.isEmpty())
        return why;
    // Taken: a record sent again would be kept once (its id), so a spool that outlives this is
    // harmless.
    if (!QFile::remove(m_path))
        return QStringLiteral("%1 não pôde ser apagado").arg(QDir::toNativeSeparators(m_path));
    if (sent)
        *sent = static_cast<int>(records.size());
    return QString();
}

Outcome recordOrKeep(Ledger &ledger, Spool &spool, const Record &r)
{
    Outcome out;
    out.ledger = spool.sendTo(ledger);
    if (out.ledger.isEmpty())
        out.ledger = ledger.add(r);
    if (!out.ledger.isEmpty())
        out.kept = spool.keep(r);
    return out;
}

} // namespace quorvel::ledger
