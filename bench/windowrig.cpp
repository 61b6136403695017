/*
 * Builds the session host and main window as the program would, answers every change-review
 * question with yes, shows the window, and waits for start-up to finish. The helpers drive the
 * running window: openPort and idle read the session's published snapshot, and click presses a
 * named button. Every wait goes through waitUntil, which runs a local event loop and checks its
 * condition every 10 ms until the condition holds or the time runs out.
 */
#include "windowrig.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEventLoop>
#include <QTimer>

#include "qt/window/changereview.h"

#include <algorithm>

WindowRig::WindowRig()
{
    quorvel::SessionSettings settings; // the standard 2000 ms poll, no traffic log
    settings.executableName = "quorvel";
    m_host = std::make_unique<quorvel::SessionHost>(settings);
    m_host->setPortCandidates({});
    m_window = std::make_unique<quorvel::MainWindow>(*m_host);
    // The questions before a write or a read-back are answered yes, as a technician who has
    // read them would: a dialog waiting for an answer would stop the measurement.
    m_window->changeReview()->setAsker([](const quorvel::ChangeReview::Question &) { return true; });
    m_host->start();
    const QSize hint = m_window->sizeHint();
    // The window is at least 1120 wide, even when its size hint is narrower.
    m_window->resize(std::max(hint.width(), 1120), hint.height());
    m_window->show();
    // The caption with the version marks start-up as done; this wait uses the default 60 s limit,
    // and its result is ignored.
    waitUntil(
        [this] { return m_window->windowTitle().startsWith(QStringLiteral("Quorvel - v:")); });
}

WindowRig::~WindowRig()
{
    // The window was built on a reference to the host, so it is destroyed first.
    m_window.reset();
    m_host.reset();
}

std::shared_ptr<const quorvel::Snapshot> WindowRig::snapshot() const
{
    auto latest = m_host->latestSnapshot();
    // Before the first publish, an empty snapshot is returned so that callers can dereference it
    // without a check.
    return latest ? latest : std::make_shared<const quorvel::Snapshot>();
}

bool WindowRig::openPort(const QString &path)
{
    m_window->preselectPort(path);
    // The click acts on the session's own port text, so it waits until the published model carries
    // the path; if it never does, nothing is clicked.
    if (!waitUntil([&] { return snapshot()->form.cmbPorta.text() == path.toStdString(); }))
        return false;
    click(QStringLiteral("cmdAbrirPorta"));
    return waitUntil([&] { return snapshot()->portOpen; }, std::chrono::seconds(5));
}

void WindowRig::click(const QString &buttonName)
{
    // An unknown name does nothing.
    if (auto *button = m_window->findChild<QAbstractButton *>(buttonName))
        button->click();
}

bool WindowRig::idle() const
{
    const auto s = snapshot();
    if (s->activity != quorvel::Activity::Monitoring)
        return false;
    const auto *pid = m_window->findChild<QComboBox *>(QStringLiteral("cmbOBDPid_1"));
    // The PID list counts as shown once it has a current item; an empty list has index -1.
    return pid && pid->currentIndex() >= 0;
}

bool WindowRig::waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    bool met = false;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            met = true;
            loop.quit();
        }
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    // The last check catches a condition that became true just as the timeout quit the loop.
    return met || done();
}
