// SPDX-License-Identifier: MIT
// The clock seam. The countdown reads the time only through a Clock: the
// program uses the local system clock, tests and benchmarks set any instant.
#pragma once

#include <QDateTime>

class Clock
{
public:
    virtual ~Clock() = default;
    // Local time of day, with milliseconds.
    virtual QTime currentTime() const = 0;
    // Local date.
    virtual QDate currentDate() const = 0;
};

// The local clock of the machine.
Clock &systemClock();

// A clock that stands still until it is set or advanced. It keeps the date
// and time it is given as they read, so advancing it never meets a change of
// daylight saving time.
class SettableClock : public Clock
{
public:
    explicit SettableClock(const QDateTime &now = QDateTime(QDate(2026, 1, 5), QTime(8, 0))) { set(now); }

    QTime currentTime() const override { return m_now.time(); }
    QDate currentDate() const override { return m_now.date(); }

    void set(const QDateTime &now) { m_now = QDateTime(now.date(), now.time(), Qt::UTC); }
    void advance(qint64 msecs) { m_now = m_now.addMSecs(msecs); }

private:
    QDateTime m_now;
};
