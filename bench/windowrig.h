// The quorvel window as the program builds it (the session host with the standard settings and
// the main window, sized as at start-up), for benchmarks that drive it in-process. The port list
// never probes the machine's own ports.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

#include "qt/host/sessionhost.h"
#include "qt/window/mainwindow.h"

class WindowRig
{
public:
    WindowRig();
    ~WindowRig();

    quorvel::SessionHost &host() { return *m_host; }
    quorvel::MainWindow &window() { return *m_window; }
    // The newest window model the session published (never null).
    std::shared_ptr<const quorvel::Snapshot> snapshot() const;

    // Types the port into the list and clicks "Abrir", as the technician does.
    bool openPort(const QString &path);
    void click(const QString &buttonName);
    // Identification and read-back done, nothing pending, the PID lists shown.
    bool idle() const;

    // Runs the window's event loop until done() holds or the timeout passes.
    static bool waitUntil(const std::function<bool()> &done,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60));

private:
    std::unique_ptr<quorvel::SessionHost> m_host;
    std::unique_ptr<quorvel::MainWindow> m_window;
};
