/*
 * Each tick() records the time since the previous tick in nanoseconds, together with how much of
 * it the thread spent on the CPU and how long it waited for a core. start() resets every counter
 * and arms a precise timer, and stop() takes one last tick so the time after the final timer fire
 * is counted too. The summaries then read only the recorded gaps. The schedstat file is opened
 * once in the constructor, read again with pread on every tick, and closed in the destructor.
 */
#include "gapprobe.h"

#include <algorithm>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Returns this thread's CPU time in nanoseconds; if clock_gettime fails, ts stays zeroed and the
// result is 0.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Nanoseconds spent runnable but waiting for a core: the second figure of the thread's
// schedstat.
qint64 runQueueNs(int fd)
{
    char text[128] = {};
    // A file that failed to open or cannot be read gives 0, so the run-queue figures read as zero
    // and nothing fails.
    if (fd < 0 || pread(fd, text, sizeof text - 1, 0) <= 0)
        return 0;
    char *end = nullptr;
    // Parses and discards the first figure (time on the CPU) only to move end past it.
    std::strtoll(text, &end, 10);
    return std::strtoll(end, nullptr, 10);
}

} // namespace

GapProbe::GapProbe(std::chrono::milliseconds period)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(period);
    connect(&m_timer, &QTimer::timeout, this, &GapProbe::tick);
    // The probe lives on the thread it watches.
    m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
}

GapProbe::~GapProbe()
{
    if (m_schedstat >= 0)
        ::close(m_schedstat);
}

void GapProbe::start()
{
    m_gaps.clear();
    m_gaps.reserve(1 << 16);
    m_clock.start();
    m_last = 0;
    // Starting at -1 makes the first tick the longest so far, even when its gap is 0 ns.
    m_longest = -1;
    m_longestEnd = 0;
    m_lastCpu = threadCpuNs();
    m_longestCpu = m_busiestCpu = 0;
    m_lastQueued = runQueueNs(m_schedstat);
    m_longestQueued = 0;
    m_lastTickSteady = std::chrono::steady_clock::now().time_since_epoch().count();
    m_timer.start();
}

void GapProbe::stop()
{
    // A second stop() returns here, so it adds no extra gap.
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    tick();
}

void GapProbe::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 cpu = threadCpuNs();
    const qint64 queued = runQueueNs(m_schedstat);
    m_gaps.push_back(now - m_last);
    if (now - m_last > m_longest) {
        m_longest = now - m_last;
        m_longestEnd = now;
        m_longestCpu = cpu - m_lastCpu;
        m_longestQueued = queued - m_lastQueued;
    }
    m_busiestCpu = std::max(m_busiestCpu, cpu - m_lastCpu);
    m_last = now;
    m_lastCpu = cpu;
    m_lastQueued = queued;
    m_lastTickSteady = std::chrono::steady_clock::now().time_since_epoch().count();
}

double GapProbe::longestMs() const
{
    return m_gaps.empty() ? 0.0 : *std::max_element(m_gaps.begin(), m_gaps.end()) / 1e6;
}

double GapProbe::percentileMs(double p) const
{
    if (m_gaps.empty())
        return 0.0;
    std::vector<qint64> sorted = m_gaps;
    std::sort(sorted.begin(), sorted.end());
    // Rounds down to a sorted index: with 101 gaps, p = 99 gives 0.99 × 100 = 99, and p = 100
    // gives the last, longest gap.
    const auto at = static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1));
    return sorted[at] / 1e6;
}
