// Shared pieces of the end-to-end tests: the real session on its own thread, the real
// QSerialPort, and the simulated tracker on a pseudo-terminal.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cstdio>
#include <functional>

#include "qt/host/sessionhost.h"
#include "ptytracker.h"

namespace quorvel::e2e {

using namespace std::chrono_literals;
using sim::PtyTracker;
using sim::SimTracker;
using Size = SimTracker::SlotSize;


inline SessionSettings fastSettings()
{
    SessionSettings s;
    s.executableName = "quorvel";
    // A shorter poll keeps the tests quick; it stays above the 300 ms pacing of a write, or every
    // tick would discard the answer to the one before.
    s.pollInterval = 500ms;
    return s;
}

// Runs the event loop until the newest snapshot satisfies the condition.
inline bool waitFor(SessionHost &host, const std::function<bool(const Snapshot &)> &condition,
             std::chrono::milliseconds timeout = 15s)
{
    QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const auto snap = host.latestSnapshot();
        if (snap && condition(*snap))
            return true;
    }
    return false;
}

inline bool idle(const Snapshot &s)
{
    return s.activity == Activity::Monitoring && !s.form.txtDevice(0).text.empty();
}

// A unit, the session opened on its line, identified and read back.
struct Bench
{
    explicit Bench(SimTracker unit, PtyTracker::Options options = {},
                   SessionSettings settings = fastSettings())
        : tracker(std::move(unit), options), host(settings)
    {
        tracker.start();
        host.setPortCandidates({}); // never probe the machine's own serial ports
        if (qEnvironmentVariableIsSet("QUORVEL_E2E_TRACE"))
            QObject::connect(&host, &SessionHost::trafficLogged, [](const TrafficEntry &e) {
                const char *dir = e.direction == TrafficDirection::Sent       ? " > "
                                  : e.direction == TrafficDirection::Received ? " < "
                                                                              : " ! ";
                std::fprintf(stderr, "%02d:%02d.%03d%s%s\n", e.time.minute, e.time.second,
                             e.time.millisecond, dir, e.text.c_str());
            });
        host.start();
        const std::string path = options.linkPath.empty() ? tracker.devicePath() : options.linkPath;
        host.post([path](Session &s) {
            s.setPortText(path);
            s.cmdAbrirPorta_Click();
        });
    }
    // The host goes first (members end in reverse order): a session left running after its unit
    // would go on reopening the unit's path, which the system may give to another test's line.

    bool ready() { return waitFor(host, idle); }
    // "Fechar": the poll stops, so the session no longer reopens the unit's path.
    bool closePort()
    {
        host.post([](Session &s) {
            if (s.portOpen())
                s.cmdAbrirPorta_Click();
        });
        return waitFor(host, [](const Snapshot &s) { return !s.portOpen; });
    }
    const Form &form() { return host.latestSnapshot()->form; }

    PtyTracker tracker;
    SessionHost host;
};

inline int selectByText(const ComboBox &box, const std::string &text)
{
    for (int i = 0; i < box.listCount(); ++i)
        if (box.items[static_cast<std::size_t>(i)].text == text)
            return i;
    return -1;
}


} // namespace quorvel::e2e
