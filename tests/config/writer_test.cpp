#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/configcheck.h"
#include "config/mapvalues.h"
#include "config/writer.h"

#include "fakedialogue.h"
#include "protocol/dialogue.h"
#include "windowsetup.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using test::FakeDialogue;
using test::select;

using Writer = void (*)(Dialogue &);

const std::string Esn = "123456";
const std::string StatusReport = "RES;STT;" + Esn + ";800007;KV4820;1.03";
const std::string C1 = "AT^PRG;;20;00#01;02#0;06#;07#01;08#0;09#0;10#0";
const std::string RefusalMessage = "Erro na Configuração: Verifique os parâmetros Assign e se não "
                                   "há duplicidade no Envio dos PIds";
const std::string C8 = "AT^PRG;;21;00#;01#;02#;03#;04#;05#;06#;07#;08#;09#;10#;11#;12#;13#;14#;"
                       "15#;16#;17#;18#;19#";
const std::string C9 = "AT^PRG;;21;20#;21#;22#;23#;24#;25#;26#;27#;28#;29#;30#;31#;32#;33#;34#;"
                       "35#;36#;37#;38#;39#";
const std::string C10 = "AT^PRG;;21;40#;41#;42#;43#;44#;45#;46#;47#;48#;49#;50#;51#;52#;53#;54#;"
                        "55#;56#;57#;58#;59#";

// The unit's acknowledgement of a programming command: OK, the group and the entries as sent.
std::string ackOf(const std::string &command)
{
    const std::string prefix = "AT^PRG;;";
    EXPECT_EQ(command.substr(0, prefix.size()), prefix) << command;
    return "PRG;" + Esn + ";OK;" + command.substr(prefix.size());
}

void feed(FakeDialogue &d, Writer writer, const std::string &line)
{
    d.state().RxLine = line;
    writer(d);
}

// Acknowledges each command as the unit would until the writer has sent `count` commands in all,
// or stops sending, or ends the run.
void ackUntil(FakeDialogue &d, Writer writer, std::size_t count)
{
    while (d.sent.size() < count && d.state().ConfigurePending && !d.sent.empty()) {
        const std::size_t before = d.sent.size();
        feed(d, writer, ackOf(d.sent.back().text));
        if (d.sent.size() == before)
            return;
    }
}

void ackToEnd(FakeDialogue &d, Writer writer)
{
    ackUntil(d, writer, 1000);
}

// A line that may be a refusal, and then no acknowledgement before the wait runs out.
void refuse(FakeDialogue &d, Writer writer, const std::string &line)
{
    feed(d, writer, line);
    WriteWaitExpired(d);
}

// The selected index of every assign slot: small 1..10, medium 1..8, large 1..8.
std::vector<int> slotSelections(Form &f)
{
    std::vector<int> out;
    for (int i = 1; i <= 10; ++i)
        out.push_back(f.cmbSmall(i).listIndex);
    for (int i = 1; i <= 8; ++i)
        out.push_back(f.cmbMedium(i).listIndex);
    for (int i = 1; i <= 8; ++i)
        out.push_back(f.cmbLarge(i).listIndex);
    return out;
}

// The forms in which units acknowledge a write.
std::string lowerHex(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string firstEntryOnly(const std::string &command)
{
    const std::string ack = ackOf(command); // PRG;<esn>;OK;<gg>;<e1>;<e2>...
    const std::size_t groupEnd = ack.find(';', ack.find(";OK;") + 4);
    const std::size_t firstEnd = ack.find(';', groupEnd + 1);
    return ack.substr(0, firstEnd);
}

const std::vector<std::pair<std::string, std::string (*)(const std::string &)>> AckForms{
    {"whole echo", [](const std::string &c) { return ackOf(c); }},
    {"first entry", [](const std::string &c) { return firstEntryOnly(c); }},
    {"first parameter",
     [](const std::string &c) {
         const std::string first = firstEntryOnly(c);
         return first.substr(0, first.rfind('#') == std::string::npos ? first.size()
                                                                      : first.rfind('#'));
     }},
    {"lower-case hex", [](const std::string &c) { return lowerHex(ackOf(c)); }},
    {"trailing ;", [](const std::string &c) { return ackOf(c) + ";"; }},
    {"first entry and ;", [](const std::string &c) { return firstEntryOnly(c) + ";"; }},
    {"check value", [](const std::string &c) { return ackOf(c) + ";*5A"; }},
};

class WriterTest : public ::testing::Test
{
protected:
    void prepare(const std::string &model)
    {
        Form &f = d.form();
        f.txtDevice(0).text = model;
        test::setReportMapTags(f);
        test::fillSlotLists(f, model);
        d.state().ConfigurePending = true;
    }

    // The whole write once with the whole echo, then once in each form of acknowledgement: each
    // leads through the same commands to the end.
    void runInEveryAckForm(Writer writer)
    {
        quorvel::feed(d, writer, StatusReport);
        quorvel::ackToEnd(d, writer);
        const std::vector<std::string> expected = d.sentTexts();
        ASSERT_FALSE(expected.empty());
        for (const auto &[name, ack] : AckForms) {
            d = FakeDialogue{};
            SetUp();
            quorvel::feed(d, writer, StatusReport);
            while (state().ConfigurePending && !d.sent.empty() && d.sent.size() < 40) {
                const std::size_t before = d.sent.size();
                quorvel::feed(d, writer, ack(d.sent.back().text));
                if (d.sent.size() == before)
                    break;
            }
            EXPECT_EQ(d.sentTexts(), expected) << name;
            EXPECT_FALSE(state().ConfigurePending) << name;
            EXPECT_EQ(state().StepsAcked, static_cast<int>(expected.size())) << name;
            EXPECT_TRUE(d.failures.empty()) << name;
        }
    }

    ModuleState &state() { return d.state(); }
    Form &form() { return d.form(); }

    FakeDialogue d;
};

class ObdWriter : public WriterTest
{
protected:
    void SetUp() override
    {
        prepare("KV4820");
        for (int i : {1, 2, 3, 24})
            form().chkSTTP(i).value = 1;
        select(form().cmbSmall(1), "BCK_VOLT");    // 01
        select(form().cmbSmall(2), "TIME_ZONE");   // 16
        select(form().cmbMedium(1), "GPS_ODOM");   // 01
        select(form().cmbMedium(6), "OBD_PID_#1"); // 07
        select(form().cmbLarge(1), "OBD_PID_#6");  // 0A
        select(form().cmbLarge(8), "VAZIO");       // 00
        test::setPidSlot(form().cmbOBDPid(1), {"0C-Rotação do motor"});
        test::setPidSlot(form().cmbOBDPid(2), {"0D-Velocidade do veículo"});
        test::setPidSlot(form().cmbOBDPid(4), {"N/A"});
    }
    void feed(const std::string &line) { quorvel::feed(d, ConfigureObdModel, line); }
    void ackUntil(std::size_t count) { quorvel::ackUntil(d, ConfigureObdModel, count); }
    void ackToEnd() { quorvel::ackToEnd(d, ConfigureObdModel); }
    void refuse(const std::string &line) { quorvel::refuse(d, ConfigureObdModel, line); }
};

const std::string ObdFirstHalf = ";00#01;01#16;02#00;03#00;04#00;05#00;06#00;07#00;08#00;09#00;"
                                 "10#00;11#00;12#00;13#00;14#00;40#01;41#00;42#00;43#00;44#00";
const std::string ObdSecondHalf = ";45#07;46#00;47#00;60#0A;61#00;62#00;63#00;64#00;65#00;66#00;"
                                  "67#00";
const std::string ObdPids = "AT^PRG;;21;00#0C;01#0D;02#;03#;04#;05#;06#;07#;08#;09#";

TEST_F(ObdWriter, WholeRunFromAStatusReport)
{
    form().cmdConfigurar.enabled = false;
    form().txtSmall(2).text = "12.5";

    feed(StatusReport);
    ackToEnd();

    const std::vector<std::string> expected{
        C1,
        "AT^PRG;;10;80#800007;82#800007",
        "AT^PRG;;10;81#40908003;83#40908003",
        "AT^PRG;;11" + ObdFirstHalf,
        "AT^PRG;;12" + ObdFirstHalf,
        "AT^PRG;;11" + ObdSecondHalf,
        "AT^PRG;;12" + ObdSecondHalf,
        C8,
        C9,
        C10,
        ObdPids,
    };
    EXPECT_EQ(d.sentTexts(), expected);
    for (std::size_t i = 0; i < d.sent.size(); ++i) {
        EXPECT_EQ(d.sent[i].progress.step, static_cast<int>(i) + 1) << i;
        EXPECT_EQ(d.sent[i].progress.total, 11) << i;
        EXPECT_TRUE(d.sent[i].writeStarted) << i;
    }

    EXPECT_FALSE(state().ConfigurePending);
    EXPECT_TRUE(state().IdentifyPending);
    EXPECT_TRUE(state().ReadBackPending);
    EXPECT_FALSE(state().WriteStarted);
    EXPECT_FALSE(state().SecondAssignAcked);
    EXPECT_EQ(state().ConfigParams, ObdPids);
    EXPECT_EQ(form().progress.step, 0);
    EXPECT_EQ(form().progress.total, 0);
    EXPECT_FALSE(form().cmdConfigurar.enabled);
    EXPECT_EQ(form().txtSmall(2).text, "");
    EXPECT_EQ(form().cmbOBDPid(4).listIndex, -1);
    EXPECT_TRUE(d.pauses.empty());
    EXPECT_TRUE(d.failures.empty());
}

struct RefusalCase
{
    const char *field2;
    int emptiedSlot; // position in slotSelections(), -1 for none
};

const RefusalCase RefusalCases[] = {
    {"1100", 0},  {"1103", 3},  {"1109", 9},  {"1110", -1}, {"1112", -1}, {"1114", -1},
    {"1139", -1}, {"1140", 10}, {"1145", 15}, {"1147", 17}, {"1148", -1}, {"1159", -1},
    {"1160", 18}, {"1161", 19}, {"1167", 25}, {"1168", -1}, {"1199", -1}, {"114x", -1},
    {"11", -1},   {"1045", -1}, {"2101", -1}, {"", -1},
};

TEST_F(ObdWriter, RefusalEmptiesTheNamedSlotAfterThePauseAndRestarts)
{
    for (const RefusalCase &c : RefusalCases) {
        d = FakeDialogue{};
        prepare("KV4820");
        for (int i = 1; i <= 10; ++i)
            select(form().cmbSmall(i), "VAZIO");
        for (int i = 1; i <= 8; ++i) {
            select(form().cmbMedium(i), "VAZIO");
            select(form().cmbLarge(i), "VAZIO");
        }
        state().SecondAssignAcked = true;
        const std::vector<int> before = slotSelections(form());

        state().ConfigurePending = true;
        state().WriteStarted = true;
        state().WriteCommand = "AT^PRG;;12" + config::assignListSecondHalf(form());
        refuse("ERR;" + Esn + ";" + c.field2);

        if (c.emptiedSlot < 0) {
            // Naming no slot, the refusal would come back on every attempt: the write stops,
            // keeping every choice, and says what was refused.
            EXPECT_EQ(slotSelections(form()), before) << c.field2;
            EXPECT_TRUE(d.pauses.empty()) << c.field2;
            EXPECT_TRUE(d.sent.empty()) << c.field2;
            EXPECT_FALSE(state().ConfigurePending) << c.field2;
            EXPECT_FALSE(state().WriteStopped.empty()) << c.field2;
            EXPECT_EQ(form().txtDevice(3).text.rfind("Gravação interrompida: ", 0), 0u)
                << form().txtDevice(3).text;
            // with the unit's own words
            EXPECT_NE(state().WriteStopped.find("ERR;" + Esn + ";" + c.field2), std::string::npos)
                << state().WriteStopped;
            EXPECT_TRUE(form().cmdConfigurar.enabled);
            continue;
        }
        std::vector<int> expected = before;
        expected[static_cast<std::size_t>(c.emptiedSlot)] = -1;
        EXPECT_EQ(slotSelections(form()), expected) << c.field2;
        ASSERT_EQ(d.pauses.size(), 1u) << c.field2;
        EXPECT_EQ(d.pauses[0], 2000ms);
        EXPECT_EQ(d.formAtPause[0].txtDevice(3).text, RefusalMessage);
        EXPECT_EQ(slotSelections(d.formAtPause[0]), before) << "emptied before the pause";
        EXPECT_EQ(form().txtDevice(3).text, RefusalMessage);
        EXPECT_EQ(d.sentTexts(), std::vector<std::string>{C1}) << c.field2;
        EXPECT_EQ(d.sent[0].progress.step, 1);
        EXPECT_TRUE(state().SecondAssignAcked) << "left alone by a refusal";
        EXPECT_TRUE(state().ConfigurePending);
        EXPECT_TRUE(d.failures.empty()) << c.field2;
    }
}

TEST_F(ObdWriter, RefusalWithoutAParameterStopsTheWrite)
{
    feed(StatusReport);
    d.sent.clear();
    refuse("ERR");
    EXPECT_TRUE(d.pauses.empty());
    EXPECT_TRUE(d.sent.empty());
    EXPECT_FALSE(state().ConfigurePending);
    EXPECT_TRUE(d.failures.empty());
}

TEST_F(ObdWriter, TheSameSlotRefusedTwiceStopsTheWrite)
{
    state().ConfigurePending = true;
    feed(StatusReport);
    ackUntil(6);
    refuse("ERR;" + Esn + ";1145"); // dropped, and the write starts over without it
    ASSERT_TRUE(state().ConfigurePending);
    ackUntil(13); // back at the second half of the assign lists, group 12
    ASSERT_EQ(d.sent.back().text.substr(0, 14), "AT^PRG;;12;45#");
    const std::size_t sent = d.sent.size();
    // again in the same write, named by its group-12 number: it would never end
    refuse("ERR;" + Esn + ";1245");
    EXPECT_EQ(d.sent.size(), sent);
    EXPECT_FALSE(state().ConfigurePending);
    EXPECT_EQ(state().WriteStopped, "Médio 6: campo já usado (pela segunda vez); a unidade "
                                    "respondeu \"ERR;" +
                                        Esn + ";1245\"");
}

TEST(RefusalText, SaysWhatWasRefusedInTheWindowsWords)
{
    Form form;
    form.cmbOBDPid(8).addItem("0C-Rotação do motor", 12);
    form.cmbOBDPid(8).setListIndex(0);
    const std::pair<const char *, const char *> cases[] = {
        {"1080", "Mapa de relatório recusado"},
        {"1081", "Mapa de atribuição recusado"},
        {"1145", "Médio 6: campo já usado"},
        {"1200", "Pequeno 1: campo já usado"},
        {"1167", "Grande 8: campo já usado"},
        {"1112", "Parâmetro de atribuição 1112 recusado"},
        {"2107", "Entrada de PID 07 recusada"}, // 0C is there once: no repetition
        {"2003", "Configuração geral recusada (parâmetro 2003)"},
        {"x", "Recusa sem parâmetro legível (x)"},
    };
    for (const auto &[code, text] : cases)
        EXPECT_EQ(config::refusalText(form, code), text) << code;
    form.cmbOBDPid(3).addItem("0C-Rotação do motor", 12);
    form.cmbOBDPid(3).setListIndex(0);
    EXPECT_EQ(config::refusalText(form, "2107"), "PID #08: 0C repetido");
}

TEST_F(ObdWriter, RefusedSlotIsLeftOutOfTheRestartedWrite)
{
    feed(StatusReport);
    ackUntil(6); // the second half of the assign lists has been sent
    ASSERT_EQ(d.sent.back().text, "AT^PRG;;11" + ObdSecondHalf);

    refuse("ERR;" + Esn + ";1145");
    ASSERT_EQ(d.sent.size(), 7u);
    EXPECT_EQ(d.sent[6].text, C1);
    EXPECT_EQ(form().cmbMedium(6).text(), "");

    ackToEnd();
    const auto texts = d.sentTexts();
    ASSERT_EQ(texts.size(), 17u);
    EXPECT_EQ(texts[8], "AT^PRG;;10;81#40808003;83#40808003");
    EXPECT_EQ(texts[11], "AT^PRG;;11;45#00;46#00;47#00;60#0A;61#00;62#00;63#00;64#00;65#00;"
                         "66#00;67#00");
    EXPECT_EQ(texts[16], ObdPids);
    EXPECT_FALSE(state().ConfigurePending);
}

// A unit that reports on its own while it is written answers each command all the same: its
// report is no reason to send every step again.
TEST_F(ObdWriter, AStatusReportMidRunIsNoAnswerAndChangesNothing)
{
    feed(StatusReport);
    ackUntil(8); // the first PID clearing command has been sent
    ASSERT_EQ(d.sent.back().text, C8);
    ASSERT_TRUE(state().SecondAssignAcked);

    feed(StatusReport);
    EXPECT_EQ(d.sent.size(), 8u);
    EXPECT_TRUE(state().SecondAssignAcked);
    EXPECT_EQ(state().WriteCommand, C8);

    ackToEnd();
    EXPECT_EQ(d.sent.size(), 11u);
    EXPECT_EQ(d.sent.back().text, ObdPids);
    EXPECT_FALSE(state().ConfigurePending);
    EXPECT_EQ(state().StepsAcked, 11);
}

// Only the echo of the command just sent moves the write on. A late acknowledgement of an earlier
// command (the unit took a repetition late) would otherwise skip a step, or end the write before
// the PID values were accepted.
TEST_F(ObdWriter, AnAcknowledgementOfAnotherCommandIsIgnored)
{
    feed(StatusReport);
    ASSERT_EQ(d.sentTexts(), std::vector<std::string>{C1});
    // a report-map echo before the answer to C1: C2 is not skipped
    feed("PRG;" + Esn + ";OK;10;80#000001;82#000001");
    EXPECT_EQ(d.sent.size(), 1u);
    EXPECT_NE(d.notes.back().find("ignorada"), std::string::npos);
    ackUntil(11);
    ASSERT_EQ(d.sent.back().text, ObdPids);
    ASSERT_EQ(state().StepsAcked, 10);
    for (const std::string &stale :
         {ackOf(C10), ackOf(C8), "PRG;" + Esn + ";OK;21;00#0D", ackOf(ObdPids) + ";10#"}) {
        feed(stale);
        EXPECT_TRUE(state().ConfigurePending) << stale;
        EXPECT_EQ(d.sent.size(), 11u) << stale;
    }
    feed(ackOf(ObdPids));
    EXPECT_FALSE(state().ConfigurePending);
    EXPECT_TRUE(state().IdentifyPending);
    EXPECT_EQ(state().StepsAcked, 11);
}

// The unit's refusal is its own line, "ERR;<esn>;<ggpp>" (or a bare "ERR"); "ERR" inside a
// report (a firmware text), in a modem's message or in another answer is not one.
TEST_F(ObdWriter, OnlyTheUnitsRefusalLineIsARefusal)
{
    struct Case
    {
        std::string line;
        bool refusal;     // heard as a possible refusal, kept until the wait runs out
        bool startsWrite; // a status report starts the write that waits for one
    };
    const Case cases[] = {
        {"RES;STT;" + Esn + ";800007;KV4820;1.03-ERRATA", false, true},
        {"+CME ERROR: 30", false, false},
        {"PRG;" + Esn + ";OK;11;45#ERR", false, false},
        {"$PST;CSV;KV4820,1.03-ERR", false, false},
        {"ERR", true, false},
        {"ERR;" + Esn + ";1080", true, false},
    };
    for (const Case &c : cases) {
        d.sent.clear();
        d.pauses.clear();
        state().SecondAssignAcked = true;
        state().ConfigurePending = true;
        state().WriteStarted = false;
        state().WriteCommand.clear();
        state().RefusalHeard.clear();
        feed(c.line);
        EXPECT_TRUE(state().ConfigurePending) << c.line;
        EXPECT_EQ(state().RefusalHeard.empty(), !c.refusal) << c.line;
        EXPECT_TRUE(d.pauses.empty()) << c.line;
        EXPECT_EQ(d.sentTexts(),
                  c.startsWrite ? std::vector<std::string>{C1} : std::vector<std::string>{})
            << c.line;
    }
}

// A refusal that names an assign parameter while the command in hand writes something else
// empties no slot: it ends the write with the unit's line, unless the step's own acknowledgement
// follows (then it was noise).
TEST_F(ObdWriter, ARefusalOfAnotherGroupIsNotThisStepsRefusal)
{
    feed(StatusReport);
    ackUntil(3); // the assign map (group 10) has been sent
    feed("ERR;" + Esn + ";1145");
    EXPECT_TRUE(state().ConfigurePending);
    EXPECT_EQ(d.sent.size(), 3u);
    feed(ackOf(d.sent.back().text));
    EXPECT_EQ(d.sent.size(), 4u);
    EXPECT_TRUE(state().RefusalHeard.empty());

    refuse("ERR;" + Esn + ";1045");
    EXPECT_FALSE(state().ConfigurePending);
    EXPECT_EQ(form().cmbMedium(6).text(), "OBD_PID_#1");
    EXPECT_NE(state().WriteStopped.find("ERR;" + Esn + ";1045"), std::string::npos);
}

TEST_F(ObdWriter, LinesThatMatchNoRuleLeaveTheRunWaiting)
{
    state().ConfigParams = ";00#01";
    for (const std::string &line : {
             "RES;" + Esn + ";03;04;01;1.03",   // another kind of answer
             "PRG;" + Esn + ";OK;12;45#00",     // second half without its group 11
             "PRG;" + Esn + ";OK;10;82#000000", // not a parameter that leads on
             "PRG;" + Esn + ";NOK;20;00#01",    // not accepted
         }) {
        feed(line);
        EXPECT_TRUE(d.sent.empty()) << line;
    }
    state().SecondAssignAcked = true;
    feed("PRG;" + Esn + ";OK;21;60#"); // an entry no clearing command begins with
    EXPECT_TRUE(d.sent.empty());
    EXPECT_TRUE(state().ConfigurePending);
    EXPECT_EQ(state().ConfigParams, ";00#01");
    EXPECT_TRUE(d.failures.empty());
}

// A line too short to say whether it is a status report fails the call; an acknowledgement too
// short to name the command it answers answers none, and the run waits.
TEST_F(ObdWriter, LineTooShortForATestSendsNothing)
{
    struct Case
    {
        std::string line;
        std::vector<std::string> failures;
    };
    const Case cases[] = {
        {"PRG", {"Campo 1 ausente na resposta"}},
        {"PRG;" + Esn, {}},
        {"PRG;" + Esn + ";OK", {}},
        {"PRG;" + Esn + ";OK;10", {}},
        {"PRG;" + Esn + ";OK;21", {}},
    };
    state().SecondAssignAcked = true;
    state().ConfigParams = ";00#01";
    state().WriteStarted = true;
    state().WriteCommand = C8;
    for (const Case &c : cases) {
        d.failures.clear();
        feed(c.line);
        EXPECT_EQ(d.failures, c.failures) << c.line;
    }
    EXPECT_TRUE(d.sent.empty());
    EXPECT_TRUE(state().ConfigurePending);
    EXPECT_TRUE(state().SecondAssignAcked);
    EXPECT_EQ(state().ConfigParams, ";00#01");
}

TEST_F(ObdWriter, FailureWhileBuildingTheListsSendsNothingAndKeepsTheLastList)
{
    state().ConfigParams = ";00#01";
    form().cmbSmall(3).editable = true;
    form().cmbSmall(3).setText("TYPED"); // a text with no item behind it

    state().WriteCommand = "AT^PRG;;10;81#40908003;83#40908003";
    feed("PRG;" + Esn + ";OK;10;81#40908003;83#40908003");

    EXPECT_TRUE(d.sent.empty());
    EXPECT_EQ(d.failures, std::vector<std::string>{"Índice de matriz de propriedades inválido"});
    EXPECT_EQ(state().ConfigParams, ";00#01");
}

class OtherWriter : public WriterTest
{
protected:
    void SetUp() override
    {
        prepare("KV4000");
        form().chkSTTP(1).value = 1;
        form().chkSTTP(24).value = 1;
        select(form().cmbSmall(1), "TEMP_1");   // 03
        select(form().cmbLarge(2), "TEMP_ID1"); // 02
        select(form().cmbLarge(3), "TEMP_ID2"); // 03
    }
    void feed(const std::string &line) { quorvel::feed(d, ConfigureOtherModel, line); }
    void ackToEnd() { quorvel::ackToEnd(d, ConfigureOtherModel); }
    void refuse(const std::string &line) { quorvel::refuse(d, ConfigureOtherModel, line); }
};

const std::string OtherFirstHalf = ";00#03;01#00;02#00;03#00;04#00;05#00;06#00;07#00;08#00;09#00;"
                                   "10#00;11#00;12#00;13#00;14#00;40#00;41#00;42#00;43#00;44#00";
const std::string OtherSecondHalf = ";45#00;46#00;47#00;60#00;61#02;62#03;63#00;64#00;65#00;"
                                    "66#00;67#00";

TEST_F(OtherWriter, WholeRunFromAStatusReport)
{
    form().cmdConfigurar.enabled = false;

    feed(StatusReport);
    ackToEnd();

    const std::vector<std::string> expected{
        "AT^PRG;;10;80#800001;82#800001", "AT^PRG;;10;81#03000001;83#03000001",
        "AT^PRG;;11" + OtherFirstHalf,    "AT^PRG;;12" + OtherFirstHalf,
        "AT^PRG;;11" + OtherSecondHalf,   "AT^PRG;;12" + OtherSecondHalf,
    };
    EXPECT_EQ(d.sentTexts(), expected);
    for (std::size_t i = 0; i < d.sent.size(); ++i) {
        EXPECT_EQ(d.sent[i].progress.step, static_cast<int>(i) + 1) << i;
        EXPECT_EQ(d.sent[i].progress.total, 6) << i;
        EXPECT_TRUE(d.sent[i].writeStarted) << i;
    }
    EXPECT_FALSE(state().ConfigurePending);
    EXPECT_TRUE(state().IdentifyPending);
    EXPECT_TRUE(state().ReadBackPending);
    EXPECT_FALSE(state().WriteStarted);
    EXPECT_TRUE(state().SecondAssignAcked);
    EXPECT_EQ(form().progress.total, 0);
    EXPECT_TRUE(form().cmdConfigurar.enabled);
}

// The flag outlives the run, but a group-12 answer that echoes nothing this run sent is a late
// answer to the last one, not the end of this one: the write would be taken for done.
TEST_F(OtherWriter, ALateAnswerOfTheLastRunDoesNotEndTheNext)
{
    feed(StatusReport);
    ackToEnd();
    ASSERT_FALSE(state().ConfigurePending);
    ASSERT_TRUE(state().SecondAssignAcked);

    // A later run: a status report leaves the flag set ...
    form().cmdConfigurar.enabled = false;
    state().ConfigurePending = true;
    state().IdentifyPending = false;
    d.sent.clear();
    feed(StatusReport);
    EXPECT_EQ(d.sentTexts(), std::vector<std::string>{"AT^PRG;;10;80#800001;82#800001"});
    EXPECT_TRUE(state().SecondAssignAcked);

    // ... but the last run's acknowledgement of its second half does not end this one.
    feed(ackOf("AT^PRG;;12" + OtherSecondHalf));
    EXPECT_EQ(d.sent.size(), 1u);
    EXPECT_TRUE(state().ConfigurePending);
    EXPECT_FALSE(form().cmdConfigurar.enabled);
    ackToEnd();
    EXPECT_EQ(d.sent.size(), 6u);
    EXPECT_FALSE(state().ConfigurePending);
}

TEST_F(OtherWriter, SecondHalfAnswerWithoutTheFlagIsIgnored)
{
    feed("PRG;" + Esn + ";OK;12;45#00");
    EXPECT_TRUE(state().ConfigurePending);
    EXPECT_TRUE(d.sent.empty());
}

TEST_F(OtherWriter, GroupTwentyAndTwentyOneAnswersAreIgnored)
{
    state().SecondAssignAcked = true;
    for (const std::string &line : {
             "PRG;" + Esn + ";OK;20;00#01;02#0;06#;07#01;08#0;09#0;10#0",
             "PRG;" + Esn + ";OK;21;00#",
             "PRG;" + Esn + ";OK;21;40#",
         })
        feed(line);
    EXPECT_TRUE(d.sent.empty());
    EXPECT_TRUE(state().ConfigurePending);
    EXPECT_TRUE(d.failures.empty());
}

TEST_F(OtherWriter, RefusalSendsGeneralSettingsAndWaitsForTheNextStatusReport)
{
    feed(StatusReport);
    ackUntil(d, ConfigureOtherModel, 5);
    ASSERT_EQ(d.sent.back().text, "AT^PRG;;11" + OtherSecondHalf);

    refuse("ERR;" + Esn + ";1161");
    ASSERT_EQ(d.sent.size(), 6u);
    EXPECT_EQ(d.sent[5].text, C1);
    EXPECT_EQ(d.pauses, std::vector<std::chrono::milliseconds>{2000ms});
    EXPECT_EQ(d.formAtPause[0].txtDevice(3).text, RefusalMessage);
    EXPECT_EQ(form().cmbLarge(2).text(), "");
    EXPECT_FALSE(state().SecondAssignAcked);
    // The run is back at its start: the poll asks for the status report that begins it.
    EXPECT_FALSE(state().WriteStarted);
    EXPECT_EQ(form().progress.step, 0);
    EXPECT_EQ(form().progress.total, 6);

    feed(ackOf(C1));
    EXPECT_EQ(d.sent.size(), 6u);

    feed(StatusReport);
    ackToEnd();
    const auto texts = d.sentTexts();
    ASSERT_EQ(texts.size(), 12u);
    EXPECT_EQ(texts[6], "AT^PRG;;10;80#800001;82#800001");
    EXPECT_EQ(texts[7], "AT^PRG;;10;81#02000001;83#02000001");
    EXPECT_EQ(texts[10], "AT^PRG;;11;45#00;46#00;47#00;60#00;61#00;62#03;63#00;64#00;65#00;"
                         "66#00;67#00");
    EXPECT_FALSE(state().ConfigurePending);
}

TEST_F(OtherWriter, LineTooShortFailsWithNothingSent)
{
    feed("RES");
    EXPECT_EQ(d.failures, std::vector<std::string>{"Campo 1 ausente na resposta"});
    EXPECT_TRUE(d.sent.empty());
    EXPECT_TRUE(state().ConfigurePending);
}

TEST_F(ObdWriter, EveryAcknowledgementFormLeadsOn)
{
    runInEveryAckForm(ConfigureObdModel);
}

TEST_F(OtherWriter, EveryAcknowledgementFormLeadsOn)
{
    runInEveryAckForm(ConfigureOtherModel);
}

// The PID table cleared, then written with no PID at all: both acknowledgements begin "00#". A
// unit that echoes only the first entry cannot tell them apart; the write's own state does.
TEST_F(ObdWriter, AcknowledgementsAlikeAreToldApartByTheWritesState)
{
    for (int i = 1; i <= 10; ++i)
        form().cmbOBDPid(i).clear();
    feed(StatusReport);
    while (state().ConfigurePending && d.sent.size() < 20) {
        const std::size_t before = d.sent.size();
        feed(firstEntryOnly(d.sent.back().text));
        if (d.sent.size() == before)
            break;
    }
    EXPECT_EQ(d.sent.size(), 11u);
    EXPECT_EQ(d.sent.back().text, "AT^PRG;;21;00#;01#;02#;03#;04#;05#;06#;07#;08#;09#");
    EXPECT_FALSE(state().ConfigurePending);
}

// An echo that differs from the command in hand in any entry it carries answers another command.
TEST_F(ObdWriter, AnEchoThatDisagreesInAnyEntryIsNoAcknowledgement)
{
    feed(StatusReport);
    ackUntil(4);
    const std::string firstHalf = d.sent.back().text;
    ASSERT_EQ(firstHalf, "AT^PRG;;11" + ObdFirstHalf);
    for (const std::string &echo : {
             "PRG;" + Esn + ";OK;11;00#01;01#17", // second entry differs
             "PRG;" + Esn + ";OK;11;00#02",       // first entry differs
             "PRG;" + Esn + ";OK;12;00#01",       // another group
             "PRG;" + Esn + ";OK;11;01",          // another parameter
             ackOf(firstHalf) + ";45#00",         // an entry that was not sent
         }) {
        feed(echo);
        EXPECT_EQ(d.sent.size(), 4u) << echo;
    }
    feed("PRG;" + Esn + ";OK;11;00#01;01#16;02#00");
    EXPECT_EQ(d.sent.size(), 5u);
}

// Noise that looks like a refusal, followed by the step's acknowledgement, is only noise: the
// write goes on and nothing is emptied or stopped.
TEST_F(ObdWriter, APossibleRefusalFollowedByTheAcknowledgementIsNoise)
{
    for (const std::string &noise :
         std::vector<std::string>{"ERR", "ERR;BUSY", "ERR;" + Esn, "ERR;0", "ERR;" + Esn + ";1145",
                                  "ERR;" + Esn + ";1101"}) {
        d = FakeDialogue{};
        SetUp();
        feed(StatusReport);
        ackUntil(5); // group 12, first half, in hand
        feed(noise);
        EXPECT_EQ(d.sent.size(), 5u) << noise;
        ackToEnd();
        EXPECT_EQ(d.sent.size(), 11u) << noise;
        EXPECT_FALSE(state().ConfigurePending) << noise;
        EXPECT_TRUE(state().WriteStopped.empty()) << noise;
        EXPECT_TRUE(d.pauses.empty()) << noise;
        EXPECT_EQ(form().cmbMedium(6).text(), "OBD_PID_#1") << noise;
        EXPECT_EQ(form().cmbSmall(2).text(), "TIME_ZONE") << noise;
    }
}

// A refusal of the second half names its parameter by the group-11 number or by its own: either
// way its slot is emptied and the write starts over, once per slot.
TEST_F(ObdWriter, ARefusalOfGroupTwelveNamesItsSlotEitherWay)
{
    for (const auto &[code, step] : {std::pair{"1101", 5u}, {"1201", 5u}, {"1145", 7u}}) {
        d = FakeDialogue{};
        SetUp();
        feed(StatusReport);
        ackUntil(step);
        ASSERT_EQ(d.sent.back().text.substr(0, 10), "AT^PRG;;12") << code;
        refuse("ERR;" + Esn + ";" + code);
        EXPECT_EQ(d.sent.back().text, C1) << code;
        EXPECT_EQ(d.pauses.size(), 1u) << code;
        EXPECT_TRUE(state().ConfigurePending) << code;
        const std::string emptied = std::string(code).substr(2) == "01"
                                        ? form().cmbSmall(2).text()
                                        : form().cmbMedium(6).text();
        EXPECT_EQ(emptied, "") << code;
        EXPECT_TRUE(d.failures.empty()) << code;
    }
}

// A refusal of the PID table's clearing names an entry, not a repeated PID.
TEST_F(ObdWriter, ARefusedClearingSaysSoWithTheUnitsLine)
{
    feed(StatusReport);
    ackUntil(8);
    ASSERT_EQ(d.sent.back().text, C8);
    refuse("ERR;" + Esn + ";2106");
    EXPECT_FALSE(state().ConfigurePending);
    EXPECT_EQ(state().WriteStopped,
              "Entrada de PID 06 recusada; a unidade respondeu \"ERR;" + Esn + ";2106\"");
    EXPECT_EQ(state().WriteStopped.find("repetido"), std::string::npos);
}

// No acknowledgement at all: the command goes again twice, then the write stops and says which
// step and what the unit last sent.
TEST_F(ObdWriter, AnUnansweredStepIsSentAgainTwiceThenTheWriteStops)
{
    feed(StatusReport);
    ackUntil(4);
    const std::string fourth = d.sent.back().text;
    feed("RES;STT;" + Esn + ";800007;KV4820;1.03"); // the unit reports, but does not answer
    WriteWaitExpired(d);
    WriteWaitExpired(d);
    EXPECT_EQ(d.sentTexts(), (std::vector<std::string>{C1, d.sent[1].text, d.sent[2].text, fourth,
                                                       fourth, fourth}));
    EXPECT_TRUE(state().ConfigurePending);
    WriteWaitExpired(d);
    EXPECT_EQ(d.sent.size(), 6u);
    EXPECT_FALSE(state().ConfigurePending);
    EXPECT_TRUE(state().WriteUnanswered);
    EXPECT_EQ(state().StepsAcked, 3);
    // the command cut to be read at a glance
    EXPECT_EQ(state().WriteStopped, "sem confirmação do passo 4 de 11 (" + fourth.substr(0, 39) +
                                        "…) após 3 envios; a unidade enviou por último \"RES;STT;" +
                                        Esn + ";800007;KV4820;1.03\"");
    EXPECT_TRUE(form().cmdConfigurar.enabled);
}

} // namespace
} // namespace quorvel
