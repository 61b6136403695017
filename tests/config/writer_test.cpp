#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/configcheck.h"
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
        feed("ERR;" + Esn + ";" + c.field2);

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
    state().ConfigurePending = true;
    feed("ERR");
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
    feed("ERR;" + Esn + ";1145"); // dropped, and the write starts over without it
    ASSERT_TRUE(state().ConfigurePending);
    ackUntil(12); // back at the second half of the assign lists
    ASSERT_EQ(d.sent.back().text.substr(0, 14), "AT^PRG;;11;45#");
    const std::size_t sent = d.sent.size();
    feed("ERR;" + Esn + ";1145"); // again in the same write: it would never end
    EXPECT_EQ(d.sent.size(), sent);
    EXPECT_FALSE(state().ConfigurePending);
    EXPECT_EQ(state().WriteStopped, "Médio 6: campo já usado (pela segunda vez)");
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
        {"2107", "PID #08: 0C repetido"},
        {"2003", "Configuração geral recusada (parâmetro 2003)"},
        {"x", "Recusa sem parâmetro legível (x)"},
    };
    for (const auto &[code, text] : cases)
        EXPECT_EQ(config::refusalText(form, code), text) << code;
}

TEST_F(ObdWriter, RefusedSlotIsLeftOutOfTheRestartedWrite)
{
    feed(StatusReport);
    ackUntil(6); // the second half of the assign lists has been sent
    ASSERT_EQ(d.sent.back().text, "AT^PRG;;11" + ObdSecondHalf);

    feed("ERR;" + Esn + ";1145");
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
    for (const std::string &stale : {ackOf(C10), ackOf(C8), "PRG;" + Esn + ";OK;21;00#0C",
                                     ackOf(ObdPids) + ";10#"}) {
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
        bool stops;       // a refusal that names no slot stops the write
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
        feed(c.line);
        EXPECT_EQ(state().ConfigurePending, !c.stops) << c.line;
        EXPECT_EQ(d.sentTexts(), c.startsWrite ? std::vector<std::string>{C1}
                                               : std::vector<std::string>{})
            << c.line;
    }
}

// A refusal that names another group than the command in hand answers an earlier command.
TEST_F(ObdWriter, ARefusalOfAnotherGroupIsNotThisStepsRefusal)
{
    feed(StatusReport);
    ackUntil(3); // the assign map (group 10) has been sent
    feed("ERR;" + Esn + ";1145");
    EXPECT_TRUE(state().ConfigurePending);
    EXPECT_EQ(d.sent.size(), 3u);
    EXPECT_EQ(form().cmbMedium(6).text(), "OBD_PID_#1");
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

TEST_F(ObdWriter, LineTooShortForATestFailsWithNothingSent)
{
    struct Case
    {
        std::string line;
        const char *description;
    };
    const Case cases[] = {
        {"PRG", "Campo 1 ausente na resposta"},
        {"PRG;" + Esn, "Campo 2 ausente na resposta"},
        {"PRG;" + Esn + ";OK", "Campo 3 ausente na resposta"},
        {"PRG;" + Esn + ";OK;10", "Campo 4 ausente na resposta"},
        {"PRG;" + Esn + ";OK;21", "Campo 4 ausente na resposta"},
    };
    state().SecondAssignAcked = true;
    state().ConfigParams = ";00#01";
    for (const Case &c : cases) {
        d.failures.clear();
        feed(c.line);
        EXPECT_EQ(d.failures, std::vector<std::string>{c.description}) << c.line;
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

    feed("ERR;" + Esn + ";1161");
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
    feed("RES;" + Esn);
    EXPECT_EQ(d.failures, std::vector<std::string>{"Campo 2 ausente na resposta"});
    EXPECT_TRUE(d.sent.empty());
    EXPECT_TRUE(state().ConfigurePending);
}

} // namespace
} // namespace quorvel
