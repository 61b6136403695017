// The panels on a laptop's screen, the keys from anywhere in the window, the help, what is
// remembered across runs, and the support report.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

#include "catalog/catalog.h"
#include "protocol/lineformat.h"
#include "qt/host/systemsettings.h"
#include "qt/report/reportrow.h"
#include "qt/window/elidedlabel.h"
#include "qt/window/filechooser.h"
#include "qt/window/helpdialog.h"
#include "qt/window/linelog.h"
#include "qt/window/paneltabs.h"
#include "qt/window/plotdata.h"
#include "qt/window/plotpanel.h"
#include "qt/window/plotview.h"
#include "qt/window/recentprofiles.h"
#include "qt/window/supportbundle.h"
#include "qt/window/trafficpanel.h"
#include "qt/window/zipwriter.h"
#include "simreplay.h"
#include "windowfixture.h"

using namespace std::chrono_literals;
using quorvel::PanelTabs;
using quorvel::filechooser::Request;

namespace {

// The file dialogs' requests, answered with a path (or "", as a technician giving up).
struct Chooser
{
    // Each request's title, in the order asked; tests compare the whole list, so it shows both
    // which dialog asked and that it asked once.
    QStringList titles;
    // Each request's starting path; tests read its folder to learn where a dialog opened.
    QStringList paths;
    // Read by the hook at each request, so it can be changed between requests; an empty answer
    // stands for cancelling.
    QString answer;
    Chooser()
    {
        // The hook captures this, so the Chooser must outlive any request made while it is
        // installed; the destructor puts back an empty function.
        quorvel::filechooser::setChooser([this](const Request &r) {
            titles << r.title;
            paths << r.path;
            return answer;
        });
    }
    ~Chooser() { quorvel::filechooser::setChooser({}); }
};

class LayoutTest : public WindowTest
{
protected:
    // Clears the default QSettings before each fixture test, so a remembered port or a
    // recent-profiles list from an earlier test does not carry into the next one.
    void SetUp() override { QSettings().clear(); }

    // A unit that reports every second, identified and read back, its first reports in.
    void startReportingUnit()
    {
        // A report every second gives the plot panel data well inside the tests' 15 s waits.
        quorvel::sim::PtyTracker::Options options;
        options.reportEvery = 1s;
        startTracker(quorvel::sim::SimTracker(), options);
        quorvel::SessionSettings settings = testSettings();
        // Changed on a copy of testSettings, so other tests keep their own poll interval.
        settings.pollInterval = 5s;
        startWindow(settings);
    }

    // Shown as the program shows it: at its opening size on this screen.
    void placeAsTheProgramDoes()
    {
        // placeOnScreen sets the opening size; moving the window to the available area's top-left
        // keeps its frame inside the area the checks use, and the window must be active before
        // keys are sent or sizes measured.
        m_window->placeOnScreen();
        m_window->move(m_window->screen()->availableGeometry().topLeft());
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }

    // The widget's rectangle in screen coordinates: its top-left mapped to global, with its own
    // size. Widgets under different parents can then be compared with each other and with the
    // screen.
    QRect global(const QWidget *w) const { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
};

// ---------------------------------------------------------------------------------------------
// The panels on the screen: run at 1366x768 and 1280x720, and at 1280x680 for a 720-line screen
// less a taskbar (see CMakeLists.txt).

TEST_F(LayoutTest, PanelsFitTheScreenAndLeaveTheWriteControlsInView)
{
    // The available area excludes taskbars and panels, so this is the room the window really has.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize laptops[] = {{1366, 768}, {1280, 720}, {1280, 680}};
    // Runs only on an exact match: 1366x768 runs, while 1920x1080 or 1366x700 is skipped.
    if (std::find(std::begin(laptops), std::end(laptops), available.size()) == std::end(laptops))
        GTEST_SKIP() << "runs on the laptop screens the tests configure; this one is "
                     << available.width() << "x" << available.height();
    startReportingUnit();
    placeAsTheProgramDoes();
    openPort();
    ASSERT_TRUE(waitForReadBack());
    // Taken after the read-back has filled the form; every later stage must keep exactly this
    // frame size.
    const QSize opened = m_window->frameGeometry().size();
    // At each stage: the frame and the status bar lie within the available area, the traffic
    // toggle is visible, and the size is still the opening one. The when argument labels any
    // failure.
    const auto withinScreen = [&](const char *when) {
        EXPECT_TRUE(available.contains(m_window->frameGeometry()))
            << when << ": window " << m_window->frameGeometry().width() << "x"
            << m_window->frameGeometry().height();
        EXPECT_TRUE(available.contains(global(m_window->statusBar()))) << when;
        EXPECT_TRUE(find<QToolButton>("trafficToggle")->isVisible()) << when;
        EXPECT_EQ(m_window->frameGeometry().size(), opened)
            << when << ": the window keeps its size";
    };
    withinScreen("configuration");

    // Every PID description shows whole, the widest of the catalogue included.
    QComboBox *pid = find<QComboBox>("cmbOBDPid_1");
    // The edit-field rectangle of a non-editable combo is the room left for text once the frame
    // and the arrow are drawn, and that is what must hold the widest entry.
    QStyleOptionComboBox option;
    option.initFrom(pid);
    option.editable = false;
    const QRect field = pid->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, pid);
    int widest = 0;
    // Measured in the combo's own font over the whole catalogue, so the check follows whatever
    // entries the catalogue holds.
    for (const std::string &entry : quorvel::catalog::pidCatalogue())
        widest =
            std::max(widest, pid->fontMetrics().horizontalAdvance(QString::fromStdString(entry)));
    EXPECT_GE(field.width(), widest) << "a PID description would be cut";

    // Controls that must stay visible and reachable whichever panel is open.
    const char *writeControls[] = {"cmdConfigurar",   "cmdCancelar",    "cmdReboot",  "stateText",
                                   "cmdSalvarPerfil", "cmdAbrirPerfil", "txtDevice_3"};
    // Overlap is tested on global rectangles because the panel and the controls sit under
    // different parents, where local coordinates would not compare.
    const auto controlsInView = [&](const QWidget *panel, const char *when) {
        for (const char *name : writeControls) {
            const QWidget *w = find<QWidget>(name);
            EXPECT_TRUE(w->isVisible()) << when << ": " << name;
            EXPECT_FALSE(global(w).intersects(global(panel))) << when << ": " << name;
            EXPECT_TRUE(available.contains(global(w))) << when << ": " << name;
        }
    };

    // "Tráfego": at least 15 lines of traffic.
    find<QToolButton>("trafficToggle")->click();
    QPlainTextEdit *traffic = find<QPlainTextEdit>("trafficText");
    // Waits for the panel to show, then lets pending layout events run so that the viewport height
    // is final before it is measured.
    ASSERT_TRUE(waitUntil([&] { return traffic->isVisible(); }));
    QApplication::processEvents();
    // Whole lines that fit, by integer division: a 300 px viewport with 18 px line spacing holds
    // 16.
    EXPECT_GE(traffic->viewport()->height() / traffic->fontMetrics().lineSpacing(), 15);
    withinScreen("traffic");
    controlsInView(find<QWidget>("trafficPanel"), "traffic");

    // "Gráficos": the ticked series whole, each at its least height, without scrolling.
    find<QToolButton>("plotToggle")->click();
    quorvel::PlotPanel *plots = m_window->plotPanel();
    // Waits up to 15 s, both for the panel to show and for at least one report to reach the plot
    // data.
    ASSERT_TRUE(waitUntil([&] { return plots->isVisible() && plots->data().reports() > 0; }, 15s));
    // Four series ticked, as the first report ticks where the unit reports them.
    ASSERT_TRUE(waitUntil([&] { return plots->data().series().size() >= 4; }));
    // Ticks exactly the first four series and unticks the rest, so the check runs with four shown
    // however many the unit reported.
    for (std::size_t i = 0; i < plots->data().series().size(); ++i)
        plots->showSeries(plots->data().series()[i].key, i < 4);
    ASSERT_EQ(plots->view()->shown().size(), 4);
    QApplication::processEvents();
    // Both sides at least the minimum size hint means the four series fit at their least height
    // with no scrolling.
    EXPECT_GE(plots->view()->height(), plots->view()->minimumSizeHint().height());
    EXPECT_GE(plots->view()->width(), plots->view()->minimumSizeHint().width());
    // Opening the plots must have closed the traffic panel: the two are not shown together.
    EXPECT_FALSE(traffic->isVisible());
    withinScreen("plots");
    controlsInView(plots, "plots");

    // Closed: the configuration again, and the window as it was.
    find<QToolButton>("plotToggle")->click();
    // Frame2 becoming visible marks the configuration's return once the plot toggle is clicked
    // again.
    ASSERT_TRUE(waitUntil([&] { return find<QWidget>("Frame2")->isVisible(); }));
    EXPECT_FALSE(plots->isVisible());
    EXPECT_EQ(m_window->frameGeometry().size(), opened);
    withinScreen("closed");
}

// ---------------------------------------------------------------------------------------------
// Keys

// Every key the README lists reaches its action wherever the focus is in the window.
TEST_F(LayoutTest, EveryDocumentedKeyWorksFromAnywhereInTheWindow)
{
    startTracker();
    startWindow();
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    openPort();
    ASSERT_TRUE(waitForReadBack());
    Chooser chooser;
    PanelTabs *panels = m_window->panels();
    auto *traffic = find<quorvel::LineLog>("trafficText");
    // Counts the log lines holding "> " followed by the command; catchUp brings the log up to date
    // first, even while its panel is hidden.
    const auto sentCount = [&](std::string_view command) {
        traffic->catchUp(); // the panel may be hidden
        return traffic->toPlainText().count(QStringLiteral("> ") + QLatin1String(command));
    };

    // done is polled until it returns true or the wait runs out; before runs after the round's
    // reset and before focus is set, to take a baseline or clear what done reads.
    struct Key
    {
        const char *name;
        QKeySequence keys;
        std::function<bool()> done;
        std::function<void()> before = [] {};
    };
    // Number of SupportedPids commands sent before F5, set by F5's before step; F5 passes only if
    // at least one more is sent.
    qsizetype rereads = 0;
    const Key keys[] = {
        {"Ctrl+O", QKeySequence::Open,
         [&] { return chooser.titles == QStringList{"Abrir perfil"}; }},
        {"Ctrl+S", QKeySequence::Save,
         [&] { return chooser.titles == QStringList{"Salvar perfil"}; }},
        {"Alt+I", QKeySequence(Qt::ALT | Qt::Key_I),
         [&] { return chooser.titles == QStringList{"Gravar relatório"}; }},
        {"F1", QKeySequence(Qt::Key_F1),
         [&] {
             // Looked up by object name; a round without a help dialog yields null and fails.
             auto *help = m_window->findChild<QDialog *>("help");
             return help && help->isVisible();
         }},
        {"F5", QKeySequence(Qt::Key_F5),
         [&] { return sentCount(quorvel::cmd::SupportedPids) > rereads; },
         [&] { rereads = sentCount(quorvel::cmd::SupportedPids); }},
        {"Ctrl+F", QKeySequence::Find,
         [&] {
             // Ctrl+F must both show the traffic panel and put focus in its find field.
             return panels->shown() == PanelTabs::Panel::Traffic &&
                    QApplication::focusWidget() == find<QLineEdit>("trafficFind");
         }},
        {"Ctrl+Shift+C", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
         [&] {
             // A copied traffic line starts with a time that has milliseconds, then one of <, > or
             // !, then a space, as in "12:03:04.567 > AT". Clearing the clipboard beforehand stops
             // a copy from the first starting point passing the second.
             static const QRegularExpression line("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} [<>!] ");
             return panels->shown() == PanelTabs::Panel::Traffic &&
                    line.match(QApplication::clipboard()->text()).hasMatch();
         },
         [] { QApplication::clipboard()->clear(); }},
        {"Alt+T", QKeySequence(Qt::ALT | Qt::Key_T),
         [&] { return panels->shown() == PanelTabs::Panel::Traffic; }},
        {"Alt+O", QKeySequence(Qt::ALT | Qt::Key_O),
         [&] { return panels->shown() == PanelTabs::Panel::Plots; }},
    };
    // From a list box at the top, and from a report-map box in the configuration.
    const char *startingPoints[] = {"cmbPorta", "chkSTTP_3"};
    // Nine keys from two starting points makes 18 rounds, each starting from the same reset state.
    for (const char *from : startingPoints)
        for (const Key &key : keys) {
            // Closing every panel first means Alt+T, Alt+O and Ctrl+F must open their panel; a
            // panel left open by the previous round cannot pass them.
            panels->open(PanelTabs::Panel::None);
            // Deleted so that the help dialog opened by an earlier F1 cannot satisfy this round's
            // F1 check.
            if (auto *help = m_window->findChild<QDialog *>("help"))
                delete help;
            // Activation is waited for again each round, so the key event goes to this window.
            m_window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
            // Cleared so the chooser checks see only this round's request.
            chooser.titles.clear();
            key.before();
            QWidget *focus = find<QWidget>(from);
            focus->setFocus(Qt::OtherFocusReason);
            ASSERT_TRUE(waitUntil(
                [&] {
                    // Focus on a child of the starting widget counts too, since setFocus may pass
                    // focus on to one.
                    return focus->hasFocus() || focus->isAncestorOf(QApplication::focusWidget());
                },
                2s));
            // Sent to whatever widget holds focus, so the shortcut has to work from that widget,
            // not only from the window itself.
            QTest::keySequence(QApplication::focusWidget(), key.keys);
            EXPECT_TRUE(waitUntil(key.done, 5s)) << key.name << " from " << from;
        }
}

// Alt and a letter reach every button, list and menu: no letter stands for two of them.
TEST_F(LayoutTest, MenusTakeNoLetterAButtonHas)
{
    startWindow();
    // findChildren reaches every descendant, hidden ones included, so buttons in panels not yet
    // shown are checked as well.
    QStringList buttons;
    for (QWidget *widget : m_window->findChildren<QWidget *>())
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            buttons << button->text();
    // Three captions added by hand, checked alongside the buttons found among the window's
    // children.
    buttons << "&Fechar"
            << "Contin&uar"
            << "Parar gravaç&ão";
    for (QAction *menu : m_window->menuBar()->actions()) {
        const QString title = menu->text();
        // Position of the mnemonic marker; every menu title must have one, or the test stops
        // there.
        const qsizetype at = title.indexOf('&');
        ASSERT_GE(at, 0) << title.toStdString();
        // The letter after '&', compared upper-cased, so "Contin&uar" gives 'U'.
        const QChar letter = title.at(at + 1).toUpper();
        for (const QString &caption : buttons) {
            const qsizetype b = caption.indexOf('&');
            // Captions with no '&', or with '&' as the last character, carry no mnemonic and are
            // skipped.
            if (b >= 0 && b + 1 < caption.size()) {
                EXPECT_NE(caption.at(b + 1).toUpper(), letter)
                    << title.toStdString() << " / " << caption.toStdString();
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Help and "Sobre"

TEST(HelpText, NamesTheKeysThePartsAndWhereTheFilesGo)
{
    // Folder paths passed in must come back word for word in the HTML, together with the keys and
    // the panel names.
    const QString html = quorvel::HelpDialog::text(
        {"/opt/quorvel/Logs", "/home/tec/relatorios", "/home/tec/perfis"});
    // Read with fromUtf8 because some of the names carry accented letters.
    for (const char *part : {"Ctrl+O", "Ctrl+S", "F5", "Ctrl+F", "Ctrl+Shift+C", "Alt+I", "F1",
                             "Situação", "Configurar", "Tráfego", "Gráficos", "/opt/quorvel/Logs",
                             "/home/tec/relatorios", "/home/tec/perfis"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(part))) << part;
}

TEST_F(LayoutTest, AboutSaysTheVersionsAndTheLogFolder)
{
    quorvel::SessionSettings settings = testSettings();
    // The first folder cannot be made (under a file): the log will go to the second, and that
    // one alone is named, before a line has been logged.
    settings.logFolders = {"/dev/null/Logs", "/tmp/quorvel-about-test/Logs"};
    startWindow(settings);
    // Only the end of the tooltip is fixed: the folder that will be used, named before anything
    // has been logged.
    EXPECT_TRUE(find<QCheckBox>("chkLog")->toolTip().endsWith(", em /tmp/quorvel-about-test/Logs"))
        << find<QCheckBox>("chkLog")->toolTip().toStdString();
    QAction *about = m_window->findChild<QAction *>("actionSobre");
    ASSERT_NE(about, nullptr);
    about->trigger();
    QMessageBox *box = nullptr;
    // The assignment inside the wait keeps the box it finds for the checks below; waitUntil
    // retries until findChild returns non-null.
    ASSERT_TRUE(waitUntil([&] { return (box = m_window->findChild<QMessageBox *>("about")); }));
    // qVersion gives the Qt version loaded at run time, so the box must name the library actually
    // in use.
    EXPECT_TRUE(box->text().contains(QStringLiteral("Qt ") + qVersion()))
        << box->text().toStdString();
    EXPECT_TRUE(box->text().contains("Log: /tmp/quorvel-about-test/Logs"))
        << box->text().toStdString();
    // The first, unusable folder must not appear anywhere in the box.
    EXPECT_FALSE(box->text().contains("/dev/null"));
    // Three dot-separated numbers after the program name, such as "Quorvel 1.4.0".
    EXPECT_TRUE(box->text().contains(QRegularExpression("Quorvel [0-9]+\\.[0-9]+\\.[0-9]+")));
}

// ---------------------------------------------------------------------------------------------
// What is remembered across runs

TEST_F(LayoutTest, TheLastPortAndTheRecentProfilesOutliveTheWindow)
{
    startTracker();
    startWindow();
    // False while QSettings holds no port, which SetUp's clear ensures.
    EXPECT_FALSE(m_window->preselectRememberedPort()) << "nothing remembered yet";
    openPort();
    ASSERT_TRUE(waitForReadBack());
    QTemporaryDir dir;
    QStringList saved;
    // Saves Kept + 2 profiles, so the list must drop the two oldest; the last index, Kept + 1, is
    // 9 because the menu check below expects perfil9.json first, which makes Kept 8.
    for (int i = 0; i < quorvel::RecentProfiles::Kept + 2; ++i) {
        const QString path = dir.filePath(QStringLiteral("perfil%1.json").arg(i));
        // A fresh Chooser for each save, answering with this round's path.
        Chooser chooser;
        chooser.answer = path;
        m_window->findChild<QAction *>("actionSalvarPerfil")->trigger();
        ASSERT_TRUE(QFile::exists(path));
        // Prepending keeps saved newest first, the order the recent-profiles list is expected to
        // hold.
        saved.prepend(path);
    }
    // The tracker is kept running, so the same device path exists for the next window to
    // preselect.
    const QString port = QString::fromStdString(m_tracker->devicePath());
    // The window goes before the host it was built on, and startWindow then stands for a new run
    // of the program, which reads what the first one left in QSettings.
    m_window.reset();
    m_host.reset();

    // The next run.
    startWindow();
    ASSERT_TRUE(m_window->preselectRememberedPort());
    EXPECT_TRUE(waitUntil([&] { return model().cmbPorta.text() == port.toStdString(); }));
    // The first Kept entries of saved are the newest: perfil9.json down to perfil2.json.
    EXPECT_EQ(m_window->recentProfiles()->paths(), saved.mid(0, quorvel::RecentProfiles::Kept));
    // The profile folder is the one used last; a recent profile opens from the menu.
    QMenu *menu = m_window->findChild<QMenu *>("menuRecentes");
    ASSERT_NE(menu, nullptr);
    // Emitting aboutToShow by hand rebuilds the menu from the current list, just as opening the
    // menu does.
    emit menu->aboutToShow();
    ASSERT_EQ(menu->actions().size(), quorvel::RecentProfiles::Kept);
    EXPECT_TRUE(menu->actions().front()->text().endsWith("perfil9.json"));
    // saved.at(1) is the second newest; with its file removed it must drop out at the next
    // rebuild.
    QFile::remove(saved.at(1));
    emit menu->aboutToShow();
    EXPECT_EQ(menu->actions().size(), quorvel::RecentProfiles::Kept - 1)
        << "a file gone is left out";
    // Opened from the menu, a profile comes first in the list again.
    menu->actions().at(2)->trigger();
    EXPECT_EQ(m_window->recentProfiles()->paths().front(), saved.at(3));
    Chooser chooser;
    // A fresh Chooser confirms that the open action still asks with its own title after a menu
    // open.
    m_window->findChild<QAction *>("actionAbrirPerfil")->trigger();
    ASSERT_EQ(chooser.titles, QStringList{"Abrir perfil"});
}

// Settings kept under Qt's stand-in organization by earlier versions are carried over once, to
// a place that has none yet, and never over what is there.
TEST_F(LayoutTest, SettingsFromTheFormerOrganizationAreCarriedOverOnce)
{
    const QString app = QCoreApplication::applicationName();
    // The organization name Qt uses when none is set, with the same application name as now.
    QSettings former(QSettings::defaultFormat(), QSettings::UserScope, "Unknown Organization", app);
    former.setValue("porta/ultima", "/dev/ttyUSB0");
    former.setValue("perfis/recentes", QStringList{"/home/tec/a.json", "/home/tec/b.json"});
    // Written to storage, so that the separate QSettings objects opened under another organization
    // can read it.
    former.sync();
    // From here on a default QSettings refers to the new organization; it is cleared so the
    // adoption finds an empty destination.
    QCoreApplication::setOrganizationName(quorvel::OrganizationName);
    QSettings().clear();

    // True means keys were copied.
    EXPECT_TRUE(quorvel::adoptFormerSettings());
    EXPECT_EQ(QSettings().value("porta/ultima").toString(), "/dev/ttyUSB0");
    EXPECT_EQ(QSettings().value("perfis/recentes").toStringList(),
              (QStringList{"/home/tec/a.json", "/home/tec/b.json"}));
    EXPECT_EQ(former.value("porta/ultima").toString(), "/dev/ttyUSB0") << "left where it was";

    // Chosen since under the new name: stays.
    QSettings().setValue("porta/ultima", "/dev/ttyACM0");
    // A destination already holding keys is left alone and false is returned; false is returned
    // too when the former store is empty.
    EXPECT_FALSE(quorvel::adoptFormerSettings());
    EXPECT_EQ(QSettings().value("porta/ultima").toString(), "/dev/ttyACM0");

    QSettings().clear();
    former.clear();
    former.sync();
    EXPECT_FALSE(quorvel::adoptFormerSettings()) << "nothing to carry over";
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
    // Puts the empty organization name back, so later tests' default QSettings use it again.
    QCoreApplication::setOrganizationName(QString());
}

// ---------------------------------------------------------------------------------------------
// The status bar

// A note wider than its room loses its middle, so that both ends stay readable (an ESN at the
// end is whole), and the tooltip has all of it.
TEST_F(LayoutTest, ALongNoteIsCutInTheMiddleAndWholeInItsTooltip)
{
    startWindow();
    // The narrowest width the layout allows, so the note cannot fit and must be cut.
    m_window->resize(m_window->minimumSizeHint().width(), m_window->height());
    const QString note = "Perfil aberto de /home/tecnico/perfis/clientes/transportadora-exemplo/"
                         "frota-pesada/caminhoes-2026/perfil-padrao-com-obd.json para a unidade "
                         "ESN 861234567890993";
    // Posted to the session through the host, so it reaches the label the way any notice from the
    // session does.
    m_host->post([note](quorvel::Session &s) { s.Notice(note.toStdString()); });
    auto *label = find<quorvel::ElidedLabel>("statusNote");
    // text() holds the whole note; shownText() below is what is actually drawn.
    ASSERT_TRUE(waitUntil([&] { return label->text() == note; })) << label->text().toStdString();
    const QString shown = label->shownText();
    // U+2026 is the ellipsis that marks where the middle was cut.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("Perfil aberto de /")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("ESN 861234567890993")) << shown.toStdString();
    // The drawn text must fit inside the label's contents rectangle.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    EXPECT_EQ(label->toolTip(), note);
}

// ---------------------------------------------------------------------------------------------
// The support report

TEST_F(LayoutTest, EverySaveStartsInTheFolderLastUsedForItsKindAndAddsItsSuffix)
{
    startReportingUnit();
    openPort();
    ASSERT_TRUE(waitForReadBack());
    // At least one report, so the plot exports have data to write.
    ASSERT_TRUE(waitUntil([&] { return m_window->plotPanel()->data().reports() >= 1; }, 15s));
    // The plots' two exports are one kind: the values go where the picture went.
    struct Kind
    {
        const char *button;
        const char *suffix;
        const char *startsAfter; // the button whose folder this one starts in; home if none
    };
    // The first two start in the home folder because nothing of their kind has been saved yet. The
    // CSV starts where the PNG was saved in the previous iteration, so the order of this array
    // matters.
    const Kind kinds[] = {{"trafficSave", "txt", nullptr},
                          {"plotExportPng", "png", nullptr},
                          {"plotExportCsv", "csv", "plotExportPng"}};
    QTemporaryDir dir;
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.button);
        // Each kind gets its own folder under dir, named after its button.
        const QString folder = dir.filePath(kind.button);
        ASSERT_TRUE(QDir().mkpath(folder));
        Chooser chooser;
        // Answered without a suffix; the save must add a dot and the kind's suffix, giving for
        // example saida.png.
        chooser.answer = QDir(folder).filePath("saida");
        find<QAbstractButton>(kind.button)->click();
        // paths records the starting path each request offered, and its folder is what is compared
        // below.
        ASSERT_EQ(chooser.paths.size(), 1);
        EXPECT_EQ(QFileInfo(chooser.paths.front()).absolutePath(),
                  kind.startsAfter ? dir.filePath(kind.startsAfter) : QDir::homePath());
        EXPECT_TRUE(QFile::exists(chooser.answer + '.' + kind.suffix));
        chooser.answer.clear(); // given up: nothing saved, nothing remembered
        find<QAbstractButton>(kind.button)->click();
        ASSERT_EQ(chooser.paths.size(), 2);
        // The second request starts in this kind's own folder, where the first save went.
        EXPECT_EQ(QFileInfo(chooser.paths.back()).absolutePath(), folder);
    }
}

TEST(ZipWriter, WritesWhatUnzipReadsBack)
{
    const QString unzip = QStandardPaths::findExecutable("unzip");
    if (unzip.isEmpty())
        GTEST_SKIP() << "unzip is not installed (scripts/setup.sh installs it)";
    // CRC-32 of the nine ASCII digits "123456789" is the standard check value 0xCBF43926.
    EXPECT_EQ(quorvel::ZipWriter::crc32("123456789"), 0xCBF43926u);
    quorvel::ZipWriter zip;
    QByteArray binary;
    // All 256 byte values, so any text conversion along the way would change the bytes read back.
    for (int i = 0; i < 256; ++i)
        binary.append(static_cast<char>(i));
    ASSERT_TRUE(zip.add("a.txt", "primeira linha\n", QDateTime::currentDateTime()));
    // An entry with a non-ASCII name inside a folder, and below it an empty entry.
    ASSERT_TRUE(zip.add("pasta/relatório.csv", binary, QDateTime::currentDateTime()));
    ASSERT_TRUE(zip.add("vazio", {}, QDateTime::currentDateTime()));
    QTemporaryDir dir;
    QFile file(dir.filePath("t.zip"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // finish returns the whole archive in memory, written to the file in one go.
    file.write(zip.finish());
    file.close();

    QProcess test;
    // unzip -t checks every entry's integrity; exit code 0 means all of them passed.
    test.start(unzip, {"-t", file.fileName()});
    ASSERT_TRUE(test.waitForFinished());
    EXPECT_EQ(test.exitCode(), 0) << test.readAll().toStdString();
    QProcess read;
    // unzip -p writes the entry to standard output, compared byte for byte with what was added.
    read.start(unzip, {"-p", file.fileName(), "pasta/relatório.csv"});
    ASSERT_TRUE(read.waitForFinished());
    EXPECT_EQ(read.readAllStandardOutput(), binary);
}

TEST_F(LayoutTest, SupportReportHoldsTheUnitItsTrafficReportsAndVersions)
{
    const QString unzip = QStandardPaths::findExecutable("unzip");
    if (unzip.isEmpty())
        GTEST_SKIP() << "unzip is not installed (scripts/setup.sh installs it)";
    quorvel::sim::PtyTracker::Options options;
    options.reportEvery = 1s;
    startTracker(quorvel::sim::SimTracker(), options);
    startWindow();
    openPort();
    ASSERT_TRUE(waitForReadBack());
    // At least two reports, so the CSV gets a header and two rows.
    ASSERT_TRUE(waitUntil([&] { return m_window->plotPanel()->data().reports() >= 2; }, 15s));
    // A choice not yet written: the zip holds the unit's read-back and, apart, the window's.
    const bool wasTicked = find<QCheckBox>("chkSTTP_3")->isChecked();
    clickCheck("chkSTTP_3");
    // Waits until the host's latest snapshot holds the flipped value, so the bundle is built from
    // the changed form.
    ASSERT_TRUE(waitUntil([&] {
        const auto snapshot = m_host->latestSnapshot();
        return snapshot && (snapshot->form.chkSTTP(3).value == 1) != wasTicked;
    }));
    QTemporaryDir dir;
    Chooser chooser;
    chooser.answer = dir.filePath("suporte");
    m_window->findChild<QAction *>("actionSuporte")->trigger();
    ASSERT_EQ(chooser.titles, QStringList{"Relatório para o suporte"});
    // The save adds .zip to the answer "suporte".
    const QString path = dir.filePath("suporte.zip");
    ASSERT_TRUE(QFile::exists(path));

    // Reads one entry by name through unzip -p and decodes it as UTF-8.
    const auto entry = [&](const char *name) {
        QProcess p;
        p.start(unzip, {"-p", path, QString::fromLatin1(name)});
        p.waitForFinished();
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString esn = text("txtDevice_1");
    ASSERT_FALSE(esn.isEmpty());
    EXPECT_TRUE(entry("identificacao.txt").contains("ESN: " + esn));
    EXPECT_TRUE(entry("identificacao.txt").contains("Mapa de relatório: "));
    // The report_map string of a JSON entry; an entry that does not parse gives an empty string
    // and fails the size checks below.
    const auto reportMap = [&](const char *name) {
        return QJsonDocument::fromJson(entry(name).toUtf8()).object().value("report_map").toString();
    };
    const QString readBack = reportMap("perfil.json");
    const QString shown = reportMap("escolhas_nao_gravadas.json");
    // Six characters, read as a hexadecimal number.
    ASSERT_EQ(readBack.size(), 6) << entry("perfil.json").toStdString();
    ASSERT_EQ(shown.size(), 6) << entry("escolhas_nao_gravadas.json").toStdString();
    // Box 3 is the bit worth 4, that is 1 << 2.
    const unsigned bit3 = 1u << 2;
    EXPECT_EQ((readBack.toUInt(nullptr, 16) & bit3) != 0, wasTicked);
    // The XOR of the two maps must be that bit alone: read-back 0xFFFFFF and shown 0xFFFFFB differ
    // only by 4.
    EXPECT_EQ(shown.toUInt(nullptr, 16) ^ readBack.toUInt(nullptr, 16), bit3);
    EXPECT_TRUE(entry("identificacao.txt").contains("escolhas_nao_gravadas.json"));
    const QString trafficText = entry("trafego.txt");
    // Each line carries a full date and milliseconds, and at least one sent line starts with AT^.
    EXPECT_TRUE(trafficText.contains(
        QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} > AT\\^",
                           QRegularExpression::MultilineOption)))
        << trafficText.left(400).toStdString();
    // Empty lines are dropped; three rows is the header plus the two reports waited for above.
    const QStringList csv = entry("relatorios.csv").split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(csv.size(), 3) << "a header and the reports";
    EXPECT_TRUE(csv.front().startsWith("received_at,"));
    EXPECT_TRUE(entry("versoes.txt").contains(QStringLiteral("Qt ") + qVersion()));
}

// What a technician sees of a unit: its identity and its configuration, box by box.
struct UnitShown
{
    // txtDevice_0 to txtDevice_2, in that order.
    QStringList identity;
    // The 24 report-map boxes as "1" or "0", then the texts of the 36 list boxes.
    QStringList configuration;
    // The defaulted operator compares both lists element by element, so one EXPECT_EQ covers every
    // box.
    bool operator==(const UnitShown &) const = default;
};

// The unit of a support zip written by the window, replayed by the simulator: the window on the
// replay shows the identity, configuration and report values the technician's window showed.
TEST_F(LayoutTest, ASupportZipReplayedShowsTheSameUnit)
{
    const auto shown = [&] {
        UnitShown unit;
        for (int i = 0; i <= 2; ++i)
            unit.identity << text(QStringLiteral("txtDevice_%1").arg(i));
        for (int i = 1; i <= 24; ++i)
            unit.configuration << (find<QCheckBox>(QStringLiteral("chkSTTP_%1").arg(i))->isChecked()
                                       ? "1"
                                       : "0");
        // Box counts for each list: 10 + 8 + 8 + 10 = 36 in all.
        const std::pair<const char *, int> lists[] = {
            {"cmbSmall", 10}, {"cmbMedium", 8}, {"cmbLarge", 8}, {"cmbOBDPid", 10}};
        for (const auto &[name, count] : lists)
            for (int i = 1; i <= count; ++i)
                unit.configuration << comboText(QStringLiteral("%1_%2").arg(name).arg(i));
        return unit;
    };

    // A unit unlike the simulator's own: another ESN and version, two report fields off, the
    // second PWR_VOLT slot emptied and its PIDs in another order.
    quorvel::sim::SimTracker device("KV4820", "987650000123", "2.07-rc");
    // The 24-bit report map with bits 9 and 14 cleared.
    device.setReportMap(0xFFFFFF & ~(1u << 9) & ~(1u << 14));
    // Clears bit 1 of the assign map.
    device.setAssignMap(device.assignMap() & ~0x2u);
    device.setSlotCode(quorvel::sim::SimTracker::SlotSize::Small, 2, 0);
    device.setPidEntry(0, "0D");
    device.setPidEntry(1, "0C");
    quorvel::sim::PtyTracker::Options options;
    // Four reports at 700 ms arrive in under 3 s, well inside the 15 s wait.
    options.reportEvery = 700ms;
    startTracker(device, options);
    startWindow();
    openPort();
    ASSERT_TRUE(waitForReadBack());
    ASSERT_TRUE(waitUntil([&] { return m_window->plotPanel()->data().reports() >= 4; }, 15s));
    const UnitShown original = shown();
    ASSERT_EQ(original.identity, (QStringList{"KV4820", "987650000123", "2.07-rc"}));
    QTemporaryDir dir;
    {
        Chooser chooser;
        chooser.answer = dir.filePath("suporte");
        m_window->findChild<QAction *>("actionSuporte")->trigger();
    }
    const std::string path = dir.filePath("suporte.zip").toStdString();
    // Window, host and tracker are all gone, so the replay can learn the unit only from the zip.
    m_window.reset();
    m_host.reset();
    m_tracker.reset();

    const auto files = quorvel::sim::readZip(path);
    std::vector<std::string> missing;
    quorvel::sim::SimTracker replay =
        quorvel::sim::replayTracker(quorvel::sim::replayUnit(files), missing);
    // Exactly one thing the zip cannot supply, and its text is printed on failure.
    ASSERT_EQ(missing.size(), 1u) << missing.front();
    EXPECT_TRUE(missing.front().starts_with("configurações gerais")) << missing.front();
    // The reports the technician's window decoded, one row each after the time and the ESN.
    QStringList recorded = QString::fromStdString(files.at("relatorios.csv")).split('\n');
    // The header row is removed before the report rows are collected.
    ASSERT_TRUE(recorded.takeFirst().startsWith("received_at,esn,"));
    QSet<QString> rows;
    for (const QString &row : recorded)
        if (!row.isEmpty())
            rows.insert(row.section(',', 2));
    ASSERT_GE(rows.size(), 2);

    startTracker(std::move(replay));
    startWindow();
    openPort();
    ASSERT_TRUE(waitForReadBack());
    // Three reports before the boxes are compared.
    ASSERT_TRUE(waitUntil([&] { return m_window->plotPanel()->data().reports() >= 3; }, 15s));
    EXPECT_EQ(shown(), original);
    // The values shown are a recorded report's: read while no other report came in between.
    QString values;
    QStringList boxes, expected;
    // Retried until the boxes match the snapshot's values and the count of reports shown did not
    // change while they were read, so the boxes and the CSV line come from one report.
    ASSERT_TRUE(waitUntil([&] {
        const auto before = m_host->latestSnapshot();
        boxes.clear();
        expected.clear();
        // Indexed by the value's source cast to int, so the order of these names follows the order
        // of the sources.
        const char *names[] = {"txtSTTP", "txtSmall", "txtMedium", "txtLarge"};
        for (const quorvel::ReportValue &v : before->state.LastReport.values) {
            boxes << text(
                QStringLiteral("%1_%2").arg(names[static_cast<int>(v.source)]).arg(v.index));
            expected << QString::fromStdString(v.shown);
        }
        // The same CSV form as the rows of relatorios.csv after the ESN, so it can be looked up in
        // rows.
        values = quorvel::report::csvLine(quorvel::report::plainValues(before->state.LastReport));
        return m_host->latestSnapshot()->state.ReportsShown == before->state.ReportsShown &&
               boxes == expected;
    }));
    EXPECT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(rows.contains(values)) << values.toStdString();
}

// Only the last 15 minutes are kept.
TEST(SupportHistory, KeepsTheLastFifteenMinutes)
{
    quorvel::SupportHistory history;
    // Receive times in milliseconds, with minute m at start + m × 60000.
    const qint64 start = 1'700'000'000'000;
    // Minutes 0 to 30 make 31 entries, one traffic line and one report per minute.
    for (int minute = 0; minute <= 30; ++minute) {
        history.addTraffic({quorvel::TrafficDirection::Sent,
                            "AT^CMD;;03;01 " + std::to_string(minute),
                            {2026, 12, 13, 10, minute, 0, 0}},
                           start + minute * 60000);
        quorvel::ReportValue value;
        value.key = "SPD";
        value.numeric = true;
        value.number = minute;
        value.shown = std::to_string(minute);
        history.addReport(start + minute * 60000, {{value}}, "4242",
                          "RES;STT;4242;" + QByteArray::number(minute));
    }
    // now is minute 30; the kept window reaches back to minute 15 itself, which makes 16 entries.
    const qint64 now = start + 30 * 60000;
    const QStringList lines = history.traffic(now).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 16) << "minutes 15 to 30";
    EXPECT_TRUE(lines.front().endsWith("03;01 15"));
    // The traffic line carries the entry's own timestamp, not the receive time.
    EXPECT_TRUE(lines.front().startsWith("2026-12-13 10:15:00.000 > "));
    const QStringList csv = history.reportsCsv(now).split('\n', Qt::SkipEmptyParts);
    // 16 report rows plus the header.
    ASSERT_EQ(csv.size(), 17);
    EXPECT_EQ(csv.front(), "received_at,esn,SPD");
    EXPECT_TRUE(csv.at(1).endsWith(",4242,15"));
    // As the unit sent them, dated in UTC.
    const QList<QByteArray> raw = history.rawReports(now).split('\n');
    // Splitting on the final newline leaves one empty element after the 16 lines.
    ASSERT_EQ(raw.size(), 17) << "16 lines and the end";
    // Minute 15's receive time, start + 900000 ms, printed in ISO form in UTC.
    EXPECT_EQ(raw.front(), "2023-11-14T22:28:20.000Z\tRES;STT;4242;15");
}

} // namespace

// As the program opens it: built hidden, placed, then shown. The size measured before showing is
// the one the window shows at, so that showing lays it out once and nothing moves after.
TEST_F(LayoutTest, PlacedBeforeShowingTheWindowShowsAtThatSize)
{
    // Built by hand instead of through startWindow, so nothing is shown before placeOnScreen.
    m_host = std::make_unique<quorvel::SessionHost>(testSettings());
    m_window = std::make_unique<quorvel::MainWindow>(*m_host);
    m_host->start();
    m_window->placeOnScreen();
    // The wanted size, which the screen does not bound, as well as the size given.
    const QSize wanted = m_window->sizeHint();
    const QSize placed = m_window->size();
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    // An unchanged size hint means showing did not lay the window out again at another size.
    EXPECT_EQ(m_window->sizeHint(), wanted);
    // A screen narrower than the window's least size (the tests' default) gets that size.
    EXPECT_EQ(m_window->size(), placed.expandedTo(m_window->minimumSizeHint()));
}
