/*
 * Supplies wall time and a millisecond tick through one Clock interface: SystemClock reads the
 * real clock, ManualClock holds both values under a mutex and moves only when set or advanced.
 * activeClock() answers the clock installed with setClock(), or the system clock while none is
 * installed.
 */
#include "platform/Clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <atomic>

namespace pelm {

DateTime SystemClock::now() const
{
    return DateTime::fromQDateTime(QDateTime::currentDateTime());
}

uint64_t SystemClock::tickMs() const
{
    // Started on the first call, so ticks count from then, not from program start.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return uint64_t(timer.elapsed());
}

ManualClock::ManualClock(DateTime start)
    : m_now(start)
{
}

DateTime ManualClock::now() const
{
    QMutexLocker lock(&m_mutex);
    return m_now;
}

uint64_t ManualClock::tickMs() const
{
    QMutexLocker lock(&m_mutex);
    return m_tick;
}

void ManualClock::set(DateTime value)
{
    QMutexLocker lock(&m_mutex);
    m_now = value;
}

void ManualClock::advanceMs(int64_t ms)
{
    QMutexLocker lock(&m_mutex);
    // Wall time and tick move together by the same amount.
    m_now = fromMilliseconds(toMilliseconds(m_now) + ms);
    m_tick += uint64_t(ms);
}

namespace {
    SystemClock g_systemClock;
    std::atomic<Clock*> g_clock { nullptr };
}

Clock& activeClock()
{
    // With no clock installed, the process-wide system clock answers.
    Clock* c = g_clock.load();
    return c ? *c : g_systemClock;
}

void setClock(Clock* c)
{
    // Only the pointer is stored and never deleted, so the clock must live as long as it is
    // installed; nullptr returns to the system clock.
    g_clock.store(c);
}

} // namespace pelm
