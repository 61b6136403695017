// A window on a session host with quorvel-sim's device on a pseudo-terminal, in-process so that
// tests can look at what the unit stored. The port list never probes the machine's own ports.
#pragma once

#include <QColor>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "qt/host/sessionhost.h"
#include "qt/window/mainwindow.h"
#include "ptytracker.h"

class QComboBox;
class QWidget;

class WindowTest : public ::testing::Test
{
protected:
    // A short poll period so that tests run in seconds; the dialogue's own pauses (300 ms pacing,
    // 2000 ms after a refusal, 100 ms in a read-back tick) stay as they are.
    static quorvel::SessionSettings testSettings();

    void startTracker(quorvel::sim::SimTracker device = quorvel::sim::SimTracker(),
                      quorvel::sim::PtyTracker::Options options = {});
    void startWindow(quorvel::SessionSettings settings = testSettings(),
                     std::vector<std::string> portList = {});
    // Puts the unit's line into the port list and presses "Abrir".
    void openPort();
    // Until the read-back has put the configured PIDs into their lists: its last step.
    bool waitForReadBack();
    // A unit behind a link that outlives replugs (the link's folder is m_linkFolder), and the
    // window; the window is left with the port not yet opened.
    void startReplugTracker(std::chrono::milliseconds replugDelay);
    // Opens that unit's link, reads it back and unticks "chkSTTP_7": a change not yet written.
    void openWithAnUnwrittenChange();

    template <typename Widget> Widget *find(const QString &name) const
    {
        Widget *widget = m_window->findChild<Widget *>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QString text(const QString &lineEditName) const;
    // A button's or check box's caption as shown, without its mnemonic's '&'.
    QString caption(const QString &buttonName) const;
    QString comboText(const QString &comboName) const;
    // What the technician sees behind a widget: its own fill colour, or none.
    static QColor background(const QWidget *widget);
    QColor lamp(const QString &name) const;

    // Chooses an item with the keyboard, as a technician would, and waits for the session to
    // have it.
    void choose(const QString &comboName, const QString &itemText,
                const std::function<std::string(const quorvel::Form &)> &modelText);
    void click(const QString &buttonName);
    // Clicks a check box on its indicator: a box stretched by its layout is not hit in the middle.
    void clickCheck(const QString &checkBoxName);

    static bool waitUntil(const std::function<bool()> &done,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20));
    quorvel::Form model() const;

    std::unique_ptr<QTemporaryDir> m_linkFolder;
    std::unique_ptr<quorvel::sim::PtyTracker> m_tracker;
    std::unique_ptr<quorvel::SessionHost> m_host;
    std::unique_ptr<quorvel::MainWindow> m_window;
};

// The window's tests that start the simulated unit: they need a line, a pseudo-terminal, so the
// Windows build leaves them out by this name.
class WindowOnALine : public WindowTest
{
};
