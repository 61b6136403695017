// Whole configuration writes through a session: the bytes on the line and the virtual clock.
#include <algorithm>

#include <gtest/gtest.h>

#include "harness.h"
#include "protocol/lineformat.h"
#include "windowsetup.h"

namespace quorvel {
namespace {

using namespace quorvel::testing;
using Commands = std::vector<std::string>;

const std::string Poll = "AT^CMD;;03;01";
const std::string C1 = "AT^PRG;;20;00#01;02#0;06#;07#01;08#0;09#0;10#0";
const std::string StatusReport = "RES;STT;123456;800001";
const std::string RefusalMessage = "Erro na Configuração: Verifique os parâmetros Assign e se não "
                                   "há duplicidade no Envio dos PIds";

std::string ackOf(const std::string &command)
{
    return "PRG;123456;OK;" + command.substr(std::string("AT^PRG;;").size());
}

// Records the status text and the virtual time of every publication.
struct TimedObserver : SessionObserver
{
    explicit TimedObserver(const FakeClock &clock) : clock(clock) {}
    void published(const Form &form) override
    {
        shown.push_back({clock.monotonic(), form.txtDevice(3).text});
    }
    const FakeClock &clock;
    std::vector<std::pair<Millis, std::string>> shown;
};

class WriterSession : public ::testing::Test
{
protected:
    // Identifies the unit, reads it back, sets the window and presses "Configurar", which asks
    // at once, after the pacing pause, for the status report that starts the write.
    void startWrite(const std::string &model)
    {
        identify(h, model);
        readBack(h);
        h.session.applyEdit([](Form &f) {
            for (int i = 1; i <= 24; ++i)
                f.chkSTTP(i).value = i == 1 || i == 24 ? 1 : 0;
            for (int i = 1; i <= 10; ++i)
                f.cmbSmall(i).setListIndex(-1);
            for (int i = 1; i <= 8; ++i) {
                f.cmbMedium(i).setListIndex(-1);
                f.cmbLarge(i).setListIndex(-1);
            }
            test::select(f.cmbSmall(4), "BCK_VOLT");
            test::select(f.cmbMedium(1), "GPS_ODOM");
            for (int i = 1; i <= 10; ++i)
                test::setPidSlot(f.cmbOBDPid(i), {""});
            test::setPidSlot(f.cmbOBDPid(1), {"0C-Rotação do motor"});
        });
        const Millis pressed = h.clock.monotonic();
        h.session.cmdConfigurar_Click();
        ASSERT_EQ(h.sent(), Commands{Poll});
        EXPECT_EQ(h.clock.monotonic() - pressed, Millis(300));
        // the tick ran as if the timer had fired when the button was pressed
        EXPECT_EQ(h.pollTimer.dueAt(), pressed + Millis(2000));
        h.port.written.clear();
    }

    // Delivers one line and returns the bytes written in answer and the virtual time it took.
    std::pair<std::string, Millis> answer(const std::string &line)
    {
        const Millis before = h.clock.monotonic();
        h.receiveLine(line);
        std::string bytes;
        bytes.swap(h.port.written);
        return {bytes, h.clock.monotonic() - before};
    }

    // Acknowledges every command as the unit would, until the writer stops writing; each write
    // command must come after exactly the 300 ms pacing pause. What followed the last
    // acknowledgement is left in afterWrite.
    Commands ackAll(std::string command)
    {
        Commands sent;
        for (;;) {
            const auto [bytes, took] = answer(ackOf(command));
            if (bytes.rfind("AT^PRG;;", 0) != 0) {
                afterWrite = {bytes, took};
                break;
            }
            EXPECT_EQ(took, Millis(300)) << bytes;
            EXPECT_EQ(bytes.back(), '\r');
            EXPECT_EQ(bytes.find('\n'), std::string::npos);
            command = bytes.substr(0, bytes.size() - 1);
            sent.push_back(command);
        }
        return sent;
    }

    // When a write has ended, the identification starts at once: the readiness query after the
    // 100 ms of a tick during a pending read-back, with no tick of the timer in between.
    void expectIdentificationAtOnce()
    {
        EXPECT_EQ(afterWrite.first, "AT^$PSTRdy\r");
        EXPECT_EQ(afterWrite.second, Millis(100));
        EXPECT_EQ(h.pollTimer.dueAt(), h.clock.monotonic() - Millis(100) + Millis(2000));
        EXPECT_EQ(h.session.form().Timer1.tag, "6"); // one identification tick since "Abrir"
    }

    std::pair<std::string, Millis> afterWrite;

    Harness h;
};

const std::string FirstHalf = ";00#00;01#00;02#00;03#01;04#00;05#00;06#00;07#00;08#00;09#00;"
                              "10#00;11#00;12#00;13#00;14#00;40#01;41#00;42#00;43#00;44#00";
const std::string SecondHalf = ";45#00;46#00;47#00;60#00;61#00;62#00;63#00;64#00;65#00;66#00;"
                               "67#00";

TEST_F(WriterSession, ObdWriteOnTheLineThenIdentificationAgain)
{
    startWrite("KV4820");

    const auto [first, took] = answer(StatusReport);
    EXPECT_EQ(first, C1 + "\r");
    EXPECT_EQ(took, Millis(300));

    const Commands expected{
        "AT^PRG;;10;80#800001;82#800001", "AT^PRG;;10;81#00008008;83#00008008",
        "AT^PRG;;11" + FirstHalf,         "AT^PRG;;12" + FirstHalf,
        "AT^PRG;;11" + SecondHalf,        "AT^PRG;;12" + SecondHalf,
        cmd::clearPidEntries(0, 19),      cmd::clearPidEntries(20, 39),
        cmd::clearPidEntries(40, 59),     "AT^PRG;;21;00#0C;01#;02#;03#;04#;05#;06#;07#;08#;09#",
    };
    EXPECT_EQ(ackAll(C1), expected);

    const ModuleState &s = h.session.state();
    EXPECT_FALSE(s.ConfigurePending);
    EXPECT_TRUE(s.IdentifyPending);
    EXPECT_TRUE(s.ReadBackPending);
    EXPECT_EQ(h.session.form().progress.total, 0);
    expectIdentificationAtOnce();
    // the next line belongs to the identification
    h.receiveLine("$PST;Rdy");
    EXPECT_EQ(h.sent(), Commands{"AT^$PSTVer;2739"});
}

TEST_F(WriterSession, RefusalShowsTheMessageDuringTheTwoSecondPause)
{
    startWrite("KV4820");
    TimedObserver observer(h.clock);
    h.session.setObserver(&observer);

    answer(StatusReport);
    answer(ackOf(C1));
    answer(ackOf("AT^PRG;;10;80#800001;82#800001"));
    const std::string firstHalf = answer(ackOf("AT^PRG;;10;81#00008008;83#00008008")).first;
    ASSERT_EQ(firstHalf, "AT^PRG;;11" + FirstHalf + "\r");

    const std::size_t sleepsBefore = h.clock.sleeps.size();
    observer.shown.clear();
    // Nothing at once: the step's acknowledgement might still follow (noise looks the same).
    EXPECT_EQ(answer("ERR;123456;1103").first, "");
    EXPECT_EQ(h.session.form().cmbSmall(4).text(), "BCK_VOLT");
    // The wait runs out at a tick: it was the refusal.
    h.advanceUntil([this] { return !h.port.written.empty(); });
    std::string bytes;
    bytes.swap(h.port.written);

    EXPECT_EQ(bytes, C1 + "\r");
    ASSERT_EQ(h.clock.sleeps.size(), sleepsBefore + 2);
    EXPECT_EQ(h.clock.sleeps[sleepsBefore], Millis(2000)); // the refusal pause, then the pacing
    EXPECT_EQ(h.clock.sleeps[sleepsBefore + 1], Millis(300));
    // published as the pause begins
    EXPECT_TRUE(std::any_of(observer.shown.begin(), observer.shown.end(),
                            [](const auto &shown) { return shown.second == RefusalMessage; }));
    EXPECT_EQ(h.session.form().cmbSmall(4).text(), "");

    // the write starts over without the refused slot
    const Commands rest = ackAll(C1);
    ASSERT_EQ(rest.size(), 10u);
    EXPECT_EQ(rest[1], "AT^PRG;;10;81#00008000;83#00008000");
    EXPECT_EQ(rest[2].substr(0, 34), "AT^PRG;;11;00#00;01#00;02#00;03#00");
    EXPECT_FALSE(h.session.state().ConfigurePending);
    expectIdentificationAtOnce();
}

TEST_F(WriterSession, OtherModelAsksForAStatusReportAfterARefusal)
{
    startWrite("KR41B");

    EXPECT_EQ(answer(StatusReport).first, "AT^PRG;;10;80#800001;82#800001\r");
    const std::string assignMap = answer(ackOf("AT^PRG;;10;80#800001;82#800001")).first;
    answer(ackOf(assignMap.substr(0, assignMap.size() - 1))); // the first half goes out
    EXPECT_EQ(answer("ERR;123456;1140").first, "");
    const std::size_t sleepsBefore = h.clock.sleeps.size();
    // no acknowledgement followed: the refusal is taken at the tick
    h.advanceUntil([this] { return !h.port.written.empty(); });
    std::string bytes;
    bytes.swap(h.port.written);
    // the general settings, and the tick that fell due during the pauses asks for the status
    // report that restarts the write
    EXPECT_EQ(bytes, C1 + "\r" + Poll + "\r");
    EXPECT_EQ(h.clock.sleeps.size(), sleepsBefore + 3);
    EXPECT_EQ(h.session.form().cmbMedium(1).text(), "");

    // the unit accepts the general settings; this writer does not go on from there, so the
    // tick asks at once, after the pacing pause, for the report that restarts the write
    const auto [poll, pollTook] = answer(ackOf(C1));
    EXPECT_EQ(poll, Poll + "\r");
    EXPECT_EQ(pollTook, Millis(300));
    EXPECT_EQ(answer(StatusReport).first, "AT^PRG;;10;80#800001;82#800001\r");

    const Commands rest = ackAll("AT^PRG;;10;80#800001;82#800001");
    ASSERT_EQ(rest.size(), 5u);
    EXPECT_EQ(rest[0], "AT^PRG;;10;81#00000008;83#00000008");
    EXPECT_FALSE(h.session.state().ConfigurePending);
    EXPECT_TRUE(h.session.form().cmdConfigurar.enabled);
    expectIdentificationAtOnce();
}

} // namespace
} // namespace quorvel
