/*
 * Tests three report writers: reportRow, which turns a Form's STTP text boxes and slot combo
 * choices into parallel column names and values, picking them from the bit strings in a
 * ModuleState; csvLine, which writes a value list as one CSV line; and jsonLine, which writes a
 * row as one JSON object. Each test compares against exact output strings, so any change to column
 * naming, quoting, neutralising or escaping fails here.
 */
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "reportrow.h"

using namespace quorvel;
using namespace quorvel::ctl;

namespace {

// Clears the box, then adds an empty entry (data -1) and the given text (data 1), and selects the
// second, so the slot reads as chosen with exactly that text.
void choose(ComboBox &box, const std::string &text)
{
    box.clear();
    box.addItem("", -1);
    box.addItem(text, 1);
    box.setListIndex(1);
}

TEST(ReportRow, NamesTheEnabledFieldsAndSlots)
{
    Form form;
    ModuleState state;
    // REPORT_MAP, SPD and ASSIGN_MAP; small 1 and 2, a filler, medium 1, large 1.
    state.ReportMapBits = std::string(24, '0');
    // Index i of the report map stands for STTP box i+1, so indices 0, 13 and 23 bring in boxes 1,
    // 14 and 24.
    state.ReportMapBits[0] = state.ReportMapBits[13] = state.ReportMapBits[23] = '1';
    state.AssignMapBits = std::string(32, '0');
    // The positions are 1-based, so each is shifted down by one to index the 32-character string.
    for (int p : {1, 2, 12, 16, 24, 32})
        state.AssignMapBits[static_cast<std::size_t>(p - 1)] = '1';
    form.txtSTTP(1).text = "804001";
    form.txtSTTP(14).text = "61";
    form.txtSTTP(24).text = "00808003";
    choose(form.cmbSmall(1), "VAZIO");
    form.txtSmall(1).text = "0";
    form.txtSmall(2).text = "4.12"; // no choice in this slot
    choose(form.cmbMedium(1), "OBD_PID_#1");
    form.txtMedium(1).text = "1726 RPM";
    choose(form.cmbLarge(1), "VAZIO");
    form.txtLarge(1).text = "0";

    // Slots with a choice are named by it and slots without one by their own name, such as
    // small_2; the second VAZIO gets its slot appended as VAZIO_large_1, so the two columns stay
    // apart.
    const ReportRow row = reportRow(form, state);
    EXPECT_EQ(row.names, (QStringList{"REPORT_MAP", "SPD", "ASSIGN_MAP", "VAZIO", "small_2",
                                      "OBD_PID_#1", "VAZIO_large_1"}));
    EXPECT_EQ(row.values, (QStringList{"804001", "61", "00808003", "0", "4.12", "1726 RPM", "0"}));
}

TEST(ReportRow, CsvQuotesWhatNeedsIt)
{
    // Cells with a comma or a quote are wrapped in quotes, and inner quotes are doubled; the empty
    // last cell leaves a trailing comma.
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
    // A leading =, +, - or @ gets an apostrophe unless the cell reads as a number such as -12.5,
    // +3 or -0.5e3; "-1.234,5" is only quoted for its comma; control bytes are written as \x
    // escapes, and a cell can get both treatments.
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
    // Streaming the raw cell names the failing case in the message.
    for (const Case &c : cases)
        EXPECT_EQ(csvLine({QString::fromUtf8(c.cell)}).toStdString(), c.written) << c.cell;
}

TEST(ReportRow, JsonLineIsOneObjectInColumnOrder)
{
    ReportRow row{{"ZZ", "AA", "T"}, {"1", "-40.0 ºC", "a\"b"}};
    const QString line = jsonLine(row);
    // Keys keep column order (ZZ before AA) rather than sorted order, and the inner quote comes
    // out as \".
    EXPECT_EQ(line, QStringLiteral("{\"ZZ\":\"1\",\"AA\":\"-40.0 ºC\",\"T\":\"a\\\"b\"}"));
    // Parsing the line back shows it is valid JSON and that the non-ASCII value survives the round
    // trip.
    const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
    EXPECT_EQ(o.value(QStringLiteral("AA")).toString(), QStringLiteral("-40.0 ºC"));
}

} // namespace
