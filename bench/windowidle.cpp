// window_idle: what the quorvel window costs while nobody touches it, on Qt's offscreen platform:
// CPU time and wake-ups of the whole process over a stretch of idle time, first with the port
// closed, then with it open on a unit (a quorvel-sim process, so that its own work is not
// counted) after identification and read-back, where the only activity left is the 2000 ms
// status poll and its answer.
//
// With --panels, the same stretch is measured again with "Gráficos" shown and then with
// "Tráfego" shown: run against a unit that reports on its own (quorvel-sim --report-every 0.2)
// it is the window's soak, what each report costs with the panels open and closed.
//
//   window_idle --port DEVICE [--seconds S] [--panels]
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <QToolButton>

#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "session/session.h"
#include "benchresult.h"
#include "windowrig.h"

namespace {

using namespace std::chrono_literals;

struct Usage
{
    double cpuMs = 0;
    long long wakeups = 0;
    std::map<QString, long long> byThread; // wake-ups by thread name, to say where they are
    // Times a thread was taken off a CPU that it wanted, by thread name: what other work on the
    // machine costs it, not a wake-up of its own.
    std::map<QString, long long> preemptedByThread;
    std::map<QString, double> cpuByThread;  // ms on a CPU by thread name
};

Usage usageNow()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    Usage out;
    out.cpuMs = (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
                (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
    // Voluntary context switches of every thread: how often the process slept and was woken.
    const QStringList tasks =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile status(QStringLiteral("/proc/self/task/%1/status").arg(task));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QString name;
        long long switches = 0, preempted = 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = QString::fromUtf8(line.mid(5).trimmed());
            if (line.startsWith("voluntary_ctxt_switches:"))
                switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            if (line.startsWith("nonvoluntary_ctxt_switches:"))
                preempted += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        out.wakeups += switches;
        out.byThread[name] += switches;
        out.preemptedByThread[name] += preempted;
        QFile schedstat(QStringLiteral("/proc/self/task/%1/schedstat").arg(task));
        if (schedstat.open(QIODevice::ReadOnly))
            out.cpuByThread[name] += schedstat.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return out;
}

// Lets the event loop run, and nothing else, for the given time.
void idleFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Offscreen, the window always has the focus, and the caret of the focused text box blinks
    // (a repaint twice a second). That is the toolkit's, and it stops when the window loses the
    // focus; it is switched off here so that what remains is the program's own.
    QApplication::setCursorFlashTime(0);

    QString port;
    int seconds = 10;
    bool usable = true;
    bool panels = false;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--port") && i + 1 < args.size())
            port = args[++i];
        else if (args[i] == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = args[++i].toInt();
        else if (args[i] == QLatin1String("--panels"))
            panels = true;
        else
            usable = false;
    }
    if (!usable || port.isEmpty() || seconds <= 0) {
        std::fprintf(stderr, "usage: window_idle --port DEVICE [--seconds S] [--panels]\n");
        return 2;
    }
    const std::chrono::milliseconds span = std::chrono::seconds(seconds);

    WindowRig rig;
    idleFor(1s); // start-up work done
    Usage a = usageNow();
    idleFor(span);
    Usage b = usageNow();
    const double closedCpu = b.cpuMs - a.cpuMs;
    const double closedWakeups = static_cast<double>(b.wakeups - a.wakeups);

    int reports = 0, polls = 0, linesIn = 0;
    QObject::connect(&rig.host(), &quorvel::SessionHost::trafficLogged, &rig.window(),
                     [&](const quorvel::TrafficEntry &e) {
                         if (e.direction == quorvel::TrafficDirection::Received)
                             ++linesIn;
                         if (e.direction == quorvel::TrafficDirection::Received &&
                             e.text.rfind("RES;STT;", 0) == 0)
                             ++reports;
                         else if (e.direction == quorvel::TrafficDirection::Sent &&
                                  e.text == "AT^CMD;;03;01")
                             ++polls;
                     });
    long long bytesIn = 0;
    QObject::connect(&rig.host(), &quorvel::SessionHost::bytesOnLine, &rig.window(),
                     [&](bool sent, const QByteArray &bytes, qint64) {
                         if (!sent)
                             bytesIn += bytes.size();
                     });
    if (!rig.openPort(port) || !WindowRig::waitUntil([&] { return rig.idle(); }, 30s)) {
        std::fprintf(stderr, "window_idle: no read-back on %s\n", qPrintable(port));
        return 1;
    }
    idleFor(1s);
    reports = polls = linesIn = 0;
    bytesIn = 0;
    a = usageNow();
    idleFor(span);
    b = usageNow();
    const long long openBytes = bytesIn;
    const int openLines = linesIn;
    const auto threadWakeups = [&](const char *name) {
        const QString key = QString::fromLatin1(name);
        return static_cast<double>(b.byThread[key] - a.byThread[key]);
    };
    const double windowWakeups = threadWakeups("window_idle");
    const double sessionWakeups = threadWakeups("quorvel-session");
    const double openCpu = b.cpuMs - a.cpuMs;
    const double openWakeups = static_cast<double>(b.wakeups - a.wakeups);
    const int openReports = reports, openPolls = polls;
    for (const auto &[name, switches] : b.byThread)
        std::printf("port open: thread %s woke %lld times (and was preempted %lld times), %.1f ms "
                    "CPU\n",
                    qPrintable(name),
                    switches - (a.byThread.count(name) ? a.byThread.at(name) : 0),
                    b.preemptedByThread[name] - (a.preemptedByThread.count(name)
                                                     ? a.preemptedByThread.at(name)
                                                     : 0),
                    b.cpuByThread[name] - a.cpuByThread[name]);

    // Between two polls, once the report has been handled, the line is quiet: nothing else
    // should run then.
    double quietCpu = 0, quietWakeups = 0, quietSeconds = 0;
    int quietWindows = 0;
    for (int k = 0; k < 3; ++k) {
        const int seen = reports;
        if (!WindowRig::waitUntil([&] { return reports > seen; }, 10s))
            break;
        // The report takes about 0.25 s on the line after the poll; the next poll is due 2 s
        // after this one.
        idleFor(500ms);
        a = usageNow();
        idleFor(1000ms);
        b = usageNow();
        quietCpu += b.cpuMs - a.cpuMs;
        quietWakeups += static_cast<double>(b.wakeups - a.wakeups);
        quietSeconds += 1.0;
        ++quietWindows;
    }

    std::printf("port closed: %.1f ms CPU, %.0f wake-ups in %d s\n", closedCpu, closedWakeups,
                seconds);
    std::printf("port open:   %.1f ms CPU, %.0f wake-ups in %d s; %d polls sent, %d reports "
                "handled\n",
                openCpu, openWakeups, seconds, openPolls, openReports);
    bench::printResult("idle.closed_cpu_per_s", {closedCpu / seconds}, "ms/s");
    bench::printResult("idle.closed_wakeups_per_s", {closedWakeups / seconds}, "1/s");
    bench::printResult("idle.open_cpu_per_s", {openCpu / seconds}, "ms/s");
    bench::printResult("idle.open_wakeups_per_s", {openWakeups / seconds}, "1/s");
    // The line's own events are the reads of the session's thread, at most one per byte; the
    // window's thread has none of its own.
    bench::printResult("idle.open_window_wakeups_per_s", {windowWakeups / seconds}, "1/s");
    if (openBytes > 0)
        bench::printResult("idle.open_session_wakeups_per_byte",
                           {sessionWakeups / static_cast<double>(openBytes)}, "1");
    // Each line received (a report, an answer) is what the session handles: the wake-ups it
    // costs beyond that are the reader's batching, plus the poll's own timers.
    if (openLines > 0)
        bench::printResult("idle.open_session_wakeups_per_line",
                           {sessionWakeups / static_cast<double>(openLines)}, "1");
    bench::printResult("idle.open_reports_per_s", {static_cast<double>(openReports) / seconds},
                       "1/s");
    if (openReports > 0)
        bench::printResult("idle.open_cpu_per_report", {openCpu / openReports}, "ms");
    if (quietSeconds > 0) {
        std::printf("port open, between polls: %.1f ms CPU, %.0f wake-ups in %.1f s\n", quietCpu,
                    quietWakeups, quietSeconds);
        bench::printResult("idle.open_between_polls_cpu_per_s", {quietCpu / quietSeconds}, "ms/s");
        // One wake-up of each stretch is the measuring timer's own.
        bench::printResult("idle.open_between_polls_wakeups_per_stretch",
                           {quietWakeups / quietWindows}, "1");
    }
    if (panels) {
        // Each panel in turn, over the same stretch: what a report costs the whole process and
        // the window's thread with it shown.
        const std::pair<const char *, const char *> shown[] = {{"plots", "plotToggle"},
                                                               {"traffic", "trafficToggle"}};
        for (const auto &[label, toggle] : shown) {
            auto *button = rig.window().findChild<QToolButton *>(QString::fromLatin1(toggle));
            if (!button) {
                std::fprintf(stderr, "window_idle: no %s\n", toggle);
                return 1;
            }
            button->setChecked(true);
            idleFor(2s); // built and filled
            reports = 0;
            a = usageNow();
            idleFor(span);
            b = usageNow();
            const double cpu = b.cpuMs - a.cpuMs;
            const double window = b.cpuByThread[QStringLiteral("window_idle")] -
                                  a.cpuByThread[QStringLiteral("window_idle")];
            std::printf("%s shown: %.1f ms CPU (window thread %.1f ms) in %d s, %d reports\n",
                        label, cpu, window, seconds, reports);
            const std::string name = std::string("idle.") + label;
            bench::printResult(name + "_cpu_share", {cpu / (seconds * 10.0)}, "%");
            if (reports > 0)
                bench::printResult(name + "_cpu_per_report", {cpu / reports}, "ms");
        }
    }
    return 0;
}
