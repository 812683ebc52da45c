// SPDX-License-Identifier: MIT
// The built-in schedule and the next period end of a row.
#include "schedule.h"

#include "timetext.h"

// Supplies fixed schedules and works out what the countdown aims at from a row and a time passed
// in. Rows are scanned in column order and the first valid entry ahead wins, even when a later
// column holds an earlier time. periodEndAhead() repeats timeLeft()'s test, so the two must change
// together.
Schedule builtinSchedule()
{
    // Each entry is made from its text, as a schedule file's would be.
    static const ScheduleRow row = {
        fixedTime(u"08:45:00"), fixedTime(u"09:40:00"), fixedTime(u"10:45:00"),
        fixedTime(u"11:40:00"), fixedTime(u"14:45:00"), fixedTime(u"15:40:00"),
        fixedTime(u"16:35:00"), fixedTime(u"23:59:00"), fixedTime(u"23:59:00"),
        fixedTime(u"23:59:00"), fixedTime(u"23:59:00"), fixedTime(u"23:59:00"),
    };
    Schedule schedule;
    schedule.fill(row);
    return schedule;
}

Schedule allLate()
{
    ScheduleRow row;
    row.fill(kLateEntry);
    Schedule schedule;
    schedule.fill(row);
    return schedule;
}

ScheduleRow noClasses()
{
    return ScheduleRow {};
}

std::optional<QTime> timeLeft(const ScheduleRow &row, QTime now)
{
    for (const QTime &entry : row) {
        if (entry.isValid() && now < entry)
            return QTime(0, 0).addSecs(now.secsTo(entry));
    }
    return std::nullopt;
}

QTime countdownFrom(const ScheduleRow &row, QTime now)
{
    if (const auto left = timeLeft(row, now))
        return *left;
    constexpr int kDaySecs = 24 * 3600;
    // The division drops milliseconds: 23:59:30.500 gives 86400 - 86370 = 30.
    const int toMidnight = kDaySecs - now.msecsSinceStartOfDay() / 1000;
    // Uncapped, 86400 seconds would wrap round to 0:00:00.
    return QTime(0, 0).addSecs(qMin(toMidnight, kDaySecs - 1));
}

std::optional<QTime> periodEndAhead(const ScheduleRow &row, QTime now)
{
    for (const QTime &entry : row) {
        // An entry of 23:59:00 ends the search; later columns are not tried.
        if (entry.isValid() && now < entry)
            return entry == kLateEntry ? std::nullopt : std::optional<QTime>(entry);
    }
    return std::nullopt;
}

bool showsEndInstead(QTime left, int quietMinutes)
{
    // With quietMinutes 10, exactly 0:10:00 left still shows the countdown. Widening before
    // multiplying avoids int overflow.
    return quietMinutes > 0 && left.msecsSinceStartOfDay() > qint64(quietMinutes) * 60 * 1000;
}

QString periodEndText(QTime end, QStringView word)
{
    // Only the minute is padded: 9:05, not 09:05.
    return QString::number(end.hour()) + QLatin1Char(':') + QStringLiteral("%1").arg(end.minute(), 2, 10, QLatin1Char('0'))
           + QLatin1Char(' ') + word;
}
