// SPDX-License-Identifier: MIT
// The term's calendar on its own: which row a date follows, what the menu
// says of it, how its lines are described, and that no input breaks it.
#include "calendar.h"
#include "profile.h"
#include "testsupport.h"
#include "timetext.h"

#include <QTest>

namespace {

// The week: weekday n's first period ends at 7:0n:00, so a row tells whose it is.
Schedule testWeek()
{
    Schedule week = allLate();
    // Rows count from Sunday: n = 0 is Sunday at 7:00:00 and n = 2 Tuesday at 7:02:00. Since the
    // minute is the weekday number, an expected time below names the row that was chosen.
    for (int n = 0; n < kWeekdays; ++n)
        week[static_cast<std::size_t>(n)][0] = QTime(7, n);
    return week;
}

// Timetables beside the calendar: 夏季 for every weekday and its own Friday,
// 考试 alike, 半日 for Wednesday alone, 坏 with nothing readable, exam in
// lower case, and the program's own section.
const char16_t kSections[] =
    u"[夏季星期5]\r\n第0节=8:05:00\r\n[夏季]\r\n第0节=8:00:00\r\n"
    u"[考试]\r\n第0节=10:00:00\r\n[考试星期5]\r\n第0节=10:05:00\r\n"
    u"[半日星期3]\r\n第0节=9:03:00\r\n"
    u"[坏]\r\n第0节=x\r\n第1节=25:00:00\r\n"
    u"[exam]\r\n第0节=11:00:00\r\n"
    u"[Kavrel]\r\n铃声偏移=0\r\n";

// Places the given lines in [日历] ahead of the sections above, so the tests can name 夏季, 考试 and the
// others as timetables that exist in the same file.
Profile profileWith(const QString &calendarLines)
{
    QString text = QStringLiteral("[日历]\r\n") + calendarLines;
    // With no lines given, no line break is added either, so the section header is followed
    // directly by the next section.
    if (!calendarLines.isEmpty())
        text += QStringLiteral("\r\n");
    // The BOM states the encoding outright, so the Chinese text is read as UTF-8 and not taken for
    // GBK.
    return Profile::fromBytes("\xEF\xBB\xBF" + (text + QString::fromUtf16(kSections)).toUtf8());
}

// What a row is: the first entry's time, or 无课 for a day without classes.
QString rowName(const ScheduleRow &row)
{
    // Only the first entry is looked at: the tests put their telling time in 第0节, and an invalid
    // time there stands for a whole day without classes.
    return row[0].isValid() ? formatTime(row[0]) : QStringLiteral("无课");
}

} // namespace

// Qt Test pairs a slot with its data by name: rowOnDate_data() fills the table, then rowOnDate()
// runs once per row of it. Renaming one of a pair without the other cuts the link. The class has
// no members, so the tests share no state and may run in any order.
class tst_Calendar : public QObject
{
    Q_OBJECT

private slots:
    void rowOnDate_data();
    void rowOnDate();
    void weekdayMark_data();
    void weekdayMark();
    void describedLines();
    void keysWritten_data();
    void keysWritten();
    void timetableNamesFromSections();
    void badInputNeverBreaks();
};

// The rows go from single lines to overlapping ones, then duplicate keys, names, spellings of
// dates, and last 今天按. A refused line shows as the weekday's own row together with an empty state
// line.
void tst_Calendar::rowOnDate_data()
{
    QTest::addColumn<QString>("lines"); // [日历]'s lines
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("swap");      // 今天按 on the date, -1 for none
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("state");

    const QDate tue(2027, 6, 8);
    // The values are streamed in the order of the columns above, and their types must match too,
    // or Qt Test stops at the row.
    const auto row = [](const char *name, const char16_t *lines, QDate date, int swap, const char *row,
                        const char16_t *state) {
        QTest::newRow(name) << QString::fromUtf16(lines) << date << swap << QString::fromUtf8(row)
                            << QString::fromUtf16(state);
    };
    // 2027-05-08 is a Saturday taught as a Friday within the summer range. One line gives the
    // timetable, the other the weekday, so together they lead to [夏季星期5] and 8:05:00.
    const char16_t *const summerSwap = u"2027-05-01~2027-09-30=夏季\r\n2027-05-08=星期五";
    // Ranges of very different lengths over the same dates: the summer has 153 days, the exam 3,
    // the holiday 27 and the taught Monday 1. The line order differs from the order of length, so
    // position alone cannot explain the results.
    const char16_t *const term = u"2027-05-01~2027-09-30=夏季\r\n2027-06-07~2027-06-09=考试\r\n"
                                 u"2027-01-25~2027-02-20=放假\r\n2027-02-07=星期一";

    row("no calendar lines", u"", tue, -1, "7:02:00", u"");
    row("weekday word", u"2027-05-08=星期五", QDate(2027, 5, 8), -1, "7:05:00", u"日历：星期五");
    row("weekday as the sections name it", u"2027-05-08=星期5", QDate(2027, 5, 8), -1, "7:05:00", u"日历：星期五");
    row("星期天 is Sunday", u"2027-06-08=星期天", tue, -1, "7:00:00", u"日历：星期日");
    // A range includes both its ends. The days just outside, 2027-01-24 and 2027-02-21, are both
    // Sundays, hence 7:00:00 for each.
    row("holiday inside", u"2027-01-25~2027-02-20=放假", QDate(2027, 2, 1), -1, "无课", u"日历：放假");
    row("holiday first day", u"2027-01-25~2027-02-20=放假", QDate(2027, 1, 25), -1, "无课", u"日历：放假");
    row("holiday last day", u"2027-01-25~2027-02-20=放假", QDate(2027, 2, 20), -1, "无课", u"日历：放假");
    row("day after the holiday", u"2027-01-25~2027-02-20=放假", QDate(2027, 2, 21), -1, "7:00:00", u"");
    row("day before the holiday", u"2027-01-25~2027-02-20=放假", QDate(2027, 1, 24), -1, "7:00:00", u"");
    row("timetable of [name] only", u"2027-06-07~2027-06-09=考试", tue, -1, "10:00:00", u"日历：考试");
    row("timetable's own weekday section", u"2027-06-07~2027-06-11=考试", QDate(2027, 6, 11), -1, "10:05:00",
        u"日历：考试");
    row("some weekday sections: served", u"2027-06-07~2027-06-11=半日", QDate(2027, 6, 9), -1, "9:03:00",
        u"日历：半日");
    // 半日 has a section for Wednesday only, so Tuesday keeps the week's own 7:02:00. The state line
    // still names the timetable, because the calendar line applies to that date all the same.
    row("some weekday sections: the week's own", u"2027-06-07~2027-06-11=半日", tue, -1, "7:02:00", u"日历：半日");
    row("timetable and taught weekday", summerSwap, QDate(2027, 5, 8), -1, "8:05:00", u"日历：夏季 星期五");
    row("timetable's [name] for a weekday it lacks", u"2027-05-01~2027-09-30=夏季\r\n2027-05-08=星期四",
        QDate(2027, 5, 8), -1, "8:00:00", u"日历：夏季 星期四");
    row("fewer dates win: exam in summer", term, tue, -1, "10:00:00", u"日历：考试");
    row("outside the exam, the summer", term, QDate(2027, 6, 10), -1, "8:00:00", u"日历：夏季");
    row("weekday line inside a holiday", term, QDate(2027, 2, 7), -1, "7:01:00", u"日历：星期一");
    row("holiday around it", term, QDate(2027, 2, 8), -1, "无课", u"日历：放假");
    // The date is a Tuesday already, but the line matters here: it outranks the holiday of three
    // days and brings classes back. In the next row it has nothing to override, so the state line
    // stays empty.
    row("own weekday taught inside a holiday", u"2027-06-07~2027-06-09=放假\r\n2027-06-08=星期二", tue, -1,
        "7:02:00", u"日历：星期二");
    row("own weekday taught changes nothing", u"2027-06-08=星期二", tue, -1, "7:02:00", u"");
    // The two keys mean one date but are spelt differently, so they count as two lines and the
    // later wins. Identical keys are another matter: there the first counts, as the duplicate rows
    // below show.
    row("equal lengths: the later wins", u"2027-06-08=星期一\r\n2027-6-8=星期三", tue, -1, "7:03:00",
        u"日历：星期三");
    row("equal lengths: the later wins either way", u"2027-6-8=星期三\r\n2027-06-08=星期一", tue, -1, "7:01:00",
        u"日历：星期一");
    row("equal ranges overlapping: the later wins", u"2027-06-07~2027-06-09=放假\r\n2027-06-08~2027-06-10=星期四",
        tue, -1, "7:04:00", u"日历：星期四");
    row("nested ranges: the inner wins", u"2027-06-08~2027-06-08=放假\r\n2027-06-01~2027-06-30=星期四", tue, -1,
        "无课", u"日历：放假");
    row("duplicate key: the first counts", u"2027-06-08=星期一\r\n2027-06-08=放假", tue, -1, "7:01:00",
        u"日历：星期一");
    // The third line repeats the first one's key and drops out. That leaves 星期三 followed by 星期一,
    // equal in length, and the later gives 7:01:00.
    row("duplicate key among other spellings of its date", u"2027-6-8=星期三\r\n2027-06-08=星期一\r\n2027-6-8=放假", tue,
        -1, "7:01:00", u"日历：星期一");
    row("duplicate key after trimming", u"2027-06-08=星期一\r\n  2027-06-08\t=放假", tue, -1, "7:01:00",
        u"日历：星期一");
    // Both reserved names do exist as sections in the test file, so it is the name that is refused
    // here, not a missing section.
    row("reserved name 日历", u"2027-06-08=日历", tue, -1, "7:02:00", u"");
    row("reserved name Kavrel in any case", u"2027-06-08=kAVREL", tue, -1, "7:02:00", u"");
    row("unknown timetable", u"2027-06-08=旅行", tue, -1, "7:02:00", u"");
    // The section exists, so the timetable applies. Its unreadable times become 23:59:00 instead
    // of falling back to the week's 7:02:00.
    row("timetable all unreadable", u"2027-06-08=坏", tue, -1, "23:59:00", u"日历：坏");
    row("timetable name in another case", u"2027-06-08=EXAM", tue, -1, "11:00:00", u"日历：EXAM");
    // [name] read as the file names it, also where it ends like a weekday's section.
    row("timetable named by a weekday section whole", u"2027-06-08=夏季星期5", tue, -1, "8:05:00",
        u"日历：夏季星期5");
    row("reversed range", u"2027-06-09~2027-06-07=放假", tue, -1, "7:02:00", u"");
    // One impossible end voids the whole line: 2027-02-28 is a real date within it, yet keeps its
    // Sunday row.
    row("impossible date 2027-02-29", u"2027-02-28~2027-02-29=放假", QDate(2027, 2, 28), -1, "7:00:00", u"");
    row("leap day 2028-02-29", u"2028-02-29=放假", QDate(2028, 2, 29), -1, "无课", u"日历：放假");
    row("one-digit month and day", u"2027-6-8=放假", tue, -1, "无课", u"日历：放假");
    row("slashes", u"2027/6/08=放假", tue, -1, "无课", u"日历：放假");
    row("blanks around the tilde", u"2027-06-07 \t~  2027-06-09=放假", tue, -1, "无课", u"日历：放假");
    row("full-width digits", u"２０２７-06-08=放假", tue, -1, "7:02:00", u"");
    row("full-width tilde", u"2027-06-07～2027-06-09=放假", tue, -1, "7:02:00", u"");
    row("three-digit month", u"2027-006-08=放假", tue, -1, "7:02:00", u"");
    row("five-digit year", u"02027-06-08=放假", tue, -1, "7:02:00", u"");
    row("year before 1900", u"1899-12-31~2027-06-09=放假", tue, -1, "7:02:00", u"");
    row("two tildes", u"2027-06-07~2027-06-08~2027-06-09=放假", tue, -1, "7:02:00", u"");
    row("bare key", u"2027-06-08", tue, -1, "7:02:00", u"");
    row("blank value", u"2027-06-08=", tue, -1, "7:02:00", u"");
    // The chosen weekday replaces the holiday as well as a taught weekday, but not the timetable:
    // with 5 on an exam day the row comes from [考试星期5], 10:05:00.
    row("今天按 over a holiday", u"2027-01-25~2027-02-20=放假", QDate(2027, 2, 1), 3, "7:03:00", u"");
    row("今天按 on an exam day, with the weekday's section", u"2027-06-07~2027-06-09=考试", tue, 5, "10:05:00",
        u"日历：考试");
    row("今天按 on an exam day, with [name]", u"2027-06-07~2027-06-09=考试", tue, 4, "10:00:00", u"日历：考试");
    row("今天按 over a taught weekday", summerSwap, QDate(2027, 5, 8), 1, "8:00:00", u"日历：夏季");
    // 按本来的 leaves no swap on the date: the calendar decides again.
    row("按本来的 gives the calendar back", summerSwap, QDate(2027, 5, 8), -1, "8:05:00", u"日历：夏季 星期五");
}

void tst_Calendar::rowOnDate()
{
    QFETCH(QString, lines);
    QFETCH(QDate, date);
    QFETCH(int, swap);
    QFETCH(QString, row);
    QFETCH(QString, state);

    const Calendar calendar = Calendar::fromProfile(profileWith(lines));
    // -1 becomes a default DaySwap, which holds for no date. 0 has to pass as a real swap, since
    // it means Sunday.
    const DaySwap daySwap = swap >= 0 ? DaySwap {date, swap} : DaySwap {};
    QCOMPARE(rowName(calendar.rowOn(date, daySwap, testWeek())), row);
    QCOMPARE(calendar.stateLine(date, daySwap), state);
    // A swap of another date is no swap today.
    if (swap >= 0)
        QCOMPARE(calendar.rowOn(date.addDays(1), DaySwap {date, swap}, testWeek()),
                 calendar.rowOn(date.addDays(1), DaySwap {}, testWeek()));
}

// The deciding lines are indexes into the calendar's lines, counted from 0. A holiday decides the
// day while giving no weekday, so -1 does not mean that the list is empty.
void tst_Calendar::weekdayMark_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<int>("weekday");
    QTest::addColumn<QList<int>>("deciding");

    QTest::newRow("none") << QString() << -1 << QList<int>();
    QTest::newRow("a weekday line") << QStringLiteral("2027-06-08=星期五") << 5 << QList<int> {0};
    QTest::newRow("a holiday gives no weekday") << QStringLiteral("2027-06-08=放假") << -1 << QList<int> {0};
    QTest::newRow("both questions") << QStringLiteral("2027-06-01~2027-06-30=夏季\r\n2027-06-05=放假\r\n2027-06-08=星期四")
                                    << 4 << QList<int> {0, 2};
    QTest::newRow("an unrecognised line decides nothing") << QStringLiteral("2027-06-08=旅行") << -1 << QList<int>();
}

void tst_Calendar::weekdayMark()
{
    QFETCH(QString, lines);
    QFETCH(int, weekday);
    QFETCH(QList<int>, deciding);

    const Calendar calendar = Calendar::fromProfile(profileWith(lines));
    QCOMPARE(calendar.weekdayOn(QDate(2027, 6, 8)), weekday);
    QCOMPARE(calendar.decidingLines(QDate(2027, 6, 8)), deciding);
    // 今天按 decides the day; a timetable line still counts.
    const DaySwap swap {QDate(2027, 6, 8), 3};
    QList<int> timetableOnly;
    for (int line : deciding) {
        if (calendar.lines().at(line).kind == CalendarLine::Kind::Timetable)
            timetableOnly += line;
    }
    QCOMPARE(calendar.decidingLines(QDate(2027, 6, 8), swap), timetableOnly);
}

void tst_Calendar::describedLines()
{
    const Profile profile = profileWith(QStringLiteral(
        "2027-01-25~2027-02-20=放假\r\n2027-2-7=星期1\r\n2027/06/07 ~ 2027/06/09=考试\r\n2027-13-01=放假\r\nnote"));
    const Calendar calendar = Calendar::fromProfile(profile);
    const QList<Profile::KeyLine> texts = profile.keyLines(calendarSection());
    // describe() is given an index and the text of the same line, so both lists must run in step,
    // with unrecognised lines and the bare key counted too.
    QCOMPARE(texts.size(), calendar.lines().size());
    QStringList described;
    for (int i = 0; i < texts.size(); ++i)
        described << calendar.describe(i, texts.at(i));
    // Recognised lines are written in one form whatever their spelling: 2027-2-7 gains its zeros
    // and slashes become hyphens. Unrecognised ones come back as they stand in the file.
    QCOMPARE(described, (QStringList {
                            QStringLiteral("2027-01-25 星期一 至 2027-02-20 星期六　放假"),
                            QStringLiteral("2027-02-07 星期日　按星期一"),
                            QStringLiteral("2027-06-07 星期一 至 2027-06-09 星期三　考试"),
                            QStringLiteral("2027-13-01=放假"),
                            QStringLiteral("note"),
                        }));
    QCOMPARE(calendar.lines().at(3).kind, CalendarLine::Kind::Unrecognised);
}

void tst_Calendar::keysWritten_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("key");

    QTest::newRow("one day, zero-padded") << QDate(2027, 2, 7) << QDate(2027, 2, 7) << QStringLiteral("2027-02-07");
    QTest::newRow("a range") << QDate(2027, 1, 25) << QDate(2027, 2, 20) << QStringLiteral("2027-01-25~2027-02-20");
    QTest::newRow("the first year") << QDate(1900, 1, 1) << QDate(1900, 1, 2) << QStringLiteral("1900-01-01~1900-01-02");
}

// Checks both directions: the key as written, then the same key read back to the dates it came
// from. A single day must set both ends to that day.
void tst_Calendar::keysWritten()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, key);

    QCOMPARE(formatCalendarKey(from, to), key);
    QDate readFrom;
    QDate readTo;
    QVERIFY(parseCalendarKey(key, &readFrom, &readTo));
    QCOMPARE(readFrom, from);
    QCOMPARE(readTo, to);
}

void tst_Calendar::timetableNamesFromSections()
{
    const Profile profile = profileWith(QString());
    // Names come in file order and once each: [夏季星期5] and [夏季] give one 夏季. 半日 is listed although
    // it has only a weekday section, and 坏 although none of its times can be read.
    QCOMPARE(timetableNames(profile), (QStringList {QStringLiteral("夏季"), QStringLiteral("考试"),
                                                    QStringLiteral("半日"), QStringLiteral("坏"),
                                                    QStringLiteral("exam")}));
    // The week's and the program's own sections give none.
    const Profile week = Profile::fromBytes(gbk(u"[星期1]\r\n[Kavrel]\r\n[KAVREL星期1]\r\n[星期1星期2]\r\n"));
    QCOMPARE(timetableNames(week), QStringList());
}

void tst_Calendar::badInputNeverBreaks()
{
    // Thousands of lines, NUL, ^Z, GBK junk, dates at and past the ends of
    // the range: read in full, the good lines recognised, nothing else.
    QByteArray file = "[\xC8\xD5\xC0\xFA]\r\n"; // 日历 in GBK
    // Gives the years 1900 to 6899 a holiday each, under 5000 different keys, so that none drops
    // out as a duplicate.
    for (int i = 0; i < 5000; ++i)
        file += QByteArray::number(1900 + i % 8100) + "-01-01~" + QByteArray::number(1900 + i % 8100) + "-12-31="
            + "\xB7\xC5\xBC\xD9\r\n"; // 放假
    // raw() takes the length from the array, so the bytes after an embedded NUL are kept. Appended
    // as a plain C string, the text would end at the first one.
    file += raw("2027-06-08=\xB7\xC5\0\xBC\xD9\r\n"  // NUL cuts the value to 放
                "2027-06-09=\xB7\xC5\xBC\xD9\x1A\r\n" // ^Z is a blank
                "\x81\x30=\xFF\xFE\r\n"
                "9999-12-31=\xD0\xC7\xC6\xDA\x31\r\n"
                "10000-01-01=\xB7\xC5\xBC\xD9\r\n"
                "2027-06-10\0=\xB7\xC5\xBC\xD9\r\n");
    const Profile profile = Profile::fromBytes(file);
    const Calendar calendar = Calendar::fromProfile(profile);
    // The 5000 year lines plus the six above. Refused lines keep their place, which is why the
    // indexes from 5000 on match the order in the file.
    QCOMPARE(calendar.lines().size(), 5006);
    QCOMPARE(calendar.lines().at(5000).kind, CalendarLine::Kind::Unrecognised);
    QCOMPARE(calendar.lines().at(5001).kind, CalendarLine::Kind::Holiday);
    QCOMPARE(calendar.lines().at(5002).kind, CalendarLine::Kind::Unrecognised);
    QCOMPARE(calendar.lines().at(5003).kind, CalendarLine::Kind::Weekday);
    QCOMPARE(calendar.lines().at(5004).kind, CalendarLine::Kind::Unrecognised);
    // A NUL ends the key: the date before it counts.
    QCOMPARE(calendar.lines().at(5005).kind, CalendarLine::Kind::Holiday);
    // The line for this very date is unrecognised, so the holiday covering all of 2027 decides.
    // The last day of 9999 is taught as a Monday, and 1899-12-31, before any line, is a plain
    // Sunday.
    QCOMPARE(rowName(calendar.rowOn(QDate(2027, 6, 8), {}, testWeek())), QStringLiteral("无课"));
    QCOMPARE(rowName(calendar.rowOn(QDate(9999, 12, 31), {}, testWeek())), QStringLiteral("7:01:00"));
    QCOMPARE(rowName(calendar.rowOn(QDate(1899, 12, 31), {}, testWeek())), QStringLiteral("7:00:00"));
    // Reading it changed nothing.
    QCOMPARE(profile.toBytes(), file);
}

// Nothing here needs a window, so the test runs on a QCoreApplication and works without a display.
QTEST_GUILESS_MAIN(tst_Calendar)
#include "tst_calendar.moc"
