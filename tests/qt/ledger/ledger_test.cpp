// The ledger's own files (the spool, the default SQLite file) written only into a regular file of
// their own name, whole records only; and the kind of each failure, which callers branch on.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "fulldisk.h"
#include "qt/process/processsetup.h"
#include "qt/ledger/ledger.h"
#include "qt/ledger/spool.h"

using namespace std::chrono_literals;
using quorvel::ledger::Error;
using quorvel::ledger::Ledger;
using quorvel::ledger::Location;
using quorvel::ledger::Record;
using quorvel::ledger::Spool;

namespace {

Record record(const QString &esn, qsizetype messageSize = 10)
{
    Record r = quorvel::ledger::newRecord();
    r.esn = esn;
    r.result = QStringLiteral("ok");
    r.message = QString(messageSize, QLatin1Char('m'));
    return r;
}

Location sqlite(const QString &path, bool named)
{
    Location l;
    l.kind = Location::Kind::Sqlite;
    l.path = path;
    l.named = named;
    l.text = QStringLiteral("sqlite:") + path;
    return l;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The spool is the program's own file: what someone put under its name is neither followed nor
// written, and the open never waits on a FIFO.
TEST(LedgerFiles, SpoolIsKeptOnlyInARegularFileOfItsOwn)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("quorvel");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = dir.filePath("elsewhere");
    ASSERT_TRUE(QFile(target).open(QIODevice::WriteOnly));
    struct Case
    {
        const char *name;
        std::function<bool(const QString &)> plant; // puts it at the spool's name
    };
    const Case cases[] = {
        {"nothing", [](const QString &) { return true; }},
        {"link", [&](const QString &p) { return QFile::link(target, p); }},
        {"fifo", [](const QString &p) { return ::mkfifo(QFile::encodeName(p), 0600) == 0; }},
        {"folder", [](const QString &p) { return QDir().mkdir(p); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Spool spool(QDir(folder).filePath(QStringLiteral("spool-%1.jsonl").arg(c.name)));
        ASSERT_TRUE(c.plant(spool.path()));
        const Error e = spool.keep(record(QStringLiteral("100")));
        if (QLatin1String(c.name) == QLatin1String("nothing")) {
            EXPECT_TRUE(e.ok()) << e.text.toStdString();
            struct stat st;
            ASSERT_EQ(::stat(QFile::encodeName(spool.path()).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_TRUE(contents(spool.path()).endsWith("\n"));
            continue;
        }
        EXPECT_EQ(e.kind, Error::Kind::File) << e.text.toStdString();
        EXPECT_TRUE(e.text.startsWith(spool.path())) << e.text.toStdString();
    }
    EXPECT_EQ(QFileInfo(target).size(), 0);
}

// The default file is made by the program, for SQLite to open: a FIFO there is refused at once
// (opened for reading too, it does not block, and it is no regular file), a link is not followed.
TEST(LedgerFiles, DefaultFileIsMadeOnlyAsARegularFile)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.sqlite");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo), 0600), 0);
    Ledger onFifo(sqlite(fifo, false));
    const Error e = onFifo.open();
    EXPECT_EQ(e.kind, Error::Kind::File);
    EXPECT_EQ(e.text, fifo + QStringLiteral(" não é um arquivo comum"));

    const QString linked = dir.filePath("linked.sqlite");
    ASSERT_TRUE(QFile::link(dir.filePath("target.sqlite"), linked));
    const Error link = Ledger(sqlite(linked, false)).open();
    EXPECT_EQ(link.kind, Error::Kind::File);
    EXPECT_TRUE(link.text.contains(QStringLiteral("é um link"))) << link.text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("target.sqlite")));
}

// A disk that fills up in the middle of a record leaves the spool as it was: the records kept
// before are whole, and the next one starts a line of its own. Nothing of the cut one remains.
TEST(LedgerFiles, FullDiskLeavesOnlyWholeRecordsInTheSpool)
{
    quorvel::testing::FullDisk disk;
    if (!disk.unavailable().empty())
        GTEST_SKIP() << disk.unavailable();
    const QString folder = QString::fromStdString(disk.path("quorvel"));
    ASSERT_TRUE(QDir().mkpath(folder));
    Spool spool(folder + QStringLiteral("/ledger-spool-test.jsonl"));
    ASSERT_TRUE(spool.keep(record(QStringLiteral("100"))).ok());
    const QByteArray before = contents(spool.path());

    // Room for the lock and part of the record.
    ASSERT_TRUE(disk.fill(8192));
    const Error e = spool.keep(record(QStringLiteral("200"), 32 * 1024));
    EXPECT_EQ(e.kind, Error::Kind::File);
    EXPECT_TRUE(e.text.startsWith(spool.path() + QStringLiteral(": o disco está cheio")))
        << e.text.toStdString();
    EXPECT_EQ(contents(spool.path()).toStdString(), before.toStdString());

    QTemporaryDir dir;
    Ledger ledger(sqlite(dir.filePath("l.sqlite"), true));
    Spool::Sent sent;
    ASSERT_TRUE(spool.sendTo(ledger, &sent).ok());
    EXPECT_EQ(sent.records, 1);
    EXPECT_EQ(sent.setAside, 0);
}

// A ledger held by another program is a database failure: the record goes to the spool, and the
// next record, once the ledger answers, brings it along.
TEST(LedgerErrors, LockedLedgerKeepsTheRecordAndSaysItIsTheDatabase)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("l.sqlite");
    Ledger ledger(sqlite(path, true), 100ms);
    ASSERT_EQ(ledger.open().text, "");
    Spool spool(dir.filePath("quorvel/spool.jsonl"));
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "holder");
        holder.setDatabaseName(path);
        ASSERT_TRUE(holder.open());
        QSqlQuery q(holder);
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));

        const quorvel::ledger::Outcome held =
            quorvel::ledger::recordOrKeep(ledger, spool, record(QStringLiteral("100")));
        EXPECT_EQ(held.ledger.kind, Error::Kind::Database);
        EXPECT_TRUE(held.ledger.text.contains(QStringLiteral("travado por outro programa")))
            << held.ledger.text.toStdString();
        EXPECT_TRUE(held.kept.ok()) << held.kept.text.toStdString();
        EXPECT_TRUE(spool.holdsRecords());
        ASSERT_TRUE(q.exec(QStringLiteral("ROLLBACK")));
        holder.close();
    }
    QSqlDatabase::removeDatabase("holder");

    const quorvel::ledger::Outcome free =
        quorvel::ledger::recordOrKeep(ledger, spool, record(QStringLiteral("200")));
    EXPECT_TRUE(free.ledger.ok()) << free.ledger.text.toStdString();
    EXPECT_FALSE(spool.holdsRecords());
    std::vector<Record> all;
    ASSERT_EQ(ledger.history({}, all).text, "");
    ASSERT_EQ(all.size(), 2u);
}

int main(int argc, char *argv[])
{
    quorvel::prepareQtProcess();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
