// SPDX-License-Identifier: MIT
// The system clock behind the clock seam.
#include "clock.h"

namespace {

class SystemClock final : public Clock
{
public:
    QTime currentTime() const override { return QTime::currentTime(); }
    QDate currentDate() const override { return QDate::currentDate(); }
};

} // namespace

Clock &systemClock()
{
    static SystemClock clock;
    return clock;
}
