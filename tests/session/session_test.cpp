#include <gtest/gtest.h>

#include "harness.h"
#include "protocol/lineformat.h"

using namespace quorvel;
using namespace quorvel::testing;
using Commands = std::vector<std::string>;

TEST(Port, OpenAndCloseFollowTheIndicators)
{
    Harness h;
    h.session.Form_Load();
    h.session.setPortText("ttyUSB1");
    h.session.form().txtDevice(1).text = "old";
    h.session.form().txtSmall(3).text = "old";
    h.session.cmdAbrirPorta_Click();
    const Form &form = h.session.form();
    EXPECT_TRUE(h.port.isOpen());
    EXPECT_EQ(h.port.openedName, "ttyUSB1");
    EXPECT_EQ(form.cmdAbrirPorta.caption, "Fechar");
    EXPECT_EQ(form.Led1.backColor, colour::Green);
    EXPECT_EQ(form.Led2.backColor, colour::DarkGreen);
    EXPECT_TRUE(form.cmdConfigurar.enabled);
    EXPECT_EQ(form.txtDevice(1).text, "");
    EXPECT_EQ(form.txtSmall(3).text, "");
    EXPECT_TRUE(h.pollTimer.isEnabled());

    h.session.cmdAbrirPorta_Click();
    EXPECT_FALSE(h.port.isOpen());
    EXPECT_FALSE(h.pollTimer.isEnabled()); // stopped before closing: nothing more is sent
    EXPECT_EQ(form.cmdAbrirPorta.caption, "Abrir");
    EXPECT_EQ(form.Led1.backColor, colour::Red);
    EXPECT_EQ(form.Led2.backColor, colour::Red);
    EXPECT_FALSE(form.cmdConfigurar.enabled);
    h.advance(Millis(10000));
    EXPECT_EQ(h.port.written, "");
}

TEST(Port, AFailedOpenChangesNothingButSaysWhy)
{
    Harness h;
    h.session.Form_Load();
    h.session.setPortText("ttyUSB7");
    h.session.cmdAbrirPorta_Click();
    EXPECT_FALSE(h.port.isOpen());
    EXPECT_EQ(h.session.form().cmdAbrirPorta.caption, "Abrir");
    EXPECT_EQ(h.session.form().txtDevice(3).text, "Porta ttyUSB7 não encontrada");
    EXPECT_FALSE(h.pollTimer.isEnabled());

    const int opens = h.port.opens;
    h.session.setPortText(""); // an empty port name does nothing
    h.session.cmdAbrirPorta_Click();
    EXPECT_EQ(h.port.opens, opens);
}

// "Portas" with the port open runs the whole of "Fechar": nothing polls or sends any more, and
// a port picked in the list is opened only by "Abrir".
TEST(Port, ListingClosesAnOpenPortAsFecharDoes)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    h.session.cmdVerificarPortas_Click();
    const Form &f = h.session.form();
    EXPECT_FALSE(h.port.isOpen());
    EXPECT_FALSE(h.pollTimer.isEnabled());
    EXPECT_EQ(f.cmdAbrirPorta.caption, "Abrir");
    for (const Button *b : {&f.cmdReboot, &f.cmdReler, &f.cmdConfigurar})
        EXPECT_FALSE(b->enabled);
    EXPECT_EQ(f.cmbPorta.listCount(), 2);
    const int opens = h.port.opens;
    h.session.form().cmbPorta.setListIndex(1);
    h.advance(Millis(10000));
    EXPECT_EQ(h.port.opens, opens);
    EXPECT_EQ(h.sent(), Commands{});
}

TEST(Transmission, CommandTextOnTheWire)
{
    struct Case
    {
        const char *command;
        std::string wire;
    };
    const Case cases[] = {
        {"AT^CMD;;03;01\r\n", "AT^CMD;;03;01\r"},
        {"AT^CMD;;03;04;01", "AT^CMD;;03;04;01\r"},
        {"A\rT\n^X\r\n", "AT^X\r"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        Harness h;
        h.openPort();
        h.port.incoming = "unread";
        h.session.SendCommand(c.command);
        EXPECT_EQ(h.port.written, c.wire) << c.command;
        // unread input is discarded only when something is written
        EXPECT_EQ(h.port.incoming.empty(), !c.wire.empty()) << c.command;
        EXPECT_TRUE(h.pollTimer.isEnabled());
        EXPECT_EQ(h.session.form().Led2.backColor, colour::DarkGreen);
    }
}

TEST(Transmission, PortFoundClosedIsReopenedAndTheCommandDropped)
{
    Harness h;
    h.openPort();
    h.port.close();
    const int opens = h.port.opens;
    h.session.SendCommand("AT^CMD;;03;03");
    EXPECT_EQ(h.port.written, "");
    EXPECT_TRUE(h.port.isOpen());
    EXPECT_EQ(h.port.opens, opens + 1);
    EXPECT_EQ(h.session.form().cmdAbrirPorta.caption, "Fechar");
    EXPECT_TRUE(h.session.state().IdentifyPending);
}

TEST(Transmission, AWriteErrorLosesTheLineAndReopensIt)
{
    Harness h;
    h.openPort();
    h.port.failWrites = true;
    h.session.SendCommand("AT^CMD;;03;03");
    EXPECT_FALSE(h.port.isOpen());
    EXPECT_TRUE(h.session.state().LineLost);
    EXPECT_FALSE(h.pollTimer.isEnabled());
    EXPECT_NE(h.session.form().txtDevice(3).text.find("Linha perdida na porta ttyUSB0"),
              std::string::npos);
    h.port.failWrites = false;
    h.advance(Millis(1000)); // about once a second
    EXPECT_TRUE(h.port.isOpen());
    EXPECT_FALSE(h.session.state().LineLost);
    h.advance(Millis(2000));
    EXPECT_EQ(h.sent(), Commands{"AT^$PSTRdy"});
}

TEST(Transmission, PulledAdapterIsReopenedByTheNextTransmission)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    h.session.PortFailed();
    EXPECT_FALSE(h.port.isOpen());
    h.port.openable.clear(); // still unplugged
    h.advance(Millis(2000));
    EXPECT_FALSE(h.port.isOpen());
    EXPECT_EQ(h.session.form().Led1.backColor, colour::Red);
    h.port.openable = {"ttyUSB0"}; // plugged back in under the same name
    h.advance(Millis(2000));
    EXPECT_TRUE(h.port.isOpen());
    h.advance(Millis(2000));
    EXPECT_EQ(h.sent(), Commands{"AT^$PSTRdy"});
    h.receiveLine("$PST;Rdy");
    EXPECT_EQ(h.sent(), Commands{"AT^$PSTVer;2739"});
}

TEST(Transmission, DiscardsEverythingNotYetHandledBeforeAPacedWrite)
{
    Harness h;
    identify(h, "KR41B");
    readBack(h);
    h.session.cmdConfigurar_Click();
    EXPECT_EQ(h.sent(), Commands{"AT^CMD;;03;01"}); // the write asks for its status report
    // the report and a stray second line in one read, and a partial third
    h.receive("RES;STT;123456;FFFFFF\r\nPRG;1;OK;10;80#FFFFFF\r\nPRG;1;O");
    const auto commands = h.sent();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].substr(0, 14), "AT^PRG;;10;80#");
    EXPECT_EQ(h.clock.sleeps.back(), Millis(300));
    EXPECT_FALSE(h.lineTimer.isEnabled());
    h.advance(Millis(1000));
    EXPECT_EQ(h.sent(), Commands{}); // the partial line was dropped too
}

TEST(Transmission, TheRestOfALineCutByATransmissionIsNotHandled)
{
    struct Case
    {
        const char *name;
        std::string before; // received before the write discards it
        bool cut;
    };
    const Case cases[] = {
        {"partial line", "RES;STT;123456;FF", true},
        {"waiting bytes end mid-line", "", true},
        {"waiting bytes end with a line end", "", false},
    };
    for (const auto &c : cases) {
        Harness h;
        identify(h, "KV4820");
        readBack(h);
        h.session.cmdConfigurar_Click();
        h.sent();
        if (!c.before.empty())
            h.receive(c.before);
        else
            h.port.incoming = c.cut ? "PRG;1;OK;20;0" : "PRG;1;OK;20;00#01\r\n";
        h.session.Timer1_Timer(); // the write's real poll: discards what waits
        h.sent();
        h.receive("FFFF;0;0\r\n"); // a tail if the line was cut, else a line of its own
        h.receiveLine("RES;STT;123456;FFFFFF");
        const auto sent = h.sent();
        // the tail is not taken for a line: only the report starts the write
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(sent[0], std::string(cmd::GeneralSettings)) << c.name;
        EXPECT_EQ(h.session.state().RxLine, "RES;STT;123456;FFFFFF") << c.name;
        const bool tailHandled = std::any_of(
            h.observer.entries.begin(), h.observer.entries.end(),
            [](const TrafficEntry &e) { return e.text == "FFFF;0;0"; });
        EXPECT_EQ(tailHandled, !c.cut) << c.name;
    }
}

TEST(Transmission, PollDuringAStartedWriteReHandlesTheLastLine)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    h.session.cmdConfigurar_Click();
    EXPECT_EQ(h.sent(), Commands{"AT^CMD;;03;01"});
    h.receiveLine("RES;STT;123456;FFFFFF");
    EXPECT_EQ(h.sent(), Commands{std::string(cmd::GeneralSettings)});
    // no answer for a whole period: the tick hands the last line to the writer again, which
    // re-sends its step; a tick sooner than that leaves the unit time to answer
    h.advance(Millis(1500));
    EXPECT_EQ(h.sent(), Commands{});
    h.advance(Millis(2500));
    EXPECT_EQ(h.sent(), Commands{std::string(cmd::GeneralSettings)});
}

TEST(Transmission, TickDueDuringTheRefusalPauseDoesNotDiscardTheNextAnswer)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    h.session.cmdConfigurar_Click();
    h.receiveLine("RES;STT;123456;FFFFFF");
    std::string last = h.sent().back();
    for (int step = 1; step <= 3; ++step) { // up to the first half of the assign lists
        h.receiveLine("PRG;123456;OK;" + last.substr(8));
        last = h.sent().back();
    }
    ASSERT_EQ(last.substr(0, 11), "AT^PRG;;11;");
    h.receiveLine("ERR;123456;1145");
    EXPECT_EQ(h.sent(), Commands{});
    // no acknowledgement follows: the refusal is taken at the tick
    h.advanceUntil([&h] { return h.session.state().RefusalHeard.empty(); });
    EXPECT_EQ(h.sent(), (Commands{std::string(cmd::GeneralSettings)}));
    // the tick that fell due during the 2000 ms pause runs now, before the answer arrives
    h.advance(Millis(0));
    h.advance(Millis(50));
    EXPECT_EQ(h.sent(), Commands{});
    h.receiveLine("PRG;123456;OK;" + std::string(cmd::GeneralSettings).substr(8));
    EXPECT_EQ(h.sent().at(0).substr(0, 14), "AT^PRG;;10;80#");
}

TEST(Transmission, WriteRequestedDuringIdentificationStartsAfterIt)
{
    Harness h;
    h.openPort();
    h.advance(Millis(2000));
    h.session.cmdConfigurar_Click();
    h.advance(Millis(2000));
    EXPECT_EQ(h.sent(), (Commands{"AT^$PSTRdy", "AT^$PSTRdy"})); // identification goes first
    for (const auto &answer : identificationAnswers("KV4820"))
        h.receiveLine(answer);
    EXPECT_EQ(h.sent().back(), "AT^CMD;;03;01"); // sent for real: the write needs a report
    h.receiveLine("RES;STT;123456;FFFFFF");
    EXPECT_EQ(h.sent(), Commands{std::string(cmd::GeneralSettings)});
}

TEST(PollTimer, ReadBackTickTurnsLed2RedThenPolls)
{
    Harness h;
    identify(h, "KV4820");
    h.session.SetTimerEnabled(true);
    std::vector<std::uint32_t> led2;
    struct Spy : RecordingObserver
    {
        std::vector<std::uint32_t> *colours;
        void published(const Form &form) override { colours->push_back(form.Led2.backColor); }
    } spy;
    spy.colours = &led2;
    h.session.setObserver(&spy);
    const auto sleepsBefore = h.clock.sleeps.size();
    h.advance(Millis(2000));
    EXPECT_EQ(h.sent(), Commands{"AT^CMD;;03;01"});
    ASSERT_EQ(h.clock.sleeps.size(), sleepsBefore + 1);
    EXPECT_EQ(h.clock.sleeps.back(), Millis(100));
    ASSERT_GE(led2.size(), 2u);
    EXPECT_EQ(led2.front(), colour::Red);       // shown during the pause
    EXPECT_EQ(led2.back(), colour::DarkGreen); // the poll went out
}

TEST(Buttons, Reboot)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    h.session.cmdReboot_Click();
    EXPECT_EQ(h.sent(), Commands{"AT^CMD;;03;03"});
}

// "Configurar" runs the poll tick that starts the write at once, not up to a period later; the
// tick keeps its pauses (100 ms while a read-back is pending, 300 ms before a paced command), and
// the timer's next tick comes a whole period after it.
TEST(Buttons, ConfigurarPollsAtOnce)
{
    struct Case
    {
        const char *name;
        bool readBackDone;
        std::vector<Millis> pauses;
    };
    const Case cases[] = {
        {"after the read-back", true, {Millis(300)}},
        {"during the read-back", false, {Millis(100), Millis(300)}},
    };
    for (const Case &c : cases) {
        Harness h;
        identify(h, "KV4820");
        if (c.readBackDone)
            readBack(h);
        else
            h.receiveLine("RES;STT;123456;FFFFFF"); // the read-back waits for the assign map
        h.sent();
        h.advance(Millis(700)); // somewhere within the timer's period
        const Millis pressed = h.clock.monotonic();
        const std::size_t sleepsBefore = h.clock.sleeps.size();
        h.session.cmdConfigurar_Click();
        EXPECT_EQ(h.sent(), Commands{"AT^CMD;;03;01"}) << c.name;
        EXPECT_EQ(std::vector<Millis>(h.clock.sleeps.begin() + sleepsBefore, h.clock.sleeps.end()),
                  c.pauses)
            << c.name;
        EXPECT_EQ(h.pollTimer.dueAt(), pressed + Millis(2000)) << c.name;
        h.receiveLine("RES;STT;123456;FFFFFF");
        EXPECT_EQ(h.sent(), Commands{std::string(cmd::GeneralSettings)}) << c.name;
    }
}

TEST(ReportMapClicks, TodosCascadeBeforeAndAfterTheFirstReadBack)
{
    Harness h;
    identify(h, "KV4820");
    h.session.chkSTTP_Click(0, 1);
    const Form &form = h.session.form();
    EXPECT_EQ(form.chkSTTP(5).value, 0); // muted until the first read-back
    EXPECT_EQ(form.frmConfig.backColor, colour::ButtonFace);

    readBack(h, "000001");
    EXPECT_EQ(form.frmConfig.backColor, colour::ButtonFace);
    h.session.chkSTTP_Click(0, 1);
    for (int i = 1; i <= 24; ++i)
        EXPECT_EQ(form.chkSTTP(i).value, 1) << i;
    EXPECT_EQ(form.frmConfig.backColor, colour::Red);
    h.session.chkSTTP_Click(0, 0);
    for (int i = 2; i <= 23; ++i)
        EXPECT_EQ(form.chkSTTP(i).value, 0) << i;
    EXPECT_EQ(form.chkSTTP(1).value, 1);
    EXPECT_EQ(form.chkSTTP(24).value, 1);
}

TEST(SlotClicks, MarkTheConfigurationChanged)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    h.session.cmbLarge_Click(3, 2);
    EXPECT_EQ(h.session.form().cmbLarge(3).text(), "OBD_PID_#6");
    EXPECT_EQ(h.session.form().frmConfig.backColor, colour::Red);
}

TEST(Reception, BlankLinesAreNotDispatchedButLightLed2)
{
    Harness h;
    identify(h, "KV4820");
    h.session.form().Led2.backColor = colour::Red;
    h.receive("\r\n   \r\n");
    EXPECT_EQ(h.session.form().Led2.backColor, colour::Green);
    EXPECT_EQ(h.sent(), Commands{});
    int received = 0;
    for (const auto &e : h.observer.entries)
        received += e.direction == TrafficDirection::Received && e.text.find_first_not_of(' ') == std::string::npos;
    EXPECT_EQ(received, 0);
}

TEST(Reception, RoutingFollowsTheFlagsInOrder)
{
    Harness h;
    h.openPort();
    h.session.cmdConfigurar_Click();
    h.advance(Millis(2000)); // the tick asks
    h.sent();
    h.receiveLine("$PST;Rdy"); // identification has precedence over the write
    EXPECT_EQ(h.sent(), Commands{"AT^$PSTVer;2739"});
}

TEST(Reception, OnlyCompleteLinesRepublishTheWindow)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    const int before = h.observer.publishCount;
    for (char c : std::string("RES;STT;123456;FFFF"))
        h.receive(std::string(1, c));
    EXPECT_EQ(h.observer.publishCount, before);
    h.receive("FF\r\n");
    EXPECT_EQ(h.observer.publishCount, before + 1);
}

// A command typed by the technician goes out as typed with CR alone; its answer is shown and
// never taken for an answer of the dialogue; the poll waits for it.
TEST(TypedCommand, GoesOutAsTypedAndItsAnswerStaysOutOfTheDialogue)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    h.port.incoming = "RES;STT;123\r\n";
    EXPECT_EQ(h.session.sendTyped("AT^$PSTVer;2739\n"), "");
    EXPECT_EQ(h.port.written, "AT^$PSTVer;2739\r") << "CR only, no LF";
    EXPECT_TRUE(h.port.incoming.empty()) << "what was waiting is no answer to it";
    h.port.written.clear();
    h.observer.entries.clear();

    // A tick before the answer sends no poll: its discard would drop the answer on the way.
    h.tick();
    EXPECT_EQ(h.port.written, "");
    // A line that would otherwise be taken as a reason to reprogram the unit is only shown.
    h.receiveLine("$PST;Ver;KV4820_1.03;x;y");
    EXPECT_EQ(h.session.form().txtDevice(3).text,
              "Resposta a AT^$PSTVer;2739: $PST;Ver;KV4820_1.03;x;y");
    EXPECT_FALSE(h.session.state().ReadBackPending);
    EXPECT_FALSE(h.session.state().ConfigurePending);
    ASSERT_EQ(h.observer.entries.size(), 1u);
    EXPECT_EQ(h.observer.entries[0].role, TrafficRole::Typed);
    // Answered, the poll goes again, and it and its answer are marked as the poll's.
    h.tick();
    EXPECT_EQ(h.port.written, "AT^CMD;;03;01\r");
    h.receiveLine(fullReport());
    ASSERT_EQ(h.observer.entries.size(), 3u);
    EXPECT_EQ(h.observer.entries[1].role, TrafficRole::Poll);
    EXPECT_EQ(h.observer.entries[2].role, TrafficRole::Poll);
    EXPECT_EQ(h.session.state().ReportsShown > 0, true);

    // Unanswered, the poll waits a while, then goes on.
    h.port.written.clear();
    EXPECT_EQ(h.session.sendTyped("AT^NADA"), "");
    h.advance(Session::TypedPatience + Millis(2000));
    EXPECT_NE(h.port.written.find("AT^CMD;;03;01\r"), std::string::npos) << h.port.written;
}

TEST(TypedCommand, AcceptedTypedWriteRereadsTheUnit)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    EXPECT_EQ(h.session.sendTyped("AT^PRG;;10;80#FFFFFF"), "");
    h.receiveLine("PRG;123456;OK;10;80#FFFFFF");
    EXPECT_TRUE(h.session.state().ReadBackPending) << "the unit no longer holds what was read";
}

TEST(TypedCommand, RefusedWhileTheDialogueAwaitsItsOwnAnswers)
{
    Harness h;
    h.session.Form_Load();
    EXPECT_EQ(h.session.sendTyped("AT^CMD;;03;01"), "Não enviado: a porta não está aberta");
    identify(h, "KV4820");
    EXPECT_EQ(h.session.sendTyped("AT^CMD;;03;01"),
              "Não enviado: a leitura da unidade está em andamento; espere o fim");
    readBack(h);
    EXPECT_EQ(h.session.sendTyped("   "), "Nada a enviar");
    h.session.cmdConfigurar_Click();
    h.port.written.clear();
    EXPECT_EQ(h.session.sendTyped("AT^CMD;;03;01"),
              "Não enviado: uma gravação está em andamento; espere o fim ou cancele");
    EXPECT_EQ(h.port.written, "");
}
