// SPDX-License-Identifier: MIT
// The school bell's clock and the swapped day: the offset that makes the
// nearest period end fall now (铃声刚响), the row a date follows when a swap
// holds, the text both are stored as, and the words that show them. Pure:
// no clock, no widget, no file; the countdown window applies them.
#pragma once

#include "schedule.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// How far from the clock 铃声刚响 looks for a period end, either way.
constexpr int kBellReachSecs = 600;
// The largest bell offset, either way.
constexpr int kMaxBellOffset = 3600;

// A day that follows another weekday's row, for one date only.
struct DaySwap
{
    QDate date;   // invalid: no swap
    int row = -1; // the weekday index followed

    bool holdsOn(QDate day) const { return date.isValid() && date == day; }
    friend bool operator==(const DaySwap &a, const DaySwap &b)
    {
        return a.date == b.date && a.row == b.row;
    }
};

// What the schedule file keeps for the countdown besides the week.
struct BellSettings
{
    int offset = 0; // seconds added to the computer's clock
    DaySwap swap;
    QString school; // the school file's path as the user wrote it; empty: none
};

// Where the schedule the countdown follows comes from, while a school file
// is set.
struct SchoolState
{
    bool following = false;
    // The last look at the school file found it missing or not a schedule.
    bool failing = false;
    // When the schedule followed was last taken from a changed school file
    // (kept as the copy's own time); invalid with neither a good read nor a
    // copy, when the local week is followed.
    QDateTime taken;
    // The last good read could not be kept as the copy.
    bool copyUnwritten = false;
};

// The row of endtimes the countdown uses on a date: the swap's on its date,
// the date's own weekday index on any other.
int rowFor(QDate date, const DaySwap &swap);

// The entry of the row nearest to now, at most kBellReachSecs away either way
// and on the same day (the row is one day's); of two as near, the earlier.
// Entries that are no period end (noClasses()) are passed over.
std::optional<QTime> nearestPeriodEnd(const ScheduleRow &row, QTime now);

// The offset 铃声刚响 sets: the period end nearest to the shifted clock (the
// computer's plus offset, cut to whole seconds), in the row the shifted date
// follows, minus the computer's clock cut to whole seconds. nullopt when no
// period end lies within reach, or when the offset would pass kMaxBellOffset.
// rowOn gives the row a date follows.
std::optional<int> bellOffsetFor(const std::function<ScheduleRow(QDate)> &rowOn, const QDateTime &computer,
                                 int offset);
// The same over a week and a swap alone, without a calendar.
std::optional<int> bellOffsetFor(const Schedule &week, const DaySwap &swap,
                                 const QDateTime &computer, int offset);

// "+43", "-43", "0".
QString formatBellOffset(int secs);
// A signed whole number of seconds within ±kMaxBellOffset; anything else is 0.
int parseBellOffset(QStringView text);
// "2026-12-26,1": the ISO date and the weekday index; empty for no swap.
QString formatDaySwap(const DaySwap &swap);
// A malformed date or a weekday index outside 0..6 is no swap.
DaySwap parseDaySwap(QStringView text);

// 星期日 .. 星期六.
QString weekdayName(int row);
// The state as the menu and the countdown's tooltip show it: "偏移 +43 秒"
// while an offset is set, "今天按星期一" while a swap holds on today, then
// the calendar's line for today when it has one; one line each, none
// without any.
QStringList stateLines(int offset, const DaySwap &swap, QDate today, const QString &calendarLine = QString());
// The school file's line, after those: "学校课表 12-24 09:02",
// "学校课表无法读取，用 12-24 09:02 的副本" while the file cannot be read well,
// "学校课表无法读取，用本机课表" with neither a good read nor a copy; with
// "，副本无法保存" after it when the copy could not be written. Empty while
// no school file is set.
QString schoolStateLine(const SchoolState &state);
