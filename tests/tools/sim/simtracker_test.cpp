/*
 * Exercises SimTracker, which answers AT^ command lines with lists of answer lines and builds
 * status reports from a report map, an assign map, slot codes, PID entries and a simulated
 * vehicle, all as functions of a time in seconds passed by the caller. The fixture holds one unit
 * with ESN 123 and a standing vehicle, so whole answers can be compared as strings. Table-driven
 * tests pin exact answers for each command and each dialect; the rest cover report layout, PID
 * encoding, checks on written configuration, forced refusals, reboot silence, the sensor model,
 * number formatting under another locale and identity checks.
 */
#include "simtracker.h"

#include <gtest/gtest.h>

#include <clocale>
#include <regex>
#include <sstream>

using quorvel::sim::SimTracker;
using quorvel::sim::Vehicle;
using Size = SimTracker::SlotSize;
using Lines = std::vector<std::string>;

namespace {

// getline drops the empty field after a trailing ';', so one is added back: "a;" gives two fields,
// while an empty line gives none.
std::vector<std::string> fields(const std::string &line)
{
    std::vector<std::string> result;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, ';'))
        result.push_back(field);
    if (!line.empty() && line.back() == ';')
        result.emplace_back();
    return result;
}

// A unit with ESN 123 whose vehicle stands still, so that every value is known.
class SimTrackerTest : public ::testing::Test
{
protected:
    SimTrackerTest() : unit("KV4820", "123", "1.03")
    {
        Vehicle v;
        // A standing vehicle keeps every value fixed, so reports can be compared as whole strings.
        v.moving = false;
        unit.setVehicle(v);
    }

    // Commands are sent at 1 s unless a test passes its own time.
    Lines send(std::string_view line, double now = 1.0) { return unit.handleCommand(line, now); }

    SimTracker unit;
};

struct Exchange
{
    const char *name;
    const char *command;
    Lines answer;
};

class CommandTable : public SimTrackerTest, public ::testing::WithParamInterface<Exchange>
{
};

TEST_P(CommandTable, AnswersExactly)
{
    EXPECT_EQ(send(GetParam().command), GetParam().answer);
}

// Rows name themselves through the lambda below, so each name must be a unique valid test name.
// The version query needs code 2739; other codes get "$PST;Negado". A REQ whose ESN field differs
// from the unit's still answers. Refusals read ERR, the ESN, then the group and the offending
// parameter, with 00 when no entry is given. Lines that are not a well-formed command, including
// one with a non-numeric ESN field, get an empty list.
INSTANTIATE_TEST_SUITE_P(
    EveryCommand, CommandTable,
    ::testing::Values(
        Exchange{"Ready", "AT^$PSTRdy", {"$PST;Rdy"}},
        Exchange{"Version", "AT^$PSTVer;2739", {"$PST;Ver;KV4820_1.03"}},
        Exchange{"VersionWrongCode", "AT^$PSTVer;1234", {"$PST;Negado"}},
        Exchange{"Csv", "AT^$PSTGetCsv", {"$PST;CSV;KV4820,1.03,123,GPS OK,GSM OK,OBD OK"}},
        Exchange{"UnitInformation", "AT^CMD;;03;04;01", {"RES;123;03;04;01;1.03"}},
        Exchange{"Read53First",
                 "AT^REQ;;53;00,01,02,03,04,05,06,07,08,09,10,11,12,13,14,15,16,17,18,19",
                 {"RRE;123;53;00#1;01#zap.operadora.com.br;02#zap;03#zap;04#200.201.10.20;"
                  "05#7000;06#0;07#60;08#300;09#0;10#0;11#0;12#0;13#0;14#0;15#0;16#0;17#0;"
                  "18#0;19#0"}},
        Exchange{"Read53Second",
                 "AT^REQ;2875213896;53;20,21,22,23,24,25,26,27,28,29",
                 {"RRE;123;53;20#0;21#0;22#0;23#0;24#0;25#0;26#0;27#0;28#0;29#0"}},
        Exchange{"ReadGroup10", "AT^REQ;;10;80,81", {"RRE;123;10;80#FFFFFF;81#00838003"}},
        Exchange{"AssignMap", "AT^CMD;;05;07", {"RES;123;05;07;00838003;1,2;1,7,8;10"}},
        Exchange{"SupportedPids",
                 "AT^CMD;;06;02",
                 {"RES;123;06;02;00,01,04,05,0B,0C,0D,0F,10,11,1F,20,21,2F,31,33,40,42,46,5C,60,"
                  "80,A0,A6"}},
        Exchange{"ConfiguredPids", "AT^CMD;;06;13", {"RES;123;06;13;0C,0D,05,2F,5C,A6,,,,"}},
        Exchange{"Reboot", "AT^CMD;;03;03", {"RES;123;03;03"}},
        Exchange{"ReportMapWrite", "AT^PRG;;10;80#FFFFFF", {"PRG;123;OK;10;80#FFFFFF"}},
        Exchange{"GeneralSettings",
                 "AT^PRG;;20;00#01;02#0;06#;07#01;08#0;09#0;10#0",
                 {"PRG;123;OK;20;00#01;02#0;06#;07#01;08#0;09#0;10#0"}},
        Exchange{"ClearPids",
                 "AT^PRG;;21;40#;41#;42#;43#;44#;45#;46#;47#;48#;49#;50#;51#;52#;"
                 "53#;54#;55#;56#;57#;58#;59#",
                 {"PRG;123;OK;21;40#;41#;42#;43#;44#;45#;46#;47#;48#;49#;50#;51#;52#;53#;54#;55#;"
                  "56#;57#;58#;59#"}},
        Exchange{"UnknownCommand", "AT^CMD;;03;09", {"ERR;123;0309"}},
        Exchange{"PrgWithoutEntries", "AT^PRG;;10", {"ERR;123;1000"}},
        Exchange{"EntryWithoutHash", "AT^PRG;;10;80FFFFFF", {"ERR;123;1080"}},
        Exchange{"ShortReportMap", "AT^PRG;;10;80#FFFFF", {"ERR;123;1080"}},
        Exchange{"NoSuchAssignParam", "AT^PRG;;11;20#01", {"ERR;123;1120"}},
        Exchange{"AssignValueNotHex", "AT^PRG;;11;00#G1", {"ERR;123;1100"}},
        Exchange{"PidEntryOutOfRange", "AT^PRG;;21;60#0C", {"ERR;123;2160"}},
        Exchange{"NoSuchGroup", "AT^PRG;;99;00#1", {"ERR;123;9900"}},
        Exchange{"NoSuchReadGroup", "AT^REQ;;77;00", {"ERR;123;7700"}}, Exchange{"Empty", "", {}},
        Exchange{"NotACommand", "hello", {}}, Exchange{"PrefixOnly", "AT^", {}},
        Exchange{"NoGroup", "AT^CMD", {}}, Exchange{"UnknownType", "AT^XYZ;;03;01", {}},
        Exchange{"BadEsnField", "AT^CMD;abc;03;01", {}},
        Exchange{"UnknownService", "AT^$PSTFoo", {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SimTrackerTest, StatusReportCarriesOneValuePerSetBitInOrder)
{
    // Report fields 1 to 3, 14 (speed) and 24; small slot 1, a filler, two medium and two large
    // slots, the last of which names a PID entry that holds no PID.
    unit.setReportMap(0x802007);
    unit.setAssignMap(0x01818401);
    unit.setAssignParam(0, 1);   // BCK_VOLT
    unit.setAssignParam(40, 7);  // OBD_PID_#1: entry 00, 0C
    unit.setAssignParam(41, 8);  // OBD_PID_#2: entry 01, 0D
    unit.setAssignParam(60, 10); // OBD_PID_#6: entry 05, A6
    unit.setAssignParam(61, 11); // OBD_PID_#7: entry 06, empty
    // The report map appears as six uppercase hex digits, and the slot values follow the report
    // fields.
    EXPECT_EQ(unit.statusReport(5.0), "RES;STT;123;802007;KV4820;1.03;60.0;01818401;4.12;0;"
                                      "1C200000;3C000000;0012D687;FFFFFFFF");
}

TEST_F(SimTrackerTest, StatusPollAnswersTheStatusReport)
{
    const Lines answer = send("AT^CMD;;03;01", 7.0);
    ASSERT_EQ(answer.size(), 1u);
    const auto f = fields(answer[0]);
    ASSERT_GE(f.size(), 4u);
    EXPECT_EQ(f[0], "RES");
    EXPECT_EQ(f[1], "STT");
    EXPECT_EQ(f[2], "123");
    EXPECT_EQ(f[3], "FFFFFF");
    // 24 report fields and the six enabled slots of the default configuration.
    EXPECT_EQ(f.size(), 3u + 24u + 6u);
}

// With every map bit set and every slot given the same code from 0 to 99, each report must hold 31
// assigned values and no empty field, for both models.
TEST_F(SimTrackerTest, FullMapsGiveWellFormedValuesForEveryFieldCode)
{
    for (const char *model : {"KV4820", "KR41B"}) {
        SimTracker other(model, "42", "2.0");
        other.setReportMap(0xFFFFFF);
        other.setAssignMap(0x7FFFFFFF);
        for (int code = 0; code < 100; ++code) {
            for (int slot = 1; slot <= 10; ++slot) {
                // Small slots run to 10, medium and large slots to 8.
                other.setSlotCode(Size::Small, slot, code);
                if (slot <= 8) {
                    other.setSlotCode(Size::Medium, slot, code);
                    other.setSlotCode(Size::Large, slot, code);
                }
            }
            // The time moves with the code, so each code is also tried at a different vehicle
            // state.
            const std::string report = other.statusReport(code * 13.0);
            SCOPED_TRACE(std::string(model) + " code " + std::to_string(code) + ": " + report);
            EXPECT_EQ(fields(report).size(), 3u + 24u + 31u);
            for (const std::string &field : fields(report))
                EXPECT_FALSE(field.empty());
        }
    }
}

TEST_F(SimTrackerTest, DateAndTimeFollowThePassedTime)
{
    // Fields 4 and 5 are date and time: time 0 is a fixed morning start, 86400 + 3661 s moves one
    // day, one hour, one minute and one second, and 16 h moves past midnight into the next day.
    EXPECT_EQ(unit.reportFieldValue(4, 0), "20240115");
    EXPECT_EQ(unit.reportFieldValue(5, 0), "08:00:00");
    EXPECT_EQ(unit.reportFieldValue(4, 86400 + 3661), "20240116");
    EXPECT_EQ(unit.reportFieldValue(5, 86400 + 3661), "09:01:01");
    EXPECT_EQ(unit.reportFieldValue(4, 16 * 3600), "20240116");
    EXPECT_EQ(unit.reportFieldValue(5, 16 * 3600), "00:00:00");
}

TEST_F(SimTrackerTest, MessageNumberAdvancesWithEachReport)
{
    // Only bit 21 and no slots: the report carries just the message number, as four digits, and
    // each call counts even at the same time.
    unit.setReportMap(1u << 21);
    unit.setAssignMap(0);
    EXPECT_EQ(unit.statusReport(0), "RES;STT;123;0001");
    EXPECT_EQ(unit.statusReport(0), "RES;STT;123;0002");
}

struct PidCase
{
    const char *pid;
    Vehicle vehicle;
    const char *raw;
};

Vehicle still(double rpm, double speed, double coolant, double oil, double fuel, double load,
              double odometer)
{
    // Aggregate initialisation, so these values must stay in the order of Vehicle's members.
    return {true, false, rpm, speed, coolant, oil, fuel, load, odometer};
}

TEST_F(SimTrackerTest, PidValuesAreEncodedSoThatTheDecodingGivesTheVehicleValues)
{
    // Worked values: coolant 0 ºC is stored as A = 40 = 0x28 and 95 ºC as 135 = 0x87; load 100 %
    // is 255; fuel 50 % is 127.5, rounded to 128 = 0x80; odometer 10000 km is 100000 tenths =
    // 0x186A0. Unused bytes of the four are zero.
    const PidCase cases[] = {
        {"0C", still(1726, 0, 0, 0, 0, 0, 0), "1AF80000"},     // (A*256+B)/4 = 1726 RPM
        {"0D", still(0, 60, 0, 0, 0, 0, 0), "3C000000"},       // 60 km/h
        {"05", still(0, 0, 0, 0, 0, 0, 0), "28000000"},        // A-40 = 0 ºC
        {"05", still(0, 0, -40, 0, 0, 0, 0), "00000000"},      // -40 ºC
        {"5C", still(0, 0, 0, 95, 0, 0, 0), "87000000"},       // 95 ºC
        {"04", still(0, 0, 0, 0, 0, 100, 0), "FF000000"},      // 100 %
        {"2F", still(0, 0, 0, 0, 50, 0, 0), "80000000"},       // 50.2 %
        {"A6", still(0, 0, 0, 0, 0, 0, 10000), "000186A0"},    // 10,000.0 km
        {"A6", still(0, 0, 0, 0, 0, 0, 123456.7), "0012D687"}, // 123,456.7 km
        {"0D", still(0, 300, 0, 0, 0, 0, 0), "FF000000"},      // beyond one byte: held at 255
    };
    for (const PidCase &c : cases) {
        SCOPED_TRACE(c.pid);
        unit.setVehicle(c.vehicle);
        unit.setPidEntry(0, c.pid);
        EXPECT_EQ(unit.pidSlotValue(0, 3.0), c.raw);
    }
}

TEST_F(SimTrackerTest, UnavailablePidsReadAllOnes)
{
    unit.setPidEntry(0, "0E"); // not among the supported PIDs
    unit.setPidEntry(1, "");
    unit.setPidEntry(2, "0C");
    // An entry with an unsupported PID and an empty entry both read all ones.
    EXPECT_EQ(unit.pidSlotValue(0, 1), "FFFFFFFF");
    EXPECT_EQ(unit.pidSlotValue(1, 1), "FFFFFFFF");
    EXPECT_NE(unit.pidSlotValue(2, 1), "FFFFFFFF");

    Vehicle none = unit.vehicle();
    // With the vehicle disconnected, even a supported PID reads all ones and the supported list
    // becomes N/A.
    none.connected = false;
    unit.setVehicle(none);
    EXPECT_EQ(unit.pidSlotValue(2, 1), "FFFFFFFF");
    EXPECT_EQ(send("AT^CMD;;06;02"), Lines{"RES;123;06;02;N/A"});
}

TEST_F(SimTrackerTest, SupportPidsListTheSupportedOnes)
{
    unit.setSupportedPids({0x00, 0x01, 0x0C, 0x20, 0x21});
    unit.setPidEntry(0, "00");
    unit.setPidEntry(1, "20");
    // PID 00 answers a 32-bit map of PIDs 01 to 20, PID n at bit 32 - n: 01 gives 0x80000000, 0C
    // gives 0x00100000 and 20 gives 1. PID 20 maps 21 to 40 the same way.
    EXPECT_EQ(unit.pidSlotValue(0, 0), "80100001"); // 01, 0C and 20
    EXPECT_EQ(unit.pidSlotValue(1, 0), "80000000"); // 21
    EXPECT_EQ(send("AT^CMD;;06;02"), Lines{"RES;123;06;02;00,01,0C,20,21"});
}

TEST_F(SimTrackerTest, MovingVehicleChangesSmoothlyAndTheOdometerAdvances)
{
    Vehicle v;
    v.moving = true;
    unit.setVehicle(v);
    double lastOdometer = unit.vehicleAt(0).odometerKm;
    double lastSpeed = unit.vehicleAt(0).speedKmh;
    bool speedChanged = false;
    for (double t = 1; t <= 600; t += 1) {
        const auto r = unit.vehicleAt(t);
        EXPECT_GT(r.odometerKm, lastOdometer);
        // Each 1 s step must change speed by under 2 km/h, yet somewhere within 600 s the speed
        // must stray more than 5 km/h from where it started.
        EXPECT_LT(std::abs(r.speedKmh - lastSpeed), 2.0);
        EXPECT_GE(r.fuelPercent, 0.0);
        EXPECT_LE(r.loadPercent, 100.0);
        speedChanged = speedChanged || std::abs(r.speedKmh - v.speedKmh) > 5;
        lastOdometer = r.odometerKm;
        lastSpeed = r.speedKmh;
    }
    EXPECT_TRUE(speedChanged);
    // Ten minutes at about 60 km/h.
    EXPECT_NEAR(lastOdometer - v.odometerKm, 10.0, 3.0);
    // Same time, same values: nothing depends on a clock of its own.
    EXPECT_EQ(unit.vehicleAt(123.4).engineRpm, unit.vehicleAt(123.4).engineRpm);
}

// The program's write sequence for one configuration, then what the unit reports back.
TEST_F(SimTrackerTest, WrittenConfigurationIsReadBackAndReported)
{
    // Group 21 is cleared before it is filled because a PID still held by any entry makes a
    // repeated write of it a refusal; groups 11 and 12 get the same values.
    const Lines acks[] = {
        send("AT^PRG;;20;00#01;02#0;06#;07#01;08#0;09#0;10#0"),
        send("AT^PRG;;10;80#000001;82#000001"),
        send("AT^PRG;;10;81#00818001;83#00818001"),
        send("AT^PRG;;11;00#16;01#00;02#00;03#00;04#00;05#00;06#00;07#00;08#00;09#00;10#00;11#00;"
             "12#00;13#00;14#00;40#01;41#07;42#00;43#00;44#00"),
        send("AT^PRG;;12;00#16;01#00;02#00;03#00;04#00;05#00;06#00;07#00;08#00;09#00;10#00;11#00;"
             "12#00;13#00;14#00;40#01;41#07;42#00;43#00;44#00"),
        send("AT^PRG;;11;45#00;46#00;47#00;60#0B;61#00;62#00;63#00;64#00;65#00;66#00;67#00"),
        send("AT^PRG;;12;45#00;46#00;47#00;60#0B;61#00;62#00;63#00;64#00;65#00;66#00;67#00"),
        send("AT^PRG;;21;00#;01#;02#;03#;04#;05#;06#;07#;08#;09#;10#;11#;12#;13#;14#;15#;16#;17#;"
             "18#;19#"),
        send("AT^PRG;;21;00#0D;01#0C;02#;03#;04#;05#;06#5C;07#;08#;09#"),
    };
    const char *expectedHeads[] = {
        "PRG;123;OK;20;00#01", "PRG;123;OK;10;80#", "PRG;123;OK;10;81#",
        "PRG;123;OK;11;00#",   "PRG;123;OK;12;00#", "PRG;123;OK;11;45#",
        "PRG;123;OK;12;45#",   "PRG;123;OK;21;00#", "PRG;123;OK;21;00#0D"};
    for (std::size_t i = 0; i < std::size(acks); ++i) {
        ASSERT_EQ(acks[i].size(), 1u) << i;
        // rfind with position 0 can only match at the start, so this is a starts-with check.
        EXPECT_EQ(acks[i][0].rfind(expectedHeads[i], 0), 0u) << acks[i][0];
    }

    EXPECT_EQ(unit.reportMap(), 0x000001u);
    // Parameter 82 set the report-map copy.
    EXPECT_EQ(unit.reportMapCopy(), 0x000001u);
    EXPECT_EQ(unit.assignMap(), 0x00818001u);
    EXPECT_EQ(unit.slotCode(Size::Small, 1), 0x16);
    EXPECT_EQ(unit.slotCode(Size::Medium, 2), 7);
    EXPECT_EQ(unit.slotCode(Size::Large, 1, 12), 11);
    EXPECT_EQ(unit.pidEntry(6), "5C");
    EXPECT_EQ(unit.settings().at(7), "01");

    // Codes written in hex read back in decimal: 0x16 is listed as 22 and 0x0B as 11.
    EXPECT_EQ(send("AT^CMD;;05;07"), Lines{"RES;123;05;07;00818001;22;1,7;11"});
    EXPECT_EQ(send("AT^CMD;;06;13"), Lines{"RES;123;06;13;0D,0C,,,,,5C,,,"});
    // TIME_ZONE; GPS_ODOM in metres, OBD_PID_#1 = 0D (60 km/h); OBD_PID_#7 = 5C (96 ºC).
    EXPECT_EQ(send("AT^CMD;;03;01"), Lines{"RES;STT;123;000001;-3;123456700;3C000000;88000000"});
}

TEST_F(SimTrackerTest, SameFieldInTwoSlotsOfOneSizeIsRefusedAndNothingIsStored)
{
    const SimTracker before = unit;
    // The error names the second slot of the pair, 02 for small and 42 for medium, and the copy in
    // before shows that nothing of either write was stored.
    EXPECT_EQ(send("AT^PRG;;11;00#16;01#50;02#16"), Lines{"ERR;123;1102"});
    EXPECT_EQ(send("AT^PRG;;11;40#03;41#00;42#03"), Lines{"ERR;123;1142"});
    EXPECT_EQ(unit.assignParam(0), before.assignParam(0));
    EXPECT_EQ(unit.assignParam(1), before.assignParam(1));
    EXPECT_EQ(unit.assignParam(40), before.assignParam(40));
}

TEST_F(SimTrackerTest, SameCodeInDifferentSizesEmptySlotsAndFillersAreAccepted)
{
    // Small 1 and medium 1 both code 1; repeated 00 everywhere; fillers with equal values.
    EXPECT_EQ(send("AT^PRG;;11;00#01;01#00;02#00;03#00;04#00;05#00;06#00;07#00;08#00;09#00;10#05;"
                   "11#05;12#00;13#00;14#00;40#01;41#00;42#00;43#00;44#00")[0]
                  .rfind("PRG;123;OK;11;00#01", 0),
              0u);
    EXPECT_EQ(unit.assignParam(10), 5);
    // The group-12 copy is stored as written, without the check.
    EXPECT_EQ(send("AT^PRG;;12;40#03;41#03")[0].rfind("PRG;123;OK;12;", 0), 0u);
}

TEST_F(SimTrackerTest, DuplicateAcrossTheTwoHalvesIsRefused)
{
    // Stored medium slot 1 (parameter 40) holds GPS_ODOM; the second half puts it in slot 6.
    ASSERT_EQ(unit.assignParam(40), 1);
    EXPECT_EQ(send("AT^PRG;;11;45#01;46#00;47#00;60#00;61#00;62#00;63#00;64#00;65#00;66#00;67#00"),
              Lines{"ERR;123;1145"});
    // Parameter 60 keeps its old value, so the refused write stored none of its entries.
    EXPECT_EQ(unit.assignParam(60), 10);

    // The other way round: the stored slot is in the second half, the new one in the first.
    unit.setAssignParam(46, 0x17);
    // The error names 40, the slot being written, not the stored slot 46 it clashes with.
    EXPECT_EQ(send("AT^PRG;;11;00#00;40#17;41#00"), Lines{"ERR;123;1140"});
    // Once the first half moves GPS_ODOM away, the second half may take it.
    EXPECT_EQ(send("AT^PRG;;11;40#02")[0], "PRG;123;OK;11;40#02");
    EXPECT_EQ(send("AT^PRG;;11;45#01;46#00")[0], "PRG;123;OK;11;45#01;46#00");
}

TEST_F(SimTrackerTest, SamePidTwiceIsRefused)
{
    send("AT^PRG;;21;00#;01#;02#;03#;04#;05#;06#;07#;08#;09#");
    // The comparison ignores case: 0c repeats 0C, so entry 02 is named and entries 00 and 01 stay
    // empty.
    EXPECT_EQ(send("AT^PRG;;21;00#0C;01#0D;02#0c;03#"), Lines{"ERR;123;2102"});
    EXPECT_EQ(unit.pidEntry(0), "");
    EXPECT_EQ(unit.pidEntry(1), "");

    // A PID still held by an entry the write leaves alone counts as well.
    unit.setPidEntry(30, "05");
    EXPECT_EQ(send("AT^PRG;;21;00#05"), Lines{"ERR;123;2100"});
    // Clearing entry 30 in the same write frees 05 for entry 00.
    EXPECT_EQ(send("AT^PRG;;21;30#;00#05")[0], "PRG;123;OK;21;30#;00#05");
}

TEST_F(SimTrackerTest, ForcedRefusalRefusesAnyWriteOfThatParameter)
{
    // A refusal code is the group and the parameter as four digits; it refuses any write that
    // includes the parameter, whatever its value, and only in that group, so group 12 parameter 45
    // passes.
    unit.setForcedRefusals({"1145", "1080"});
    EXPECT_EQ(send("AT^PRG;;11;00#00;40#00"), Lines{"PRG;123;OK;11;00#00;40#00"});
    EXPECT_EQ(send("AT^PRG;;11;45#00;46#00;60#00"), Lines{"ERR;123;1145"});
    EXPECT_EQ(unit.assignParam(60), 10); // nothing of it stored
    EXPECT_EQ(send("AT^PRG;;12;45#00"), Lines{"PRG;123;OK;12;45#00"});
    EXPECT_EQ(send("AT^PRG;;10;80#FFFFFF;82#FFFFFF"), Lines{"ERR;123;1080"});
    EXPECT_EQ(send("AT^PRG;;10;81#00000001"), Lines{"PRG;123;OK;10;81#00000001"});
    // A three-digit code throws.
    EXPECT_THROW(unit.setForcedRefusals({"114"}), std::invalid_argument);
}

// How units in the field word their answers differently: each form on its own, and together.
struct DialectCase
{
    const char *name;
    SimTracker::Dialect dialect;
    const char *command;
    Lines answer;
};

class DialectTable : public SimTrackerTest, public ::testing::WithParamInterface<DialectCase>
{
};

TEST_P(DialectTable, AnswersInTheUnitsOwnForm)
{
    // The same forced refusals hold for every row, so the refusal rows show how each dialect names
    // the error.
    unit.setForcedRefusals({"1245", "1180"});
    unit.setDialect(GetParam().dialect);
    EXPECT_EQ(send(GetParam().command), GetParam().answer);
}

SimTracker::Dialect echoing(int entries, bool lower = false, bool trailing = false)
{
    SimTracker::Dialect d;
    // echoedEntries 0 echoes every entry, as the lower-case and trailing rows show.
    d.echoedEntries = entries;
    d.lowerCaseEcho = lower;
    d.trailingSeparator = trailing;
    return d;
}

SimTracker::Dialect refusingByGroup11()
{
    SimTracker::Dialect d;
    d.refusalByGroup11 = true;
    return d;
}

// Echoing n entries keeps the first n, or all of them when there are fewer; lower case touches hex
// values and PIDs but not group-20 settings; the trailing separator applies only to write
// acknowledgements; refusal by group 11 renames group-12 refusals of assign parameters, including
// one for an invalid value, while a non-parameter and group-11 refusals keep their number.
INSTANTIATE_TEST_SUITE_P(
    Forms, DialectTable,
    ::testing::Values(
        DialectCase{"FirstEntryOnly", echoing(1), "AT^PRG;;20;00#01;02#1;07#01",
                    {"PRG;123;OK;20;00#01"}},
        DialectCase{"FirstTwoEntries", echoing(2), "AT^PRG;;10;80#FFFFFF;82#FFFFFF;81#00000001",
                    {"PRG;123;OK;10;80#FFFFFF;82#FFFFFF"}},
        DialectCase{"MoreThanThereAre", echoing(5), "AT^PRG;;11;45#0A", {"PRG;123;OK;11;45#0A"}},
        DialectCase{"EmptyValueEchoed", echoing(1), "AT^PRG;;21;00#;01#0C", {"PRG;123;OK;21;00#"}},
        DialectCase{"LowerCaseHex", echoing(0, true), "AT^PRG;;10;80#ABCDEF;82#ABCDEF",
                    {"PRG;123;OK;10;80#abcdef;82#abcdef"}},
        DialectCase{"LowerCasePid", echoing(0, true), "AT^PRG;;21;07#1F", {"PRG;123;OK;21;07#1f"}},
        // A setting is text, not hex: it is echoed as written.
        DialectCase{"SettingsKeepTheirCase", echoing(0, true), "AT^PRG;;20;06#ApN.Br",
                    {"PRG;123;OK;20;06#ApN.Br"}},
        DialectCase{"TrailingSeparator", echoing(0, false, true), "AT^PRG;;11;45#0A;46#0B",
                    {"PRG;123;OK;11;45#0A;46#0B;"}},
        DialectCase{"AllThree", echoing(1, true, true), "AT^PRG;;12;00#0A;01#0B",
                    {"PRG;123;OK;12;00#0a;"}},
        // Refusals and other answers keep their form.
        DialectCase{"RefusalHasNoTrailingSeparator", echoing(1, true, true), "AT^PRG;;11;80#00",
                    {"ERR;123;1180"}},
        DialectCase{"ReadBackKeepsUpperCase", echoing(1, true, true), "AT^REQ;;10;80,81",
                    {"RRE;123;10;80#FFFFFF;81#00838003"}},
        DialectCase{"Group12RefusalNamedByGroup11", refusingByGroup11(), "AT^PRG;;12;44#00;45#00",
                    {"ERR;123;1145"}},
        DialectCase{"Group12InvalidValueNamedByGroup11", refusingByGroup11(), "AT^PRG;;12;47#XYZ",
                    {"ERR;123;1147"}},
        // Only assign parameters have a group-11 number.
        DialectCase{"Group12NonParameterKeepsItsGroup", refusingByGroup11(), "AT^PRG;;12;20#00",
                    {"ERR;123;1220"}},
        DialectCase{"Group11RefusalUnchanged", refusingByGroup11(), "AT^PRG;;11;80#00",
                    {"ERR;123;1180"}},
        DialectCase{"Group12RefusalByDefault", SimTracker::Dialect{}, "AT^PRG;;12;45#00",
                    {"ERR;123;1245"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SimTrackerTest, ReportsMayEndInACheckValueAndASeparator)
{
    unit.setReportMap(0x802007);
    unit.setAssignMap(0x01818401);
    unit.setAssignParam(0, 1);
    unit.setAssignParam(40, 7);
    unit.setAssignParam(41, 8);
    unit.setAssignParam(60, 10);
    unit.setAssignParam(61, 11);
    const std::string plain = "RES;STT;123;802007;KV4820;1.03;60.0;01818401;4.12;0;1C200000;"
                              "3C000000;0012D687;FFFFFFFF";
    SimTracker::Dialect d;
    d.reportCheck = true;
    unit.setDialect(d);
    // The XOR of every byte up to the "*".
    EXPECT_EQ(unit.statusReport(5.0), plain + ";*6F");
    d.trailingSeparator = true;
    unit.setDialect(d);
    // The separator follows the check value, and without the check the plain report just gains a
    // final ';'.
    EXPECT_EQ(unit.statusReport(5.0), plain + ";*6F;");
    EXPECT_EQ(send("AT^CMD;;03;01", 5.0), Lines{plain + ";*6F;"});
    d.reportCheck = false;
    unit.setDialect(d);
    EXPECT_EQ(unit.statusReport(5.0), plain + ";");

    // A report without fields gets no empty field before the check value or at its end.
    unit.setReportMap(0);
    unit.setAssignMap(0);
    EXPECT_EQ(unit.statusReport(5.0), "RES;STT;123;");
    d.reportCheck = true;
    unit.setDialect(d);
    // With no fields the separator after the header is not doubled: the XOR of "RES;STT;123;" is
    // 0x1C, and "*1C;" follows it directly.
    EXPECT_EQ(unit.statusReport(5.0), "RES;STT;123;*1C;");
}

TEST_F(SimTrackerTest, DialectRefusesLineEndsThatAreNone)
{
    for (const char *end : {"\r\n", "\r", "\n"}) {
        SimTracker::Dialect d;
        d.lineEnd = end;
        // Only CR LF, CR and LF are taken.
        EXPECT_NO_THROW(unit.setDialect(d)) << end;
    }
    for (const char *end : {"", "\n\r", ";", "\r\r\n"}) {
        SimTracker::Dialect d;
        d.lineEnd = end;
        EXPECT_THROW(unit.setDialect(d), std::invalid_argument) << end;
    }
    SimTracker::Dialect negative;
    negative.echoedEntries = -1;
    EXPECT_THROW(unit.setDialect(negative), std::invalid_argument);
    // A refused dialect leaves the last accepted one in place, here the LF from the first loop.
    EXPECT_EQ(unit.dialect().lineEnd, "\n"); // the last one taken stays
}

TEST_F(SimTrackerTest, RebootLeavesTheUnitSilentForTheRestartTime)
{
    unit.setRestartTime(std::chrono::milliseconds(2500));
    // A restart time of 2500 ms after a reboot at 10.0 s keeps the unit silent before 12.5 s: the
    // polls at 10.5 and 12.4 get nothing, and the one at 12.5 is answered.
    EXPECT_EQ(send("AT^CMD;;03;03", 10.0), Lines{"RES;123;03;03"});
    EXPECT_TRUE(unit.isSilent(10.1));
    EXPECT_EQ(send("AT^$PSTRdy", 10.5), Lines{});
    EXPECT_EQ(send("AT^CMD;;03;01", 12.4), Lines{});
    EXPECT_FALSE(unit.isSilent(12.5));
    EXPECT_EQ(send("AT^$PSTRdy", 12.5), Lines{"$PST;Rdy"});
    // The configuration survives the restart.
    EXPECT_EQ(unit.reportMap(), 0xFFFFFFu);
}

TEST_F(SimTrackerTest, OtherModelsHaveSensorFieldsInsteadOfObd)
{
    SimTracker other("KR41B", "77", "2.10");
    other.setReportMap(0);
    // With report map 0, only the two assigned values follow the header.
    other.setAssignMap((1u << 15) | (1u << 23));
    other.setAssignParam(40, 7);  // an OBD PID on the OBD model only
    other.setAssignParam(60, 61); // IMSI
    EXPECT_EQ(other.handleCommand("AT^$PSTVer;2739", 0), Lines{"$PST;Ver;KR41B_2.10"});
    EXPECT_EQ(other.statusReport(0), "RES;STT;77;0;724051234567890");
}

// Qt sets the C library's locale from the environment, and under pt_BR printf writes a comma; a
// unit sends a point whatever the machine it is tried on.
TEST(SimTrackerLocale, NumbersKeepThePointUnderABrazilianLocale)
{
    struct Restore
    {
        // Copied into a string because the pointer setlocale returns may be overwritten by later
        // calls; the destructor puts the locale back even when the test skips or fails.
        std::string previous = std::setlocale(LC_ALL, nullptr);
        ~Restore() { std::setlocale(LC_ALL, previous.c_str()); }
    } restore;
    if (!std::setlocale(LC_ALL, "pt_BR.UTF-8"))
        GTEST_SKIP() << "no pt_BR.UTF-8 locale on this machine (scripts/setup.sh makes one)";
    ASSERT_STREQ(std::localeconv()->decimal_point, ","); // the locale that showed the fault

    SimTracker obd("KV4820", "123", "1.03"); // its vehicle drives: no round values
    obd.setReportMap(0x007800);              // latitude, longitude, speed, course
    obd.setAssignMap(0);
    SimTracker sensors("KR41B", "124", "1.03");
    // Requires a point between digits, so a value written with a comma fails the match.
    const std::regex number(R"(-?\d+\.\d+)");
    for (double t : {0.0, 37.5, 611.3}) {
        const std::string report = obd.statusReport(t);
        SCOPED_TRACE(report);
        const std::vector<std::string> f = fields(report);
        // Three header fields and the four report fields.
        ASSERT_EQ(f.size(), 3u + 4u);
        for (std::size_t i = 3; i < f.size(); ++i)
            EXPECT_TRUE(std::regex_match(f[i], number)) << f[i];
        // A sensor's temperature, in the other model's third small slot.
        const std::string temperature = sensors.assignFieldValue(2, t);
        EXPECT_TRUE(std::regex_match(temperature, number)) << temperature;
    }
}

TEST(SimTrackerIdentity, RefusesIdentitiesThatCannotTravelOnTheLine)
{
    EXPECT_THROW(SimTracker("KV_1"), std::invalid_argument);  // "_" splits model and version
    EXPECT_THROW(SimTracker("KV;1"), std::invalid_argument);
    EXPECT_THROW(SimTracker(""), std::invalid_argument);
    // The ESN must be digits and the version free of ';'; the model alone, or the model and ESN,
    // may be given.
    EXPECT_THROW(SimTracker("KV4820", "12a"), std::invalid_argument);
    EXPECT_THROW(SimTracker("KV4820", "1", "1;0"), std::invalid_argument);
    EXPECT_NO_THROW(SimTracker("XT-200", "987", "4.5b"));
}

} // namespace
