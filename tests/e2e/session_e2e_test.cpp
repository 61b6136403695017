// The real session on its own thread, the real QSerialPort, and the simulated tracker on a
// pseudo-terminal.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "catalog/catalog.h"
#include "e2esupport.h"

using namespace quorvel;
using namespace quorvel::e2e;

TEST(EndToEnd, IdentifiesAndReadsBackAnObdUnit)
{
    SimTracker unit("KV4820", "356000111222333", "2.10");
    unit.setReportMap(0x800001 | 0x2000);
    unit.setAssignMap((1u << 0) | (1u << 15) | (1u << 23));
    unit.setSlotCode(Size::Small, 1, 2);  // PWR_VOLT
    unit.setSlotCode(Size::Medium, 1, 7); // OBD_PID_#1
    unit.setSlotCode(Size::Large, 1, 11); // OBD_PID_#7
    unit.setPidEntry(0, "0C");
    unit.setPidEntry(6, "0D");
    Bench b(std::move(unit));
    ASSERT_TRUE(b.ready());
    const Form &f = b.form();
    EXPECT_EQ(f.txtDevice(0).text, "KV4820");
    EXPECT_EQ(f.txtDevice(1).text, "356000111222333");
    EXPECT_EQ(f.txtDevice(2).text, "2.10");
    EXPECT_EQ(f.txtDevice(4).text, ";REPORT_MAP;SPD;ASSIGN_MAP");
    EXPECT_EQ(f.chkSTTP(14).value, 1);
    EXPECT_EQ(f.chkSTTP(2).value, 0);
    EXPECT_EQ(f.cmbSmall(1).text(), "PWR_VOLT");
    EXPECT_EQ(f.cmbMedium(1).text(), "OBD_PID_#1");
    EXPECT_EQ(f.cmbLarge(1).text(), "OBD_PID_#7");
    EXPECT_EQ(f.cmbOBDPid(1).text(), "0C-RPM do motor");
    EXPECT_EQ(f.cmbOBDPid(7).text(), "0D-Velocidade do veículo");
    EXPECT_TRUE(f.cmdConfigurar.enabled);

    // normal operation: reports are spread and OBD values decoded
    ASSERT_TRUE(waitFor(b.host, [](const Snapshot &s) {
        return s.form.txtMedium(1).text.find(" RPM") != std::string::npos &&
               !s.form.txtSTTP(14).text.empty() && !s.form.txtSmall(1).text.empty();
    }));
}

TEST(EndToEnd, ReadsBackAnotherModel)
{
    SimTracker unit("KR41B", "77", "0.9");
    unit.setAssignMap(0b11);
    unit.setSlotCode(Size::Small, 1, 4);  // TEMP-2
    unit.setSlotCode(Size::Small, 2, 84); // DID_REG
    Bench b(std::move(unit));
    ASSERT_TRUE(b.ready());
    EXPECT_EQ(b.form().txtDevice(0).text, "KR41B");
    EXPECT_FALSE(b.form().Frame3.enabled);
    EXPECT_EQ(b.form().cmbSmall(1).text(), "TEMP-2");
    EXPECT_EQ(b.form().cmbSmall(2).text(), "DID_REG");
}

TEST(EndToEnd, WritesTheConfigurationAndReadsItBack)
{
    for (const std::string model : {"KV4820", "KR41B"}) {
        Bench b{SimTracker(model)};
        ASSERT_TRUE(b.ready()) << model;
        const bool obd = model == "KV4820";
        b.host.post([obd](Session &s) {
            Form &f = s.form();
            s.chkSTTP_Click(6, 1);
            s.cmbSmall_Click(1, selectByText(f.cmbSmall(1), "BCK_VOLT"));
            s.cmbMedium_Click(4, selectByText(f.cmbMedium(4), "TRIP_H_METER"));
            s.cmbLarge_Click(1, obd ? selectByText(f.cmbLarge(1), "OBD_PID_#6")
                                    : selectByText(f.cmbLarge(1), "IMSI"));
            if (obd)
                s.cmbOBDPid_Click(6, selectByText(f.cmbOBDPid(6), "0F-Temperatura do ar admitido"));
            s.cmdConfigurar_Click();
        });
        ASSERT_TRUE(waitFor(b.host, [](const Snapshot &s) { return s.state.ConfigurePending; }));
        ASSERT_TRUE(waitFor(b.host, idle, 30s)) << model;
        b.tracker.withDevice([&](SimTracker &u) {
            EXPECT_EQ(u.reportMap() & 0x20, 0x20u) << model;
            EXPECT_EQ(u.slotCode(Size::Small, 1), 1) << model;
            EXPECT_EQ(u.slotCode(Size::Medium, 4), 5) << model;
            EXPECT_EQ(u.slotCode(Size::Large, 1), obd ? 10 : 61) << model;
            EXPECT_EQ(u.assignMap() & ((1u << 0) | (1u << 18) | (1u << 23)),
                      (1u << 0) | (1u << 18) | (1u << 23));
            if (obd) {
                EXPECT_EQ(u.pidEntry(5), "0F");
            }
        });
        // read back after the write: the window shows what the unit now holds
        const Form &f = b.form();
        EXPECT_EQ(f.chkSTTP(6).value, 1);
        EXPECT_EQ(f.cmbSmall(1).text(), "BCK_VOLT") << model;
        EXPECT_EQ(f.frmConfig.backColor, colour::ButtonFace) << model;
        EXPECT_EQ(f.progress.total, 0);
    }
}

TEST(EndToEnd, RefusalEmptiesTheSlotAndTheWriteRecovers)
{
    // The unit keeps a field in a medium slot that its assign map leaves out, so the window does
    // not show it: a write that puts the same field into another medium slot is refused, the
    // slot is dropped and the write goes on without it.
    const int code = catalog::fieldListsFor("KR41B").medium.at(2).code;
    const std::string field = catalog::fieldListsFor("KR41B").medium.at(2).text;
    SimTracker unit("KR41B");
    unit.setAssignParam(46, code);
    Bench b{std::move(unit)};
    ASSERT_TRUE(b.ready());
    b.host.post([field](Session &s) {
        Form &f = s.form();
        s.cmbMedium_Click(1, selectByText(f.cmbMedium(1), field));
        s.cmdConfigurar_Click();
    });
    ASSERT_TRUE(waitFor(b.host, [](const Snapshot &s) {
        return s.form.txtDevice(3).text.rfind("Erro na Configuração", 0) == 0;
    }));
    EXPECT_NE(b.form().statusNote.find("Médio 1: campo já usado"), std::string::npos)
        << b.form().statusNote;
    ASSERT_TRUE(waitFor(b.host, [](const Snapshot &s) {
        return idle(s) && s.form.stateText.rfind("Configuração gravada", 0) == 0;
    }, 30s)) << b.form().stateText;
    b.tracker.withDevice([code](SimTracker &u) { EXPECT_NE(u.slotCode(Size::Medium, 1), code); });
}

TEST(EndToEnd, ChunkedDeliveryIsAssembledIntoLines)
{
    PtyTracker::Options options;
    options.chunked = true;
    SimTracker unit("KV4820");
    unit.setAssignMap(1);
    unit.setSlotCode(Size::Small, 1, 80);
    Bench b(std::move(unit), options);
    ASSERT_TRUE(b.ready());
    EXPECT_EQ(b.form().txtDevice(0).text, "KV4820");
    EXPECT_EQ(b.form().cmbSmall(1).text(), "CONN_RAT");
}

TEST(EndToEnd, PulledCableIsReopenedAndTheDialogueGoesOn)
{
    QTemporaryDir dir;
    PtyTracker::Options options;
    options.linkPath = (dir.path() + "/tracker").toStdString();
    options.unplugAfter = 12; // in the middle of the first read-back
    Bench b(SimTracker("KV4820"), options);
    ASSERT_TRUE(b.tracker.waitForLineGeneration(2, 20s));
    // the port noticed and closed, the next transmission opened the link again, and the
    // identification and read-back ran to their end on the new line
    ASSERT_TRUE(b.ready());
    ASSERT_TRUE(waitFor(b.host, [](const Snapshot &s) {
        return idle(s) && s.form.Led1.backColor == colour::Green && !s.form.txtSTTP(1).text.empty();
    }));
    EXPECT_EQ(b.form().cmdAbrirPorta.caption, "Fechar");
}
