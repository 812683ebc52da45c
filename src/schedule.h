// SPDX-License-Identifier: MIT
// The week's table of period ends: seven rows by weekday index, twelve
// columns by period, the built-in schedule, and the time left to the next
// period end of a row. Pure: no clock, no widget, no file.
#pragma once

#include <QString>
#include <QStringView>
#include <QTime>

#include <array>
#include <optional>

constexpr int kWeekdays = 7; // rows: 0 is Sunday
constexpr int kPeriods = 12; // columns: 0 is the first period

using ScheduleRow = std::array<QTime, kPeriods>;
using Schedule = std::array<ScheduleRow, kWeekdays>;

// 23:59:00: what fills the periods a day does not have, and what an entry
// that cannot be read becomes. The same value as parsing "23:59:00".
constexpr QTime kLateEntry = QTime::fromMSecsSinceStartOfDay((23 * 60 + 59) * 60 * 1000);

// The schedule used when there is no schedule file: the same seven rows.
Schedule builtinSchedule();

// Every entry of every row 23:59:00: what a schedule file reads as when it
// exists but holds nothing readable.
Schedule allLate();

// A day without classes: no entry is a period end (every one is an invalid
// time, which the rules below pass over), so the countdown runs to midnight.
ScheduleRow noClasses();

// The time left from now to the first entry of the row, in column order,
// that lies ahead of now (an entry equal to now has passed); nullopt when
// none does.
std::optional<QTime> timeLeft(const ScheduleRow &row, QTime now);

// What the countdown aims at from now: the time left to the next entry of the
// row, or, when none lies ahead, to the coming midnight, where the next day's
// row takes over. At most 23:59:59: from 0:00:00 the whole day cannot be shown.
QTime countdownFrom(const ScheduleRow &row, QTime now);

// The period end the countdown runs to from now: the first entry of the row
// ahead of now, as timeLeft() finds it; nullopt when the countdown runs to an
// entry of 23:59:00 (a period the day does not have) or to midnight.
std::optional<QTime> periodEndAhead(const ScheduleRow &row, QTime now);

// The quiet lesson: whether the window shows the period's end in place of
// the countdown, with left still to go: while more than quietMinutes (0:
// off) are left.
bool showsEndInstead(QTime left, int quietMinutes);

// "9:40 下课", "11:30 结束": the hour and minutes of a period end, and a word.
QString periodEndText(QTime end, QStringView word);
