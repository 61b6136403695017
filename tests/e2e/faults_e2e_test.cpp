// Faults on the line: chunked and paced delivery, noise between answers, the unit's own reports
// during a write, a cable pulled during a write and during a read-back, a log folder that cannot
// be written. The dialogue recovers, the window ends up showing what the unit really holds, and
// the traffic log keeps every handled line once and in order.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "e2esupport.h"

using namespace quorvel;
using namespace quorvel::e2e;

namespace {

// The window shows the unit's stored report map, enabled slots in order and PIDs.
void expectWindowShowsUnit(const Form &form, SimTracker &unit)
{
    for (int i = 1; i <= 24; ++i)
        EXPECT_EQ(form.chkSTTP(i).value, (unit.reportMap() >> (i - 1)) & 1) << "chkSTTP " << i;
    struct Range
    {
        Size size;
        int firstBit, lastBit;
    };
    for (const Range r : {Range{Size::Small, 0, 9}, Range{Size::Medium, 15, 22},
                          Range{Size::Large, 23, 30}}) {
        int g = 0;
        for (int bit = r.firstBit; bit <= r.lastBit; ++bit) {
            if (!((unit.assignMap() >> bit) & 1))
                continue;
            ++g;
            const int slot = bit - r.firstBit + 1;
            const ComboBox &box = r.size == Size::Small    ? form.cmbSmall(g)
                                  : r.size == Size::Medium ? form.cmbMedium(g)
                                                           : form.cmbLarge(g);
            ASSERT_GE(box.listIndex, 0) << "slot " << g;
            EXPECT_EQ(box.itemData(box.listIndex), unit.slotCode(r.size, slot)) << "slot " << g;
        }
    }
    if (unit.isObdModel()) {
        for (int i = 1; i <= 10; ++i)
            EXPECT_EQ(form.cmbOBDPid(i).text().substr(0, 2), unit.pidEntry(i - 1)) << "PID " << i;
    }
}

struct LogLine
{
    char direction;
    std::string text;
};

std::vector<LogLine> readLog(const QString &folder)
{
    std::vector<LogLine> out;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("quorvel_*.txt")})) {
        QFile file(folder + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray all = file.readAll();
        EXPECT_TRUE(all.endsWith("\r\n"));
        for (const QByteArray &line : all.split('\n')) {
            if (line.isEmpty())
                continue;
            EXPECT_TRUE(line.endsWith('\r'));
            const std::string text = QString::fromUtf8(line.chopped(1)).toStdString();
            // "HH:nn:ss > command" or "HH:nn:ss < line"
            if (text.size() > 11 && (text[9] == '>' || text[9] == '<'))
                out.push_back({text[9], text.substr(11)});
        }
    }
    return out;
}

// What was handled was received: the logged lines appear in what the unit sent, in order. A line
// logged twice in a row is the writer's re-handled last line.
void expectLogFollowsTheLine(const std::vector<LogLine> &log, const std::vector<std::string> &sent,
                             const std::vector<std::string> &received)
{
    std::size_t at = 0;
    std::string previous;
    for (const auto &l : log) {
        if (l.direction != '<')
            continue;
        if (l.text == previous)
            continue;
        // the unit sends Latin-1; the log holds UTF-8
        while (at < sent.size() && QString::fromLatin1(sent[at]).toStdString() != l.text)
            ++at;
        ASSERT_LT(at, sent.size()) << "logged but never sent by the unit, or out of order: "
                                   << l.text;
        ++at;
        previous = l.text;
    }
    // Every command that reached the unit was logged, in order; a logged command may have been
    // lost with a pulled line.
    std::vector<std::string> logged;
    for (const auto &l : log)
        if (l.direction == '>')
            logged.push_back(l.text);
    std::size_t next = 0;
    for (const auto &r : received) {
        if (r == "AT^CMD;;03;01") // the poll is never logged
            continue;
        while (next < logged.size() && logged[next] != r)
            ++next;
        ASSERT_LT(next, logged.size()) << "reached the unit but not logged, or out of order: " << r;
        ++next;
    }
}

SessionSettings loggingSettings(const QString &folder)
{
    SessionSettings s = fastSettings();
    s.logFolders = {std::filesystem::path(folder.toStdString())};
    return s;
}

void configureSomething(Session &s)
{
    Form &f = s.form();
    s.setLogValue(1);
    s.chkSTTP_Click(7, 1);
    s.cmbSmall_Click(2, selectByText(f.cmbSmall(2), "TIME_ZONE"));
    s.cmbLarge_Click(2, selectByText(f.cmbLarge(2), "OBD_PID_#9"));
    s.cmdConfigurar_Click();
}

} // namespace

TEST(Faults, NoiseChunksPacingAndOwnReportsDuringAWrite)
{
    QTemporaryDir logs;
    PtyTracker::Options options;
    options.chunked = true;
    options.baud = 9600;
    // A report the writer takes restarts the write, as it must; one every few seconds still falls
    // into most writes without keeping a loaded machine from ever finishing one.
    options.reportEvery = 3s;
    options.noise = {"", "xx", "GPS;FIX;LOST", "RES", "\xFE\xFF"};
    // At the line's real rate a status report takes a quarter of a second: poll at the real
    // period, or each poll would discard the report still arriving.
    SessionSettings settings = loggingSettings(logs.path());
    settings.pollInterval = 2000ms;
    Bench b(SimTracker("KV4820"), options, settings);
    b.host.post([](Session &s) { s.setLogValue(1); });
    ASSERT_TRUE(b.ready());
    b.host.post(configureSomething);
    ASSERT_TRUE(waitFor(b.host, [](const Snapshot &s) { return s.state.ConfigurePending; }));
    ASSERT_TRUE(waitFor(b.host, idle, 60s));
    b.tracker.withDevice([&](SimTracker &u) {
        EXPECT_EQ(u.reportMap() & 0x40, 0x40u);
        EXPECT_EQ(u.slotCode(Size::Small, 2), 22);
        expectWindowShowsUnit(b.form(), u);
    });
    ASSERT_TRUE(b.closePort());
    b.tracker.stop();
    expectLogFollowsTheLine(readLog(logs.path()), b.tracker.sentLines(),
                            b.tracker.receivedCommands());
}

TEST(Faults, CablePulledDuringAWriteKeepsTheChoicesToWriteAgain)
{
    QTemporaryDir dir;
    PtyTracker::Options options;
    options.linkPath = (dir.path() + "/tracker").toStdString();
    Bench b(SimTracker("KV4820"), options, loggingSettings(dir.path() + "/Logs"));
    b.host.post([](Session &s) { s.setLogValue(1); });
    ASSERT_TRUE(b.ready());
    b.tracker.scheduleUnplug(4); // the status poll, C1, C2, C3: the maps are written, not the lists
    b.host.post(configureSomething);
    ASSERT_TRUE(b.tracker.waitForLineGeneration(2, 20s));
    // The write is abandoned with the line; the port is opened again, the unit identified and read
    // back, and the window still shows what the technician chose, marked as not yet written.
    ASSERT_TRUE(waitFor(b.host, [](const Snapshot &s) {
        return idle(s) && s.form.Led1.backColor == colour::Green;
    }, 30s));
    b.tracker.withDevice([&](SimTracker &u) {
        EXPECT_EQ(u.reportMap() & 0x40, 0x40u); // C2 reached the unit
        EXPECT_NE(u.slotCode(Size::Small, 2), 22); // the lists did not
    });
    EXPECT_EQ(b.form().frmConfig.backColor, colour::Red);
    EXPECT_EQ(b.form().cmbSmall(2).text(), "TIME_ZONE");
    // "Configurar" again writes it all, and the window then shows the unit.
    b.host.post([](Session &s) { s.cmdConfigurar_Click(); });
    ASSERT_TRUE(waitFor(b.host, [](const Snapshot &s) { return s.state.ConfigurePending; }));
    ASSERT_TRUE(waitFor(b.host, idle, 30s));
    b.tracker.withDevice([&](SimTracker &u) {
        EXPECT_EQ(u.slotCode(Size::Small, 2), 22);
        expectWindowShowsUnit(b.form(), u);
    });
    ASSERT_TRUE(b.closePort());
    b.tracker.stop();
    expectLogFollowsTheLine(readLog(dir.path() + "/Logs"), b.tracker.sentLines(),
                            b.tracker.receivedCommands());
}

TEST(Faults, CablePulledDuringAReadBack)
{
    QTemporaryDir dir;
    PtyTracker::Options options;
    options.linkPath = (dir.path() + "/tracker").toStdString();
    options.unplugAfter = 8; // after the assign-map question
    SimTracker unit("KV4820");
    unit.setAssignMap(0b101);
    unit.setSlotCode(Size::Small, 1, 88);
    unit.setSlotCode(Size::Small, 3, 22);
    Bench b(std::move(unit), options, loggingSettings(dir.path() + "/Logs"));
    b.host.post([](Session &s) { s.setLogValue(1); });
    ASSERT_TRUE(b.tracker.waitForLineGeneration(2, 20s));
    ASSERT_TRUE(waitFor(b.host, [](const Snapshot &s) {
        return idle(s) && s.form.Led1.backColor == colour::Green;
    }, 30s));
    b.tracker.withDevice([&](SimTracker &u) { expectWindowShowsUnit(b.form(), u); });
    ASSERT_TRUE(b.closePort());
    b.tracker.stop();
    expectLogFollowsTheLine(readLog(dir.path() + "/Logs"), b.tracker.sentLines(),
                            b.tracker.receivedCommands());
}

TEST(Faults, UnwritableLogFolderIsShownAndTheDialogueGoesOn)
{
    QTemporaryDir dir;
    QFile blocker(dir.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Bench b(SimTracker("KR41B"), {}, loggingSettings(dir.path() + "/blocker/Logs"));
    b.host.post([](Session &s) { s.setLogValue(1); });
    ASSERT_TRUE(b.ready());
    EXPECT_NE(b.form().logNote.find("Não foi possível gravar o log"), std::string::npos);
    EXPECT_EQ(b.form().txtDevice(0).text, "KR41B");
}
