// SPDX-License-Identifier: MIT
// The week's table: the built-in schedule, the late entry that fills a day's
// missing periods, and the next period end of a row.
#include "schedule.h"
#include "timetext.h"

#include <QTest>

// Checks the week's table without touching any file: two tests compare whole tables entry by
// entry, and a data-driven one feeds rows and a clock time to timeLeft. The metatype declaration
// lets a whole row travel as a test column. The _data slot runs first, and QFETCH then picks up
// its columns by name and type.
Q_DECLARE_METATYPE(ScheduleRow)

class tst_Schedule : public QObject
{
    Q_OBJECT

private slots:
    void builtinSchedule();
    void lateEntry();
    void timeLeftInColumnOrder_data();
    void timeLeftInColumnOrder();
};

void tst_Schedule::builtinSchedule()
{
    // The leading :: is needed because the member function of the same name hides the free one.
    const Schedule schedule = ::builtinSchedule();
    const ScheduleRow expected = {
        QTime(8, 45), QTime(9, 40), QTime(10, 45), QTime(11, 40), QTime(14, 45), QTime(15, 40),
        QTime(16, 35), QTime(23, 59), QTime(23, 59), QTime(23, 59), QTime(23, 59), QTime(23, 59),
    };
    for (const ScheduleRow &row : schedule)
        QCOMPARE(row, expected);
}

void tst_Schedule::lateEntry()
{
    QCOMPARE(kLateEntry, *parseTime(u"23:59:00"));
    for (const ScheduleRow &row : allLate()) {
        for (const QTime &entry : row)
            QCOMPARE(entry, kLateEntry);
    }
}

void tst_Schedule::timeLeftInColumnOrder_data()
{
    QTest::addColumn<ScheduleRow>("row");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QTime>("left"); // null: nothing ahead

    ScheduleRow unordered;
    // Midnight is the smallest valid time, so the filled columns are never ahead and only columns
    // 0 and 1 decide the result.
    unordered.fill(QTime(0, 0));
    unordered[0] = QTime(10, 0);
    unordered[1] = QTime(9, 0);
    ScheduleRow midnight;
    midnight.fill(QTime(0, 0));

    QTest::newRow("an entry equal to now has passed")
        << ::builtinSchedule()[1] << QTime(8, 45) << QTime(0, 55);
    QTest::newRow("a second before an entry") << ::builtinSchedule()[1] << QTime(8, 44, 59) << QTime(0, 0, 1);
    // At 8:30 column 0 gives 10:00 - 8:30 = 1:30, although 9:00 in column 1 is nearer.
    QTest::newRow("the first entry ahead in column order, not the nearest")
        << unordered << QTime(8, 30) << QTime(1, 30);
    QTest::newRow("an earlier entry in a later column is skipped") << unordered << QTime(9, 30) << QTime(0, 30);
    QTest::newRow("past the last entry") << ::builtinSchedule()[1] << QTime(23, 59) << QTime();
    QTest::newRow("00:00:00 is never ahead") << midnight << QTime(0, 0) << QTime();
    QTest::newRow("a day without classes, at its start") << noClasses() << QTime(0, 0) << QTime();
    QTest::newRow("a day without classes, at noon") << noClasses() << QTime(12, 0) << QTime();
}

void tst_Schedule::timeLeftInColumnOrder()
{
    QFETCH(ScheduleRow, row);
    QFETCH(QTime, now);
    QFETCH(QTime, left);
    // An empty result becomes a null QTime, which differs from 00:00:00, so a zero time left would
    // not pass as nothing ahead.
    QCOMPARE(timeLeft(row, now).value_or(QTime()), left);
}

QTEST_GUILESS_MAIN(tst_Schedule)
#include "tst_schedule.moc"
