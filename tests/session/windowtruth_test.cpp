// What the window says must be true: the state line through a whole session, values of a unit
// that is gone, buttons that could only send, the red frame of unwritten changes, writes that
// stop instead of looping, duplicates caught before anything is sent, and a write that says it
// was checked.
#include <gtest/gtest.h>

#include "harness.h"
#include "protocol/lineformat.h"

using namespace quorvel;
using namespace quorvel::testing;
using Commands = std::vector<std::string>;

namespace {

// rfind starting at position 0 can only match at index 0, so this is true exactly when text begins
// with prefix. An empty prefix gives true.
bool startsWith(const std::string &text, const std::string &prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Returns the position of the first list item with that text, or -1 when none has it. Callers pass
// the result straight to the click handlers.
int indexOf(const ComboBox &box, const std::string &text)
{
    for (int i = 0; i < box.listCount(); ++i)
        if (box.items[static_cast<std::size_t>(i)].text == text)
            return i;
    return -1;
}

// Drops the "AT^PRG;;" prefix from a sent write command and puts the rest after the unit's OK
// header. "AT^PRG;;X" becomes "PRG;123456;OK;X". The command is assumed to start with that prefix.
std::string ackOf(const std::string &command)
{
    return "PRG;123456;OK;" + command.substr(std::string("AT^PRG;;").size());
}

// Answers every write command with its acknowledgement until the write ends.
void acknowledgeWrite(Harness &h)
{
    // Twenty rounds at most, so a write that never ends cannot hang the test. The loop stops as
    // soon as ConfigurePending drops.
    for (int i = 0; i < 20 && h.session.state().ConfigurePending; ++i) {
        const Commands sent = h.sent();
        // Nothing went out this round: moving 2 s on lets the timers fire so the session sends its
        // next command.
        if (sent.empty()) {
            h.advance(Millis(2000));
            continue;
        }
        // Only the last command of the round is answered. A status poll during the write gets the
        // full map; anything else is taken as a write step and acknowledged.
        if (sent.back() == cmd::StatusPoll)
            h.receiveLine("RES;STT;123456;FFFFFF");
        else
            h.receiveLine(ackOf(sent.back()));
    }
}

} // namespace

TEST(StateText, FollowsTheSessionFromClosedToWrittenAndChecked)
{
    Harness h;
    h.session.Form_Load();
    const Form &f = h.session.form();
    EXPECT_EQ(f.stateText, "Porta fechada");
    h.session.setPortText("ttyUSB0");
    h.session.cmdAbrirPorta_Click();
    // Right after opening, nothing has elapsed and nothing is counted yet.
    EXPECT_EQ(f.stateText, "Aguardando a unidade (0 s, 0 tentativas)");
    h.advance(Millis(4000));
    // After 4 s two sends have gone out unanswered, and the sentence says so.
    EXPECT_EQ(f.stateText, "Aguardando a unidade (4 s, 2 tentativas)");
    h.advance(Millis(2000));
    // At 6 s the third unanswered send turns the waiting sentence into the no-answer warning.
    EXPECT_TRUE(startsWith(f.stateText, "Nenhuma resposta da unidade em ttyUSB0 há 6 s (3 "
                                        "tentativas)"))
        << f.stateText;
    const auto answers = identificationAnswers("KR41B");
    // The first answer alone moves the line from silence to identifying.
    h.receiveLine(answers[0]);
    EXPECT_EQ(f.stateText, "Identificando a unidade");
    for (std::size_t i = 1; i < answers.size(); ++i)
        h.receiveLine(answers[i]);
    // Once the last identification answer arrives, the session goes on to read the configuration
    // back.
    EXPECT_EQ(f.stateText, "Lendo a configuração da unidade");
    readBack(h);
    EXPECT_EQ(f.stateText, "Unidade KR41B (ESN 123456) na linha");

    // Unticking box 5 makes the choices differ from the unit, so a write has something to send.
    h.session.chkSTTP_Click(5, 0);
    h.session.cmdConfigurar_Click();
    EXPECT_EQ(f.stateText, "Gravação pedida: aguardando o relatório da unidade");
    h.advance(Millis(2000));
    // Drops the status poll from the record, so the next sent() yields only the first write step.
    h.sent();
    h.receiveLine("RES;STT;123456;FFFFFF");
    // This model's write has six steps; the KV4820 writes below have eleven.
    EXPECT_EQ(f.stateText, "Gravando: passo 1 de 6");
    // Keeps the last command written, the write step whose acknowledgement moves the count to 2.
    std::string written;
    for (const std::string &c : h.sent())
        written = c;
    h.receiveLine(ackOf(written));
    EXPECT_EQ(f.stateText, "Gravando: passo 2 de 6");
    acknowledgeWrite(h);
    // Identified and read back again, the unit now holding what was written.
    h.advance(Millis(2000));
    for (const auto &a : identificationAnswers("KR41B"))
        h.receiveLine(a);
    // A read-back map of "FFFFEF" agrees with the change, so the write is called checked and the
    // frame returns to ButtonFace. "10:00:" comes from FakeClock's base time of 10:00:00.
    readBack(h, "FFFFEF");
    EXPECT_TRUE(startsWith(f.stateText, "Configuração gravada e conferida às 10:00:")) << f.stateText;
    EXPECT_EQ(f.frmConfig.backColor, colour::ButtonFace);

    // A port failure replaces even the written-and-checked sentence.
    h.session.PortFailed();
    EXPECT_EQ(f.stateText, "Linha perdida na porta ttyUSB0: aguardando a porta voltar");
}

TEST(StateText, AReadBackThatDiffersFromTheWriteSaysWhere)
{
    Harness h;
    identify(h, "KR41B");
    readBack(h);
    h.session.chkSTTP_Click(5, 0);
    h.session.cmdConfigurar_Click();
    acknowledgeWrite(h);
    h.advance(Millis(2000));
    for (const auto &a : identificationAnswers("KR41B"))
        h.receiveLine(a);
    readBack(h, "FFFFFF"); // the unit kept box 5 ticked
    const Form &f = h.session.form();
    // One point differs, field 5 of the report map, matching the single box that was changed.
    EXPECT_TRUE(startsWith(f.stateText, "Configuração gravada, mas a releitura difere em 1 "
                                        "ponto(s): Mapa de relatório, campo 5"))
        << f.stateText;
}

TEST(StaleValues, GoWhenThePortClosesOrFailsToOpen)
{
    // The same checks run twice: once after a plain close, once after a failed reopen.
    for (const bool failedOpen : {false, true}) {
        Harness h;
        identify(h, "KV4820");
        readBack(h);
        // The full report fills the status boxes, so their clearing below is a real change.
        h.receiveLine(fullReport());
        Form &f = h.session.form();
        ASSERT_EQ(f.txtSTTP(2).text, "KV4820");
        // Progress is set by hand so the test can see that closing resets it.
        f.progress = {3, 11};
        h.session.cmdAbrirPorta_Click(); // "Fechar"
        if (failedOpen) {
            // Leftover text that the failed open must clear as well.
            f.txtDevice(1).text = "left over";
            h.session.setPortText("ttyUSB7"); // not there
            h.session.cmdAbrirPorta_Click();
            // After a failed open, the status box carries the open's error while the other device
            // boxes are emptied.
            EXPECT_EQ(f.txtDevice(3).text, "Porta ttyUSB7 não encontrada");
        } else {
            EXPECT_EQ(f.txtDevice(3).text, "");
        }
        // Boxes 0, 1, 2 and 4 are empty in both passes; box 3 was checked separately above.
        for (int i : {0, 1, 2, 4})
            EXPECT_EQ(f.txtDevice(i).text, "") << i;
        EXPECT_EQ(f.txtSTTP(2).text, "");
        EXPECT_EQ(f.progress.total, 0);
        // The choices stay, marked as the last read-back's, not a unit's on the line.
        EXPECT_EQ(f.stateText, "Porta fechada: as escolhas mostradas vêm da última leitura (ESN "
                               "123456), não de uma unidade na linha");
    }
}

// KV4820 has filled the PID lists. Reopening and identifying a KR41B must empty every one of them
// and disable Frame3.
TEST(StaleValues, AModelWithoutObdShowsNoPids)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    ASSERT_GT(h.session.form().cmbOBDPid(1).listCount(), 0);
    // The first click closes the port, the second opens it again.
    h.session.cmdAbrirPorta_Click();
    h.session.cmdAbrirPorta_Click();
    h.advance(Millis(2000));
    for (const auto &a : identificationAnswers("KR41B"))
        h.receiveLine(a);
    EXPECT_FALSE(h.session.form().Frame3.enabled);
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(h.session.form().cmbOBDPid(i).listCount(), 0) << i;
}

TEST(Buttons, ThatOnlySendAreDisabledWhileThePortIsClosed)
{
    Harness h;
    h.session.Form_Load();
    const Form &f = h.session.form();
    EXPECT_FALSE(f.cmdReboot.enabled);
    EXPECT_FALSE(f.cmdReler.enabled);
    EXPECT_FALSE(f.cmdConfigurar.enabled);
    h.session.setPortText("ttyUSB0");
    // Opens are counted before the clicks, so the test can show that neither button opened the
    // port.
    const int opens = h.port.opens;
    h.session.cmdReboot_Click();
    h.session.cmdReler_Click();
    EXPECT_FALSE(h.port.isOpen()); // a button that only means to send opens nothing
    EXPECT_EQ(h.port.opens, opens);
    h.session.cmdAbrirPorta_Click();
    // Opening enables all three buttons and closing disables them again.
    EXPECT_TRUE(f.cmdReboot.enabled && f.cmdReler.enabled && f.cmdConfigurar.enabled);
    h.session.cmdAbrirPorta_Click();
    EXPECT_FALSE(f.cmdReboot.enabled || f.cmdReler.enabled || f.cmdConfigurar.enabled);
}

TEST(RedFrame, FollowsWhetherTheChoicesDifferFromTheUnit)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    const Form &f = h.session.form();
    EXPECT_EQ(f.frmConfig.backColor, colour::ButtonFace);
    EXPECT_EQ(f.chkSTTP(0).value, 1); // "Todos": every box ticked
    h.session.chkSTTP_Click(5, 0);
    EXPECT_EQ(f.frmConfig.backColor, colour::Red);
    EXPECT_EQ(f.chkSTTP(0).value, 0);
    // "Releitura" reads only the PIDs: the map box still differs.
    h.session.cmdReler_Click();
    EXPECT_EQ(h.sent(), Commands{"AT^CMD;;06;02"});
    // These answers are the same as readBack()'s defaults for the PIDs, so they change nothing
    // about the map.
    h.receiveLine("RES;123456;06;02;00,0C,0D,05,20,2F");
    h.receiveLine("RES;123456;06;13;0C,0D,,,,,,,,");
    EXPECT_EQ(f.frmConfig.backColor, colour::Red);
    // Ticked back, the choices are the unit's again.
    h.session.chkSTTP_Click(5, 1);
    EXPECT_EQ(f.frmConfig.backColor, colour::ButtonFace);
    EXPECT_EQ(f.chkSTTP(0).value, 1);
}

TEST(SafeWrite, ARefusedReportMapStopsAfterTheFirstRefusal)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    h.session.chkSTTP_Click(5, 0);
    h.session.cmdConfigurar_Click();
    h.advance(Millis(2000));
    // The status poll is answered, so the first write step goes out and is acknowledged.
    h.receiveLine("RES;STT;123456;FFFFFF");
    h.receiveLine(ackOf(h.sent().back()));
    // Drains the second step's command so the refusal answers it.
    h.sent();
    h.receiveLine("ERR;123456;1080");
    // The sleeps are counted here, so the later check sees only the pauses taken after the
    // refusal.
    const std::size_t sleeps = h.clock.sleeps.size();
    // taken for the refusal when no acknowledgement follows in time
    h.advanceUntil([&h] { return !h.session.state().ConfigurePending; });
    const Form &f = h.session.form();
    EXPECT_FALSE(h.session.state().ConfigurePending);
    // No restart: the general settings the unit accepted are in it, so it is read back.
    EXPECT_EQ(h.sent(), Commands{"AT^CMD;;03;01"});
    EXPECT_EQ(h.clock.sleeps.size(), sleeps + 1); // the read-back tick's own 100 ms
    const std::string outcome = "Gravação interrompida: Mapa de relatório recusado; a unidade "
                                "respondeu \"ERR;123456;1080\". A unidade pode ter ficado "
                                "configurada só em parte: passo 1 de 11 aceito";
    // The outcome names the refused step, quotes the unit's words as received, and counts one of
    // eleven steps accepted.
    EXPECT_EQ(f.txtDevice(3).text, outcome);
    EXPECT_EQ(f.stateText, "Lendo a configuração da unidade");
    readBack(h);
    // The outcome takes the state line only once the read-back that followed it is complete.
    EXPECT_EQ(f.stateText, outcome);
    EXPECT_EQ(f.frmConfig.backColor, colour::Red); // the choices are still the technician's
    EXPECT_EQ(f.chkSTTP(5).value, 0);
    EXPECT_TRUE(f.cmdConfigurar.enabled);
    // Ten more seconds pass with no write command sent: the refused write is not resumed.
    h.advance(Millis(10000));
    for (const std::string &c : h.sent())
        EXPECT_NE(c.rfind("AT^PRG", 0), 0u) << c;
}

TEST(SafeWrite, DuplicatesAreCaughtWithNothingSent)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    Form &f = h.session.form();
    h.session.cmbSmall_Click(1, indexOf(f.cmbSmall(1), "BCK_VOLT"));
    h.session.cmbSmall_Click(4, indexOf(f.cmbSmall(4), "BCK_VOLT"));
    h.session.cmbSmall_Click(6, indexOf(f.cmbSmall(6), "VAZIO")); // may repeat
    h.session.cmbSmall_Click(7, indexOf(f.cmbSmall(7), "VAZIO"));
    // Sets PID 5 to whatever PID 1 shows, making a duplicate PID without naming one.
    h.session.cmbOBDPid_Click(5, indexOf(f.cmbOBDPid(5), f.cmbOBDPid(1).text()));
    h.session.cmdConfigurar_Click();
    // The duplicates stop the write before it starts, so no write is pending.
    EXPECT_FALSE(h.session.state().ConfigurePending);
    h.advance(Millis(6000));
    for (const std::string &c : h.sent())
        EXPECT_NE(c.rfind("AT^PRG", 0), 0u) << c;
    const std::string text = f.txtDevice(3).text;
    // Both duplicates are named, small slots first. The repeated "VAZIO" is not reported.
    EXPECT_EQ(text, "Nada foi gravado: Pequeno 4: BCK_VOLT já está em Pequeno 1; PID #05: 0C "
                    "repetido (já em PID #01)");
    EXPECT_EQ(f.statusNote, text);
    // Mended, the write begins: what was said of the refused choices goes with them.
    h.session.cmbSmall_Click(4, indexOf(f.cmbSmall(4), "VAZIO"));
    // Item 0 of PID 5 removes the duplicate PID.
    h.session.cmbOBDPid_Click(5, 0);
    h.session.cmdConfigurar_Click();
    ASSERT_TRUE(h.session.state().ConfigurePending) << f.txtDevice(3).text;
    EXPECT_NE(f.statusNote, text);
    EXPECT_NE(f.txtDevice(3).text, text);
}

TEST(SafeWrite, CancelarStopsTheWriteAtItsNextStep)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    h.session.chkSTTP_Click(5, 0);
    h.session.cmdConfigurar_Click();
    EXPECT_TRUE(h.session.form().cmdCancelar.enabled);
    EXPECT_EQ(h.sent(), Commands{std::string(cmd::StatusPoll)}); // asked for at once
    h.receiveLine("RES;STT;123456;FFFFFF");
    const Commands first = h.sent();
    ASSERT_EQ(first.size(), 1u); // C1
    h.session.cmdCancelar_Click();
    EXPECT_TRUE(h.session.state().ConfigurePending); // the step under way is not cut
    // Acknowledging the step already under way ends the write, and nothing further is sent.
    h.receiveLine(ackOf(first.back()));
    EXPECT_EQ(h.sent(), Commands{});
    EXPECT_FALSE(h.session.state().ConfigurePending);
    EXPECT_EQ(h.session.form().stateText,
              "Gravação interrompida: cancelada pelo técnico no passo 1 de 11");
    // Cancelar is enabled only while a write is pending.
    EXPECT_FALSE(h.session.form().cmdCancelar.enabled);
}

// Every way a write ends gives one outcome, counted once, that the window and the tools only
// read: how it ended, how far it got, what the read-back showed and the unit's own words.
TEST(WriteOutcome, IsSaidOnceForEveryWayAWriteEnds)
{
    // Every case asks for the same change: box 5 unticked.
    const auto configure = [](Harness &h) {
        h.session.chkSTTP_Click(5, 0);
        h.session.cmdConfigurar_Click();
    };
    const auto writeAndReread = [&](Harness &h, const std::string &mapAfter) {
        configure(h);
        acknowledgeWrite(h);
        h.advance(Millis(2000));
        for (const auto &a : identificationAnswers("KR41B"))
            h.receiveLine(a);
        readBack(h, mapAfter);
    };
    // differences defaults to 0, so rows that leave it out expect none.
    struct Case
    {
        const char *name;
        const char *model;
        std::function<void(Harness &)> drive;
        WriteResult result;
        bool written;
        int stepsAcked, steps;
        std::string summary;
        std::string unitWords;
        std::size_t differences = 0;
    };
    const Case cases[] = {
        {"Verified", "KR41B", [&](Harness &h) { writeAndReread(h, "FFFFEF"); },
         WriteResult::Verified, true, 6, 6, "configurado e verificado (KR41B, ESN 123456)", ""},
        {"Differs", "KR41B", [&](Harness &h) { writeAndReread(h, "FFFFFF"); },
         WriteResult::Differs, true, 6, 6, "1 diferença na verificação", "", 1},
        {"Refused", "KV4820",
         [&](Harness &h) {
             // Same drive as the refusal test, ending once the write is no longer pending.
             configure(h);
             h.receiveLine("RES;STT;123456;FFFFFF");
             h.receiveLine(ackOf(h.sent().back()));
             h.sent();
             h.receiveLine("ERR;123456;1080");
             h.advanceUntil([&h] { return !h.session.state().ConfigurePending; });
         },
         WriteResult::Refused, false, 1, 11,
         "a unidade recusou a gravação (Mapa de relatório recusado; a unidade respondeu "
         "\"ERR;123456;1080\"); ela pode ter ficado configurada só em parte",
         "ERR;123456;1080"},
        {"Cancelled", "KV4820",
         [&](Harness &h) {
             configure(h);
             // Cancelled before the status poll was answered, so no step was acknowledged and the
             // summary says so.
             h.session.cmdCancelar_Click();
         },
         WriteResult::Stopped, false, 0, 11,
         "gravação interrompida: cancelada pelo técnico antes do primeiro comando", ""},
        {"LineLostMidWrite", "KV4820",
         [&](Harness &h) {
             configure(h);
             h.receiveLine("RES;STT;123456;FFFFFF");
             h.receiveLine(ackOf(h.sent().back()));
             // The port fails after one acknowledged step: the write is Lost, and the unit counts
             // as not written with 1 of 11 steps.
             h.session.PortFailed();
         },
         WriteResult::Lost, false, 1, 11,
         "a gravação parou: a linha caiu; ela pode ter ficado configurada só em parte", ""},
        {"ClosedDuringTheReadBack", "KR41B",
         [&](Harness &h) {
             configure(h);
             acknowledgeWrite(h);
             // Closed after all six steps were acknowledged but before the read-back: still Lost,
             // but the unit counts as written.
             h.session.cmdAbrirPorta_Click(); // "Fechar"
         },
         WriteResult::Lost, true, 6, 6,
         "a releitura depois da gravação não terminou: a porta foi fechada", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        identify(h, c.model);
        readBack(h);
        // A fresh session has counted no ended writes, so the check below sees exactly this case's
        // one.
        ASSERT_EQ(h.session.state().WritesEnded, 0);
        c.drive(h);
        const ModuleState &s = h.session.state();
        EXPECT_EQ(s.WritesEnded, 1);
        const WriteOutcome &o = s.LastWrite;
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.written, c.written);
        EXPECT_EQ(o.stepsAcked, c.stepsAcked);
        EXPECT_EQ(o.steps, c.steps);
        EXPECT_EQ(o.summary, c.summary);
        EXPECT_EQ(o.unitWords, c.unitWords);
        EXPECT_EQ(o.differences.size(), c.differences);
        EXPECT_EQ(o.model, c.model);
        EXPECT_EQ(o.esn, "123456");
        // Nothing later counts it again.
        h.advance(Millis(10000));
        EXPECT_EQ(h.session.state().WritesEnded, 1);
    }
}

// The window shows the model as it stands during a write's pauses too: the state line and the
// progress bar give one count in every form published, not the step before.
TEST(StateText, SaysTheStepTheProgressShowsInEveryFormPublished)
{
    struct Spy : RecordingObserver
    {
        void published(const Form &form) override
        {
            // Only forms of a write in progress are kept. For each, the state text is paired with
            // the sentence rebuilt from the progress bar, so a lag between the two shows as a
            // mismatch.
            if (form.progress.total > 0 && form.stateText.rfind("Gravando: passo ", 0) == 0)
                shown.push_back({form.stateText, "Gravando: passo " +
                                                     std::to_string(form.progress.step) + " de " +
                                                     std::to_string(form.progress.total)});
        }
        std::vector<std::pair<std::string, std::string>> shown;
    } spy;
    Harness h;
    h.session.setObserver(&spy);
    identify(h, "KV4820");
    readBack(h);
    h.session.chkSTTP_Click(5, 0);
    h.session.cmdConfigurar_Click();
    acknowledgeWrite(h);
    // More than 11 recorded forms, so the comparison covers at least as many forms as the KV4820
    // write has steps.
    ASSERT_GT(spy.shown.size(), 11u);
    for (const auto &[said, counted] : spy.shown)
        EXPECT_EQ(said, counted);
}

// "Reler e descartar": every unwritten choice goes, map, slots and PIDs alike, and the window
// shows the unit's whole configuration read again.
TEST(Discarding, EveryUnwrittenChoiceGoesAndTheUnitIsReadAgain)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    Form &f = h.session.form();
    // Keeps PID 2's value as the unit gave it, to compare after the reread.
    const std::string pid2 = f.cmbOBDPid(2).text();
    // One change of each kind: a small slot, a map box and a PID.
    h.session.cmbSmall_Click(3, indexOf(f.cmbSmall(3), "TIME_ZONE"));
    h.session.chkSTTP_Click(5, 0);
    h.session.cmbOBDPid_Click(2, 0);
    ASSERT_EQ(f.frmConfig.backColor, colour::Red);
    h.session.discardChoicesAndReread();
    // Discarding starts a read-back at once, so one is pending until readBack() answers it.
    EXPECT_TRUE(h.session.state().ReadBackPending);
    readBack(h);
    EXPECT_FALSE(h.session.state().ReadBackPending);
    // Each changed choice now shows the unit's value again: the slot empty, box 5 ticked and PID 2
    // as it was read.
    EXPECT_EQ(f.cmbSmall(3).text(), "");
    EXPECT_EQ(f.chkSTTP(5).value, 1);
    EXPECT_EQ(f.cmbOBDPid(2).text(), pid2);
    EXPECT_EQ(f.frmConfig.backColor, colour::ButtonFace);
}
