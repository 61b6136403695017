// The edges of the dialogue over a pseudo-terminal with the real QSerialPort: late
// acknowledgements, reports and modem noise before every answer, a unit busy finishing its own
// reports, reports damaged on the way, a write that stops partway, a firmware text with "ERR".
// Each either comes out right or says that it did not.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "e2esupport.h"
#include "protocol/lineformat.h"

using namespace quorvel;
using namespace quorvel::e2e;

namespace {

void chooseSomething(Session &s)
{
    Form &f = s.form();
    s.chkSTTP_Click(7, 0);
    s.cmbSmall_Click(2, selectByText(f.cmbSmall(2), "CONN_RAT"));
    s.cmbMedium_Click(1, selectByText(f.cmbMedium(1), "HDOP"));
}

void expectChosenOnUnit(SimTracker &u)
{
    EXPECT_EQ(u.reportMap() & 0x40, 0u);
    EXPECT_EQ(u.slotCode(Size::Small, 2), 80);
    EXPECT_EQ(u.slotCode(Size::Medium, 1), 22);
}

// How often the unit received each write command.
std::map<std::string, int> writesReceived(const PtyTracker &t)
{
    std::map<std::string, int> count;
    for (const std::string &c : t.receivedCommands())
        if (c.rfind("AT^PRG;;", 0) == 0)
            ++count[c];
    return count;
}

bool written(const Snapshot &s)
{
    return idle(s) && s.form.stateText.rfind("Configuração gravada e conferida", 0) == 0;
}

// Presses "Configurar" on a unit read back, and waits for the write, its read-back and its check.
void writeAndCheck(Bench &b)
{
    ASSERT_TRUE(waitFor(b.host, idle, 60s)); // a busy unit answers slowly
    b.host.post(chooseSomething);
    b.host.post([](Session &s) { s.cmdConfigurar_Click(); });
    ASSERT_TRUE(waitFor(b.host, [](const Snapshot &s) { return s.state.ConfigurePending; }));
    ASSERT_TRUE(waitFor(b.host, written, 90s)) << b.form().stateText;
    b.tracker.withDevice([](SimTracker &u) { expectChosenOnUnit(u); });
}

struct Noise
{
    const char *name;
    const char *line; // sent before every answer
};

void PrintTo(const Noise &n, std::ostream *os)
{
    *os << n.name;
}

class NoiseBeforeEveryAnswer
    : public ::testing::TestWithParam<std::tuple<const char *, Noise>>
{
};

// A line before every answer never moves the write on, starts it over or stops it: each command
// goes out once, the unit holds the choices and the check after the write agrees.
TEST_P(NoiseBeforeEveryAnswer, EachWriteCommandGoesOutOnce)
{
    const auto [model, noise] = GetParam();
    PtyTracker::Options options;
    options.noise = {noise.line};
    SessionSettings settings = fastSettings();
    settings.pollInterval = 2000ms;
    Bench b(SimTracker(model), options, settings);
    writeAndCheck(b);
    const auto writes = writesReceived(b.tracker);
    EXPECT_EQ(writes.size(), std::string(model) == "KV4820" ? 11u : 6u);
    for (const auto &[command, times] : writes)
        EXPECT_EQ(times, 1) << command;
    ASSERT_TRUE(b.closePort());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NoiseBeforeEveryAnswer,
    ::testing::Combine(
        ::testing::Values("KV4820", "KR41B"),
        ::testing::Values(Noise{"LateAcknowledgement", "PRG;{esn};OK;10;80#000001;82#000001"},
                          Noise{"StatusReport", "{report}"},
                          Noise{"ModemError", "+CME ERROR: 30"})),
    [](const auto &info) {
        return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

// A unit that finishes a report of its own 1.5 s after each answer costs at most one repetition
// per step, and the write ends verified.
TEST(BusyUnit, CostsAtMostOneRepetitionPerStep)
{
    for (const char *model : {"KV4820", "KR41B"}) {
        SCOPED_TRACE(model);
        PtyTracker::Options options;
        options.reportAcrossAnswers = 1500ms;
        SessionSettings settings = fastSettings();
        settings.pollInterval = 2000ms;
        Bench b(SimTracker(model), options, settings);
        writeAndCheck(b);
        const auto writes = writesReceived(b.tracker);
        EXPECT_EQ(writes.size(), std::string(model) == "KV4820" ? 11u : 6u);
        for (const auto &[command, times] : writes)
            EXPECT_LE(times, 2) << command;
        ASSERT_TRUE(b.closePort());
    }
}

// Every report the window takes values from is whole: the model and the version stay in their
// columns, the maps are maps. The damaged ones are shown as unreadable and taken for nothing.
TEST(DamagedReports, NoValueLandsInAnotherColumn)
{
    PtyTracker::Options options;
    options.damage = {"missing-field", "stray-separator", "line-end-inside", "cut-short",
                      "map-not-hex",   "map-nul",         "map-ff"};
    options.damageEvery = 2;
    options.reportEvery = 150ms;
    Bench b(SimTracker("KV4820", "123456789012345", "1.03"), options);
    ASSERT_TRUE(b.ready());
    std::mutex mutex;
    int shown = 0, wrong = 0;
    std::string firstWrong;
    QObject::connect(
        &b.host, &SessionHost::snapshotPublished, &b.host,
        [&](std::shared_ptr<const Snapshot> s) {
            std::lock_guard lock(mutex);
            if (s->state.ReportsShown <= shown)
                return;
            shown = s->state.ReportsShown;
            const Form &f = s->form;
            const bool whole = f.txtSTTP(2).text == "KV4820" && f.txtSTTP(3).text == "1.03" &&
                               f.txtSTTP(1).text == s->state.ReportMapHex &&
                               f.txtSTTP(24).text.size() == 8;
            if (!whole && ++wrong == 1)
                firstWrong = f.txtDevice(3).text;
        },
        Qt::DirectConnection);
    const int start = b.host.latestSnapshot()->state.ReportsShown;
    ASSERT_TRUE(waitFor(b.host, [start](const Snapshot &s) {
        return s.state.ReportsShown >= start + 20;
    }, 60s));
    {
        // Not held while the port closes: a report handled meanwhile takes the same lock on the
        // session's thread, which would wait for it and never close the port.
        std::lock_guard lock(mutex);
        EXPECT_EQ(wrong, 0) << firstWrong;
    }
    ASSERT_TRUE(b.closePort());
}

// A damaged map is never taken for the unit's map: the read-back waits for a whole one.
TEST(DamagedReports, TheReadBackTakesOnlyAWholeMap)
{
    for (const char *kind : {"map-not-hex", "map-nul", "map-ff"}) {
        SCOPED_TRACE(kind);
        PtyTracker::Options options;
        options.damage = {kind};
        options.damageEvery = 1; // every report but those the unit sends whole: none at first
        SimTracker unit("KV4820");
        unit.setReportMap(0x81F07F);
        Bench b(std::move(unit), options);
        // Every report is damaged: the read-back never ends, and never takes a map.
        EXPECT_FALSE(waitFor(b.host, idle, 6s));
        EXPECT_TRUE(b.host.latestSnapshot()->state.ReportMapHex.empty());
        for (const std::string &c : b.tracker.receivedCommands())
            EXPECT_NE(c.rfind("AT^PRG", 0), 0u) << c;
        ASSERT_TRUE(b.closePort());
    }
}

// A write refused after the unit accepted its general settings and its report map: the unit is
// read back, the window says which steps were accepted, and reports are read against the map
// the unit now has.
TEST(PartialWrite, IsReadBackAndSaidInWords)
{
    SimTracker unit("KV4820");
    unit.setForcedRefusals({"1081"});
    Bench b(std::move(unit));
    ASSERT_TRUE(b.ready());
    b.host.post([](Session &s) {
        for (int i : {2, 3, 7, 9})
            s.chkSTTP_Click(i, 0);
        s.cmdConfigurar_Click();
    });
    ASSERT_TRUE(waitFor(b.host, [](const Snapshot &s) { return s.state.ConfigurePending; }));
    const auto stoppedAndReadBack = [](const Snapshot &s) {
        return idle(s) && s.form.stateText.find("passos 1 a 2 de 11 aceitos") != std::string::npos;
    };
    ASSERT_TRUE(waitFor(b.host, stoppedAndReadBack, 30s)) << b.form().stateText;
    std::uint32_t map = 0;
    b.tracker.withDevice([&map](SimTracker &u) { map = u.reportMap(); });
    EXPECT_EQ(map & 0x146, 0u);
    const std::string hex = hexPadded(map, 6);
    const int shown = b.host.latestSnapshot()->state.ReportsShown;
    ASSERT_TRUE(waitFor(b.host, [shown](const Snapshot &s) {
        return s.state.ReportsShown > shown + 1;
    }));
    const Snapshot s = *b.host.latestSnapshot();
    EXPECT_EQ(s.state.ReportMapHex, hex);
    EXPECT_EQ(s.form.txtSTTP(1).text, hex);
    EXPECT_EQ(s.form.txtSTTP(2).text, "");
    EXPECT_EQ(s.form.txtSTTP(4).text, "1"); // the same column as before the write
    EXPECT_EQ(s.form.chkSTTP(7).value, 0);  // the technician's choices stay
    ASSERT_TRUE(b.closePort());
}

// "ERR" in the firmware's text is text: the unit is identified, read back and monitored.
TEST(FirmwareText, WithErrIsReadAndMonitored)
{
    Bench b(SimTracker("KV4820", "123456789012345", "1.03-ERRATA"));
    ASSERT_TRUE(b.ready());
    EXPECT_EQ(b.form().txtDevice(2).text, "1.03-ERRATA");
    const int shown = b.host.latestSnapshot()->state.ReportsShown;
    ASSERT_TRUE(waitFor(b.host, [shown](const Snapshot &s) {
        return s.state.ReportsShown >= shown + 2;
    }));
    EXPECT_EQ(b.form().txtSTTP(3).text, "1.03-ERRATA");
    ASSERT_TRUE(b.closePort());
}

} // namespace
