/*
 * Checks the values that the window's report map, assign map, assign lists and PID slots become in
 * the unit's AT^PRG commands. Each test starts from a fresh Form and fills in the tags or slot
 * lists it needs through the windowsetup helpers. It then sets some boxes or combos and compares
 * the built text. The assign-list builders also empty the value boxes of the slots they cover, and
 * pidEntries resets slots showing N/A, so building a command changes the form.
 */
#include "config/mapvalues.h"

#include <functional>

#include <gtest/gtest.h>

#include "protocol/lineformat.h"
#include "windowsetup.h"

namespace quorvel::config {
namespace {

using test::fillSlotLists;
using test::select;

// One table row per case: the name is printed on failure, setUp edits a fresh form and command is
// the expected text.
struct MapCase
{
    const char *name;
    std::function<void(Form &)> setUp;
    const char *command;
};

TEST(ReportMapValue, CommandTexts)
{
    // As the rows show, box i weighs bit i-1 in the six hex digits: boxes 1 and 24 give 800001,
    // and box 5 gives 000010. The same value goes to both parameter 80 and parameter 82.
    const MapCase cases[] = {
        {"no box ticked", [](Form &) {}, "AT^PRG;;10;80#000000;82#000000"},
        {"all boxes ticked",
         [](Form &f) {
             for (int i = 1; i <= 24; ++i)
                 f.chkSTTP(i).value = 1;
         },
         "AT^PRG;;10;80#FFFFFF;82#FFFFFF"},
        {"grey boxes do not count",
         [](Form &f) {
             for (int i = 1; i <= 24; ++i)
                 f.chkSTTP(i).value = 2;
             // Value 2 is a grey box and adds nothing, so only boxes 1 and 24 count.
             f.chkSTTP(1).value = 1;
             f.chkSTTP(24).value = 1;
         },
         "AT^PRG;;10;80#800001;82#800001"},
        {"the master box has no weight",
         [](Form &f) {
             // Box 0 adds nothing even with a numeric tag, so only box 5 shows, as bit 4.
             f.chkSTTP(0).tag = "7";
             f.chkSTTP(0).value = 1;
             f.chkSTTP(5).value = 1;
         },
         "AT^PRG;;10;80#000010;82#000010"},
        {"a tag that is not a number weighs nothing",
         [](Form &f) {
             f.chkSTTP(3).value = 1;
             // Box 3 is ticked but its tag is not a number, so only box 4 adds bit 3.
             f.chkSTTP(3).tag = "x";
             f.chkSTTP(4).value = 1;
         },
         "AT^PRG;;10;80#000008;82#000008"},
    };
    for (const MapCase &c : cases) {
        Form form;
        test::setReportMapTags(form);
        c.setUp(form);
        EXPECT_EQ(cmd::reportMapWrite(reportMapValue(form)), c.command) << c.name;
    }
}

TEST(AssignMapValue, CommandTexts)
{
    // Small slot i sets bit i-1, medium slot i sets bit 14+i and large slot i sets bit 22+i,
    // written to parameters 81 and 83. Medium 8 gives 00400000, large 1 gives 00800000 and all
    // slots give 3FF + 7F8000 + 7F800000 = 7FFF83FF.
    const MapCase cases[] = {
        {"all slots empty", [](Form &) {}, "AT^PRG;;10;81#00000000;83#00000000"},
        {"only the first large slot", [](Form &f) { select(f.cmbLarge(1), "OBD_PID_#6"); },
         "AT^PRG;;10;81#00800000;83#00800000"},
        {"an explicitly empty slot counts", [](Form &f) { select(f.cmbSmall(1), "VAZIO"); },
         "AT^PRG;;10;81#00000001;83#00000001"},
        {"the no-choice item does not count",
         [](Form &f) {
             // The empty item at the top of a list is no choice and leaves its bit clear, while
             // VAZIO sets it.
             select(f.cmbSmall(1), "");
             select(f.cmbMedium(8), "HDOP");
         },
         "AT^PRG;;10;81#00400000;83#00400000"},
        {"every slot; bits 10-14 and 31 stay clear",
         [](Form &f) {
             for (int i = 1; i <= 10; ++i)
                 select(f.cmbSmall(i), "VAZIO");
             for (int i = 1; i <= 8; ++i) {
                 select(f.cmbMedium(i), "VAZIO");
                 select(f.cmbLarge(i), "VAZIO");
             }
         },
         "AT^PRG;;10;81#7FFF83FF;83#7FFF83FF"},
    };
    for (const MapCase &c : cases) {
        Form form;
        fillSlotLists(form, "KV4820");
        c.setUp(form);
        EXPECT_EQ(cmd::assignMapWrite(assignMapValue(form)), c.command) << c.name;
    }
}

TEST(AssignEntryValue, Codes)
{
    struct Case
    {
        const char *name;
        std::string text;
        std::int32_t data;
        bool selected;
        const char *value;
    };
    // Each combo holds the no-choice item "" with data -1 at index 0 and the tested item at index
    // 1. The value is the item's data as two upper-case hex digits. It is "00" when nothing is
    // selected or the data is negative, and above FF only the last two digits stay: 0x1A0 gives
    // A0.
    const Case cases[] = {
        {"nothing selected", "BCK_VOLT", 1, false, "00"},
        {"the no-choice item", "", -1, true, "00"},
        {"explicitly empty", "VAZIO", 0, true, "00"},
        {"one digit padded", "TEMP_3", 5, true, "05"},
        {"upper-case digits", "F", 0x1F, true, "1F"},
        {"above FF keeps the last two digits", "X", 0x1A0, true, "A0"},
        {"a negative code names no field", "X", -2, true, "00"},
    };
    for (const Case &c : cases) {
        ComboBox combo;
        combo.addItem("", -1);
        combo.addItem(c.text, c.data);
        if (c.selected)
            combo.setListIndex(1);
        EXPECT_EQ(assignEntryValue(combo), c.value) << c.name;
    }
}

TEST(AssignLists, AllSlotsEmpty)
{
    Form form;
    fillSlotLists(form, "KV4820");
    // The first half covers parameters 00 to 14, then 40 to 44, and the second covers 45 to 47,
    // then 60 to 67. Parameters 10 to 14 are written #00 although no slot owns them.
    EXPECT_EQ("AT^PRG;;11" + assignListFirstHalf(form),
              "AT^PRG;;11;00#00;01#00;02#00;03#00;04#00;05#00;06#00;07#00;08#00;09#00;10#00;11#00;"
              "12#00;13#00;14#00;40#00;41#00;42#00;43#00;44#00");
    EXPECT_EQ("AT^PRG;;11" + assignListSecondHalf(form),
              "AT^PRG;;11;45#00;46#00;47#00;60#00;61#00;62#00;63#00;64#00;65#00;66#00;67#00");
}

TEST(AssignLists, SlotsAtTheEdgesOfEachHalf)
{
    Form form;
    fillSlotLists(form, "other");
    // The trailing comments give each item's decimal code, which is written in hex: 84 becomes 54,
    // 59 becomes 3B and 61 becomes 3D.
    select(form.cmbSmall(1), "BCK_VOLT");          // 1
    select(form.cmbSmall(10), "DID_REG");          // 84
    select(form.cmbMedium(5), "TRIP_H_METER");     // 5
    select(form.cmbMedium(6), "PARK_ODOM");        // 59
    select(form.cmbMedium(8), "KR41B_RS232_FUEL"); // 12
    select(form.cmbLarge(1), "DRIVER_ID");         // 1
    select(form.cmbLarge(8), "IMSI");              // 61
    // Medium slot 5, at 44, is the last slot of the first half, and medium slot 6, at 45, opens
    // the second.
    EXPECT_EQ(assignListFirstHalf(form), ";00#01;01#00;02#00;03#00;04#00;05#00;06#00;07#00;08#00;"
                                         "09#54;10#00;11#00;12#00;13#00;14#00;40#00;41#00;42#00;"
                                         "43#00;44#05");
    EXPECT_EQ(assignListSecondHalf(form),
              ";45#3B;46#00;47#0C;60#01;61#00;62#00;63#00;64#00;65#00;66#00;67#3D");
}

TEST(AssignLists, EachHalfEmptiesTheValueBoxesOfItsOwnSlots)
{
    Form form;
    for (int i = 1; i <= 10; ++i)
        form.txtSmall(i).text = "12.5";
    for (int i = 1; i <= 8; ++i) {
        form.txtMedium(i).text = "300";
        form.txtLarge(i).text = "FFFFFFFF";
    }

    // The first half empties small 1-10 and medium 1-5, leaving medium 6-8 and large untouched.
    // The second half empties the rest.
    assignListFirstHalf(form);
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(form.txtSmall(i).text, "") << i;
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(form.txtMedium(i).text, "") << i;
    for (int i = 6; i <= 8; ++i)
        EXPECT_EQ(form.txtMedium(i).text, "300") << i;
    EXPECT_EQ(form.txtLarge(1).text, "FFFFFFFF");

    assignListSecondHalf(form);
    for (int i = 6; i <= 8; ++i)
        EXPECT_EQ(form.txtMedium(i).text, "") << i;
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(form.txtLarge(i).text, "") << i;
}

TEST(PidEntries, NotAvailableIsEmptiedAndWrittenEmpty)
{
    Form form;
    test::setPidSlot(form.cmbOBDPid(1), {"0C-Rotação do motor"});
    test::setPidSlot(form.cmbOBDPid(2), {"0D-Velocidade do veículo"});
    test::setPidSlot(form.cmbOBDPid(4), {"N/A"});
    test::setPidSlot(form.cmbOBDPid(10), {"Ç9 de dois bytes"});

    // Each slot writes the leading PID code of its text: 0C from the 0C text, and Ç9 kept whole
    // although Ç takes two bytes in UTF-8. Slots never set, and the N/A slot, are written empty.
    EXPECT_EQ(pidEntries(form), ";00#0C;01#0D;02#;03#;04#;05#;06#;07#;08#;09#Ç9");
    // The N/A slot loses both its selection and its text, while slot 1 keeps its own.
    EXPECT_EQ(form.cmbOBDPid(4).listIndex, -1);
    EXPECT_EQ(form.cmbOBDPid(4).text(), "");
    EXPECT_EQ(form.cmbOBDPid(1).listIndex, 0);
}

// The assign lists' parameter numbers and the slots they stand for, both ways: a refusal names
// the parameter, and the window must find the slot the write put there.
TEST(AssignParameter, NumbersEachSlotAndFindsItBack)
{
    // Small slots 1-10 are parameters 0-9, medium slots 1-8 are 40-47 and large slots 1-8 are
    // 60-67.
    const struct
    {
        SlotSize size;
        int slot, parameter;
    } rows[] = {{SlotSize::Small, 1, 0},   {SlotSize::Small, 10, 9}, {SlotSize::Medium, 1, 40},
                {SlotSize::Medium, 8, 47}, {SlotSize::Large, 1, 60}, {SlotSize::Large, 8, 67}};
    for (const auto &r : rows) {
        EXPECT_EQ(assignParameter(r.size, r.slot), r.parameter) << r.parameter;
        const std::optional<AssignSlot> back = slotOfAssignParameter(r.parameter);
        ASSERT_TRUE(back) << r.parameter;
        EXPECT_EQ(back->size, r.size) << r.parameter;
        EXPECT_EQ(back->slot, r.slot) << r.parameter;
    }
    // The numbers just outside each range, and those between the ranges, belong to no slot.
    for (int none : {10, 14, 39, 48, 59, 68, 99})
        EXPECT_FALSE(slotOfAssignParameter(none)) << none;
}

} // namespace
} // namespace quorvel::config
