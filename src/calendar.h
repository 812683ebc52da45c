// SPDX-License-Identifier: MIT
// The term's calendar, the schedule file's [日历] section: lines of a date or
// a range of dates, each giving the weekday the dates are taught as, no
// classes (放假), or a timetable of sections of its own ([考试], [夏季星期1]).
// Reading the lines, the row a date follows, and the words that show it.
// Pure: no clock, no widget, no file; the schedule's owner holds one.
//
// Two questions are answered for a date, each by the lines that cover it:
// the day (weekday and 放假 lines) and the timetable (timetable lines).
// Among lines of one question, the one covering fewer dates wins; of two
// covering as many, the one further down.
#pragma once

#include "bell.h"
#include "profile.h"
#include "schedule.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

QString calendarSection();  // 日历
QString holidayWord();      // 放假

// A line of [日历] as the calendar reads it; its text is the profile's
// (Profile::keyLines, in the same order).
struct CalendarLine
{
    enum class Kind { Weekday, Holiday, Timetable, Unrecognised };

    Kind kind = Kind::Unrecognised;
    QDate from;     // both ends included; invalid for an unrecognised line
    QDate to;
    int weekday = -1;  // Weekday: the weekday index taught
    int timetable = -1; // Timetable: index into Calendar::timetables()

    qint64 days() const { return from.daysTo(to) + 1; }
    bool covers(QDate date) const { return kind != Kind::Unrecognised && from <= date && date <= to; }
};

// The rows of a timetable as its sections give them: [name星期n] for
// weekday n where it exists, else [name] where that exists.
struct Timetable
{
    QString name;
    std::optional<ScheduleRow> every;
    std::array<std::optional<ScheduleRow>, kWeekdays> days {};

    // The row for a weekday, falling back to the week's own.
    ScheduleRow rowFor(int weekday, const Schedule &week) const;
    // Whether a row of its own serves the weekday.
    bool servesWeekday(int weekday) const;
};

// What the calendar says of one date.
struct CalendarDay
{
    int dayLine = -1;       // the winning weekday or 放假 line, -1 for none
    int timetableLine = -1; // the winning timetable line, -1 for none
};

// A date's text in a key: 1900-9999, exactly four ASCII digits of year, one
// or two of month and of day, each part after the first following '-' or
// '/'. nullopt for anything else, impossible dates included.
std::optional<QDate> parseCalendarDate(QStringView text);
// A date, or two joined by '~' with any blanks around it, the first not
// after the second. false for anything else.
bool parseCalendarKey(QStringView text, QDate *from, QDate *to);
// "2027-02-07", or "2027-01-25~2027-02-20" for a range: zero-padded.
QString formatCalendarKey(QDate from, QDate to);
// 0..6 for 星期0..星期6, 星期日, 星期天, 星期一..星期六; -1 for anything else.
int parseWeekdayWord(QStringView text);
// Names that can never be a timetable's: empty, 日历, Kavrel in any case,
// and the weekday words.
bool isReservedName(QStringView name);

class Calendar
{
public:
    Calendar() = default;
    // The [日历] lines of the profile; a timetable's rows are read from its
    // sections as the week's are, with the same 23:59:00 for what is missing.
    static Calendar fromProfile(const Profile &profile);

    const QList<CalendarLine> &lines() const { return m_lines; }
    const QList<Timetable> &timetables() const { return m_timetables; }
    bool isEmpty() const { return m_lines.isEmpty(); }

    CalendarDay dayOn(QDate date) const;
    // The row the date follows: the day from the swap where it holds on the
    // date, else from the calendar, else the date's own weekday; its row from
    // the calendar's timetable for the date, else from the week.
    ScheduleRow rowOn(QDate date, const DaySwap &swap, const Schedule &week) const;
    // The weekday the calendar teaches the date as, when a weekday line decides it; -1 otherwise.
    int weekdayOn(QDate date) const;
    // "日历：放假", "日历：星期五", "日历：考试", "日历：夏季 星期五", or empty when
    // the calendar changes nothing on the date. While a swap holds, only the timetable shows.
    QString stateLine(QDate date, const DaySwap &swap) const;
    // The name of the timetable the calendar gives the date, where it gives
    // one and the date has classes; empty otherwise.
    QString timetableNameOn(QDate date, const DaySwap &swap) const;
    // The lines that decide the date: the winners of both questions; while
    // a swap holds on it, the day is the swap's and only the timetable's line counts.
    QList<int> decidingLines(QDate date, const DaySwap &swap = DaySwap()) const;

    // "2027-01-25 星期一 至 2027-02-20 星期六　放假", "2027-05-08 星期六　按星期一":
    // the dates with their weekdays and what they give; an unrecognised line
    // as its text reads.
    QString describe(int line, const Profile::KeyLine &text) const;

private:
    QList<CalendarLine> m_lines;
    QList<Timetable> m_timetables;
};

// The timetable names the profile's sections give: [name] and [name星期n]
// for a name that is not reserved, each once, in file order.
QStringList timetableNames(const Profile &profile);

// Edits of [日历] and of timetables, as the calendar's dialog makes them.
// Each changes only the lines it must.

// Sets the line of the dates' key (formatCalendarKey) to value: the first
// line of that key gets the value in place, else a line is added at the end
// of [日历], which is created at the end of the file when missing.
void setCalendarLine(Profile &profile, QDate from, QDate to, const QString &value);
// Removes the first line of [日历] with the line's key and value.
void removeCalendarLine(Profile &profile, const Profile::KeyLine &line);
// [name] for every weekday (weekday -1), [name星期n] for one.
QString timetableSection(const QString &name, int weekday);
// A name a timetable can be written under: not reserved, no '[', ']', '=' or
// line break, no blanks at its ends.
bool isWritableTimetableName(const QString &name);
