// The catalogues are the vocabulary shared with the units: a wrong text or code here is written to
// the tracker or shown to the user as it stands.
#include "catalog/catalog.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvel::catalog {
namespace {

// Non-ASCII texts are spelt as UTF-8 bytes so that the check does not depend on the source
// encoding the compiler assumes.
constexpr const char *OrdinalC = " \xC2\xBA"
                                 "C";

// Flattens a field list to (text, code) pairs so that a whole list, order included, is compared in
// one EXPECT_EQ with a readable difference.
std::vector<std::pair<std::string, int>> asPairs(const std::vector<FieldItem> &items)
{
    std::vector<std::pair<std::string, int>> pairs;
    for (const auto &item : items)
        pairs.emplace_back(item.text, item.code);
    return pairs;
}

// The OBD model string gets lists of its own, with the PID entries spread over two sizes:
// OBD_PID_#1 to #5 among the medium fields (codes 7 to 11), #6 to #10 among the large (codes 10 to
// 14).
TEST(FieldLists, ObdModelHasItsOwnLists)
{
    const auto &lists = fieldListsFor("KV4820");
    using P = std::vector<std::pair<std::string, int>>;
    // Every list opens with a blank entry coded -1, then VAZIO coded 0; the codes after that are
    // not consecutive, so each one is spelt out.
    EXPECT_EQ(asPairs(lists.small), (P{{"", -1},
                                       {"VAZIO", 0},
                                       {"BCK_VOLT", 1},
                                       {"PWR_VOLT", 2},
                                       {"TIME_ZONE", 22},
                                       {"CONN_RAT", 80},
                                       {"DR_STAGE", 88}}));
    EXPECT_EQ(asPairs(lists.medium), (P{{"", -1},
                                        {"VAZIO", 0},
                                        {"GPS_ODOM", 1},
                                        {"TRIP_DIST", 2},
                                        {"IDLE_TIME", 3},
                                        {"SPEED_TIME", 4},
                                        {"TRIP_H_METER", 5},
                                        {"H_METER", 6},
                                        {"OBD_PID_#1", 7},
                                        {"OBD_PID_#2", 8},
                                        {"OBD_PID_#3", 9},
                                        {"OBD_PID_#4", 10},
                                        {"OBD_PID_#5", 11},
                                        {"HDOP", 22},
                                        {"VDOP", 23},
                                        {"OBD_VSS_ODOM", 60},
                                        {"OBD_ECU_ODOM", 61}}));
    EXPECT_EQ(asPairs(lists.large), (P{{"", -1},
                                       {"VAZIO", 0},
                                       {"OBD_PID_#6", 10},
                                       {"OBD_PID_#7", 11},
                                       {"OBD_PID_#8", 12},
                                       {"OBD_PID_#9", 13},
                                       {"OBD_PID_#10", 14}}));
}

// Any other model string gets the shared sensor lists; the string used here is just one such
// model.
TEST(FieldLists, OtherModelsShareSensorLists)
{
    const auto &lists = fieldListsFor("KR41B");
    using P = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(asPairs(lists.small), (P{{"", -1},
                                       {"VAZIO", 0},
                                       {"BCK_VOLT", 1},
                                       {"PWR_VOLT", 2},
                                       {"TEMP_1", 3},
                                       {"TEMP-2", 4},
                                       {"TEMP_3", 5},
                                       {"ACC_X", 11},
                                       {"ACC_Y", 12},
                                       {"ACC_Z", 13},
                                       {"ALTITUDE", 19},
                                       {"NET_STATUS", 20},
                                       {"ADC", 21},
                                       {"CONN_RAT", 80},
                                       {"TA", 81},
                                       {"DID_REG", 84}}));
    EXPECT_EQ(asPairs(lists.medium), (P{{"", -1},
                                        {"VAZIO", 0},
                                        {"GPS_ODOM", 1},
                                        {"TRIP_DIST", 2},
                                        {"IDLE_TIME", 3},
                                        {"SPEED_TIME", 4},
                                        {"TRIP_H_METER", 5},
                                        {"H_METER", 6},
                                        {"KR41B_RS232_FUEL", 12},
                                        {"HDOP", 22},
                                        {"VDOP", 23},
                                        {"PARK_ODOM", 59}}));
    EXPECT_EQ(asPairs(lists.large), (P{{"", -1},
                                       {"VAZIO", 0},
                                       {"DRIVER_ID", 1},
                                       {"TEMP_ID1", 2},
                                       {"TEMP_ID2", 3},
                                       {"TEMP_ID3", 4},
                                       {"IMSI", 61}}));
}

// The OBD choice rests on an exact, case-sensitive comparison: lower case, a trailing space, a
// shorter prefix or the empty string all fall back to the shared lists.
TEST(FieldLists, ModelIsComparedExactly)
{
    struct Case
    {
        const char *model;
        bool obd;
        std::size_t small, medium, large;
    };
    // Sizes 7, 17, 7 are the OBD lists counted above; 16, 12, 7 are the shared ones, blank and
    // VAZIO included.
    for (const Case &c : {Case{"KV4820", true, 7, 17, 7}, Case{"kv4820", false, 16, 12, 7},
                          Case{"", false, 16, 12, 7}, Case{"KV4820 ", false, 16, 12, 7},
                          Case{"KV482", false, 16, 12, 7}}) {
        SCOPED_TRACE(std::string("model \"") + c.model + "\"");
        EXPECT_EQ(isObdModel(c.model), c.obd);
        const auto &lists = fieldListsFor(c.model);
        EXPECT_EQ(lists.small.size(), c.small);
        EXPECT_EQ(lists.medium.size(), c.medium);
        EXPECT_EQ(lists.large.size(), c.large);
    }
}

// Positions count from 1; the first and last positions carry the two map names and have empty
// captions, while every position between has a caption.
TEST(ReportFields, CaptionsAndNamesByPosition)
{
    EXPECT_EQ(reportFieldCaption(1), "");
    EXPECT_EQ(reportFieldCaption(2), "Modelo");
    EXPECT_EQ(reportFieldCaption(17), "Gps_Fix");
    EXPECT_EQ(reportFieldCaption(19), "Sa\xC3\xAD"
                                      "das");
    EXPECT_EQ(reportFieldCaption(23), "Reservado");
    EXPECT_EQ(reportFieldCaption(24), "");

    // Names include their leading semicolon.
    EXPECT_EQ(reportFieldName(1), ";REPORT_MAP");
    EXPECT_EQ(reportFieldName(12), ";LAT");
    EXPECT_EQ(reportFieldName(17), ";FIX");
    EXPECT_EQ(reportFieldName(24), ";ASSIGN_MAP");

    // The sets catch duplicates: every position must give a different name and every captioned
    // position a different caption.
    std::set<std::string_view> captions, names;
    for (int position = 1; position <= ReportFieldCount; ++position) {
        SCOPED_TRACE(position);
        const auto name = reportFieldName(position);
        // ASSERT rather than EXPECT: a too-short name ends the test before front() is read, which
        // on an empty string would be undefined.
        ASSERT_GE(name.size(), 2u);
        EXPECT_EQ(name.front(), ';');
        names.insert(name);
        // Positions 1 and ReportFieldCount are the two uncaptioned ends checked above.
        if (position != 1 && position != ReportFieldCount) {
            EXPECT_FALSE(reportFieldCaption(position).empty());
            captions.insert(reportFieldCaption(position));
        }
    }
    // With position 25 empty, ReportFieldCount must be 24 for the loop's checks and both counts to
    // hold: 24 names, and 22 captions once the two ends are left out.
    EXPECT_EQ(names.size(), 24u);
    EXPECT_EQ(captions.size(), 22u);
}

// Positions outside the range, negative and zero included, give an empty caption and name rather
// than failing.
TEST(ReportFields, OutOfRangePositionsAreEmpty)
{
    for (int position : {-1, 0, 25, 1000}) {
        SCOPED_TRACE(position);
        EXPECT_TRUE(reportFieldCaption(position).empty());
        EXPECT_TRUE(reportFieldName(position).empty());
    }
}

// The catalogue holds 100 entries: every code from 00 to 5F, then 61, 62, 63 and A6, each entry
// being its two-digit upper-case code, a dash and a text.
TEST(PidCatalogue, HoldsTheHundredCodesInOrder)
{
    std::vector<std::string> expectedCodes;
    const char *hex = "0123456789ABCDEF";
    // Builds a code's two hex digits from its value: 47 gives hex[2] and hex[15], "2F".
    for (int code = 0; code <= 0x5F; ++code)
        expectedCodes.push_back({hex[code / 16], hex[code % 16]});
    for (const char *code : {"61", "62", "63", "A6"})
        expectedCodes.emplace_back(code);

    const auto &catalogue = pidCatalogue();
    ASSERT_EQ(catalogue.size(), 100u);
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        SCOPED_TRACE(catalogue[i]);
        // More than three characters: the code, the dash and at least one character of text.
        ASSERT_GT(catalogue[i].size(), 3u);
        EXPECT_EQ(catalogue[i].substr(0, 2), expectedCodes[i]);
        EXPECT_EQ(catalogue[i][2], '-');
    }
}

// Texts are compared whole, byte for byte, at indices spread over the list, including both ends
// and the entries after 5F.
TEST(PidCatalogue, TextsAreKeptByteForByte)
{
    const auto &catalogue = pidCatalogue();
    ASSERT_EQ(catalogue.size(), 100u);
    const std::string emDash = "\xE2\x80\x94";
    struct Case
    {
        std::size_t index;
        std::string text;
    };
    // From index 96 on, index and code part ways: 96 holds 61 and 99 holds A6, since 60 is absent
    // and A6 follows 63.
    const std::vector<Case> cases{
        {0, "00-PIDs suportados (01-20)"},
        {3, "03-Combust\xC3\xADvel system status"},
        {5, "05-Temperatura do l\xC3\xADquido de arrefecimento do motor"},
        {6, "06-Curto prazo combust\xC3\xADvel trim" + emDash + "Banco 1"},
        {9, "09-Longo prazo combust\xC3\xADvel trim" + emDash + "Banco 2"},
        {12, "0C-RPM do motor"},
        {14, "0E-\xC3\x82ngulo de avan\xC3\xA7o de igni\xC3\xA7\xC3\xA3o"},
        {19, "13-Localiza\xC3\xA7\xC3\xA3o dos sensores de oxig\xC3\xAAnio"},
        {29, "1D-Localiza\xC3\xA7\xC3\xA3o dos sensores de oxig\xC3\xAAnio"},
        {46, "2E-EGR error"},
        {47, "2F-Fluxo EGR evaporativo de combust\xC3\xADvel"},
        {92, "5C-Temperatura do oleo"},
        {93, "5D-Taxa de inje\xC3\xA7\xC3\xA3o de combust\xC3\xADvel (alternativo)"},
        {95, "5F-Temperatura do sistema de redu\xC3\xA7\xC3\xA3o catal\xC3\xADtica"},
        {96, "61-Demanda de torque pelo motorista"},
        {99, "A6-Od\xC3\xB4metro do ve\xC3\xAD"
             "culo"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(catalogue[c.index], c.text) << "entry " << c.index;
}

// formatNumber always shows one decimal, rounds half away from zero, groups the integer part by
// three and never shows a negative zero.
TEST(FormatNumber, GroupsByThreeWithOneDecimalRoundingHalfAway)
{
    struct Case
    {
        double value;
        const char *expected;
    };
    const NumberFormat point; // "." decimal, "," group
    for (const Case &c : {
             // 0.05 and -0.05 round away from zero to 0.1 and -0.1, while -0.04 rounds to zero and
             // loses its sign. 0.15 and 2.45 are halves in decimal but not exactly in binary, and
             // are expected to round up. 999.95 carries into a new group as 1,000.0, 100*40/255 is
             // 15.686… and shows as 15.7, and 1e15 checks grouping beyond 32 bits.
             Case{0, "0.0"},
             Case{1726, "1,726.0"},
             Case{10000, "10,000.0"},
             Case{100, "100.0"},
             Case{-40, "-40.0"},
             Case{-1234.5, "-1,234.5"},
             Case{0.05, "0.1"},
             Case{-0.05, "-0.1"},
             Case{0.15, "0.2"},
             Case{2.45, "2.5"},
             Case{0.04, "0.0"},
             Case{-0.04, "0.0"},
             Case{-0.0, "0.0"},
             Case{999.95, "1,000.0"},
             Case{100.0 * 40 / 255, "15.7"},
             Case{1234567.25, "1,234,567.3"},
             Case{4294967294 / 10.0, "429,496,729.4"},
             Case{1e15, "1,000,000,000,000,000.0"},
         }) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(formatNumber(c.value, point), c.expected);
    }
}

// Both separators are strings, so a group separator longer than one byte is inserted whole.
TEST(FormatNumber, UsesTheGivenSeparators)
{
    EXPECT_EQ(formatNumber(1234567.25, NumberFormat{",", "."}), "1.234.567,3");
    EXPECT_EQ(formatNumber(-40, NumberFormat{",", "."}), "-40,0");
    // Some locales group with a no-break space, two bytes in UTF-8.
    EXPECT_EQ(formatNumber(10000, NumberFormat{",", "\xC2\xA0"}), "10\xC2\xA0"
                                                                  "000,0");
}

// One decoding case: the PID code, the raw hex reply and the text expected under the given number
// format.
struct DecodeCase
{
    const char *code;
    const char *raw;
    std::string expected;
};

// Runs each case through decodePidValue, naming the code and raw reply in the failure trace.
void checkDecoding(const std::vector<DecodeCase> &cases, const NumberFormat &format)
{
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " \"" + c.raw + "\"");
        EXPECT_EQ(decodePidValue(c.code, c.raw, format), c.expected);
    }
}

TEST(DecodePidValue, ConvertsKnownPidsToUnits)
{
    // 0C is (A*256+B)/4 over the first two bytes: 1AF8 is 6904, so 1726 RPM, and quarters show
    // only when non-zero, as in 1726.25. 0D and the percentages read the first byte alone, so 0x80
    // gives 128*100/255 = 50.2 %. 05 and 5C are A-40. A6 reads four bytes as tenths: 000186A0 is
    // 100000, shown as 10,000.0 km.
    checkDecoding(
        {
            {"0C", "1AF80000", "1726 RPM"},
            {"0C", "1AF90000", "1726.25 RPM"},
            {"0C", "1AFA0000", "1726.5 RPM"},
            {"0C", "FFFF0000", "16383.75 RPM"},
            {"0C", "00000000", "0 RPM"},
            {"0D", "78000000", "120 km/h"},
            {"0D", "FF123456", "255 km/h"},
            {"04", "80000000", "50.2 %"},
            {"2F", "FF000000", "100.0 %"},
            {"2F", "00000000", "0.0 %"},
            {"05", "28000000", std::string("0.0") + OrdinalC},
            {"05", "00000000", std::string("-40.0") + OrdinalC},
            {"5C", "FF000000", std::string("215.0") + OrdinalC},
            {"A6", "000186A0", "10,000.0 km"},
            {"A6", "FFFFFFFE", "429,496,729.4 km"},
            {"A6", "00000007", "0.7 km"},
        },
        NumberFormat{});
}

// Only the separators change: A6 groups with the dot and takes the comma for its decimal, while
// RPM keeps its integer ungrouped (1726, not 1.726) and uses the comma only before its quarters.
TEST(DecodePidValue, FollowsTheLocaleSeparators)
{
    checkDecoding(
        {
            {"A6", "000186A0", "10.000,0 km"},
            {"A6", "05F5E100", "10.000.000,0 km"},
            {"0C", "1AF90000", "1726,25 RPM"},
            {"0C", "1AF80000", "1726 RPM"},
            {"2F", "FF000000", "100,0 %"},
            {"05", "00000000", std::string("-40,0") + OrdinalC},
        },
        NumberFormat{",", "."});
}

TEST(DecodePidValue, ReturnsTheRawValueWhenThereIsNothingToDecode)
{
    // An all-F reply means no value and comes back as it stands, in any letter case. So does a
    // reply to a code without a formula (01, 60, the empty code) or to a lower-case code, which is
    // not matched. An empty reply to 5F stays empty.
    checkDecoding(
        {
            {"0C", "FFFFFFFF", "FFFFFFFF"},
            {"05", "FFFFFFFF", "FFFFFFFF"},
            {"A6", "FFFFFFFF", "FFFFFFFF"},
            {"05", "ffffffff", "ffffffff"},
            {"0C", "FfFfFfFf", "FfFfFfFf"},
            {"01", "12345678", "12345678"},
            {"60", "12345678", "12345678"},
            {"", "12345678", "12345678"},
            {"0c", "1AF80000", "1AF80000"},
            {"5F", "", ""},
        },
        NumberFormat{});
}

TEST(DecodePidValue, ReadsEachByteAsFarAsItHoldsHexDigits)
{
    // A short reply, or one with a non-hex character, is read byte by byte only as far as hex
    // digits go, and missing bytes count as zero: 1A alone gives 26*256/4 = 1664 RPM, 1AF gives
    // (26*256+15)/4 = 1667.75, G1 gives 0 and 1G gives 1 km/h. An empty 05 reply gives 0-40 =
    // -40.0, and bytes past the fourth are ignored.
    checkDecoding(
        {
            {"0C", "1AF8", "1726 RPM"},
            {"0C", "1A", "1664 RPM"},
            {"0C", "1AF", "1667.75 RPM"},
            {"0C", "1af80000", "1726 RPM"},
            {"05", "28", std::string("0.0") + OrdinalC},
            {"05", "", std::string("-40.0") + OrdinalC},
            {"0D", "G1000000", "0 km/h"},
            {"0D", "1G000000", "1 km/h"},
            {"A6", "000186A0FF", "10,000.0 km"},
        },
        NumberFormat{});
}

// Every PID of the catalogue: its formula's unit (or none: bit maps, status words and enumerations
// stay raw) and a known reply with what it decodes to.
TEST(PidFormulas, EveryCatalogueCodeHasARow)
{
    // One row per catalogue code: unitKey is the key pidValue reports, or nullptr where the code
    // has no formula and the reply stays raw; shown is decodePidValue's text under the default
    // format.
    struct Row
    {
        const char *code;
        const char *unitKey; // nullptr: no formula
        const char *raw;
        std::string shown;
    };
    // C, Deg and Lambda are the unit suffixes, spelt as bytes like OrdinalC.
    const std::string C = OrdinalC, Deg = " \xC2\xBA", Lambda = " \xCE\xBB";
    // Some rows traced: 0A is 3*A kPa (0x64 = 100, so 300.0); 1F reads two bytes as seconds
    // (0x0E10 = 3600); 24 to 2B scale two bytes by 2/65536 (0x8000 gives 1.0, 0xFFFF rounds to
    // 2.0); 3C to 3F are two bytes /10 - 40 (0x1194 = 4500, so 410.0).
    const std::vector<Row> rows{
        {"00", nullptr, "BE1FA813", "BE1FA813"},
        {"01", nullptr, "0007E500", "0007E500"},
        {"02", nullptr, "01330000", "01330000"},
        {"03", nullptr, "02000000", "02000000"},
        {"04", "pct", "80000000", "50.2 %"},
        {"05", "C", "5A000000", "50.0" + C},
        {"06", "pct", "A0000000", "25.0 %"},
        {"07", "pct", "00000000", "-100.0 %"},
        {"08", "pct", "FF000000", "99.2 %"},
        {"09", "pct", "7C000000", "-3.1 %"},
        {"0A", "kPa", "64000000", "300.0 kPa"},
        {"0B", "kPa", "21000000", "33.0 kPa"},
        {"0C", "rpm", "1AF80000", "1726 RPM"},
        {"0D", "kmh", "3C000000", "60 km/h"},
        {"0E", "deg", "98000000", "12.0" + Deg},
        {"0F", "C", "48000000", "32.0" + C},
        {"10", "gs", "01F40000", "5.0 g/s"},
        {"11", "pct", "33000000", "20.0 %"},
        {"12", nullptr, "01000000", "01000000"},
        {"13", nullptr, "33000000", "33000000"},
        {"14", "V", "B4800000", "0.9 V"},
        {"15", "V", "64FF0000", "0.5 V"},
        {"16", "V", "C8000000", "1.0 V"},
        {"17", "V", "00000000", "0.0 V"},
        {"18", "V", "FF000000", "1.3 V"},
        {"19", "V", "32000000", "0.3 V"},
        {"1A", "V", "96000000", "0.8 V"},
        {"1B", "V", "14000000", "0.1 V"},
        {"1C", nullptr, "01000000", "01000000"},
        {"1D", nullptr, "33000000", "33000000"},
        {"1E", nullptr, "01000000", "01000000"},
        {"1F", "s", "0E100000", "3,600.0 s"},
        {"20", nullptr, "80018001", "80018001"},
        {"21", "km", "00C80000", "200.0 km"},
        {"22", "kPa", "03E80000", "79.0 kPa"},
        {"23", "kPa", "01F40000", "5,000.0 kPa"},
        {"24", "lambda", "80000000", "1.0" + Lambda},
        {"25", "lambda", "40000000", "0.5" + Lambda},
        {"26", "lambda", "C0000000", "1.5" + Lambda},
        {"27", "lambda", "FFFF0000", "2.0" + Lambda},
        {"28", "lambda", "00000000", "0.0" + Lambda},
        {"29", "lambda", "73330000", "0.9" + Lambda},
        {"2A", "lambda", "8CCD0000", "1.1" + Lambda},
        {"2B", "lambda", "66660000", "0.8" + Lambda},
        {"2C", "pct", "FF000000", "100.0 %"},
        {"2D", "pct", "80000000", "0.0 %"},
        {"2E", "pct", "00000000", "0.0 %"},
        {"2F", "pct", "FF000000", "100.0 %"},
        {"30", "n", "0C000000", "12"},
        {"31", "km", "04D20000", "1,234.0 km"},
        {"32", "Pa", "FFFC0000", "-1.0 Pa"},
        {"33", "kPa", "65000000", "101.0 kPa"},
        {"34", "lambda", "80000000", "1.0" + Lambda},
        {"35", "lambda", "40000000", "0.5" + Lambda},
        {"36", "lambda", "C0000000", "1.5" + Lambda},
        {"37", "lambda", "FFFF0000", "2.0" + Lambda},
        {"38", "lambda", "00000000", "0.0" + Lambda},
        {"39", "lambda", "73330000", "0.9" + Lambda},
        {"3A", "lambda", "8CCD0000", "1.1" + Lambda},
        {"3B", "lambda", "66660000", "0.8" + Lambda},
        {"3C", "C", "11940000", "410.0" + C},
        {"3D", "C", "00000000", "-40.0" + C},
        {"3E", "C", "FFFF0000", "6,513.5" + C},
        {"3F", "C", "1C200000", "680.0" + C},
        {"40", nullptr, "FED00400", "FED00400"},
        {"41", nullptr, "00076504", "00076504"},
        {"42", "V", "36B00000", "14.0 V"},
        {"43", "pct", "00FF0000", "100.0 %"},
        {"44", "lambda", "80000000", "1.0" + Lambda},
        {"45", "pct", "80000000", "50.2 %"},
        {"46", "C", "3C000000", "20.0" + C},
        {"47", "pct", "1A000000", "10.2 %"},
        {"48", "pct", "33000000", "20.0 %"},
        {"49", "pct", "66000000", "40.0 %"},
        {"4A", "pct", "99000000", "60.0 %"},
        {"4B", "pct", "CC000000", "80.0 %"},
        {"4C", "pct", "FF000000", "100.0 %"},
        {"4D", "min", "003C0000", "60.0 min"},
        {"4E", "min", "05A00000", "1,440.0 min"},
        {"4F", nullptr, "FF03FF0A", "FF03FF0A"},
        {"50", "gs", "19000000", "250.0 g/s"},
        {"51", nullptr, "01000000", "01000000"},
        {"52", "pct", "1A000000", "10.2 %"},
        {"53", "kPa", "4E200000", "100.0 kPa"},
        {"54", "Pa", "7FFA0000", "-5.0 Pa"},
        {"55", "pct", "80800000", "0.0 %"},
        {"56", "pct", "90000000", "12.5 %"},
        {"57", "pct", "70000000", "-12.5 %"},
        {"58", "pct", "81000000", "0.8 %"},
        {"59", "kPa", "00640000", "1,000.0 kPa"},
        {"5A", "pct", "4D000000", "30.2 %"},
        {"5B", "pct", "E6000000", "90.2 %"},
        {"5C", "C", "6E000000", "70.0" + C},
        {"5D", "deg", "6A000000", "2.0" + Deg},
        {"5E", "Lh", "00FA0000", "12.5 L/h"},
        {"5F", nullptr, "01000000", "01000000"},
        {"61", "pct", "AF000000", "50.0 %"},
        {"62", "pct", "00000000", "-125.0 %"},
        {"63", "Nm", "01900000", "400.0 N\xC2\xB7m"},
        {"A6", "km", "000186A0", "10,000.0 km"},
    };

    std::vector<std::string> catalogueCodes, rowCodes;
    for (const std::string &text : pidCatalogue())
        catalogueCodes.push_back(text.substr(0, 2));
    for (const Row &row : rows)
        rowCodes.emplace_back(row.code);
    // The rows must list exactly the catalogue's codes in its order, so a code added to the
    // catalogue without a row fails here.
    EXPECT_EQ(rowCodes, catalogueCodes);

    int decoded = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.code) + " " + row.raw);
        // hasPidFormula and pidValue agree with the row: a value exists exactly where a unit key
        // does.
        EXPECT_EQ(hasPidFormula(row.code), row.unitKey != nullptr);
        EXPECT_EQ(decodePidValue(row.code, row.raw, NumberFormat{}), row.shown);
        const std::optional<PidValue> value = pidValue(row.code, row.raw);
        ASSERT_EQ(value.has_value(), row.unitKey != nullptr);
        if (!value)
            continue;
        ++decoded;
        EXPECT_EQ(value->unitKey, row.unitKey);
        // The number is the one shown, unit and all.
        const std::string unit = value->unit.empty() ? "" : " " + std::string(value->unit);
        // Where the unit text is empty, as for 30, the suffix is empty and any shown text passes
        // this check.
        EXPECT_TRUE(row.shown.ends_with(unit)) << row.shown;
        // An all-F reply gives no number for any code that has a formula.
        EXPECT_FALSE(pidValue(row.code, "FFFFFFFF").has_value());
    }
    // 85 of the 100 rows have a formula and 15 have nullptr; adding or dropping a formula changes
    // this count.
    EXPECT_EQ(decoded, 85);
}

// Signed and offset values either side of zero, and the one-byte trims at their ends.
TEST(PidFormulas, SignedAndOffsetValues)
{
    struct Case
    {
        const char *code;
        const char *raw;
        double number;
    };
    // Worked numbers: 32 reads two bytes as signed, so 0x7FFF/4 = 8191.75 and 0x8000 gives
    // -32768/4 = -8192; 54 subtracts 32767 from two unsigned bytes; 0E is A/2 - 64; 5D is two
    // bytes /128 - 210; 61 is A - 125; 06 is A*100/128 - 100, which is 99.21875 at FF.
    for (const Case &c : {Case{"32", "7FFF0000", 8191.75}, Case{"32", "80000000", -8192},
                          Case{"32", "00010000", 0.25}, Case{"54", "00000000", -32767},
                          Case{"54", "FFFF0000", 32768}, Case{"0E", "00000000", -64},
                          Case{"0E", "FF000000", 63.5}, Case{"5D", "00000000", -210},
                          Case{"61", "FF000000", 130}, Case{"06", "FF000000", 99.21875}}) {
        SCOPED_TRACE(std::string(c.code) + " " + c.raw);
        const std::optional<PidValue> value = pidValue(c.code, c.raw);
        ASSERT_TRUE(value.has_value());
        EXPECT_DOUBLE_EQ(value->number, c.number);
    }
}

TEST(PidValue, GivesTheNumberAndItsUnitOrNothing)
{
    struct Case
    {
        const char *code;
        const char *raw;
        std::optional<double> number;
        const char *unitKey;
    };
    // pidValue gives the bare number and unit key. An all-F reply in either case, or a code
    // without a formula, gives no value, and the unit key is not checked then.
    const Case cases[] = {
        {"0C", "1AF90000", 1726.25, "rpm"},   {"0D", "3C000000", 60, "kmh"},
        {"2F", "FF000000", 100, "pct"},       {"5C", "00000000", -40, "C"},
        {"A6", "000186A0", 10000, "km"},      {"0C", "FFFFFFFF", std::nullopt, ""},
        {"01", "12345678", std::nullopt, ""}, {"05", "ffffffff", std::nullopt, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.raw);
        const std::optional<PidValue> value = pidValue(c.code, c.raw);
        ASSERT_EQ(value.has_value(), c.number.has_value());
        if (value) {
            EXPECT_DOUBLE_EQ(value->number, *c.number);
            EXPECT_EQ(value->unitKey, c.unitKey);
        }
    }
}

} // namespace
} // namespace quorvel::catalog

// An assign slot's field names the PID entry it reads; nothing else does.
TEST(PidEntryOf, ReadsTheEntryOfAnObdPidFieldOnly)
{
    // Only OBD_PID_# followed by a number from 1 to 10 and nothing else names an entry. 0, 11, a
    // missing number, a trailing letter, a sign, any other field and lower case all give 0.
    const std::pair<const char *, int> cases[] = {
        {"OBD_PID_#1", 1},  {"OBD_PID_#7", 7},  {"OBD_PID_#10", 10}, {"OBD_PID_#0", 0},
        {"OBD_PID_#11", 0}, {"OBD_PID_#", 0},   {"OBD_PID_#7x", 0},  {"OBD_PID_#-1", 0},
        {"OBD_VSS_ODOM", 0}, {"GPS_ODOM", 0},   {"", 0},             {"obd_pid_#3", 0},
    };
    // This test lies outside quorvel::catalog and its unnamed namespace, so the call is qualified
    // in full.
    for (const auto &[field, entry] : cases)
        EXPECT_EQ(quorvel::catalog::pidEntryOf(field), entry) << field;
}
