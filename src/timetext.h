// SPDX-License-Identifier: MIT
// Time of day as Kavrel handles it: its text form, parsing, cutting to whole
// seconds, and the weekday index of a date.
//
// Times are QTime values. Every value that is compared or stepped is a whole
// number of seconds, so comparisons are exact, also at their bounds.
#pragma once

#include <QDate>
#include <QString>
#include <QTime>

#include <optional>

// "H:mm:ss" in 24 hours, whatever the locale, so the schedule file reads the
// same on every machine. Milliseconds are cut off, never rounded.
QString formatTime(QTime time);

// hour [":" minutes [":" seconds]], each one or more decimal digits; blanks
// (spaces) may stand before each number, before each colon and at the end.
// Hours below 24, minutes and seconds below 60. Anything else fails.
std::optional<QTime> parseTime(QStringView text);

// A time as a user types it into a time field: hours (one or two digits),
// minutes and optionally seconds (two digits each), joined by colons, blanks
// allowed at the ends; full-width digits and colons (as a Chinese input method
// gives them) count as their ASCII forms. "7:50", "07:50:00", "７：５０".
// A lone number or a one-digit minute is no whole time: it fails.
std::optional<QTime> typedTime(QStringView text);

// The same as formatting and parsing back: the time of day cut down to the
// whole second.
QTime cutToSeconds(QTime time);

// 0 for Sunday, 1 for Monday, ... 6 for Saturday.
int weekdayIndex(QDate date);

// Parses one of the program's own fixed texts; these always parse.
QTime fixedTime(QStringView text);
