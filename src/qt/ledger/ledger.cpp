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

#include "ledgerfiles.h"
#include "qt/profile/profile.h"

namespace quorvel::ledger {

namespace {

// Each ledger's connections are named after it.
std::atomic<int> ledgers{0};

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

Ledger::Ledger(Location location) : m_location(std::move(location)), m_serial(ledgers.fetch_add(1))
{
}

Ledger::~Ledger() = default;

namespace {

const char *const Columns = "record_id, time, station, port, esn, model, firmware, profile_name, "
                            "profile_sha256, result, step, differences, message, seconds, "
                            "program_version";

// A server that is gone is said at once, not after the system's TCP patience.
const char *const PostgresOptions = "connect_timeout=5";
// Two stations on one SQLite file wait for each other's transactions rather than fail.
const char *const SqliteOptions = "QSQLITE_BUSY_TIMEOUT=10000";

std::atomic<int> connections{0};

QString sqlError(const QSqlError &e)
{
    QString text = e.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("erro desconhecido");
    return text;
}

} // namespace

// A connection of the calling thread, closed and forgotten when it goes out of scope.
class Ledger::Connection
{
public:
    Connection(const Location &l, int serial)
        : m_name(QStringLiteral("quorvel-ledger-%1-%2-%3")
                     .arg(serial)
                     .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()))
                     .arg(connections.fetch_add(1)))
    {
        const bool postgres = l.kind == Location::Kind::Postgres;
        const QString driver = postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
        if (!QSqlDatabase::isDriverAvailable(driver)) {
            m_error = QStringLiteral("o driver %1 do Qt SQL não está instalado").arg(driver);
            return;
        }
        m_db = QSqlDatabase::addDatabase(driver, m_name);
        // Listed but not loaded: the plugin is there and a library it needs is not.
        if (!m_db.isValid()) {
            m_error = QStringLiteral("o driver %1 do Qt SQL não carregou").arg(driver);
#ifdef _WIN32
            if (postgres)
                m_error += QStringLiteral(": falta a biblioteca cliente do PostgreSQL (libpq.dll "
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
            m_db.setConnectOptions(QString::fromLatin1(PostgresOptions));
        } else {
            if (QString why = files::prepareFile(l.path, l.named); !why.isEmpty()) {
                m_error = why;
                return;
            }
            m_db.setDatabaseName(l.path);
            m_db.setConnectOptions(QString::fromLatin1(SqliteOptions));
        }
        if (!m_db.open())
            m_error = QStringLiteral("não foi possível abrir o histórico %1: %2")
                          .arg(l.text, sqlError(m_db.lastError()));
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

    const QString &error() const { return m_error; }
    QSqlDatabase &db() { return m_db; }
    bool postgres() const { return m_db.driverName() == QLatin1String("QPSQL"); }

private:
    QString m_name;
    QSqlDatabase m_db;
    QString m_error;
};


QString Ledger::ensureSchema(Connection &c)
{
    if (m_schemaReady)
        return QString();
    QSqlDatabase &db = c.db();
    const auto newer = [this](int version) {
        m_newer = true;
        return QStringLiteral("o histórico %1 é da versão %2 do esquema, mais nova que a deste "
                              "programa (%3): atualize o programa; o histórico não foi alterado")
            .arg(m_location.text)
            .arg(version)
            .arg(SchemaVersion);
    };
    // Looked at before anything is written: a newer ledger is not touched at all. A ledger with
    // no version table yet fails this query (one round trip fewer than listing the tables).
    if (QSqlQuery q(db); q.exec(QStringLiteral("SELECT MAX(version) FROM quorvel_schema"))) {
        if (!q.next())
            return QStringLiteral("histórico %1 ilegível: %2")
                .arg(m_location.text, sqlError(q.lastError()));
        const int version = q.value(0).toInt();
        if (version > SchemaVersion)
            return newer(version);
        if (version == SchemaVersion) {
            m_schemaReady = true;
            return QString();
        }
    }

    // Two stations meeting an empty ledger make the schema once: one waits for the other.
    const bool postgres = c.postgres();
    QSqlQuery q(db);
    const auto run = [&q](const QString &sql) { return q.exec(sql); };
    const auto failed = [&](const QString &what) {
        const QString why = sqlError(q.lastError());
        run(QStringLiteral("ROLLBACK"));
        return QStringLiteral("não foi possível %1 o histórico %2: %3")
            .arg(what, m_location.text, why);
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
    if (version < SchemaVersion) {
        const QString id = postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                    : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
        const QString real = postgres ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
        const QStringList statements{
            QStringLiteral("CREATE TABLE unit_records ("
                           "id %1, record_id TEXT NOT NULL UNIQUE, time TEXT NOT NULL, "
                           "station TEXT NOT NULL, port TEXT NOT NULL, esn TEXT NOT NULL, "
                           "model TEXT NOT NULL, firmware TEXT NOT NULL, "
                           "profile_name TEXT NOT NULL, profile_sha256 TEXT NOT NULL, "
                           "result TEXT NOT NULL, step TEXT NOT NULL, differences TEXT NOT NULL, "
                           "message TEXT NOT NULL, seconds %2 NOT NULL, "
                           "program_version TEXT NOT NULL)")
                .arg(id, real),
            QStringLiteral("CREATE INDEX unit_records_esn ON unit_records (esn, time)"),
            QStringLiteral("CREATE INDEX unit_records_time ON unit_records (time)"),
            QStringLiteral("INSERT INTO quorvel_schema (version) VALUES (%1)").arg(SchemaVersion),
        };
        for (const QString &sql : statements)
            if (!run(sql))
                return failed(QStringLiteral("criar"));
    }
    if (!run(QStringLiteral("COMMIT")))
        return failed(QStringLiteral("criar"));
    m_schemaReady = true;
    return QString();
}

QString Ledger::connect(std::optional<Connection> &c)
{
    c.emplace(m_location, m_serial);
    if (!c->error().isEmpty())
        return c->error();
    return ensureSchema(*c);
}

QString Ledger::open()
{
    if (isNone())
        return QString();
    std::optional<Connection> c;
    return connect(c);
}

QString Ledger::add(const Record &r)
{
    return addAll({r});
}

QString Ledger::addAll(const std::vector<Record> &records)
{
    if (isNone() || records.empty())
        return QString();
    std::optional<Connection> c;
    if (QString why = connect(c); !why.isEmpty())
        return why;
    QSqlDatabase &db = c->db();
    // Only a record already there is passed over: any other constraint is an error to be said.
    const QString insert =
        QStringLiteral("INSERT INTO unit_records (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?) ON CONFLICT (record_id) DO NOTHING")
            .arg(QString::fromLatin1(Columns));
    if (!db.transaction())
        return QStringLiteral("registro não gravado no histórico %1: %2")
            .arg(m_location.text, sqlError(db.lastError()));
    QSqlQuery q(db);
    if (!q.prepare(insert)) {
        const QString why = sqlError(q.lastError());
        db.rollback();
        return QStringLiteral("registro não gravado no histórico %1: %2").arg(m_location.text, why);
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
        };
        for (int i = 0; i < values.size(); ++i) {
            // An empty text is a text, not NULL (which a null QString would be bound as).
            const QVariant &v = values.at(i);
            q.bindValue(i, v.typeId() == QMetaType::QString && v.toString().isNull()
                               ? QVariant(QString::fromUtf8(""))
                               : v);
        }
        if (!q.exec()) {
            const QString why = sqlError(q.lastError());
            db.rollback();
            return QStringLiteral("registro não gravado no histórico %1: %2")
                .arg(m_location.text, why);
        }
    }
    if (!db.commit()) {
        const QString why = sqlError(db.lastError());
        db.rollback();
        return QStringLiteral("registro não gravado no histórico %1: %2").arg(m_location.text, why);
    }
    return QString();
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
    return r;
}

} // namespace

QString Ledger::select(const QString &tail, const QVariantList &values, std::vector<Record> &out)
{
    out.clear();
    if (isNone())
        return QString();
    std::optional<Connection> c;
    if (QString why = connect(c); !why.isEmpty())
        return why;
    QSqlQuery q(c->db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM unit_records").arg(QString::fromLatin1(Columns)) + tail);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec())
        return QStringLiteral("histórico %1 ilegível: %2")
            .arg(m_location.text, sqlError(q.lastError()));
    while (q.next())
        out.push_back(recordFrom(q));
    return QString();
}

QString Ledger::latestWritten(const QString &esn, std::optional<Record> &out)
{
    out.reset();
    std::vector<Record> found;
    const QString why = select(QStringLiteral(" WHERE esn = ? AND result NOT IN ('already', "
                                              "'wrong-model') ORDER BY time DESC, id DESC LIMIT 1"),
                               {esn}, found);
    if (!found.empty())
        out = std::move(found.front());
    return why;
}

QString Ledger::history(const Filter &filter, std::vector<Record> &out)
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
