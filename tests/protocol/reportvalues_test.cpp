#include <gtest/gtest.h>

#include <sstream>

#include "harness.h"
#include "protocol/reportvalues.h"

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// An OBD unit read back with report fields 1 (the map), 14 (speed) and 24 (the assign map); small
// 1 BCK_VOLT and 2 VAZIO, medium 1 OBD_PID_#1 (PID 05) and 2 GPS_ODOM, large 1 OBD_PID_#6 (PID 0C)
// and 2 VAZIO.
void prepare(Harness &h)
{
    identify(h, "KV4820");
    readBack(h, "802001", "RES;123456;05;07;01818003;1,0;7,1;10,0",
             "RES;123456;06;02;00,0C,0D,05,2F,A6", "RES;123456;06;13;05,0C,0D,2F,A6,0C,,,,");
    ASSERT_FALSE(h.session.state().ReadBackPending);
}

std::string report(const std::string &medium1, const std::string &large1 = "1AF80000")
{
    return "RES;STT;123456;802001;57;01818003;12.7;0;" + medium1 + ";1234;" + large1 + ";0";
}

// One value on a line: where it comes from, key, name, label, raw and shown text, number, unit and
// flags.
std::string describe(const ReportValue &v)
{
    static const char *const Sources[] = {"field", "small", "medium", "large"};
    std::ostringstream out;
    out << Sources[static_cast<int>(v.source)] << ' ' << v.index << ' ' << v.key << " | " << v.name
        << " | " << v.label << " | " << v.raw << " | " << v.shown << " | ";
    if (v.number)
        out << *v.number;
    else
        out << '-';
    out << " | " << v.unit << " |" << (v.numeric ? " numeric" : "") << (v.decoded ? " decoded" : "")
        << (v.unavailable ? " unavailable" : "");
    return out.str();
}

std::vector<std::string> describe(const ReportValues &values)
{
    std::vector<std::string> out;
    for (const ReportValue &v : values.values)
        out.push_back(describe(v));
    return out;
}

} // namespace

// Report fields by name, slots by the field the unit holds, an OBD slot by its PID and unit; the
// second VAZIO is told apart by its size and number. The boxes show the very same texts.
TEST(ReportValues, AreReadOnceFromTheReportAndFillTheBoxes)
{
    Harness h;
    prepare(h);
    const int shown = h.session.state().ReportsShown;
    h.receiveLine(report("28000000"));
    const ModuleState &st = h.session.state();
    ASSERT_EQ(st.ReportsShown, shown + 1);
    EXPECT_EQ(describe(st.LastReport),
              (std::vector<std::string>{
                  "field 1 REPORT_MAP | REPORT_MAP | REPORT_MAP | 802001 | 802001 | - |  |",
                  "field 14 SPD | SPD | Velocidade | 57 | 57 | 57 | km/h | numeric",
                  "field 24 ASSIGN_MAP | ASSIGN_MAP | ASSIGN_MAP | 01818003 | 01818003 | - |  |",
                  "small 1 BCK_VOLT | BCK_VOLT | BCK_VOLT | 12.7 | 12.7 | 12.7 |  | numeric",
                  "small 2 VAZIO | VAZIO | VAZIO | 0 | 0 | 0 |  | numeric",
                  "medium 1 OBD_05_C | OBD_PID_#1 | Temperatura do líquido de arrefecimento do "
                  "motor | 28000000 | 0.0 ºC | 0 | ºC | numeric decoded",
                  "medium 2 GPS_ODOM | GPS_ODOM | GPS_ODOM | 1234 | 1234 | 1234 |  | numeric",
                  "large 1 OBD_0C_rpm | OBD_PID_#6 | RPM do motor | 1AF80000 | 1726 RPM | 1726 | "
                  "RPM | numeric decoded",
                  "large 2 VAZIO_large_2 | VAZIO_large_2 | VAZIO_large_2 | 0 | 0 | - |  |",
              }));
    const Form &form = h.session.form();
    EXPECT_EQ(form.txtSTTP(14).text, "57");
    EXPECT_EQ(form.txtSTTP(2).text, "");
    EXPECT_EQ(form.txtMedium(1).text, "0.0 ºC");
    EXPECT_EQ(form.txtLarge(1).text, "1726 RPM");
    EXPECT_EQ(form.txtLarge(2).text, "0");

    // A report that cannot be read changes neither the count nor the list.
    const ReportValues before = st.LastReport;
    h.receiveLine("RES;STT;123456;802001;58;01818003;12.7");
    EXPECT_EQ(st.ReportsShown, shown + 1);
    EXPECT_EQ(st.LastReport, before);
}

// The keys and the decoding follow what the unit holds, not the window's choices not yet written.
TEST(ReportValues, FollowWhatTheUnitHoldsNotAChoiceNotYetWritten)
{
    Harness h;
    prepare(h);
    h.receiveLine(report("28000000"));
    const ReportValues held = h.session.state().LastReport;
    Form &form = h.session.form();
    const auto pick = [](const ComboBox &box, const std::string &text) {
        for (int k = 0; k < box.listCount(); ++k)
            if (box.items[static_cast<std::size_t>(k)].text.starts_with(text))
                return k;
        ADD_FAILURE() << text << " is not in the list";
        return -1;
    };
    h.session.cmbSmall_Click(1, pick(form.cmbSmall(1), "PWR_VOLT"));
    h.session.cmbMedium_Click(1, pick(form.cmbMedium(1), "GPS_ODOM"));
    h.session.cmbOBDPid_Click(6, pick(form.cmbOBDPid(6), "0D"));
    h.sent();
    h.receiveLine(report("28000000"));
    EXPECT_EQ(describe(h.session.state().LastReport), describe(held));
}

// Reports one after another: what each says is read afresh (a slot's number comes and goes with
// its text), and the names follow what the unit holds once it is read again.
TEST(ReportValues, EachReportIsReadAfreshAndNamesFollowTheUnit)
{
    Harness h;
    prepare(h);
    const auto medium2 = [&h](const std::string &odometer) {
        h.receiveLine("RES;STT;123456;802001;57;01818003;12.7;0;28000000;" + odometer +
                      ";1AF80000;0");
        return describe(h.session.state().LastReport.values[6]);
    };
    EXPECT_EQ(medium2("1234"), "medium 2 GPS_ODOM | GPS_ODOM | GPS_ODOM | 1234 | 1234 | 1234 |  | "
                               "numeric");
    EXPECT_EQ(medium2("12A4"), "medium 2 GPS_ODOM | GPS_ODOM | GPS_ODOM | 12A4 | 12A4 | - |  |");
    EXPECT_EQ(medium2("98"), "medium 2 GPS_ODOM | GPS_ODOM | GPS_ODOM | 98 | 98 | 98 |  | numeric");
    EXPECT_EQ(describe(h.session.state().LastReport.values[7]),
              "large 1 OBD_0C_rpm | OBD_PID_#6 | RPM do motor | 1AF80000 | 1726 RPM | 1726 | RPM | "
              "numeric decoded");

    // The unit now reads vehicle speed for entry 6.
    h.session.discardChoicesAndReread();
    readBack(h, "802001", "RES;123456;05;07;01818003;1,0;7,1;10,0",
             "RES;123456;06;02;00,0C,0D,05,2F,A6", "RES;123456;06;13;05,0C,0D,2F,A6,0D,,,,");
    ASSERT_FALSE(h.session.state().ReadBackPending);
    h.receiveLine(report("28000000", "3C000000"));
    EXPECT_EQ(describe(h.session.state().LastReport.values[7]),
              "large 1 OBD_0D_kmh | OBD_PID_#6 | Velocidade do veículo | 3C000000 | 60 km/h | 60 | "
              "km/h | numeric decoded");
}

// Any PID with a standard formula is decoded into its number and unit, for the box and for the
// plots, the recording and monitor alike; one without a formula keeps the raw text and no number.
TEST(ReportValues, DecodeEveryPidWithAFormulaAndKeepTheOthersRaw)
{
    Harness h;
    identify(h, "KV4820");
    readBack(h, "802001", "RES;123456;05;07;01818003;1,0;7,1;10,0", "RES;123456;06;02;00,01,0C,0F",
             "RES;123456;06;13;0F,0C,0D,2F,A6,01,,,,");
    ASSERT_FALSE(h.session.state().ReadBackPending);
    h.receiveLine(report("48000000", "0007E500"));
    const ReportValues &values = h.session.state().LastReport;
    ASSERT_EQ(values.values.size(), 9u);
    EXPECT_EQ(describe(values.values[5]),
              "medium 1 OBD_0F_C | OBD_PID_#1 | Temperatura do ar admitido | 48000000 | 32.0 ºC | "
              "32 | ºC | numeric decoded");
    EXPECT_EQ(describe(values.values[7]),
              "large 1 OBD_01 | OBD_PID_#6 | Status do monitor desde DTCs apagados | 0007E500 | "
              "0007E500 | - |  |");
    EXPECT_EQ(h.session.form().txtMedium(1).text, "32.0 ºC");
    EXPECT_EQ(h.session.form().txtLarge(1).text, "0007E500");
}

// What an OBD slot's raw value says: a decoded number, a value the unit says it lacks (in either
// case of hex), or text that is no value at all, which is a gap rather than the zero the window's
// decoding reads from it.
struct ObdRaw
{
    const char *name;
    const char *raw;
    const char *shown;
    std::optional<double> number;
    bool unavailable;
};

class ReportValuesObd : public ::testing::TestWithParam<ObdRaw>
{
};

TEST_P(ReportValuesObd, RawValue)
{
    const ObdRaw &c = GetParam();
    Harness h;
    prepare(h);
    h.receiveLine(report(c.raw));
    const ModuleState &st = h.session.state();
    ASSERT_EQ(st.LastReport.values.size(), 9u);
    const ReportValue &v = st.LastReport.values[5];
    EXPECT_EQ(v.key, "OBD_05_C");
    EXPECT_EQ(v.raw, c.raw);
    EXPECT_EQ(v.shown, c.shown);
    EXPECT_EQ(v.shown, h.session.form().txtMedium(1).text);
    EXPECT_EQ(v.number, c.number);
    EXPECT_EQ(v.unavailable, c.unavailable);
    EXPECT_TRUE(v.numeric && v.decoded) << "the column stays a number column";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportValuesObd,
    ::testing::Values(ObdRaw{"Decoded", "5A000000", "50.0 ºC", 50.0, false},
                      ObdRaw{"Unavailable", "FFFFFFFF", "FFFFFFFF", std::nullopt, true},
                      ObdRaw{"UnavailableLowerCase", "ffffffff", "ffffffff", std::nullopt, true},
                      ObdRaw{"NotApplicable", "N/A", "-40.0 ºC", std::nullopt, false},
                      ObdRaw{"Blank", "", "-40.0 ºC", std::nullopt, false},
                      ObdRaw{"SpaceInside", "5A00 000", "50.0 ºC", std::nullopt, false}),
    [](const ::testing::TestParamInfo<ObdRaw> &info) { return std::string(info.param.name); });
