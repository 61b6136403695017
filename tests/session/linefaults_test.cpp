// A real line, driven through the session by the bytes on it: answers cut by the unit's own
// reports, a cable pulled and plugged back, answers lost or stale, a corrupted map, and tools
// that promise not to write.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"
#include "protocol/lineformat.h"

using namespace quorvel;
using namespace quorvel::testing;
using Commands = std::vector<std::string>;

namespace {

const std::string C1 = "AT^PRG;;20;00#01;02#0;06#;07#01;08#0;09#0;10#0";

std::string ackOf(const std::string &command)
{
    return "PRG;123456;OK;" + command.substr(std::string("AT^PRG;;").size());
}

// Identified, read back, "Configurar" pressed, and the status report that starts the write
// answered: the first command of the write is on the line.
Harness &startWrite(Harness &h, const std::string &model)
{
    identify(h, model);
    readBack(h);
    h.session.cmdConfigurar_Click();
    h.advance(Millis(2000));
    h.sent();
    h.receiveLine("RES;STT;123456;FFFFFF");
    return h;
}

// The cable pulled and plugged back at once: the port reopens and the unit behind it, ESN esn,
// answers the identification.
void replug(Harness &h, const std::string &model, const std::string &esn)
{
    h.session.PortFailed();
    h.advance(Millis(3000));
    for (const auto &answer : identificationAnswers(model, esn))
        h.receiveLine(answer);
}

// The read-back of the other unit, ESN 777, holding what the first unit started with.
void readBackOtherUnit(Harness &h)
{
    readBack(h, "FFFFFF", "RES;777;05;07;00000000;;;", "RES;777;06;02;00,0C,0D,05,20,2F",
             "RES;777;06;13;0C,0D,,,,,,,,");
}

bool noted(const Harness &h, const std::string &part)
{
    for (const auto &e : h.observer.entries)
        if (e.direction == TrafficDirection::Note && e.text.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

// Half a report waits in the assembler when the next command is sent; where its rest is decides
// whether a line was cut.
TEST(Discard, AReportCutAcrossAnAcknowledgementDoesNotStallTheWrite)
{
    struct Case
    {
        const char *name;
        bool restDuringPause; // the rest arrives before the send (complete) or after (cut)
    };
    for (const Case c : {Case{"rest before the send", true}, Case{"rest after the send", false}}) {
        Harness h;
        startWrite(h, "KV4820");
        ASSERT_EQ(h.sent(), Commands{C1});
        if (c.restDuringPause)
            h.clock.duringSleep = [&h] { h.port.incoming += "FFFF;1;2\r\n"; };
        h.receive(ackOf(C1) + "\r\nRES;STT;123456;FF");
        const Commands second = h.sent();
        ASSERT_EQ(second.size(), 1u) << c.name;
        EXPECT_EQ(second[0].substr(0, 14), "AT^PRG;;10;80#") << c.name;
        if (!c.restDuringPause)
            h.receive("FFFF;1;2\r\n"); // the rest of a line whose start was dropped
        // The unit's answer to the second command is handled: the write goes on to step 3.
        h.receiveLine(ackOf(second[0]));
        const Commands third = h.sent();
        ASSERT_EQ(third.size(), 1u) << c.name;
        EXPECT_EQ(third[0].substr(0, 14), "AT^PRG;;10;81#") << c.name;
        EXPECT_EQ(h.session.form().progress.step, 3) << c.name;
    }
}

TEST(Discard, DroppedBytesEndingMidLineDropTheRestOfThatLine)
{
    Harness h;
    startWrite(h, "KV4820");
    h.sent();
    h.clock.duringSleep = [&h] { h.port.incoming += "RES;STT;123456;FFFF"; };
    h.receiveLine(ackOf(C1));
    const Commands second = h.sent();
    ASSERT_EQ(second.size(), 1u);
    h.receive("FF;1;2\r\n" + ackOf(second[0]) + "\r\n");
    const Commands third = h.sent();
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].substr(0, 14), "AT^PRG;;10;81#");
}

TEST(Discard, AnAnswerCompletedBeforeTheNextSendIsHandledInIdentification)
{
    Harness h;
    h.openPort();
    h.advance(Millis(2000));
    h.sent();
    h.receiveLine("$PST;Rdy");
    EXPECT_EQ(h.sent(), Commands{"AT^$PSTVer;2739"});
    // The version answer and the start of another line in one read; its end arrives before the
    // next command goes out and is dropped with it, whole.
    h.port.arrivingAfterRead = "y\r\n";
    h.receive("$PST;Ver;KV4820_1.03\r\n$PST;Rd");
    EXPECT_EQ(h.sent(), Commands{"AT^$PSTGetCsv"});
    h.receiveLine("$PST;CSV;text");
    EXPECT_EQ(h.sent(), Commands{"AT^CMD;;03;04;01"});
}

TEST(LostLine, ReopensTheSameNameAndStartsOver)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    const int connection = h.session.state().Connection;
    h.port.refuseOpens = 3; // the cable stays out for three tries
    h.session.PortFailed();
    const Form &form = h.session.form();
    EXPECT_TRUE(h.session.state().LineLost);
    EXPECT_EQ(form.Led1.backColor, colour::Red);
    EXPECT_EQ(form.cmdAbrirPorta.caption, "Fechar"); // the technician can still stop it
    EXPECT_FALSE(form.cmdConfigurar.enabled);
    EXPECT_NE(form.txtDevice(3).text.find("Linha perdida na porta ttyUSB0"), std::string::npos);
    EXPECT_EQ(form.statusNote, form.txtDevice(3).text);
    EXPECT_FALSE(h.pollTimer.isEnabled());
    const int opens = h.port.opens;
    h.advance(Millis(3000));
    EXPECT_FALSE(h.port.isOpen());
    EXPECT_EQ(h.sent(), Commands{}); // nothing is sent while the line is away
    h.advance(Millis(1000));
    EXPECT_TRUE(h.port.isOpen());
    EXPECT_EQ(h.port.opens, opens + 1);
    EXPECT_EQ(h.port.openedName, "ttyUSB0");
    EXPECT_EQ(h.session.state().Connection, connection + 1);
    EXPECT_TRUE(h.session.state().IdentifyPending);
    EXPECT_EQ(form.txtDevice(1).text, ""); // the unit is identified again, not assumed
    h.advance(Millis(2000));
    EXPECT_EQ(h.sent(), Commands{"AT^$PSTRdy"});
    EXPECT_TRUE(noted(h, "reaberta"));
}

TEST(LostLine, FecharStopsTheReopening)
{
    Harness h;
    identify(h, "KV4820");
    h.port.refuseOpens = 100;
    h.session.PortFailed();
    h.advance(Millis(2500));
    h.session.cmdAbrirPorta_Click(); // "Fechar"
    EXPECT_FALSE(h.session.state().LineLost);
    EXPECT_EQ(h.session.form().cmdAbrirPorta.caption, "Abrir");
    h.port.refuseOpens = 0;
    const int opens = h.port.opens;
    h.advance(Millis(10000));
    EXPECT_EQ(h.port.opens, opens);
    EXPECT_FALSE(h.port.isOpen());
}

TEST(LostLine, UnwrittenChoicesAndACutWriteAreKeptAcrossTheReadBack)
{
    for (const bool duringWrite : {false, true}) {
        Harness h;
        identify(h, "KV4820");
        readBack(h);
        // The technician unticks a map box and picks a small slot, then (maybe) writes.
        h.session.chkSTTP_Click(5, 0);
        h.session.cmbSmall_Click(3, 2);
        const std::string chosen = h.session.form().cmbSmall(3).text();
        if (duringWrite) {
            h.session.cmdConfigurar_Click();
            h.advance(Millis(2000));
            h.receiveLine("RES;STT;123456;FFFFFF");
            h.sent();
        }
        h.session.PortFailed();
        h.advance(Millis(1000)); // back at once
        ASSERT_TRUE(h.port.isOpen());
        h.advance(Millis(2000));
        for (const auto &answer : identificationAnswers("KV4820"))
            h.receiveLine(answer);
        h.sent();
        readBack(h); // the unit still holds the old configuration
        const Form &form = h.session.form();
        EXPECT_FALSE(h.session.state().ConfigurePending) << duringWrite; // no write on its own
        EXPECT_EQ(form.chkSTTP(5).value, 0) << duringWrite;
        EXPECT_EQ(form.cmbSmall(3).text(), chosen) << duringWrite;
        EXPECT_EQ(form.frmConfig.backColor, colour::Red) << duringWrite;
        EXPECT_NE(form.statusNote.find("Configurar"), std::string::npos) << duringWrite;
        EXPECT_EQ(form.statusNote.find("interrompida") != std::string::npos, duringWrite);
    }
}

TEST(LostLine, AnotherUnitBehindTheSameNameIsShownAsSuch)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    replug(h, "KV4820", "777");
    EXPECT_EQ(h.session.form().txtDevice(1).text, "777");
    EXPECT_NE(h.session.form().statusNote.find("Outra unidade na linha: ESN 777"),
              std::string::npos);
}

// Once the technician has been told of the swap, the unit on the line is the one to compare
// with: identifying it again (here after its answers stopped for a while) is no news.
TEST(LostLine, TheSwappedUnitIdentifiedAgainIsNotAnotherUnit)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    replug(h, "KV4820", "777");
    readBackOtherUnit(h);
    ASSERT_TRUE(h.session.otherUnit());
    h.session.dropHeldChoices();
    ASSERT_FALSE(h.session.otherUnit());
    const std::size_t notesBefore = h.observer.entries.size();

    h.session.cmdReler_Click();
    h.sent();
    h.advance(Millis(21000)); // no answer: asked again twice, then identified from the start
    ASSERT_TRUE(h.session.state().IdentifyPending);
    for (const auto &answer : identificationAnswers("KV4820", "777"))
        h.receiveLine(answer);
    EXPECT_FALSE(h.session.state().IdentifyPending);
    EXPECT_FALSE(h.session.otherUnit());
    for (std::size_t i = notesBefore; i < h.observer.entries.size(); ++i)
        EXPECT_EQ(h.observer.entries[i].text.find("Outra unidade"), std::string::npos)
            << h.observer.entries[i].text;

    // A unit swapped again without the line dropping is still said.
    h.session.cmdReler_Click();
    h.sent();
    h.advance(Millis(21000));
    ASSERT_TRUE(h.session.state().IdentifyPending);
    for (const auto &answer : identificationAnswers("KV4820", "888"))
        h.receiveLine(answer);
    ASSERT_TRUE(h.session.otherUnit());
    EXPECT_EQ(h.session.otherUnit()->before, "777");
    EXPECT_EQ(h.session.otherUnit()->now, "888");
}

// Choices left unwritten for one tracker meet another one after a replug: they wait for the
// technician's word and are never written to it, even when "Configurar" was pressed for them.
TEST(LostLine, ChoicesKeptForOneUnitAreNeverWrittenToAnother)
{
    for (const bool writeAsked : {true, false}) {
        Harness h;
        identify(h, "KV4820");
        readBack(h);
        h.session.chkSTTP_Click(5, 0);
        h.session.PortFailed();
        h.advance(Millis(1000));
        ASSERT_TRUE(h.port.isOpen());
        if (writeAsked)
            h.session.cmdConfigurar_Click();
        h.advance(Millis(2000));
        Commands sent;
        for (const auto &answer : identificationAnswers("KV4820", "777")) {
            h.receiveLine(answer);
            for (const std::string &c : h.sent())
                sent.push_back(c);
        }
        if (writeAsked) {
            h.receiveLine("RES;STT;777;FFFFFF"); // the report a write would start from
            h.advance(Millis(2000));
        }
        for (const std::string &c : h.sent())
            sent.push_back(c);
        for (const std::string &c : sent)
            EXPECT_EQ(c.find("AT^PRG"), std::string::npos) << writeAsked << ": " << c;
        readBackOtherUnit(h);
        const Form &form = h.session.form();
        EXPECT_FALSE(h.session.state().ConfigurePending) << writeAsked;
        EXPECT_EQ(form.chkSTTP(5).value, 1) << writeAsked; // the unit's own configuration shows
        EXPECT_NE(form.frmConfig.backColor, colour::Red) << writeAsked;
        ASSERT_TRUE(h.session.otherUnit()) << writeAsked;
        EXPECT_EQ(h.session.otherUnit()->before, "123456");
        EXPECT_EQ(h.session.otherUnit()->now, "777");
        EXPECT_TRUE(h.session.otherUnit()->choicesHeld);
        h.session.Timer1_Timer();
        EXPECT_NE(form.stateText.find("Outra unidade na linha: ESN 777 (antes ESN 123456)"),
                  std::string::npos)
            << form.stateText;
        if (writeAsked) {
            EXPECT_TRUE(noted(h, "ESN 123456 não foram aplicadas"));
        }

        // An answer naming a unit that is not on the line changes nothing.
        h.session.takeHeldChoices("555");
        EXPECT_EQ(form.chkSTTP(5).value, 1);
        ASSERT_TRUE(h.session.otherUnit());
        // Confirmed for the unit on the line: the choices show, for "Configurar" to write.
        h.session.takeHeldChoices("777");
        EXPECT_EQ(form.chkSTTP(5).value, 0);
        EXPECT_EQ(form.frmConfig.backColor, colour::Red);
        EXPECT_FALSE(h.session.otherUnit());
        EXPECT_EQ(form.stateText.find("Outra unidade"), std::string::npos) << form.stateText;
        EXPECT_FALSE(h.session.state().ConfigurePending);
    }
}

TEST(LostLine, HeldChoicesDroppedByTheTechnicianAreGone)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    h.session.cmbSmall_Click(3, 2);
    replug(h, "KV4820", "777");
    h.sent();
    readBack(h);
    ASSERT_TRUE(h.session.otherUnit());
    h.session.dropHeldChoices();
    EXPECT_FALSE(h.session.otherUnit());
    EXPECT_TRUE(noted(h, "ESN 123456 foram descartadas"));
    h.session.takeHeldChoices("777"); // too late: nothing left to take
    EXPECT_NE(h.session.form().frmConfig.backColor, colour::Red);
}

// Each state in which the session waits for one answer with the poll timer off.
TEST(LostAnswer, IsAskedAgainAfterAFewPollPeriods)
{
    struct Case
    {
        std::vector<std::string> before; // answers received first
        std::string waitingFor;          // the command whose answer never comes
    };
    const auto id = identificationAnswers("KR41B");
    const Case cases[] = {
        {{id[0]}, std::string(cmd::Version)},
        {{id[0], id[1]}, std::string(cmd::GetCsv)},
        {{id[0], id[1], id[2]}, std::string(cmd::UnitInfo)},
        {id, std::string(cmd::StatusPoll)},
        {[&] {
             auto v = id;
             v.push_back("RES;STT;123456;FFFFFF");
             return v;
         }(),
         std::string(cmd::AssignMap)},
    };
    for (const Case &c : cases) {
        Harness h;
        h.openPort();
        h.advance(Millis(2000));
        for (const auto &line : c.before)
            h.receiveLine(line);
        Commands sent = h.sent();
        ASSERT_FALSE(sent.empty());
        ASSERT_EQ(sent.back(), c.waitingFor);
        ASSERT_FALSE(h.pollTimer.isEnabled());
        h.advance(Millis(5900));
        EXPECT_EQ(h.sent(), Commands{}) << c.waitingFor; // a few periods' patience
        h.advance(Millis(1100));
        EXPECT_EQ(h.sent(), Commands{c.waitingFor}) << c.waitingFor;
        EXPECT_NE(h.session.form().statusNote.find("perguntando de novo"), std::string::npos);
        h.advance(Millis(7000));
        EXPECT_EQ(h.sent(), Commands{c.waitingFor}) << c.waitingFor;
        // Still nothing: the identification starts over from its first step.
        h.advance(Millis(7000));
        sent = h.sent();
        ASSERT_FALSE(sent.empty()) << c.waitingFor;
        EXPECT_EQ(sent.front(), "AT^$PSTRdy") << c.waitingFor;
        EXPECT_TRUE(h.session.state().IdentifyPending);
    }
}

// The fuzzer restores its runs from copies of a prepared session: a copy asks again on its own
// account, never through the session it was copied from.
TEST(LostAnswer, ACopiedSessionAsksAgainItself)
{
    Harness h;
    h.openPort();
    h.advance(Millis(2000));
    h.receiveLine(identificationAnswers("KR41B")[0]);
    ASSERT_EQ(h.sent().back(), cmd::Version);
    Session copy(h.session);
    RecordingObserver copyObserver;
    copy.setObserver(&copyObserver);
    const std::size_t originalEntries = h.observer.entries.size();

    h.clock.advance(Millis(7000));
    copy.RetryTimer_Timer();
    EXPECT_EQ(h.sent(), Commands{std::string(cmd::Version)}); // the seams are shared
    EXPECT_NE(copy.form().statusNote.find("perguntando de novo"), std::string::npos);
    EXPECT_EQ(h.session.form().statusNote.find("perguntando de novo"), std::string::npos);
    const auto sentVersion = [](const std::vector<TrafficEntry> &entries) {
        return std::count_if(entries.begin(), entries.end(), [](const TrafficEntry &e) {
            return e.direction == TrafficDirection::Sent && e.text == cmd::Version;
        });
    };
    EXPECT_EQ(sentVersion(copyObserver.entries), 1);
    EXPECT_EQ(h.observer.entries.size(), originalEntries);
}

TEST(LostAnswer, AnAnswerEndsTheWaiting)
{
    Harness h;
    h.openPort();
    h.advance(Millis(2000));
    h.receiveLine("$PST;Rdy");
    h.sent();
    h.advance(Millis(3000));
    h.receiveLine("$PST;Ver;KR41B_1.0");
    EXPECT_EQ(h.sent(), Commands{"AT^$PSTGetCsv"});
    h.advance(Millis(5000)); // six seconds from the answer's own command, not from the first
    EXPECT_EQ(h.sent(), Commands{});
}

TEST(StaleAnswer, AfterAReopenDoesNotSkipIdentification)
{
    Harness h;
    identify(h, "KV4820");
    h.session.cmdAbrirPorta_Click(); // "Fechar"
    h.session.cmdAbrirPorta_Click(); // "Abrir"
    h.session.cmdConfigurar_Click();
    h.advance(Millis(2000));
    EXPECT_EQ(h.sent(), Commands{"AT^$PSTRdy"});
    // Answers to commands of the connection before: shown, never taken as steps.
    for (const auto &stale : {"RRE;123456;53;20#0;21#0", "RES;123456;03;04;01;1.03",
                              "$PST;Ver;KR41B_1.0"}) {
        h.receiveLine(stale);
        EXPECT_EQ(h.sent(), Commands{}) << stale;
        EXPECT_TRUE(h.session.state().IdentifyPending) << stale;
        EXPECT_EQ(h.session.form().txtDevice(3).text, stale);
    }
    EXPECT_EQ(h.session.form().txtDevice(0).text, "");
    EXPECT_EQ(h.session.form().txtDevice(1).text, "");
}

TEST(ReadOnly, NoWriteCommandWhateverArrives)
{
    SessionSettings settings = Harness::defaultSettings();
    settings.writesAllowed = false;
    Harness h(settings);
    identify(h, "KV4820");
    for (int i = 0; i < 3; ++i)
        h.receiveLine("RES;STT;123456;12345"); // damaged maps in the read-back
    h.receiveLine("RES;STT;123456;FFFFFF");
    h.receiveLine("RES;123456;05;07;00000000;;;");
    h.receiveLine("RES;123456;06;02;00,0C");
    h.receiveLine("RES;123456;06;13;0C,,,,,,,,,");
    ASSERT_FALSE(h.session.state().ReadBackPending);
    for (int i = 0; i < 3; ++i)
        h.receiveLine("RES;STT;123456"); // and in normal operation
    h.session.cmdConfigurar_Click();
    h.advance(Millis(10000));
    h.receiveLine("RES;STT;123456;FFFFFF");
    for (const std::string &c : h.sent())
        EXPECT_NE(c.rfind("AT^PRG", 0), 0u) << c;
    EXPECT_FALSE(h.session.state().ConfigurePending);
    EXPECT_TRUE(noted(h, "somente leitura"));
}

// A unit that never acknowledges is asked again twice, a period apart, and the write then stops
// saying which step went unanswered; nothing more goes out.
TEST(WriteRetry, ASilentUnitIsAskedAgainTwiceThenTheWriteStops)
{
    Harness h;
    startWrite(h, "KR41B");
    const Commands first = h.sent();
    ASSERT_EQ(first.size(), 1u);
    h.advance(Millis(4000));
    EXPECT_EQ(h.sent(), first);
    h.advance(Millis(2000));
    EXPECT_EQ(h.sent(), first);
    h.advance(Millis(2000));
    EXPECT_FALSE(h.session.state().ConfigurePending);
    EXPECT_TRUE(h.session.state().WriteUnanswered);
    EXPECT_NE(h.session.form().txtDevice(3).text.find(
                  "Gravação interrompida: sem confirmação do passo 1 de 6"),
              std::string::npos)
        << h.session.form().txtDevice(3).text;
    h.advance(Millis(20000)); // and nothing more is written
    const Commands after = h.sent();
    EXPECT_TRUE(std::none_of(after.begin(), after.end(),
                             [](const std::string &c) { return c.rfind("AT^PRG", 0) == 0; }));
}

// A unit that took long to answer one step is given that time, and half as much again, for the
// next: it is not asked again while it is only slow.
TEST(WriteRetry, AUnitThatAnsweredSlowlyGetsItsTime)
{
    Harness h;
    startWrite(h, "KV4820");
    ASSERT_EQ(h.sent(), Commands{C1});
    // busy with a line of its own for three seconds, then the answer
    h.receive("RES;STT;123456;FF");
    h.advance(Millis(3000));
    h.receive("FFFF;1\r\n" + ackOf(C1) + "\r\n");
    const Commands second = h.sent();
    ASSERT_EQ(second.size(), 1u);
    // silent for four seconds, then the answer: no second send meanwhile
    h.advance(Millis(4000));
    EXPECT_EQ(h.sent(), Commands{});
    h.receiveLine(ackOf(second[0]));
    ASSERT_EQ(h.sent().size(), 1u);
    EXPECT_EQ(h.session.state().StepsAcked, 2);
}

// A possible refusal is taken for one only when the step's acknowledgement does not follow in
// time; then a refused slot is emptied and the write starts over.
TEST(WriteRetry, APossibleRefusalIsDecidedByTheWait)
{
    Harness h;
    startWrite(h, "KV4820");
    ASSERT_EQ(h.sent(), Commands{C1});
    h.receiveLine("ERR;BUSY");
    EXPECT_EQ(h.sent(), Commands{});
    h.receiveLine(ackOf(C1));
    ASSERT_EQ(h.sent().size(), 1u);
    EXPECT_TRUE(noted(h, "não era uma recusa"));

    h.receiveLine("ERR;123456;1080");
    h.advance(Millis(4000));
    EXPECT_FALSE(h.session.state().ConfigurePending);
    EXPECT_NE(h.session.state().WriteStopped.find("Mapa de relatório recusado"),
              std::string::npos);
    EXPECT_NE(h.session.state().WriteStopped.find("ERR;123456;1080"), std::string::npos);
}

// A unit busy finishing a report of its own answers the command only after the report's end: it
// is not asked again while that line is still coming, and its report does not start the write
// over.
TEST(WriteRetry, ABusyUnitIsNotAskedAgainWhileItFinishesItsReport)
{
    Harness h;
    startWrite(h, "KV4820");
    ASSERT_EQ(h.sent(), Commands{C1});
    // the answer to C1 with the start of a report; C2 goes out and the report's start is cut
    h.receive(ackOf(C1) + "\r\nRES;STT;123456;FFFF");
    const Commands second = h.sent();
    ASSERT_EQ(second.size(), 1u);
    h.receive("FF;1;2");
    h.advance(Millis(5000)); // the report is still not finished: the unit is busy
    EXPECT_EQ(h.sent(), Commands{});
    h.receive(";3\r\n" + ackOf(second[0]) + "\r\n");
    const Commands third = h.sent();
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].substr(0, 14), "AT^PRG;;10;81#");
    // a whole report of its own during the write is no answer and changes nothing
    h.receiveLine("RES;STT;123456;FFFFFF");
    EXPECT_EQ(h.sent(), Commands{});
    EXPECT_EQ(h.session.state().WriteCommand, third[0]);
}

// The start of a report taken by the fallback (the unit finishes it a moment later) has a short
// map only because it is not all here: it must never get the unit's map reprogrammed.
TEST(ReadBack, AReportStartTakenByTheFallbackIsNoShortMap)
{
    Harness h;
    identify(h, "KV4820");
    for (int i = 0; i < 3; ++i) {
        h.receive("RES;STT;123456;");
        h.advance(Millis(300));
        h.receive("FFFFFF;1;2\r\n");
    }
    for (const std::string &c : h.sent())
        EXPECT_NE(c.rfind("AT^PRG", 0), 0u) << c;
    EXPECT_EQ(h.session.state().ShortMapReports, 0);
}

// A stale acknowledgement and a report in one read: the acknowledgement starts a read-back, the
// report answers its first question at once, and nothing goes out behind the next question to
// discard its answer.
TEST(ReadBack, AnAcknowledgementAndAReportInOneReadAskOneQuestion)
{
    Harness h;
    identify(h, "KR41B");
    readBack(h);
    h.advance(Millis(2000));
    ASSERT_EQ(h.sent(), Commands{std::string(cmd::StatusPoll)});
    h.receive("PRG;123456;OK;10;80#000001;82#000001\r\nRES;STT;123456;FFFFFF\r\n");
    EXPECT_EQ(h.sent(), Commands{std::string(cmd::AssignMap)});
    h.advance(Millis(300));
    EXPECT_EQ(h.sent(), Commands{});
    h.receiveLine("RES;123456;05;07;00000000;;;");
    EXPECT_FALSE(h.session.state().ReadBackPending);
}

// A command of the technician's while the read-back waits for an answer starts the poll again;
// the tick asks the read-back's question again instead of polling, so reports of the map already
// read cannot keep it waiting for ever.
TEST(ReadBack, AQuestionOvertakenByAnotherCommandIsAskedAgain)
{
    Harness h;
    identify(h, "KR41B");
    h.receiveLine("RES;STT;123456;FFFFFF");
    ASSERT_EQ(h.sent(), Commands{std::string(cmd::AssignMap)});
    h.session.cmdReboot_Click();
    ASSERT_EQ(h.sent(), Commands{std::string(cmd::Reboot)});
    h.advance(Millis(2000));
    EXPECT_EQ(h.sent(), Commands{std::string(cmd::AssignMap)});
    h.receiveLine("RES;STT;123456;FFFFFF");
    h.advance(Millis(2000));
    EXPECT_EQ(h.sent(), Commands{}); // no poll behind the question
    h.receiveLine("RES;123456;05;07;00000000;;;");
    EXPECT_FALSE(h.session.state().ReadBackPending);
}

TEST(StartUp, ConfigurarIsDisabledUntilAPortOpens)
{
    Harness h;
    h.session.Form_Load();
    EXPECT_FALSE(h.session.form().cmdConfigurar.enabled);
    h.session.cmdConfigurar_Click();
    EXPECT_FALSE(h.session.state().ConfigurePending);
}

TEST(Reception, TheNoteOfALongLineStaysVisible)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    h.receiveLine("RES;STT;123456;FFFFFF;" + std::string(5000, 'x'));
    EXPECT_NE(h.session.form().statusNote.find("4096"), std::string::npos);
    // cut, it no longer fits its map: shown as unreadable, never spread over the fields
    EXPECT_EQ(h.session.form().txtDevice(3).text.rfind("Relatório ilegível", 0), 0u);
    EXPECT_TRUE(noted(h, "4096"));
}

TEST(Identify, AnAnswerWithoutTheVersionStillShowsTheEsn)
{
    Harness h;
    h.openPort();
    h.session.SendCommand(std::string(cmd::UnitInfo));
    h.receiveLine("RES;4321;03;04;01");
    EXPECT_EQ(h.session.form().txtDevice(1).text, "4321");
    EXPECT_EQ(h.session.form().txtDevice(3).text, "Campo 5 ausente na resposta");
}

TEST(Ports, TheListFollowsTheSystemKeepingTheChoice)
{
    Harness h;
    h.session.Form_Load();
    h.session.form().cmbPorta.setListIndex(1); // ttyUSB1
    h.port.present = {"ttyACM0", "ttyUSB1"};
    h.session.RefreshPorts();
    EXPECT_EQ(h.session.form().cmbPorta.listCount(), 2);
    EXPECT_EQ(h.session.form().cmbPorta.text(), "ttyUSB1");
    h.session.setPortText("/dev/pts/9"); // typed
    h.port.present = {"ttyACM0"};
    h.session.RefreshPorts();
    EXPECT_EQ(h.session.form().cmbPorta.listCount(), 1);
    EXPECT_EQ(h.session.form().cmbPorta.text(), "/dev/pts/9");
}

// The status bar says a reboot when the unit acknowledged it, and again when the unit is heard
// from; the state row says what it waits for meanwhile, not that the cable may be loose.
TEST(Reboot, SaysWhenTheUnitAcknowledgedAndWhenItIsBack)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    h.session.cmdReboot_Click();
    EXPECT_EQ(h.sent(), Commands{std::string(cmd::Reboot)});
    EXPECT_EQ(h.session.form().statusNote.find("Reboot enviado"), std::string::npos)
        << "nothing is said before the unit acknowledges";
    h.receiveLine("RES;123456;03;03");
    EXPECT_EQ(h.session.form().statusNote,
              "Reboot enviado à unidade ESN 123456: aguardando que ela volte");
    // Silent while it restarts: polls go unanswered.
    for (int i = 0; i < 4; ++i)
        h.advance(Millis(2000));
    EXPECT_EQ(h.session.form().stateText.find("Reiniciando a unidade ESN 123456"), 0u)
        << h.session.form().stateText;
    h.receiveLine(fullReport());
    EXPECT_EQ(h.session.form().statusNote.find("Unidade ESN 123456 de volta após o reboot ("), 0u)
        << h.session.form().statusNote;
    EXPECT_EQ(h.session.form().stateText.find("Reiniciando"), std::string::npos);
}

// A note of a state that has passed leaves the status bar: the reopened port once the unit is
// read back, another unit on the line after a while; a note of a lasting state stays.
TEST(StatusNote, ClearsOnceWhatItDescribesHasPassed)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    h.session.PortFailed();
    h.advance(Millis(1000));
    ASSERT_NE(h.session.form().statusNote.find("reaberta: identificando a unidade"),
              std::string::npos);
    h.advance(Millis(2000));
    for (const auto &answer : identificationAnswers("KV4820"))
        h.receiveLine(answer);
    EXPECT_NE(h.session.form().statusNote.find("reaberta"), std::string::npos)
        << "still identifying and reading back";
    readBack(h);
    EXPECT_EQ(h.session.form().statusNote, "") << "read back: the unit is in normal operation";

    // Another unit behind the same name: said, then gone after half a minute of its reports.
    replug(h, "KV4820", "777");
    readBackOtherUnit(h);
    ASSERT_NE(h.session.form().statusNote.find("Outra unidade na linha: ESN 777"),
              std::string::npos);
    h.advance(Millis(20000));
    EXPECT_NE(h.session.form().statusNote.find("Outra unidade"), std::string::npos);
    h.advance(Millis(12000));
    EXPECT_EQ(h.session.form().statusNote, "");

    // A line lost for a minute is still said: that state has not passed.
    h.port.refuseOpens = 100;
    h.session.PortFailed();
    h.advance(Millis(60000));
    EXPECT_NE(h.session.form().statusNote.find("Linha perdida"), std::string::npos);
}
