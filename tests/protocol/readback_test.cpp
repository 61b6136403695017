#include <gtest/gtest.h>

#include <ostream>

#include "harness.h"
#include "protocol/lineformat.h"

using namespace quorvel;
using namespace quorvel::testing;
using Commands = std::vector<std::string>;

namespace {
int selected(const ComboBox &box) { return box.listIndex; }
}

TEST(ReadBack, ChainForTheObdModel)
{
    Harness h;
    identify(h, "KV4820");
    h.session.applyEdit([](Form &f) { f.frmConfig.backColor = colour::Red; });

    h.receiveLine("RES;STT;123456;800001;00800000");
    EXPECT_EQ(h.sent(), Commands{"AT^CMD;;05;07"});
    EXPECT_FALSE(h.pollTimer.isEnabled());
    const Form &form = h.session.form();
    EXPECT_EQ(form.chkSTTP(1).value, 1);
    EXPECT_EQ(form.chkSTTP(2).value, 0);
    EXPECT_EQ(form.chkSTTP(24).value, 1);
    EXPECT_EQ(form.txtDevice(4).text, ";REPORT_MAP;ASSIGN_MAP");
    EXPECT_FALSE(h.session.state().MapClickMuted);

    // small slots 1 and 3 (bits 0, 2), medium slot 1 (bit 15), large slots 1, 2 (bits 23, 24)
    h.receiveLine("RES;123456;05;07;01808005;1,80;7;10,14");
    EXPECT_EQ(h.sent(), Commands{"AT^CMD;;06;02"});
    EXPECT_EQ(form.cmbSmall(1).text(), "BCK_VOLT");
    EXPECT_EQ(form.cmbSmall(2).text(), "CONN_RAT");
    EXPECT_EQ(selected(form.cmbSmall(3)), -1);
    EXPECT_EQ(form.cmbMedium(1).text(), "OBD_PID_#1");
    EXPECT_EQ(form.cmbLarge(1).text(), "OBD_PID_#6");
    EXPECT_EQ(form.cmbLarge(2).text(), "OBD_PID_#10");

    h.receiveLine("RES;123456;06;02;00,0C,0D,20,40,60,05,0C");
    EXPECT_EQ(h.sent(), Commands{"AT^CMD;;06;13"});
    const auto &items = form.cmbOBDPid(10).items;
    ASSERT_EQ(items.size(), 5u); // "", 0C, 0D, 05, 0C again; never 00/20/40, nothing for 60
    EXPECT_EQ(items[0], (ComboItem{"", 0}));
    EXPECT_EQ(items[1], (ComboItem{"0C-RPM do motor", 12}));
    EXPECT_EQ(items[3], (ComboItem{"05-Temperatura do líquido de arrefecimento do motor", 5}));
    EXPECT_EQ(items[4].text, "0C-RPM do motor");

    h.receiveLine("RES;123456;06;13;0C,0D,,,,,,,,05");
    EXPECT_EQ(h.sent(), Commands{});
    EXPECT_EQ(selected(form.cmbOBDPid(1)), 4); // the last matching item
    EXPECT_EQ(form.cmbOBDPid(2).text(), "0D-Velocidade do veículo");
    EXPECT_EQ(selected(form.cmbOBDPid(3)), 0);
    EXPECT_EQ(form.cmbOBDPid(10).text(), "05-Temperatura do líquido de arrefecimento do motor");
    EXPECT_FALSE(h.session.state().ReadBackPending);
    EXPECT_TRUE(form.cmdConfigurar.enabled);
    EXPECT_EQ(form.frmConfig.backColor, colour::ButtonFace);
}

TEST(ReadBack, ChainForOtherModelsEndsAtTheAssignMap)
{
    Harness h;
    identify(h, "KR41B");
    h.receiveLine("RES;STT;123456;FFFFFF");
    EXPECT_EQ(h.sent(), Commands{"AT^CMD;;05;07"});
    EXPECT_EQ(h.session.form().txtDevice(4).text.substr(0, 18), ";REPORT_MAP;MODEL;");
    h.receiveLine("RES;123456;05;07;00000003;4,84;;");
    EXPECT_EQ(h.sent(), Commands{"AT^CMD;;03;01"});
    EXPECT_FALSE(h.session.state().ReadBackPending);
    EXPECT_EQ(h.session.form().cmbSmall(1).text(), "TEMP-2");
    EXPECT_EQ(h.session.form().cmbSmall(2).text(), "DID_REG");
}

namespace {

struct MapCase
{
    const char *name;
    std::string field3;
    Commands sent;
    std::string boxes; // "1"/"0" for chkSTTP(1..24)
};

void PrintTo(const MapCase &c, std::ostream *os) { *os << c.field3; }

class ReportMapRead : public ::testing::TestWithParam<MapCase>
{
};

} // namespace

TEST_P(ReportMapRead, TicksTheBoxes)
{
    const MapCase &c = GetParam();
    Harness h;
    identify(h, "KV4820");
    h.receiveLine(std::string("RES;STT;1;") + c.field3);
    EXPECT_EQ(h.sent(), c.sent) << c.field3;
    std::string boxes;
    for (int i = 1; i <= 24; ++i)
        boxes += h.session.form().chkSTTP(i).value ? '1' : '0';
    EXPECT_EQ(boxes, c.boxes) << c.field3;
}

INSTANTIATE_TEST_SUITE_P(
    ReadBack, ReportMapRead,
    ::testing::Values(
        MapCase{"AllSetInLowerCase", "ffffff", {"AT^CMD;;05;07"}, std::string(24, '1')},
        MapCase{"OnlyItself", "000001", {"AT^CMD;;05;07"}, "1" + std::string(23, '0')},
        // A map that is damaged, or that does not carry itself in bit 0, is no map: nothing is
        // ticked and the read-back waits for the next report.
        MapCase{"NotHex", "00G00F", {}, std::string(24, '0')},
        MapCase{"WithoutItself", "000000", {}, std::string(24, '0')},
        MapCase{"WithANul", std::string("0000") + '\0' + "1", {}, std::string(24, '0')},
        // one damaged map may be noise: nothing is written, the read-back waits for another
        MapCase{"OneShortMapWaits", "12345", {}, std::string(24, '0')}),
    [](const ::testing::TestParamInfo<MapCase> &info) { return std::string(info.param.name); });

TEST(ReadBack, OnlyTwoDamagedMapsInARowCorrectTheUnitOnce)
{
    Harness h;
    identify(h, "KV4820");
    h.receiveLine("RES;STT;1;000003");
    h.sent();
    h.receiveLine("RES;STT;1;12345");
    EXPECT_EQ(h.sent(), Commands{}); // neither a write nor the rest of the read-back
    EXPECT_EQ(h.session.state().ReportMapHex, "000003");
    EXPECT_TRUE(h.pollTimer.isEnabled()); // the poll asks for the next report
    h.receiveLine("RES;STT;1;000003");    // a good one in between: the count starts again
    h.sent();
    h.receiveLine("RES;STT;1");
    EXPECT_EQ(h.sent(), Commands{});
    h.receiveLine("RES;STT;1;ABC");
    EXPECT_EQ(h.sent(), Commands{"AT^PRG;;10;80#000001"});
    EXPECT_NE(h.session.form().statusNote.find("corrigido"), std::string::npos);
    bool noted = false;
    for (const auto &e : h.observer.entries)
        noted |= e.direction == TrafficDirection::Note && e.text.find("80#000001") != std::string::npos;
    EXPECT_TRUE(noted);
    h.receiveLine("RES;STT;1;ABC"); // once: the next correction needs two more
    EXPECT_EQ(h.sent(), Commands{});
    EXPECT_TRUE(h.session.state().ReadBackPending);
}

TEST(ReadBack, NonNumericSupportedListGivesOnlyNA)
{
    Harness h;
    identify(h, "KV4820");
    h.receiveLine("RES;1;06;02;N/A");
    for (int i = 1; i <= 10; ++i) {
        ASSERT_EQ(h.session.form().cmbOBDPid(i).items.size(), 1u);
        EXPECT_EQ(h.session.form().cmbOBDPid(i).items[0].text, "N/A");
    }
    EXPECT_EQ(h.sent(), Commands{"AT^CMD;;06;13"});
}

TEST(ReadBack, FailuresShowTheErrorAndKeepWaiting)
{
    Harness h;
    identify(h, "KV4820");
    // fewer codes than set bits in the small range
    h.receiveLine("RES;1;05;07;00000003;1;;");
    EXPECT_TRUE(h.session.state().ReadBackPending);
    EXPECT_TRUE(h.pollTimer.isEnabled());
    EXPECT_EQ(h.session.form().txtDevice(3).text, "Subscrito fora do intervalo");
    h.receiveLine("RES;STT");
    EXPECT_EQ(h.session.form().txtDevice(3).text, "Campo 3 ausente na resposta");
    // an unrelated answer is shown and ignored
    h.receiveLine("RES;1;03;03");
    EXPECT_EQ(h.session.form().txtDevice(3).text, "RES;1;03;03");
    EXPECT_EQ(h.sent(), Commands{});
    // what was assigned before the failure stays
    EXPECT_EQ(h.session.form().cmbSmall(1).text(), "BCK_VOLT");
    // bits 11..15 have no slot
    h.receiveLine("RES;1;05;07;00007C00;;;");
    EXPECT_EQ(h.session.form().cmbSmall(1).text(), "BCK_VOLT");
    for (int i = 2; i <= 10; ++i)
        EXPECT_EQ(h.session.form().cmbSmall(i).listIndex, -1);
}

// An assign-map answer damaged on the way, short of its lists, arriving while the read-back waits
// for the next answer: nothing of it is kept, so the map and its bits still agree and the
// reports that follow are read by the map the unit gave.
TEST(ReadBack, AnAssignAnswerShortOfItsListsKeepsNothing)
{
    Harness h;
    identify(h, "KV4820");
    h.receiveLine("RES;STT;123456;000001");
    h.receiveLine("RES;123456;05;07;00838003;1,2;1,7,8;10");
    ASSERT_EQ(h.sent(), (Commands{"AT^CMD;;05;07", "AT^CMD;;06;02"}));
    h.receiveLine("ES;123456;05;07;7FFFFFFF;1,2,22,80,88,");
    const ModuleState &st = h.session.state();
    EXPECT_EQ(st.AssignMapHex, "00838003");
    EXPECT_EQ(st.AssignMapBits, HexToBits("00838003", 8));
    EXPECT_EQ(st.SmallAssignList, "1,2");
    EXPECT_EQ(h.session.form().txtDevice(3).text, "Campo 6 ausente na resposta");

    h.receiveLine("RES;123456;06;02;00,0C,0D,05,2F,5C,A6");
    h.receiveLine("RES;123456;06;13;0C,0D,05,2F,5C,A6,,,,");
    ASSERT_FALSE(st.ReadBackPending);
    h.receiveLine("RES;STT;123456;000001;4.12;13.92;123456807;20BE0000;40000000;0012D688");
    EXPECT_EQ(h.session.form().txtSmall(2).text, "13.92");
    EXPECT_EQ(st.ReportsShown, 1);
}

// Codes come from the line: one that no item can carry selects nothing, however large.
TEST(ReadBack, AssignCodeNoItemCanCarrySelectsNothing)
{
    Harness h;
    identify(h, "KV4820");
    h.receiveLine("RES;1;05;07;00000007;99999999999999999999,1.5,2;;");
    const Form &form = h.session.form();
    EXPECT_EQ(selected(form.cmbSmall(1)), -1);
    EXPECT_EQ(selected(form.cmbSmall(2)), -1); // not BCK_VOLT (1)
    EXPECT_EQ(form.cmbSmall(3).text(), "PWR_VOLT");
    EXPECT_EQ(h.sent(), Commands{"AT^CMD;;06;02"});
}

TEST(ReadBack, ReleituraStartsAtTheSupportedPids)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h);
    ASSERT_FALSE(h.session.state().ReadBackPending);
    h.session.cmdReler_Click();
    EXPECT_TRUE(h.session.state().ReadBackPending);
    EXPECT_EQ(h.sent(), Commands{"AT^CMD;;06;02"});
}

// A unit without bit 0 in its map reports its model where the map belongs: six characters, but
// no map. Two such reports in a row agree and the unit is corrected; maps damaged on the way
// differ from one report to the next and never are.
TEST(ReadBack, AUnitWithoutItsMapIsCorrectedButNoiseIsNot)
{
    {
        Harness h;
        identify(h, "KV4820");
        h.receiveLine("RES;STT;1;KV4820;1.03");
        EXPECT_EQ(h.sent(), Commands{});
        h.receiveLine("RES;STT;1;KV4820;1.03");
        EXPECT_EQ(h.sent(), Commands{"AT^PRG;;10;80#000001"});
    }
    {
        Harness h;
        identify(h, "KV4820");
        for (const char *damaged : {"FFGFFF", "FF\xFF" "FFF", "F?FFFF", "FFFFXF"})
            h.receiveLine(std::string("RES;STT;1;") + damaged + ";KV4820");
        for (const std::string &c : h.sent())
            EXPECT_NE(c.rfind("AT^PRG", 0), 0u) << c;
        EXPECT_TRUE(h.session.state().ReportMapHex.empty());
    }
}
