/*
 * Tracks the longest interval between ticks of a timer, measured on one running clock; start
 * resets the counters and restarts both, each tick folds its gap into the maximum, and stop folds
 * in the final one.
 */
#include "eventgapprobe.h"

#include <algorithm>

EventGapProbe::EventGapProbe(std::chrono::milliseconds period)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(period);
    connect(&m_timer, &QTimer::timeout, this, &EventGapProbe::tick);
}

void EventGapProbe::start()
{
    m_clock.start();
    m_last = 0;
    m_longest = 0;
    m_ticks = 0;
    m_timer.start();
}

void EventGapProbe::stop()
{
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    m_longest = std::max(m_longest, m_clock.elapsed() - m_last);
}

void EventGapProbe::tick()
{
    const qint64 now = m_clock.elapsed();
    m_longest = std::max(m_longest, now - m_last);
    m_last = now;
    ++m_ticks;
}
