// quorvelctl end to end: the real session and QSerialPort against simulated units on
// pseudo-terminals. Every port named is a simulator's; the machine's own ports are never probed.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "catalog/catalog.h"
#include "ctl.h"
#include "ctlsupport.h"
#include "fulldisk.h"
#include "ptytracker.h"
#include "qt/ledger/ledger.h"
#include "qt/port/portidentity.h"
#include "storedconfig.h"

using namespace std::chrono_literals;
using quorvel::ctl::Environment;
using quorvel::ctl::runCtl;
using quorvel::sim::PtyTracker;
using quorvel::sim::SimTracker;
using Size = quorvel::sim::SimTracker::SlotSize;
using namespace quorvel::ctl::testing;

namespace {

using Stored = quorvel::testing::StoredConfig;

// Reads the unit through withDevice and returns what the lambda returns. The snapshot holds only
// enabled slots, in slot order, so two units compare equal whenever they hold the same fields the
// same way, wherever their slot numbers sit.
Stored storedOf(PtyTracker &tracker)
{
    return tracker.withDevice([](SimTracker &d) { return quorvel::testing::storedConfigOf(d); });
}

// What the writer leaves besides: the copies of the maps and of the assign parameters agree.
void expectCopiesAgree(PtyTracker &tracker)
{
    // Runs every check inside withDevice, on the simulated unit itself, so no command goes over
    // the line to get these values.
    tracker.withDevice([](SimTracker &d) {
        EXPECT_EQ(d.reportMapCopy(), d.reportMap());
        EXPECT_EQ(d.assignMapCopy(), d.assignMap());
        // Walks parameters 0 to 67 inclusive and compares only those isAssignParam accepts. The
        // parameter number is streamed into the failure, so a mismatch names it.
        for (int param = 0; param <= 67; ++param) {
            if (SimTracker::isAssignParam(param)) {
                EXPECT_EQ(d.assignParam(param, 12), d.assignParam(param, 11)) << param;
            }
        }
    });
}


using quorvel::testing::configuredUnit;


// ---------------------------------------------------------------------------------------------

TEST(CtlUsage, BadCommandLinesTouchNoPort)
{
    // One refused command line: its arguments and a fragment its message on standard error must
    // contain.
    struct Case
    {
        QStringList arguments;
        const char *named;
    };
    // Every line here has to be refused while the arguments are parsed. The ports named, such as
    // /dev/a, are never looked for, so a case that got as far as opening one would fail on its
    // status, not hang. Bad numbers are refused as well as bad words: a --timeout of 0 and one of
    // "soon" both name --timeout.
    const Case cases[] = {
        {{}, "falta o comando"},
        {{"frobnicate"}, "desconhecido"},
        {{"--bogus", "ports"}, "bogus"},
        {{"read"}, "precisa de --port"},
        {{"ports", "--port", "/dev/quorvel-absent"}, "ports não usa"},
        {{"--port", "/dev/a", "--port", "/dev/b", "read"}, "só apply"},
        {{"--port", "/dev/a", "apply"}, "perfil"},
        {{"--port", "/dev/a", "--port", "/dev/a", "apply", "p.json"}, "duas vezes"},
        {{"--port", "/dev/a", "read", "extra"}, "inesperado"},
        {{"--port", "/dev/a", "--timeout", "0", "identify"}, "--timeout"},
        {{"--port", "/dev/a", "--timeout", "soon", "identify"}, "--timeout"},
        {{"--port", "/dev/a", "--poll-ms", "50", "identify"}, "--poll-ms"},
        {{"--port", "/dev/a", "-o", "p.json", "identify"}, "-o"},
        {{"--port", "/dev/a", "--count", "0", "monitor"}, "--count"},
        {{"--port", "/dev/a", "--format", "xml", "monitor"}, "xml"},
        {{"--port", "/dev/a", "--count", "3", "read"}, "monitor"},
        {{"provision"}, "perfil"},
        {{"--port", "/dev/a", "provision", "p.json"}, "--ports"},
        {{"--ports", "/dev/tty*", "--port", "/dev/a", "apply", "p.json"}, "provision"},
        {{"--units", "0", "provision", "p.json"}, "--units"},
        {{"--port", "/dev/a", "--report", "r.json", "read"}, "--report"},
        {{"--port", "/dev/a", "diff"}, "perfil"},
        {{"--port", "/dev/a", "--format", "csv", "diff", "p.json"}, "csv"},
        {{"--check", "--again", "provision", "p.json"}, "--again não vale com --check"},
    };
    // Each case must end with status 2, name its fault on standard error and print nothing on
    // standard output.
    for (const Case &c : cases) {
        const CtlRun r = ctl(c.arguments);
        // The joined command line goes into the failure message, so that a failing row of the
        // table says which one it is.
        EXPECT_EQ(r.status, 2) << c.arguments.join(' ').toStdString() << "\n" << r;
        EXPECT_NE(r.err.find(c.named), std::string::npos)
            << c.arguments.join(' ').toStdString() << "\n"
            << r;
        EXPECT_TRUE(r.out.empty()) << r;
    }
    // Help is not a usage error: it exits with 0 and prints the whole text on standard output,
    // including the apply command line.
    const CtlRun help = ctl({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("apply PERFIL"), std::string::npos) << help;
    const CtlRun version = ctl({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind from position 0 can only match at the start, so this checks that the version line
    // begins with the program's name.
    EXPECT_EQ(version.out.rfind("quorvelctl ", 0), 0u) << version;
}

// Each command has its own help, asked either way round: its command line, the options it takes
// and no other.
struct HelpCase
{
    // Used both as the test's name suffix and by PrintTo, so each entry needs a distinct
    // identifier.
    const char *name;
    // The command line to run; the help text is looked for on standard output.
    QStringList arguments;
    // Texts the help must contain.
    std::vector<const char *> shows;
    // Texts the help must not contain, such as another command's options or the whole help's
    // headings.
    std::vector<const char *> hides;
};

// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const HelpCase &c, std::ostream *os)
{
    *os << c.name;
}

// An empty fixture that only carries the HelpCase parameter.
class CtlCommandHelp : public ::testing::TestWithParam<HelpCase>
{
};

// A help request must succeed, write nothing to standard error, contain every text of shows and
// none of hides.
TEST_P(CtlCommandHelp, ShowsTheCommandAndOnlyItsOptions)
{
    const HelpCase &c = GetParam();
    const CtlRun r = ctl(c.arguments);
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.err.empty()) << r;
    for (const char *text : c.shows)
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r;
    for (const char *text : c.hides)
        EXPECT_EQ(r.out.find(text), std::string::npos) << text << "\n" << r;
}

// Shared by three entries, so the apply help must be the same whichever way it is asked for.
const std::vector<const char *> ApplyShows{
    "apply PERFIL",  "--port <porta>", "--report <arquivo>",        "--ledger <URL>",
    "--timeout <S>", "--quiet",        "o arquivo do perfil (JSON)"};
// "Comandos:" and "Saída: 0" belong only to the whole help, as the WithoutACommandTheWholeHelp
// entry shows; a command's own help must leave them out.
const std::vector<const char *> ApplyHides{"--count", "--format", "--ports",   "--esn",
                                           "--again", "-o,",      "Comandos:", "Saída: 0"};

// The name generator returns param.name, so every entry's name must be unique and a valid test
// identifier.
INSTANTIATE_TEST_SUITE_P(
    Table, CtlCommandHelp,
    ::testing::Values(HelpCase{"HelpApply", {"help", "apply"}, ApplyShows, ApplyHides},
                      HelpCase{"ApplyDashDashHelp", {"apply", "--help"}, ApplyShows, ApplyHides},
                      HelpCase{"ApplyHelpBeforeTheRest",
                               {"--help", "--port", "/dev/a", "apply", "p.json"},
                               ApplyShows,
                               ApplyHides},
                      HelpCase{"Monitor",
                               {"help", "monitor"},
                               {"--count <N>", "--format <formato>", "--port <porta>", "--poll-ms"},
                               {"--report", "--ledger", "PERFIL", "--since"}},
                      HelpCase{"Diff",
                               {"help", "diff"},
                               {"diff PERFIL", "--format <formato>", "--port <porta>", "PERFIL"},
                               {"--report", "--ledger", "--count", "--check"}},
                      HelpCase{"History",
                               {"history", "-h"},
                               {"--esn <E>", "--since <DATA>", "--result <R>", "--station <S>",
                                "--ledger", "--format"},
                               {"--port", "--count", "--report", "PERFIL"}},
                      HelpCase{"ProvisionTakesPatternsNotPorts",
                               {"help", "provision"},
                               {"--ports <padrão>", "--units <N>", "--again", "--check", "--report",
                                "PERFIL"},
                               {"--port <porta>", "--count", "--esn"}},
                      HelpCase{"WithoutACommandTheWholeHelp",
                               {"help"},
                               {"Comandos:", "apply PERFIL", "history [--esn E]", "help [COMANDO]",
                                "Saída: 0", "--count <N>", "--esn <E>"},
                               {}}),
    [](const ::testing::TestParamInfo<HelpCase> &info) { return std::string(info.param.name); });

// A help request naming no known command, or carrying an extra argument, is a usage error like any
// other.
TEST(CtlCommandHelp, UnknownOrExtraCommandIsAUsageError)
{
    struct Case
    {
        QStringList arguments;
        const char *said;
    };
    // The whole first line of standard error is checked, newline included, so each message must be
    // exactly these words.
    const Case cases[] = {
        {{"help", "frobnicate"}, "quorvelctl: comando desconhecido: frobnicate\n"},
        {{"frobnicate", "--help"}, "quorvelctl: comando desconhecido: frobnicate\n"},
        {{"help", "apply", "read"}, "quorvelctl: argumento inesperado: read\n"},
    };
    for (const Case &c : cases) {
        const CtlRun r = ctl(c.arguments);
        EXPECT_EQ(r.status, 2) << r;
        EXPECT_EQ(r.err.rfind(c.said, 0), 0u) << r;
        EXPECT_TRUE(r.out.empty()) << r;
    }
}

// An option given to a command that does not take it is refused before anything runs, with the
// message that names the commands taking it; every command that does not take it says so.
TEST(CtlUsage, OptionNotForTheCommandIsRefused)
{
    // A usable command line for each command, so that the option is all that is wrong.
    const std::vector<QStringList> commands{
        {"ports"},
        {"--port", "/dev/quorvel-absent", "identify"},
        {"--port", "/dev/quorvel-absent", "read"},
        {"--port", "/dev/quorvel-absent", "apply", "p.json"},
        {"--port", "/dev/quorvel-absent", "diff", "p.json"},
        {"--port", "/dev/quorvel-absent", "monitor"},
        {"--port", "/dev/quorvel-absent", "reboot"},
        {"provision", "p.json"},
        {"history"},
    };
    // One option that is out of place: the option with its value, the commands that do take it,
    // and the message that must begin standard error.
    struct Case
    {
        QStringList option;
        std::set<QString> takenBy;
        const char *said;
    };
    // Each option is tried with every command that does not take it. For example, --report is
    // tried with the seven commands other than apply and provision.
    const Case cases[] = {
        {{"-o", "p.json"}, {"read"}, "-o só vale para read"},
        {{"--count", "3"}, {"monitor"}, "--count e --format só valem para diff, monitor e history"},
        {{"--format", "json"},
         {"monitor", "diff", "history"},
         "--count e --format só valem para diff, monitor e history"},
        {{"--ports", "/dev/tty*"},
         {"provision"},
         "--ports, --units, --again e --check só valem para provision"},
        {{"--units", "2"},
         {"provision"},
         "--ports, --units, --again e --check só valem para provision"},
        {{"--again"}, {"provision"}, "--ports, --units, --again e --check só valem para provision"},
        {{"--check"}, {"provision"}, "--ports, --units, --again e --check só valem para provision"},
        {{"--report", "r.jsonl"},
         {"apply", "provision"},
         "--report só vale para apply e provision"},
        {{"--ledger", "none"},
         {"apply", "provision", "history"},
         "--ledger só vale para apply, provision e history"},
        {{"--esn", "1"}, {"history"}, "--esn, --since, --result e --station só valem para history"},
        {{"--since", "2026-12-13"},
         {"history"},
         "--esn, --since, --result e --station só valem para history"},
        {{"--result", "ok"},
         {"history"},
         "--esn, --since, --result e --station só valem para history"},
        {{"--station", "b"},
         {"history"},
         "--esn, --since, --result e --station só valem para history"},
    };
    // Counts the combinations actually tried, so a mistake in the command-name lookup cannot make
    // the loop skip everything unnoticed.
    int refused = 0;
    for (const Case &c : cases) {
        for (const QStringList &command : commands) {
            // The command word is the first argument made only of lower-case letters. Options
            // start with dashes, ports with slashes, and "p.json" has a dot. So in {"--port",
            // "/dev/quorvel-absent", "identify"} this picks index 2.
            const QString name = command.at(command.indexOf(QRegularExpression("^[a-z]+$")));
            // A command that takes the option would accept this line, so it is left out.
            if (c.takenBy.count(name))
                continue;
            // The option is put before the whole usable command line, so the option is all that is
            // wrong with it.
            const CtlRun r = ctl(c.option + command);
            SCOPED_TRACE((c.option + command).join(' ').toStdString());
            EXPECT_EQ(r.status, 2) << r;
            // The message must begin standard error, including the program prefix and the newline.
            EXPECT_EQ(r.err.rfind(std::string("quorvelctl: ") + c.said + "\n", 0), 0u) << r;
            ++refused;
        }
    }
    // The table gives 99 combinations: 13 options times 9 commands, less the 18 command and option
    // pairs that are allowed. A floor of 50 catches a loop that skips most of them.
    EXPECT_GT(refused, 50);

    // --port has rules of its own: who takes none, who needs one, who takes several.
    EXPECT_EQ(
        ctl({"--port", "/dev/a", "history"}).err.rfind("quorvelctl: history não usa --port\n", 0),
        0u);
    EXPECT_EQ(ctl({"--port", "/dev/a", "provision", "p.json"})
                  .err.rfind("quorvelctl: provision não usa --port: as portas vêm de --ports\n", 0),
              0u);
    EXPECT_EQ(ctl({"monitor"}).err.rfind("quorvelctl: monitor precisa de --port\n", 0), 0u);
    EXPECT_EQ(ctl({"--port", "/dev/a", "--port", "/dev/b", "reboot"})
                  .err.rfind("quorvelctl: só apply e diff aceitam mais de uma --port\n", 0),
              0u);
}

// history prints a result in words ("com diferenças"), the ledger keeps its name ("differs"):
// --result takes either, so that what was read on a line can be asked for again.
TEST(CtlHistory, ResultIsTakenAsTheLinesWriteIt)
{
    // Holds the SQLite ledger file; the directory and its contents are removed when the test ends.
    QTemporaryDir dir;
    const QString url = "sqlite:" + dir.filePath("l.sqlite");
    // A result as the ledger stores it, and the Portuguese words history prints for it.
    struct Case
    {
        const char *name;
        const char *words;
    };
    const Case cases[] = {
        {"ok", "ok"},
        {"differs", "com diferenças"},
        {"refused", "recusada"},
        {"lost", "perdida"},
        {"wrong-model", "modelo errado"},
        {"silent", "sem resposta"},
        {"already", "já configurada"},
        {"stopped", "interrompida"},
        {"matches", "confere"},
    };
    {
        // Receives parseLocation's reason on failure; the test dereferences the result without
        // checking it.
        QString why;
        // Scoped to this block, so the Ledger object is destroyed before quorvelctl opens the same
        // file.
        quorvel::ledger::Ledger ledger(*quorvel::ledger::parseLocation(url, &why));
        std::vector<quorvel::ledger::Record> records;
        // Each case gets its own ESN in table order: "ok" gets 100, "differs" 101 and "matches"
        // 108. This is how the single line found can be tied to its case.
        int esn = 100;
        for (const Case &c : cases) {
            quorvel::ledger::Record r = quorvel::ledger::newRecord();
            r.esn = QString::number(esn++);
            r.result = c.name;
            r.time = QDateTime::currentDateTimeUtc();
            records.push_back(r);
        }
        // All nine records go in with one addAll, and the test stops if that fails.
        ASSERT_TRUE(ledger.addAll(records).ok());
    }
    // Restarts at 100 so that each case finds the ESN it was stored under.
    int esn = 100;
    for (const Case &c : cases) {
        const QString wanted = QString::number(esn++);
        // Each result is asked for three ways: the ledger's name, the printed words and those
        // words in upper case. So matching the words must ignore case.
        for (const QString &asked :
             {QString(c.name), QString(c.words), QString(c.words).toUpper()}) {
            const CtlRun r = ctl({"history", "--ledger", url, "--result", asked});
            SCOPED_TRACE(asked.toStdString());
            ASSERT_EQ(r.status, 0) << r;
            // Exactly one line must come back, because only one record has each result.
            const QStringList lines = QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts);
            ASSERT_EQ(lines.size(), 1) << r;
            // The ESN is matched between spaces, so that it cannot be found inside another number
            // on the line, such as a date's.
            EXPECT_TRUE(lines[0].contains(" " + wanted + " ")) << r;
            EXPECT_TRUE(lines[0].contains(c.words)) << r;
        }
    }
    // An unknown result is a usage error, and its message lists both the ledger names and the
    // printed forms.
    const CtlRun unknown = ctl({"history", "--ledger", url, "--result", "boa"});
    EXPECT_EQ(unknown.status, 2) << unknown;
    EXPECT_NE(
        unknown.err.find("resultado desconhecido: boa (ok, differs, refused, lost, "
                         "wrong-model, silent, already, stopped ou matches; ou como a saída o "
                         "escreve: "),
        std::string::npos)
        << unknown;
    EXPECT_NE(unknown.err.find("com diferenças"), std::string::npos) << unknown;
}

// portCandidates replaces the system's list of ports. The absent path is still printed, which
// shows that ports is listing names without opening them.
TEST(CtlPorts, ListsThePortsTheSystemReportsWithoutOpeningThem)
{
    auto unit = startSim(SimTracker(Obd));
    Environment env;
    env.portCandidates = {"/dev/quorvel-absent", unit->devicePath()};
    const CtlRun r = ctl({"ports"}, env);
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, "/dev/quorvel-absent\n" + unit->devicePath() + "\n");
    EXPECT_TRUE(r.err.empty()) << r;

    // An empty candidate list is no error: status 0, nothing on standard output, and a note on
    // standard error.
    env.portCandidates = std::vector<std::string>();
    const CtlRun none = ctl({"ports"}, env);
    EXPECT_EQ(none.status, 0) << none;
    EXPECT_TRUE(none.out.empty()) << none;
    EXPECT_NE(none.err.find("nenhuma porta"), std::string::npos) << none;
}

// The version is given as "4.2", so the printed version comes from the unit and not from a
// default.
TEST(CtlIdentify, PrintsModelEsnAndVersionAndLogsTheTraffic)
{
    auto unit = startSim(SimTracker(Other, "8675309", "4.2"));
    QTemporaryDir logs;
    // --log names a folder; the traffic of the session goes to one file in it, matched by the
    // quorvel_*.txt pattern.
    const CtlRun r =
        ctl({"--port", portOf(*unit), "--poll-ms", Poll, "--log", logs.path(), "identify"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, "KR41B\n8675309\n4.2\n");
    const QStringList files = QDir(logs.path()).entryList({"quorvel_*.txt"});
    ASSERT_EQ(files.size(), 1);
    QFile log(QDir(logs.path()).filePath(files.first()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log holds the commands sent, each line marked with "> ".
    EXPECT_TRUE(log.readAll().contains("> AT^$PSTVer;2739"));
    // Identifying must send no configuration write to the unit.
    EXPECT_TRUE(configurationWrites(*unit).empty());
}

// A port that cannot be opened ends with status 3, and the message names the port.
TEST(CtlPortFailure, ClosedPortIsStatusThree)
{
    const CtlRun r = ctl({"--port", "/dev/quorvel-absent", "identify"});
    EXPECT_EQ(r.status, 3) << r;
    EXPECT_NE(r.err.find("/dev/quorvel-absent"), std::string::npos) << r;
}

// A model and the exact profile text that read must print for a new unit of that model.
struct KnownUnit
{
    const char *model;
    const char *profile;
};

void PrintTo(const KnownUnit &c, std::ostream *os)
{
    *os << c.model;
}

class CtlRead : public ::testing::TestWithParam<KnownUnit>
{
};

// The profile must match byte for byte, indentation and final newline included, and reading must
// write nothing.
TEST_P(CtlRead, KnownUnitGivesItsProfile)
{
    auto unit = startSim(SimTracker(GetParam().model));
    const CtlRun r = ctl({"--port", portOf(*unit), "--poll-ms", Poll, "read"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, GetParam().profile);
    EXPECT_TRUE(configurationWrites(*unit).empty());
}

// Only the KV4820 profile has a pids key; the KR41B profile leaves it out.
INSTANTIATE_TEST_SUITE_P(
    NewUnits, CtlRead,
    ::testing::Values(
        KnownUnit{Obd, "{\n"
                       "  \"model\": \"KV4820\",\n"
                       "  \"report_map\": \"FFFFFF\",\n"
                       "  \"small\": [\"BCK_VOLT\", \"PWR_VOLT\", \"\", \"\", \"\", \"\", \"\", "
                       "\"\", \"\", \"\"],\n"
                       "  \"medium\": [\"GPS_ODOM\", \"OBD_PID_#1\", \"OBD_PID_#2\", \"\", \"\", "
                       "\"\", \"\", \"\"],\n"
                       "  \"large\": [\"OBD_PID_#6\", \"\", \"\", \"\", \"\", \"\", \"\", \"\"],\n"
                       "  \"pids\": [\"0C\", \"0D\", \"05\", \"2F\", \"5C\", \"A6\", \"\", \"\", "
                       "\"\", \"\"]\n"
                       "}\n"},
        KnownUnit{Other, "{\n"
                         "  \"model\": \"KR41B\",\n"
                         "  \"report_map\": \"FFFFFF\",\n"
                         "  \"small\": [\"BCK_VOLT\", \"PWR_VOLT\", \"TEMP_1\", \"\", \"\", \"\", "
                         "\"\", \"\", \"\", \"\"],\n"
                         "  \"medium\": [\"GPS_ODOM\", \"TRIP_DIST\", \"\", \"\", \"\", \"\", "
                         "\"\", \"\"],\n"
                         "  \"large\": [\"DRIVER_ID\", \"\", \"\", \"\", \"\", \"\", \"\", "
                         "\"\"]\n"
                         "}\n"}),
    [](const auto &info) { return std::string(info.param.model); });

// The parameter is the model name, used for both the source and the target unit.
class CtlCopy : public ::testing::TestWithParam<const char *>
{
};

// The source is set up unlike a new unit and the target is a new unit with another ESN. The first
// assertion makes sure the copy would be seen; without it, two equal units would pass untouched.
TEST_P(CtlCopy, ReadFromOneApplyToAnotherCopiesTheConfiguration)
{
    auto source = startSim(configuredUnit(GetParam()));
    auto target = startSim(SimTracker(GetParam(), "990000000000001"));
    ASSERT_NE(storedOf(*target), storedOf(*source));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("frota.json"));

    // With -o the profile goes to the file, and standard output only says where it went and whose
    // it is.
    const CtlRun read = ctl({"--port", portOf(*source), "--poll-ms", Poll, "read", "-o", file});
    ASSERT_EQ(read.status, 0) << read;
    // Where the profile went, and whose it is.
    EXPECT_EQ(read.out.rfind("perfil da unidade " + std::string(GetParam()) + " (ESN ", 0), 0u)
        << read;
    EXPECT_NE(read.out.find(") gravado em " + file.toStdString() + "\n"), std::string::npos)
        << read;
    // errIsTerminal makes quorvelctl write the progress that it writes only for a terminal, on
    // standard error.
    Environment terminal;
    terminal.errIsTerminal = true;
    const CtlRun apply = ctl(
        {"--port", portOf(*target), "--poll-ms", Poll, "--timeout", "40", "apply", file}, terminal);
    EXPECT_EQ(apply.status, 0) << apply;
    EXPECT_NE(apply.out.find("verificado"), std::string::npos) << apply;
    // Progress on a terminal: the unit and each of its steps, in order.
    std::size_t at = 0;
    // Each search starts where the previous step was found, so the steps must appear in this
    // order. If one is missing, `at` becomes npos and the later searches fail too.
    for (const char *step : {"identificação", "releitura", "escrita 1/", "verificação"}) {
        at = apply.err.find(portOf(*target).toStdString() + ": " + step, at);
        EXPECT_NE(at, std::string::npos) << step << "\n" << apply;
    }

    // The target must now report what the source does. The write must also leave the copies
    // agreeing, and reading the source must have written nothing to it.
    EXPECT_EQ(storedOf(*target), storedOf(*source));
    expectCopiesAgree(*target);
    EXPECT_TRUE(configurationWrites(*source).empty());
}

INSTANTIATE_TEST_SUITE_P(Models, CtlCopy, ::testing::Values(Obd, Other),
                         [](const auto &info) { return std::string(info.param); });

// Status 1 marks a write that went through but read back otherwise; the output names the slot,
// what was written and what was read.
TEST(CtlApply, ReportsWhatTheUnitDidNotTake)
{
    // A write that goes through but reads back otherwise: the unit drops the refused slot.
    SimTracker device(Obd);
    // Slot 6 of the medium size is preset with code 22 before the simulator starts; the test
    // relies on this preset for the unit to refuse the slot on the write.
    device.setSlotCode(Size::Medium, 6, 22); // HDOP, stored in a slot the first half leaves
    auto unit = startSim(std::move(device));
    QTemporaryDir dir;
    const QString file = writeFile(
        dir, "p.json",
        R"({"report_map": "FFFFFF", "small": ["BCK_VOLT"], "medium": ["HDOP", "GPS_ODOM"]})");
    const CtlRun r =
        ctl({"--port", portOf(*unit), "--poll-ms", Poll, "--timeout", "40", "apply", file});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_NE(r.out.find("Médio 1: gravado HDOP, lido GPS_ODOM"), std::string::npos) << r;
}

// A profile that quorvelctl must refuse for a unit of the given model, and the words that must
// name the faulty key or entry.
struct InvalidCase
{
    const char *name;
    const char *model;
    const char *profile;
    const char *named;
};

void PrintTo(const InvalidCase &c, std::ostream *os)
{
    *os << c.name;
}

class CtlInvalidProfile : public ::testing::TestWithParam<InvalidCase>
{
};

// A refused profile is status 2 and nothing is written, although the unit is there and answering.
TEST_P(CtlInvalidProfile, IsStatusTwoWithNothingWritten)
{
    const InvalidCase &c = GetParam();
    auto unit = startSim(SimTracker(c.model));
    QTemporaryDir dir;
    const QString file = writeFile(dir, "p.json", c.profile);
    const CtlRun r =
        ctl({"--port", portOf(*unit), "--poll-ms", Poll, "--timeout", "20", "apply", file});
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r;
    EXPECT_TRUE(configurationWrites(*unit).empty());
}

// Entries are counted from 1. "0G" is the second PID, so it is entry 2. The ninth large entry is
// refused as entry 9 because the large size has 8 slots. A KR41B profile cannot carry pids, and a
// "model" key naming another model is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, CtlInvalidProfile,
    ::testing::Values(
        InvalidCase{"UnknownKey", Obd, R"({"report_map": "FFFFFF", "sall": []})", "chave \"sall\""},
        InvalidCase{"FieldTheModelLacks", Obd, R"({"report_map": "FFFFFF", "small": ["TEMP_1"]})",
                    "chave \"small\", entrada 1"},
        InvalidCase{"BadHex", Obd, R"({"report_map": "FFFFFF", "pids": ["0C", "0G"]})",
                    "chave \"pids\", entrada 2"},
        InvalidCase{
            "TooManyEntries", Other,
            R"({"report_map": "FFFFFF", "large": ["", "", "", "", "", "", "", "", "IMSI"]})",
            "chave \"large\", entrada 9"},
        InvalidCase{"PidsWithoutObd", Other, R"({"report_map": "FFFFFF", "pids": ["0C"]})",
                    "chave \"pids\", entrada 1"},
        InvalidCase{"AnotherModel", Other, R"({"model": "KV4820", "report_map": "FFFFFF"})",
                    "chave \"model\""}),
    [](const auto &info) { return std::string(info.param.name); });

// Each unit goes through its whole apply on its own: the profile that does not fit one unit
// is refused for that one, and the other is written without waiting for it.
TEST(CtlApply, ProfileInvalidForOneUnitIsWrittenToTheOthersAlone)
{
    // OBD_PID_#6 fits only the KV4820, so the KR41B unit must refuse the profile and the KV4820
    // must still be written and verified.
    auto obd = startSim(SimTracker(Obd));
    auto other = startSim(SimTracker(Other, "222"));
    QTemporaryDir dir;
    const QString file =
        writeFile(dir, "p.json", R"({"report_map": "FFFFFF", "large": ["OBD_PID_#6"]})");
    const CtlRun r = ctl({"--port", portOf(*obd), "--port", portOf(*other), "--poll-ms", Poll,
                          "--timeout", "20", "apply", file});
    // One unit's refusal is enough to make the whole run end with status 2, although the other
    // unit succeeded.
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_NE(r.err.find(portOf(*other).toStdString() + ": perfil inválido"), std::string::npos)
        << r;
    EXPECT_NE(r.out.find(portOf(*obd).toStdString() + ": configurado e verificado"),
              std::string::npos)
        << r;
    EXPECT_FALSE(configurationWrites(*obd).empty());
    EXPECT_TRUE(configurationWrites(*other).empty());
}

// The vehicle offers only PIDs 00, 0C and 0D, so the second PID, A6, is refused. Status 1 rather
// than 2: the profile is well formed, but this unit cannot take it.
TEST(CtlApply, PidTheVehicleDoesNotOfferIsRefusedBeforeWriting)
{
    SimTracker device(Obd);
    device.setSupportedPids({0x00, 0x0C, 0x0D});
    auto unit = startSim(std::move(device));
    QTemporaryDir dir;
    const QString file =
        writeFile(dir, "p.json", R"({"report_map": "FFFFFF", "pids": ["0C", "A6"]})");
    const CtlRun r =
        ctl({"--port", portOf(*unit), "--poll-ms", Poll, "--timeout", "20", "apply", file});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_NE(r.err.find("chave \"pids\", entrada 2"), std::string::npos) << r;
    EXPECT_TRUE(configurationWrites(*unit).empty());
}

// A unit that refuses one command, and the timeout that bounds the whole apply.
struct RefusalCase
{
    const char *name;
    const char *model;
    // Passed to setForcedRefusals; which command of the write each code stands for is left to the
    // simulator.
    const char *refused;
    // Passed as --timeout and also used for the time bound checked afterwards.
    int timeoutSeconds;
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class CtlRefusingUnit : public ::testing::TestWithParam<RefusalCase>
{
};

// A refusal is status 1, and the command must end near its timeout. With the timeout of 4 s, for
// example, the run must take under 7 s.
TEST_P(CtlRefusingUnit, IsStatusOneWithinTheTimeout)
{
    const RefusalCase &c = GetParam();
    SimTracker device(c.model);
    device.setForcedRefusals({c.refused});
    auto unit = startSim(std::move(device));
    QTemporaryDir dir;
    const QString file =
        writeFile(dir, "p.json",
                  R"({"report_map": "FFFFFF", "small": ["BCK_VOLT"], "medium": ["HDOP", "VDOP"]})");
    const CtlRun r = ctl({"--port", portOf(*unit), "--poll-ms", Poll, "--timeout",
                          QString::number(c.timeoutSeconds), "apply", file});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_NE(r.err.find("recusou"), std::string::npos) << r;
    // Ending may wait out the pause after a refusal (2 s) that was under way.
    EXPECT_LT(r.seconds, c.timeoutSeconds + 3.0) << r;
}

// The third entry's 4 s timeout ends the apply before the unit can refuse a second time.
INSTANTIATE_TEST_SUITE_P(Table, CtlRefusingUnit,
                         ::testing::Values(RefusalCase{"ObdAssignParameter", Obd, "1141", 30},
                                           RefusalCase{"OtherReportMap", Other, "1080", 30},
                                           RefusalCase{"TimeoutBeforeTheSecondRefusal", Obd, "1080",
                                                       4}),
                         [](const auto &info) { return std::string(info.param.name); });

// The restart time is one hour and a restart is started at time 0, so the unit stays silent for
// the whole test.
TEST(CtlNoAnswer, SilentUnitIsStatusFourWithinTheTimeout)
{
    SimTracker device(Obd);
    device.setRestartTime(std::chrono::hours(1));
    device.handleCommand("AT^CMD;;03;03", 0.0); // restarting from now on
    auto unit = startSim(std::move(device));
    // identify, read and monitor must each end with status 4, no answer, in under 4 s with a 2 s
    // timeout.
    for (const char *command : {"identify", "read", "monitor"}) {
        const CtlRun r =
            ctl({"--port", portOf(*unit), "--poll-ms", Poll, "--timeout", "2", command});
        EXPECT_EQ(r.status, 4) << command << "\n" << r;
        EXPECT_LT(r.seconds, 4.0) << command << "\n" << r;
    }
}

// A step the unit never acknowledges goes out three times in all; then the write stops, saying
// which step and what the unit last sent, with the status for no answer.
TEST(CtlNoAnswer, AStepNeverAcknowledgedStopsTheWriteAndSaysWhich)
{
    // With unansweredGroup set to 10, the unit never acknowledges that group's write.
    SimTracker device(Obd);
    SimTracker::Dialect dialect;
    dialect.unansweredGroup = 10;
    device.setDialect(dialect);
    auto unit = startSim(std::move(device));
    QTemporaryDir dir;
    // FFFF7F rather than the new unit's FFFFFF, so the report map has to be written and the write
    // actually starts.
    const QString file = writeFile(dir, "p.json", R"({"report_map": "FFFF7F"})");
    const CtlRun r =
        ctl({"--port", portOf(*unit), "--poll-ms", Poll, "--timeout", "30", "apply", file});
    EXPECT_EQ(r.status, 4) << r;
    EXPECT_NE(r.err.find("sem confirmação do passo 2 de 11"), std::string::npos) << r;
    EXPECT_NE(r.err.find("após 3 envios; a unidade enviou por último"), std::string::npos) << r;
    EXPECT_NE(r.err.find("configurada só em parte"), std::string::npos) << r;
    const std::vector<std::string> writes = configurationWrites(*unit);
    // Exactly three commands start with AT^PRG;;10;80#, matching the "3 envios" of the message.
    EXPECT_EQ(std::count_if(writes.begin(), writes.end(),
                            [](const std::string &c) { return c.rfind("AT^PRG;;10;80#", 0) == 0; }),
              3)
        << r;
    // No command starts with AT^PRG;;10;81#, so the write went no further than the step it stopped
    // on.
    EXPECT_EQ(std::count_if(writes.begin(), writes.end(),
                            [](const std::string &c) { return c.rfind("AT^PRG;;10;81#", 0) == 0; }),
              0)
        << r;
}

// The line is cut on the first write command and stays away for an hour, so it is gone for the
// rest of the test.
TEST(CtlNoAnswer, UnitUnpluggedDuringTheWriteIsStatusFour)
{
    // Through a link that goes with the cable: the freed pseudo-terminal may be given to another
    // test's unit meanwhile, and reopening it by its own path would reach that unit.
    QTemporaryDir dir;
    PtyTracker::Options options;
    // The tool is given a link inside the test's own folder, so the tool reaches this unit only
    // while its cable is in.
    options.linkPath = (dir.path() + "/porta").toStdString();
    options.unplugOn = "AT^PRG;;10;80#"; // within the write, whatever the polls before it
    options.replugDelay = std::chrono::hours(1);
    auto unit = startSim(SimTracker(Obd), options);
    const QString file = writeFile(dir, "p.json", R"({"report_map": "FFFFFF"})");
    const CtlRun r = ctl({"--port", QString::fromStdString(options.linkPath), "--poll-ms", Poll,
                          "--timeout", "8", "apply", file});
    // Status 4 in under 11 s with an 8 s timeout. The messages must say "configured only in part"
    // and not "no answer", because some writes did reach the unit.
    EXPECT_EQ(r.status, 4) << r;
    EXPECT_LT(r.seconds, 11.0) << r;
    EXPECT_FALSE(configurationWrites(*unit).empty()) << "the line went before the write began";
    // Not a unit that never answered: one that may now hold part of the profile.
    EXPECT_NE(r.err.find("configurada só em parte"), std::string::npos) << r;
    EXPECT_EQ(r.err.find("sem resposta"), std::string::npos) << r;
}

// Where the cable comes out and which quorvelctl command is running when it does.
struct OtherUnit
{
    const char *name;
    const char *command; // the cable comes out on the first command so named
    const char *ctlCommand;
};

void PrintTo(const OtherUnit &c, std::ostream *os)
{
    *os << c.name;
}

class CtlOtherUnit : public ::testing::TestWithParam<OtherUnit>
{
};

// Another unit behind the name once the line is back is never taken for the first: the command
// ends with a status of its own, not that of a unit that stopped answering.
TEST_P(CtlOtherUnit, AfterThePulledCableIsStatusSixAndNotTakenForTheFirst)
{
    // Copied out of GetParam, and the link path is kept in a local, so the plugger thread uses its
    // own values.
    const OtherUnit c = GetParam();
    QTemporaryDir dir;
    const std::string link = (dir.path() + "/porta").toStdString();
    PtyTracker::Options options;
    options.linkPath = link;
    options.unplugOn = c.command;
    options.replugDelay = std::chrono::hours(1);
    auto first = startSim(SimTracker(Obd, "111"), options);
    // Once the first unit's line is gone, another unit appears under the same name.
    std::unique_ptr<PtyTracker> second;
    // Polls every 5 ms, for at most 20 s, until the first unit's link is gone, then starts a
    // second unit, with ESN 222, under the same link. The thread writes `second`; the test reads
    // it only after join.
    std::thread plugger([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::filesystem::is_symlink(link) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        PtyTracker::Options other;
        other.linkPath = link;
        second = startSim(SimTracker(Obd, "222"), other);
    });
    const QString file = writeFile(dir, "p.json", R"({"report_map": "FFFFFF"})");
    QStringList args{
        "--port", QString::fromStdString(link), "--poll-ms", Poll, "--timeout", "20", c.ctlCommand};
    if (std::string(c.ctlCommand) == "apply")
        args << file;
    // The command runs in this thread while the plugger waits for the link to go.
    const CtlRun r = ctl(args);
    // Joined before `second` is used, so the second unit has started and the thread's write to the
    // pointer is complete.
    plugger.join();
    // Status 6, and the message names both ESNs. Nothing is printed on standard output and nothing
    // is written to the second unit, so no data from the wrong unit is passed on.
    EXPECT_EQ(r.status, 6) << r;
    EXPECT_NE(r.err.find("ESN 222 em vez de 111"), std::string::npos) << r;
    EXPECT_TRUE(r.out.empty()) << "printed another unit's profile\n" << r;
    EXPECT_TRUE(configurationWrites(*second).empty()) << "wrote to a unit it was not asked to";
}

INSTANTIATE_TEST_SUITE_P(
    Table, CtlOtherUnit,
    ::testing::Values(OtherUnit{"ApplyDuringTheWrite", "AT^PRG;;10;80#", "apply"},
                      OtherUnit{"ReadDuringTheReadBack", "AT^CMD;;05;07", "read"}),
    [](const auto &info) { return std::string(info.param.name); });

// Where the cable comes out and which command is running when it does; the cable comes back after
// 500 ms.
struct Replug
{
    const char *name;
    const char *command; // the cable comes out after the answer to the first command so named
    const char *ctlCommand;
};

void PrintTo(const Replug &c, std::ostream *os)
{
    *os << c.name;
}

class CtlLostLine : public ::testing::TestWithParam<Replug>
{
};

// The cable is pulled and plugged back half a second later: the tool says so and carries on;
// apply writes the profile again and verifies it.
TEST_P(CtlLostLine, CarriesOnWhenTheLineComesBack)
{
    // The line goes after the answer to the named command and is back 500 ms later, well inside
    // the 30 s timeout.
    const Replug c = GetParam();
    QTemporaryDir dir;
    PtyTracker::Options options;
    options.linkPath = (dir.path() + "/porta").toStdString();
    options.unplugOn = c.command;
    options.replugDelay = 500ms;
    auto unit = startSim(SimTracker(Obd), options);
    // FFFFBF differs from a new unit's map, so after the line comes back apply has real work to
    // redo.
    const QString file = writeFile(dir, "p.json", R"({"report_map": "FFFFBF"})");
    QStringList args{"--port", QString::fromStdString(options.linkPath), "--poll-ms", Poll,
                     "--timeout", "30", c.ctlCommand};
    if (std::string(c.ctlCommand) == "apply")
        args << file;
    const CtlRun r = ctl(args);
    EXPECT_EQ(r.status, 0) << r;
    // A generation of 2 means the line came back exactly once, so the cable was really pulled and
    // replugged.
    EXPECT_EQ(unit->lineGeneration(), 2) << r;
    EXPECT_NE(r.err.find("linha perdida na porta"), std::string::npos) << r;
    // apply must leave the new map stored and verified. read must write nothing and still print a
    // profile.
    if (std::string(c.ctlCommand) == "apply") {
        EXPECT_EQ(storedOf(*unit).reportMap, 0xFFFFBFu) << r;
        EXPECT_NE(r.out.find("configurado e verificado"), std::string::npos) << r;
    } else {
        EXPECT_TRUE(configurationWrites(*unit).empty()) << r;
        EXPECT_NE(r.out.find("report_map"), std::string::npos) << r;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CtlLostLine,
    ::testing::Values(Replug{"ReadDuringIdentification", "AT^$PSTGetCsv", "read"},
                      Replug{"ReadDuringTheReadBack", "AT^CMD;;05;07", "read"},
                      Replug{"ApplyDuringIdentification", "AT^CMD;;03;04", "apply"},
                      Replug{"ApplyDuringTheWrite", "AT^PRG;;10;81#", "apply"}),
    [](const auto &info) { return std::string(info.param.name); });

// A model, a report map with its first bit cleared, and the command to run against it.
struct WithoutMap
{
    const char *name;
    const char *model;
    std::uint32_t map;
    const char *command;
};

void PrintTo(const WithoutMap &c, std::ostream *os)
{
    *os << c.name;
}

class CtlReadOnly : public ::testing::TestWithParam<WithoutMap>
{
};

// A unit whose reports carry no report map (bit 0 cleared) or a short one answers every poll, but
// its configuration cannot be read back: read and monitor say why within a few reports, with a
// status of their own, and never correct the map themselves.
TEST_P(CtlReadOnly, UnitWithoutAReportMapIsSaidSoAndNeverWritten)
{
    // FFFFFC clears bits 0 and 1 and FFFFFE clears bit 0 only. Either way the unit still answers,
    // so the test checks that this is not mistaken for silence.
    const WithoutMap c = GetParam();
    SimTracker device(c.model);
    device.setReportMap(c.map);
    auto unit = startSim(std::move(device));
    const CtlRun r =
        ctl({"--port", portOf(*unit), "--poll-ms", Poll, "--timeout", "25", c.command});
    // Status 5, in under 10 s although the timeout is 25 s. Nothing is printed and nothing is
    // written, and the map on the unit is still the one the test set.
    EXPECT_EQ(r.status, 5) << r;
    EXPECT_NE(r.err.find("a unidade não envia o mapa de relatório: corrija-o com apply ou na "
                         "janela"),
              std::string::npos)
        << r;
    EXPECT_EQ(r.err.find("sem resposta"), std::string::npos) << r;
    EXPECT_LT(r.seconds, 10) << r;
    EXPECT_TRUE(r.out.empty()) << r;
    EXPECT_TRUE(configurationWrites(*unit).empty()) << r;
    EXPECT_EQ(unit->withDevice([](SimTracker &d) { return d.reportMap(); }), c.map);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CtlReadOnly,
    ::testing::Values(WithoutMap{"ReadNoMapField", Obd, 0xFFFFFC, "read"},
                      WithoutMap{"MonitorNoMapField", Obd, 0xFFFFFC, "monitor"},
                      // The first value is then the model, five characters: a map that is short.
                      WithoutMap{"ReadShortMapField", Other, 0xFFFFFE, "read"},
                      WithoutMap{"MonitorShortMapField", Other, 0xFFFFFE, "monitor"}),
    [](const auto &info) { return std::string(info.param.name); });

// A unit that answers every poll with a report short of a field: monitor says the reports are
// unreadable, and why (the session's reason for the newest), with a status of its own; it is no
// silence.
TEST(CtlMonitor, ReportsThatComeButCannotBeReadAreSaidSo)
{
    // damageEvery of 1 damages every report, so not one is usable.
    PtyTracker::Options options;
    options.damage = {"missing-field"};
    options.damageEvery = 1;
    auto unit = startSim(SimTracker(Obd), options);
    const CtlRun r =
        ctl({"--port", portOf(*unit), "--poll-ms", Poll, "--timeout", "3", "monitor"});
    // Status 8 is for reports that come but cannot be read. The message counts the 3 s of the
    // timeout and says "none usable", and it must not be taken for silence.
    EXPECT_EQ(r.status, 8) << r;
    // Every report field is on: the field gone before field 24 moves the assign map.
    EXPECT_NE(r.err.find("relatórios ilegíveis: mapa de atribuição danificado ("),
              std::string::npos)
        << r;
    EXPECT_NE(r.err.find(" em 3 s, nenhum utilizável)"), std::string::npos) << r;
    EXPECT_EQ(r.err.find("sem resposta"), std::string::npos) << r;
    EXPECT_TRUE(r.out.empty()) << r;
}

// A full disk: the old profile stays whole and read says it could not be written.
TEST(CtlRead, ProfileThatCannotBeWrittenLeavesTheOldOneAndFails)
{
    // The test is skipped with FullDisk's own reason where no full disk can be made.
    quorvel::testing::FullDisk disk;
    if (!disk.unavailable().empty())
        GTEST_SKIP() << disk.unavailable();
    const QString old = QString::fromStdString(disk.path("old.json"));
    // The old profile is written before the disk is filled, so only the new write runs out of
    // space.
    const QByteArray before = R"({"report_map": "FFFFFF"})";
    {
        QFile file(old);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    ASSERT_TRUE(disk.fill());
    auto unit = startSim(SimTracker(Obd));
    // read must fail and leave the old file exactly as it was, so a failed write must not cut it
    // short.
    const CtlRun r = ctl({"--port", portOf(*unit), "--poll-ms", Poll, "read", "-o", old});
    EXPECT_NE(r.status, 0) << r;
    EXPECT_NE(r.err.find("não foi possível gravar"), std::string::npos) << r;
    QFile file(old);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST(CtlApply, EightUnitsAtOnce)
{
    // The same profile goes to one unit and then to eight at once; it names no PIDs and nothing
    // specific to one model, so units of both models can take it.
    const QByteArray profile =
        R"({"report_map": "FFFFFF", "small": ["PWR_VOLT", "BCK_VOLT", "CONN_RAT"],
            "medium": ["TRIP_DIST", "GPS_ODOM", "VDOP"], "large": ["VAZIO"]})";
    QTemporaryDir dir;
    const QString file = writeFile(dir, "frota.json", profile);
    // The codes the profile's field names map to, in slot order. "VAZIO" yields code 0 in an
    // enabled large slot. The ten PIDs are empty strings.
    Stored expected;
    expected.reportMap = 0xFFFFFF;
    expected.small = {2, 1, 80};
    expected.medium = {2, 1, 23};
    expected.large = {0};
    expected.pids = std::vector<std::string>(10);

    // One unit alone first: it checks the expected configuration and gives a time to set against
    // the eight.
    auto single = startSim(SimTracker(Obd, "100"));
    const CtlRun one =
        ctl({"--port", portOf(*single), "--poll-ms", Poll, "--timeout", "40", "apply", file});
    ASSERT_EQ(one.status, 0) << one;
    EXPECT_EQ(storedOf(*single), expected);

    std::vector<std::unique_ptr<PtyTracker>> units;
    QStringList arguments{"--poll-ms", Poll, "--timeout", "40"};
    // The models alternate: even i is the KV4820 and odd i the KR41B. The ESNs are 200 to 207, so
    // all eight are different units.
    for (int i = 0; i < 8; ++i) {
        units.push_back(startSim(SimTracker(i % 2 ? Other : Obd, std::to_string(200 + i))));
        arguments << "--port" << portOf(*units.back());
    }
    arguments << "apply" << file;
    const CtlRun eight = ctl(arguments);
    EXPECT_EQ(eight.status, 0) << eight;
    for (const auto &unit : units) {
        EXPECT_NE(eight.out.find(unit->devicePath() + ": configurado e verificado"),
                  std::string::npos)
            << eight;
        EXPECT_EQ(storedOf(*unit), expected) << unit->devicePath();
    }
    // Times are printed and recorded as test properties only; no assertion depends on them.
    std::cout << "[ timing ] apply to 1 unit: " << one.seconds
              << " s; to 8 units at once: " << eight.seconds << " s\n";
    ::testing::Test::RecordProperty("seconds_one", std::to_string(one.seconds));
    ::testing::Test::RecordProperty("seconds_eight", std::to_string(eight.seconds));
}

// With --count 3, monitor prints a header and three rows, so four lines in all.
TEST(CtlMonitor, CsvRowsNameTheFieldsAndDecodeTheSlots)
{
    auto unit = startSim(SimTracker(Obd));
    const CtlRun r = ctl({"--port", portOf(*unit), "--poll-ms", Poll, "--count", "3", "monitor"});
    ASSERT_EQ(r.status, 0) << r;
    const QStringList lines = QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << r;
    const QStringList header = lines.at(0).split(',');
    EXPECT_EQ(header.mid(0, 3), (QStringList{"received_at", "REPORT_MAP", "MODEL"}));
    // OBD slots by PID code and unit: engine speed, vehicle speed, odometer.
    EXPECT_EQ(header.mid(header.size() - 7),
              (QStringList{"ASSIGN_MAP", "BCK_VOLT", "PWR_VOLT", "GPS_ODOM", "OBD_0C_rpm",
                           "OBD_0D_kmh", "OBD_A6_km"}));
    // The first cell is a timestamp with milliseconds, followed by the comma.
    static const QRegularExpression time(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3},"));
    static const QRegularExpression plain(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    for (int row = 1; row <= 3; ++row) {
        const QString line = lines.at(row);
        EXPECT_TRUE(time.match(line).hasMatch()) << line.toStdString();
        // Plain numbers: no quotes, no grouping, no unit.
        EXPECT_FALSE(line.contains('"')) << line.toStdString();
        const QStringList cells = line.split(',');
        ASSERT_EQ(cells.size(), header.size()) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral(",FFFFFF,KV4820,1.03,"))) << line.toStdString();
        // Starts at header.size() - 3, so only OBD_0C_rpm, OBD_0D_kmh and OBD_A6_km must be plain
        // numbers.
        for (qsizetype c = header.size() - 3; c < header.size(); ++c)
            EXPECT_TRUE(plain.match(cells.at(c)).hasMatch())
                << header.at(c).toStdString() << "=" << cells.at(c).toStdString();
        // The cell is found by its header name, so the column's position does not matter.
        EXPECT_EQ(cells.at(header.indexOf("BCK_VOLT")), "4.12");
    }
    EXPECT_TRUE(configurationWrites(*unit).empty());
}

// text-csv keeps the slot names in the header and the values with their units as text.
TEST(CtlMonitor, TextCsvKeepsTheWindowsTexts)
{
    auto unit = startSim(SimTracker(Obd));
    const CtlRun r = ctl({"--port", portOf(*unit), "--poll-ms", Poll, "--count", "3", "--format",
                          "text-csv", "monitor"});
    ASSERT_EQ(r.status, 0) << r;
    const QStringList lines = QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << r;
    const QStringList header = lines.at(0).split(',');
    EXPECT_EQ(header.mid(0, 3), (QStringList{"received_at", "REPORT_MAP", "MODEL"}));
    EXPECT_EQ(header.mid(header.size() - 7),
              (QStringList{"ASSIGN_MAP", "BCK_VOLT", "PWR_VOLT", "GPS_ODOM", "OBD_PID_#1",
                           "OBD_PID_#2", "OBD_PID_#6"}));
    for (int row = 1; row <= 3; ++row) {
        // Values hold no comma here except a grouped odometer, which is quoted.
        const QString line = lines.at(row);
        EXPECT_TRUE(line.contains(QStringLiteral(",FFFFFF,KV4820,1.03,"))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral(",4.12,"))) << line.toStdString();
        // PID 0C decodes to engine speed.
        EXPECT_TRUE(line.contains(QStringLiteral(" RPM,"))) << line.toStdString();
    }
    EXPECT_TRUE(configurationWrites(*unit).empty());
}

// Each line is one JSON object. The unit of a numeric key is given once, under "units", and not
// inside the value.
TEST(CtlMonitor, JsonLinesAreObjects)
{
    auto unit = startSim(SimTracker(Obd));
    const CtlRun r = ctl({"--port", portOf(*unit), "--poll-ms", Poll, "--count", "2", "--format",
                          "json", "monitor"});
    ASSERT_EQ(r.status, 0) << r;
    const QStringList lines = QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r;
    for (const QString &line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        EXPECT_EQ(o.value("MODEL").toString(), QStringLiteral("KV4820")) << line.toStdString();
        // Numbers as numbers, the unit once for its key.
        EXPECT_TRUE(o.value("OBD_0C_rpm").isDouble()) << line.toStdString();
        EXPECT_EQ(o.value("units").toObject().value("OBD_0C_rpm").toString(), "RPM");
        EXPECT_DOUBLE_EQ(o.value("BCK_VOLT").toDouble(), 4.12);
    }
}

// Units of both models with every report field and every slot enabled, the slots holding the
// fields of the model's lists and, on the KV4820, PIDs the vehicle offers and two it does not
// (one decoded, one without decoding): every line passes a strict JSON parser, every value the
// unit gives as a number is a JSON number, and the PIDs the vehicle lacks are null.
TEST(CtlMonitor, JsonIsStrictWithEveryFieldEnabled)
{
    // Every report field is on and assign map 0x7FFFFFFF sets bits 0 to 30. That covers all small
    // slots (bits 0 to 9), all medium slots (15 to 22) and all large slots (23 to 30).
    for (const char *model : {Obd, Other}) {
        SimTracker device(model);
        device.setReportMap(0xFFFFFF);
        device.setAssignMap(0x7FFFFFFF);
        const quorvel::catalog::FieldLists &lists = quorvel::catalog::fieldListsFor(model);
        // The lambda takes the list by value, so the catalog's own list is left as it is.
        // stable_partition moves the OBD_PID items first and keeps their order. Slot n takes item
        // n-1, and 0 once the list runs out.
        const auto code = [](std::vector<quorvel::catalog::FieldItem> items, int slot) {
            // Past "" and "VAZIO", the OBD slots first; "VAZIO" again where the list runs out.
            items.erase(items.begin(), items.begin() + 2);
            std::stable_partition(items.begin(), items.end(), [](const auto &item) {
                return item.text.starts_with("OBD_PID");
            });
            const std::size_t i = static_cast<std::size_t>(slot) - 1;
            return i < items.size() ? items[i].code : 0;
        };
        for (int slot = 1; slot <= 10; ++slot)
            device.setSlotCode(Size::Small, slot, code(lists.small, slot));
        for (int slot = 1; slot <= 8; ++slot) {
            device.setSlotCode(Size::Medium, slot, code(lists.medium, slot));
            device.setSlotCode(Size::Large, slot, code(lists.large, slot));
        }
        // Ten PIDs, and the vehicle offers all but 2F and 10.
        if (std::string(model) == Obd) {
            const char *const pids[] = {"0C", "0D", "05", "2F", "5C", "A6", "10", "01", "1F", "42"};
            for (int entry = 0; entry < 10; ++entry)
                device.setPidEntry(entry, pids[entry]);
            // Neither the fuel level nor the air flow is offered by the vehicle.
            device.setSupportedPids({0x0C, 0x0D, 0x05, 0x5C, 0xA6, 0x01, 0x1F, 0x42});
        }
        auto unit = startSim(std::move(device));
        const CtlRun r = ctl({"--port", portOf(*unit), "--poll-ms", Poll, "--count", "2",
                              "--format", "json", "monitor"});
        ASSERT_EQ(r.status, 0) << model << "\n" << r;
        const QStringList lines = QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << r;
        for (const QString &line : lines) {
            // Every line must parse with no error; the failure shows the parser's reason, the
            // offset and the line.
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError)
                << model << ": " << error.errorString().toStdString() << " at " << error.offset
                << " in " << line.toStdString();
            const QJsonObject o = doc.object();
            // These report fields must come out as JSON numbers for both models.
            for (const char *key : {"LAT", "LON", "SPD", "CRS", "SATT", "RX_LVL"})
                EXPECT_TRUE(o.value(key).isDouble())
                    << model << " " << key << " in " << line.toStdString();
            EXPECT_EQ(o.value("MODEL").toString(), model);
            if (std::string(model) == Obd) {
                EXPECT_TRUE(o.value("OBD_0C_rpm").isDouble()) << line.toStdString();
                EXPECT_TRUE(o.value("OBD_42_V").isDouble()) << line.toStdString();
                // A PID with no formula (the monitor status): its raw value, or null.
                EXPECT_EQ(o.value("OBD_01").toString().size(), 8) << line.toStdString();
                int unavailable = 0;
                // Every OBD key must be a number, null, or an 8-character raw value that is not
                // FFFFFFFF.
                for (auto it = o.begin(); it != o.end(); ++it) {
                    if (!it.key().startsWith("OBD_"))
                        continue;
                    const QJsonValue v = it.value();
                    EXPECT_TRUE(
                        v.isDouble() || v.isNull() ||
                        (v.isString() && v.toString().size() == 8 && v.toString() != "FFFFFFFF"))
                        << it.key().toStdString() << " in " << line.toStdString();
                    unavailable += v.isNull() ? 1 : 0;
                }
                // 2F and 10, which the vehicle lacks (nor does the window list them, so their
                // slots keep the names OBD_PID_#4 and OBD_PID_#7).
                EXPECT_EQ(unavailable, 2) << "the PIDs the vehicle lacks: " << line.toStdString();
            }
        }
    }
}

// Reboot prints the unit's ESN, sends the reboot command, and leaves the unit silent at the
// tracker's current time.
TEST(CtlReboot, SendsTheRebootAndSeesItAcknowledged)
{
    auto unit = startSim(SimTracker(Obd));
    const CtlRun r = ctl({"--port", portOf(*unit), "--poll-ms", Poll, "reboot"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_NE(r.out.find("ESN 123456789012345"), std::string::npos) << r;
    EXPECT_TRUE(received(*unit, "AT^CMD;;03;03"));
    EXPECT_TRUE(unit->withDevice([&](SimTracker &d) { return d.isSilent(unit->now()); }));
}

// Runs the built program as its own process, so that main's exit codes and output streams are
// tested as well as runCtl.
TEST(CtlProgram, RunsAsItsOwnProcess)
{
    auto unit = startSim(SimTracker(Obd, "4711"));
    QProcess ctlProcess;
    ctlProcess.start(QStringLiteral(QUORVELCTL_PATH),
                     {"--port", portOf(*unit), "--poll-ms", Poll, "identify"});
    ASSERT_TRUE(ctlProcess.waitForFinished(20000));
    EXPECT_EQ(ctlProcess.exitCode(), 0) << ctlProcess.readAllStandardError().toStdString();
    EXPECT_EQ(ctlProcess.readAllStandardOutput(), QByteArray("KV4820\n4711\n1.03\n"));

    // The same QProcess is reused once the first run has finished; the absent port again gives
    // status 3.
    ctlProcess.start(QStringLiteral(QUORVELCTL_PATH), {"--port", "/dev/quorvel-absent", "read"});
    ASSERT_TRUE(ctlProcess.waitForFinished(20000));
    EXPECT_EQ(ctlProcess.exitCode(), 3);
}

// Qt's headings and messages about the command line are in the tools' Portuguese whatever the
// locale: a Brazilian one, an English or C one, another language's.
TEST(ToolPrograms, HelpAndUsageErrorsSpeakOneLanguage)
{
    // A program, the locale it runs under, and its positional argument's name, if it has one.
    struct Case
    {
        const char *program;
        const char *locale;
        const char *argument; // the program's one positional argument, if any
    };
    const Case cases[] = {
        {QUORVELCTL_PATH, "pt_BR.UTF-8", "comando"}, {QUORVELCTL_PATH, "C", "comando"},
        {QUORVELCTL_PATH, "en_US.UTF-8", "comando"}, {QUORVEL_SIM_PATH, "pt_BR.UTF-8", nullptr},
        {QUORVELCTL_PATH, "de_DE.UTF-8", "comando"}, {QUORVEL_SIM_PATH, "C.UTF-8", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " under " + c.locale);
        // LC_ALL and LANG both take the case's locale. LANGUAGE is removed so that a value from
        // the calling environment cannot choose a language of its own.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LC_ALL", c.locale);
        environment.insert("LANG", c.locale);
        environment.remove("LANGUAGE");
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QString::fromUtf8(c.program), {"--help"});
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitCode(), 0);
        const QString help = QString::fromUtf8(program.readAllStandardOutput());
        const QString name = QFileInfo(c.program).fileName();
        // The usage line may show a path before the program's name, but it must start with the
        // Portuguese heading and options mark.
        EXPECT_TRUE(
            QRegularExpression("^Uso: \\S*" + name + " \\[opções\\]").match(help).hasMatch())
            << help.toStdString();
        EXPECT_TRUE(help.contains("\nOpções:\n")) << help.toStdString();
        // The arguments heading is looked for only where the program has a positional argument;
        // the simulator has none.
        if (c.argument) {
            EXPECT_TRUE(help.contains(QStringLiteral("\nArgumentos:\n  %1").arg(c.argument)))
                << help.toStdString();
        }
        for (const char *english : {"Usage:", "Options:", "Arguments:", "Displays"})
            EXPECT_FALSE(help.contains(english)) << english << "\n" << help.toStdString();

        // An unknown option gives exit code 2, and the message names the option without Qt's
        // English wording.
        program.start(QString::fromUtf8(c.program), {"--bogus"});
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitCode(), 2);
        const QString error = QString::fromUtf8(program.readAllStandardError());
        EXPECT_TRUE(error.contains("bogus")) << error.toStdString();
        EXPECT_FALSE(error.contains("Unknown option")) << error.toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// Files, ports and device text

// An -o that cannot take a profile is found before the port is opened: nothing goes to the unit
// and nothing under the name changes.
TEST(CtlRead, OutputThatCannotTakeTheProfileCostsNoDialogue)
{
    // Every -o here is refused before the port is opened. The check at the end that the unit
    // received no commands at all is what proves it.
    auto unit = startSim(SimTracker(Obd));
    QTemporaryDir dir;
    const QString victim = writeFile(dir, "victim", "kept\n");
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString dangling = dir.filePath("dangling.json");
    // A link to a file that does not exist; writing through it must not make nowhere.json.
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere.json"), dangling));
    struct Case
    {
        QString path;
        const char *reason;
    };
    // A FIFO, a folder, a dangling link, a missing folder and a path under a regular file; each
    // has its own reason in the message.
    std::vector<Case> cases{
        {fifo, "FIFO"},
        {dir.path(), "pasta"},
        {dangling, "não existe"},
        {dir.filePath("missing/p.json"), "não existe"},
        {victim + "/p.json", "não é uma pasta"},
    };
    // Making a device node needs root, so without it that case is left out and a note is printed.
    if (::geteuid() == 0) {
        // The numbers of /dev/null, made in the test's own folder.
        const QString node = dir.filePath("null");
        // Major 1 and minor 3, made as a character device in the test's own folder rather than
        // pointing at the system's device.
        ASSERT_EQ(::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
        cases.push_back({node, "dispositivo"});
    } else {
        std::cout << "[ skipped ] -o to a device node: making one needs root\n";
    }
    for (const Case &c : cases) {
        const CtlRun r = ctl({"--port", portOf(*unit), "--poll-ms", Poll, "read", "-o", c.path});
        EXPECT_EQ(r.status, 2) << c.path.toStdString() << "\n" << r;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.path.toStdString() << "\n" << r;
        EXPECT_TRUE(r.out.empty()) << r;
    }
    // Not one command reached the unit over the whole loop.
    EXPECT_TRUE(unit->receivedCommands().empty());
    // Neither the link's missing target nor a regular file in place of the FIFO was made.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere.json")));
    EXPECT_EQ(QFileInfo(fifo).isFile(), false);
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept\n");
}

// "-" sends the profile to standard output, exactly as no -o does.
TEST(CtlRead, OutputToStandardOutputOrThroughALinkToAFile)
{
    auto unit = startSim(SimTracker(Other));
    const CtlRun plain = ctl({"--port", portOf(*unit), "--poll-ms", Poll, "read"});
    ASSERT_EQ(plain.status, 0) << plain;
    const CtlRun dash = ctl({"--port", portOf(*unit), "--poll-ms", Poll, "read", "-o", "-"});
    EXPECT_EQ(dash.status, 0) << dash;
    EXPECT_EQ(dash.out, plain.out);

    QTemporaryDir dir;
    const QString target = writeFile(dir, "old.json", "an old profile");
    const QString link = dir.filePath("current.json");
    ASSERT_TRUE(QFile::link(target, link));
    // Writing through a link keeps the link and replaces the content of the file it points to with
    // the profile.
    const CtlRun viaLink = ctl({"--port", portOf(*unit), "--poll-ms", Poll, "read", "-o", link});
    EXPECT_EQ(viaLink.status, 0) << viaLink;
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().toStdString(), plain.out);
}

// Both the port's own path and a link to it are refused as the system console, with status 3,
// before any command is sent.
TEST(CtlPortFailure, ConsoleIsNeverOpenedUnderAnyName)
{
    auto unit = startSim(SimTracker(Obd));
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyCONSOLE");
    ASSERT_TRUE(QFile::link(portOf(*unit), link));
    // This unit's line stands for the console, so that no test depends on the machine's own.
    quorvel::portidentity::setConsoleDevicesForTests(QStringList{portOf(*unit)});
    const CtlRun direct = ctl({"--port", portOf(*unit), "--poll-ms", Poll, "identify"});
    const CtlRun linked = ctl({"--port", link, "--poll-ms", Poll, "identify"});
    quorvel::portidentity::setConsoleDevicesForTests(std::nullopt);
    for (const CtlRun &r : {direct, linked}) {
        EXPECT_EQ(r.status, 3) << r;
        EXPECT_NE(r.err.find("console do sistema"), std::string::npos) << r;
    }
    EXPECT_TRUE(unit->receivedCommands().empty());
}

// Two --port names for one device are refused with status 2 before any command goes to the unit.
TEST(CtlApply, SamePortUnderTwoNamesIsRefusedBeforeAnythingIsSent)
{
    auto unit = startSim(SimTracker(Obd));
    QTemporaryDir dir;
    const QString profile = writeFile(dir, "p.json", R"({"report_map": "FFFFFF"})");
    const QString link = dir.filePath("unit");
    ASSERT_TRUE(QFile::link(portOf(*unit), link));
    const CtlRun r =
        ctl({"--port", portOf(*unit), "--port", link, "--poll-ms", Poll, "apply", profile});
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_NE(r.err.find("mesmo dispositivo"), std::string::npos) << r;
    EXPECT_TRUE(unit->receivedCommands().empty());
}

// A unit whose version carries a formula, an escape sequence and a bell: the terminal, the CSV
// and the traffic log all get them as visible text.
TEST(CtlMonitor, DeviceTextReachesTerminalCsvAndLogEscaped)
{
    // The version holds a leading "=", an ESC sequence and a BEL.
    auto unit = startSim(SimTracker(Obd, "4711", "=1+2\x1b[31m\x07"));
    QTemporaryDir logs;
    const CtlRun r = ctl({"--port", portOf(*unit), "--poll-ms", Poll, "--log", logs.path(),
                          "--count", "1", "monitor"});
    ASSERT_EQ(r.status, 0) << r;
    // The CSV holds no raw ESC or BEL. The cell shows them as \x text and is preceded by an
    // apostrophe, so the leading "=" does not start a formula.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r;
    EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r;
    EXPECT_NE(r.out.find(",'=1+2\\x1b[31m\\x07,"), std::string::npos) << r;

    const CtlRun id = ctl({"--port", portOf(*unit), "--poll-ms", Poll, "identify"});
    ASSERT_EQ(id.status, 0) << id;
    // identify prints the same escaping, without the apostrophe the CSV adds.
    EXPECT_EQ(id.out, "KV4820\n4711\n=1+2\\x1b[31m\\x07\n");

    const QStringList files = QDir(logs.path()).entryList({"quorvel_*.txt"});
    ASSERT_EQ(files.size(), 1);
    QFile log(QDir(logs.path()).filePath(files.first()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // The log file gets the same visible escapes and no raw control characters.
    EXPECT_FALSE(text.contains('\x1b'));
    EXPECT_FALSE(text.contains('\x07'));
    EXPECT_TRUE(text.contains("=1+2\\x1b[31m\\x07")) << text.toStdString();
}

// A --log that cannot be written is said once on stderr; the command still does its work and
// its exit status is the unit's.
TEST(CtlLog, UnusableLogIsSaidOnceAndTheCommandGoesOn)
{
    // Both folders are unusable: the first path runs under a regular file, and the second folder
    // holds today's log name as a link to the victim file.
    QTemporaryDir dir;
    const QString victim = writeFile(dir, "victim", "kept\n");
    const QString planted = dir.filePath("planted");
    ASSERT_TRUE(QDir(dir.path()).mkdir("planted"));
    // Built from today's date as yyyyMMdd, the name the day's log would take.
    const QString dayFile =
        QStringLiteral("quorvel_%1.txt").arg(QDate::currentDate().toString("yyyyMMdd"));
    ASSERT_TRUE(QFile::link(victim, QDir(planted).filePath(dayFile)));
    struct Case
    {
        QString folder;
        const char *reason;
    };
    const Case cases[] = {
        {victim + "/Logs", "Não foi possível gravar o log"},
        {planted, "link simbólico"},
    };
    for (const Case &c : cases) {
        // A fresh unit for each case, so both runs start from the same unit state.
        auto unit = startSim(SimTracker(Obd, "4711"));
        const CtlRun r =
            ctl({"--port", portOf(*unit), "--poll-ms", Poll, "--log", c.folder, "identify"});
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_EQ(r.out, "KV4820\n4711\n1.03\n") << r;
        // The log problem is reported exactly once, yet identify still succeeds with its normal
        // output.
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r;
        EXPECT_EQ(QString::fromStdString(r.err).count("Não foi possível gravar o log"), 1) << r;
    }
    // The victim file must be unchanged, so the log was not written through the planted link.
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept\n");
}

} // namespace
