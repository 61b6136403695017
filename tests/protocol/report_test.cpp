#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"
#include "protocol/reportshape.h"

using namespace quorvel;
using namespace quorvel::testing;
using Commands = std::vector<std::string>;

namespace {

// An OBD unit identified and read back with report fields 1 (the map) and 14 (speed) and the
// assign slots small 1, positions 11..15, medium 1 and 2, large 1.
void prepare(Harness &h)
{
    identify(h, "KV4820");
    readBack(h, "802001", "RES;123456;05;07;0081FC01;1;7,1;10",
             "RES;123456;06;02;00,0C,0D,05,2F,A6", "RES;123456;06;13;05,0C,0D,2F,A6,0C,,,,");
    ASSERT_FALSE(h.session.state().ReadBackPending);
}

} // namespace

// A report's first value is its map when it is six hex digits whose bit 0, the map's own, is set.
TEST(Report, FirstValueIsAMapWithBitZeroSet)
{
    const std::pair<const char *, bool> cases[] = {
        {"000001", true},   {"FFFFFF", true},   {"00000b", true},  {"00000B", true},
        {"FFFFFE", false},  {"00000a", false},  {"00000A", false}, {"000010", false},
        {"00001", false},   {"0000001", false}, {"00000G", false}, {"", false},
        {"KV48201", false},
    };
    for (const auto &[text, isMap] : cases)
        EXPECT_EQ(isReportMap(text), isMap) << text;
}

TEST(Report, SpreadsValuesOverTheWindowAndDecodesObdSlots)
{
    Harness h;
    prepare(h);
    const Form &form = h.session.form();
    EXPECT_EQ(form.cmbMedium(1).text(), "OBD_PID_#1");
    EXPECT_EQ(form.cmbMedium(2).text(), "GPS_ODOM");
    EXPECT_EQ(form.cmbLarge(1).text(), "OBD_PID_#6");

    // map, speed, assign map; small 1; five passed-over values; medium 1 (PID 05); medium 2;
    // large 1 (PID #6 is 0C)
    h.receiveLine("RES;STT;123456;802001;57;0081FC01;12.7;a;b;c;d;e;28000000;1234;1AF80000");
    EXPECT_EQ(h.sent(), Commands{});
    EXPECT_EQ(form.txtSTTP(1).text, "802001");
    EXPECT_EQ(form.txtSTTP(2).text, "");
    EXPECT_EQ(form.txtSTTP(14).text, "57");
    EXPECT_EQ(form.txtSTTP(24).text, "0081FC01");
    EXPECT_EQ(form.txtSmall(1).text, "12.7");
    EXPECT_EQ(form.txtMedium(1).text, "0.0 ºC");
    EXPECT_EQ(form.txtMedium(2).text, "1234");
    EXPECT_EQ(form.txtLarge(1).text, "1726 RPM");
    EXPECT_EQ(form.txtDevice(3).text.substr(0, 8), "RES;STT;");
    EXPECT_TRUE(h.pollTimer.isEnabled());

    h.receiveLine("RES;STT;123456;802001;57;0081FC01;12.7;a;b;c;d;e;FFFFFFFF;1234;00000000");
    EXPECT_EQ(form.txtMedium(1).text, "FFFFFFFF");
    EXPECT_EQ(form.txtLarge(1).text, "0 RPM");
}

// The technician's choices not yet written change nothing the unit sends: each slot's value is
// decoded by the field and PID the unit was read to hold.
TEST(Report, SlotsAreDecodedByWhatTheUnitHoldsNotByAChoiceNotYetWritten)
{
    Harness h;
    prepare(h);
    const auto pick = [&](const ComboBox &box, const std::string &text) {
        for (int k = 0; k < box.listCount(); ++k)
            if (box.items[static_cast<std::size_t>(k)].text.starts_with(text))
                return k;
        ADD_FAILURE() << text << " is not in the list";
        return -1;
    };
    Form &form = h.session.form();
    h.session.cmbMedium_Click(1, pick(form.cmbMedium(1), "GPS_ODOM"));   // holds OBD_PID_#1 (05)
    h.session.cmbMedium_Click(2, pick(form.cmbMedium(2), "OBD_PID_#3")); // holds GPS_ODOM
    h.session.cmbOBDPid_Click(6, pick(form.cmbOBDPid(6), "0D"));        // large 1 holds PID #6, 0C
    ASSERT_EQ(form.cmbMedium(2).text(), "OBD_PID_#3");
    ASSERT_EQ(form.cmbOBDPid(6).text().substr(0, 2), "0D");
    h.sent();

    h.receiveLine("RES;STT;123456;802001;57;0081FC01;12.7;a;b;c;d;e;28000000;1234;1AF80000");
    EXPECT_EQ(form.txtMedium(1).text, "0.0 ºC");
    EXPECT_EQ(form.txtMedium(2).text, "1234");
    EXPECT_EQ(form.txtLarge(1).text, "1726 RPM");
}

// A report whose fields do not fit its maps would put every later value in the wrong box; it
// is shown as unreadable and no value is taken from it.
TEST(Report, AReportThatDoesNotFitItsMapsUpdatesNothing)
{
    const std::string good = "RES;STT;123456;802001;57;0081FC01;9.9;a;b;c;d;e;28000000;1234;1AF80000";
    struct Case
    {
        const char *name;
        std::string line;
    };
    const Case cases[] = {
        {"FieldMissing", "RES;STT;123456;802001;57;0081FC01;9.9;a;b;c;d;e;28000000;1AF80000"},
        {"StraySeparator", "RES;STT;123456;802001;57;;0081FC01;9.9;a;b;c;d;e;28000000;1234;1AF80000"},
        {"CutShort", "RES;STT;123456;802001;57;0081FC01;9.9"},
        {"FirstHalfOfALineEndInside", "RES;STT;123456;802001;57;0081FC01;9.9;a;b"},
        {"MapNotHex", "RES;STT;123456;80G001;57;0081FC01;9.9;a;b;c;d;e;28000000;1234;1AF80000"},
        {"MapWithANul", std::string("RES;STT;123456;80") + '\0' +
                            "001;57;0081FC01;9.9;a;b;c;d;e;28000000;1234;1AF80000"},
        {"MapWithA0xFF", "RES;STT;123456;80\xFF" "001;57;0081FC01;9.9;a;b;c;d;e;28000000;1234;1AF80000"},
        {"AssignMapDamaged", "RES;STT;123456;802001;57;0081FG01;9.9;a;b;c;d;e;28000000;1234;1AF80000"},
    };
    for (const Case &c : cases) {
        Harness h;
        prepare(h);
        h.receiveLine(good);
        const Form &form = h.session.form();
        const int shown = h.session.state().ReportsShown;
        ASSERT_EQ(form.txtSTTP(14).text, "57");
        const std::string before = form.txtSmall(1).text + "|" + form.txtMedium(2).text + "|" +
                                   form.txtLarge(1).text;
        h.receiveLine(c.line);
        EXPECT_EQ(form.txtSTTP(14).text, "57") << c.name;
        EXPECT_EQ(form.txtSmall(1).text + "|" + form.txtMedium(2).text + "|" + form.txtLarge(1).text,
                  before)
            << c.name;
        EXPECT_EQ(h.session.state().ReportsShown, shown) << c.name;
        EXPECT_EQ(h.session.state().ReportsUnreadable, 1) << c.name;
        EXPECT_NE(form.txtDevice(3).text.find(h.session.state().UnreadableReport), std::string::npos)
            << c.name;
        EXPECT_EQ(form.txtDevice(3).text.rfind("Relatório ilegível (", 0), 0u) << c.name;
        EXPECT_FALSE(h.session.state().ReadBackPending) << c.name;
    }
}

// The fields the maps announce are read by position; what a unit adds after them (a check value,
// a trailing ";") is left alone, and said once in the traffic view, not once a report.
TEST(Report, FieldsAfterThoseTheMapsAnnounceAreIgnored)
{
    const std::string whole = "RES;STT;123456;802001;57;0081FC01;12.7;a;b;c;d;e;28000000;1234;1AF80000";
    const std::pair<const char *, std::string> cases[] = {
        {"CheckValue", whole + ";*5A"},
        {"TrailingSeparator", whole + ";"},
        {"TwoMore", whole + ";x;"},
    };
    for (const auto &[name, line] : cases) {
        Harness h;
        prepare(h);
        for (int i = 0; i < 3; ++i)
            h.receiveLine(line);
        const Form &form = h.session.form();
        EXPECT_EQ(h.session.state().ReportsShown, 3) << name;
        EXPECT_EQ(h.session.state().ReportsUnreadable, 0) << name;
        EXPECT_EQ(form.txtSmall(1).text, "12.7") << name;
        EXPECT_EQ(form.txtMedium(2).text, "1234") << name;
        EXPECT_EQ(form.txtLarge(1).text, "1726 RPM") << name;
        const auto notes = std::count_if(
            h.observer.entries.begin(), h.observer.entries.end(), [](const TrafficEntry &e) {
                return e.direction == TrafficDirection::Note &&
                       e.text.find("além dos que os mapas anunciam") != std::string::npos;
            });
        EXPECT_EQ(notes, 1) << name;
    }
}

// After a write that stopped partway the unit reports with its new maps: the values are not read
// against the old structure; the structure is read back first.
TEST(Report, AReportWithOtherMapsStartsAReadBackInsteadOfShowingValues)
{
    Harness h;
    prepare(h);
    h.receiveLine("RES;STT;123456;802001;57;0081FC01;9.9;a;b;c;d;e;28000000;1234;1AF80000");
    h.sent();
    // The same report fields, but only small 1 and large 1 assigned now.
    h.receiveLine("RES;STT;123456;802001;57;00800001;1;350.06");
    const Form &form = h.session.form();
    EXPECT_EQ(form.txtSmall(1).text, "9.9");
    EXPECT_EQ(form.txtLarge(1).text, "1726 RPM");
    EXPECT_TRUE(h.session.state().ReadBackPending);
    EXPECT_EQ(h.sent(), Commands{"AT^CMD;;03;01"}); // the report the read-back starts from
}

TEST(Report, BeforeAnyReadBackOnlyTheStatusChanges)
{
    Harness h;
    h.openPort();
    h.receiveLine("$PST;Rdy"); // identification pending: goes to identification
    h.sent();
    // skip identification by hand: no maps known yet
    h.session.state().IdentifyPending = false;
    h.session.state().ReadBackPending = false;
    h.receiveLine("RES;STT;1;12345;x");
    EXPECT_EQ(h.sent(), Commands{}); // one damaged map may be noise
    const std::string &status = h.session.form().txtDevice(3).text;
    EXPECT_EQ(status.substr(status.size() - 17), "RES;STT;1;12345;x");
    h.receiveLine("RES;STT;1;12345;x");
    EXPECT_EQ(h.sent(), Commands{"AT^PRG;;10;80#FFFFFF"}); // two agree
    h.receiveLine("RES;STT;1;ABCDEF;x");
    EXPECT_EQ(h.sent(), Commands{});
}

TEST(Report, AcknowledgementsStartARead)
{
    struct Case
    {
        const char *line;
        bool startsReadBack;
    };
    const Case cases[] = {
        {"PRG;1;OK;10;80#FFFFFF", true}, {"PRG;1;OK;10;81#00000000", true},
        {"PRG;1;OK;11;00#00;01#00", true}, {"PRG;1;OK;11;40#00", true},
        {"PRG;1;OK;11;60#00", true},      {"PRG;1;OK;10;82#FFFFFF", false},
        {"PRG;1;OK;12;00#00", false},     {"PRG;1;OK;21;00#", false},
        {"ERR;1;1145", false},            {"PRG;1;NO;10;80#", false},
    };
    for (const auto &c : cases) {
        Harness h;
        prepare(h);
        h.receiveLine(c.line);
        EXPECT_EQ(h.session.state().ReadBackPending, c.startsReadBack) << c.line;
        if (!c.startsReadBack) {
            EXPECT_EQ(h.session.form().txtDevice(3).text, c.line);
        }
        // A read-back starts from the next report, asked for at once.
        EXPECT_EQ(h.sent(), c.startsReadBack ? Commands{"AT^CMD;;03;01"} : Commands{}) << c.line;
    }
}

// Noise must never crash, never reprogram the unit, and the dialogue must go on.
TEST(Report, UnreadableInputIsShownAndIgnored)
{
    const std::string cases[] = {
        "noise",
        "A;B",
        "RES;x;y",
        std::string(10000, 'z'),
        std::string("\x00\x00;\x00", 4),
        std::string("\xFF\xFE;\xFF;\xFF", 7),
        "RES;STT\xFF;1;2",
    };
    for (const auto &noise : cases) {
        Harness h;
        prepare(h);
        h.receive(noise + "\r\n");
        EXPECT_EQ(h.sent(), Commands{}) << noise.size();
        EXPECT_FALSE(h.session.state().ReadBackPending);
        h.advance(Millis(2000));
        EXPECT_EQ(h.sent(), Commands{"AT^CMD;;03;01"});
        h.receiveLine("RES;STT;123456;802001;61;0081FC01;1;a;b;c;d;e;28000000;1;00000000");
        EXPECT_EQ(h.session.form().txtSTTP(14).text, "61");
    }
}

TEST(Report, NoiseWithoutALineEndIsTakenAfterTheFallback)
{
    Harness h;
    prepare(h);
    h.receive("RES;STT;123456;802001;77;0081FC01;1;a;b;c;d;e;28000000;1;00000000");
    EXPECT_EQ(h.session.form().txtSTTP(14).text, "");
    h.advance(Millis(299));
    EXPECT_EQ(h.session.form().txtSTTP(14).text, "");
    h.advance(Millis(1));
    EXPECT_EQ(h.session.form().txtSTTP(14).text, "77");
}
