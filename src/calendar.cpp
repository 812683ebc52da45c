// SPDX-License-Identifier: MIT
// The calendar's lines and the row of a date.
#include "calendar.h"

#include "profile.h"
#include "schedulefile.h"
#include "timetext.h"

#include <QSet>

#include <algorithm>

namespace {

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// The blanks the schedule file's reads pass over.
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\v' || u == u'\f' || u == 0x1A;
}

QStringView trimmedBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// One or two digits from pos; the number, or -1. pos moves past them.
int smallNumber(QStringView text, qsizetype &pos)
{
    int value = 0;
    const qsizetype begin = pos;
    while (pos < text.size() && pos - begin < 2 && isAsciiDigit(text[pos]))
        value = value * 10 + (text[pos++].unicode() - u'0');
    return pos == begin ? -1 : value;
}

bool isDateSeparator(QChar c)
{
    return c == u'-' || c == u'/';
}

QString foldedKey(const QString &key)
{
    QString folded = key;
    for (QChar &c : folded) {
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(char16_t(c.unicode() + (u'a' - u'A')));
    }
    return folded;
}

QString weekdayInSection(int weekday)
{
    return QStringLiteral("星期") + QString::number(weekday);
}

} // namespace

QString calendarSection()
{
    return QStringLiteral("日历");
}

QString holidayWord()
{
    return QStringLiteral("放假");
}

std::optional<QDate> parseCalendarDate(QStringView text)
{
    if (text.size() < 8)
        return std::nullopt;
    int year = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        if (!isAsciiDigit(text[i]))
            return std::nullopt;
        year = year * 10 + (text[i].unicode() - u'0');
    }
    qsizetype pos = 4;
    if (!isDateSeparator(text[pos++]))
        return std::nullopt;
    const int month = smallNumber(text, pos);
    if (month < 0 || pos >= text.size() || !isDateSeparator(text[pos++]))
        return std::nullopt;
    const int day = smallNumber(text, pos);
    if (day < 0 || pos != text.size() || year < 1900)
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

bool parseCalendarKey(QStringView text, QDate *from, QDate *to)
{
    const qsizetype tilde = text.indexOf(u'~');
    if (tilde < 0) {
        const std::optional<QDate> date = parseCalendarDate(trimmedBlanks(text));
        if (!date)
            return false;
        *from = *to = *date;
        return true;
    }
    const std::optional<QDate> first = parseCalendarDate(trimmedBlanks(text.left(tilde)));
    const std::optional<QDate> last = parseCalendarDate(trimmedBlanks(text.mid(tilde + 1)));
    if (!first || !last || *last < *first)
        return false;
    *from = *first;
    *to = *last;
    return true;
}

QString formatCalendarKey(QDate from, QDate to)
{
    const QString first = from.toString(QStringLiteral("yyyy-MM-dd"));
    if (from == to)
        return first;
    return first + QLatin1Char('~') + to.toString(QStringLiteral("yyyy-MM-dd"));
}

int parseWeekdayWord(QStringView text)
{
    if (text.size() != 3 || !text.startsWith(u"星期"))
        return -1;
    const char16_t last = text[2].unicode();
    if (last >= u'0' && last <= u'6')
        return last - u'0';
    static const char16_t words[kWeekdays] = {u'日', u'一', u'二', u'三', u'四', u'五', u'六'};
    for (int i = 0; i < kWeekdays; ++i) {
        if (last == words[i])
            return i;
    }
    return last == u'天' ? 0 : -1;
}

bool isReservedName(QStringView name)
{
    return name.isEmpty() || name == calendarSection()
        || name.compare(programSection(), Qt::CaseInsensitive) == 0 || parseWeekdayWord(name) >= 0;
}

ScheduleRow Timetable::rowFor(int weekday, const Schedule &week) const
{
    if (const auto &own = days[static_cast<std::size_t>(weekday)])
        return *own;
    if (every)
        return *every;
    return week[static_cast<std::size_t>(weekday)];
}

bool Timetable::servesWeekday(int weekday) const
{
    return every.has_value() || days[static_cast<std::size_t>(weekday)].has_value();
}

Calendar Calendar::fromProfile(const Profile &profile)
{
    Calendar calendar;
    const QList<Profile::KeyLine> keyLines = profile.keyLines(calendarSection());
    if (keyLines.isEmpty())
        return calendar;
    calendar.m_lines.reserve(keyLines.size());
    QSet<QString> seenKeys;
    seenKeys.reserve(keyLines.size());
    // Each value is looked up once: a term repeats a few names many times.
    QHash<QString, int> timetableOf;
    for (const Profile::KeyLine &keyLine : keyLines) {
        CalendarLine line;
        line.key = keyLine.name;
        line.value = keyLine.value;
        line.hasEquals = keyLine.hasEquals;
        calendar.m_lines.append(line);
        CalendarLine &added = calendar.m_lines.last();

        // The first line of a key is the one the platform's reader finds.
        const qsizetype known = seenKeys.size();
        seenKeys.insert(foldedKey(keyLine.name));
        if (seenKeys.size() == known || !keyLine.hasEquals)
            continue;
        QDate from;
        QDate to;
        if (!parseCalendarKey(keyLine.name, &from, &to))
            continue;

        if (const int weekday = parseWeekdayWord(keyLine.value); weekday >= 0) {
            added.kind = CalendarLine::Kind::Weekday;
            added.weekday = weekday;
        } else if (keyLine.value == holidayWord()) {
            added.kind = CalendarLine::Kind::Holiday;
        } else if (!isReservedName(keyLine.value)) {
            auto found = timetableOf.find(keyLine.value);
            if (found == timetableOf.end()) {
                Timetable timetable;
                timetable.name = keyLine.value;
                bool exists = false;
                if (profile.hasSection(keyLine.value)) {
                    timetable.every = rowFromProfile(profile, keyLine.value);
                    exists = true;
                }
                for (int weekday = 0; weekday < kWeekdays; ++weekday) {
                    const QString section = keyLine.value + weekdayInSection(weekday);
                    if (profile.hasSection(section)) {
                        timetable.days[static_cast<std::size_t>(weekday)] = rowFromProfile(profile, section);
                        exists = true;
                    }
                }
                int index = -1;
                if (exists) {
                    index = int(calendar.m_timetables.size());
                    calendar.m_timetables.append(timetable);
                }
                found = timetableOf.insert(keyLine.value, index);
            }
            if (*found < 0)
                continue;
            added.kind = CalendarLine::Kind::Timetable;
            added.timetable = *found;
        } else {
            continue;
        }
        added.from = from;
        added.to = to;
    }
    return calendar;
}

CalendarDay Calendar::dayOn(QDate date) const
{
    CalendarDay day;
    qint64 dayLength = 0;
    qint64 timetableLength = 0;
    for (int i = 0; i < m_lines.size(); ++i) {
        const CalendarLine &line = m_lines.at(i);
        if (!line.covers(date))
            continue;
        // Fewer dates win; as many, the later line.
        const qint64 length = line.days();
        if (line.kind == CalendarLine::Kind::Timetable) {
            if (day.timetableLine < 0 || length <= timetableLength) {
                day.timetableLine = i;
                timetableLength = length;
            }
        } else if (day.dayLine < 0 || length <= dayLength) {
            day.dayLine = i;
            dayLength = length;
        }
    }
    return day;
}

ScheduleRow Calendar::rowOn(QDate date, const DaySwap &swap, const Schedule &week) const
{
    const CalendarDay day = dayOn(date);
    int weekday = weekdayIndex(date);
    if (swap.holdsOn(date)) {
        weekday = swap.row;
    } else if (day.dayLine >= 0) {
        const CalendarLine &line = m_lines.at(day.dayLine);
        if (line.kind == CalendarLine::Kind::Holiday)
            return noClasses();
        weekday = line.weekday;
    }
    if (day.timetableLine >= 0)
        return m_timetables.at(m_lines.at(day.timetableLine).timetable).rowFor(weekday, week);
    return week[static_cast<std::size_t>(weekday)];
}

int Calendar::weekdayOn(QDate date) const
{
    const CalendarDay day = dayOn(date);
    if (day.dayLine < 0 || m_lines.at(day.dayLine).kind != CalendarLine::Kind::Weekday)
        return -1;
    return m_lines.at(day.dayLine).weekday;
}

QString Calendar::stateLine(QDate date, const DaySwap &swap) const
{
    if (m_lines.isEmpty())
        return QString();
    const CalendarDay day = dayOn(date);
    QStringList parts;
    if (day.timetableLine >= 0)
        parts += m_timetables.at(m_lines.at(day.timetableLine).timetable).name;
    if (!swap.holdsOn(date) && day.dayLine >= 0) {
        const CalendarLine &line = m_lines.at(day.dayLine);
        if (line.kind == CalendarLine::Kind::Holiday)
            return QStringLiteral("日历：") + holidayWord();
        // A weekday line that keeps the date's own weekday changes nothing,
        // unless it takes the date out of a holiday around it.
        const bool inHoliday = std::any_of(m_lines.cbegin(), m_lines.cend(), [date](const CalendarLine &other) {
            return other.kind == CalendarLine::Kind::Holiday && other.covers(date);
        });
        if (line.weekday != weekdayIndex(date) || inHoliday)
            parts += weekdayName(line.weekday);
    }
    if (parts.isEmpty())
        return QString();
    return QStringLiteral("日历：") + parts.join(QLatin1Char(' '));
}

QList<int> Calendar::decidingLines(QDate date) const
{
    const CalendarDay day = dayOn(date);
    QList<int> lines;
    if (day.dayLine >= 0)
        lines += day.dayLine;
    if (day.timetableLine >= 0)
        lines += day.timetableLine;
    std::sort(lines.begin(), lines.end());
    return lines;
}

QString Calendar::describe(const CalendarLine &line, const QList<Timetable> &timetables)
{
    QString dates = line.from.toString(QStringLiteral("yyyy-MM-dd"));
    if (line.to != line.from)
        dates += QStringLiteral(" 至 ") + line.to.toString(QStringLiteral("yyyy-MM-dd"));
    QString gives;
    switch (line.kind) {
    case CalendarLine::Kind::Weekday:
        gives = weekdayName(line.weekday);
        break;
    case CalendarLine::Kind::Holiday:
        gives = holidayWord();
        break;
    case CalendarLine::Kind::Timetable:
        gives = timetables.at(line.timetable).name;
        break;
    case CalendarLine::Kind::Unrecognised:
        return line.hasEquals ? line.key + QLatin1Char('=') + line.value : line.key;
    }
    return dates + QChar(0x3000) + gives;
}

QStringList timetableNames(const Profile &profile)
{
    QStringList names;
    QSet<QString> seen;
    for (const QString &section : profile.sectionNames()) {
        QString name = section;
        // [夏季星期1] gives 夏季.
        if (section.size() > 3) {
            const QStringView tail = QStringView(section).right(3);
            if (tail.startsWith(u"星期") && tail[2].unicode() >= u'0' && tail[2].unicode() <= u'6')
                name = section.left(section.size() - 3);
        }
        if (isReservedName(name) || seen.contains(foldedKey(name)))
            continue;
        seen.insert(foldedKey(name));
        names += name;
    }
    return names;
}

void setCalendarLine(Profile &profile, QDate from, QDate to, const QString &value)
{
    profile.setValue(calendarSection(), formatCalendarKey(from, to), value);
}

void removeCalendarLine(Profile &profile, const CalendarLine &line)
{
    const QString key = foldedKey(line.key);
    const QList<Profile::KeyLine> lines = profile.keyLines(calendarSection());
    for (int i = 0; i < lines.size(); ++i) {
        const Profile::KeyLine &candidate = lines.at(i);
        if (foldedKey(candidate.name) == key && candidate.value == line.value && candidate.hasEquals == line.hasEquals) {
            profile.removeKeyLine(calendarSection(), i);
            return;
        }
    }
}

QString timetableSection(const QString &name, int weekday)
{
    return weekday < 0 ? name : name + weekdayInSection(weekday);
}

bool isWritableTimetableName(const QString &name)
{
    if (isReservedName(name) || trimmedBlanks(name) != name || name.trimmed() != name)
        return false;
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) {
        return c == u'[' || c == u']' || c == u'=' || c == u'\r' || c == u'\n' || c.unicode() == 0;
    });
}
