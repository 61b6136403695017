// The line as it is in the field, over a pseudo-terminal with the real QSerialPort: a busy unit
// whose own reports are cut across its answers, a cable pulled at every stage of the dialogue and
// plugged back after a moment or after a while, and another unit behind the same port name.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include "e2esupport.h"
#include "protocol/lineformat.h"

using namespace quorvel;
using namespace quorvel::e2e;

namespace {

// What the technician changes before "Configurar", in both models' lists.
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

bool chosenInWindow(const Form &f)
{
    return f.chkSTTP(7).value == 0 && f.cmbSmall(2).text() == "CONN_RAT" &&
           f.cmbMedium(1).text() == "HDOP";
}

std::vector<std::string> withoutPolls(const std::vector<std::string> &commands)
{
    std::vector<std::string> out;
    for (const auto &c : commands)
        if (c != cmd::StatusPoll)
            out.push_back(c);
    return out;
}

std::vector<std::string> identificationCommands()
{
    return {std::string(cmd::Ready),      std::string(cmd::Version),
            std::string(cmd::GetCsv),     std::string(cmd::UnitInfo),
            std::string(cmd::ReadParams00To19), std::string(cmd::ReadParams20To29)};
}

} // namespace

class ReportsAcrossAnswers : public ::testing::TestWithParam<const char *>
{
};

// Every answer comes with the start of a report whose rest follows 100 ms later: inside the
// pause before a write's next command, after the next command of identification and read-back.
TEST_P(ReportsAcrossAnswers, EveryCommandGoesOutOnce)
{
    const std::string model = GetParam();
    const bool obd = model == "KV4820";
    PtyTracker::Options options;
    options.reportAcrossAnswers = std::chrono::milliseconds(100);
    SessionSettings settings = fastSettings();
    settings.pollInterval = 2000ms; // no tick falls inside a step
    Bench b(SimTracker(model), options, settings);
    ASSERT_TRUE(b.ready());
    b.host.post(chooseSomething);
    b.host.post([](Session &s) { s.cmdConfigurar_Click(); });
    ASSERT_TRUE(waitFor(b.host, [](const Snapshot &s) { return s.state.ConfigurePending; }));
    ASSERT_TRUE(waitFor(b.host, idle, 60s));
    b.tracker.withDevice([](SimTracker &u) { expectChosenOnUnit(u); });

    std::vector<std::string> expected = identificationCommands();
    const auto readBack = [&] {
        expected.push_back(std::string(cmd::AssignMap));
        if (obd) {
            expected.push_back(std::string(cmd::SupportedPids));
            expected.push_back(std::string(cmd::ConfiguredPids));
        }
    };
    readBack();
    // The unit counts a command once it has answered it, report and all.
    const std::size_t total = expected.size() * 2 + (obd ? 11 : 6);
    QDeadlineTimer settle(2s);
    while (withoutPolls(b.tracker.receivedCommands()).size() < total && !settle.hasExpired())
        std::this_thread::sleep_for(10ms);
    const std::vector<std::string> all = withoutPolls(b.tracker.receivedCommands());
    // The write's commands, each once and in order, then identification and read-back again.
    const std::size_t writeSteps = obd ? 11 : 6;
    ASSERT_GE(all.size(), expected.size() + writeSteps);
    const auto firstWrite = all.begin() + static_cast<std::ptrdiff_t>(expected.size());
    const std::vector<std::string> writes(firstWrite,
                                          firstWrite + static_cast<std::ptrdiff_t>(writeSteps));
    for (const auto &w : writes)
        EXPECT_EQ(w.rfind("AT^PRG;;", 0), 0u) << w;
    expected.insert(expected.end(), writes.begin(), writes.end());
    for (const auto &c : identificationCommands())
        expected.push_back(c);
    readBack();
    EXPECT_EQ(all, expected);
    ASSERT_TRUE(b.closePort());
}

INSTANTIATE_TEST_SUITE_P(Models, ReportsAcrossAnswers, ::testing::Values("KV4820", "KR41B"),
                         [](const auto &info) { return std::string(info.param); });

struct Pull
{
    const char *name;
    const char *onCommand; // the cable comes out after the answer to the first command so named
    bool whileWriting;
    int replugMs;
};

void PrintTo(const Pull &p, std::ostream *os)
{
    *os << p.name;
}

class CablePulled : public ::testing::TestWithParam<Pull>
{
};

// The line goes at a stage of the dialogue and comes back under the same name; the dialogue
// starts over and finishes, a cut write is kept for the technician and then written and checked.
TEST_P(CablePulled, TheDialogueFinishes)
{
    const Pull p = GetParam();
    QTemporaryDir dir;
    PtyTracker::Options options;
    options.linkPath = (dir.path() + "/tracker").toStdString();
    options.replugDelay = std::chrono::milliseconds(p.replugMs);
    if (!p.whileWriting && std::string(p.onCommand) != "monitor")
        options.unplugOn = p.onCommand;
    Bench b(SimTracker("KV4820"), options);
    if (p.whileWriting) {
        ASSERT_TRUE(b.ready());
        b.host.post(chooseSomething);
        b.host.post([](Session &s) { s.cmdConfigurar_Click(); });
        ASSERT_TRUE(waitFor(b.host, [](const Snapshot &s) { return s.state.ConfigurePending; }));
        b.tracker.scheduleUnplug(3); // the poll, C1, C2: the write is cut in the middle
    } else if (std::string(p.onCommand) == "monitor") {
        ASSERT_TRUE(b.ready());
        b.tracker.scheduleUnplug(2); // a poll or two into normal operation
    }
    ASSERT_TRUE(waitFor(b.host, [](const Snapshot &s) { return s.state.LineLost; }, 20s));
    EXPECT_NE(b.form().txtDevice(3).text.find("Linha perdida"), std::string::npos);
    EXPECT_EQ(b.form().Led1.backColor, colour::Red);
    ASSERT_TRUE(b.tracker.waitForLineGeneration(2, 20s));
    ASSERT_TRUE(waitFor(b.host, [](const Snapshot &s) {
        return idle(s) && s.form.Led1.backColor == colour::Green;
    }, 30s));
    if (p.whileWriting) {
        // Back on the line, the technician's choices are still there, marked as not written.
        const Form &f = b.form();
        EXPECT_TRUE(chosenInWindow(f));
        EXPECT_EQ(f.frmConfig.backColor, colour::Red);
        EXPECT_NE(f.statusNote.find("Configurar"), std::string::npos) << f.statusNote;
        b.host.post([](Session &s) { s.cmdConfigurar_Click(); });
        ASSERT_TRUE(waitFor(b.host, [](const Snapshot &s) { return s.state.ConfigurePending; }));
        ASSERT_TRUE(waitFor(b.host, idle, 60s));
        b.tracker.withDevice([](SimTracker &u) { expectChosenOnUnit(u); });
        EXPECT_TRUE(chosenInWindow(b.form()));
    } else {
        EXPECT_EQ(b.form().txtDevice(1).text, "123456789012345");
    }
    if (std::string(p.onCommand) == "monitor") {
        const int before = b.tracker.commandsReceived();
        ASSERT_TRUE(b.tracker.waitForCommands(before + 2, 10s)); // the polls go on
    }
    ASSERT_TRUE(b.closePort());
}

INSTANTIATE_TEST_SUITE_P(
    Stages, CablePulled,
    ::testing::Values(Pull{"IdentificationAtOnce", "AT^$PSTGetCsv", false, 500},
                      Pull{"IdentificationAfterAWhile", "AT^CMD;;03;04", false, 3000},
                      Pull{"ReadBackAtOnce", "AT^CMD;;05;07", false, 500},
                      Pull{"ReadBackAfterAWhile", "AT^CMD;;06;02", false, 3000},
                      Pull{"WriteAtOnce", "", true, 500},
                      Pull{"WriteAfterAWhile", "", true, 3000},
                      Pull{"MonitoringAtOnce", "monitor", false, 500},
                      Pull{"MonitoringAfterAWhile", "monitor", false, 3000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CablePulled, AnotherUnitBehindTheSameNameIsShownAsSuch)
{
    QTemporaryDir dir;
    const std::string link = (dir.path() + "/tracker").toStdString();
    PtyTracker::Options options;
    options.linkPath = link;
    auto first = std::make_unique<PtyTracker>(SimTracker("KV4820", "111"), options);
    first->start();
    SessionHost host(fastSettings());
    host.setPortCandidates({});
    host.start();
    host.post([link](Session &s) {
        s.setPortText(link);
        s.cmdAbrirPorta_Click();
    });
    ASSERT_TRUE(waitFor(host, idle));
    // Unplugged, and another unit plugged in under the same name.
    first.reset();
    PtyTracker second(SimTracker("KV4820", "222"), options);
    second.start();
    ASSERT_TRUE(waitFor(host, [](const Snapshot &s) {
        return idle(s) && s.form.txtDevice(1).text == "222";
    }, 30s));
    EXPECT_NE(host.latestSnapshot()->form.statusNote.find("Outra unidade na linha: ESN 222"),
              std::string::npos)
        << host.latestSnapshot()->form.statusNote;
    host.post([](Session &s) { s.cmdAbrirPorta_Click(); });
    ASSERT_TRUE(waitFor(host, [](const Snapshot &s) { return !s.portOpen && !s.state.LineLost; }));
}
