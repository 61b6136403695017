// Around a write: the marks on the controls that differ from the unit, the changes in words before
// "Configurar" writes them, the questions before choices are lost or replaced, and one unit at a
// time after a replug (its own plots, its own recording, its values greyed while the line is lost).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "qt/window/changemarks.h"
#include "qt/window/changereview.h"
#include "qt/window/plotdata.h"
#include "qt/window/plotpanel.h"
#include "qt/window/reportrecorder.h"
#include "qt/window/unitview.h"
#include "windowfixture.h"

using namespace std::chrono_literals;
using quorvel::ChangeReview;
using quorvel::Form;
using quorvel::sim::SimTracker;

namespace {

const QColor Red(255, 0, 0);

bool marked(const QWidget *w)
{
    return w->property(quorvel::ChangeMarks::Property).toBool();
}

// Acts on the next message box that opens modally, from inside its own event loop.
void onNextDialog(std::function<void(QMessageBox *)> act)
{
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(box);
    });
    poll->start();
}

int writeCommands(quorvel::sim::PtyTracker &tracker)
{
    int n = 0;
    for (const std::string &c : tracker.receivedCommands())
        n += c.rfind("AT^PRG", 0) == 0 ? 1 : 0;
    return n;
}

} // namespace

TEST_F(WindowOnALine, ControlsThatDifferFromTheUnitAreMarkedUntilTheReadBackAgrees)
{
    startTracker();
    startWindow();
    openPort();
    ASSERT_TRUE(waitForReadBack());
    quorvel::ChangeMarks *marks = m_window->changeMarks();
    EXPECT_EQ(marks->count(), 0);

    QCheckBox *latitude = find<QCheckBox>("chkSTTP_12");
    const QString caption = latitude->text();
    ASSERT_EQ(latitude->checkState(), Qt::Checked);
    clickCheck("chkSTTP_12");
    choose("cmbSmall_3", "TIME_ZONE", [](const Form &f) { return f.cmbSmall(3).text(); });
    ASSERT_TRUE(waitUntil([&] { return marks->count() == 2; })) << marks->count();
    EXPECT_TRUE(marked(latitude));
    EXPECT_TRUE(marked(find<QComboBox>("cmbSmall_3")));
    EXPECT_FALSE(marked(find<QComboBox>("cmbSmall_1")));
    EXPECT_FALSE(marked(find<QCheckBox>("chkSTTP_13")));
    // The caption stays; the tooltip says what the unit holds.
    EXPECT_EQ(latitude->text(), caption);
    EXPECT_EQ(latitude->toolTip(), "Na unidade: enviado");
    EXPECT_EQ(find<QComboBox>("cmbSmall_3")->toolTip(), "Na unidade: vazio");

    // Ticked again: as the unit has it, no mark.
    clickCheck("chkSTTP_12");
    ASSERT_TRUE(waitUntil([&] { return !marked(latitude); }));
    EXPECT_EQ(latitude->toolTip(), QString());
    EXPECT_EQ(marks->count(), 1);

    // Written: the read-back after the write agrees, and the last mark goes.
    click("cmdConfigurar");
    ASSERT_TRUE(waitUntil([&] {
        return m_tracker->withDevice(
                   [](SimTracker &d) { return d.slotCode(SimTracker::SlotSize::Small, 3); }) == 22;
    }));
    ASSERT_TRUE(waitUntil([&] { return marks->count() == 0; }))
        << text("txtDevice_3").toStdString();
    EXPECT_FALSE(marked(find<QComboBox>("cmbSmall_3")));
    EXPECT_EQ(comboText("cmbSmall_3"), "TIME_ZONE");
}

// The real dialog: a plain change is written on Enter; one that stops report fields or empties a
// slot needs the button, Enter keeps it unwritten.
TEST_F(WindowOnALine, ConfigurarSaysTheChangesAndAsksWhenDataIsLost)
{
    startTracker();
    startWindow();
    m_window->changeReview()->setAsker({}); // the dialog itself
    openPort();
    ASSERT_TRUE(waitForReadBack());

    choose("cmbSmall_3", "TIME_ZONE", [](const Form &f) { return f.cmbSmall(3).text(); });
    QString asked;
    QString defaultButton;
    onNextDialog([&](QMessageBox *box) {
        asked = box->text();
        defaultButton = box->defaultButton()->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    const int before = writeCommands(*m_tracker);
    click("cmdConfigurar");
    EXPECT_TRUE(asked.contains("Pequeno 3: vazio → TIME_ZONE")) << asked.toStdString();
    EXPECT_TRUE(asked.contains("ESN 123456789012345")) << asked.toStdString();
    EXPECT_FALSE(asked.contains("assim mesmo")) << asked.toStdString();
    EXPECT_EQ(defaultButton, "Gravar");
    ASSERT_TRUE(waitUntil([&] {
        return m_tracker->withDevice(
                   [](SimTracker &d) { return d.slotCode(SimTracker::SlotSize::Small, 3); }) == 22;
    }));
    ASSERT_TRUE(waitUntil([&] { return !background(find<QFrame>("frmConfig")).isValid(); }));
    ASSERT_TRUE(waitUntil([&] {
        return find<QPushButton>("cmdCancelar")->isEnabled() == false &&
               model().progress.total == 0;
    }));

    // Latitude and Longitude unticked, a slot emptied: Enter answers no.
    clickCheck("chkSTTP_12");
    clickCheck("chkSTTP_13");
    choose("cmbSmall_3", "", [](const Form &f) { return f.cmbSmall(3).text(); });
    ASSERT_TRUE(waitUntil([&] { return m_window->changeMarks()->count() == 3; }));
    onNextDialog([&](QMessageBox *box) {
        asked = box->text();
        defaultButton = box->defaultButton()->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    const int written = writeCommands(*m_tracker);
    click("cmdConfigurar");
    EXPECT_TRUE(asked.contains("Mapa de relatório: Latitude, Longitude deixam de ser enviados"))
        << asked.toStdString();
    EXPECT_TRUE(asked.contains("Pequeno 3: TIME_ZONE → vazio")) << asked.toStdString();
    EXPECT_TRUE(asked.contains("Gravar assim mesmo?")) << asked.toStdString();
    EXPECT_EQ(defaultButton, "Não gravar");
    QTest::qWait(500);
    EXPECT_EQ(writeCommands(*m_tracker), written);
    EXPECT_EQ(background(find<QFrame>("frmConfig")), Red);

    // The button itself writes.
    onNextDialog([](QMessageBox *box) {
        QTest::mouseClick(box->findChild<QPushButton *>("reviewYes"), Qt::LeftButton);
    });
    click("cmdConfigurar");
    ASSERT_TRUE(waitUntil([&] { return writeCommands(*m_tracker) > written; }));
    EXPECT_GT(written, before);
}

TEST_F(WindowOnALine, ReleituraAndOpeningAProfileAskBeforeChoicesAreReplaced)
{
    startTracker();
    startWindow();
    openPort();
    ASSERT_TRUE(waitForReadBack());
    QStringList asked;
    bool answer = false;
    m_window->changeReview()->setAsker([&](const ChangeReview::Question &q) {
        asked << q.text;
        return answer;
    });
    const auto rereads = [&] {
        int n = 0;
        for (const std::string &c : m_tracker->receivedCommands())
            n += c == "AT^CMD;;06;02" ? 1 : 0;
        return n;
    };

    // Nothing unwritten: F5 reads again without a word.
    const int first = rereads();
    QTest::keyClick(m_window.get(), Qt::Key_F5);
    ASSERT_TRUE(waitUntil([&] { return rereads() == first + 1; })) << rereads();
    EXPECT_TRUE(asked.isEmpty());
    ASSERT_TRUE(waitForReadBack());

    // A choice not yet written, anywhere: asked first with what would be lost, kept when the
    // answer is no.
    choose("cmbSmall_3", "TIME_ZONE", [](const Form &f) { return f.cmbSmall(3).text(); });
    QComboBox *pid = find<QComboBox>("cmbOBDPid_5");
    const QString unitPid = pid->currentText();
    const QString otherPid = pid->itemText(pid->count() - 1);
    ASSERT_NE(unitPid, otherPid);
    choose("cmbOBDPid_5", otherPid, [](const Form &f) { return f.cmbOBDPid(5).text(); });
    QTest::keyClick(m_window.get(), Qt::Key_F5);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains("Pequeno 3: vazio → TIME_ZONE")) << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains("PID #05: ")) << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains(otherPid)) << asked[0].toStdString();
    click("cmdReler");
    ASSERT_EQ(asked.size(), 2);
    QTest::qWait(400);
    EXPECT_EQ(rereads(), first + 1);
    EXPECT_EQ(comboText("cmbOBDPid_5"), otherPid);
    EXPECT_EQ(comboText("cmbSmall_3"), "TIME_ZONE");
    // Discarded: every choice goes back to what the unit holds, slots and PIDs alike.
    answer = true;
    QTest::keyClick(m_window.get(), Qt::Key_F5);
    ASSERT_TRUE(waitUntil([&] {
        return comboText("cmbOBDPid_5") == unitPid && comboText("cmbSmall_3").isEmpty();
    })) << comboText("cmbSmall_3").toStdString();
    ASSERT_TRUE(waitUntil([&] { return !background(find<QFrame>("frmConfig")).isValid(); }));
    ASSERT_TRUE(waitForReadBack());
    choose("cmbSmall_3", "TIME_ZONE", [](const Form &f) { return f.cmbSmall(3).text(); });

    // Saved as a profile (the status bar says where), then the window put back as the unit is.
    QTemporaryDir dir;
    const QString path = dir.filePath("mudanca.json");
    ASSERT_EQ(m_window->saveProfileTo(path), QString());
    ASSERT_TRUE(waitUntil(
        [&] { return find<QLabel>("statusNote")->text().startsWith("Perfil salvo em"); }));
    choose("cmbSmall_3", "", [](const Form &f) { return f.cmbSmall(3).text(); });
    ASSERT_TRUE(waitUntil([&] { return !background(find<QFrame>("frmConfig")).isValid(); }));

    // The profile's changes are shown before they are taken; declined, nothing changes.
    answer = false;
    asked.clear();
    ASSERT_EQ(m_window->openProfileFrom(path), QString());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains("mudanca.json")) << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains("Pequeno 3: vazio → TIME_ZONE")) << asked[0].toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return find<QLabel>("statusNote")->text().contains("não foi usado"); }));
    EXPECT_TRUE(comboText("cmbSmall_3").isEmpty());
    answer = true;
    ASSERT_EQ(m_window->openProfileFrom(path), QString());
    ASSERT_TRUE(waitUntil([&] { return comboText("cmbSmall_3") == "TIME_ZONE"; }));
    ASSERT_TRUE(waitUntil([&] {
        return find<QLabel>("statusNote")->text().contains("mudanca.json aberto");
    })) << find<QLabel>("statusNote")->text().toStdString();
    EXPECT_EQ(background(find<QFrame>("frmConfig")), Red);
}

// The cable is pulled with a change unwritten and another tracker is plugged in: the values of
// the first are greyed with their time while the line is lost, the state row and a question name
// both ESNs, and the change is not taken over unless the technician says so.
TEST_F(WindowOnALine, AnotherUnitAfterAReplugIsNamedAndGetsNothingUnasked)
{
    startReplugTracker(2500ms);
    QList<ChangeReview::Question> asked;
    m_window->changeReview()->setAsker([&](const ChangeReview::Question &q) {
        asked << q;
        return false;
    });
    openWithAnUnwrittenChange();
    ASSERT_TRUE(waitUntil([&] { return !text("txtSmall_1").isEmpty(); })); // a report's values

    m_tracker->withDevice([](SimTracker &d) { d.setEsn("999888777666555"); });
    m_tracker->scheduleUnplug(1);
    ASSERT_TRUE(waitUntil([&] { return text("txtDevice_3").startsWith("Linha perdida"); }));
    QLineEdit *value = find<QLineEdit>("txtSmall_1");
    ASSERT_TRUE(waitUntil([&] {
        return value->palette().color(QPalette::Active, QPalette::Text) ==
               QApplication::palette(value).color(QPalette::Disabled, QPalette::Text);
    }));
    EXPECT_FALSE(value->text().isEmpty());
    EXPECT_TRUE(value->toolTip().startsWith("Valor do relatório das "))
        << value->toolTip().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        return find<QLabel>("stateText")->text().contains("os valores mostrados são de");
    })) << find<QLabel>("stateText")->text().toStdString();

    // The other unit: asked once, naming both; the answer "no" drops the change.
    ASSERT_TRUE(waitUntil([&] { return !asked.isEmpty(); }, 40s)) << model().stateText;
    EXPECT_TRUE(asked[0].text.contains("ESN 999888777666555")) << asked[0].text.toStdString();
    EXPECT_TRUE(asked[0].text.contains("ESN 123456789012345")) << asked[0].text.toStdString();
    EXPECT_EQ(asked[0].yes, "Trazer para a ESN 999888777666555");
    EXPECT_FALSE(asked[0].yesIsDefault);
    EXPECT_NE(value->palette().color(QPalette::Active, QPalette::Text),
              QApplication::palette(value).color(QPalette::Disabled, QPalette::Text));
    ASSERT_TRUE(
        waitUntil([&] { return model().stateText.find("Outra unidade") == std::string::npos; }));
    EXPECT_EQ(find<QCheckBox>("chkSTTP_7")->checkState(), Qt::Checked); // the new unit's own
    EXPECT_FALSE(background(find<QFrame>("frmConfig")).isValid());
    EXPECT_EQ(asked.size(), 1);
    // Nothing of the first unit's change reached the second.
    EXPECT_EQ(writeCommands(*m_tracker), 0);
    click("cmdAbrirPorta");
}

// The plots and the recording belong to one ESN; their files say which.
TEST(UnitHistory, AnotherEsnStartsItsOwnPlotsAndItsOwnRecording)
{
    quorvel::PlotData data;
    const auto cells = [](double rpm) {
        quorvel::ReportValue value;
        value.key = "OBD_0C_rpm";
        value.label = "Rotação";
        value.unit = "RPM";
        value.shown = std::to_string(rpm);
        value.numeric = true;
        value.number = rpm;
        return quorvel::ReportValues{{value}};
    };
    data.setUnit("KV4820", "111");
    data.add(1000, cells(800));
    quorvel::PlotPanel panel(data);
    panel.dataAdded();
    ASSERT_EQ(data.series().size(), 1u);
    data.setUnit("KR41B", "222");
    EXPECT_TRUE(data.series().empty());
    EXPECT_EQ(data.reports(), 0);
    data.add(2000, cells(900));
    panel.dataAdded();
    ASSERT_EQ(data.series().size(), 1u);
    EXPECT_EQ(data.series()[0].points.size(), 1u);
    EXPECT_EQ(data.unitCaption(), "KR41B ESN 222");
    // The same unit again keeps its history.
    data.setUnit("KR41B", "222");
    EXPECT_EQ(data.reports(), 1);

    QTemporaryDir dir;
    const QString csv = dir.filePath("valores.csv");
    ASSERT_EQ(panel.exportCsv(csv), QString());
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readLine().trimmed(), "# KR41B ESN 222");

    const QString png = dir.filePath("graficos.png");
    ASSERT_EQ(panel.exportPng(png), QString());
    const QImage image(png);
    EXPECT_EQ(image.text("ESN"), "222");
    EXPECT_TRUE(image.text("Title").startsWith("KR41B ESN 222")) << image.text("Title").toStdString();

    Form form;
    form.txtDevice(0).text = "KV4820";
    form.txtDevice(1).text = "12/34";
    EXPECT_TRUE(quorvel::UnitView::fileName(form, "relatorio", "csv")
                    .startsWith("relatorio_KV4820_12_34_"));

    quorvel::ReportRecorder recorder;
    QStringList why;
    QStringList notes;
    QObject::connect(&recorder, &quorvel::ReportRecorder::changed,
                     [&](const QString &w) { why << w; });
    QObject::connect(&recorder, &quorvel::ReportRecorder::unitChanged,
                     [&](const QString &n) { notes << n; });
    const QString path = dir.filePath("gravacao.csv");
    ASSERT_EQ(recorder.start(path), QString());
    quorvel::Snapshot one;
    one.form.txtDevice(0).text = "KV4820";
    one.form.txtDevice(1).text = "111";
    recorder.take(one, QDateTime::currentDateTime());
    recorder.take(one, QDateTime::currentDateTime());
    EXPECT_EQ(recorder.rows(), 2);
    // Another unit reports: its rows go to a file of its own beside the first, which stays whole.
    quorvel::Snapshot other = one;
    other.form.txtDevice(1).text = "222";
    recorder.take(other, QDateTime::currentDateTime());
    ASSERT_TRUE(recorder.isRecording()) << why.join(" | ").toStdString();
    EXPECT_EQ(recorder.unitEsn(), "222");
    EXPECT_EQ(recorder.rows(), 1);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.front().contains("ESN 222") && notes.front().contains("ESN 111") &&
                notes.front().contains("gravacao.csv"))
        << notes.front().toStdString();
    const QString second = recorder.path();
    EXPECT_EQ(QFileInfo(second).absolutePath(), QFileInfo(path).absolutePath());
    EXPECT_TRUE(QFileInfo(second).fileName().startsWith("relatorio_KV4820_222_"))
        << second.toStdString();
    recorder.stop();
    QFile recorded(path);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorded.readLine().trimmed(), "# KV4820 ESN 111");
    EXPECT_EQ(recorded.readAll().count("\n"), 3); // the columns and two rows, none of 222
    QFile next(second);
    ASSERT_TRUE(next.open(QIODevice::ReadOnly));
    EXPECT_EQ(next.readLine().trimmed(), "# KV4820 ESN 222");
    EXPECT_EQ(next.readAll().count("\n"), 2);
}

// "Configurar" says at once what the unit would refuse, and writes nothing; a slot that reads an
// empty PID entry is pointed out in the change list, with the entry to fill.
TEST_F(WindowOnALine, ConfigurarCatchesDuplicatesAndEmptyPidEntriesBeforeTheList)
{
    startTracker();
    startWindow();
    openPort();
    ASSERT_TRUE(waitForReadBack());
    QList<ChangeReview::Question> asked;
    m_window->changeReview()->setAsker([&](const ChangeReview::Question &q) {
        asked << q;
        return false;
    });
    const std::string small1 = model().cmbSmall(1).text();
    ASSERT_FALSE(small1.empty());
    choose("cmbSmall_2", QString::fromStdString(small1),
           [](const Form &f) { return f.cmbSmall(2).text(); });
    click("cmdConfigurar");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].no.isEmpty()); // a notice, not a question
    EXPECT_TRUE(asked[0].text.startsWith("Nada será gravado")) << asked[0].text.toStdString();
    EXPECT_TRUE(asked[0].text.contains(QString::fromStdString("Pequeno 2: " + small1 +
                                                              " já está em Pequeno 1")))
        << asked[0].text.toStdString();

    choose("cmbSmall_2", QStringLiteral("VAZIO"), [](const Form &f) { return f.cmbSmall(2).text(); });
    choose("cmbOBDPid_7", find<QComboBox>("cmbOBDPid_7")->itemText(0),
           [](const Form &f) { return f.cmbOBDPid(7).text(); });
    choose("cmbLarge_3", QStringLiteral("OBD_PID_#7"),
           [](const Form &f) { return f.cmbLarge(3).text(); });
    ASSERT_TRUE(model().cmbOBDPid(7).text().empty() || model().cmbOBDPid(7).text() == "N/A")
        << model().cmbOBDPid(7).text();
    click("cmdConfigurar");
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[1].text.contains("Grande 3: OBD_PID_#7 lê o PID #07, que está vazio; "
                                       "escolha um PID em PID #07"))
        << asked[1].text.toStdString();
    // Nothing went out: both questions were answered no.
    for (const std::string &c : m_tracker->receivedCommands())
        EXPECT_NE(c.rfind("AT^PRG", 0), 0u) << c;
}


// "Fechar" then "Abrir" reads the unit on the line into the window: unwritten choices left from
// before are asked about first, as F5 asks, and kept (the port stays closed) when the answer is no.
TEST_F(WindowOnALine, AbrirAsksBeforeUnwrittenChoicesFromBeforeAreReplaced)
{
    startTracker();
    startWindow();
    openPort();
    ASSERT_TRUE(waitForReadBack());
    QList<ChangeReview::Question> asked;
    bool answer = false;
    m_window->changeReview()->setAsker([&](const ChangeReview::Question &q) {
        asked << q;
        return answer;
    });
    choose("cmbSmall_3", "TIME_ZONE", [](const Form &f) { return f.cmbSmall(3).text(); });
    click("cmdAbrirPorta"); // "Fechar": nothing to ask
    ASSERT_TRUE(waitUntil([&] { return caption("cmdAbrirPorta") == "Abrir"; }));
    EXPECT_TRUE(asked.isEmpty());

    click("cmdAbrirPorta");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].yes, "Abrir e descartar");
    EXPECT_TRUE(asked[0].text.contains("Pequeno 3: vazio → TIME_ZONE")) << asked[0].text.toStdString();
    QTest::qWait(400);
    EXPECT_EQ(caption("cmdAbrirPorta"), "Abrir");
    EXPECT_EQ(comboText("cmbSmall_3"), "TIME_ZONE");

    answer = true;
    click("cmdAbrirPorta");
    ASSERT_EQ(asked.size(), 2);
    ASSERT_TRUE(waitUntil([&] { return caption("cmdAbrirPorta") == "Fechar"; }));
    ASSERT_TRUE(waitForReadBack());
    ASSERT_TRUE(waitUntil([&] { return comboText("cmbSmall_3").isEmpty(); }));
}
