// The provisioning station and the records of a batch, end to end: quorvelctl watches a folder
// of its own under a pattern, and simulated units on pseudo-terminals are plugged into it (a link
// appears) and unplugged (the link goes) while it runs.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "ctlsupport.h"
#include "fulldisk.h"
#include "portwatch.h"
#include "unitrecord.h"

using namespace std::chrono_literals;
using namespace quorvel::ctl::testing;
using quorvel::ctl::Environment;

namespace {

// Fits both models, and differs from a new unit's report map.
const QByteArray Profile = R"({"report_map": "FFFFBF", "small": ["BCK_VOLT", "PWR_VOLT"]})";
constexpr std::uint32_t ProfileMap = 0xFFFFBF;

// A unit that answers nothing: it restarts for an hour.
SimTracker silentUnit(const std::string &esn)
{
    SimTracker device(Obd, esn);
    device.setRestartTime(std::chrono::hours(1));
    device.handleCommand("AT^CMD;;03;03", 0.0);
    return device;
}

// The folder a station watches, with its profile and its report.
struct Depot
{
    QTemporaryDir dir;
    QString profile = writeFile(dir, "perfil.json", Profile);
    QString report = dir.filePath("lote.jsonl");

    QString pattern() const { return dir.path() + "/tty*"; }
    QString port(const char *name) const { return dir.filePath(name); }
    // Plugs a unit in: its line appears under the name.
    std::unique_ptr<PtyTracker> plug(const char *name, SimTracker device, int baud = 0)
    {
        PtyTracker::Options options;
        options.linkPath = port(name).toStdString();
        options.baud = baud;
        return startSim(std::move(device), options);
    }
    QStringList station(const QString &timeout, int units) const
    {
        return {"provision", profile,     "--ports", pattern(), "--poll-ms",
                Poll,        "--timeout", timeout,   "--units", QString::number(units),
                "--report",  report};
    }
};

std::vector<QJsonObject> records(const QString &path)
{
    std::vector<QJsonObject> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            out.push_back(QJsonDocument::fromJson(line).object());
    return out;
}

bool waitForRecords(const QString &path, std::size_t count, std::chrono::seconds timeout)
{
    const auto until = Clock::now() + timeout;
    while (records(path).size() < count) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

const QJsonObject *recordFor(const std::vector<QJsonObject> &all, const QString &port)
{
    for (const QJsonObject &r : all)
        if (r.value("port").toString() == port)
            return &r;
    return nullptr;
}

std::string shown(const std::vector<QJsonObject> &all)
{
    std::string text;
    for (const QJsonObject &r : all)
        text += QJsonDocument(r).toJson(QJsonDocument::Compact).toStdString() + "\n";
    return text;
}

// ---------------------------------------------------------------------------------------------

// The patterns are expanded by the tool as a shell would, folder by folder; a link to nothing
// is no port.
TEST(PortPattern, ExpandsLikeAShell)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    ASSERT_TRUE(QDir(d).mkpath("a") && QDir(d).mkpath("b"));
    for (const char *name : {"a/ttyUSB0", "a/ttyUSB1", "a/other", "b/ttyACM0", ".hidden"})
        writeFile(dir, name, "");
    ASSERT_TRUE(QFile::link(d + "/nowhere", d + "/a/ttyUSB9"));
    struct Case
    {
        QString pattern;
        QStringList found;
    };
    const Case cases[] = {
        {d + "/a/ttyUSB*", {d + "/a/ttyUSB0", d + "/a/ttyUSB1"}},
        {d + "/*/tty*", {d + "/a/ttyUSB0", d + "/a/ttyUSB1", d + "/b/ttyACM0"}},
        {d + "/?/ttyACM[0-9]", {d + "/b/ttyACM0"}},
        {d + "/*", {d + "/a", d + "/b"}},
        {d + "/.h*", {d + "/.hidden"}},
        {d + "/a/ttyUSB0", {d + "/a/ttyUSB0"}},
        {d + "/a/none", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(quorvel::ctl::expandPattern(c.pattern), c.found) << c.pattern.toStdString();
}

// A technician reads the result line and the summary in Portuguese; the report keeps the names
// scripts look for.
TEST(BatchWords, ResultLineSaysTheResultInWordsAndTheRecordByName)
{
    using quorvel::ctl::Result;
    struct Case
    {
        Result result;
        const char *name;  // in the report
        const char *shown; // on the result line
    };
    const Case cases[] = {
        {Result::Ok, "ok", " ok 2.5 s"},
        {Result::Already, "already", " já configurada 2.5 s"},
        {Result::WrongModel, "wrong-model", " modelo errado (releitura) 2.5 s"},
        {Result::Silent, "silent", " sem resposta (releitura) 2.5 s"},
        {Result::Refused, "refused", " recusada (releitura) 2.5 s"},
        {Result::Differs, "differs", " com diferenças (releitura) 2.5 s"},
        {Result::Lost, "lost", " perdida (releitura) 2.5 s"},
    };
    for (const Case &c : cases) {
        quorvel::ctl::UnitRecord r;
        r.port = "/dev/ttyUSB0";
        r.finished = QDateTime::currentDateTime();
        r.esn = "1001";
        r.model = "KV4820";
        r.result = c.result;
        r.step = "releitura";
        r.seconds = 2.46;
        const QString line = quorvel::ctl::resultLine(r);
        EXPECT_TRUE(line.endsWith(QString::fromUtf8(" /dev/ttyUSB0 1001 KV4820") + c.shown))
            << line.toStdString();
        const QJsonObject record = QJsonDocument::fromJson(quorvel::ctl::recordJson(r)).object();
        EXPECT_EQ(record.value("result").toString(), c.name);
    }

    using Units = std::map<Result, int>;
    EXPECT_EQ(quorvel::ctl::batchSummary({}), "nenhuma unidade registrada");
    EXPECT_EQ(quorvel::ctl::batchSummary(Units{{Result::Lost, 1}, {Result::Ok, 0}}),
              "1 unidade registrada (perdida: 1)");
    EXPECT_EQ(quorvel::ctl::batchSummary(
                  Units{{Result::Silent, 1}, {Result::Ok, 3}, {Result::WrongModel, 2}}),
              "6 unidades registradas (ok: 3, modelo errado: 2, sem resposta: 1)");

    // What the station says it watches reads as a sentence.
    EXPECT_EQ(quorvel::ctl::PortWatch({}).describe(), "nos adaptadores USB do sistema");
    EXPECT_EQ(quorvel::ctl::PortWatch({"/dev/ttyUSB*", "/dev/ttyACM*"}).describe(),
              "em /dev/ttyUSB*, /dev/ttyACM*");
}

TEST(Provision, UnitsPresentAndPluggedLaterAreProvisionedAtOnceAndRecorded)
{
    Depot depot;
    auto first = depot.plug("ttyA", SimTracker(Obd, "1001"));
    auto second = depot.plug("ttyB", SimTracker(Other, "1002"));
    std::unique_ptr<PtyTracker> third;
    std::thread plugger([&] {
        // While the first two are in hand.
        first->waitForCommands(1, 20s);
        second->waitForCommands(1, 20s);
        third = depot.plug("ttyC", SimTracker(Obd, "1003", "2.07"));
    });
    Environment terminal;
    terminal.errIsTerminal = true;
    const CtlRun r = ctl(depot.station("30", 3), terminal);
    plugger.join();

    EXPECT_EQ(r.status, 0) << r;
    for (PtyTracker *unit : {first.get(), second.get(), third.get()})
        EXPECT_EQ(unit->withDevice([](SimTracker &d) { return d.reportMap(); }), ProfileMap)
            << unit->linkPath();
    // One line per unit on stdout: time, port, ESN, model, result, seconds.
    const QStringList lines = QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r;
    const QRegularExpression line(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d \S+/tty[ABC] 100[123] )"
                       R"(K\w+ ok \d+\.\d s$)"));
    for (const QString &l : lines)
        EXPECT_TRUE(line.match(l).hasMatch()) << l.toStdString();
    // The step of each unit in progress, on a terminal.
    EXPECT_NE(r.err.find(depot.port("ttyC").toStdString() + ": escrita 1/"), std::string::npos)
        << r;
    EXPECT_NE(
        r.err.find("quorvelctl: esperando unidades em " + depot.pattern().toStdString() + "\n"),
        std::string::npos)
        << r;
    EXPECT_NE(r.err.find("quorvelctl: 3 unidades registradas (ok: 3)\n"), std::string::npos) << r;

    const std::vector<QJsonObject> all = records(depot.report);
    ASSERT_EQ(all.size(), 3u) << shown(all);
    const QJsonObject *c = recordFor(all, depot.port("ttyC"));
    ASSERT_NE(c, nullptr) << shown(all);
    EXPECT_EQ(c->value("esn").toString(), "1003");
    EXPECT_EQ(c->value("model").toString(), "KV4820");
    EXPECT_EQ(c->value("version").toString(), "2.07");
    EXPECT_EQ(c->value("result").toString(), "ok");
    EXPECT_TRUE(c->value("differences").isArray());
    EXPECT_TRUE(c->value("differences").toArray().isEmpty());
    EXPECT_TRUE(QDateTime::fromString(c->value("time").toString(), Qt::ISODate).isValid());
    EXPECT_TRUE(
        QRegularExpression(R"([+-]\d\d:\d\d$)").match(c->value("time").toString()).hasMatch())
        << c->value("time").toString().toStdString();
    // In parallel: the first two took their time together, not one after the other.
    const double a = recordFor(all, depot.port("ttyA"))->value("seconds").toDouble();
    const double b = recordFor(all, depot.port("ttyB"))->value("seconds").toDouble();
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_LT(r.seconds, a + b) << shown(all);
}

struct Replug
{
    const char *name;
    const char *secondEsn;
    const char *result;
};

void PrintTo(const Replug &c, std::ostream *os)
{
    *os << c.name;
}

class ProvisionReplug : public ::testing::TestWithParam<Replug>
{
};

// A done port is left alone while its unit stays; the unit plugged in after it under the same
// name is a new unit, written unless its ESN was provisioned already in the run.
TEST_P(ProvisionReplug, TheNextUnitUnderTheSameNameIsTakenOnce)
{
    const Replug c = GetParam();
    Depot depot;
    auto first = depot.plug("ttyUSB0", SimTracker(Obd, "2001"));
    std::unique_ptr<PtyTracker> second;
    int commandsWhileLeftAlone = -1;
    std::thread plugger([&] {
        if (!waitForRecords(depot.report, 1, 30s))
            return;
        const int done = first->commandsReceived();
        std::this_thread::sleep_for(1500ms); // three looks at the folder
        commandsWhileLeftAlone = first->commandsReceived() - done;
        first->stop();
        std::this_thread::sleep_for(1500ms);
        second = depot.plug("ttyUSB0", SimTracker(Obd, c.secondEsn));
    });
    const CtlRun r = ctl(depot.station("30", 2));
    plugger.join();

    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(commandsWhileLeftAlone, 0);
    const std::vector<QJsonObject> all = records(depot.report);
    ASSERT_EQ(all.size(), 2u) << shown(all) << r;
    EXPECT_EQ(all[0].value("result").toString(), "ok");
    EXPECT_EQ(all[1].value("port").toString(), depot.port("ttyUSB0"));
    EXPECT_EQ(all[1].value("esn").toString(), c.secondEsn);
    EXPECT_EQ(all[1].value("result").toString(), c.result) << shown(all);
    ASSERT_NE(second, nullptr);
    if (std::string(c.result) == "already")
        EXPECT_TRUE(configurationWrites(*second).empty());
    else
        EXPECT_EQ(second->withDevice([](SimTracker &d) { return d.reportMap(); }), ProfileMap);
}

INSTANTIATE_TEST_SUITE_P(Table, ProvisionReplug,
                         ::testing::Values(Replug{"AnotherUnit", "2002", "ok"},
                                           Replug{"TheSameEsnAgain", "2001", "already"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The cable pulled in the middle of a write and another unit plugged in under the same name:
// the first is lost where it stopped, and the second is a unit of its own, provisioned.
TEST(Provision, UnitPluggedInWhileTheLastOneWasInHandIsTakenToo)
{
    Depot depot;
    const QString port = depot.port("ttyUSB0");
    PtyTracker::Options pulled;
    pulled.linkPath = port.toStdString();
    pulled.unplugOn = "AT^PRG;;10;80#";
    pulled.replugDelay = std::chrono::hours(1);
    auto first = startSim(SimTracker(Obd, "6001"), pulled);
    std::unique_ptr<PtyTracker> second;
    std::thread plugger([&] {
        const auto until = Clock::now() + 20s;
        while (QFileInfo(port).isSymLink() && Clock::now() < until)
            std::this_thread::sleep_for(5ms);
        second = depot.plug("ttyUSB0", SimTracker(Obd, "6002"));
    });
    const CtlRun r = ctl(depot.station("20", 2));
    plugger.join();

    EXPECT_EQ(r.status, 1) << r;
    const std::vector<QJsonObject> all = records(depot.report);
    ASSERT_EQ(all.size(), 2u) << shown(all) << r;
    EXPECT_EQ(all[0].value("esn").toString(), "6001");
    EXPECT_EQ(all[0].value("result").toString(), "lost");
    EXPECT_TRUE(all[0].value("step").toString().startsWith("escrita")) << shown(all);
    EXPECT_EQ(all[1].value("esn").toString(), "6002");
    EXPECT_EQ(all[1].value("result").toString(), "ok") << shown(all);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->withDevice([](SimTracker &d) { return d.reportMap(); }), ProfileMap);
}

// The cable pulled in the middle of a write and the same unit plugged back under the same name
// (quorvel-sim's own --unplug-after, in a process of its own, as at a depot): the job takes it up
// again and writes it; that is one plug-in, one record.
TEST(Provision, UnitPluggedBackDuringItsWriteIsRecordedOnce)
{
    Depot depot;
    QProcess sim;
    sim.start(QStringLiteral(QUORVEL_SIM_PATH),
              {"--esn", "7001", "--link", depot.port("ttyUSB0"), "--unplug-after", "12"});
    ASSERT_TRUE(sim.waitForReadyRead(10000)) << sim.readAllStandardError().toStdString();
    // Asks the station to stop a while after the first record: time for a second one to come.
    Environment env;
    Clock::time_point firstRecord{};
    env.stopRequests = [&] {
        if (records(depot.report).empty())
            return 0;
        if (firstRecord == Clock::time_point{})
            firstRecord = Clock::now();
        return Clock::now() - firstRecord > 2500ms ? 1 : 0;
    };
    QStringList args = depot.station("30", 1);
    args.removeAt(args.indexOf("--units") + 1);
    args.removeAll("--units");
    const CtlRun r = ctl(args, env);
    sim.terminate();
    sim.waitForFinished(5000);

    EXPECT_EQ(r.status, 0) << r;
    const std::vector<QJsonObject> all = records(depot.report);
    ASSERT_EQ(all.size(), 1u) << shown(all) << r;
    EXPECT_EQ(all[0].value("result").toString(), "ok") << shown(all);
    EXPECT_NE(r.err.find("gravando o perfil de novo"), std::string::npos)
        << "the cable was not pulled during the write\n"
        << r;
}

// A report on a full disk: each record lost is said at once on stderr with the record itself as
// one JSON line, and the run fails, whatever became of the units.
TEST(ApplyReport, RecordThatCannotBeWrittenFailsTheRunAndIsPrintedOnStderr)
{
    quorvel::testing::FullDisk disk;
    if (!disk.unavailable().empty())
        GTEST_SKIP() << disk.unavailable();
    Depot depot;
    const QString report = QString::fromStdString(disk.path("lote.jsonl"));
    ASSERT_TRUE(disk.fill());
    for (const char *command : {"apply", "provision"}) {
        auto unit = depot.plug(command[0] == 'a' ? "ttyA" : "ttyB",
                               SimTracker(Obd, command[0] == 'a' ? "8001" : "8002"));
        const QString port = portOf(*unit);
        QStringList args =
            command[0] == 'a'
                ? QStringList{"--port", port,       "--poll-ms", Poll,    "--timeout",
                              "30",     "--report", report,      "apply", depot.profile}
                : depot.station("30", 1);
        if (command[0] == 'p') {
            args[args.indexOf("--report") + 1] = report;
            args[args.indexOf("--ports") + 1] = depot.port("ttyB");
        }
        const CtlRun r = ctl(args);
        EXPECT_EQ(r.status, 1) << command << "\n" << r;
        EXPECT_NE(r.err.find("--report: registro não gravado"), std::string::npos)
            << command << "\n"
            << r;
        QJsonObject record;
        for (const QString &line : QString::fromStdString(r.err).split('\n')) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
            if (error.error == QJsonParseError::NoError && doc.isObject())
                record = doc.object();
        }
        EXPECT_EQ(record.value("esn").toString(), command[0] == 'a' ? "8001" : "8002")
            << command << "\n"
            << r;
        EXPECT_EQ(record.value("result").toString(), "ok") << command << "\n" << r;
        EXPECT_EQ(QFileInfo(report).size(), 0) << command;
    }
}

TEST(Provision, UnitOfAnotherModelAndSilentUnitAreRecordedWithNothingWritten)
{
    Depot depot;
    const QString profile =
        writeFile(depot.dir, "kv.json", R"({"model": "KV4820", "report_map": "FFFFBF"})");
    auto other = depot.plug("ttyA", SimTracker(Other, "3001"));
    auto silent = depot.plug("ttyB", silentUnit("3002"));
    QStringList args = depot.station("3", 2);
    args[1] = profile;
    const CtlRun r = ctl(args);

    EXPECT_EQ(r.status, 1) << r;
    const std::vector<QJsonObject> all = records(depot.report);
    ASSERT_EQ(all.size(), 2u) << shown(all) << r;
    const QJsonObject *wrong = recordFor(all, depot.port("ttyA"));
    const QJsonObject *quiet = recordFor(all, depot.port("ttyB"));
    ASSERT_TRUE(wrong && quiet) << shown(all);
    EXPECT_EQ(wrong->value("result").toString(), "wrong-model");
    EXPECT_EQ(wrong->value("esn").toString(), "3001");
    EXPECT_EQ(wrong->value("model").toString(), "KR41B");
    // Recorded as soon as it was identified, not after the silent unit's timeout.
    EXPECT_LT(wrong->value("seconds").toDouble(), 3.0) << shown(all);
    EXPECT_EQ(quiet->value("result").toString(), "silent");
    EXPECT_EQ(quiet->value("esn").toString(), "");
    EXPECT_TRUE(configurationWrites(*other).empty());
    EXPECT_TRUE(configurationWrites(*silent).empty());
    // The line in words, where the unit stopped included; the summary counts both.
    EXPECT_NE(r.out.find(" 3001 KR41B modelo errado (releitura) "), std::string::npos) << r;
    EXPECT_NE(r.out.find(" - - sem resposta ("), std::string::npos) << r;
    EXPECT_NE(
        r.err.find("quorvelctl: 2 unidades registradas (modelo errado: 1, sem resposta: 1)\n"),
        std::string::npos)
        << r;
    EXPECT_NE(r.err.find("perfil inválido para esta unidade"), std::string::npos) << r;
}

// A depot's incoming inspection: units configured elsewhere are read and compared, recorded
// as matches or differs (what differs said), nothing written; history lists the one to redo;
// and a check never stands for a write when the station later provisions.
TEST(ProvisionCheck, UnitsAreComparedAndRecordedWithNothingWritten)
{
    Depot depot;
    auto a = depot.plug("ttyA", SimTracker(Obd, "4001"));
    auto b = depot.plug("ttyB", SimTracker(Other, "4002"));
    // A and B were configured with the profile elsewhere; C is as it came.
    const CtlRun configured = ctl({"--port", depot.port("ttyA"), "--port", depot.port("ttyB"),
                                   "--poll-ms", Poll, "--timeout", "40", "apply", depot.profile});
    ASSERT_EQ(configured.status, 0) << configured;
    auto c = depot.plug("ttyC", SimTracker(Obd, "4003"));
    const int aBefore = a->commandsReceived();
    const int bBefore = b->commandsReceived();

    QStringList args = depot.station("30", 3);
    args << "--check";
    const CtlRun r = ctl(args);

    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(programmingSince(*a, aBefore), std::vector<std::string>{});
    EXPECT_EQ(programmingSince(*b, bBefore), std::vector<std::string>{});
    EXPECT_EQ(programmingSince(*c), std::vector<std::string>{});
    EXPECT_EQ(c->withDevice([](SimTracker &d) { return d.reportMap(); }), 0xFFFFFFu);

    const std::vector<QJsonObject> all = records(depot.report);
    ASSERT_EQ(all.size(), 3u) << shown(all) << r;
    for (const QJsonObject &o : all) {
        EXPECT_EQ(o.value("kind").toString(), "check") << shown(all);
        EXPECT_EQ(o.value("step").toString(), "conferência") << shown(all);
    }
    for (const char *port : {"ttyA", "ttyB"}) {
        const QJsonObject *m = recordFor(all, depot.port(port));
        ASSERT_TRUE(m) << shown(all);
        EXPECT_EQ(m->value("result").toString(), "matches") << port;
        EXPECT_TRUE(m->value("differences").toArray().isEmpty()) << port;
    }
    const QJsonObject *d = recordFor(all, depot.port("ttyC"));
    ASSERT_TRUE(d) << shown(all);
    EXPECT_EQ(d->value("result").toString(), "differs");
    EXPECT_EQ(d->value("esn").toString(), "4003");
    const QJsonArray differences = d->value("differences").toArray();
    ASSERT_FALSE(differences.isEmpty());
    EXPECT_EQ(differences.first().toString(), "Mapa de relatório: Cell_Id deixa de ser enviado");
    EXPECT_NE(r.out.find(" 4001 KV4820 confere "), std::string::npos) << r;
    EXPECT_NE(r.out.find(" 4003 KV4820 com diferenças (conferência) "), std::string::npos) << r;
    EXPECT_NE(r.err.find("quorvelctl: 3 unidades registradas (com diferenças: 1, confere: 2)\n"),
              std::string::npos)
        << r;

    // The ledger: the unit to redo, as a check.
    const CtlRun redo = ctl({"history", "--result", "differs", "--format", "json"});
    ASSERT_EQ(redo.status, 0) << redo;
    const QStringList lines = QString::fromStdString(redo.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << redo;
    const QJsonObject toRedo = QJsonDocument::fromJson(lines.first().toUtf8()).object();
    EXPECT_EQ(toRedo.value("esn").toString(), "4003");
    EXPECT_EQ(toRedo.value("kind").toString(), "check");
    EXPECT_EQ(toRedo.value("differences").toArray(), differences);

    // A, written ok with this profile before its check, is written again: the check is its
    // newest record and never counts as a write. Then a write is, and A is left alone.
    b->stop();
    c->stop();
    for (const char *expected : {"ok", "already"}) {
        const int before = a->commandsReceived();
        const CtlRun again = ctl(depot.station("30", 1));
        EXPECT_EQ(again.status, 0) << expected << "\n" << again;
        EXPECT_NE(again.out.find(std::string(" 4001 KV4820 ") +
                                 (expected == std::string("ok") ? "ok " : "já configurada ")),
                  std::string::npos)
            << again;
        EXPECT_EQ(programmingSince(*a, before).empty(), expected == std::string("already"))
            << expected;
        a->stop();
        a = depot.plug("ttyA", SimTracker(Obd, "4001"));
    }
}

struct Stop
{
    const char *name;
    int interrupts;
    const char *result;
    int status;
    const char *summary; // the last line on stderr
};

void PrintTo(const Stop &c, std::ostream *os)
{
    *os << c.name;
}

class ProvisionStop : public ::testing::TestWithParam<Stop>
{
};

// The program itself, stopped as a technician stops it: the first SIGINT lets the units in hand
// finish and starts no other; a second one aborts them, recorded as lost where they stopped.
TEST_P(ProvisionStop, UnitsInHandAreFinishedOrAbortedAndRecorded)
{
    const Stop c = GetParam();
    Depot depot;
    // At the line's real rate, so that the signal finds both in the middle of their dialogue.
    auto a = depot.plug("ttyA", SimTracker(Obd, "5001"), 9600);
    auto b = depot.plug("ttyB", SimTracker(Obd, "5002"), 9600);
    QProcess station;
    station.start(QStringLiteral(QUORVELCTL_PATH),
                  {"provision", depot.profile, "--ports", depot.pattern(), "--poll-ms", Poll,
                   "--timeout", "30", "--report", depot.report});
    ASSERT_TRUE(station.waitForStarted(10000));
    ASSERT_TRUE(a->waitForCommands(2, 20s));
    ASSERT_TRUE(b->waitForCommands(2, 20s));
    int commandsAtAbort = -1;
    for (int k = 0; k < c.interrupts; ++k) {
        ::kill(static_cast<pid_t>(station.processId()), SIGINT);
        if (k == 1) {
            // A command already on its way may still arrive; nothing is sent after it.
            std::this_thread::sleep_for(100ms);
            commandsAtAbort = a->commandsReceived() + b->commandsReceived();
        }
        std::this_thread::sleep_for(600ms); // more than one look at the folder
    }
    auto late = depot.plug("ttyC", SimTracker(Obd, "5003"));
    ASSERT_TRUE(station.waitForFinished(40000)) << station.readAllStandardError().toStdString();
    const std::string err = station.readAllStandardError().toStdString();
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit) << err;
    EXPECT_EQ(station.exitCode(), c.status) << err;

    const std::vector<QJsonObject> all = records(depot.report);
    ASSERT_EQ(all.size(), 2u) << shown(all) << err;
    for (const QJsonObject &r : all)
        EXPECT_EQ(r.value("result").toString(), c.result) << shown(all);
    if (c.interrupts > 1) {
        for (const QJsonObject &r : all)
            EXPECT_FALSE(r.value("step").toString().isEmpty()) << shown(all);
        EXPECT_EQ(a->commandsReceived() + b->commandsReceived(), commandsAtAbort)
            << "a unit was sent a command after the abort";
    }
    const QStringList lines =
        QString::fromUtf8(station.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(late->receivedCommands().empty()) << "a unit was started after the stop";
    // What the batch came to, whatever scrolled by before.
    EXPECT_TRUE(QString::fromStdString(err).endsWith(QString::fromUtf8(c.summary))) << err;
}

INSTANTIATE_TEST_SUITE_P(Table, ProvisionStop,
                         ::testing::Values(Stop{"OnceFinishes", 1, "ok", 0,
                                                "quorvelctl: encerrado a pedido; 2 unidades "
                                                "registradas (ok: 2)\n"},
                                           Stop{"TwiceAborts", 2, "lost", 1,
                                                "quorvelctl: encerrado a pedido; 2 unidades "
                                                "registradas (perdida: 2)\n"}),
                         [](const auto &info) { return std::string(info.param.name); });

// apply and the station share one apply per unit: a silent unit holds no other back, every port
// gets its summary line, and --report appends one record per port after what the file held.
TEST(ApplyReport, EveryPortIsRecordedAndNoneWaitsForAnother)
{
    Depot depot;
    auto good = depot.plug("ttyA", SimTracker(Obd, "4001"));
    auto silent = depot.plug("ttyB", silentUnit("4002"));
    const QString absent = QStringLiteral("/dev/quorvel-absent");
    writeFile(depot.dir, "lote.jsonl", "{\"earlier\": true}\n");
    const CtlRun r = ctl({"--port", depot.port("ttyA"), "--port", depot.port("ttyB"), "--port",
                          absent, "--poll-ms", Poll, "--timeout", "6", "--report", depot.report,
                          "apply", depot.profile});

    EXPECT_EQ(r.status, 4) << r;
    EXPECT_NE(r.out.find(depot.port("ttyA").toStdString() + ": configurado e verificado"),
              std::string::npos)
        << r;
    EXPECT_NE(r.err.find(depot.port("ttyB").toStdString() + ": sem resposta"), std::string::npos)
        << r;
    EXPECT_NE(r.err.find(absent.toStdString() + ": a porta não abriu"), std::string::npos) << r;

    const std::vector<QJsonObject> all = records(depot.report);
    ASSERT_EQ(all.size(), 4u) << shown(all);
    EXPECT_TRUE(all[0].value("earlier").toBool()) << "the report was not appended to";
    const QJsonObject *ok = recordFor(all, depot.port("ttyA"));
    const QJsonObject *quiet = recordFor(all, depot.port("ttyB"));
    const QJsonObject *none = recordFor(all, absent);
    ASSERT_TRUE(ok && quiet && none) << shown(all);
    EXPECT_EQ(ok->value("result").toString(), "ok");
    EXPECT_LT(ok->value("seconds").toDouble(), 6.0) << shown(all);
    EXPECT_EQ(quiet->value("result").toString(), "silent");
    EXPECT_EQ(none->value("result").toString(), "silent");
    // Recorded as each finished: the unit that answered before the silent one was given up.
    EXPECT_LT(ok, quiet) << shown(all);
}

// A report that cannot take the records is found before anything is sent: a FIFO, a folder, a
// link to nothing or to anything but a regular file, a device node.
TEST(ApplyReport, ReportThatIsNoRegularFileCostsNoDialogue)
{
    QTemporaryDir dir;
    auto unit = startSim(SimTracker(Obd));
    const QString profile = writeFile(dir, "p.json", Profile);
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString toFifo = dir.filePath("to-fifo");
    ASSERT_TRUE(QFile::link(fifo, toFifo));
    const QString dangling = dir.filePath("dangling");
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dangling));
    struct Case
    {
        QString path;
        const char *reason;
    };
    std::vector<Case> cases{
        {fifo, "FIFO"},
        {toFifo, "FIFO"},
        {dir.path(), "pasta"},
        {dangling, "não existe"},
    };
    if (::geteuid() == 0) {
        const QString node = dir.filePath("null");
        ASSERT_EQ(::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
        cases.push_back({node, "dispositivo"});
    } else {
        std::cout << "[ skipped ] --report to a device node: making one needs root\n";
    }
    for (const Case &c : cases) {
        for (const char *command : {"apply", "provision"}) {
            const QStringList args =
                std::string(command) == "apply"
                    ? QStringList{"--port", portOf(*unit), "--report", c.path, "apply", profile}
                    : QStringList{"provision",   profile,    "--ports",
                                  portOf(*unit), "--report", c.path};
            const CtlRun r = ctl(args);
            EXPECT_EQ(r.status, 2) << command << " " << c.path.toStdString() << "\n" << r;
            EXPECT_NE(r.err.find(c.reason), std::string::npos)
                << command << " " << c.path.toStdString() << "\n"
                << r;
        }
    }
    EXPECT_TRUE(unit->receivedCommands().empty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere")));
}

} // namespace
