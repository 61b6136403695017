// The provisioning ledger: what it keeps and gives back, the files it makes, a newer ledger left
// alone; and, end to end, apply and provision recording every unit in it, `already` across runs
// and stations, a ledger that cannot be written, and `history`.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <map>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "ctlsupport.h"
#include "fulldisk.h"
#include "pgserver.h"
#include "qt/ledger/ledger.h"
#include "qt/ledger/spool.h"
#include "qt/profile/profile.h"

using namespace std::chrono_literals;
using namespace quorvel::ctl::testing;
using quorvel::ledger::Ledger;
using quorvel::ledger::Location;
using quorvel::ledger::Record;

namespace {

const QByteArray Profile = R"({"report_map": "FFFFBF", "small": ["BCK_VOLT", "PWR_VOLT"]})";
const QByteArray OtherProfile = R"({"report_map": "FFFFFB", "small": ["BCK_VOLT"]})";
constexpr std::uint32_t ProfileMap = 0xFFFFBF;

Location at(const QString &url)
{
    QString why;
    const auto l = quorvel::ledger::parseLocation(url, &why);
    EXPECT_TRUE(l) << why.toStdString();
    return l.value_or(Location{});
}

Record record(const QString &esn, const QString &result, const QString &time,
              const QString &station = QStringLiteral("bancada-1"))
{
    Record r = quorvel::ledger::newRecord();
    r.esn = esn;
    r.result = result;
    r.time = QDateTime::fromString(time, Qt::ISODate);
    r.station = station;
    r.port = QStringLiteral("/dev/ttyUSB0");
    r.model = QStringLiteral("KV4820");
    r.version = QStringLiteral("2.07");
    r.profileName = QStringLiteral("perfil.json");
    r.profileHash = QString(64, QLatin1Char('a'));
    r.step = QStringLiteral("verificação");
    r.differences = QStringList{QStringLiteral("small 1: BCK_VOLT, lido PWR_VOLT")};
    r.message = QStringLiteral("mensagem, com vírgula e \"aspas\"");
    r.seconds = 12.5;
    r.programVersion = QStringLiteral("1.0.0");
    return r;
}

QStringList esnsOf(const std::vector<Record> &records)
{
    QStringList out;
    for (const Record &r : records)
        out << r.esn + QLatin1Char('/') + r.result;
    return out;
}

QByteArray sha256Of(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

std::vector<QJsonObject> jsonLines(const std::string &text)
{
    std::vector<QJsonObject> out;
    for (const QString &line : QString::fromStdString(text).split('\n', Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && doc.isObject())
            out.push_back(doc.object());
    }
    return out;
}

// The installed program, for what only it does: the command's limit and its exit status. A run
// that has not ended after wait is killed and counts as status -1.
CtlRun program(const QStringList &arguments, std::chrono::milliseconds wait)
{
    QProcess p;
    const auto started = Clock::now();
    p.start(QStringLiteral(QUORVELCTL_PATH), arguments);
    CtlRun r;
    const bool ended = p.waitForFinished(static_cast<int>(wait.count()));
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    r.status = ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

std::vector<QJsonObject> spoolOf(const QString &url)
{
    QFile f(quorvel::ledger::Spool::pathFor(at(url)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return jsonLines(f.readAll().toStdString());
}

// A folder of ports a station watches, with its profile.
struct Depot
{
    QTemporaryDir dir;
    QString profile = writeFile(dir, "perfil.json", Profile);

    QString pattern() const { return dir.path() + "/tty*"; }
    std::unique_ptr<PtyTracker> plug(const char *name, SimTracker device)
    {
        PtyTracker::Options options;
        options.linkPath = dir.filePath(name).toStdString();
        return startSim(std::move(device), options);
    }
    QStringList station(int units, const QStringList &more = {}) const
    {
        return QStringList{"provision", profile, "--ports",   pattern(), "--poll-ms",
                           Poll,        "--timeout", "30", "--units", QString::number(units)} +
               more;
    }
};

// ---------------------------------------------------------------------------------------------

TEST(LedgerLocation, TakesTheFormsItNamesAndRefusesOthers)
{
    QString why;
    const auto none = quorvel::ledger::parseLocation("none", &why);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->kind, Location::Kind::None);
    const auto byDefault = quorvel::ledger::parseLocation("", &why);
    ASSERT_TRUE(byDefault);
    EXPECT_EQ(byDefault->kind, Location::Kind::Sqlite);
    EXPECT_FALSE(byDefault->named);
    EXPECT_TRUE(byDefault->path.endsWith("/quorvel/ledger.sqlite")) << byDefault->path.toStdString();
    const auto file = quorvel::ledger::parseLocation("sqlite:/srv/l.sqlite", &why);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path, "/srv/l.sqlite");
    EXPECT_TRUE(file->named);

    struct Case
    {
        const char *url;
        const char *user, *host, *database;
        int port;
    };
    const Case cases[] = {
        {"postgresql://deposito@db.local/quorvel", "deposito", "db.local", "quorvel", 0},
        {"postgresql://deposito@db.local:5433/quorvel", "deposito", "db.local", "quorvel", 5433},
        {"postgres://u:segredo@[::1]:6000/l", "u", "::1", "l", 6000},
        {"postgresql://u@%2Fvar%2Frun%2Fpostgresql/l", "u", "/var/run/postgresql", "l", 0},
        {"postgresql://u@/l?host=/tmp/s", "u", "/tmp/s", "l", 0},
    };
    for (const Case &c : cases) {
        const auto l = quorvel::ledger::parseLocation(c.url, &why);
        ASSERT_TRUE(l) << c.url;
        EXPECT_EQ(l->kind, Location::Kind::Postgres) << c.url;
        EXPECT_EQ(l->user, c.user) << c.url;
        EXPECT_EQ(l->host, c.host) << c.url;
        EXPECT_EQ(l->database, c.database) << c.url;
        EXPECT_EQ(l->port, c.port) << c.url;
        EXPECT_FALSE(l->text.contains("segredo")) << l->text.toStdString();
    }
    for (const char *bad : {"sqlite:", "mysql://u@h/d", "postgresql://u@h", "postgresql://u@h:99999/d",
                            "ledger.sqlite"})
        EXPECT_FALSE(quorvel::ledger::parseLocation(bad, &why)) << bad;

    // On the command line too, before any port is touched.
    const CtlRun r = ctl({"history", "--ledger", "mysql://u@h/d"});
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_NE(r.err.find("histórico desconhecido"), std::string::npos) << r;
}

// The hash names the profile, not the file: key order, spacing and missing trailing entries do
// not change it; a different setting does.
TEST(LedgerProfileHash, IsTheHashOfTheCanonicalText)
{
    const auto parse = [](const QByteArray &json) {
        const auto r = quorvel::profile::parseProfile(json);
        EXPECT_TRUE(r.ok()) << r.error.toStdString();
        return r.profile;
    };
    const auto a = parse(Profile);
    const auto b = parse(R"({ "small" : ["BCK_VOLT","PWR_VOLT","",""],
                              "report_map":"FFFFBF" })");
    const auto c = parse(OtherProfile);
    EXPECT_EQ(quorvel::ledger::profileHash(a), quorvel::ledger::profileHash(b));
    EXPECT_NE(quorvel::ledger::profileHash(a), quorvel::ledger::profileHash(c));
    const QByteArray canonical = quorvel::ledger::canonicalProfile(a);
    EXPECT_TRUE(canonical.startsWith(R"({"large":["","","","","","","",""],"medium":)"))
        << canonical.toStdString();
    EXPECT_FALSE(canonical.contains(' '));
    EXPECT_EQ(quorvel::ledger::profileHash(a),
              QString::fromLatin1(
                  QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex()));
}

TEST(LedgerStore, KeepsRecordsOnceAndGivesThemBackNewestFirstByFilter)
{
    QTemporaryDir dir;
    Ledger ledger(at("sqlite:" + dir.filePath("l.sqlite")));
    ASSERT_EQ(ledger.open().text, "");
    const Record first = record("100", "ok", "2026-12-01T08:00:00Z");
    const quorvel::ledger::Error added =
        ledger.addAll({first, record("100", "already", "2026-12-02T08:00:00Z"),
                       record("200", "differs", "2026-12-03T08:00:00Z", "bancada-2"),
                       record("300", "ok", "2026-12-04T08:00:00Z", "bancada-2"),
                       record("100", "wrong-model", "2026-12-05T08:00:00Z")});
    ASSERT_EQ(added.text, "");
    // A record sent again (from a spool) is kept once.
    ASSERT_EQ(ledger.add(first).text, "");
    // A unit that never answered: every text empty, and still a record.
    Record silent = quorvel::ledger::newRecord();
    silent.result = "silent";
    silent.time = QDateTime::fromString("2026-11-30T08:00:00Z", Qt::ISODate);
    ASSERT_EQ(ledger.add(silent).text, "");

    struct Case
    {
        quorvel::ledger::Filter filter;
        QStringList found;
    };
    const auto since = [](const char *t) { return QDateTime::fromString(t, Qt::ISODate); };
    const auto filter = [](QString esn, QDateTime from, QString result, QString station,
                           int limit = 0) {
        quorvel::ledger::Filter f;
        f.esn = esn;
        f.since = from;
        f.result = result;
        f.station = station;
        f.limit = limit;
        return f;
    };
    const QDateTime any;
    const Case cases[] = {
        {filter("", any, "", ""),
         {"100/wrong-model", "300/ok", "200/differs", "100/already", "100/ok", "/silent"}},
        {filter("", any, "silent", ""), {"/silent"}},
        {filter("100", any, "", ""), {"100/wrong-model", "100/already", "100/ok"}},
        {filter("", any, "ok", ""), {"300/ok", "100/ok"}},
        {filter("", any, "", "bancada-2"), {"300/ok", "200/differs"}},
        {filter("", since("2026-12-03T08:00:00Z"), "", ""),
         {"100/wrong-model", "300/ok", "200/differs"}},
        // An offset is a time of its own: 05:00 at -03:00 is 08:00 UTC.
        {filter("", since("2026-12-04T05:00:00-03:00"), "", ""), {"100/wrong-model", "300/ok"}},
        {filter("100", any, "ok", ""), {"100/ok"}},
        {filter("999", any, "", ""), {}},
        {filter("", any, "", "", 2), {"100/wrong-model", "300/ok"}},
    };
    for (const Case &c : cases) {
        std::vector<Record> found;
        ASSERT_EQ(ledger.history(c.filter, found).text, "");
        EXPECT_EQ(esnsOf(found), c.found) << c.found.join(' ').toStdString();
    }

    // Every field comes back as it went in.
    std::vector<Record> all;
    ASSERT_EQ(ledger.history(filter("300", any, "", ""), all).text, "");
    ASSERT_EQ(all.size(), 1u);
    Record expected = record("300", "ok", "2026-12-04T08:00:00Z", "bancada-2");
    expected.id = all[0].id;
    EXPECT_EQ(all[0], expected);
    EXPECT_EQ(quorvel::ledger::fromJson(quorvel::ledger::toJson(all[0])), all[0]);

    // What the unit holds: the latest record of a unit that was touched at all.
    std::optional<Record> last;
    ASSERT_EQ(ledger.latestWritten("100", last).text, "");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->result, "ok");
    ASSERT_EQ(ledger.latestWritten("200", last).text, "");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->result, "differs");
    ASSERT_EQ(ledger.latestWritten("999", last).text, "");
    EXPECT_FALSE(last);
}

// A ledger a newer program made is said to be so, and not a byte of it changes: not by the
// library, not by history, not by provision (which then sends nothing to any unit).
TEST(LedgerStore, NewerSchemaIsRefusedAndLeftUntouched)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("newer.sqlite");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "newer");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE quorvel_schema (version INTEGER NOT NULL)"));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO quorvel_schema (version) VALUES (%1)")
                               .arg(quorvel::ledger::SchemaVersion + 1)));
        ASSERT_TRUE(q.exec("CREATE TABLE unit_records (anything TEXT)"));
        db.close();
    }
    QSqlDatabase::removeDatabase("newer");
    const QByteArray before = sha256Of(path);
    const QDateTime modified = QFileInfo(path).lastModified();

    Ledger ledger(at("sqlite:" + path));
    const quorvel::ledger::Error why = ledger.open();
    EXPECT_EQ(why.kind, quorvel::ledger::Error::Kind::Newer);
    EXPECT_TRUE(why.text.contains(
        QStringLiteral("versão %1 do esquema, mais nova").arg(quorvel::ledger::SchemaVersion + 1)))
        << why.text.toStdString();
    EXPECT_EQ(ledger.add(record("1", "ok", "2026-12-01T08:00:00Z")).kind,
              quorvel::ledger::Error::Kind::Newer);

    const CtlRun h = ctl({"history", "--ledger", "sqlite:" + path});
    EXPECT_EQ(h.status, 2) << h;
    EXPECT_NE(h.err.find("mais nova que a deste programa"), std::string::npos) << h;

    Depot depot;
    auto unit = depot.plug("ttyA", SimTracker(Obd, "1101"));
    const CtlRun p = ctl(depot.station(1, {"--ledger", "sqlite:" + path}));
    EXPECT_EQ(p.status, 2) << p;
    EXPECT_NE(p.err.find("atualize o programa"), std::string::npos) << p;
    EXPECT_TRUE(unit->receivedCommands().empty());

    EXPECT_EQ(sha256Of(path), before);
    EXPECT_EQ(QFileInfo(path).lastModified(), modified);
}

// A ledger as the first schema made it, before records had a kind, holding one record.
void makeFirstSchema(QSqlDatabase &db, bool postgres)
{
    QSqlQuery q(db);
    const QString id = postgres ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
    const QString real = postgres ? "DOUBLE PRECISION" : "REAL";
    const QStringList statements{
        "CREATE TABLE quorvel_schema (version INTEGER NOT NULL)",
        "INSERT INTO quorvel_schema (version) VALUES (1)",
        QStringLiteral(
            "CREATE TABLE unit_records (id %1, record_id TEXT NOT NULL UNIQUE, time TEXT NOT NULL, "
            "station TEXT NOT NULL, port TEXT NOT NULL, esn TEXT NOT NULL, model TEXT NOT NULL, "
            "firmware TEXT NOT NULL, profile_name TEXT NOT NULL, profile_sha256 TEXT NOT NULL, "
            "result TEXT NOT NULL, step TEXT NOT NULL, differences TEXT NOT NULL, message TEXT "
            "NOT NULL, seconds %2 NOT NULL, program_version TEXT NOT NULL)")
            .arg(id, real),
        "INSERT INTO unit_records (record_id, time, station, port, esn, model, firmware, "
        "profile_name, profile_sha256, result, step, differences, message, seconds, "
        "program_version) VALUES ('old-1', '2026-11-30T10:00:00.000Z', 'bancada-1', "
        "'/dev/ttyUSB0', '7001', 'KV4820', '2.07', 'perfil.json', 'ab', 'ok', 'verificação', "
        "'[]', '', 10.0, '0.9.0')",
    };
    for (const QString &sql : statements)
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
}

// Opened by this program: brought up to the current schema, the old record kept as a write, a
// check added beside it and the newest word on what the unit holds.
void expectUpgraded(const Location &where, QSqlDatabase &db)
{
    Ledger ledger(where);
    ASSERT_EQ(ledger.open().text, "");
    Record check = record("7001", "differs", "2026-12-01T08:00:00Z");
    check.check = true;
    ASSERT_EQ(ledger.add(check).text, "");
    std::vector<Record> all;
    ASSERT_TRUE(ledger.history({}, all).ok());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], check);
    EXPECT_EQ(all[1].id, "old-1");
    EXPECT_EQ(all[1].result, "ok");
    EXPECT_FALSE(all[1].check);
    std::optional<Record> latest;
    ASSERT_TRUE(ledger.latestWritten("7001", latest).ok());
    ASSERT_TRUE(latest);
    EXPECT_TRUE(latest->check);
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("SELECT MAX(version) FROM quorvel_schema") && q.next());
    EXPECT_EQ(q.value(0).toInt(), quorvel::ledger::SchemaVersion);
}

// A ledger of the first schema, made before records had a kind: brought up to the current one
// when first opened, its records kept as writes; a spool line of that time is a write too.
TEST(LedgerStore, LedgerOfTheFirstSchemaIsUpgradedAndItsRecordsAreWrites)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("v1.sqlite");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "v1");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        makeFirstSchema(db, false);
        expectUpgraded(at("sqlite:" + path), db);
        db.close();
    }
    QSqlDatabase::removeDatabase("v1");

    // Its JSON says the kind; one without it is a write.
    Record check = record("7001", "differs", "2026-12-01T08:00:00Z");
    check.check = true;
    QJsonObject json = quorvel::ledger::toJson(check);
    EXPECT_EQ(json.value("kind").toString(), "check");
    EXPECT_EQ(quorvel::ledger::fromJson(json), check);
    json.remove("kind");
    EXPECT_FALSE(quorvel::ledger::fromJson(json)->check);
}

// The default file is the user's own: its folder and file made for the user alone; a link put
// under the default name is not followed (the program often runs as root). A file the user names
// is theirs, link or not.
TEST(LedgerStore, DefaultFileIsMadeForTheUserAndALinkThereIsNotFollowed)
{
    const QString path = quorvel::ledger::defaultPath();
    ASSERT_TRUE(path.startsWith(qEnvironmentVariable("XDG_DATA_HOME"))) << path.toStdString();
    Ledger ledger(at(""));
    ASSERT_EQ(ledger.open().text, "");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);

    QTemporaryDir elsewhere;
    const QString target = writeFile(elsewhere, "alvo", "não é um histórico");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(target, path));
    Ledger linked(at(""));
    const quorvel::ledger::Error why = linked.open();
    EXPECT_EQ(why.kind, quorvel::ledger::Error::Kind::File);
    EXPECT_TRUE(why.text.contains("é um link")) << why.text.toStdString();
    EXPECT_EQ(QFileInfo(target).size(), qint64(strlen("não é um histórico")));

    // Named by the user: followed.
    const QString real = elsewhere.filePath("real.sqlite");
    const QString named = elsewhere.filePath("named.sqlite");
    ASSERT_TRUE(QFile::link(real, named));
    Ledger followed(at("sqlite:" + named));
    EXPECT_EQ(followed.open().text, "");
    EXPECT_GT(QFileInfo(real).size(), 0);

    // The program's folder put there as a link: refused as well, for the ledger and its spool.
    const QString folder = QFileInfo(path).path();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    Ledger viaFolder(at(""));
    const quorvel::ledger::Error folderWhy = viaFolder.open();
    EXPECT_EQ(folderWhy.kind, quorvel::ledger::Error::Kind::File);
    EXPECT_TRUE(folderWhy.text.contains("é um link")) << folderWhy.text.toStdString();
    quorvel::ledger::Spool spool(quorvel::ledger::Spool::pathFor(at("")));
    const quorvel::ledger::Error notKept = spool.keep(record("1", "ok", "2026-12-01T08:00:00Z"));
    EXPECT_EQ(notKept.kind, quorvel::ledger::Error::Kind::File);
    EXPECT_TRUE(notKept.text.contains("é um link")) << notKept.text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath("ledger.sqlite")));
    EXPECT_TRUE(QDir(elsewhere.path()).entryList({"ledger-spool-*"}).isEmpty());
}

TEST(LedgerHistory, FiltersAndFormats)
{
    QTemporaryDir dir;
    const QString url = "sqlite:" + dir.filePath("l.sqlite");
    Ledger ledger(at(url));
    const quorvel::ledger::Error added =
        ledger.addAll({record("100", "ok", "2026-12-01T08:00:00Z"),
                       record("200", "differs", "2026-12-03T08:00:00Z", "bancada-2"),
                       record("100", "lost", "2026-12-04T08:00:00Z", "bancada-2")});
    ASSERT_EQ(added.text, "");

    struct Case
    {
        QStringList arguments;
        QStringList esns; // in the json form
    };
    const Case cases[] = {
        {{}, {"100", "200", "100"}},
        {{"--esn", "100"}, {"100", "100"}},
        {{"--result", "differs"}, {"200"}},
        {{"--station", "bancada-2", "--esn", "100"}, {"100"}},
        {{"--since", "2026-12-03"}, {"100", "200"}},
        {{"--since", "2026-12-03T09:00Z"}, {"100"}},
    };
    for (const Case &c : cases) {
        const CtlRun r = ctl(QStringList{"history", "--ledger", url, "--format", "json"} + c.arguments);
        ASSERT_EQ(r.status, 0) << r;
        QStringList esns;
        for (const QJsonObject &o : jsonLines(r.out))
            esns << o.value("esn").toString();
        EXPECT_EQ(esns, c.esns) << c.arguments.join(' ').toStdString() << "\n" << r;
    }

    const CtlRun json = ctl({"history", "--ledger", url, "--format", "json", "--esn", "200"});
    const auto objects = jsonLines(json.out);
    ASSERT_EQ(objects.size(), 1u) << json;
    EXPECT_EQ(objects[0].value("time").toString(), "2026-12-03T08:00:00.000Z");
    EXPECT_EQ(objects[0].value("result").toString(), "differs");
    EXPECT_EQ(objects[0].value("differences").toArray().size(), 1);
    EXPECT_EQ(objects[0].value("profile_sha256").toString().size(), 64);

    const CtlRun csv = ctl({"history", "--ledger", url, "--format", "csv", "--esn", "200"});
    ASSERT_EQ(csv.status, 0) << csv;
    const QStringList lines = QString::fromStdString(csv.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << csv;
    EXPECT_TRUE(lines[0].startsWith("time,station,port,esn,model,version,profile,profile_sha256,"
                                    "result,step,differences,message,seconds"))
        << csv;
    EXPECT_TRUE(lines[1].contains(R"("mensagem, com vírgula e ""aspas""")")) << csv;

    // For a technician: the result in words, and where it stopped when it did not end well.
    const CtlRun text = ctl({"history", "--ledger", url, "--esn", "100"});
    ASSERT_EQ(text.status, 0) << text;
    EXPECT_NE(text.out.find("2026-12-04T08:00:00Z bancada-2 /dev/ttyUSB0 100 KV4820 2.07 "
                            "perfil.json perdida (verificação) 12.5 s"),
              std::string::npos)
        << text;
    EXPECT_NE(text.out.find("bancada-1 /dev/ttyUSB0 100 KV4820 2.07 perfil.json ok 12.5 s"),
              std::string::npos)
        << text;

    for (const QStringList &bad : {QStringList{"--result", "good"}, QStringList{"--since", "ontem"},
                                   QStringList{"--format", "xml"}, QStringList{"--ledger", "none"}}) {
        const CtlRun r = ctl(QStringList{"history"} + bad);
        EXPECT_EQ(r.status, 2) << bad.join(' ').toStdString() << "\n" << r;
    }
    EXPECT_EQ(ctl({"--port", "x", "identify", "--esn", "1"}).status, 2);
}

// The ledger remembers across runs: a unit whose latest record is ok with this profile is not
// written again, unless --again; another profile is written. apply records its units too.
TEST(LedgerProvision, AlreadyAcrossRunsByTheLedger)
{
    Depot depot;
    const QString other = writeFile(depot.dir, "outro.json", OtherProfile);
    struct Run
    {
        const char *name;
        QStringList extra;
        bool otherProfile;
        const char *result;
        bool written;
    };
    const Run runs[] = {
        {"first", {}, false, "ok", true},
        {"again-by-the-ledger", {}, false, "already", false},
        {"--again", {"--again"}, false, "ok", true},
        {"another-profile", {}, true, "ok", true},
        {"back-to-the-first", {}, false, "ok", true},
    };
    for (const Run &run : runs) {
        auto unit = depot.plug("ttyA", SimTracker(Obd, "9001"));
        QStringList args = depot.station(1, run.extra);
        if (run.otherProfile)
            args[1] = other;
        const CtlRun r = ctl(args);
        EXPECT_EQ(r.status, 0) << run.name << "\n" << r;
        EXPECT_EQ(!configurationWrites(*unit).empty(), run.written) << run.name << "\n" << r;
        unit->stop();
    }
    auto applied = depot.plug("ttyB", SimTracker(Obd, "9002"));
    const CtlRun a = ctl({"--port", portOf(*applied), "--poll-ms", Poll, "apply", depot.profile});
    EXPECT_EQ(a.status, 0) << a;

    const CtlRun h = ctl({"history", "--format", "json"});
    ASSERT_EQ(h.status, 0) << h;
    const auto all = jsonLines(h.out);
    ASSERT_EQ(all.size(), 6u) << h;
    QStringList results;
    for (const QJsonObject &o : all)
        results << o.value("esn").toString() + "/" + o.value("result").toString();
    EXPECT_EQ(results, QStringList({"9002/ok", "9001/ok", "9001/ok", "9001/ok", "9001/already",
                                    "9001/ok"}));
    const QJsonObject &newest = all[1];
    EXPECT_EQ(newest.value("station").toString(), QSysInfo::machineHostName());
    EXPECT_EQ(newest.value("port").toString(), depot.dir.filePath("ttyA"));
    EXPECT_EQ(newest.value("model").toString(), Obd);
    EXPECT_EQ(newest.value("profile").toString(), "perfil.json");
    EXPECT_EQ(newest.value("step").toString(), "verificação");
    EXPECT_FALSE(newest.value("version").toString().isEmpty());
    EXPECT_EQ(newest.value("program_version").toString().count('.'), 2);
    EXPECT_NE(all[2].value("profile_sha256"), newest.value("profile_sha256")) << "another profile";
    EXPECT_EQ(all[3].value("profile_sha256"), newest.value("profile_sha256"));
    EXPECT_TRUE(newest.value("time").toString().endsWith("Z"));
    // The record says why nothing was written, and when and where the unit was.
    const QString already = all[4].value("message").toString();
    EXPECT_TRUE(already.startsWith("a unidade 9001 já foi configurada com este perfil (" +
                                   all[5].value("time").toString() + ", estação " +
                                   QSysInfo::machineHostName() + "): nada gravado"))
        << already.toStdString();

    // --ledger none: nothing remembered, nothing recorded.
    auto unit = depot.plug("ttyA", SimTracker(Obd, "9001"));
    const CtlRun off = ctl(depot.station(1, {"--ledger", "none"}));
    EXPECT_EQ(off.status, 0) << off;
    EXPECT_FALSE(configurationWrites(*unit).empty());
    EXPECT_EQ(jsonLines(ctl({"history", "--format", "json"}).out).size(), 6u);
}

// A ledger on a full disk: the unit is still written and reported, its record said on stderr
// as JSON and kept in the spool of the user's data folder; the run says so in its status; the
// next run that reaches the ledger sends the record first.
TEST(LedgerProvision, FullDiskKeepsTheRecordForTheNextRun)
{
    quorvel::testing::FullDisk disk;
    if (!disk.unavailable().empty())
        GTEST_SKIP() << disk.unavailable();
    const QString url = "sqlite:" + QString::fromStdString(disk.path("ledger.sqlite"));
    {
        Ledger ledger(at(url));
        ASSERT_EQ(ledger.add(record("1", "ok", "2026-12-01T08:00:00Z")).text, "");
    }
    ASSERT_TRUE(disk.fill());
    Depot depot;
    const QString report = depot.dir.filePath("lote.jsonl");
    auto unit = depot.plug("ttyA", SimTracker(Obd, "9101"));
    const CtlRun r = ctl(depot.station(1, {"--ledger", url, "--report", report}));
    EXPECT_EQ(r.status, 7) << r;
    EXPECT_EQ(unit->withDevice([](SimTracker &d) { return d.reportMap(); }), ProfileMap);
    EXPECT_NE(r.err.find("registro não gravado no histórico"), std::string::npos) << r;
    EXPECT_NE(r.err.find("1 registro não gravado no histórico"), std::string::npos) << r;
    const auto said = jsonLines(r.err);
    ASSERT_EQ(said.size(), 1u) << r;
    EXPECT_EQ(said[0].value("esn").toString(), "9101");
    EXPECT_EQ(said[0].value("result").toString(), "ok");
    // The report is as it always was.
    QFile reportFile(report);
    ASSERT_TRUE(reportFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(reportFile.readAll().contains("\"esn\":\"9101\""));
    const QString spool = quorvel::ledger::Spool::pathFor(at(url));
    EXPECT_TRUE(QFileInfo(spool).size() > 0) << spool.toStdString();

    ASSERT_TRUE(QFile::remove(QString::fromStdString(disk.path(".filler"))));
    const CtlRun h = ctl({"history", "--ledger", url, "--esn", "9101", "--format", "json"});
    ASSERT_EQ(h.status, 0) << h;
    const auto found = jsonLines(h.out);
    ASSERT_EQ(found.size(), 1u) << h;
    EXPECT_EQ(found[0].value("record_id"), said[0].value("record_id"));
    EXPECT_FALSE(QFileInfo::exists(spool));
}

// apply on a unit whose ledger another program holds locked: the unit is written all the same,
// the record kept in the spool and said on stderr with the cause, the status 7. The record's id.
std::string applyPastALockedLedger(const QString &url, const QString &esn)
{
    QTemporaryDir dir;
    const QString profile = writeFile(dir, "perfil.json", Profile);
    auto unit = startSim(SimTracker(Obd, esn.toStdString()));
    const CtlRun r = program({"--port", portOf(*unit), "--poll-ms", Poll, "--timeout", "20",
                              "--ledger", url, "apply", profile},
                             120s);
    EXPECT_EQ(r.status, 7) << r;
    EXPECT_EQ(unit->withDevice([](SimTracker &d) { return d.reportMap(); }), ProfileMap);
    EXPECT_NE(r.err.find("travado por outro programa"), std::string::npos) << r;
    const auto said = jsonLines(r.err);
    if (said.size() != 1u) {
        ADD_FAILURE() << "one record said on stderr: " << r;
        return {};
    }
    EXPECT_EQ(said[0].value("esn").toString(), esn);
    const auto kept = spoolOf(url);
    EXPECT_EQ(kept.size(), 1u);
    if (!kept.empty()) {
        EXPECT_EQ(kept[0].value("record_id"), said[0].value("record_id"));
    }
    return said[0].value("record_id").toString().toStdString();
}

// Another program holding the SQLite ledger (BEGIN EXCLUSIVE) holds up no unit: apply writes and
// verifies it, says why the ledger did not take its record, keeps the record in the spool and
// ends with 7 on its own (not by the command's limit); history with a short --timeout says the
// same cause. Once the lock goes, the record reaches the ledger once.
TEST(LedgerLocked, SqliteHeldByAnotherProgramHoldsUpNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ledger.sqlite");
    const QString url = "sqlite:" + path;
    {
        Ledger ledger(at(url));
        ASSERT_EQ(ledger.open().text, "");
    }
    std::string recordId;
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
        holder.setDatabaseName(path);
        ASSERT_TRUE(holder.open());
        QSqlQuery q(holder);
        ASSERT_TRUE(q.exec("BEGIN EXCLUSIVE"));

        recordId = applyPastALockedLedger(url, "9301");

        const CtlRun h = program({"history", "--ledger", url, "--timeout", "1"}, 60s);
        EXPECT_EQ(h.status, 7) << h;
        EXPECT_NE(h.err.find("travado por outro programa"), std::string::npos) << h;
        holder.close();
    }
    QSqlDatabase::removeDatabase("holder");

    const CtlRun h = ctl({"history", "--ledger", url, "--format", "json"});
    ASSERT_EQ(h.status, 0) << h;
    const auto found = jsonLines(h.out);
    ASSERT_EQ(found.size(), 1u) << h;
    EXPECT_EQ(found[0].value("record_id").toString().toStdString(), recordId);
    EXPECT_TRUE(spoolOf(url).empty());
}

// The spool loses no record to a damaged line: a line a crash cut short does not swallow the
// record kept after it; it is put aside in a file of its own, as it was, and said; the records
// reach the ledger and the spool is emptied.
TEST(LedgerSpool, UnreadableLineIsPutAsideAndSaid)
{
    QTemporaryDir dir;
    const QString url = "sqlite:" + dir.filePath("ledger.sqlite");
    quorvel::ledger::Spool spool(quorvel::ledger::Spool::pathFor(at(url)));
    const Record first = record("100", "ok", "2026-12-01T08:00:00Z");
    ASSERT_EQ(spool.keep(first).text, "");
    const QByteArray cut = R"({"record_id":"cut-short","time":"2026-12-01T09)";
    {
        QFile f(spool.path());
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(cut), cut.size());
    }
    const Record second = record("200", "differs", "2026-12-01T10:00:00Z");
    ASSERT_EQ(spool.keep(second).text, "");

    const CtlRun h = ctl({"history", "--ledger", url, "--format", "json"});
    ASSERT_EQ(h.status, 0) << h;
    QStringList ids;
    for (const QJsonObject &o : jsonLines(h.out))
        ids << o.value("record_id").toString();
    EXPECT_EQ(ids, QStringList({second.id, first.id})) << h;
    EXPECT_NE(h.err.find("1 linha ilegível"), std::string::npos) << h;
    EXPECT_NE(h.err.find(spool.asidePath().toStdString()), std::string::npos) << h;
    QFile aside(spool.asidePath());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), cut + '\n');
    EXPECT_FALSE(QFileInfo::exists(spool.path()));
}

// A spool whose folder is on a full disk says so, not that another program is using it.
TEST(LedgerSpool, FullDiskIsNamedAsSuch)
{
    quorvel::testing::FullDisk disk;
    if (!disk.unavailable().empty())
        GTEST_SKIP() << disk.unavailable();
    const QString folder = QString::fromStdString(disk.path("quorvel"));
    ASSERT_TRUE(QDir().mkpath(folder));
    quorvel::ledger::Spool spool(folder + "/ledger-spool-test.jsonl");
    ASSERT_TRUE(disk.fill());
    const quorvel::ledger::Error why = spool.keep(record("100", "ok", "2026-12-01T08:00:00Z"));
    EXPECT_EQ(why.kind, quorvel::ledger::Error::Kind::File);
    EXPECT_TRUE(why.text.contains("cheio")) << why.text.toStdString();
    EXPECT_FALSE(why.text.contains("em uso")) << why.text.toStdString();
}

// ---------------------------------------------------------------------------------------------
// One PostgreSQL ledger for a depot's stations.

// Another program's session holding the ledger's table (made first if need be) locked, as a
// depot's report or a migration may, until release() or the end of its scope.
class TableLock
{
public:
    explicit TableLock(const quorvel::testing::PgServer &server)
    {
        Ledger ledger(at(server.url()));
        m_error = ledger.open().text.toStdString();
        if (!m_error.empty())
            return;
        m_db = QSqlDatabase::addDatabase("QPSQL", "holder");
        m_db.setHostName(server.socketFolder());
        m_db.setUserName(server.user());
        m_db.setDatabaseName("postgres");
        QSqlQuery q(m_db);
        if (!m_db.open() || !q.exec("BEGIN") || !q.exec("LOCK TABLE unit_records"))
            m_error = (m_db.lastError().text() + " " + q.lastError().text()).toStdString();
    }
    ~TableLock() { release(); }
    TableLock(const TableLock &) = delete;
    TableLock &operator=(const TableLock &) = delete;

    bool held() const { return m_error.empty() && m_db.isOpen(); }
    const std::string &error() const { return m_error; }
    void release()
    {
        if (!m_db.isValid())
            return;
        if (m_db.isOpen()) {
            QSqlQuery q(m_db);
            EXPECT_TRUE(q.exec("ROLLBACK"));
        }
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase("holder");
    }

private:
    QSqlDatabase m_db;
    std::string m_error;
};

class PostgresLedger : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<quorvel::testing::PgServer>(QStringLiteral(QUORVEL_PG_FOLDER));
        if (!server->unavailable().empty())
            GTEST_SKIP() << server->unavailable();
        if (!QSqlDatabase::isDriverAvailable("QPSQL"))
            GTEST_SKIP() << "no QPSQL driver (install libqt6sql6-psql)";
    }

    std::map<QString, QStringList> resultsByEsn()
    {
        Ledger ledger(at(server->url()));
        std::vector<Record> all;
        EXPECT_EQ(ledger.history({}, all).text, "");
        std::map<QString, QStringList> out;
        for (const Record &r : all)
            out[r.esn].prepend(r.result);
        return out;
    }

    static QProcess *station(const QStringList &arguments)
    {
        auto *p = new QProcess;
        p->start(QStringLiteral(QUORVELCTL_PATH), arguments);
        return p;
    }

    std::unique_ptr<quorvel::testing::PgServer> server;
};

// Two stations at once on one ledger: every unit one ok record; a unit carried from one station
// to the other is already there.
TEST_F(PostgresLedger, LedgerOfTheFirstSchemaIsUpgraded)
{
    const Location where = at(server->url());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "pg-v1");
        db.setDatabaseName(where.database);
        db.setUserName(where.user);
        db.setPassword(where.password);
        db.setHostName(where.host);
        if (where.port > 0)
            db.setPort(where.port);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        makeFirstSchema(db, true);
        expectUpgraded(where, db);
        db.close();
    }
    QSqlDatabase::removeDatabase("pg-v1");
}

TEST_F(PostgresLedger, TwoStationsShareOneLedger)
{
    Depot a, b;
    std::vector<std::unique_ptr<PtyTracker>> units;
    units.push_back(a.plug("ttyA1", SimTracker(Obd, "7101")));
    units.push_back(a.plug("ttyA2", SimTracker(Other, "7102")));
    units.push_back(b.plug("ttyB1", SimTracker(Obd, "7201")));
    units.push_back(b.plug("ttyB2", SimTracker(Other, "7202")));
    std::unique_ptr<QProcess> first(station(a.station(2, {"--ledger", server->url()})));
    std::unique_ptr<QProcess> second(station(b.station(2, {"--ledger", server->url()})));
    for (QProcess *p : {first.get(), second.get()}) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    const std::map<QString, QStringList> expected{
        {"7101", {"ok"}}, {"7102", {"ok"}}, {"7201", {"ok"}}, {"7202", {"ok"}}};
    EXPECT_EQ(resultsByEsn(), expected);

    // 7101 carried to the second station.
    units[0]->stop();
    auto carried = b.plug("ttyB3", SimTracker(Obd, "7101"));
    units[2]->stop();
    units[3]->stop();
    std::unique_ptr<QProcess> again(station(b.station(1, {"--ledger", server->url()})));
    ASSERT_TRUE(again->waitForFinished(60000));
    const std::string err = again->readAllStandardError().toStdString();
    EXPECT_EQ(again->exitCode(), 0) << err;
    EXPECT_TRUE(configurationWrites(*carried).empty());
    EXPECT_EQ(resultsByEsn()["7101"], QStringList({"ok", "already"}));
}

// The server stopped in the middle of a batch and started again: the record of the unit that
// finished while it was down is said, kept, and in the ledger once the server is back; the run's
// status says a record was late; none is lost, none is there twice.
TEST_F(PostgresLedger, ServerStoppedMidBatchLosesNoRecord)
{
    Depot depot;
    std::vector<std::unique_ptr<PtyTracker>> units;
    std::unique_ptr<QProcess> p(station(depot.station(3, {"--ledger", server->url()})));
    const auto waitForLines = [&p](int n) {
        const auto until = Clock::now() + 40s;
        QByteArray out;
        while (out.count('\n') < n && Clock::now() < until) {
            p->waitForReadyRead(200);
            out += p->readAllStandardOutput();
        }
        return out.count('\n') >= n;
    };
    units.push_back(depot.plug("ttyA", SimTracker(Obd, "8101")));
    ASSERT_TRUE(waitForLines(1));
    ASSERT_TRUE(server->stop());
    units.push_back(depot.plug("ttyB", SimTracker(Obd, "8102")));
    ASSERT_TRUE(waitForLines(1));
    ASSERT_TRUE(server->start());
    units.push_back(depot.plug("ttyC", SimTracker(Obd, "8103")));
    ASSERT_TRUE(p->waitForFinished(60000));
    const std::string err = p->readAllStandardError().toStdString();
    EXPECT_EQ(p->exitCode(), 7) << err;
    EXPECT_NE(err.find("registro não gravado no histórico"), std::string::npos) << err;
    const auto said = jsonLines(err);
    ASSERT_EQ(said.size(), 1u) << err;
    EXPECT_EQ(said[0].value("esn").toString(), "8102");

    const std::map<QString, QStringList> expected{
        {"8101", {"ok"}}, {"8102", {"ok"}}, {"8103", {"ok"}}};
    EXPECT_EQ(resultsByEsn(), expected);
    EXPECT_FALSE(QFileInfo::exists(quorvel::ledger::Spool::pathFor(at(server->url()))));
}

// A table another session holds (LOCK TABLE unit_records) holds up nothing: history ends within
// its --timeout saying why; apply writes and verifies the unit, keeps its record in the spool
// with the cause said and ends with 7 on its own; once the lock goes, the record is there once.
TEST_F(PostgresLedger, LockedTableHoldsUpNothing)
{
    TableLock lock(*server);
    ASSERT_TRUE(lock.held()) << lock.error();

    const CtlRun h = program({"history", "--ledger", server->url(), "--timeout", "2"}, 30s);
    EXPECT_EQ(h.status, 7) << h;
    EXPECT_NE(h.err.find("travado por outro programa"), std::string::npos) << h;

    const std::string recordId = applyPastALockedLedger(server->url(), "9302");

    lock.release();
    const CtlRun after = ctl({"history", "--ledger", server->url(), "--format", "json"});
    ASSERT_EQ(after.status, 0) << after;
    const auto found = jsonLines(after.out);
    ASSERT_EQ(found.size(), 1u) << after;
    EXPECT_EQ(found[0].value("record_id").toString().toStdString(), recordId);
    EXPECT_EQ(found[0].value("result").toString(), "ok");
}

// A station whose ledger table is held by another session does not stall without a word: the
// look before the write says why it could not be made and the unit is written; a second Ctrl+C
// ends the run, its unit's record kept in the spool.
TEST_F(PostgresLedger, StationOnALockedTableSaysSoAndStopsOnSecondInterrupt)
{
    TableLock lock(*server);
    ASSERT_TRUE(lock.held()) << lock.error();

    Depot depot;
    auto unit = depot.plug("ttyA", SimTracker(Obd, "9402"));
    std::unique_ptr<QProcess> p(station(depot.station(5, {"--ledger", server->url()})));
    std::string err;
    const auto until = Clock::now() + 40s;
    while (err.find("a unidade 9402 é gravada") == std::string::npos && Clock::now() < until) {
        p->waitForReadyRead(200);
        err += p->readAllStandardError().toStdString();
    }
    EXPECT_NE(err.find("travado por outro programa"), std::string::npos) << err;
    ::kill(static_cast<pid_t>(p->processId()), SIGINT);
    ::kill(static_cast<pid_t>(p->processId()), SIGINT);
    const bool ended = p->waitForFinished(30000);
    err += p->readAllStandardError().toStdString();
    if (!ended) {
        p->kill();
        p->waitForFinished();
    }
    ASSERT_TRUE(ended) << err;
    EXPECT_NE(err.find("encerrado a pedido"), std::string::npos) << err;
    const auto kept = spoolOf(server->url());
    ASSERT_EQ(kept.size(), 1u) << err;
    EXPECT_EQ(kept[0].value("esn").toString(), "9402");

}

} // namespace
