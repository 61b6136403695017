// Measures whether a thread's event loop keeps running: a fast timer on that thread notes the
// longest time between two of its ticks. A frozen loop shows as one long gap.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>

class EventGapProbe : public QObject
{
public:
    explicit EventGapProbe(std::chrono::milliseconds period = std::chrono::milliseconds(5));

    void start();
    void stop(); // counts the time since the last tick as a gap too
    std::chrono::milliseconds longestGap() const { return std::chrono::milliseconds(m_longest); }
    int ticks() const { return m_ticks; }

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    int m_ticks = 0;
};
