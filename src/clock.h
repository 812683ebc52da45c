// SPDX-License-Identifier: MIT
// The clock seam. The program reads the time only through a Clock: the local
// wall clock, and a monotonic clock that setting the wall clock never moves.
// The program uses the machine's clocks; tests and benchmarks set both.
#pragma once

#include <QDateTime>

class Clock
{
public:
    virtual ~Clock() = default;
    // Local date and time of day, with milliseconds, read at once.
    virtual QDateTime now() const = 0;
    // Milliseconds from an arbitrary start; never goes back, and setting the
    // wall clock does not move it. Whether it runs on while the machine
    // sleeps depends on the system.
    virtual qint64 monotonicMs() const = 0;

    QTime currentTime() const { return now().time(); }
    QDate currentDate() const { return now().date(); }
};

// The local date and time as a count of milliseconds, date and time of day
// together, so that midnight is no step and a change of local time (the clock
// set, a new time zone, daylight saving) is one.
qint64 wallMs(const QDateTime &local);

// The clocks of the machine.
Clock &systemClock();

// Another clock with the school bell's offset added to its wall clock: what
// the countdown reads, so that aiming it, its weekday and the check for a set
// clock all see the same shifted time. The monotonic clock is the other's.
class ShiftedClock final : public Clock
{
public:
    explicit ShiftedClock(const Clock &base) : m_base(base) { }

    QDateTime now() const override { return m_offset ? m_base.now().addSecs(m_offset) : m_base.now(); }
    qint64 monotonicMs() const override { return m_base.monotonicMs(); }

    // The computer's own clock, without the offset.
    const Clock &base() const { return m_base; }
    int offset() const { return m_offset; }
    void setOffset(int secs) { m_offset = secs; }

private:
    const Clock &m_base;
    int m_offset = 0;
};

// Two clocks that stand still until they are set or advanced. The wall clock
// keeps the date and time it is given as they read, so advancing it never
// meets a change of daylight saving time; such a change is a step().
class SettableClock : public Clock
{
public:
    explicit SettableClock(const QDateTime &now = QDateTime(QDate(2026, 1, 5), QTime(8, 0))) { set(now); }

    QDateTime now() const override { return m_now; }
    qint64 monotonicMs() const override { return m_monotonic; }

    // Time passes: both clocks move on.
    void advance(qint64 msecs)
    {
        m_now = m_now.addMSecs(msecs);
        m_monotonic += msecs;
    }
    // The wall clock is set, by a date and time or by a step either way; the
    // monotonic clock stays where it is.
    void set(const QDateTime &now) { m_now = QDateTime(now.date(), now.time(), Qt::UTC); }
    void step(qint64 msecs) { m_now = m_now.addMSecs(msecs); }

private:
    QDateTime m_now;
    qint64 m_monotonic = 0;
};
