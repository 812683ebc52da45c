// SPDX-License-Identifier: MIT
// The school bell's offset and the swapped day: the rule behind 铃声刚响, and
// the values as the schedule file's own section [Kavrel] holds them, read
// from file bytes and written back changing nothing else.
#include "bell.h"
#include "profile.h"
#include "schedulefile.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks how the bell's offset is worked out from a period's end, how it and the swapped day are
// read from and written to a schedule file, and how both are told as text lines. Most tests take
// their cases from a table: a slot ending in _data names the columns and adds rows, and the slot
// of the same name without the ending fetches them by column name. The file tests build the
// expected bytes with the helpers below and compare whole files, so a stray change to a foreign
// line fails too. Each works in a temporary folder of its own, so no state passes between tests.
Q_DECLARE_METATYPE(Schedule)

namespace {

// The built-in week with entries of its own for a few rows.
Schedule weekWith(std::initializer_list<std::pair<int, ScheduleRow>> rows)
{
    // The index is the weekday, 0 for Sunday to 6 for Saturday, and the row given replaces the
    // built-in one whole. Weekdays not named keep their built-in entries.
    Schedule week = builtinSchedule();
    for (const auto &[index, row] : rows)
        week[static_cast<std::size_t>(index)] = row;
    return week;
}

ScheduleRow rowOf(std::initializer_list<QTime> entries)
{
    ScheduleRow row;
    // The entries not given become 23:59, a valid time far from the morning times tested.
    // rowOf({9:40, 9:45}) thus has just those two ends near 9:43. No more entries may be given
    // than a row holds, as the loop below does not check.
    row.fill(QTime(23, 59));
    std::size_t column = 0;
    for (const QTime &entry : entries)
        row[column++] = entry;
    return row;
}

// The week as saveSchedule writes it into a new file.
QByteArray savedWeek(const Schedule &week)
{
    Profile profile;
    // The expected bytes come from storeSchedule on an empty profile, so the tests follow the file
    // format without spelling out a whole week.
    storeSchedule(profile, week);
    return profile.toBytes();
}

// A file of the week and foreign lines around the program's section, in GBK
// with CR LF; section is the [Kavrel] part, or nothing.
QByteArray fileWith(const QString &section)
{
    // The section lands in the middle, with [星期2] after it, so a key added at the file's end
    // instead of the section's end would show. It must bring its own final CR LF, or [星期2] would
    // not start a line. gbk() aborts the run on a character it has no code for, so a new one needs
    // adding there first.
    return gbk(u"; schedule\r\n[星期1]\r\n第0节=8:45:00\r\n[foreign]\r\nkey=value\r\n") + gbk(section)
        + gbk(u"[星期2]\r\n第0节=9:00:00\r\n");
}

constexpr int kNoFile = -1;

} // namespace

class tst_Bell : public QObject
{
    Q_OBJECT

private slots:
    void nearestPeriodEnd_data();
    void nearestPeriodEnd();

    void storedValuesRead_data();
    void storedValuesRead();
    void changeWritesOnlyItsKey_data();
    void changeWritesOnlyItsKey();
    void newFileHoldsTheWeekFirst();
    void failedWriteLeavesTheFile();
    void scheduleSaveKeepsTheSection();
    void ownChangeIsNoForeignEdit_data();
    void ownChangeIsNoForeignEdit();

    void stateLines();
};

void tst_Bell::nearestPeriodEnd_data()
{
    QTest::addColumn<Schedule>("week");
    QTest::addColumn<QDateTime>("computer");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("swapRow");
    QTest::addColumn<QVariant>("expected");

    const Schedule builtin = builtinSchedule();
    // UTC has no daylight saving, so the seconds between two times do not depend on the zone of
    // the machine that runs the test.
    const auto monday = [](QTime time) { return QDateTime(kMonday, time, Qt::UTC); };
    const QVariant none;

    // From 9:39:17 to the end at 9:40:00 there are 43 seconds. The offset is the end minus the
    // computer's time: positive when the computer is behind the bell, negative when it is ahead.
    QTest::newRow("just before an end") << builtin << monday(QTime(9, 39, 17)) << 0 << -1 << QVariant(43);
    QTest::newRow("just after an end") << builtin << monday(QTime(9, 40, 20)) << 0 << -1 << QVariant(-20);
    QTest::newRow("exactly on an end") << builtin << monday(QTime(9, 40)) << 0 << -1 << QVariant(0);
    // At 9:39:17.600 the end is 42.4 seconds away, which would round to 42. Cutting the clock to
    // 9:39:17 first gives 43.
    QTest::newRow("milliseconds cut, not rounded") << builtin << monday(QTime(9, 39, 17, 600)) << 0 << -1 << QVariant(43);

    // At 9:43 the end at 9:40 lies 180 seconds back and the one at 9:45 lies 120 ahead, so 120 is
    // expected.
    const Schedule close = weekWith({{1, rowOf({QTime(9, 40), QTime(9, 45)})}});
    QTest::newRow("two ends within reach, the nearer wins") << close << monday(QTime(9, 43)) << 0 << -1 << QVariant(120);
    // Both ends are 180 seconds from 9:43. The later one is listed first in the row, so the result
    // shows that the time decides and not the column.
    const Schedule tie = weekWith({{1, rowOf({QTime(9, 46), QTime(9, 40)})}});
    QTest::newRow("two ends as near, the earlier wins") << tie << monday(QTime(9, 43)) << 0 << -1 << QVariant(-180);

    // The reach of ten minutes includes its limit on both sides: 600 and -600 are found, 601 is
    // not.
    QTest::newRow("exactly 600 s before an end") << builtin << monday(QTime(9, 30)) << 0 << -1 << QVariant(600);
    QTest::newRow("exactly 600 s after an end") << builtin << monday(QTime(9, 50)) << 0 << -1 << QVariant(-600);
    QTest::newRow("601 s before an end") << builtin << monday(QTime(9, 29, 59)) << 0 << -1 << none;
    QTest::newRow("none within ten minutes") << builtin << monday(QTime(12, 30)) << 0 << -1 << none;

    QTest::newRow("near midnight") << builtin << monday(QTime(23, 58, 50)) << 0 << -1 << QVariant(10);
    // At 0:03 on Monday, 23:59 of the evening before is only 240 seconds back, but only ends of
    // the clock's own day are looked at.
    QTest::newRow("not across midnight") << builtin << monday(QTime(0, 3)) << 0 << -1 << none;
    // The entries of such a day are no valid times. At 0:00:05 an entry taken for midnight would
    // lie five seconds back and give -5 instead of nothing.
    const Schedule holiday = weekWith({{1, noClasses()}});
    QTest::newRow("a day without classes has no end, also at its start")
        << holiday << monday(QTime(0, 0, 5)) << 0 << -1 << none;
    // Monday 23:59:50 plus 30 seconds is Tuesday 0:00:20, so Tuesday's row applies. Its end at
    // 0:05 is 280 seconds from the shifted clock, within reach, and 310 from the computer's clock,
    // which is the offset returned.
    const Schedule early = weekWith({{2, rowOf({QTime(0, 5)})}});
    QTest::newRow("the shifted clock past midnight, on the next day's row")
        << early << monday(QTime(23, 59, 50)) << 30 << -1 << QVariant(310);

    // Monday's own row has an end at 9:40, 420 seconds after 9:33. Saturday's has one at 9:35, 120
    // seconds after, so the result tells which row was used.
    const Schedule saturday = weekWith({{6, rowOf({QTime(9, 35)})}});
    QTest::newRow("no swap: Monday's row") << saturday << monday(QTime(9, 33)) << 0 << -1 << QVariant(420);
    QTest::newRow("a swap to Saturday's row") << saturday << monday(QTime(9, 33)) << 0 << 6 << QVariant(120);

    // The old offset only helps to find the end; the new one replaces it and is not added to it.
    // The shifted clock shows 9:39:30, yet the result is 60, counted from 9:39, and not 30.
    QTest::newRow("an offset set: from the computer's clock") << builtin << monday(QTime(9, 39)) << 30 << -1 << QVariant(60);
    // 9:25 plus 300 seconds is 9:30, from where the end at 9:40 is just within 600 seconds. Seen
    // from the computer's clock it is 900 seconds away, more than the reach, and still valid as an
    // offset.
    QTest::newRow("an offset set: the shifted clock reaches an end")
        << builtin << monday(QTime(9, 25)) << 300 << -1 << QVariant(900);
    // The shifted clock shows 9:39, so the end at 9:40 is found, but the new offset would be 3660
    // seconds, above the limit of 3600.
    QTest::newRow("an offset set: a new one beyond an hour is not set")
        << builtin << monday(QTime(8, 39)) << 3600 << -1 << none;
}

void tst_Bell::nearestPeriodEnd()
{
    QFETCH(Schedule, week);
    QFETCH(QDateTime, computer);
    QFETCH(int, offset);
    QFETCH(int, swapRow);
    QFETCH(QVariant, expected);

    // A row of -1 in the table stands for no swap. Any other is dated with the computer's own day,
    // so that it holds on that day.
    const DaySwap swap = swapRow < 0 ? DaySwap {} : DaySwap {computer.date(), swapRow};
    const std::optional<int> found = bellOffsetFor(week, swap, computer, offset);
    // An empty QVariant means that no end was found. That keeps it apart from an offset of 0,
    // which is a result of its own when the bell rings exactly on time.
    QCOMPARE(found ? QVariant(*found) : QVariant(), expected);
}

void tst_Bell::storedValuesRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("row");

    // The text goes into the file just as given, so a case can hold blanks, quotes or nonsense
    // after the equals sign.
    const auto offset = [](const QString &text) {
        return fileWith(QStringLiteral("[Kavrel]\r\n铃声偏移=") + text + QStringLiteral("\r\n"));
    };
    const auto swap = [](const QString &text) {
        return fileWith(QStringLiteral("[Kavrel]\r\n今天按=") + text + QStringLiteral("\r\n"));
    };
    // The test day is Saturday 2026-12-26: its own row is 6.
    QTest::newRow("no file") << QByteArray() << 0 << 6;
    // A value that is missing or does not read gives the defaults: offset 0, and row 6, the test
    // day's own.
    QTest::newRow("no section") << fileWith(QString()) << 0 << 6;
    QTest::newRow("section without keys") << fileWith(QStringLiteral("[Kavrel]\r\n")) << 0 << 6;
    QTest::newRow("offset signed plus") << offset(QStringLiteral("+43")) << 43 << 6;
    QTest::newRow("offset signed minus") << offset(QStringLiteral("-43")) << -43 << 6;
    QTest::newRow("offset unsigned") << offset(QStringLiteral("43")) << 43 << 6;
    QTest::newRow("offset zero") << offset(QStringLiteral("0")) << 0 << 6;
    QTest::newRow("offset at the limit") << offset(QStringLiteral("-3600")) << -3600 << 6;
    QTest::newRow("offset quoted") << offset(QStringLiteral("\"+43\"")) << 43 << 6;
    // One second past the limit is dropped to 0, not cut back to 3600.
    QTest::newRow("offset out of range") << offset(QStringLiteral("+3601")) << 0 << 6;
    // This number does not fit in 32 bits; it must give 0 too and not whatever an overflow leaves.
    QTest::newRow("offset far out of range") << offset(QStringLiteral("99999999999")) << 0 << 6;
    QTest::newRow("offset with a unit") << offset(QStringLiteral("43s")) << 0 << 6;
    QTest::newRow("offset with a fraction") << offset(QStringLiteral("4.5")) << 0 << 6;
    QTest::newRow("offset with a blank inside") << offset(QStringLiteral("+ 43")) << 0 << 6;
    QTest::newRow("offset a sign alone") << offset(QStringLiteral("-")) << 0 << 6;
    QTest::newRow("offset empty") << offset(QString()) << 0 << 6;
    QTest::newRow("swap for today") << swap(QStringLiteral("2026-12-26,1")) << 0 << 1;
    QTest::newRow("swap for today, Sunday's row") << swap(QStringLiteral("2026-12-26,0")) << 0 << 0;
    // A swap holds on its own date alone. On the day after, or the day before, Saturday's own row
    // applies again.
    QTest::newRow("swap for yesterday has lapsed") << swap(QStringLiteral("2026-12-25,1")) << 0 << 6;
    QTest::newRow("swap for tomorrow does not hold yet") << swap(QStringLiteral("2026-12-27,1")) << 0 << 6;
    QTest::newRow("swap with no such date") << swap(QStringLiteral("2026-02-30,1")) << 0 << 6;
    QTest::newRow("swap with a short date") << swap(QStringLiteral("2026-12-6,1")) << 0 << 6;
    QTest::newRow("swap to weekday 7") << swap(QStringLiteral("2026-12-26,7")) << 0 << 6;
    QTest::newRow("swap to weekday -1") << swap(QStringLiteral("2026-12-26,-1")) << 0 << 6;
    QTest::newRow("swap without a weekday") << swap(QStringLiteral("2026-12-26")) << 0 << 6;
    QTest::newRow("swap empty") << swap(QString()) << 0 << 6;
    QTest::newRow("both, in a UTF-8 file")
        << QStringLiteral("[星期1]\n第0节=8:45:00\n[Kavrel]\n铃声偏移=-90\n今天按=2026-12-26,3\n").toUtf8() << -90 << 3;
    // The second [Kavrel] is passed over whole, even for a key that the first one lacks: the
    // offset stays 5, and the swap to row 1 is not seen.
    QTest::newRow("only the first section counts")
        << fileWith(QStringLiteral("[Kavrel]\r\n铃声偏移=5\r\n[Kavrel]\r\n铃声偏移=7\r\n今天按=2026-12-26,1\r\n")) << 5 << 6;
}

void tst_Bell::storedValuesRead()
{
    QFETCH(QByteArray, file);
    QFETCH(int, offset);
    QFETCH(int, row);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    // The null array of the first case means that no file is made at all, so the load runs on a
    // path where nothing exists.
    if (!file.isNull())
        QVERIFY(writeFile(path, file));

    const BellSettings settings = loadBellSettings(path);
    QCOMPARE(settings.offset, offset);
    // The swap is checked through the row it leads to on the test day. A lapsed swap may thus
    // still be in the settings, as long as rowFor passes over it.
    QCOMPARE(rowFor(kSaturday, settings.swap), row);
    // Reading writes nothing.
    QCOMPARE(readFile(path), file);
}

void tst_Bell::changeWritesOnlyItsKey_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // Both keys are spelt out here, so that a change of the spelling in the program, which would
    // orphan the values in existing files, fails this test.
    const QString offset = QStringLiteral("铃声偏移");
    const QString swap = QStringLiteral("今天按");
    QTest::newRow("offset into a section without it")
        << fileWith(QStringLiteral("[Kavrel]\r\n今天按=2026-12-26,1\r\n")) << offset << QStringLiteral("+43")
        << fileWith(QStringLiteral("[Kavrel]\r\n今天按=2026-12-26,1\r\n铃声偏移=+43\r\n"));
    // Only the text of the value is replaced: the blanks around the equals sign stay, and so does
    // the unreadable swap on the next line.
    QTest::newRow("offset over a value that did not read")
        << fileWith(QStringLiteral("[Kavrel]\r\n铃声偏移 = 43 seconds\r\n今天按=x\r\n")) << offset << QStringLiteral("-5")
        << fileWith(QStringLiteral("[Kavrel]\r\n铃声偏移 = -5\r\n今天按=x\r\n"));
    QTest::newRow("offset cleared")
        << fileWith(QStringLiteral("[Kavrel]\r\n铃声偏移=+43\r\n")) << offset << QStringLiteral("0")
        << fileWith(QStringLiteral("[Kavrel]\r\n铃声偏移=0\r\n"));
    QTest::newRow("swap set")
        << fileWith(QStringLiteral("[Kavrel]\r\n铃声偏移=+43\r\n")) << swap << QStringLiteral("2026-12-26,1")
        << fileWith(QStringLiteral("[Kavrel]\r\n铃声偏移=+43\r\n今天按=2026-12-26,1\r\n"));
    // Clearing a swap leaves its key with an empty value, so the line keeps its place and the
    // comment after it does not move.
    QTest::newRow("swap cleared")
        << fileWith(QStringLiteral("[Kavrel]\r\n今天按=2026-12-25,1\r\n; ours\r\n")) << swap << QString()
        << fileWith(QStringLiteral("[Kavrel]\r\n今天按=\r\n; ours\r\n"));
    QTest::newRow("no section: appended at the end")
        << fileWith(QString()) << swap << QStringLiteral("2026-12-26,1")
        << fileWith(QString()) + gbk(u"[Kavrel]\r\n今天按=2026-12-26,1\r\n");
    // The last line gets its missing line end first; otherwise the section's name would run on
    // from y=1.
    QTest::newRow("no final line ending")
        << QByteArray("[x]\r\ny=1") << offset << QStringLiteral("+43")
        << QByteArray("[x]\r\ny=1\r\n") + gbk(u"[Kavrel]\r\n铃声偏移=+43\r\n");
    QTest::newRow("UTF-8 with LF stays so")
        << QStringLiteral("[星期1]\n第0节=8:45:00\n").toUtf8() << offset << QStringLiteral("+43")
        << QStringLiteral("[星期1]\n第0节=8:45:00\n[Kavrel]\n铃声偏移=+43\n").toUtf8();
}

void tst_Bell::changeWritesOnlyItsKey()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    QVERIFY(writeFile(path, before));
    // The week passed in is not written into a file that exists.
    saveProgramValue(path, allLate(), key, value);
    QCOMPARE(readFile(path), after);
}

void tst_Bell::newFileHoldsTheWeekFirst()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Schedule week = builtinSchedule();
    // An entry of the test's own, so that the checks below follow the week passed in through the
    // file and back.
    week[1][0] = QTime(7, 50);

    const QString ours = dir.filePath(QStringLiteral("Kavrel.ini"));
    saveProgramValue(ours, week, QStringLiteral("铃声偏移"), QStringLiteral("+43"));
    const QString saved = dir.filePath(QStringLiteral("saved.ini"));
    saveSchedule(saved, week);

    QCOMPARE(readFile(saved), savedWeek(week));
    // A new file holds the same bytes as a plain save of the week, and the program's section comes
    // after them.
    QCOMPARE(readFile(ours), readFile(saved) + gbk(u"[Kavrel]\r\n铃声偏移=+43\r\n"));
    // The schedule reads back as it was, and so does the offset.
    QCOMPARE(loadSchedule(ours), week);
    QCOMPARE(loadBellSettings(ours).offset, 43);
}

void tst_Bell::failedWriteLeavesTheFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder where the file should be cannot be written, by anyone.
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    QVERIFY(QDir().mkdir(path));
    try {
        saveProgramValue(path, builtinSchedule(), QStringLiteral("铃声偏移"), QStringLiteral("+43"));
        // QFAIL records the failure and returns from the test, so the catch below is only for the
        // exception expected.
        QFAIL("no WriteError");
    } catch (const WriteError &error) {
        QCOMPARE(error.message(), QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(path));
    }
    QVERIFY(QFileInfo(path).isDir());
}

void tst_Bell::scheduleSaveKeepsTheSection()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    const QByteArray ours = gbk(u"[Kavrel]\r\n铃声偏移=+43\r\n今天按=2026-12-26,1\r\n");
    QVERIFY(writeFile(path, ours));

    Schedule week = builtinSchedule();
    week[1][0] = QTime(7, 50);
    saveSchedule(path, week);
    const QByteArray saved = readFile(path);
    QVERIFY(saved.startsWith(ours));
    // The file had no weekday sections, so the whole week is added after the program's own lines,
    // which keep their place and bytes.
    QCOMPARE(saved.mid(ours.size()), savedWeek(week));
    const BellSettings settings = loadBellSettings(path);
    QCOMPARE(settings.offset, 43);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    QCOMPARE(settings.swap, (DaySwap {kSaturday, 1}));
}

// A change of the program's own section is no one else's edit: the next
// save writes the week as the program has it. A file someone else changed
// before it still gives their rows to that save.
void tst_Bell::ownChangeIsNoForeignEdit_data()
{
    QTest::addColumn<bool>("editedElsewhere");
    QTest::newRow("only the program's change") << false;
    QTest::newRow("edited elsewhere before the change") << true;
}

void tst_Bell::ownChangeIsNoForeignEdit()
{
    QFETCH(bool, editedElsewhere);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    QVERIFY(writeFile(path, savedWeek(builtinSchedule())));
    // The stamp notes the file as the program last knew it. loadSchedule fills it, and both saves
    // below are given it, so that a save can tell whether someone else wrote in between.
    FileStamp seen;
    const Schedule read = loadSchedule(path, &seen);

    Schedule theirs = read;
    theirs[2][0] = QTime(7, 7);
    if (editedElsewhere)
        QVERIFY(writeFile(path, savedWeek(theirs)));
    // The program writes the file here itself. Without a foreign edit the stamp must follow that
    // write, or the next save would take it for someone else's. With one, the edit must still be
    // noticed afterwards, or their Tuesday would be lost.
    saveProgramValue(path, read, daySwapKey(), u"2026-12-26,1", &seen);

    // Ours: Monday changed in the dialog, Tuesday changed in memory.
    Schedule ours = read;
    ours[1][0] = QTime(7, 50);
    ours[2][0] = QTime(6, 6);
    // The 1 is the weekday changed in the dialog, so Monday is written as 7:50 in both cases.
    // Tuesday comes from memory, 6:06, unless the file was edited elsewhere; then their 7:07 is
    // kept.
    const Schedule written = saveSchedule(path, ours, &seen, 1);
    QCOMPARE(written[1][0], QTime(7, 50));
    QCOMPARE(written[2][0], editedElsewhere ? QTime(7, 7) : QTime(6, 6));
    // The week returned is the merged one, the same as the file now holds, so a caller can go on
    // with it.
    QCOMPARE(loadSchedule(path), written);
}

void tst_Bell::stateLines()
{
    const DaySwap monday {kSaturday, 1};
    // The test slot has the same name as the function it tests and hides it here, so the leading
    // :: is needed.
    QCOMPARE(::stateLines(0, {}, kSaturday), QStringList());
    QCOMPARE(::stateLines(43, {}, kSaturday), QStringList {QStringLiteral("偏移 +43 秒")});
    // The offset comes first and carries its sign, the swap follows; a part that is not set gives
    // no line.
    QCOMPARE(::stateLines(-43, monday, kSaturday),
             (QStringList {QStringLiteral("偏移 -43 秒"), QStringLiteral("今天按星期一")}));
    QCOMPARE(::stateLines(0, {kSaturday, 0}, kSaturday), QStringList {QStringLiteral("今天按星期日")});
    // A swap for another day shows nothing.
    QCOMPARE(::stateLines(0, monday, kSaturday.addDays(1)), QStringList());
}

// No test here opens a window, so a QCoreApplication without a display is enough. The moc include
// has to follow, as the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(tst_Bell)
#include "tst_bell.moc"
