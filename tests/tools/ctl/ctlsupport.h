// What quorvelctl's end-to-end tests share: running the tool in-process and reading what it
// printed, simulated units on pseudo-terminals, and what those units were sent.
#pragma once

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ctl.h"
#include "ptytracker.h"

namespace quorvel::ctl::testing {

using quorvel::sim::PtyTracker;
using quorvel::sim::SimTracker;

using Clock = std::chrono::steady_clock;

inline const char *const Obd = "KV4820";
inline const char *const Other = "KR41B";
// Shorter than the window's 2000 ms, so that the tests take seconds.
inline const QString Poll = QStringLiteral("200");

struct CtlRun
{
    int status = -1;
    std::string out;
    std::string err;
    double seconds = 0;
};

inline std::ostream &operator<<(std::ostream &os, const CtlRun &r)
{
    return os << "status " << r.status << " after " << r.seconds << " s\n--- out:\n"
              << r.out << "--- err:\n"
              << r.err;
}

inline CtlRun ctl(const QStringList &arguments, const Environment &environment = {})
{
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const auto started = Clock::now();
    CtlRun r;
    r.status = runCtl(arguments, outStream, errStream, environment);
    r.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    outStream.flush();
    errStream.flush();
    r.out = out.toStdString();
    r.err = err.toStdString();
    return r;
}

inline std::unique_ptr<PtyTracker> startSim(SimTracker device, PtyTracker::Options options = {})
{
    auto tracker = std::make_unique<PtyTracker>(std::move(device), options);
    tracker->start();
    return tracker;
}

inline QString portOf(const PtyTracker &tracker)
{
    return QString::fromStdString(tracker.devicePath());
}

// Commands of the groups that change a unit's configuration.
inline std::vector<std::string> configurationWrites(const PtyTracker &tracker)
{
    static const std::set<std::string> groups{"10", "11", "12", "20", "21"};
    std::vector<std::string> out;
    for (const std::string &command : tracker.receivedCommands()) {
        const QStringList f = QString::fromStdString(command).split(QLatin1Char(';'));
        if (f.size() > 2 && groups.count(f.at(2).toStdString()))
            out.push_back(command);
    }
    return out;
}

// The commands that program the unit ("AT^PRG…") among those it received after the first
// `before` of them.
inline std::vector<std::string> programmingSince(const PtyTracker &tracker, int before = 0)
{
    const std::vector<std::string> kept = tracker.receivedCommands();
    const auto fresh = static_cast<std::size_t>(std::max(0, tracker.commandsReceived() - before));
    std::vector<std::string> out;
    for (std::size_t i = kept.size() - std::min(fresh, kept.size()); i < kept.size(); ++i)
        if (kept[i].rfind("AT^PRG", 0) == 0)
            out.push_back(kept[i]);
    return out;
}

inline bool received(const PtyTracker &tracker, const std::string &command)
{
    const auto all = tracker.receivedCommands();
    return std::find(all.begin(), all.end(), command) != all.end();
}

inline QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

} // namespace quorvel::ctl::testing
