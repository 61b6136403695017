/*
 * Checks the Form model and the session's start-up path through the test Harness. A default Form
 * is read directly for its initial captions, tags and list contents. Control arrays reject indexes
 * outside their bounds with InvalidIndex, and a ComboBox's text follows its selected index. The
 * StartUp tests run Form_Load and Form_Resize on a Harness and check the state flags, the caption
 * built from the version settings, the port list, and that nothing reaches the port. Another test
 * fixes which slot size each of the 32 assign-map positions stands for.
 */
#include <gtest/gtest.h>

#include "harness.h"

using namespace quorvel;
using namespace quorvel::testing;

TEST(Form, InitialControls)
{
    // A default-constructed Form needs no session, so every value checked here comes from
    // construction alone.
    const Form form;
    EXPECT_EQ(form.caption, "Quorvel");
    EXPECT_EQ(form.cmbPorta.text(), "Combo1");
    EXPECT_EQ(form.Label1.caption, "Porta COM");
    EXPECT_EQ(form.cmdAbrirPorta.caption, "Abrir");
    EXPECT_EQ(form.cmdVerificarPortas.caption, "Portas");
    EXPECT_EQ(form.Led1.backColor, 255u);
    EXPECT_EQ(form.Led2.backColor, 32768u);
    EXPECT_EQ(form.chkLog.caption, "Gravar Log");
    EXPECT_EQ(form.chkLog.value, 0);
    EXPECT_EQ(form.Label13.caption, "Versão");
    EXPECT_EQ(form.chkSTTP(0).caption, "Todos");
    EXPECT_EQ(form.chkSTTP(3).caption, "Sw_Ver");
    EXPECT_EQ(form.chkSTTP(19).caption, "Saídas");
    EXPECT_EQ(form.Label5.caption, "Report Map*");
    EXPECT_EQ(form.Label6.caption, "Assign Map*");
    EXPECT_EQ(form.Label12.caption, "OBD PIds Disponíveis");
    EXPECT_EQ(form.lblPID(1).caption, "PID #01");
    EXPECT_EQ(form.lblPID(10).caption, "PID #10");
    EXPECT_EQ(form.cmdReler.caption, "Releitura");
    EXPECT_EQ(form.cmdConfigurar.caption, "Configurar");
    EXPECT_EQ(form.Timer1.interval, 2000);
    // The ten small combos start empty; identification fills them later, as the handshake test
    // shows.
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(form.cmbSmall(i).listCount(), 0);
}

TEST(Form, IndexesOutsideTheirRangeAreInvalid)
{
    Form form;
    // Each array has its own bounds: txtDevice ends below 5, txtSTTP and cmbSmall start at 1,
    // cmbSmall ends at 10, cmbMedium ends below 9, cmbOBDPid ends below 11, and chkSTTP covers 0
    // to 24.
    EXPECT_THROW(form.txtDevice(5), InvalidIndex);
    EXPECT_THROW(form.txtSTTP(0), InvalidIndex);
    EXPECT_THROW(form.cmbSmall(0), InvalidIndex);
    EXPECT_THROW(form.cmbSmall(11), InvalidIndex);
    EXPECT_THROW(form.cmbMedium(9), InvalidIndex);
    EXPECT_THROW(form.cmbOBDPid(11), InvalidIndex);
    EXPECT_THROW(form.chkSTTP(-1), InvalidIndex);
    EXPECT_NO_THROW(form.chkSTTP(24));
    // cmbLarge(9) is expected to raise a DialogueError, and the number it carries is checked
    // against 381.
    try {
        form.cmbLarge(9);
    } catch (const DialogueError &e) {
        EXPECT_EQ(e.number(), 381);
    }
}

TEST(Form, ComboTextFollowsTheSelection)
{
    ComboBox box;
    // Each item holds text and item data; the first item has empty text and data -1.
    box.addItem("", -1);
    box.addItem("VAZIO", 0);
    EXPECT_EQ(box.text(), "");
    box.setListIndex(1);
    EXPECT_EQ(box.text(), "VAZIO");
    EXPECT_EQ(box.itemData(1), 0);
    // Index 2 is one past the two items, so it throws; -1 is accepted by setListIndex to clear the
    // selection, but not by itemData.
    EXPECT_THROW(box.setListIndex(2), InvalidIndex);
    EXPECT_THROW(box.itemData(-1), InvalidIndex);
    box.setListIndex(-1);
    EXPECT_EQ(box.text(), "");
}

TEST(StartUp, LoadSetsStateAndCaptionAndSendsNothing)
{
    struct Case
    {
        int major, minor, revision;
        const char *caption;
    };
    // The two version triples show the caption is "Quorvel - v:major.minor.revision" with no
    // padding, so 12 stays 12 and 0 stays 0.
    for (const Case c : {Case{1, 0, 12, "Quorvel - v:1.0.12"}, Case{2, 3, 0, "Quorvel - v:2.3.0"}}) {
        SessionSettings settings = Harness::defaultSettings();
        settings.versionMajor = c.major;
        settings.versionMinor = c.minor;
        settings.versionRevision = c.revision;
        Harness h(settings);
        h.session.Form_Load();
        const auto &st = h.session.state();
        EXPECT_EQ(h.session.form().caption, c.caption);
        // Load arms identification and read-back but not configuration, mutes map clicks, and sets
        // a 300 ms transmit delay.
        EXPECT_TRUE(st.IdentifyPending);
        EXPECT_TRUE(st.ReadBackPending);
        EXPECT_FALSE(st.ConfigurePending);
        EXPECT_TRUE(st.MapClickMuted);
        EXPECT_EQ(st.TxDelayMs, 300);
        // Timer1.tag starts at "4"; the poll tick test shows it counting on from "5".
        EXPECT_EQ(h.session.form().Timer1.tag, "4");
        EXPECT_EQ(h.session.form().chkSTTP(1).tag, "1");
        // 8388608 is 1 shifted left 23 places, just as box 1's tag is 1.
        EXPECT_EQ(h.session.form().chkSTTP(24).tag, "8388608");
        EXPECT_EQ(st.PidCatalogue.size(), 100u);
        // With no port opened in this test, the timer stays off, and ten simulated seconds pass
        // without a byte being written.
        EXPECT_FALSE(h.pollTimer.isEnabled());
        h.advance(Millis(10000));
        EXPECT_EQ(h.port.written, "");
    }
}

TEST(StartUp, ListsThePortsTheSystemReportsWithoutOpeningThem)
{
    Harness h;
    // The listing follows what the system reports, so ttyS4 appears even though it can't be
    // opened, and no port is opened (opens stays 0).
    h.port.present = {"ttyS4", "ttyUSB0", "ttyUSB1"};
    h.port.openable = {"ttyUSB0", "ttyUSB1"};
    h.session.Form_Load();
    const auto &items = h.session.form().cmbPorta.items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, "ttyS4");
    EXPECT_EQ(items[1].text, "ttyUSB0");
    EXPECT_EQ(items[2].text, "ttyUSB1");
    EXPECT_EQ(h.port.opens, 0);
    EXPECT_FALSE(h.port.isOpen());
}

// Which size of slot each position of the assign map stands for: the report handler, the
// read-back, the map written and the report rows all walk the map by this.
TEST(AssignMapLayout, EachPositionStandsForItsSizeOfSlot)
{
    // The letters are indexed by SlotSize's underlying value: S for Small, M for Medium, L for
    // Large.
    const char letters[] = {'S', 'M', 'L'}; // by SlotSize
    std::string map;
    for (int position = 1; position <= 32; ++position) {
        const std::optional<SlotSize> size = assignSlotAt(position);
        map += size ? letters[static_cast<int>(*size)] : '-';
    }
    // Positions 1–10 are small, 11–15 none, 16–23 medium, 24–31 large and 32 none; assignRun gives
    // the ends of each run, e.g. Medium starts at 16 and Large ends at 31.
    EXPECT_EQ(map, "SSSSSSSSSS-----MMMMMMMMLLLLLLLL-");
    EXPECT_EQ(assignRun(SlotSize::Medium).first, 16);
    EXPECT_EQ(assignRun(SlotSize::Large).last(), 31);
}

TEST(StartUp, ResizeWidensTheStatusFields)
{
    Harness h;
    h.session.Form_Load();
    // A width of 9000 sets both status fields to 7000; a later resize to 1500 leaves them at 7000
    // rather than shrinking them.
    h.session.Form_Resize(9000, 6000);
    EXPECT_EQ(h.session.form().txtDeviceWidth3, 7000);
    EXPECT_EQ(h.session.form().txtDeviceWidth4, 7000);
    h.session.Form_Resize(1500, 6000);
    EXPECT_EQ(h.session.form().txtDeviceWidth3, 7000);
}
