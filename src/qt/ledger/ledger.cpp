#include "ledger.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <algorithm>

#include "ledgerfiles.h"
#include "qt/profile/profile.h"

namespace quorvel::ledger {

namespace {

// Each ledger's connections are named after it.
std::atomic<int> ledgers{0};

QString kindName(bool check)
{
    return check ? QStringLiteral("check") : QStringLiteral("write");
}

} // namespace

Record newRecord()
{
    Record r;
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.time = QDateTime::currentDateTimeUtc();
    r.station = QSysInfo::machineHostName();
    return r;
}

QString timeText(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QJsonObject toJson(const Record &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("record_id"), r.id);
    o.insert(QStringLiteral("time"), timeText(r.time));
    o.insert(QStringLiteral("station"), r.station);
    o.insert(QStringLiteral("port"), r.port);
    o.insert(QStringLiteral("esn"), r.esn);
    o.insert(QStringLiteral("model"), r.model);
    o.insert(QStringLiteral("version"), r.version);
    o.insert(QStringLiteral("profile"), r.profileName);
    o.insert(QStringLiteral("profile_sha256"), r.profileHash);
    o.insert(QStringLiteral("result"), r.result);
    o.insert(QStringLiteral("kind"), kindName(r.check));
    o.insert(QStringLiteral("step"), r.step);
    o.insert(QStringLiteral("differences"), QJsonArray::fromStringList(r.differences));
    o.insert(QStringLiteral("message"), r.message);
    o.insert(QStringLiteral("seconds"), r.seconds);
    o.insert(QStringLiteral("program_version"), r.programVersion);
    return o;
}

std::optional<Record> fromJson(const QJsonObject &o)
{
    Record r;
    r.id = o.value(QStringLiteral("record_id")).toString();
    r.time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    if (r.id.isEmpty() || !r.time.isValid())
        return std::nullopt;
    r.time = r.time.toUTC();
    r.station = o.value(QStringLiteral("station")).toString();
    r.port = o.value(QStringLiteral("port")).toString();
    r.esn = o.value(QStringLiteral("esn")).toString();
    r.model = o.value(QStringLiteral("model")).toString();
    r.version = o.value(QStringLiteral("version")).toString();
    r.profileName = o.value(QStringLiteral("profile")).toString();
    r.profileHash = o.value(QStringLiteral("profile_sha256")).toString();
    r.result = o.value(QStringLiteral("result")).toString();
    // Kept by an older program: every record then was a write.
    r.check = o.value(QStringLiteral("kind")).toString() == QLatin1String("check");
    r.step = o.value(QStringLiteral("step")).toString();
    for (const QJsonValue &d : o.value(QStringLiteral("differences")).toArray())
        r.differences << d.toString();
    r.message = o.value(QStringLiteral("message")).toString();
    r.seconds = o.value(QStringLiteral("seconds")).toDouble();
    r.programVersion = o.value(QStringLiteral("program_version")).toString();
    return r;
}

QByteArray canonicalProfile(const profile::Profile &p)
{
    // QJsonObject keeps its keys sorted; the profile's own text has every list at full length.
    return QJsonDocument::fromJson(profile::toJson(p)).toJson(QJsonDocument::Compact);
}

QString profileHash(const profile::Profile &p)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(canonicalProfile(p), QCryptographicHash::Sha256).toHex());
}

QString defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("quorvel/ledger.sqlite"));
}

std::optional<Location> parseLocation(const QString &text, QString *error)
{
    const auto fail = [error](const QString &why) -> std::optional<Location> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    Location l;
    if (text.isEmpty()) {
        l.kind = Location::Kind::Sqlite;
        l.path = defaultPath();
        l.text = QStringLiteral("sqlite:") + QDir::toNativeSeparators(l.path);
        return l;
    }
    if (text == QLatin1String("none"))
        return l;
    if (text.startsWith(QLatin1String("sqlite:"))) {
        const QString path = text.mid(7);
        if (path.isEmpty())
            return fail(QStringLiteral("sqlite: precisa do caminho do arquivo"));
        l.kind = Location::Kind::Sqlite;
        l.path = QFileInfo(path).absoluteFilePath();
        l.named = true;
        l.text = QStringLiteral("sqlite:") + QDir::toNativeSeparators(l.path);
        return l;
    }
    static const QRegularExpression postgres(
        QStringLiteral(R"(^postgres(?:ql)?://(?:([^@/]*)@)?([^/?]*)/([^/?]+)(?:\?host=([^&]+))?$)"));
    const QRegularExpressionMatch m = postgres.match(text);
    if (!m.hasMatch())
        return fail(QStringLiteral("histórico desconhecido: %1 (sqlite:ARQUIVO, "
                                   "postgresql://usuário@servidor[:porta]/banco ou none)")
                        .arg(text));
    l.kind = Location::Kind::Postgres;
    const QString userInfo = m.captured(1);
    const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
    l.user = QUrl::fromPercentEncoding(userInfo.left(colon).toUtf8());
    if (colon >= 0)
        l.password = QUrl::fromPercentEncoding(userInfo.mid(colon + 1).toUtf8());
    QString hostPort = m.captured(2);
    static const QRegularExpression portAtEnd(QStringLiteral(R"(^(.*):(\d+)$)"));
    if (const QRegularExpressionMatch pm = portAtEnd.match(hostPort); pm.hasMatch()) {
        bool ok = false;
        l.port = pm.captured(2).toInt(&ok);
        if (!ok || l.port <= 0 || l.port > 65535)
            return fail(QStringLiteral("porta inválida no histórico: %1").arg(pm.captured(2)));
        hostPort = pm.captured(1);
    }
    if (hostPort.startsWith(QLatin1Char('[')) && hostPort.endsWith(QLatin1Char(']')))
        hostPort = hostPort.mid(1, hostPort.size() - 2);
    l.host = QUrl::fromPercentEncoding(hostPort.toUtf8());
    if (!m.captured(4).isEmpty())
        l.host = QUrl::fromPercentEncoding(m.captured(4).toUtf8());
    l.database = QUrl::fromPercentEncoding(m.captured(3).toUtf8());
    // Said without the password: the text goes into messages.
    l.text = colon >= 0 ? QString(text).replace(userInfo, l.user + QStringLiteral(":***")) : text;
    return l;
}

Ledger::Ledger(Location location, std::chrono::milliseconds deadline)
    : m_location(std::move(location)), m_serial(ledgers.fetch_add(1)), m_deadline(deadline.count())
{
}

Ledger::~Ledger() = default;

namespace {

const char *const Columns = "record_id, time, station, port, esn, model, firmware, profile_name, "
                            "profile_sha256, result, step, differences, message, seconds, "
                            "program_version, kind";

// Every wait has the call's deadline: the connection (libpq counts whole seconds, at least 2) and
// a lock held by another session. A statement that runs on past twice that is cut as well; the
// lock's deadline comes first, so that a table held elsewhere is said to be so.
QString postgresOptions(std::chrono::milliseconds deadline)
{
    const long long ms = std::max<long long>(deadline.count(), 1);
    return QStringLiteral("connect_timeout=%1;options='-c lock_timeout=%2 -c statement_timeout=%3'")
        .arg(std::max<long long>((ms + 999) / 1000, 2))
        .arg(ms)
        .arg(2 * ms);
}

// Two stations on one SQLite file wait for each other's transactions, which take milliseconds;
// a file held locked longer than the deadline is said to be.
QString sqliteOptions(std::chrono::milliseconds deadline)
{
    return QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(std::max<long long>(deadline.count(), 1));
}

QString inSeconds(std::chrono::milliseconds d)
{
    return QString::number(static_cast<double>(d.count()) / 1000.0, 'g', 3);
}

std::atomic<int> connections{0};

QString sqlError(const QSqlError &e)
{
    QString text = e.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("erro desconhecido");
    return text;
}

// What went wrong, named first in the technician's words, then the driver's own text.
QString failure(const QSqlError &e, bool postgres, std::chrono::milliseconds deadline)
{
    const QString code = e.nativeErrorCode();
    QString cause;
    if (postgres) {
        if (code == QLatin1String("55P03"))
            cause = QStringLiteral("travado por outro programa (esperou %1 s)").arg(inSeconds(deadline));
        else if (code == QLatin1String("57014"))
            cause = QStringLiteral("o servidor não respondeu em %1 s").arg(inSeconds(2 * deadline));
        else if (code == QLatin1String("53100"))
            cause = QStringLiteral("o disco do servidor está cheio");
        else if (code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P")))
            cause = QStringLiteral("a conexão com o servidor caiu");
        else if (code.isEmpty() && e.text().contains(QLatin1String("timeout expired")))
            cause = QStringLiteral("o servidor não respondeu em %1 s").arg(inSeconds(deadline));
    } else {
        // SQLite's primary result codes: BUSY, LOCKED, READONLY, FULL.
        switch (code.toInt() & 0xff) {
        case 5:
        case 6:
            cause = QStringLiteral("travado por outro programa (esperou %1 s)").arg(inSeconds(deadline));
            break;
        case 8:
            cause = QStringLiteral("sem permissão para escrever");
            break;
        case 13:
            cause = QStringLiteral("o disco está cheio");
            break;
        default:
            break;
        }
    }
    if (cause.isEmpty())
        return sqlError(e);
    return QStringLiteral("%1 (%2)").arg(cause, sqlError(e));
}

// The first look at the schema fails this way only on a ledger that has none yet.
bool missingTable(const QSqlError &e, bool postgres)
{
    if (postgres)
        return e.nativeErrorCode() == QLatin1String("42P01");
    return e.text().contains(QLatin1String("no such table"));
}

} // namespace

// A connection of the calling thread, closed and forgotten when it goes out of scope.
class Ledger::Connection
{
public:
    Connection(const Location &l, int serial, std::chrono::milliseconds deadline)
        : m_name(QStringLiteral("quorvel-ledger-%1-%2-%3")
                     .arg(serial)
                     .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()))
                     .arg(connections.fetch_add(1))),
          m_deadline(deadline)
    {
        const bool postgres = l.kind == Location::Kind::Postgres;
        const QString driver = postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
        if (!QSqlDatabase::isDriverAvailable(driver)) {
            m_error = {Error::Kind::Driver,
                       QStringLiteral("o driver %1 do Qt SQL não está instalado").arg(driver)};
            return;
        }
        m_db = QSqlDatabase::addDatabase(driver, m_name);
        // Listed but not loaded: the plugin is there and a library it needs is not.
        if (!m_db.isValid()) {
            m_error = {Error::Kind::Driver,
                       QStringLiteral("o driver %1 do Qt SQL não carregou").arg(driver)};
#ifdef _WIN32
            if (postgres)
                m_error.text +=
                    QStringLiteral(": falta a biblioteca cliente do PostgreSQL (libpq.dll "
                                   "e as DLLs de que ela precisa) ao lado do programa");
#endif
            return;
        }
        if (postgres) {
            m_db.setDatabaseName(l.database);
            m_db.setUserName(l.user);
            m_db.setPassword(l.password);
            m_db.setHostName(l.host);
            if (l.port > 0)
                m_db.setPort(l.port);
            m_db.setConnectOptions(postgresOptions(deadline));
        } else {
            if (Error e = files::prepareFile(l.path, l.named); !e.ok()) {
                m_error = e;
                return;
            }
            m_db.setDatabaseName(l.path);
            m_db.setConnectOptions(sqliteOptions(deadline));
        }
        if (!m_db.open())
            m_error = {Error::Kind::Database,
                       QStringLiteral("não foi possível abrir o histórico %1: %2")
                           .arg(l.text, failure(m_db.lastError(), postgres, deadline))};
    }
    ~Connection()
    {
        if (m_db.isValid())
            m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const Error &error() const { return m_error; }
    QSqlDatabase &db() { return m_db; }
    bool postgres() const { return m_db.driverName() == QLatin1String("QPSQL"); }
    // Why a statement failed, its cause named.
    QString why(const QSqlError &e) const { return failure(e, postgres(), m_deadline); }

private:
    QString m_name;
    QSqlDatabase m_db;
    Error m_error;
    std::chrono::milliseconds m_deadline;
};


Error Ledger::ensureSchema(Connection &c)
{
    if (m_schemaReady)
        return {};
    QSqlDatabase &db = c.db();
    const auto newer = [this](int version) {
        return Error{Error::Kind::Newer,
                     QStringLiteral("o histórico %1 é da versão %2 do esquema, mais nova que a "
                                    "deste programa (%3): atualize o programa; o histórico não "
                                    "foi alterado")
                         .arg(m_location.text)
                         .arg(version)
                         .arg(SchemaVersion)};
    };
    const auto unread = [this, &c](const QSqlError &e) {
        return Error{Error::Kind::Database,
                     QStringLiteral("não foi possível ler o histórico %1: %2")
                         .arg(m_location.text, c.why(e))};
    };
    // Looked at before anything is written: a newer ledger is not touched at all. A ledger with
    // no version table yet fails this query (one round trip fewer than listing the tables); any
    // other failure (a lock held elsewhere, a server gone) is said as it is, not waited on twice.
    if (QSqlQuery q(db); q.exec(QStringLiteral("SELECT MAX(version) FROM quorvel_schema"))) {
        if (!q.next())
            return unread(q.lastError());
        const int version = q.value(0).toInt();
        if (version > SchemaVersion)
            return newer(version);
        if (version == SchemaVersion) {
            m_schemaReady = true;
            return {};
        }
    } else if (!missingTable(q.lastError(), c.postgres())) {
        return unread(q.lastError());
    }

    // Two stations meeting an empty ledger make the schema once: one waits for the other.
    const bool postgres = c.postgres();
    QSqlQuery q(db);
    const auto run = [&q](const QString &sql) { return q.exec(sql); };
    const auto failed = [&](const QString &what) {
        const QString why = c.why(q.lastError());
        run(QStringLiteral("ROLLBACK"));
        return Error{Error::Kind::Database, QStringLiteral("não foi possível %1 o histórico %2: %3")
                                                .arg(what, m_location.text, why)};
    };
    if (!run(postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        return failed(QStringLiteral("preparar"));
    if (postgres && !run(QStringLiteral("SELECT pg_advisory_xact_lock(7312040101)")))
        return failed(QStringLiteral("preparar"));
    if (!run(QStringLiteral("CREATE TABLE IF NOT EXISTS quorvel_schema (version INTEGER NOT NULL)")))
        return failed(QStringLiteral("preparar"));
    if (!run(QStringLiteral("SELECT MAX(version) FROM quorvel_schema")) || !q.next())
        return failed(QStringLiteral("ler"));
    const int version = q.value(0).isNull() ? 0 : q.value(0).toInt();
    if (version > SchemaVersion) {
        run(QStringLiteral("ROLLBACK"));
        return newer(version);
    }
    QStringList statements;
    if (version < 1) {
        const QString id = postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                    : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
        const QString real = postgres ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
        statements << QStringLiteral(
                          "CREATE TABLE unit_records ("
                          "id %1, record_id TEXT NOT NULL UNIQUE, time TEXT NOT NULL, "
                          "station TEXT NOT NULL, port TEXT NOT NULL, esn TEXT NOT NULL, "
                          "model TEXT NOT NULL, firmware TEXT NOT NULL, "
                          "profile_name TEXT NOT NULL, profile_sha256 TEXT NOT NULL, "
                          "result TEXT NOT NULL, step TEXT NOT NULL, "
                          "differences TEXT NOT NULL, message TEXT NOT NULL, "
                          "seconds %2 NOT NULL, program_version TEXT NOT NULL)")
                          .arg(id, real)
                   << QStringLiteral("CREATE INDEX unit_records_esn ON unit_records (esn, time)")
                   << QStringLiteral("CREATE INDEX unit_records_time ON unit_records (time)");
    }
    // Every record of a version-1 ledger was a write.
    if (version < 2)
        statements << QStringLiteral(
            "ALTER TABLE unit_records ADD COLUMN kind TEXT NOT NULL DEFAULT 'write'");
    if (version < SchemaVersion)
        statements << QStringLiteral("INSERT INTO quorvel_schema (version) VALUES (%1)")
                          .arg(SchemaVersion);
    for (const QString &sql : statements)
        if (!run(sql))
            return failed(version < 1 ? QStringLiteral("criar") : QStringLiteral("atualizar"));
    if (!run(QStringLiteral("COMMIT")))
        return failed(QStringLiteral("criar"));
    m_schemaReady = true;
    return {};
}

Error Ledger::connect(std::optional<Connection> &c)
{
    c.emplace(m_location, m_serial, deadline());
    if (!c->error().ok())
        return c->error();
    return ensureSchema(*c);
}

Error Ledger::open()
{
    if (isNone())
        return {};
    std::optional<Connection> c;
    return connect(c);
}

Error Ledger::add(const Record &r)
{
    return addAll({r});
}

Error Ledger::addAll(const std::vector<Record> &records)
{
    if (isNone() || records.empty())
        return {};
    std::optional<Connection> c;
    if (Error e = connect(c); !e.ok())
        return e;
    const auto notAdded = [this](const QString &why) {
        return Error{
            Error::Kind::Database,
            QStringLiteral("registro não gravado no histórico %1: %2").arg(m_location.text, why)};
    };
    QSqlDatabase &db = c->db();
    // Only a record already there is passed over: any other constraint is an error to be said.
    const QString insert =
        QStringLiteral(
            "INSERT INTO unit_records (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?) ON CONFLICT (record_id) DO NOTHING")
            .arg(QString::fromLatin1(Columns));
    if (!db.transaction())
        return notAdded(c->why(db.lastError()));
    QSqlQuery q(db);
    if (!q.prepare(insert)) {
        const QString why = c->why(q.lastError());
        db.rollback();
        return notAdded(why);
    }
    for (const Record &r : records) {
        const QVariantList values{
            r.id,
            timeText(r.time),
            r.station,
            r.port,
            r.esn,
            r.model,
            r.version,
            r.profileName,
            r.profileHash,
            r.result,
            r.step,
            QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(r.differences))
                                  .toJson(QJsonDocument::Compact)),
            r.message,
            r.seconds,
            r.programVersion,
            kindName(r.check),
        };
        for (int i = 0; i < values.size(); ++i) {
            // An empty text is a text, not NULL (which a null QString would be bound as).
            const QVariant &v = values.at(i);
            q.bindValue(i, v.typeId() == QMetaType::QString && v.toString().isNull()
                               ? QVariant(QString::fromUtf8(""))
                               : v);
        }
        if (!q.exec()) {
            const QString why = c->why(q.lastError());
            db.rollback();
            return notAdded(why);
        }
    }
    if (!db.commit()) {
        const QString why = c->why(db.lastError());
        db.rollback();
        return notAdded(why);
    }
    return {};
}

namespace {

Record recordFrom(const QSqlQuery &q)
{
    Record r;
    r.id = q.value(0).toString();
    r.time = QDateTime::fromString(q.value(1).toString(), Qt::ISODateWithMs).toUTC();
    r.station = q.value(2).toString();
    r.port = q.value(3).toString();
    r.esn = q.value(4).toString();
    r.model = q.value(5).toString();
    r.version = q.value(6).toString();
    r.profileName = q.value(7).toString();
    r.profileHash = q.value(8).toString();
    r.result = q.value(9).toString();
    r.step = q.value(10).toString();
    for (const QJsonValue &d : QJsonDocument::fromJson(q.value(11).toString().toUtf8()).array())
        r.differences << d.toString();
    r.message = q.value(12).toString();
    r.seconds = q.value(13).toDouble();
    r.programVersion = q.value(14).toString();
    r.check = q.value(15).toString() == QLatin1String("check");
    return r;
}

} // namespace

Error Ledger::select(const QString &tail, const QVariantList &values, std::vector<Record> &out)
{
    out.clear();
    if (isNone())
        return {};
    std::optional<Connection> c;
    if (Error e = connect(c); !e.ok())
        return e;
    const auto unread = [this, &c](const QSqlError &e) {
        return Error{Error::Kind::Database,
                     QStringLiteral("não foi possível ler o histórico %1: %2")
                         .arg(m_location.text, c->why(e))};
    };
    QSqlQuery q(c->db());
    q.setForwardOnly(true);
    // The server prepares it (and may have to wait for the table to do so): a prepare that
    // failed is said, not executed empty.
    if (!q.prepare(QStringLiteral("SELECT %1 FROM unit_records").arg(QString::fromLatin1(Columns)) +
                   tail))
        return unread(q.lastError());
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec())
        return unread(q.lastError());
    while (q.next())
        out.push_back(recordFrom(q));
    return {};
}

Error Ledger::latestWritten(const QString &esn, std::optional<Record> &out)
{
    out.reset();
    std::vector<Record> found;
    Error e = select(QStringLiteral(" WHERE esn = ? AND result NOT IN ('already', "
                                    "'wrong-model') ORDER BY time DESC, id DESC LIMIT 1"),
                     {esn}, found);
    if (!found.empty())
        out = std::move(found.front());
    return e;
}

Error Ledger::history(const Filter &filter, std::vector<Record> &out)
{
    QStringList where;
    QVariantList values;
    if (!filter.esn.isEmpty()) {
        where << QStringLiteral("esn = ?");
        values << filter.esn;
    }
    if (filter.since.isValid()) {
        where << QStringLiteral("time >= ?");
        values << timeText(filter.since);
    }
    if (!filter.result.isEmpty()) {
        where << QStringLiteral("result = ?");
        values << filter.result;
    }
    if (!filter.station.isEmpty()) {
        where << QStringLiteral("station = ?");
        values << filter.station;
    }
    QString tail;
    if (!where.isEmpty())
        tail += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    tail += QStringLiteral(" ORDER BY time DESC, id DESC");
    if (filter.limit > 0)
        tail += QStringLiteral(" LIMIT %1").arg(filter.limit);
    return select(tail, values, out);
}

} // namespace quorvel::ledger
