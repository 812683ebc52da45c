// SPDX-License-Identifier: MIT
// The machine's clocks behind the clock seam.
#include "clock.h"

#include <chrono>

namespace {

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

} // namespace

qint64 wallMs(const QDateTime &local)
{
    constexpr qint64 kDayMs = 24 * 3600 * 1000;
    // From 23:59:59.999 to 0:00 the day part gains 86,400,000 while the time part drops by
    // 86,399,999, so the count grows by 1.
    return local.date().toJulianDay() * kDayMs + local.time().msecsSinceStartOfDay();
}

Clock &systemClock()
{
    // Built at the first call and kept until the program exits, so callers may hold the reference.
    static SystemClock clock;
    return clock;
}
