#include "config/configcheck.h"

#include <functional>

#include <gtest/gtest.h>

#include "catalog/catalog.h"
#include "windowsetup.h"

namespace quorvel::config {
namespace {

// A window as a read-back leaves it: half the map ticked, a choice in some slots, PIDs chosen.
Form readWindow()
{
    Form form;
    test::setReportMapTags(form);
    test::fillSlotLists(form, catalog::ObdModel);
    for (int i = 1; i <= ReportFields; i += 2)
        form.chkSTTP(i).value = 1;
    test::select(form.cmbSmall(1), "BCK_VOLT");
    test::select(form.cmbMedium(2), form.cmbMedium(2).items[3].text);
    test::select(form.cmbLarge(8), form.cmbLarge(8).items[1].text);
    for (int i = 1; i <= PidSlots; ++i)
        test::setPidSlot(form.cmbOBDPid(i), {i == 3 ? "N/A" : "0C - RPM", "0D - Velocidade"});
    return form;
}

// The red frame's question after every event, part by part: only a part that was read counts.
TEST(DiffersFromRead, EachPartReadComparesBoxByBox)
{
    enum Parts
    {
        Map = 1,
        Assign = 2,
        Pids = 4,
        All = 7
    };
    struct Case
    {
        const char *name;
        std::function<void(Form &)> edit;
        int partsRead;
        bool differs;
    };
    const Case cases[] = {
        {"as read", [](Form &) {}, All, false},
        {"nothing read", [](Form &f) { f.chkSTTP(2).value = 1; }, 0, false},
        {"a map box ticked", [](Form &f) { f.chkSTTP(2).value = 1; }, Map, true},
        {"a map box unticked", [](Form &f) { f.chkSTTP(1).value = 0; }, Map, true},
        {"a grey box is not ticked", [](Form &f) { f.chkSTTP(2).value = 2; }, All, false},
        {"a map box, map not read", [](Form &f) { f.chkSTTP(2).value = 1; }, Assign | Pids, false},
        {"a small slot chosen", [](Form &f) { test::select(f.cmbSmall(10), "BCK_VOLT"); }, Assign,
         true},
        {"a small slot cleared", [](Form &f) { f.cmbSmall(1).setListIndex(-1); }, Assign, true},
        {"a medium slot", [](Form &f) { f.cmbMedium(2).setListIndex(4); }, Assign, true},
        {"a large slot", [](Form &f) { f.cmbLarge(8).setListIndex(-1); }, Assign, true},
        {"a slot, slots not read", [](Form &f) { f.cmbMedium(2).setListIndex(4); }, Map | Pids,
         false},
        {"a PID", [](Form &f) { f.cmbOBDPid(5).setListIndex(1); }, Pids, true},
        {"a PID, PIDs not read", [](Form &f) { f.cmbOBDPid(5).setListIndex(1); }, Map | Assign,
         false},
        // "N/A" and no selection are both no PID.
        {"N/A for none", [](Form &f) { f.cmbOBDPid(3).setListIndex(-1); }, Pids, false},
        {"N/A for a PID", [](Form &f) { f.cmbOBDPid(4).setListIndex(-1); }, Pids, true},
    };
    for (const Case &c : cases) {
        Form form = readWindow();
        const Choices before = choicesOf(form);
        ReadConfiguration read;
        if (c.partsRead & Map)
            read.map = before.map;
        if (c.partsRead & Assign)
            read.assign =
                std::array<std::vector<std::string>, 3>{before.small, before.medium, before.large};
        if (c.partsRead & Pids)
            read.pids = before.pids;
        c.edit(form);
        EXPECT_EQ(differsFromRead(form, read), c.differs) << c.name;
    }
}

} // namespace
} // namespace quorvel::config

// The one comparison that decides whether a write is verified. The unit numbers its enabled slots
// in order: the gaps of what was written close on the way back.
TEST(Differences, ComparesEnabledSlotsInOrderAndPidsByEntry)
{
    using quorvel::config::Choices;
    Choices written;
    written.map.fill(1);
    written.small = {"", "PWR_VOLT", "", "VAZIO"};
    written.medium = {"", "", "HDOP"};
    written.pids = {"0C", "", "05"};
    Choices readBack = written;
    readBack.small = {"PWR_VOLT", "VAZIO"};
    readBack.medium = {"HDOP"};
    EXPECT_TRUE(quorvel::config::differences(written, readBack, true).empty());

    Choices other = readBack;
    other.map[1] = 0;
    other.small = {"PWR_VOLT"};
    other.medium = {"HDOP", "VDOP"};
    other.pids = {"0C", "05", ""};
    const std::vector<std::string> d = quorvel::config::differences(written, other, true);
    const std::vector<std::string> expected = {
        "Mapa de relatório, campo 2: gravado marcado, lido desmarcado",
        "Pequeno 2: gravado VAZIO, lido (nada)",
        "Médio 2: gravado (nada), lido VDOP",
        "PID #02: gravado (nada), lido 05",
        "PID #03: gravado 05, lido (nada)",
    };
    EXPECT_EQ(d, expected);
    // PIDs count only on the model that has them.
    EXPECT_EQ(quorvel::config::differences(written, other, false).size(), 3u);
}

