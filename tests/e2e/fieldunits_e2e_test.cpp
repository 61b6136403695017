// Units in the field word their answers in slightly different ways: a shorter acknowledgement,
// lower-case hex, a refusal named by the group-11 number, one more report field, a trailing ";",
// slow answers, other line ends. Each form, on both models, goes through what a technician's
// tool does with a unit: read its configuration, apply a profile and watch its reports. The real
// quorvelctl code and QSerialPort against the simulated unit on a pseudo-terminal.
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ctl.h"
#include "ptytracker.h"
#include "storedconfig.h"

using namespace std::chrono_literals;
using quorvel::sim::PtyTracker;
using quorvel::sim::SimTracker;
using quorvel::sim::Vehicle;
using Size = SimTracker::SlotSize;

namespace {

const char *const Obd = "KV4820";
const char *const Other = "KR41B";

struct CtlRun
{
    int status = -1;
    std::string out;
    std::string err;
};

std::ostream &operator<<(std::ostream &os, const CtlRun &r)
{
    return os << "status " << r.status << "\n--- out:\n" << r.out << "--- err:\n" << r.err;
}

CtlRun ctl(const QStringList &arguments)
{
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    CtlRun r;
    r.status = quorvel::ctl::runCtl(arguments, outStream, errStream);
    outStream.flush();
    errStream.flush();
    r.out = out.toStdString();
    r.err = err.toStdString();
    return r;
}


// A unit set up unlike a new one, its vehicle standing still so that its reports hold steady.
SimTracker configuredUnit(const std::string &model)
{
    SimTracker d = quorvel::testing::configuredUnit(model);
    Vehicle standing;
    standing.moving = false;
    d.setVehicle(standing);
    return d;
}

// What read prints for configuredUnit(model).
std::string configuredProfile(const std::string &model)
{
    if (model == Obd)
        return "{\n"
               "  \"model\": \"KV4820\",\n"
               "  \"report_map\": \"8F0FFF\",\n"
               "  \"small\": [\"TIME_ZONE\", \"DR_STAGE\", \"CONN_RAT\", \"\", \"\", \"\", \"\", "
               "\"\", \"\", \"\"],\n"
               "  \"medium\": [\"OBD_PID_#3\", \"HDOP\", \"OBD_VSS_ODOM\", \"\", \"\", \"\", "
               "\"\", \"\"],\n"
               "  \"large\": [\"OBD_PID_#9\", \"OBD_PID_#10\", \"\", \"\", \"\", \"\", \"\", "
               "\"\"],\n"
               "  \"pids\": [\"0D\", \"0C\", \"2F\", \"05\", \"04\", \"A6\", \"5C\", \"\", "
               "\"11\", \"10\"]\n"
               "}\n";
    return "{\n"
           "  \"model\": \"KR41B\",\n"
           "  \"report_map\": \"C3FFF1\",\n"
           "  \"small\": [\"TEMP-2\", \"ACC_X\", \"DID_REG\", \"ADC\", \"\", \"\", \"\", \"\", "
           "\"\", \"\"],\n"
           "  \"medium\": [\"PARK_ODOM\", \"KR41B_RS232_FUEL\", \"\", \"\", \"\", \"\", \"\", "
           "\"\"],\n"
           "  \"large\": [\"IMSI\", \"TEMP_ID3\", \"\", \"\", \"\", \"\", \"\", \"\"]\n"
           "}\n";
}

// A profile that changes every group the writer writes: maps, both halves of the assign list,
// and on the KV4820 the PID table.
struct Target
{
    const char *profile;
    std::uint32_t reportMap;
    std::vector<int> small, medium, large;
    std::vector<std::string> pids;
};

Target targetFor(const std::string &model)
{
    if (model == Obd)
        return {R"({"report_map": "FFFF7F", "small": ["BCK_VOLT", "PWR_VOLT", "TIME_ZONE"],
                    "medium": ["GPS_ODOM", "OBD_PID_#1", "OBD_PID_#2"],
                    "large": ["OBD_PID_#6", "OBD_PID_#7"],
                    "pids": ["0C", "0D", "05", "2F", "5C", "A6", "04", "", "", ""]})",
                0xFFFF7F,
                {1, 2, 22},
                {1, 7, 8},
                {10, 11},
                {"0C", "0D", "05", "2F", "5C", "A6", "04", "", "", ""}};
    // No TEMP_1: it swings with time even in a standing vehicle.
    return {R"({"report_map": "FFFF7F", "small": ["BCK_VOLT", "PWR_VOLT", "ADC"],
                "medium": ["GPS_ODOM", "TRIP_DIST"], "large": ["DRIVER_ID", "TEMP_ID3"]})",
            0xFFFF7F,
            {1, 2, 21},
            {1, 2},
            {1, 4},
            {}};
}

using Stored = quorvel::testing::StoredConfig;

// A unit without OBD has no PIDs to compare.
Stored storedOf(const SimTracker &d)
{
    Stored s = quorvel::testing::storedConfigOf(d);
    if (!d.isObdModel())
        s.pids.clear();
    return s;
}

QStringList split(const std::string &text, char separator)
{
    return QString::fromStdString(text).split(QLatin1Char(separator), Qt::SkipEmptyParts);
}

struct Variant
{
    const char *name;
    SimTracker::Dialect dialect;
    // A group-12 write the unit refuses (named by its group-11 number): apply must say so.
    const char *refused = nullptr;
    // Played under the sanitizers too, where every row costs several times as much.
    bool underSanitizers = false;
    // The tests' short poll period, or a longer one for a unit that takes its time: a poll
    // shorter than the unit's answers is a setting no tool uses (the standard one is 2000 ms).
    int pollMs = 200;
};

SimTracker::Dialect dialect(const std::function<void(SimTracker::Dialect &)> &set)
{
    SimTracker::Dialect d;
    set(d);
    return d;
}

const Variant Variants[] = {
    {"AsDesigned", {}},
    {"EchoesTheFirstEntry", dialect([](auto &d) { d.echoedEntries = 1; })},
    {"EchoesTwoEntries", dialect([](auto &d) { d.echoedEntries = 2; })},
    {"LowerCaseEcho", dialect([](auto &d) { d.lowerCaseEcho = true; })},
    {"RefusalNamedByGroup11", dialect([](auto &d) { d.refusalByGroup11 = true; }), "1240", true},
    {"ReportCheckValue", dialect([](auto &d) { d.reportCheck = true; })},
    {"TrailingSeparator", dialect([](auto &d) { d.trailingSeparator = true; })},
    {"SlowAnswers", dialect([](auto &d) { d.answerDelay = 300ms; }), nullptr, false, 1000},
    {"LinesEndInCr", dialect([](auto &d) { d.lineEnd = "\r"; })},
    {"LinesEndInLf", dialect([](auto &d) { d.lineEnd = "\n"; })},
    {"AllAtOnce", dialect([](auto &d) {
         d.echoedEntries = 1;
         d.lowerCaseEcho = true;
         d.reportCheck = true;
         d.trailingSeparator = true;
         d.answerDelay = 300ms;
         d.lineEnd = "\n";
     }),
     nullptr, true, 1000},
};

bool underSanitizers()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

struct Row
{
    const Variant *variant;
    const char *model;
};

void PrintTo(const Row &r, std::ostream *os)
{
    *os << r.variant->name << "/" << r.model;
}

class FieldUnit : public ::testing::TestWithParam<Row>
{
protected:
    void SetUp() override
    {
        if (underSanitizers() && !GetParam().variant->underSanitizers)
            GTEST_SKIP() << "played in the build without sanitizers";
        // apply records each unit in the user's ledger: this test's goes to a folder of its own.
        qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit());
    }

    QTemporaryDir m_data;
};

// Every command but the status poll, with the number of times the unit received it.
std::map<std::string, int> countCommands(const std::vector<std::string> &commands)
{
    std::map<std::string, int> count;
    for (const std::string &c : commands)
        if (c != "AT^CMD;;03;01")
            ++count[c];
    return count;
}

// monitor's CSV of a unit: the header and the rows, split into cells.
std::vector<QStringList> monitorRows(PtyTracker &unit, int count, const QString &poll)
{
    const CtlRun r = ctl({"--port", QString::fromStdString(unit.devicePath()), "--poll-ms", poll,
                          "--count", QString::number(count), "--timeout", "10", "monitor"});
    EXPECT_EQ(r.status, 0) << r;
    std::vector<QStringList> rows;
    for (const QString &line : split(r.out, '\n'))
        rows.push_back(line.split(QLatin1Char(',')));
    return rows;
}

TEST_P(FieldUnit, ReadApplyAndMonitorAsWithTheDesignedUnit)
{
    const Variant &variant = *GetParam().variant;
    const std::string model = GetParam().model;
    SimTracker device = configuredUnit(model);
    device.setDialect(variant.dialect);
    if (variant.refused)
        device.setForcedRefusals({variant.refused});
    PtyTracker unit(std::move(device));
    unit.start();
    const QString port = QString::fromStdString(unit.devicePath());
    const QString poll = QString::number(variant.pollMs);

    // read: the configuration exactly, and nothing written.
    const CtlRun read = ctl({"--port", port, "--poll-ms", poll, "--timeout", "30", "read"});
    EXPECT_EQ(read.status, 0) << read;
    EXPECT_EQ(read.out, configuredProfile(model)) << read;
    const std::size_t beforeApply = unit.receivedCommands().size();
    for (const std::string &c : unit.receivedCommands())
        EXPECT_NE(c.rfind("AT^PRG", 0), 0u) << "read wrote: " << c;

    // apply: written and verified, or the refusal said, with no command sent more than twice
    // (once, and once more after a refusal or to see what the unit holds after the write).
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("perfil.json"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(targetFor(model).profile);
    }
    const CtlRun apply =
        ctl({"--port", port, "--poll-ms", poll, "--timeout", "40", "apply", file});
    const std::vector<std::string> all = unit.receivedCommands();
    ASSERT_GE(all.size(), beforeApply);
    std::string repeated;
    for (const auto &[command, times] :
         countCommands({all.begin() + static_cast<std::ptrdiff_t>(beforeApply), all.end()}))
        if (times > 2)
            repeated += command + " (" + std::to_string(times) + " vezes)\n";
    EXPECT_EQ(repeated, "") << apply;
    const Target target = targetFor(model);
    const Stored stored = unit.withDevice([](SimTracker &d) { return storedOf(d); });
    if (variant.refused) {
        // The write the unit refuses went out, and was not taken for anything but a refusal.
        const std::string param = std::string(variant.refused).substr(2) + "#";
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const std::string &c) {
            return c.rfind("AT^PRG;;12;", 0) == 0 && c.find(";" + param) != std::string::npos;
        }));
        EXPECT_EQ(apply.status, 1) << apply;
        EXPECT_NE(apply.err.find("recusou"), std::string::npos) << apply;
    } else {
        EXPECT_EQ(apply.status, 0) << apply;
        EXPECT_NE(apply.out.find("verificado"), std::string::npos) << apply;
        EXPECT_EQ(stored, (Stored{target.reportMap, target.small, target.medium, target.large,
                                  target.pids}));
    }

    // monitor: the same columns and steady values as the same unit in the designed form gives.
    SimTracker plain = unit.withDevice([](SimTracker &d) { return d; });
    plain.setDialect({});
    plain.setForcedRefusals({});
    PtyTracker reference(std::move(plain));
    reference.start();
    const std::vector<QStringList> expected = monitorRows(reference, 2, poll);
    reference.stop();
    ASSERT_EQ(expected.size(), 3u);
    const std::vector<QStringList> got = monitorRows(unit, 2, poll);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], expected[0]);
    const QStringList &header = expected[0];
    // The clock's columns move on whatever the unit's form.
    const QStringList clock{QStringLiteral("received_at"), QStringLiteral("DATE"),
                            QStringLiteral("TIME")};
    for (std::size_t row = 1; row < got.size(); ++row) {
        ASSERT_EQ(got[row].size(), header.size()) << got[row].join(',').toStdString();
        for (qsizetype c = 0; c < header.size(); ++c)
            if (!clock.contains(header[c]) && expected[1][c] == expected[2][c]) { // steady
                EXPECT_EQ(got[row][c].toStdString(), expected[1][c].toStdString())
                    << header[c].toStdString();
            }
    }
}

std::vector<Row> rows()
{
    std::vector<Row> out;
    for (const Variant &v : Variants)
        for (const char *model : {Obd, Other})
            out.push_back({&v, model});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Table, FieldUnit, ::testing::ValuesIn(rows()), [](const auto &info) {
    return std::string(info.param.variant->name) + "_" + info.param.model;
});

} // namespace
