// The session's timer and clock seams on Qt: a QTimer on the session's thread, the system clock
// and a blocking sleep of that thread.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

#include "serial/seams.h"

namespace quorvel {

class QtTimer : public QObject, public Timer
{
    Q_OBJECT
public:
    explicit QtTimer(std::function<void()> onTick, QObject *parent = nullptr);
    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return m_timer.isActive(); }
    void setInterval(Millis interval) override { m_timer.setInterval(interval); }
    Millis interval() const override { return m_timer.intervalAsDuration(); }

private:
    QTimer m_timer;
    std::function<void()> m_onTick;
};

class SystemClock : public Clock
{
public:
    SystemClock() { m_elapsed.start(); }
    Millis monotonic() const override { return Millis(m_elapsed.elapsed()); }
    LocalTime localNow() const override;
    void sleep(Millis duration) override;

private:
    QElapsedTimer m_elapsed;
};

} // namespace quorvel
