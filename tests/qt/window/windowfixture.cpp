/*
 * Helpers for driving the main window against a simulated tracker on a pseudo-terminal. A test
 * first starts a tracker, then startWindow builds a SessionHost and a MainWindow over it, then
 * openPort selects the tracker's device path and opens it. Later helpers read m_tracker, m_host
 * and m_window. Widgets are looked up by object name, and every wait polls a condition with
 * QTest::qWait so events keep flowing while the session works. model() reads the host's latest
 * snapshot, which lets helpers confirm that a UI change has reached the session.
 */
#include "windowfixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFrame>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include "qt/window/changereview.h"
#include "qt/window/lamp.h"

using namespace std::chrono_literals;

quorvel::SessionSettings WindowTest::testSettings()
{
    quorvel::SessionSettings settings;
    settings.pollInterval = 200ms;
    return settings;
}

// Reassigning m_tracker destroys any previous pty tracker before the new one starts.
void WindowTest::startTracker(quorvel::sim::SimTracker device,
                              quorvel::sim::PtyTracker::Options options)
{
    m_tracker = std::make_unique<quorvel::sim::PtyTracker>(std::move(device), std::move(options));
    m_tracker->start();
}

// The host is created first because the window takes it by reference. The window is shown after
// the host starts, and a title beginning "Quorvel - v:" is taken as the sign that it is ready.
void WindowTest::startWindow(quorvel::SessionSettings settings, std::vector<std::string> portList)
{
    m_host = std::make_unique<quorvel::SessionHost>(std::move(settings));
    m_host->setPortCandidates(std::move(portList));
    m_window = std::make_unique<quorvel::MainWindow>(*m_host);
    // Questions around a write are answered yes unless a test drives them itself.
    m_window->changeReview()->setAsker(
        [](const quorvel::ChangeReview::Question &) { return true; });
    m_host->start();
    m_window->show();
    ASSERT_TRUE(waitUntil([&] { return m_window->windowTitle().startsWith("Quorvel - v:"); }));
}

void WindowTest::openPort()
{
    // The session's form must show the path before Abrir Porta is clicked. Led1 turning pure green
    // signals that the port opened, and on timeout the device text field is printed.
    const QString path = QString::fromStdString(m_tracker->devicePath());
    m_window->preselectPort(path);
    ASSERT_TRUE(waitUntil([&] { return model().cmbPorta.text() == path.toStdString(); }));
    click("cmdAbrirPorta");
    ASSERT_TRUE(waitUntil([&] { return lamp("Led1") == QColor(0, 255, 0); }))
        << text("txtDevice_3").toStdString();
}

void WindowTest::startReplugTracker(std::chrono::milliseconds replugDelay)
{
    // The tracker is reached through a link inside a temporary folder, with replugDelay passed in
    // the pty options.
    m_linkFolder = std::make_unique<QTemporaryDir>();
    quorvel::sim::PtyTracker::Options options;
    options.linkPath = (m_linkFolder->path() + "/tracker").toStdString();
    options.replugDelay = replugDelay;
    m_tracker = std::make_unique<quorvel::sim::PtyTracker>(quorvel::sim::SimTracker(), options);
    m_tracker->start();
    startWindow();
}

void WindowTest::openWithAnUnwrittenChange()
{
    // This opens the tracker through its link and waits for the read-back. It then unticks
    // chkSTTP_7, which must start ticked, so the form differs from the unit, and frmConfig turning
    // red marks the unwritten change.
    m_window->preselectPort(m_linkFolder->path() + "/tracker");
    ASSERT_TRUE(waitUntil([&] { return !model().cmbPorta.text().empty(); }));
    click("cmdAbrirPorta");
    ASSERT_TRUE(waitForReadBack()) << text("txtDevice_3").toStdString();
    ASSERT_EQ(find<QCheckBox>("chkSTTP_7")->checkState(), Qt::Checked);
    clickCheck("chkSTTP_7");
    ASSERT_TRUE(waitUntil([&] { return background(find<QFrame>("frmConfig")) == QColor(255, 0, 0); }));
}

bool WindowTest::waitForReadBack()
{
    // A current index of 0 or more in cmbOBDPid_1 is used as the sign that the read-back reached
    // the form.
    return waitUntil([&] { return find<QComboBox>("cmbOBDPid_1")->currentIndex() >= 0; });
}

QString WindowTest::text(const QString &lineEditName) const
{
    const QLineEdit *edit = find<QLineEdit>(lineEditName);
    return edit ? edit->text() : QString();
}

QString WindowTest::caption(const QString &buttonName) const
{
    const QAbstractButton *button = find<QAbstractButton>(buttonName);
    return button ? QString(button->text()).remove(QLatin1Char('&')) : QString();
}

QString WindowTest::comboText(const QString &comboName) const
{
    const QComboBox *combo = find<QComboBox>(comboName);
    return combo ? combo->currentText() : QString();
}

QColor WindowTest::background(const QWidget *widget)
{
    // If the widget doesn't fill its background, an invalid QColor is returned, so colour checks
    // fail instead of reading an unused palette entry.
    return widget->autoFillBackground() ? widget->palette().color(widget->backgroundRole())
                                        : QColor();
}

QColor WindowTest::lamp(const QString &name) const
{
    const quorvel::Lamp *led = find<quorvel::Lamp>(name);
    return led ? led->colour() : QColor();
}

void WindowTest::choose(const QString &comboName, const QString &itemText,
                        const std::function<std::string(const quorvel::Form &)> &modelText)
{
    QComboBox *combo = find<QComboBox>(comboName);
    ASSERT_NE(combo, nullptr);
    const int target = combo->findText(itemText);
    ASSERT_GE(target, 0) << itemText.toStdString();
    combo->setFocus();
    // A snapshot older than the last key press can move the box back; press on until the session
    // holds the choice.
    const auto chosen = [&] {
        return combo->currentIndex() == target && modelText(model()) == itemText.toStdString();
    };
    const QDeadlineTimer deadline(10s);
    // Each pass moves one step toward the target. When the index already matches but the session
    // holds another value, no key is pressed and the pass just waits 20 ms for a newer snapshot.
    while (!chosen() && !deadline.hasExpired()) {
        if (combo->currentIndex() < target)
            QTest::keyClick(combo, Qt::Key_Down);
        else if (combo->currentIndex() > target)
            QTest::keyClick(combo, Qt::Key_Up);
        QTest::qWait(20);
    }
    ASSERT_TRUE(chosen()) << itemText.toStdString();
}

void WindowTest::click(const QString &buttonName)
{
    QAbstractButton *button = find<QAbstractButton>(buttonName);
    ASSERT_NE(button, nullptr);
    // Clicking a disabled button does nothing, so its enabled state is asserted first.
    ASSERT_TRUE(button->isEnabled()) << buttonName.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

void WindowTest::clickCheck(const QString &checkBoxName)
{
    QCheckBox *box = find<QCheckBox>(checkBoxName);
    ASSERT_NE(box, nullptr);
    QStyleOptionButton option;
    option.initFrom(box);
    // The click lands on the centre of the style's indicator rectangle, wherever the current style
    // draws it.
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

bool WindowTest::waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    // done is checked before the deadline, so a condition that is already true returns at once
    // even with a zero timeout.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

quorvel::Form WindowTest::model() const
{
    // Until the host has produced a snapshot, a default Form is returned, so text comparisons fail
    // until data arrives.
    const auto snapshot = m_host->latestSnapshot();
    return snapshot ? snapshot->form : quorvel::Form();
}
