/*
 * Drives the real main window, one widget at a time by object name, against a simulated tracker
 * and checks both the widgets and the session's Form snapshot returned by model(). WindowOnALine
 * tests first configure a SimTracker, hand it to startTracker, then call startWindow, openPort and
 * usually waitForReadBack before looking at any unit data. WindowTest tests start only the window.
 * Each test then clicks, chooses or types as a technician would and polls with waitUntil, because
 * the session answers asynchronously. The fixture members m_tracker, m_host and m_window are
 * shared by all steps of a test.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>

#include <algorithm>
#include <optional>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "eventgapprobe.h"
#include "qt/window/changereview.h"
#include "windowfixture.h"

using namespace std::chrono_literals;
using quorvel::ChangeReview;
using quorvel::Form;
using quorvel::TrafficDirection;
using quorvel::TrafficEntry;
using quorvel::sim::SimTracker;

namespace {

// Lamps and the frmConfig background are compared against these exact colours; a background with
// no colour set reads as invalid, which the tests take to mean nothing differs from the unit.
const QColor Red(255, 0, 0);
const QColor Green(0, 255, 0);

// Exact status text expected in txtDevice_3 while the session pauses after the unit refuses an
// assign list.
const QString RefusalMessage = QStringLiteral("Erro na Configuração: Verifique os parâmetros "
                                              "Assign e se não há duplicidade no Envio dos PIds");

// Turns a traffic timestamp into milliseconds since midnight so two entries can be subtracted;
// 10:00:01.250 gives ((10*60+0)*60+1)*1000+250 = 36001250.
int millisOfDay(const quorvel::LocalTime &t)
{
    return ((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond;
}

} // namespace

// Follows one full session: captions before connecting, typing and opening the port, read-back
// into every group, polled reports, the traffic log and closing again.
TEST_F(WindowOnALine, OpeningShowsTheUnitReadBackAndReports)
{
    SimTracker device;
    device.setReportMap(0x8000A5); // boxes 1, 3, 6, 8 and 24
    startTracker(std::move(device));
    startWindow();

    // Every control is there with its caption before anything is connected.
    EXPECT_EQ(find<QLabel>("Label1")->text(), "Porta COM");
    EXPECT_EQ(caption("cmdAbrirPorta"), "Abrir");
    EXPECT_EQ(find<QLabel>("Label7")->text(), "Dados Principais");
    EXPECT_EQ(find<QCheckBox>("chkSTTP_0")->text(), "Todos");
    EXPECT_EQ(find<QCheckBox>("chkSTTP_19")->text(), "Saídas");
    EXPECT_EQ(find<QLabel>("Label5")->text(), "Report Map*");
    EXPECT_EQ(find<QLabel>("Label6")->text(), "Assign Map*");
    EXPECT_EQ(find<QLabel>("Label12")->text(), "OBD PIds Disponíveis");
    EXPECT_EQ(find<QLabel>("lblPID_5")->text(), "PID #05");
    EXPECT_EQ(caption("cmdConfigurar"), "Configurar");
    EXPECT_EQ(lamp("Led1"), Red);

    // The technician types the line's path into the port list and opens it.
    const QString path = QString::fromStdString(m_tracker->devicePath());
    QComboBox *port = find<QComboBox>("cmbPorta");
    QTest::keyClicks(port->lineEdit(), path);
    // The click is made only once the session's Form holds the typed path, so Abrir acts on that
    // path and not on whatever the list held before the keystrokes arrived.
    ASSERT_TRUE(waitUntil([&] { return model().cmbPorta.text() == path.toStdString(); }));
    EXPECT_EQ(port->currentText(), path);
    click("cmdAbrirPorta");

    // On failure the status line txtDevice_3 is printed, since it carries the session's error
    // text; later tests do the same.
    ASSERT_TRUE(waitForReadBack()) << text("txtDevice_3").toStdString();
    EXPECT_EQ(lamp("Led1"), Green);
    EXPECT_EQ(caption("cmdAbrirPorta"), "Fechar");
    EXPECT_EQ(text("txtDevice_0"), "KV4820");
    EXPECT_EQ(text("txtDevice_1"), "123456789012345");
    EXPECT_EQ(text("txtDevice_2"), "1.03");
    EXPECT_TRUE(text("txtDevice_4").contains(";ASSIGN_MAP")) << text("txtDevice_4").toStdString();

    // Box i mirrors bit i-1 of the report map: 0x8000A5 sets bits 0, 2, 5, 7 and 23, so only boxes
    // 1, 3, 6, 8 and 24 must be ticked and every other box must be clear.
    for (int i = 1; i <= 24; ++i) {
        const bool set = i == 1 || i == 3 || i == 6 || i == 8 || i == 24;
        EXPECT_EQ(find<QCheckBox>(QStringLiteral("chkSTTP_%1").arg(i))->isChecked(), set) << i;
    }

    // The KV4820 small-slot list has 7 entries; the KR41 test expects 16 in the same combo.
    EXPECT_EQ(find<QComboBox>("cmbSmall_1")->count(), 7);
    EXPECT_EQ(comboText("cmbSmall_1"), "BCK_VOLT");
    EXPECT_EQ(comboText("cmbSmall_2"), "PWR_VOLT");
    EXPECT_EQ(comboText("cmbMedium_1"), "GPS_ODOM");
    EXPECT_EQ(comboText("cmbMedium_2"), "OBD_PID_#1");
    EXPECT_EQ(comboText("cmbMedium_3"), "OBD_PID_#2");
    EXPECT_EQ(comboText("cmbLarge_1"), "OBD_PID_#6");

    // Frame3 holds the OBD PID group, enabled for this model; each combo's text begins with the
    // hex PID the simulator reports, in slot order.
    EXPECT_TRUE(find<QFrame>("Frame3")->isEnabled());
    EXPECT_GT(find<QComboBox>("cmbOBDPid_1")->count(), 6);
    const char *pids[] = {"0C", "0D", "05", "2F", "5C", "A6"};
    for (int i = 1; i <= 6; ++i)
        EXPECT_TRUE(comboText(QStringLiteral("cmbOBDPid_%1").arg(i)).startsWith(pids[i - 1]))
            << comboText(QStringLiteral("cmbOBDPid_%1").arg(i)).toStdString();
    // Right after read-back the choices equal what the unit holds, so frmConfig carries no colour
    // and Configurar is still offered.
    EXPECT_FALSE(background(find<QFrame>("frmConfig")).isValid()) << "not marked as changed";
    EXPECT_TRUE(find<QPushButton>("cmdConfigurar")->isEnabled());

    // Normal operation: the polled status reports fill the value boxes.
    ASSERT_TRUE(waitUntil([&] { return !text("txtSmall_1").isEmpty(); }));
    // Status reports come by polling after the read-back, hence the wait above; the report map
    // shows as six uppercase hex digits.
    EXPECT_EQ(text("txtSTTP_1"), "8000A5");
    EXPECT_FALSE(text("txtMedium_1").isEmpty());

    // The traffic view, once shown, has the dialogue, to the millisecond.
    find<QToolButton>("trafficToggle")->click();
    const QString traffic = find<QPlainTextEdit>("trafficText")->toPlainText();
    // Each traffic line is stamped hh:mm:ss.mmm, then '>' for sent or '<' for received; the caret
    // and dollar signs of the command are escaped in the pattern.
    EXPECT_TRUE(traffic.contains(QRegularExpression(R"(^\d\d:\d\d:\d\d\.\d\d\d > AT\^\$PSTRdy$)",
                                                    QRegularExpression::MultilineOption)));
    EXPECT_TRUE(traffic.contains(QRegularExpression(R"(^\d\d:\d\d:\d\d\.\d\d\d < \$PST;Rdy$)",
                                                    QRegularExpression::MultilineOption)));

    // The same button now closes; once closed, the lamp goes red and Configurar is disabled.
    click("cmdAbrirPorta"); // "Fechar"
    ASSERT_TRUE(waitUntil([&] { return lamp("Led1") == Red; }));
    EXPECT_EQ(caption("cmdAbrirPorta"), "Abrir");
    EXPECT_FALSE(find<QPushButton>("cmdConfigurar")->isEnabled());
}

TEST_F(WindowOnALine, TodosTicksEveryBoxAndMarksTheChange)
{
    SimTracker device;
    device.setReportMap(0x800001);
    startTracker(std::move(device));
    startWindow();
    openPort();
    ASSERT_TRUE(waitForReadBack());
    ASSERT_FALSE(find<QCheckBox>("chkSTTP_12")->isChecked());
    ASSERT_FALSE(background(find<QFrame>("frmConfig")).isValid());

    clickCheck("chkSTTP_0");

    ASSERT_TRUE(waitUntil([&] {
        for (int i = 0; i <= 24; ++i)
            if (!find<QCheckBox>(QStringLiteral("chkSTTP_%1").arg(i))->isChecked())
                return false;
        return true;
    }));
    ASSERT_TRUE(waitUntil([&] { return background(find<QFrame>("frmConfig")) == Red; }));
}

TEST_F(WindowOnALine, ConfigurarWritesTheChosenSlotToTheUnit)
{
    startTracker();
    startWindow();
    openPort();
    ASSERT_TRUE(waitForReadBack());
    // Small slot 3 starts at code 0 on the unit, so seeing 22 later can only come from this write.
    ASSERT_EQ(m_tracker->withDevice(
                  [](SimTracker &d) { return d.slotCode(SimTracker::SlotSize::Small, 3); }),
              0);

    // TIME_ZONE in small slot 3 is stored on the unit as code 22, the value the wait below looks
    // for.
    choose("cmbSmall_3", "TIME_ZONE", [](const Form &f) { return f.cmbSmall(3).text(); });
    ASSERT_TRUE(waitUntil([&] { return background(find<QFrame>("frmConfig")) == Red; }));
    click("cmdConfigurar");

    // The write takes seconds: the window shows which step of how many it is at.
    QProgressBar *progress = find<QProgressBar>("progress");
    // The bar can be hidden again before the test looks, so every poll samples it while visible
    // and keeps the label belonging to the highest value seen.
    int maximum = 0;
    int furthest = 0;
    QString shown;
    const bool written = waitUntil([&] {
        if (progress->isVisible()) {
            maximum = progress->maximum();
            if (progress->value() > furthest) {
                furthest = progress->value();
                shown = progress->text();
            }
        }
        return m_tracker->withDevice(
                   [](SimTracker &d) { return d.slotCode(SimTracker::SlotSize::Small, 3); }) == 22;
    });
    ASSERT_TRUE(written) << text("txtDevice_3").toStdString();
    // Eleven steps in all; for furthest = 4 the label must read exactly "escrita 4/11".
    EXPECT_EQ(maximum, 11);
    EXPECT_GE(furthest, 4); // the assign parameters are step 4
    EXPECT_EQ(shown, QStringLiteral("escrita %1/11").arg(furthest));

    // Identification and read-back run again and show what the unit now holds.
    ASSERT_TRUE(waitUntil([&] {
        // Done only when the bar is gone, frmConfig is unmarked and a fresh read-back shows
        // TIME_ZONE, proving the unit was read again after writing.
        return !progress->isVisible() && !background(find<QFrame>("frmConfig")).isValid() &&
               comboText("cmbSmall_3") == "TIME_ZONE";
    })) << text("txtDevice_3").toStdString();
    EXPECT_TRUE(m_tracker->withDevice([](SimTracker &d) { return d.assignMap() & 0x4u; }));
    // The slots not chosen keep their values through the write.
    EXPECT_EQ(comboText("cmbSmall_1"), "BCK_VOLT");
}

TEST_F(WindowOnALine, WindowKeepsAnsweringDuringRefusalPause)
{
    // The unit keeps HDOP in medium slot 7, which its assign map leaves out and the window
    // therefore does not show: the first half of the assign list, putting HDOP into medium 4,
    // is refused.
    SimTracker device;
    device.setAssignParam(46, 22);
    startTracker(std::move(device));
    startWindow();
    openPort();
    ASSERT_TRUE(waitForReadBack());
    choose("cmbMedium_4", "HDOP", [](const Form &f) { return f.cmbMedium(4).text(); });

    // refusal holds the first received line starting with "ERR;" and nextSent holds the first sent
    // line after it; the probe measures event-loop gaps only between those two.
    std::optional<TrafficEntry> refusal;
    std::optional<TrafficEntry> nextSent;
    EventGapProbe probe;
    // The connection is bound to context, which is declared after the captured locals and so
    // destroyed first, cutting the lambda off before they go out of scope.
    QObject context;
    QObject::connect(m_host.get(), &quorvel::SessionHost::trafficLogged, &context,
                     [&](const TrafficEntry &entry) {
                         // rfind with position 0 only matches at the start, so this is a prefix
                         // test for "ERR;".
                         if (!refusal && entry.direction == TrafficDirection::Received &&
                             entry.text.rfind("ERR;", 0) == 0) {
                             refusal = entry;
                             probe.start();
                         } else if (refusal && !nextSent &&
                                    entry.direction == TrafficDirection::Sent) {
                             nextSent = entry;
                             probe.stop();
                         }
                     });
    click("cmdConfigurar");

    bool messageShownDuringPause = false;
    // Sampled on every poll: the refusal text and a visible bar must both be seen at some moment
    // between the refusal and the next send.
    ASSERT_TRUE(waitUntil([&] {
        if (refusal && !nextSent && text("txtDevice_3") == RefusalMessage &&
            find<QProgressBar>("progress")->isVisible())
            messageShownDuringPause = true;
        return nextSent.has_value();
    }));

    // The session really paused between the refusal and its next command...
    EXPECT_GE(millisOfDay(nextSent->time) - millisOfDay(refusal->time), 2000);
    EXPECT_TRUE(messageShownDuringPause);
    // ...and meanwhile the window's thread went on running its events.
    EXPECT_LT(probe.longestGap(), 250ms) << "longest gap " << probe.longestGap().count() << " ms";

    // The refused slot is dropped and the write goes through; the read-back shows the result.
    ASSERT_TRUE(waitUntil([&] {
        return !find<QProgressBar>("progress")->isVisible() &&
               !background(find<QFrame>("frmConfig")).isValid();
    })) << text("txtDevice_3").toStdString();
    // Medium slot 4 must not hold code 22 on the unit: the refused choice was dropped while the
    // rest of the write went through.
    EXPECT_NE(m_tracker->withDevice(
                  [](SimTracker &d) { return d.slotCode(SimTracker::SlotSize::Medium, 4); }),
              22);
    EXPECT_EQ(comboText("cmbSmall_1"), "BCK_VOLT");
    // The window shows the read-back, so the HDOP choice no longer appears in medium slot 4.
    EXPECT_NE(comboText("cmbMedium_4"), "HDOP");
}

// A KR41 unit brings its own lists and disables the OBD group together with cmdReler, while the
// slot combos stay usable.
TEST_F(WindowOnALine, OtherModelShowsItsListsAndNoObdGroup)
{
    startTracker(SimTracker("KR41"));
    startWindow();
    openPort();
    // Read-back is judged here by a KR41 value appearing in small slot 3.
    ASSERT_TRUE(waitUntil([&] { return comboText("cmbSmall_3") == "TEMP_1"; }))
        << text("txtDevice_3").toStdString();
    EXPECT_EQ(text("txtDevice_0"), "KR41");
    EXPECT_EQ(find<QComboBox>("cmbSmall_1")->count(), 16);
    EXPECT_EQ(comboText("cmbLarge_1"), "DRIVER_ID");
    EXPECT_FALSE(find<QFrame>("Frame3")->isEnabled());
    EXPECT_FALSE(find<QComboBox>("cmbOBDPid_1")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("cmdReler")->isEnabled());
    EXPECT_TRUE(find<QComboBox>("cmbSmall_1")->isEnabled());
}

// Text from the unit and from the session must show tags literally, in the fields, the traffic log
// and message boxes.
TEST_F(WindowOnALine, TrackerTextIsShownAsPlainText)
{
    SimTracker device;
    device.setVersion("<b>1.03</b>");
    startTracker(std::move(device));
    startWindow();
    openPort();
    ASSERT_TRUE(waitUntil([&] { return !text("txtDevice_2").isEmpty(); }));
    EXPECT_EQ(text("txtDevice_2"), "<b>1.03</b>");
    find<QToolButton>("trafficToggle")->click();
    // The traffic log holds the model and version joined by an underscore, tags included.
    EXPECT_TRUE(find<QPlainTextEdit>("trafficText")->toPlainText().contains("KV4820_<b>1.03</b>"));

    // Emitting messageRequested on the host makes the window open a box named "message"; it is
    // non-modal, so the test keeps running while it is shown.
    emit m_host->messageRequested(QStringLiteral("<i>falha</i>"));
    QMessageBox *box = nullptr;
    // The assignment inside the condition keeps the box that was found for the checks below.
    ASSERT_TRUE(waitUntil([&] { return (box = m_window->findChild<QMessageBox *>("message")); }));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), "<i>falha</i>");
    EXPECT_FALSE(box->isModal());
}

TEST_F(WindowOnALine, PortNotInTheListIsKeptAndItsFailureShown)
{
    startTracker();
    const std::string listed = m_tracker->devicePath();
    // The port list is given explicitly: the simulator's path and one that does not exist, both
    // listed without being opened.
    startWindow(testSettings(), {listed, "/dev/quorvel-no-such-port"});

    // Listed as the system reports them, unopened: a port that fails says so when opened.
    QComboBox *port = find<QComboBox>("cmbPorta");
    ASSERT_TRUE(waitUntil([&] { return port->count() == 2; }));
    EXPECT_EQ(port->itemText(0).toStdString(), listed);
    EXPECT_EQ(port->itemText(1), "/dev/quorvel-no-such-port");

    const QString missing = QStringLiteral("/dev/quorvel-missing");
    // A path that is not in the list becomes the editable text with no current index, -1.
    m_window->preselectPort(missing);
    ASSERT_TRUE(waitUntil([&] { return port->currentText() == missing; }));
    EXPECT_EQ(port->currentIndex(), -1);

    click("cmdAbrirPorta");
    // The failure names the path it tried; the lamp stays red and the button still offers Abrir.
    ASSERT_TRUE(waitUntil([&] { return text("txtDevice_3").contains(missing); }));
    EXPECT_EQ(lamp("Led1"), Red);
    EXPECT_EQ(caption("cmdAbrirPorta"), "Abrir");
}

TEST_F(WindowTest, StatusFieldsGrowWithTheWindow)
{
    startWindow();
    // Starting 20 px above the minimum keeps the layout free to give all extra width to the
    // stretching fields.
    const int narrow = m_window->minimumSizeHint().width() + 20;
    const int wide = narrow + 400;
    const int height = m_window->minimumSizeHint().height() + 20;
    QLineEdit *status = find<QLineEdit>("txtDevice_3");
    QLineEdit *structure = find<QLineEdit>("txtDevice_4");

    m_window->resize(narrow, height);
    // The Form keeps the width at 15 units per pixel: 800 px reads as 12000.
    ASSERT_TRUE(waitUntil([&] { return model().width == narrow * 15; }));
    const int statusBefore = status->width();
    const int structureBefore = structure->width();

    m_window->resize(wide, height);
    ASSERT_TRUE(waitUntil([&] { return model().width == wide * 15; }));
    EXPECT_NEAR(status->width() - statusBefore, 400, 10);
    EXPECT_NEAR(structure->width() - structureBefore, 400, 10);
    // The status field's stored width is the window's minus 2000 units: with 1200 px, 18000 - 2000
    // = 16000.
    EXPECT_EQ(model().txtDeviceWidth3, wide * 15 - 2000);
}

TEST_F(WindowOnALine, UnwritableTrafficLogIsNotedInTheStatusBar)
{
    startTracker();
    quorvel::SessionSettings settings = testSettings();
    settings.logFolders = {"/dev/null/Logs"}; // under a file: no one can create it
    startWindow(settings);
    clickCheck("chkLog");
    // Logging must be on in the session before the port opens, otherwise no log would be
    // attempted.
    ASSERT_TRUE(waitUntil([&] { return model().chkLog.value == 1; }));
    openPort();
    // The failure to write the log appears only in logNote, in the status bar.
    ASSERT_TRUE(waitUntil([&] { return !find<QLabel>("logNote")->text().isEmpty(); }));
    EXPECT_TRUE(find<QLabel>("logNote")->text().startsWith("Não foi possível gravar o log"));
    // The dialogue goes on regardless.
    EXPECT_TRUE(waitForReadBack());
}

// "Tráfego" opens over the configuration and gives it back when closed.
TEST_F(WindowTest, TrafficViewOpensOverTheConfiguration)
{
    startWindow();
    QPlainTextEdit *traffic = find<QPlainTextEdit>("trafficText");
    const QWidget *assignSlots = find<QWidget>("Frame2");
    // The traffic view starts hidden and the assign slots in Frame2 start shown.
    EXPECT_FALSE(traffic->isVisible());
    EXPECT_TRUE(assignSlots->isVisible());
    const QSize before = m_window->size();
    click("trafficToggle");
    ASSERT_TRUE(waitUntil([&] { return traffic->isVisible(); }));
    EXPECT_FALSE(assignSlots->isVisible());
    EXPECT_EQ(m_window->size(), before) << "the window does not grow for the panel";
    click("trafficToggle");
    // Checked without waiting: hiding the panel takes effect at once.
    EXPECT_FALSE(traffic->isVisible());
    EXPECT_TRUE(assignSlots->isVisible());
}

TEST_F(WindowTest, FitsOnSmallScreen)
{
    // The minimum size hint must fit a 1024 x 768 screen.
    startWindow();
    // 1024 x 768 less a panel and the title bar.
    EXPECT_LE(m_window->minimumSizeHint().width(), 1024);
    EXPECT_LE(m_window->minimumSizeHint().height(), 700);
}

TEST_F(WindowOnALine, ProfileSavedAndOpenedAgainRestoresTheChoicesForConfigurar)
{
    startTracker();
    startWindow();
    openPort();
    ASSERT_TRUE(waitForReadBack());
    QTemporaryDir dir;
    const QString path = dir.filePath("unit.json");
    // An empty string means success; any other return is the error text, as the last check of this
    // test relies on.
    ASSERT_EQ(m_window->saveProfileTo(path), QString());
    const QString original = comboText("cmbSmall_1");
    ASSERT_FALSE(original.isEmpty());

    // The combo is changed on purpose so that reopening the profile has something to restore.
    choose("cmbSmall_1", "CONN_RAT", [](const Form &f) { return f.cmbSmall(1).text(); });
    ASSERT_EQ(m_window->openProfileFrom(path), QString());
    ASSERT_TRUE(waitUntil([&] { return comboText("cmbSmall_1") == original; }));
    // The profile holds what the unit holds: nothing is left to write.
    EXPECT_FALSE(background(find<QFrame>("frmConfig")).isValid());

    // A profile for another model is refused and changes nothing.
    QFile other(dir.filePath("other.json"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // The profile names KR41B while a KV4820 is connected.
    other.write(R"({"model": "KR41B", "report_map": "800001", "small": ["TEMP-2"]})");
    other.close();
    // A model mismatch is not a file error: the call still returns empty, and the refusal comes in
    // the message box instead.
    ASSERT_EQ(m_window->openProfileFrom(other.fileName()), QString());
    ASSERT_TRUE(waitUntil([&] { return m_window->findChild<QMessageBox *>("message") != nullptr; }));
    EXPECT_TRUE(m_window->findChild<QMessageBox *>("message")->text().contains("KR41B"));
    // The refused profile leaves the choices as they were.
    EXPECT_EQ(comboText("cmbSmall_1"), original);

    // A file that is no profile is reported at once.
    EXPECT_FALSE(m_window->openProfileFrom(dir.filePath("missing.json")).isEmpty());
}

// The cable is pulled while the technician has changes not yet written: the window says the line
// is lost, opens it again by itself, reads the unit back and keeps the changes, marked red.
TEST_F(WindowOnALine, ALostLineIsShownReopenedAndTheChangesKept)
{
    startReplugTracker(1500ms);
    // The change is box 7 unticked while the unit has bit 0x40 of its report map set, as the
    // checks at the end of this test show.
    openWithAnUnwrittenChange();

    m_tracker->scheduleUnplug(1);
    ASSERT_TRUE(waitUntil([&] { return text("txtDevice_3").startsWith("Linha perdida"); }));
    EXPECT_EQ(lamp("Led1"), Red);
    EXPECT_TRUE(find<QLabel>("statusNote")->text().contains("Tentando reabrir"));
    // While reopening, the window still holds the port, so the button keeps offering Fechar and
    // Configurar stays disabled.
    EXPECT_EQ(caption("cmdAbrirPorta"), "Fechar");
    EXPECT_FALSE(find<QPushButton>("cmdConfigurar")->isEnabled());

    // Reopening and read-back after the replug can be slow, hence 30 s; the Form must show a green
    // lamp, filled identity and a note that the changes were kept.
    ASSERT_TRUE(waitUntil([&] {
        const Form f = model();
        return lamp("Led1") == Green && !f.txtDevice(0).text.empty() && f.statusNote.find("mantidas") != std::string::npos;
    }, 30s)) << model().statusNote;
    // What the window shows catches up with the session's newest state.
    ASSERT_TRUE(waitUntil([&] { return find<QLabel>("statusNote")->text().contains("Configurar"); }))
        << find<QLabel>("statusNote")->text().toStdString();
    // Box 7 maps to bit 6, 0x40, which the unit still has set, so the unticked box remains an
    // unwritten change and frmConfig stays red.
    EXPECT_EQ(find<QCheckBox>("chkSTTP_7")->checkState(), Qt::Unchecked);
    EXPECT_EQ(background(find<QFrame>("frmConfig")), Red);
    EXPECT_EQ(m_tracker->withDevice([](SimTracker &u) { return u.reportMap() & 0x40; }), 0x40u);
    // The port is closed while the simulated unit still exists.
    click("cmdAbrirPorta"); // "Fechar" before the unit goes
}

#ifndef _WIN32 // FIFOs: POSIX only
// "Abrir perfil…" and "Salvar perfil…" on a FIFO: refused at once (a read would wait for a writer
// for ever on the window's thread), and the FIFO is left a FIFO.
TEST_F(WindowTest, ProfileFileThatIsNoRegularFileIsRefused)
{
    startWindow();
    QTemporaryDir dir;
    const QString fifo = dir.filePath("perfil.json");
    // mkfifo with mode 0600 makes a FIFO only this user can open.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(m_window->openProfileFrom(fifo).contains("FIFO"));
    EXPECT_TRUE(m_window->saveProfileTo(fifo).contains("FIFO"));
    // The path still exists and is still no regular file, so saving neither replaced nor rewrote
    // it.
    EXPECT_FALSE(QFileInfo(fifo).isFile());
    EXPECT_TRUE(QFileInfo(fifo).exists());
}
#endif

// The state line, the lamps' words and the buttons that only send, from a closed port to a
// written and checked configuration; then closed again, with nothing of the unit left showing.
TEST_F(WindowOnALine, TheStateLineFollowsTheSessionAndClosingClearsTheUnit)
{
    startTracker();
    startWindow();
    QLabel *state = find<QLabel>("stateText");
    EXPECT_EQ(state->text(), "Porta fechada");
    EXPECT_EQ(find<QLabel>("lblLed1")->text(), "Porta fechada");
    // With the port closed every button that only sends to the unit is disabled.
    EXPECT_FALSE(find<QPushButton>("cmdReboot")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("cmdReler")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("cmdConfigurar")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("cmdCancelar")->isEnabled());

    openPort();
    ASSERT_TRUE(waitForReadBack());
    ASSERT_TRUE(waitUntil([&] { return state->text().startsWith("Unidade KV4820 (ESN "); }))
        << state->text().toStdString();
    EXPECT_EQ(find<QLabel>("lblLed1")->text(), "Porta aberta");
    EXPECT_TRUE(find<QPushButton>("cmdReboot")->isEnabled());
    // Led2 turns green once a line has been received from the unit.
    ASSERT_TRUE(waitUntil([&] { return lamp("Led2") == Green; })) << "a line was received";

    // Unticking box 7 gives Configurar a real change to write.
    clickCheck("chkSTTP_7");
    click("cmdConfigurar");
    bool sawWriting = false;
    ASSERT_TRUE(waitUntil([&] {
        // The step text lasts only during the write, so it is latched here in case the final text
        // replaces it between polls.
        sawWriting = sawWriting || state->text().startsWith("Gravando: passo ");
        return state->text().startsWith("Configuração gravada e conferida às ");
    }, 30s)) << state->text().toStdString();
    EXPECT_TRUE(sawWriting);
    EXPECT_FALSE(background(find<QFrame>("frmConfig")).isValid());

    click("cmdAbrirPorta"); // "Fechar"
    // Closing keeps the choices but clears every field that showed the unit.
    ASSERT_TRUE(waitUntil([&] { return state->text().startsWith("Porta fechada: as escolhas"); }))
        << state->text().toStdString();
    for (const char *name : {"txtDevice_0", "txtDevice_1", "txtDevice_2", "txtDevice_3",
                             "txtDevice_4", "txtSTTP_2", "txtMedium_1"})
        EXPECT_EQ(text(name), "") << name;
    EXPECT_FALSE(find<QProgressBar>("progress")->isVisible());
    EXPECT_FALSE(find<QPushButton>("cmdReboot")->isEnabled());
    // With no colour set, Led2 is off.
    EXPECT_FALSE(lamp("Led2").isValid()) << "no traffic on a closed port: the lamp is off";
}

TEST_F(WindowOnALine, ASilentPortSaysSo)
{
    SimTracker device;
    // The command is handled before the simulator is started, so the unit is restarting for an
    // hour and stays silent for the whole test.
    device.setRestartTime(std::chrono::hours(1));
    device.handleCommand("AT^CMD;;03;03", 0.0); // restarting from now on: silent
    startTracker(std::move(device));
    startWindow();
    openPort();
    ASSERT_TRUE(waitUntil([&] {
        return find<QLabel>("stateText")->text().startsWith("Nenhuma resposta da unidade em ");
    })) << find<QLabel>("stateText")->text().toStdString();
}

TEST_F(WindowOnALine, APortHeldByAnotherProgramIsReportedAsBusy)
{
    startTracker();
    // A second QSerialPort opens the device first, so the window's own open finds it busy.
    QSerialPort other(QString::fromStdString(m_tracker->devicePath()));
    ASSERT_TRUE(other.open(QIODevice::ReadWrite)) << other.errorString().toStdString();
    startWindow();
    const QString path = QString::fromStdString(m_tracker->devicePath());
    m_window->preselectPort(path);
    ASSERT_TRUE(waitUntil([&] { return model().cmbPorta.text() == path.toStdString(); }));
    click("cmdAbrirPorta");
    ASSERT_TRUE(waitUntil([&] { return text("txtDevice_3").contains("em uso por outro programa"); }))
        << text("txtDevice_3").toStdString();
    // The message must not point to the dialout group, since the cause is not permission.
    EXPECT_FALSE(text("txtDevice_3").contains("dialout"));
    EXPECT_EQ(caption("cmdAbrirPorta"), "Abrir");
}

TEST_F(WindowOnALine, ARefusedReportMapStopsTheWriteWithItsReason)
{
    SimTracker device;
    // The forced refusal ends in the same text the expected message ends with.
    device.setForcedRefusals({"1080"});
    startTracker(std::move(device));
    startWindow();
    openPort();
    ASSERT_TRUE(waitForReadBack());
    clickCheck("chkSTTP_7");
    click("cmdConfigurar");
    ASSERT_TRUE(waitUntil([&] {
        const QString state = find<QLabel>("stateText")->text();
        return state.startsWith("Gravação interrompida: Mapa de relatório recusado; a unidade "
                                "respondeu \"ERR;") &&
               state.endsWith(";1080\". A unidade pode ter ficado configurada só em parte: "
                              "passo 1 de 11 aceito");
    }, 30s)) << find<QLabel>("stateText")->text().toStdString();
    EXPECT_EQ(background(find<QFrame>("frmConfig")), Red); // the choice is kept, not written
    EXPECT_EQ(find<QCheckBox>("chkSTTP_7")->checkState(), Qt::Unchecked);
    EXPECT_TRUE(find<QPushButton>("cmdConfigurar")->isEnabled());
    // The refused command must appear exactly once: the write stops at the refusal and does not
    // send it again.
    const auto commands = m_tracker->receivedCommands();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string &c) { return c.rfind("AT^PRG;;10;80#", 0) == 0; }),
              1);
}

TEST_F(WindowOnALine, DuplicatesAreCaughtBeforeAnythingIsSent)
{
    startTracker();
    startWindow();
    openPort();
    ASSERT_TRUE(waitForReadBack());
    // BCK_VOLT already sits in small slot 1, so choosing it for slot 3 makes a duplicate.
    choose("cmbSmall_3", "BCK_VOLT", [](const Form &f) { return f.cmbSmall(3).text(); });
    QStringList told;
    // The asker is replaced to record each question; it answers yes, so a second question would be
    // recorded too rather than stop the flow.
    m_window->changeReview()->setAsker([&](const ChangeReview::Question &q) {
        told << q.text;
        return true;
    });
    // Commands received before the click are counted, so only those sent after it are checked
    // below.
    const int before = m_tracker->commandsReceived();
    click("cmdConfigurar");
    // Said at once, before any list of changes is offered.
    ASSERT_EQ(told.size(), 1);
    // Exactly one question is asked within the click itself, and it says nothing will be written.
    EXPECT_TRUE(told[0].startsWith("Nada será gravado")) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains("Pequeno 3: BCK_VOLT já está em")) << told[0].toStdString();
    // The wait gives any stray write time to arrive; no command received since the click may start
    // with AT^PRG.
    QTest::qWait(600);
    const auto commands = m_tracker->receivedCommands();
    for (std::size_t i = static_cast<std::size_t>(before); i < commands.size(); ++i)
        EXPECT_NE(commands[i].rfind("AT^PRG", 0), 0u) << commands[i];
}

// Where work can be lost the window asks first; the answer is the test's.
TEST_F(WindowOnALine, RebootAndClosingWithUnwrittenChangesAskFirst)
{
    startTracker();
    startWindow();
    openPort();
    ASSERT_TRUE(waitForReadBack());
    QStringList asked;
    bool answer = false;
    // Every confirmation is recorded and answered with the current value of answer.
    m_window->setConfirmation([&](const QString &, const QString &text) {
        asked << text;
        return answer;
    });

    // Declined: the question is asked, and within 400 ms no reboot command reaches the unit.
    click("cmdReboot");
    ASSERT_EQ(asked.size(), 1);
    QTest::qWait(400);
    const auto sent = m_tracker->receivedCommands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "AT^CMD;;03;03"), 0);
    answer = true;
    click("cmdReboot");
    // Accepted: one more command must arrive, and exactly one reboot in all.
    ASSERT_TRUE(m_tracker->waitForCommands(m_tracker->commandsReceived() + 1, 5s));
    ASSERT_TRUE(waitUntil([&] {
        const auto all = m_tracker->receivedCommands();
        return std::count(all.begin(), all.end(), "AT^CMD;;03;03") == 1;
    }));

    // The unit restarts after the reboot, so its read-back is awaited again before changing
    // anything.
    ASSERT_TRUE(waitForReadBack());
    clickCheck("chkSTTP_7");
    ASSERT_TRUE(waitUntil([&] { return background(find<QFrame>("frmConfig")) == Red; }));
    answer = false;
    // close() returns false when the technician declines, and the window stays visible.
    EXPECT_FALSE(m_window->close()); // declined: the window stays
    EXPECT_TRUE(asked.last().contains("não foram gravadas")) << asked.last().toStdString();
    EXPECT_TRUE(m_window->isVisible());
    answer = true;
    EXPECT_TRUE(m_window->close());
}

// Snapshots published faster than the window draws are drawn once, the newest of them.
TEST_F(WindowTest, BurstOfSnapshotsIsDrawnOnce)
{
    startWindow();
    // A frame far longer than the burst takes, however busy the machine.
    m_window->setFrameInterval(1s);
    // The wait lets the window draw whatever start-up published, so the count taken next covers
    // only the burst.
    QTest::qWait(1100); // whatever start-up published is drawn
    const int before = m_window->framesDrawn();

    QElapsedTimer burst;
    burst.start();
    for (int i = 1; i <= 20; ++i) {
        // query runs the lambda against the Session; each pass changes the status text and
        // publishes a new snapshot.
        m_host->query<bool>([i](quorvel::Session &s) {
            s.form().txtDevice(3).text = "linha " + std::to_string(i);
            s.publish();
            return true;
        });
        QCoreApplication::processEvents(); // the window hears of each one as it comes
    }
    // If the burst took longer than a frame, a second draw would be legitimate, so the test gives
    // up instead.
    ASSERT_LT(burst.elapsed(), 1000);
    EXPECT_EQ(m_window->framesDrawn(), before);
    ASSERT_TRUE(waitUntil([&] { return text("txtDevice_3") == "linha 20"; }));
    // Exactly one more frame, and it shows the newest text, "linha 20".
    EXPECT_EQ(m_window->framesDrawn(), before + 1);
}

// The slots of one size show one shared list: a read-back builds each list once, and changing
// the lists asks for no new layout of the window.
TEST_F(WindowOnALine, ReadBackBuildsEachListOnce)
{
    startTracker();
    startWindow();

    struct List
    {
        const char *slot;
        int count;
        int resets = 0;
    };
    // Number of combos per size: 10 small, 8 medium, 8 large and 10 OBD PIDs, all using the model
    // of combo 1.
    List lists[] = {{"cmbSmall", 10}, {"cmbMedium", 8}, {"cmbLarge", 8}, {"cmbOBDPid", 10}};
    for (List &list : lists) {
        QAbstractItemModel *shared = find<QComboBox>(QStringLiteral("%1_1").arg(list.slot))->model();
        for (int i = 2; i <= list.count; ++i)
            EXPECT_EQ(find<QComboBox>(QStringLiteral("%1_%2").arg(list.slot).arg(i))->model(),
                      shared)
                << list.slot << i;
        // Resets and row insertions both count, so a list filled row by row would count many times
        // and fail the check for exactly 1.
        QObject::connect(shared, &QAbstractItemModel::modelReset, [&list] { ++list.resets; });
        QObject::connect(shared, &QAbstractItemModel::rowsInserted, [&list] { ++list.resets; });
    }

    // Counts LayoutRequest events on Frame2, Frame3 and all their child widgets, returning false
    // so every event still reaches its target.
    struct LayoutCounter : QObject
    {
        int requests = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            requests += event->type() == QEvent::LayoutRequest;
            return false;
        }
    } layouts;
    // The filters are installed before the port opens, so the count covers the whole read-back.
    for (const char *frame : {"Frame2", "Frame3"}) {
        QWidget *f = find<QWidget>(frame);
        f->installEventFilter(&layouts);
        for (QWidget *child : f->findChildren<QWidget *>())
            child->installEventFilter(&layouts);
    }

    openPort();
    ASSERT_TRUE(waitForReadBack()) << text("txtDevice_3").toStdString();
    for (const List &list : lists)
        EXPECT_EQ(list.resets, 1) << list.slot;
    EXPECT_EQ(comboText("cmbSmall_1"), "BCK_VOLT");
    EXPECT_EQ(comboText("cmbSmall_2"), "PWR_VOLT");
    // Filling the shared lists must not request any new layout of either frame.
    EXPECT_EQ(layouts.requests, 0);
}
