#pragma once

#include "platform/DateTime.h"

#include <QMutex>
#include <cstdint>

namespace pelm {

// The local time and a millisecond tick, behind one seam so that day roll-over, ticks and time-outs are
// tested without waiting.
class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() const = 0;
    virtual uint64_t tickMs() const = 0;
};

class SystemClock final : public Clock {
public:
    DateTime now() const override;
    uint64_t tickMs() const override;
};

// A clock that stands still until a test moves it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(DateTime start = DateTime());
    DateTime now() const override;
    uint64_t tickMs() const override;
    void set(DateTime value);
    void advanceMs(int64_t ms);

private:
    mutable QMutex m_mutex;
    DateTime m_now;
    uint64_t m_tick = 0;
};

// The process's clock. setClock(nullptr) goes back to the system clock; the caller keeps ownership.
Clock& activeClock();
void setClock(Clock* clock);

inline DateTime now() { return activeClock().now(); }
inline DateTime today() { return activeClock().now().datePart(); }

} // namespace pelm
