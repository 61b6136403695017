// Measures whether a thread's event loop keeps running: a fast precise timer on that thread
// records every interval between two of its ticks; a busy or frozen loop shows as a long one.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <vector>

class GapProbe : public QObject
{
public:
    explicit GapProbe(std::chrono::milliseconds period = std::chrono::milliseconds(2));
    ~GapProbe() override;

    void start();
    void stop(); // the time since the last tick counts as a gap too
    bool running() const { return m_timer.isActive(); }
    const QObject *timerObject() const { return &m_timer; }
    // The steady clock's time of the last tick, in ns; readable from any thread.
    qint64 lastTickSteadyNs() const { return m_lastTickSteady.load(); }

    double longestMs() const;
    // The thread's own CPU time within its longest gap, and the most CPU time in any one gap:
    // a gap spent waiting for a core (a loaded machine) shows little of it.
    double longestGapCpuMs() const { return m_longestCpu / 1e6; }
    double busiestGapCpuMs() const { return m_busiestCpu / 1e6; }
    // Within the longest gap: how long the thread was ready to run but had no core.
    double longestGapRunQueueMs() const { return m_longestQueued / 1e6; }
    // When the longest gap ended, in ms since start().
    double longestEndedAtMs() const { return m_longestEnd / 1e6; }
    double percentileMs(double p) const; // p in 0..100
    std::size_t ticks() const { return m_gaps.size(); }

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0; // nanoseconds
    std::vector<qint64> m_gaps;
    qint64 m_longest = -1;
    qint64 m_lastCpu = 0;
    qint64 m_lastQueued = 0;
    qint64 m_longestQueued = 0;
    int m_schedstat = -1;
    std::atomic<qint64> m_lastTickSteady{0};
    qint64 m_longestCpu = 0;
    qint64 m_busiestCpu = 0;
    qint64 m_longestEnd = 0;
};
