#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <gtest/gtest.h>

#include <cmath>

#include "catalog/catalog.h"
#include "config/configcheck.h"
#include "harness.h"
#include "protocol/dialogue.h"
#include "protocol/reportvalues.h"
#include "qt/report/reportrow.h"

using namespace quorvel;
using namespace quorvel::report;

namespace {

void choose(ComboBox &box, const std::string &text)
{
    box.clear();
    box.addItem("", -1);
    box.addItem(text, 1);
    box.setListIndex(1);
}

// A unit as the report handler sees it, without a session: the window model, the maps read back
// and, once read back, what the unit holds (without it, the window's choices).
class Unit : public Dialogue
{
public:
    Form &form() override { return m_form; }
    ModuleState &state() override { return m_state; }
    void SendCommand(std::string) override {}
    void WriteLog(const std::string &) override {}
    void Pause(std::chrono::milliseconds) override {}
    void SetTimerEnabled(bool) override {}
    void BuildFieldLists() override {}
    void ShowWriterFailure(const std::string &) override {}
    const catalog::NumberFormat &numberFormat() const override { return m_format; }
    std::string HeldField(SlotSize size, int index) override
    {
        return config::heldField(m_form, held, size, index);
    }
    std::string HeldPid(int index) override { return config::heldPid(m_form, held, index); }

    // The values of the report in state().RxLine.
    ReportValues values() { return readReportValues(*this, Fields(m_state.RxLine)); }

    config::ReadConfiguration held;

private:
    Form m_form;
    ModuleState m_state;
    catalog::NumberFormat m_format{",", "."};
};

TEST(ReportRow, NamesTheEnabledFieldsAndSlots)
{
    Unit unit;
    ModuleState &state = unit.state();
    Form &form = unit.form();
    // REPORT_MAP, SPD and ASSIGN_MAP; small 1 and 2, a filler, medium 1, large 1.
    state.ReportMapBits = std::string(24, '0');
    state.ReportMapBits[0] = state.ReportMapBits[13] = state.ReportMapBits[23] = '1';
    state.AssignMapBits = std::string(32, '0');
    for (int p : {1, 2, 12, 16, 24, 32})
        state.AssignMapBits[static_cast<std::size_t>(p - 1)] = '1';
    choose(form.cmbSmall(1), "VAZIO");
    // no choice in small slot 2
    choose(form.cmbMedium(1), "OBD_PID_#1");
    form.cmbOBDPid(1).addItem("0C-Rotação do motor", 12);
    form.cmbOBDPid(1).setListIndex(0);
    choose(form.cmbLarge(1), "VAZIO");
    state.RxLine = "RES;STT;1234;802001;61;00808003;0;4.12;7;1AF90000;0";

    const ReportRow row = reportRow(unit.values());
    EXPECT_EQ(row.names, (QStringList{"REPORT_MAP", "SPD", "ASSIGN_MAP", "VAZIO", "small_2",
                                      "OBD_PID_#1", "VAZIO_large_1"}));
    EXPECT_EQ(row.values,
              (QStringList{"802001", "61", "00808003", "0", "4.12", "1726,25 RPM", "0"}));
}

TEST(ReportRow, CsvQuotesWhatNeedsIt)
{
    EXPECT_EQ(csvLine({"a", "10,000.0", "x\"y", ""}), QStringLiteral("a,\"10,000.0\",\"x\"\"y\","));
}

// What a spreadsheet would run, or a terminal act on, is kept as text; numbers stay numbers.
TEST(ReportRow, CsvCellsAreNeitherFormulasNorTerminalControls)
{
    struct Case
    {
        const char *cell;
        const char *written;
    };
    const Case cases[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"-40.0 ºC", "'-40.0 ºC"},
        {"-12.5", "-12.5"},
        {"+3", "+3"},
        {"-1.234,5", "\"-1.234,5\""},
        {"-0.5e3", "-0.5e3"},
        {"1726 RPM", "1726 RPM"},
        {"\x1b[2J\a", "\\x1b[2J\\x07"},
        {"=\x1b", "'=\\x1b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(csvLine({QString::fromUtf8(c.cell)}).toStdString(), c.written) << c.cell;
}

// A KV4820 report: SPD, LAT and MODEL among the fields; BCK_VOLT, engine speed (PID 0C), a
// coolant temperature the unit cannot read, a PID without decoding and an identifier in the slots.
struct DecodedReport : Unit
{
    DecodedReport()
    {
        ModuleState &state = this->state();
        Form &form = this->form();
        state.ReportMapBits = std::string(24, '0');
        for (int p : {2, 12, 14})
            state.ReportMapBits[static_cast<std::size_t>(p - 1)] = '1';
        state.AssignMapBits = std::string(32, '0');
        for (int p : {1, 16, 17, 18, 24})
            state.AssignMapBits[static_cast<std::size_t>(p - 1)] = '1';
        form.cmbOBDPid(1).addItem("0C-Rotação do motor", 12);
        form.cmbOBDPid(1).setListIndex(0);
        form.cmbOBDPid(2).addItem("05-Temperatura do líquido de arrefecimento", 5);
        form.cmbOBDPid(2).setListIndex(0);
        form.cmbOBDPid(3).addItem("01-Status do monitor desde DTCs apagados", 1);
        form.cmbOBDPid(3).setListIndex(0);
        choose(form.cmbSmall(1), "BCK_VOLT");
        choose(form.cmbMedium(1), "OBD_PID_#1");
        choose(form.cmbMedium(2), "OBD_PID_#2");
        choose(form.cmbMedium(3), "OBD_PID_#3");
        choose(form.cmbLarge(1), "IBUTTON");
        state.RxLine = "RES;STT;1234;KV4820;-23.550520;43.9;4.12;1AF90000;FFFFFFFF;12345678;"
                       "0000000000000000";
    }
};

TEST(ReportCells, NameOBDSlotsByPidAndUnitAndDecodeFromTheRawValue)
{
    DecodedReport r;
    const ReportValues values = r.values();
    const std::vector<ReportValue> &cells = values.values;
    EXPECT_EQ(keys(values), (QStringList{"MODEL", "LAT", "SPD", "BCK_VOLT", "OBD_0C_rpm",
                                         "OBD_05_C", "OBD_01", "IBUTTON"}));
    // Numbers plainly, whatever separators the window uses; unavailable and unknown stay apart.
    EXPECT_EQ(plainValues(values), (QStringList{"KV4820", "-23.550520", "43.9", "4.12", "1726.25",
                                                "", "12345678", "0000000000000000"}));
    ASSERT_EQ(cells.size(), 8u);
    EXPECT_FALSE(cells[0].numeric);
    EXPECT_EQ(cells[2].unit, "km/h");
    EXPECT_EQ(cells[4].label, "RPM do motor");
    EXPECT_EQ(cells[4].unit, "RPM");
    EXPECT_TRUE(cells[5].numeric);
    EXPECT_FALSE(cells[5].number.has_value()) << "FFFFFFFF is no value, not a zero";
    EXPECT_FALSE(cells[6].numeric);
    EXPECT_FALSE(cells[7].numeric) << "an identifier is no number";
}

// The unit sends the fields it was read to hold: a choice in the window not yet written (another
// field, an OBD slot's PID, an emptied slot) neither renames a value nor decodes it otherwise.
TEST(ReportCells, SlotsAreNamedAndDecodedByWhatTheUnitHolds)
{
    DecodedReport unit;
    const config::Choices read = config::choicesOf(unit.form());
    config::ReadConfiguration held;
    held.map = read.map;
    held.assign = std::array<std::vector<std::string>, 3>{read.small, read.medium, read.large};
    held.pids = read.pids;
    const ReportValues windows = unit.values();
    unit.held = held;
    const ReportValues expected = unit.values();
    ASSERT_EQ(keys(expected), keys(windows));

    struct Case
    {
        const char *what;
        void (*change)(Form &);
    };
    const Case cases[] = {
        {"BCK_VOLT picked as PWR_VOLT", [](Form &f) { choose(f.cmbSmall(1), "PWR_VOLT"); }},
        {"an OBD slot picked as a plain field", [](Form &f) { choose(f.cmbMedium(1), "GPS_ODOM"); }},
        {"a plain field picked as an OBD slot",
         [](Form &f) { choose(f.cmbLarge(1), "OBD_PID_#1"); }},
        {"another PID in the OBD slot's entry",
         [](Form &f) {
             f.cmbOBDPid(1).addItem("0D-Velocidade do veículo", 13);
             f.cmbOBDPid(1).setListIndex(1);
         }},
        {"a slot emptied", [](Form &f) { f.cmbSmall(1).setListIndex(-1); }},
    };
    for (const Case &c : cases) {
        DecodedReport r;
        c.change(r.form());
        // Named by the window's choice, the row would change.
        ASSERT_NE(keys(r.values()), keys(expected)) << c.what;
        r.held = held;
        const ReportValues values = r.values();
        EXPECT_EQ(keys(values), keys(expected)) << c.what;
        EXPECT_EQ(plainValues(values), plainValues(expected)) << c.what;
        const FormattedReport text = formatReport(Format::TextCsv, "t", values);
        const FormattedReport expectedText = formatReport(Format::TextCsv, "t", expected);
        EXPECT_EQ(text.header, expectedText.header) << c.what;
        EXPECT_EQ(text.line, expectedText.line) << c.what;
    }
}

TEST(ReportCells, AnOBDValueThatIsNoHexNumberIsNoValue)
{
    DecodedReport r;
    for (const char *raw : {"N/A", "", "1AF9 000"}) {
        r.state().RxLine = std::string("RES;STT;1234;KV4820;-23.550520;43.9;4.12;") + raw +
                           ";FFFFFFFF;12345678;0000000000000000";
        const ReportValues values = r.values();
        const std::vector<ReportValue> &cells = values.values;
        ASSERT_EQ(cells.size(), 8u);
        EXPECT_TRUE(cells[4].numeric);
        EXPECT_FALSE(cells[4].number.has_value()) << raw;
        EXPECT_EQ(plainValues(values)[4], "") << raw;
    }
}

TEST(ReportCells, CsvFormHasTheTimeAndPlainNumbers)
{
    DecodedReport r;
    const ReportValues values = r.values();
    const FormattedReport csv = formatReport(Format::Csv, "2026-01-02T03:04:05.678", values);
    EXPECT_EQ(csv.header.mid(0, 2), (QStringList{"received_at", "MODEL"}));
    EXPECT_EQ(csv.line, "2026-01-02T03:04:05.678,KV4820,-23.550520,43.9,4.12,1726.25,,12345678,"
                        "0000000000000000");
    // The older form keeps the window's texts and names.
    const FormattedReport text = formatReport(Format::TextCsv, "2026-01-02T03:04:05.678", values);
    EXPECT_TRUE(text.header.contains("OBD_PID_#1"));
    EXPECT_TRUE(text.line.contains(",\"1726,25 RPM\",FFFFFFFF,")) << text.line.toStdString();
}

TEST(ReportCells, JsonHasNumbersAsNumbersAndEachUnitOnce)
{
    DecodedReport r;
    const ReportValues values = r.values();
    const QString line = formatReport(Format::Json, "2026-01-02T03:04:05.678", values).line;
    EXPECT_TRUE(formatReport(Format::Json, "t", values).header.isEmpty());
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(line.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    EXPECT_EQ(o.value("received_at").toString(), "2026-01-02T03:04:05.678");
    EXPECT_EQ(o.value("MODEL").toString(), "KV4820");
    EXPECT_TRUE(o.value("OBD_0C_rpm").isDouble());
    EXPECT_DOUBLE_EQ(o.value("OBD_0C_rpm").toDouble(), 1726.25);
    EXPECT_DOUBLE_EQ(o.value("LAT").toDouble(), -23.55052);
    EXPECT_TRUE(o.value("OBD_05_C").isNull());
    EXPECT_EQ(o.value("OBD_01").toString(), "12345678");
    const QJsonObject units = o.value("units").toObject();
    EXPECT_EQ(units.value("OBD_0C_rpm").toString(), "RPM");
    EXPECT_EQ(units.value("SPD").toString(), "km/h");
    EXPECT_FALSE(units.contains("MODEL"));
    EXPECT_EQ(line.count("RPM"), 1) << "the unit once, never in the value";
}

TEST(ReportCells, PlainNumbersHaveAtMostTwoDecimalsAndNoExponent)
{
    const std::pair<double, const char *> cases[] = {
        {1726.25, "1726.25"},
        {50.19607843, "50.2"},
        {-40, "-40"},
        {0, "0"},
        {-0.001, "0"},
        {429496729.4, "429496729.4"},
        {1e15, "1000000000000000"},
    };
    for (const auto &[value, written] : cases)
        EXPECT_EQ(plainNumber(value).toStdString(), written) << value;
}

// Reports of each model with every report field and every slot enabled, the slots taking every
// field of the model's lists in turn and the PID slots every PID of the catalogue, available or
// not, the numbers padded as the unit pads them: each JSON line passes a strict parser, every
// number is a JSON number equal to the cell's, and an unavailable value is null (an empty CSV
// cell).
TEST(ReportCells, JsonIsStrictForEveryFieldKindOfBothModels)
{
    // The unit's own texts: zero-padded numbers, a negative position, text fields.
    const char *const fields[24] = {
        "FFFFFF", "",     "1.03", "1",           "20261213",    "09:41:07", "3A4F21", "724",
        "05",     "2F4A", "-067", "-023.550520", "-046.633308", "072.00",   "005.50", "07",
        "1",      "00",   "00",   "2",           "1",           "0042",     "0",      "7FFF83FF"};
    const char *const obdRaw[] = {"FFFFFFFF", "1AF90000", "00000000", "ffffffff", "7F7F7F7F"};
    const std::vector<std::string> &pids = catalog::pidCatalogue();
    int checked = 0, nulls = 0, numbers = 0;
    for (const char *model : {"KV4820", "KR41B"}) {
        const catalog::FieldLists &lists = catalog::fieldListsFor(model);
        const std::size_t rounds = std::max(
            {lists.small.size(), lists.medium.size(), lists.large.size(), pids.size() / 10 + 1});
        for (std::size_t round = 0; round < rounds; ++round) {
            Unit unit;
            Form &form = unit.form();
            ModuleState &state = unit.state();
            state.ReportMapBits = std::string(24, '1');
            state.AssignMapBits = std::string(31, '1') + "0";
            std::string line = std::string("RES;STT;123456789012345");
            for (int i = 1; i <= 24; ++i) {
                const std::string value = i == 2 ? std::string(model) : fields[i - 1];
                form.txtSTTP(i).text = value;
                line += ";" + value;
            }
            for (int pid = 1; pid <= 10; ++pid) {
                const std::string &entry = pids[(round * 10 + pid - 1) % pids.size()];
                form.cmbOBDPid(pid).addItem(entry, std::stoi(entry.substr(0, 2), nullptr, 16));
                form.cmbOBDPid(pid).setListIndex(0);
            }
            // Slot n of a size takes the list's item (round + n), past "" and "VAZIO" too.
            const auto fill = [&](ComboBox &box, TextBox &value,
                                  const std::vector<catalog::FieldItem> &items, std::size_t n) {
                const std::string &text = items[1 + (round + n) % (items.size() - 1)].text;
                choose(box, text);
                value.text = text.starts_with("OBD_PID") ? obdRaw[(round + n) % std::size(obdRaw)]
                                                         : std::to_string(round % 3) + ".5";
                line += ";" + value.text;
            };
            for (int p = 1; p <= 31; ++p) {
                if (p <= 10)
                    fill(form.cmbSmall(p), form.txtSmall(p), lists.small, p);
                else if (p <= 15)
                    line += ";0"; // the positions that carry no slot
                else if (p <= 23)
                    fill(form.cmbMedium(p - 15), form.txtMedium(p - 15), lists.medium, p);
                else
                    fill(form.cmbLarge(p - 23), form.txtLarge(p - 23), lists.large, p);
            }
            state.RxLine = line;

            const ReportValues values = unit.values();
            const std::vector<ReportValue> &cells = values.values;
            const QString json = formatReport(Format::Json, "t", values).line;
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError)
                << model << " round " << round << ": " << error.errorString().toStdString()
                << " at " << error.offset << " in " << json.toStdString();
            ASSERT_TRUE(doc.isObject());
            const QJsonObject o = doc.object();
            const QStringList csv = plainValues(values);
            ASSERT_EQ(o.size(), static_cast<qsizetype>(cells.size()) + 2) << json.toStdString();
            for (std::size_t i = 0; i < cells.size(); ++i) {
                const ReportValue &cell = cells[i];
                const QJsonValue v = o.value(QString::fromStdString(cell.key));
                const std::string where = std::string(model) + " " + cell.key + " = " + cell.shown;
                ++checked;
                if (cell.unavailable || (cell.numeric && !cell.number)) {
                    EXPECT_TRUE(v.isNull()) << where;
                    EXPECT_TRUE(csv.at(static_cast<qsizetype>(i)).isEmpty()) << where;
                    ++nulls;
                } else if (cell.numeric) {
                    ASSERT_TRUE(v.isDouble()) << where;
                    // A decoded value at two decimals, the unit's own with every digit.
                    const double expected =
                        cell.decoded ? plainNumber(*cell.number).toDouble() : *cell.number;
                    EXPECT_NEAR(v.toDouble(), expected, 1e-9 * std::max(1.0, std::abs(expected)))
                        << where;
                    ++numbers;
                } else {
                    EXPECT_EQ(v.toString().toStdString(), cell.shown) << where;
                }
            }
        }
    }
    // Both kinds of value were met, many times over.
    EXPECT_GT(nulls, 50);
    EXPECT_GT(numbers, 500);
    EXPECT_GT(checked, 1000);
}

// The unit's padded numbers are numbers in JSON and keep every digit; the CSV keeps them as sent.
TEST(ReportCells, PaddedNumbersAreJsonNumbersAndCsvKeepsThemAsSent)
{
    DecodedReport r;
    r.state().RxLine = "RES;STT;1234;KV4820;-046.633308;072.00;4.12;1AF90000;FFFFFFFF;12345678;"
                       "0000000000000000";
    const QString json = formatReport(Format::Json, "t", r.values()).line;
    EXPECT_TRUE(json.contains("\"LAT\":-46.633308,")) << json.toStdString();
    EXPECT_TRUE(json.contains("\"SPD\":72.00,")) << json.toStdString();
    EXPECT_TRUE(json.contains("\"OBD_01\":\"12345678\"")) << json.toStdString();
    const QString csv = formatReport(Format::Csv, "t", r.values()).line;
    EXPECT_TRUE(csv.contains(",-046.633308,072.00,")) << csv.toStdString();
    // A PID without decoding that the unit cannot read is no value, in either form.
    r.state().RxLine = "RES;STT;1234;KV4820;-23.550520;43.9;4.12;1AF90000;FFFFFFFF;FFFFFFFF;"
                       "0000000000000000";
    EXPECT_TRUE(formatReport(Format::Json, "t", r.values()).line.contains("\"OBD_01\":null"));
    EXPECT_TRUE(formatReport(Format::Csv, "t", r.values()).line.endsWith(",,,0000000000000000"));
}

// Each report the session shows, as quorvelctl monitor and the plots take it: a row formatted
// from the values of the state published when the report's count moved on.
class RowsAsShown : public SessionObserver
{
public:
    explicit RowsAsShown(const Session &session) : m_session(session) {}
    void published(const Form &) override
    {
        const ModuleState &state = m_session.state();
        if (state.ReportsShown == m_shown)
            return;
        m_shown = state.ReportsShown;
        rows.push_back(formatReport(Format::Csv, QStringLiteral("t"), state.LastReport).line);
    }
    QStringList rows;

private:
    const Session &m_session;
    int m_shown = 0;
};

// Several reports in one read (a busy unit, a slow reader): each whole one gives its own row with
// its own values, whatever the lines behind it in that read.
TEST(ReportsAsShown, EachWholeReportInOneReadIsARowOfItsOwn)
{
    using namespace quorvel::testing;
    Harness h;
    // Report map, speed and assign map; small 1, five passed-over values, medium 1 (PID 05),
    // medium 2, large 1 (PID 0C).
    identify(h, "KV4820");
    readBack(h, "802001", "RES;123456;05;07;0081FC01;1;7,1;10",
             "RES;123456;06;02;00,0C,0D,05,2F,A6", "RES;123456;06;13;05,0C,0D,2F,A6,0C,,,,");
    ASSERT_FALSE(h.session.state().ReadBackPending);
    RowsAsShown rows(h.session);
    h.session.setObserver(&rows);

    const std::string first = "RES;STT;123456;802001;57;0081FC01;12.7;a;b;c;d;e;28000000;1234;1AF80000";
    const std::string second = "RES;STT;123456;802001;61;0081FC01;12.6;a;b;c;d;e;32000000;1235;1F400000";
    const std::string cutShort = "RES;STT;123456;802001;58;0081FC01";
    h.receive(first + "\r\n" + cutShort + "\r\n" + second + "\r\n" + cutShort + "\r\n");
    h.session.setObserver(&h.observer);

    EXPECT_EQ(rows.rows.join(QLatin1Char('\n')).toStdString(),
              "t,802001,57,0081FC01,12.7,0,1234,1726\n"
              "t,802001,61,0081FC01,12.6,10,1235,2000");
}

} // namespace
