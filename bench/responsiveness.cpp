// responsiveness: does the window keep answering while the dialogue pauses? The quorvel window
// runs on Qt's offscreen platform against the simulated unit on a pseudo-terminal paced at
// 9600 baud, with the standard 2000 ms poll. A 2 ms timer on the window's thread records the
// longest gap between its events
//   - from opening the port to the end of identification and read-back (the read-back's 100 ms
//     pause in a tick, every PID list filled), and
//   - from "Configurar" to the end of a write that the unit refuses once (the 2000 ms pause after
//     the refusal), the write that follows and the read-back after it.
//
// Each gap is also split into the thread's own CPU time and its time waiting for a core, since on
// a shared machine the longest gap is often the scheduler's, not the window's.
//
//   responsiveness [--runs N] [--verbose]   medians and spread over N fresh windows (default 5);
//       --verbose: the events handled around the longest and the busiest gap, where the thread
//       was while a gap lasted, and the line traffic just before
//   - with the plot panel open on 4 series while the unit reports ten times a second (not paced:
//     ten full reports a second do not fit in 9600 baud), and
//   - on a panel alone holding 15 minutes of ten reports a second (9,000 points in each of its 4
//     series), drawn again for every new report.
//
//   responsiveness --plots [--runs N]       only the two plot phases
//   responsiveness --census                 the window's widgets by kind, for bare_window
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMap>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalog.h"
#include "qt/report/reportrow.h"
#include "session/session.h"
#include "qt/window/plotdata.h"
#include "qt/window/plotpanel.h"
#include "qt/window/plotview.h"
#include "benchresult.h"
#include "gapprobe.h"
#include "ptytracker.h"
#include "widgetcensus.h"
#include "windowrig.h"

namespace {

using namespace std::chrono_literals;
using quorvel::Session;
using quorvel::TrafficDirection;
using quorvel::TrafficEntry;
using quorvel::sim::PtyTracker;
using quorvel::sim::SimTracker;

struct RunResult
{
    double readBackGapMs = 0, readBackP99Ms = 0, readBackBusyMs = 0, readBackSeconds = 0;
    double writeGapMs = 0, writeP99Ms = 0, writeBusyMs = 0, writeSeconds = 0;
    double refusalPauseMs = 0;
};

long long millisOfDay(const quorvel::LocalTime &t)
{
    return ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 + t.millisecond;
}

bool verbose = false;

// With --verbose: what the window's thread handled between the two probe ticks that bound the
// longest gap, by receiver and event type, with count and time.
class TimingApplication : public QApplication
{
public:
    using QApplication::QApplication;

    void watch(const GapProbe *probe)
    {
        m_probeTimer = probe ? probe->timerObject() : nullptr;
        m_current.clear();
        m_worst.clear();
        m_busiest.clear();
        m_worstMs = m_currentBusyMs = m_busiestMs = m_maxEventCpuMs = 0;
        m_maxEventCpu.clear();
        m_window.start();
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!verbose || !m_probeTimer || m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (receiver == m_probeTimer) {
            const double windowMs = m_window.nsecsElapsed() / 1e6;
            if (windowMs > m_worstMs) {
                m_worstMs = windowMs;
                m_worst = m_current;
            }
            if (m_currentBusyMs > m_busiestMs) {
                m_busiestMs = m_currentBusyMs;
                m_busiest = m_current;
            }
            m_current.clear();
            m_currentBusyMs = 0;
            m_window.restart();
        }
        // Named before it is handled: handling it may delete the receiver.
        const QString what =
            QStringLiteral("%1 \"%2\" event %3")
                .arg(QLatin1String(receiver->metaObject()->className()), receiver->objectName())
                .arg(static_cast<int>(event->type()));
        ++m_depth;
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = threadCpuMs();
        const bool result = QApplication::notify(receiver, event);
        const double ms = timer.nsecsElapsed() / 1e6;
        const double cpuMs = threadCpuMs() - cpuBefore;
        --m_depth;
        if (cpuMs > m_maxEventCpuMs) {
            m_maxEventCpuMs = cpuMs;
            m_maxEventCpu = what;
        }
        auto &[count, total] = m_current[what];
        ++count;
        total += ms;
        m_currentBusyMs += ms;
        return result;
    }

    void print() const
    {
        std::fprintf(stderr, "  events between the probe ticks around the longest gap (%.1f ms):\n",
                     m_worstMs);
        printEvents(m_worst);
        std::fprintf(stderr,
                     "  events between the probe ticks around the busiest gap (%.1f ms "
                     "handling them):\n",
                     m_busiestMs);
        printEvents(m_busiest);
        std::fprintf(stderr, "  most CPU time in one event: %.1f ms, %s\n", m_maxEventCpuMs,
                     qPrintable(m_maxEventCpu));
    }

private:
    static double threadCpuMs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }

    static void printEvents(const QMap<QString, std::pair<int, double>> &events)
    {
        for (auto it = events.begin(); it != events.end(); ++it)
            std::fprintf(stderr, "    %4d x %8.2f ms  %s\n", it.value().first, it.value().second,
                         qPrintable(it.key()));
    }

    const QObject *m_probeTimer = nullptr;
    int m_depth = 0;
    QElapsedTimer m_window;
    QMap<QString, std::pair<int, double>> m_current, m_worst, m_busiest;
    double m_worstMs = 0, m_currentBusyMs = 0, m_busiestMs = 0, m_maxEventCpuMs = 0;
    QString m_maxEventCpu;
};

TimingApplication *application = nullptr;

// With --verbose: while the probe's thread has not ticked for a while, notes where in the kernel
// it is (running, waiting for a core, or asleep, and on what).
class Watchdog
{
public:
    Watchdog(const GapProbe &probe, pid_t tid) : m_probe(probe), m_tid(tid)
    {
        if (verbose)
            m_thread = std::thread([this] { run(); });
    }
    ~Watchdog() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    void print()
    {
        stop();
        if (m_seen.empty())
            return;
        std::fprintf(stderr, "  where the window's thread was during gaps over 15 ms:\n");
        for (const auto &[where, count] : m_seen)
            std::fprintf(stderr, "    %4d x %s\n", count, where.c_str());
    }

private:
    void run()
    {
        const std::string base = "/proc/self/task/" + std::to_string(m_tid);
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            const qint64 last = m_probe.lastTickSteadyNs();
            const qint64 now = std::chrono::steady_clock::now().time_since_epoch().count();
            if (last == 0 || now - last < 15'000'000)
                continue;
            std::ifstream stat(base + "/stat"), wchan(base + "/wchan");
            std::string statText, wchanText;
            std::getline(stat, statText);
            std::getline(wchan, wchanText);
            const auto paren = statText.rfind(')');
            const char state = paren != std::string::npos && paren + 2 < statText.size()
                                   ? statText[paren + 2]
                                   : '?';
            ++m_seen[std::string("state ") + state +
                     (wchanText.empty() || wchanText == "0" ? std::string() : " in " + wchanText)];
        }
    }

    const GapProbe &m_probe;
    pid_t m_tid;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::map<std::string, int> m_seen;
};

struct Timed
{
    qint64 atMs;
    std::string what;
};

// With --verbose: what happened on the line just before the longest gap ended.
void explainGap(const char *phase, const GapProbe &probe, const std::vector<Timed> &events,
                Watchdog *watchdog)
{
    if (!verbose)
        return;
    const double end = probe.longestEndedAtMs();
    std::fprintf(stderr,
                 "%s: longest gap %.1f ms (%.1f ms of it on the CPU, %.1f ms waiting for a core) "
                 "ended at %.0f ms; busiest gap %.1f ms on the CPU\n",
                 phase, probe.longestMs(), probe.longestGapCpuMs(), probe.longestGapRunQueueMs(),
                 end, probe.busiestGapCpuMs());
    application->print();
    if (watchdog)
        watchdog->print();
    std::fprintf(stderr, "  line events before it:\n");
    for (const Timed &e : events) {
        if (e.atMs >= end - probe.longestMs() - 400 && e.atMs <= end + 50)
            std::fprintf(stderr, "  %6lld ms  %.90s\n", static_cast<long long>(e.atMs),
                         e.what.c_str());
    }
}

std::optional<RunResult> runOnce()
{
    PtyTracker::Options options;
    options.baud = 9600;
    // The unit keeps a medium field in a slot its assign map hides, so the window does not show
    // it: the same field chosen in a shown slot is refused by the unit, not caught by the window.
    const quorvel::catalog::FieldItem hidden = quorvel::catalog::fieldListsFor("KV4820").medium.at(2);
    SimTracker unit;
    unit.setAssignParam(46, hidden.code);
    PtyTracker tracker(std::move(unit), options);
    tracker.start();

    WindowRig rig;
    GapProbe probe;
    struct Unwatch
    {
        ~Unwatch() { application->watch(nullptr); }
    } unwatch; // before the probe goes
    RunResult r;
    QElapsedTimer clock;
    std::vector<Timed> events;
    QObject recorder;
    QObject::connect(&rig.host(), &quorvel::SessionHost::trafficLogged, &recorder,
                     [&](const TrafficEntry &entry) {
                         const char *arrow =
                             entry.direction == TrafficDirection::Sent ? "> " : "< ";
                         events.push_back({clock.elapsed(), arrow + entry.text});
                     });

    // Identification and read-back after opening the port.
    application->watch(&probe);
    probe.start();
    auto readBackWatch = std::make_unique<Watchdog>(probe, static_cast<pid_t>(gettid()));
    clock.start();
    if (!rig.openPort(QString::fromStdString(tracker.devicePath())) ||
        !WindowRig::waitUntil([&] { return rig.idle(); }, 30s)) {
        std::fprintf(stderr, "responsiveness: no read-back: %s\n",
                     rig.snapshot()->form.txtDevice(3).text.c_str());
        return std::nullopt;
    }
    probe.stop();
    r.readBackSeconds = clock.elapsed() / 1000.0;
    r.readBackGapMs = probe.longestMs();
    r.readBackP99Ms = probe.percentileMs(99);
    r.readBackBusyMs = probe.busiestGapCpuMs();
    explainGap("read-back", probe, events, readBackWatch.get());
    readBackWatch.reset();
    events.clear();

    // The hidden field chosen in the first medium slot makes the unit refuse the assign
    // parameters; the window empties that slot and writes again.
    const quorvel::Form form = rig.snapshot()->form;
    int chosen = -1;
    for (int i = 0; i < form.cmbMedium(1).listCount(); ++i) {
        if (form.cmbMedium(1).items[static_cast<std::size_t>(i)].text == hidden.text)
            chosen = i;
    }
    if (chosen < 0) {
        std::fprintf(stderr, "responsiveness: unexpected slots on the unit\n");
        return std::nullopt;
    }
    rig.host().post([chosen](Session &s) { s.cmbMedium_Click(1, chosen); });
    if (!WindowRig::waitUntil(
            [&] { return rig.snapshot()->form.cmbMedium(1).text() == hidden.text; }))
        return std::nullopt;

    std::optional<TrafficEntry> refusal, nextSent;
    QObject context;
    QObject::connect(&rig.host(), &quorvel::SessionHost::trafficLogged, &context,
                     [&](const TrafficEntry &entry) {
                         if (!refusal && entry.direction == TrafficDirection::Received &&
                             entry.text.rfind("ERR;", 0) == 0)
                             refusal = entry;
                         else if (refusal && !nextSent && entry.direction == TrafficDirection::Sent)
                             nextSent = entry;
                     });
    application->watch(&probe);
    probe.start();
    auto writeWatch = std::make_unique<Watchdog>(probe, static_cast<pid_t>(gettid()));
    clock.restart();
    rig.click(QStringLiteral("cmdConfigurar"));
    const bool written = WindowRig::waitUntil(
        [&] { return nextSent && rig.snapshot()->form.progress.total == 0 && rig.idle(); }, 90s);
    probe.stop();
    if (!written) {
        std::fprintf(stderr, "responsiveness: the write did not end: %s\n",
                     rig.snapshot()->form.txtDevice(3).text.c_str());
        return std::nullopt;
    }
    r.writeSeconds = clock.elapsed() / 1000.0;
    r.writeGapMs = probe.longestMs();
    r.writeP99Ms = probe.percentileMs(99);
    r.writeBusyMs = probe.busiestGapCpuMs();
    explainGap("write", probe, events, writeWatch.get());
    r.refusalPauseMs =
        static_cast<double>(millisOfDay(nextSent->time) - millisOfDay(refusal->time));
    return r;
}

struct PlotResult
{
    double gapMs = 0, p99Ms = 0, busyMs = 0;
    int reports = 0;
};

constexpr auto PlotPhase = 15s;

// The real window, its plot panel open on 4 series, the unit reporting every 100 ms.
std::optional<PlotResult> runPlots()
{
    PtyTracker::Options options;
    options.reportEvery = 100ms;
    PtyTracker tracker(SimTracker(), options);
    tracker.start();
    WindowRig rig;
    if (!rig.openPort(QString::fromStdString(tracker.devicePath())) ||
        !WindowRig::waitUntil([&] { return rig.idle(); }, 30s)) {
        std::fprintf(stderr, "responsiveness: no read-back for the plots\n");
        return std::nullopt;
    }
    rig.click(QStringLiteral("plotToggle"));
    quorvel::PlotPanel *panel = rig.window().plotPanel();
    if (!WindowRig::waitUntil([&] { return panel->data().series().size() >= 4; }, 10s))
        return std::nullopt;
    // Engine speed, vehicle speed and GPS speed are ticked at first; the odometer makes four.
    panel->showSeries(QStringLiteral("OBD_A6_km"), true);
    if (panel->view()->shown().size() != 4) {
        std::fprintf(stderr, "responsiveness: %lld series shown, not 4\n",
                     static_cast<long long>(panel->view()->shown().size()));
        return std::nullopt;
    }
    GapProbe probe;
    struct Unwatch
    {
        ~Unwatch() { application->watch(nullptr); }
    } unwatch;
    application->watch(&probe);
    const int before = panel->data().reports();
    probe.start();
    WindowRig::waitUntil([] { return false; }, PlotPhase);
    probe.stop();
    PlotResult r{probe.longestMs(), probe.percentileMs(99), probe.busiestGapCpuMs(),
                 panel->data().reports() - before};
    explainGap("plots", probe, {}, nullptr);
    return r;
}

// A panel alone on 15 minutes of reports, ten a second, one more every 100 ms.
std::optional<PlotResult> runFullPlots()
{
    const auto cells = [](int i) {
        quorvel::ReportValues out;
        const std::pair<const char *, double> values[] = {
            {"OBD_0C_rpm", 1800 + 600 * std::sin(i / 300.0)},
            {"OBD_0D_kmh", 60 + 20 * std::sin(i / 500.0)},
            {"OBD_05_C", 85 + (i / 1000) % 10},
            {"OBD_2F_pct", 70 - i / 1000.0}};
        for (const auto &[key, value] : values) {
            quorvel::ReportValue cell;
            cell.key = cell.label = key;
            cell.numeric = true;
            // A gap now and then, as an unavailable value leaves one.
            if (i % 997 != 0)
                cell.number = value;
            out.values.push_back(cell);
        }
        return out;
    };
    quorvel::PlotData data;
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    constexpr int Points = 15 * 60 * 10;
    for (int i = 0; i < Points; ++i)
        data.add(now - (Points - i) * 100LL, cells(i));
    quorvel::PlotPanel panel(data);
    panel.resize(1280, 720);
    panel.findChild<QComboBox *>(QStringLiteral("plotSpan"))->setCurrentIndex(2); // 15 minutes
    panel.show();
    if (panel.view()->shown().size() != 4)
        return std::nullopt;
    int next = Points;
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        data.add(QDateTime::currentMSecsSinceEpoch(), cells(next++));
        panel.dataAdded();
    });
    WindowRig::waitUntil([] { return false; }, 1s); // shown and drawn once
    GapProbe probe;
    struct Unwatch
    {
        ~Unwatch() { application->watch(nullptr); }
    } unwatch;
    application->watch(&probe);
    feed.start(100);
    probe.start();
    WindowRig::waitUntil([] { return false; }, PlotPhase);
    probe.stop();
    feed.stop();
    PlotResult r{probe.longestMs(), probe.percentileMs(99), probe.busiestGapCpuMs(), next - Points};
    explainGap("plots, 15 minutes", probe, {}, nullptr);
    return r;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApplication app(argc, argv);
    application = &app;

    int runs = 5;
    bool plotsOnly = false;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--census")) {
            WindowRig rig;
            std::printf("%s\n", qPrintable(widgetcensus::format(
                                    widgetcensus::explicitKinds(&rig.window()))));
            std::fprintf(stderr, "all=%d\n", widgetcensus::allWidgets(&rig.window()));
            return 0;
        }
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = args[++i].toInt();
        } else if (args[i] == QLatin1String("--verbose")) {
            verbose = true;
        } else if (args[i] == QLatin1String("--plots")) {
            plotsOnly = true;
        } else {
            std::fprintf(stderr,
                         "usage: responsiveness [--runs N] [--verbose] [--plots] | --census\n");
            return 2;
        }
    }

    std::vector<double> plotGap, plotP99, plotBusy, fullGap, fullP99, fullBusy;
    for (int run = 1; run <= runs; ++run) {
        const std::optional<PlotResult> live = runPlots();
        const std::optional<PlotResult> full = runFullPlots();
        if (!live || !full)
            return 1;
        std::printf("run %d: plots open, 4 series, %d reports in %lld s: longest gap %.1f ms (p99 "
                    "%.1f, busiest %.1f ms CPU); 15 minutes of 4 series, %d more reports: longest "
                    "gap %.1f ms (p99 %.1f, busiest %.1f ms CPU)\n",
                    run, live->reports, static_cast<long long>(PlotPhase.count()), live->gapMs,
                    live->p99Ms, live->busyMs, full->reports, full->gapMs, full->p99Ms,
                    full->busyMs);
        std::fflush(stdout);
        plotGap.push_back(live->gapMs);
        plotP99.push_back(live->p99Ms);
        plotBusy.push_back(live->busyMs);
        fullGap.push_back(full->gapMs);
        fullP99.push_back(full->p99Ms);
        fullBusy.push_back(full->busyMs);
    }
    bench::printResult("responsiveness.plots_longest_gap", plotGap, "ms");
    bench::printResult("responsiveness.plots_p99_gap", plotP99, "ms");
    bench::printResult("responsiveness.plots_busiest_gap_cpu", plotBusy, "ms");
    bench::printResult("responsiveness.plots_15min_longest_gap", fullGap, "ms");
    bench::printResult("responsiveness.plots_15min_p99_gap", fullP99, "ms");
    bench::printResult("responsiveness.plots_15min_busiest_gap_cpu", fullBusy, "ms");
    if (plotsOnly)
        return 0;

    std::vector<double> readGap, readP99, readBusy, readSecs, writeGap, writeP99, writeBusy,
        writeSecs, pause;
    for (int run = 1; run <= runs; ++run) {
        const std::optional<RunResult> r = runOnce();
        if (!r)
            return 1;
        std::printf("run %d: read-back %.1f s, longest gap %.1f ms (p99 %.1f, busiest %.1f ms "
                    "CPU); write with refusal %.1f s (pause %.0f ms), longest gap %.1f ms (p99 "
                    "%.1f, busiest %.1f ms CPU)\n",
                    run, r->readBackSeconds, r->readBackGapMs, r->readBackP99Ms, r->readBackBusyMs,
                    r->writeSeconds, r->refusalPauseMs, r->writeGapMs, r->writeP99Ms,
                    r->writeBusyMs);
        std::fflush(stdout);
        readGap.push_back(r->readBackGapMs);
        readP99.push_back(r->readBackP99Ms);
        readBusy.push_back(r->readBackBusyMs);
        writeBusy.push_back(r->writeBusyMs);
        readSecs.push_back(r->readBackSeconds);
        writeGap.push_back(r->writeGapMs);
        writeP99.push_back(r->writeP99Ms);
        writeSecs.push_back(r->writeSeconds);
        pause.push_back(r->refusalPauseMs);
    }
    bench::printResult("responsiveness.readback_longest_gap", readGap, "ms");
    bench::printResult("responsiveness.readback_p99_gap", readP99, "ms");
    bench::printResult("responsiveness.readback_busiest_gap_cpu", readBusy, "ms");
    bench::printResult("responsiveness.write_refusal_longest_gap", writeGap, "ms");
    bench::printResult("responsiveness.write_refusal_p99_gap", writeP99, "ms");
    bench::printResult("responsiveness.write_refusal_busiest_gap_cpu", writeBusy, "ms");
    bench::printResult("responsiveness.refusal_pause", pause, "ms");
    bench::printResult("responsiveness.readback_duration", readSecs, "s");
    bench::printResult("responsiveness.write_duration", writeSecs, "s");
    return 0;
}
