/*
 * Puts the session's timer and clock seams on Qt: each QtTimer passes its QTimer's timeout on to a
 * callback, and the clock reads local time from QDateTime and sleeps by blocking the calling
 * thread.
 */
#include "qt/host/qtseams.h"

#include <QDateTime>
#include <QThread>

namespace quorvel {

QtTimer::QtTimer(std::function<void()> onTick, QObject *parent)
    : QObject(parent), m_timer(this), m_onTick(std::move(onTick))
{
    // Precise timing keeps the poll and timeout periods to the millisecond instead of letting Qt
    // coarsen them.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_onTick(); });
}

void QtTimer::setEnabled(bool enabled)
{
    if (!enabled)
        m_timer.stop();
    else if (!m_timer.isActive()) // enabling a running timer keeps its period
        m_timer.start();
}

LocalTime SystemClock::localNow() const
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()};
}

void SystemClock::sleep(Millis duration)
{
    QThread::msleep(static_cast<unsigned long>(duration.count()));
}

} // namespace quorvel
