// SPDX-License-Identifier: MIT
// The calendar's lines and the row of a date.
#include "calendar.h"

#include "profile.h"
#include "schedulefile.h"
#include "timetext.h"

#include <QSet>

#include <algorithm>

namespace {

// The blanks the schedule file's reads pass over.
bool isBlank(QChar c)
{
    // Only these count as blanks: an ideographic space or other Unicode space stays in the text,
    // and a date key padded with one is then refused by dateIn(), which wants a digit first.
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\v' || u == u'\f' || u == 0x1A;
}

// Works on QStringView and QLatin1String alike. The result is a view into the caller's storage, so
// that text must outlive it. Text of blanks alone gives an empty view, since begin stops at end
// and the second loop does not run.
template<typename View>
View trimmedBlanks(View text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(QChar(text.at(begin).unicode())))
        ++begin;
    while (end > begin && isBlank(QChar(text.at(end - 1).unicode())))
        --end;
    return text.mid(begin, end - begin);
}

// pos must lie inside text; the callers check the length first. Only ASCII digits count, so
// full-width ones make a date unreadable.
template<typename View>
bool isDigitAt(View text, qsizetype pos)
{
    return text[pos].unicode() >= u'0' && text[pos].unicode() <= u'9';
}

// One or two digits from pos; the number, or -1. pos moves past them.
template<typename View>
int smallNumber(View text, qsizetype &pos)
{
    // A third digit is left unread for the caller to stumble on: in 2027-051-8 this gives 5 and
    // leaves pos at the 1, where dateIn() wants a separator.
    int value = 0;
    const qsizetype begin = pos;
    while (pos < text.size() && pos - begin < 2 && isDigitAt(text, pos))
        value = value * 10 + (text[pos++].unicode() - u'0');
    return pos == begin ? -1 : value;
}

// Each separator is judged by itself, so 2027-5/8 reads as a date too. pos must lie inside text.
template<typename View>
bool isDateSeparatorAt(View text, qsizetype pos)
{
    return text[pos].unicode() == u'-' || text[pos].unicode() == u'/';
}

// The text forms the key is read in: the decoded text, or the file's bytes
// themselves when they are ASCII.
template<typename View>
std::optional<QDate> dateIn(View text)
{
    // The shortest date, such as 2027-5-8, has eight characters. This check is what lets the four
    // year digits and the first separator be read below without testing the length again.
    if (text.size() < 8)
        return std::nullopt;
    int year = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        if (!isDigitAt(text, i))
            return std::nullopt;
        year = year * 10 + (text[i].unicode() - u'0');
    }
    qsizetype pos = 4;
    if (!isDateSeparatorAt(text, pos++))
        return std::nullopt;
    const int month = smallNumber(text, pos);
    if (month < 0 || pos >= text.size() || !isDateSeparatorAt(text, pos++))
        return std::nullopt;
    const int day = smallNumber(text, pos);
    // The whole text must be used up, so anything after the day refuses it. The month has to be
    // within 1 to 12 before it indexes monthDays below.
    if (day < 0 || pos != text.size() || year < 1900 || month < 1 || month > 12 || day < 1)
        return std::nullopt;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static const int monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > monthDays[month - 1] + (month == 2 && leap ? 1 : 0))
        return std::nullopt;
    // The Julian day by the proleptic Gregorian rule: a long calendar is read
    // at every start-up, and this is a fraction of QDate's general path.
    const int a = (14 - month) / 12;
    // Years are counted from March, so that a leap day falls at the end: a is 1 for January and
    // February, which become months 10 and 11 of the year before, and 0 otherwise. For 2027-05-08,
    // a = 0, y = 6827 and m = 2; (153 * 2 + 2) / 5 gives 61 days before May, and the sum is
    // 2461534.
    const qint64 y = year + 4800 - a;
    const int m = month + 12 * a - 3;
    return QDate::fromJulianDay((153 * m + 2) / 5 + day + 365 * y + y / 4 - y / 100 + y / 400 - 32045);
}

// Reads a key of one date, or of two joined by a tilde with blanks allowed around each. A single
// date sets both ends to itself. from and to are written only on success. A second tilde falls
// into the last half, which then is no date.
template<typename View>
bool keyIn(View text, QDate *from, QDate *to)
{
    qsizetype tilde = 0;
    while (tilde < text.size() && text[tilde].unicode() != u'~')
        ++tilde;
    if (tilde == text.size()) {
        const std::optional<QDate> date = dateIn(trimmedBlanks(text));
        if (!date)
            return false;
        *from = *to = *date;
        return true;
    }
    const std::optional<QDate> first = dateIn(trimmedBlanks(text.mid(0, tilde)));
    const std::optional<QDate> last = dateIn(trimmedBlanks(text.mid(tilde + 1)));
    // A range that runs backwards is refused, not turned round, so a key that was read always has
    // from no later than to.
    if (!first || !last || *last < *first)
        return false;
    *from = *first;
    *to = *last;
    return true;
}

bool isAscii(const QByteArray &bytes)
{
    // The cast matters where char is signed: a byte such as 0xE6 would otherwise be negative and
    // pass as less than 0x80.
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; });
}

// Folds A to Z alone; other letters that have case stay distinct. Names must be folded here both
// when put into a set and when looked up in it.
QString foldedKey(const QString &key)
{
    // Dates hold no letters: most keys are their own folded form, and share it.
    const auto upper = [](QChar c) { return c.unicode() >= u'A' && c.unicode() <= u'Z'; };
    if (std::none_of(key.cbegin(), key.cend(), upper))
        return key;
    QString folded = key;
    for (QChar &c : folded) {
        if (upper(c))
            c = QChar(char16_t(c.unicode() + (u'a' - u'A')));
    }
    return folded;
}

// Section names carry the weekday as a digit, 0 for Sunday. The written-out form that
// parseWeekdayWord() also takes is not made here, nor split off by timetableNames().
QString weekdayInSection(int weekday)
{
    return QStringLiteral("星期") + QString::number(weekday);
}

} // namespace

QString calendarSection()
{
    return QStringLiteral("日历");
}

// Serves both as the value meaningOf() compares with exactly and as the word shown to the user, so
// changing it also changes which calendar files are understood.
QString holidayWord()
{
    return QStringLiteral("放假");
}

// Unlike parseCalendarKey(), this trims nothing: a blank before or after the date gives no date.
std::optional<QDate> parseCalendarDate(QStringView text)
{
    return dateIn(text);
}

bool parseCalendarKey(QStringView text, QDate *from, QDate *to)
{
    return keyIn(text, from, to);
}

// Gives the form keyIn() reads back, provided from is not after to. The same day twice gives one
// date without a tilde.
QString formatCalendarKey(QDate from, QDate to)
{
    const QString first = from.toString(QStringLiteral("yyyy-MM-dd"));
    if (from == to)
        return first;
    return first + QLatin1Char('~') + to.toString(QStringLiteral("yyyy-MM-dd"));
}

// 星期1 and 星期一 both give 1; 星期0, 星期日 and 星期天 all give 0; 星期7 gives -1.
int parseWeekdayWord(QStringView text)
{
    if (text.size() != 3 || !text.startsWith(u"星期"))
        return -1;
    const char16_t last = text[2].unicode();
    if (last >= u'0' && last <= u'6')
        return last - u'0';
    // The position of a word is the number returned, so the order must stay Sunday first.
    static const char16_t words[kWeekdays] = {u'日', u'一', u'二', u'三', u'四', u'五', u'六'};
    for (int i = 0; i < kWeekdays; ++i) {
        if (last == words[i])
            return i;
    }
    return last == u'天' ? 0 : -1;
}

// The names no timetable can have, because their sections or values already mean something else.
// Weekday words count in both forms, with a digit or written out.
bool isReservedName(QStringView name)
{
    return name.isEmpty() || name == calendarSection()
        || name.compare(programSection(), Qt::CaseInsensitive) == 0 || parseWeekdayWord(name) >= 0;
}

// The most particular row wins: the weekday's own section, then the timetable's section for all
// days, then the ordinary week. A timetable with only [夏季星期1] thus changes Mondays and leaves the
// rest to week. weekday must be 0 to 6.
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

namespace {

// What a value gives, once for each text a calendar holds.
struct Meaning
{
    // An empty Meaning is an unrecognised one, which is what the bare returns in meaningOf() rely
    // on.
    CalendarLine::Kind kind = CalendarLine::Kind::Unrecognised;
    int weekday = -1;
    // An index into the calendar's timetables, not a pointer, because that list still grows while
    // lines are read.
    int timetable = -1;
};

// names: the folded names a timetable may go by (its sections' names, and
// the names timetableNames() gives), so that a value naming none costs one
// look-up, not eight.
Meaning meaningOf(const QString &value, const Profile &profile, const QSet<QString> &names,
                  QList<Timetable> &timetables)
{
    // Has to come before the test for reserved names, which would turn weekday words away as
    // unrecognised.
    if (const int weekday = parseWeekdayWord(value); weekday >= 0)
        return {CalendarLine::Kind::Weekday, weekday, -1};
    if (value == holidayWord())
        return {CalendarLine::Kind::Holiday, -1, -1};
    if (isReservedName(value) || !names.contains(foldedKey(value)))
        return {};
    Timetable timetable;
    timetable.name = value;
    bool exists = false;
    if (profile.hasSection(value)) {
        timetable.every = rowFromProfile(profile, value);
        exists = true;
    }
    for (int weekday = 0; weekday < kWeekdays; ++weekday) {
        const QString section = value + weekdayInSection(weekday);
        if (profile.hasSection(section)) {
            timetable.days[static_cast<std::size_t>(weekday)] = rowFromProfile(profile, section);
            exists = true;
        }
    }
    // Nothing is appended unless a section was found, so each timetable in the list has at least
    // one row of its own.
    if (!exists)
        return {};
    timetables.append(timetable);
    return {CalendarLine::Kind::Timetable, -1, int(timetables.size() - 1)};
}

} // namespace

Calendar Calendar::fromProfile(const Profile &profile)
{
    Calendar calendar;
    // A term repeats a few values many times: each text is looked at once.
    QHash<QByteArray, Meaning> meanings;
    // A value names a timetable through [name] or [name星期n]: each
    // section's whole name counts, as well as the name it gives as a
    // weekday's section ([夏季星期1] is [name] of 夏季星期1 too).
    QSet<QString> names;
    for (const QString &name : timetableNames(profile))
        names.insert(foldedKey(name));
    for (const QString &section : profile.sectionNames())
        names.insert(foldedKey(section));
    // The first line of a key is the one the platform's reader finds. Keys
    // of dates hold no letters to fold, so their bytes name them: one look-up
    // a line, however often a key or its dates repeat.
    QSet<QByteArray> keys;
    const qsizetype count = profile.keyLineCount(calendarSection());
    calendar.m_lines.reserve(count);
    keys.reserve(count);
    profile.forEachKeyLine(calendarSection(), [&](const Profile::RawKeyLine &raw) {
        // Every key line gets an entry before anything is checked, and the early returns leave it
        // as it was made. Positions in m_lines therefore match the section's key lines, which
        // describe() and decidingLines() depend on.
        const int index = int(calendar.m_lines.size());
        calendar.m_lines.append(CalendarLine());
        if (!raw.hasEquals)
            return;
        QDate from;
        QDate to;
        // ASCII bytes are parsed where they lie, sparing a decode for each line. In the other case
        // the decoded string is a temporary that lives until keyIn() returns, which is long enough
        // as only dates are kept.
        const bool dates = profile.keepsAscii() && isAscii(raw.name)
            ? keyIn(QLatin1String(raw.name.constData(), raw.name.size()), &from, &to)
            : keyIn(QStringView(profile.decodeText(raw.name)), &from, &to);
        if (!dates)
            return;
        // An unchanged size after the insert means the key was there already, and the later line
        // is dropped. The key is claimed before its value is looked at, so a first line with an
        // unrecognised value still shuts out a second. Keys are compared as written: 2027-5-8 and
        // 2027-05-08 are two keys, and dayOn() settles between them.
        const qsizetype before = keys.size();
        keys.insert(raw.name);
        if (keys.size() == before)
            return;

        auto meaning = meanings.constFind(raw.value);
        if (meaning == meanings.cend())
            meaning = meanings.insert(raw.value, meaningOf(profile.decodeText(raw.value), profile, names, calendar.m_timetables));
        if (meaning->kind == CalendarLine::Kind::Unrecognised)
            return;
        CalendarLine &line = calendar.m_lines[index];
        line.kind = meaning->kind;
        line.weekday = meaning->weekday;
        line.timetable = meaning->timetable;
        line.from = from;
        line.to = to;
    });
    return calendar;
}

// Picks two lines independently: one saying which day it is (weekday or holiday) and one saying
// which timetable holds. A one-day weekday line inside a five-day holiday wins the day, while a
// term-long timetable line still applies beside it.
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
            // The lengths start at 0, so the first covering line gets in through the test for a
            // negative index, not by its length.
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
    // A swap outranks the calendar's weekday and holiday lines, so a date swapped within a holiday
    // has classes. The timetable line is not affected by it.
    if (swap.holdsOn(date)) {
        weekday = swap.row;
    } else if (day.dayLine >= 0) {
        const CalendarLine &line = m_lines.at(day.dayLine);
        if (line.kind == CalendarLine::Kind::Holiday)
            return noClasses();
        weekday = line.weekday;
    }
    // The timetable is asked for the weekday arrived at above, not the date's own: a Saturday
    // worked as a Monday gets the timetable's Monday row.
    if (day.timetableLine >= 0)
        return m_timetables.at(m_lines.at(day.timetableLine).timetable).rowFor(weekday, week);
    return week[static_cast<std::size_t>(weekday)];
}

// Gives -1 for a holiday as well as for a date without a day line. Swaps are not considered.
int Calendar::weekdayOn(QDate date) const
{
    const CalendarDay day = dayOn(date);
    if (day.dayLine < 0 || m_lines.at(day.dayLine).kind != CalendarLine::Kind::Weekday)
        return -1;
    return m_lines.at(day.dayLine).weekday;
}

// Empty when the calendar changes nothing on the date. A holiday stands alone in the text, without
// the timetable's name, as rowOn() does not use the timetable then.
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
        // 2027-05-04 is a Tuesday: a line making it 星期二 is passed over on an ordinary week, but
        // named when a holiday line covers the date.
        if (line.weekday != weekdayIndex(date) || inHoliday)
            parts += weekdayName(line.weekday);
    }
    if (parts.isEmpty())
        return QString();
    return QStringLiteral("日历：") + parts.join(QLatin1Char(' '));
}

// Follows the precedence of rowOn(): on a holiday no timetable is named, unless a swap holds on
// the date.
QString Calendar::timetableNameOn(QDate date, const DaySwap &swap) const
{
    const CalendarDay day = dayOn(date);
    if (day.timetableLine < 0)
        return QString();
    if (!swap.holdsOn(date) && day.dayLine >= 0 && m_lines.at(day.dayLine).kind == CalendarLine::Kind::Holiday)
        return QString();
    return m_timetables.at(m_lines.at(day.timetableLine).timetable).name;
}

QList<int> Calendar::decidingLines(QDate date, const DaySwap &swap) const
{
    const CalendarDay day = dayOn(date);
    QList<int> lines;
    if (day.dayLine >= 0 && !swap.holdsOn(date))
        lines += day.dayLine;
    if (day.timetableLine >= 0)
        lines += day.timetableLine;
    // The day line may stand after the timetable line in the file; callers get the positions in
    // file order.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// index and text must belong to the same key line. text is used only for a line that was not
// recognised, which is shown as it was written.
QString Calendar::describe(int index, const Profile::KeyLine &text) const
{
    const CalendarLine &line = m_lines.at(index);
    // Each date with its own weekday: the office sees that 2027-05-08 is a
    // Saturday before it makes it a Monday.
    const auto dated = [](QDate date) -> QString {
        return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + weekdayName(weekdayIndex(date));
    };
    QString dates = dated(line.from);
    if (line.to != line.from)
        dates += QStringLiteral(" 至 ") + dated(line.to);
    QString gives;
    switch (line.kind) {
    case CalendarLine::Kind::Weekday:
        gives = QStringLiteral("按") + weekdayName(line.weekday);
        break;
    case CalendarLine::Kind::Holiday:
        gives = holidayWord();
        break;
    case CalendarLine::Kind::Timetable:
        gives = m_timetables.at(line.timetable).name;
        break;
    case CalendarLine::Kind::Unrecognised:
        return text.hasEquals ? text.name + QLatin1Char('=') + text.value : text.name;
    }
    return dates + QChar(0x3000) + gives;
}

// Names come in the order of their first section and in its spelling. [夏季] and [夏季星期1] together
// give 夏季 once.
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

// Changes the profile alone; a Calendar built earlier keeps its lines until fromProfile() is run
// again.
void setCalendarLine(Profile &profile, QDate from, QDate to, const QString &value)
{
    profile.setValue(calendarSection(), formatCalendarKey(from, to), value);
}

// The line is found again by its content, so a position that has shifted since it was read does no
// harm. Of several equal lines the first goes, and when none matches the profile stays as it is.
void removeCalendarLine(Profile &profile, const Profile::KeyLine &line)
{
    const QString key = foldedKey(line.name);
    const QList<Profile::KeyLine> lines = profile.keyLines(calendarSection());
    for (int i = 0; i < lines.size(); ++i) {
        const Profile::KeyLine &candidate = lines.at(i);
        if (foldedKey(candidate.name) == key && candidate.value == line.value && candidate.hasEquals == line.hasEquals) {
            profile.removeKeyLine(calendarSection(), i);
            return;
        }
    }
}

// A negative weekday stands for the section that serves all days. These are the same names
// meaningOf() looks for.
QString timetableSection(const QString &name, int weekday)
{
    return weekday < 0 ? name : name + weekdayInSection(weekday);
}

bool isWritableTimetableName(const QString &name)
{
    // The two trims differ: QString::trimmed() also takes Unicode spaces such as the ideographic
    // one, while trimmedBlanks() takes the file's own set. A name must come through both
    // unchanged.
    if (isReservedName(name) || trimmedBlanks(QStringView(name)) != QStringView(name) || name.trimmed() != name)
        return false;
    // These characters would end or split the section's header line, or the calendar line that
    // names the timetable.
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) {
        return c == u'[' || c == u']' || c == u'=' || c == u'\r' || c == u'\n' || c.unicode() == 0;
    });
}
