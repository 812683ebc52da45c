// SPDX-License-Identifier: MIT
// The countdown: aiming it at the next period end (settime), the tick with
// its alert colours and rollovers, and the tick's phase within the second.
#include "alert.h"
#include "appearance.h"
#include "clock.h"
#include "main.h"
#include "testsupport.h"
#include "timetext.h"

#include <memory>
#include <QCheckBox>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

namespace {

ScheduleRow rowOf(QTime first, QTime second = QTime(23, 59))
{
    // The periods from the third on get 23:59, so at a time before that an aim at the first or
    // second entry can be told from one that skipped both. The two need not be in order.
    ScheduleRow row;
    row.fill(QTime(23, 59));
    row[0] = first;
    row[1] = second;
    return row;
}

// One thing that happens to the window or its clocks.
struct Step
{
    // Pass and SetWall read ms, Type reads time, and the others use neither. The loop in
    // rightAgainAfterTheClocksPartWays() carries them out.
    enum Kind { Pass, SetWall, Tick, Pause, Resume, Type };
    Kind kind = Tick;
    qint64 ms = 0;
    QTime time;
};
using Steps = QList<Step>;

// Time passes: both clocks move on.
Steps pass(qint64 ms)
{
    return {{Step::Pass, ms, {}}};
}

// The wall clock alone is set forwards or backwards.
Steps setWall(qint64 ms)
{
    return {{Step::SetWall, ms, {}}};
}

// A tick that falls ms after whatever came before.
Steps tickAfter(qint64 ms)
{
    // The time passes first, so the tick sees the clocks already moved. With 0 ms the tick comes
    // at once, which lets a test put a clock change between the second's passing and its tick.
    return {{Step::Pass, ms, {}}, {Step::Tick, 0, {}}};
}

// Ticks one second apart, as the timer gives them.
Steps ticks(int count)
{
    // Each tick brings its own second with it: ticks(10) moves both clocks by 10 s in all.
    Steps steps;
    for (int i = 0; i < count; ++i)
        steps += tickAfter(1000);
    return steps;
}

Steps pause()
{
    return {{Step::Pause, 0, {}}};
}

Steps resume()
{
    return {{Step::Resume, 0, {}}};
}

// The user types a countdown into the field.
Steps type(QTime countdown)
{
    // Goes straight into the field and leaves the clocks alone, so from here on the countdown need
    // not match any period end.
    return {{Step::Type, 0, countdown}};
}

constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;

} // namespace

// QTest::addColumn() and QFETCH need these types known to Qt's meta-type system. The macro has to
// stand outside any namespace; declaring Step also covers Steps, as Qt handles a QList of a known
// type by itself.
Q_DECLARE_METATYPE(ScheduleRow)
Q_DECLARE_METATYPE(Schedule)
Q_DECLARE_METATYPE(Step)

class tst_Countdown : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void settimeAims_data();
    void settimeAims();
    void settimeUsesTodaysRow_data();
    void settimeUsesTodaysRow();
    void settimeAimsAtMidnightWhenNothingIsAhead_data();
    void settimeAimsAtMidnightWhenNothingIsAhead();

    void alertBands_data();
    void alertBands();
    void tickStepsAndColours_data();
    void tickStepsAndColours();
    void flashesFromInitialColour();
    void flashSequences_data();
    void flashSequences();
    void rolloversAroundPeriodEnd();
    void countsToMidnightAfterLastEntry();
    void wholePeriod();

    void phaseFollowsTheClock_data();
    void phaseFollowsTheClock();
    void phaseLeavesPausedTimerAlone();

    void rightAgainAfterTheClocksPartWays_data();
    void rightAgainAfterTheClocksPartWays();

    void followsTheCalendarAcrossMidnights();
    void reAimsOnTheCalendarAfterLostTicks();

private:
    SettableClock m_clock;
    std::unique_ptr<ScheduleStore> m_store = std::make_unique<ScheduleStore>();
};

void tst_Countdown::init()
{
    m_store = std::make_unique<ScheduleStore>();
    m_clock.set(QDateTime(kMonday, QTime(8, 0)));
}

void tst_Countdown::settimeAims_data()
{
    QTest::addColumn<ScheduleRow>("row");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QTime>("countdown");

    // The entries these rows meet are 8:45, 9:40 and, in the evening, 23:59:00. An entry has to be
    // later than now to count: at 8:45 sharp the aim is 9:40, 55 minutes off.
    const ScheduleRow builtin = builtinSchedule()[1];
    QTest::newRow("two seconds before the end") << builtin << QTime(8, 44, 58) << QTime(0, 0, 2);
    QTest::newRow("an entry equal to now has passed") << builtin << QTime(8, 45) << QTime(0, 55);
    // 7:00:00.900 counts as 7:00:00, which gives 1:45:00 and not 1:44:59.
    QTest::newRow("milliseconds are cut off") << builtin << QTime(7, 0, 0, 900) << QTime(1, 45);
    QTest::newRow("evening aims at 23:59:00") << builtin << QTime(17, 0) << QTime(6, 59);
    // The first entry in the row's order that lies ahead wins, not the nearest: at 8:30 the aim is
    // 10:00 in 1:30, although 9:00 is just 0:30 away.
    QTest::newRow("unordered row, before both") << rowOf(QTime(10, 0), QTime(9, 0)) << QTime(8, 30) << QTime(1, 30);
    QTest::newRow("unordered row, between them") << rowOf(QTime(10, 0), QTime(9, 0)) << QTime(9, 30) << QTime(0, 30);
    QTest::newRow("unordered row, after the first") << rowOf(QTime(10, 0), QTime(11, 0)) << QTime(10, 0) << QTime(1, 0);
    // 23:59:59 is also the largest time of day in whole seconds that a QTime holds, so a countdown
    // from an entry always fits the field.
    QTest::newRow("longest possible wait") << rowOf(QTime(23, 59, 59)) << QTime(0, 0) << QTime(23, 59, 59);
}

void tst_Countdown::settimeAims()
{
    QFETCH(ScheduleRow, row);
    QFETCH(QTime, now);
    QFETCH(QTime, countdown);

    m_store->endtimes[1] = row;
    m_clock.set(QDateTime(kMonday, now));
    Tfrm_main w(*m_store, m_clock);
    w.settime();

    QCOMPARE(w.dstimer->time(), countdown);
    QCOMPARE(nowtime, cutToSeconds(now));
    QCOMPARE(weekday, 1);
}

void tst_Countdown::settimeUsesTodaysRow_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("row");

    // Rows count from Sunday as 0, unlike QDate::dayOfWeek(), which gives 7 for Sunday.
    QTest::newRow("Sunday is row 0") << kSunday << 0;
    QTest::newRow("Monday is row 1") << kMonday << 1;
    QTest::newRow("Saturday is row 6") << kSaturday << 6;
}

void tst_Countdown::settimeUsesTodaysRow()
{
    QFETCH(QDate, date);
    QFETCH(int, row);

    // Each row ends its first period at a different hour: 1:00, 2:00, ...
    for (int r = 0; r < kWeekdays; ++r)
        m_store->endtimes[static_cast<std::size_t>(r)] = rowOf(QTime(r + 1, 0));
    m_clock.set(QDateTime(date, QTime(0, 30)));
    Tfrm_main w(*m_store, m_clock);
    w.settime();

    QCOMPARE(weekday, row);
    QCOMPARE(w.dstimer->time(), QTime(row, 30));
}

void tst_Countdown::settimeAimsAtMidnightWhenNothingIsAhead_data()
{
    QTest::addColumn<ScheduleRow>("row");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QTime>("countdown");

    // An entry of 0:00 is never later than now, not even at midnight itself, so such a row has no
    // period end at all.
    ScheduleRow midnight;
    midnight.fill(QTime(0, 0));
    QTest::newRow("after the day's last entry") << builtinSchedule()[1] << QTime(23, 59, 30) << QTime(0, 0, 30);
    QTest::newRow("at the day's last entry") << builtinSchedule()[1] << QTime(23, 59) << QTime(0, 1);
    // Cut to 23:59:59, one second is left; counting the milliseconds would give none.
    QTest::newRow("a second before midnight") << builtinSchedule()[1] << QTime(23, 59, 59, 999) << QTime(0, 0, 1);
    // From midnight to midnight is 24 hours, which a QTime cannot hold; the field gets 23:59:59
    // instead.
    QTest::newRow("a row of twelve 00:00:00, at midnight") << midnight << QTime(0, 0) << QTime(23, 59, 59);
    QTest::newRow("a row of twelve 00:00:00, at noon") << midnight << QTime(12, 0) << QTime(12, 0);
}

void tst_Countdown::settimeAimsAtMidnightWhenNothingIsAhead()
{
    QFETCH(ScheduleRow, row);
    QFETCH(QTime, now);
    QFETCH(QTime, countdown);

    m_store->endtimes[1] = row;
    m_clock.set(QDateTime(kMonday, now));
    Tfrm_main w(*m_store, m_clock);
    w.dstimer->setTime(QTime(0, 1, 30));
    setFieldBackground(w.dstimer, Colours::yellow);
    w.settime();

    // The time left to 0:00:00; the colour is the tick's to choose.
    QCOMPARE(w.dstimer->time(), countdown);
    QCOMPARE(fieldBackground(w.dstimer), Colours::yellow);
    QCOMPARE(nowtime, cutToSeconds(now));
}

void tst_Countdown::alertBands_data()
{
    QTest::addColumn<QTime>("a");
    QTest::addColumn<QColor>("current");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("rollover");

    // Lime belongs to no band and no flash, so the rows that use it show that the colour does not
    // depend on the current one there.
    const QColor other(Colours::lime);
    // Each limit belongs to the band below it: 0:15:01 is still white, 0:15:00 already blue. The
    // same holds at 0:10:00, 0:05:00, 0:02:00 and 0:01:00.
    QTest::newRow("far from the end") << QTime(6, 59) << other << Colours::white << false;
    QTest::newRow("above 0:15:00") << QTime(0, 15, 1) << other << Colours::white << false;
    QTest::newRow("at 0:15:00") << QTime(0, 15) << other << Colours::blue << false;
    QTest::newRow("above 0:10:00") << QTime(0, 10, 1) << other << Colours::blue << false;
    QTest::newRow("at 0:10:00") << QTime(0, 10) << other << Colours::yellow << false;
    QTest::newRow("above 0:05:00") << QTime(0, 5, 1) << other << Colours::yellow << false;
    QTest::newRow("at 0:05:00") << QTime(0, 5) << other << Colours::red << false;
    QTest::newRow("above 0:02:00") << QTime(0, 2, 1) << other << Colours::red << false;
    // In the last two minutes the current colour decides the next one: red, blue, yellow and round
    // again, then from 0:01:00 red and white in turn.
    QTest::newRow("at 0:02:00, three-colour flash") << QTime(0, 2) << Colours::red << Colours::blue << false;
    QTest::newRow("above 0:01:00, three-colour flash") << QTime(0, 1, 1) << Colours::blue << Colours::yellow << false;
    QTest::newRow("at 0:01:00, two-colour flash") << QTime(0, 1) << Colours::red << Colours::white << false;
    QTest::newRow("above 0:00:02, two-colour flash") << QTime(0, 0, 3) << Colours::white << Colours::red << false;
    // From 0:00:02 down the flashing ends: the field is white whatever it was, and the caller is
    // told to aim anew.
    QTest::newRow("at 0:00:02, rollover") << QTime(0, 0, 2) << Colours::red << Colours::white << true;
    QTest::newRow("0:00:01, rollover") << QTime(0, 0, 1) << Colours::blue << Colours::white << true;
    QTest::newRow("0:00:00, rollover") << QTime(0, 0) << other << Colours::white << true;
    QTest::newRow("23:59:59, the longest countdown") << QTime(23, 59, 59) << other << Colours::white << false;
}

void tst_Countdown::alertBands()
{
    QFETCH(QTime, a);
    QFETCH(QColor, current);
    QFETCH(QColor, colour);
    QFETCH(bool, rollover);

    const Alert alert = alertColour(a, current);
    QCOMPARE(alert.colour, colour);
    QCOMPARE(alert.rollover, rollover);
}

void tst_Countdown::tickStepsAndColours_data()
{
    QTest::addColumn<QTime>("before");
    QTest::addColumn<QColor>("colourBefore");
    QTest::addColumn<QTime>("after");
    QTest::addColumn<QColor>("colourAfter");

    // The tick takes off its second first and picks the colour by what is left: 0:15:01 becomes
    // 0:15:00, which is already the blue band.
    QTest::newRow("0:15:01 to blue") << QTime(0, 15, 1) << Colours::white << QTime(0, 15) << Colours::blue;
    QTest::newRow("0:10:01 to yellow") << QTime(0, 10, 1) << Colours::blue << QTime(0, 10) << Colours::yellow;
    QTest::newRow("0:05:01 to red") << QTime(0, 5, 1) << Colours::yellow << QTime(0, 5) << Colours::red;
    QTest::newRow("0:02:01 red to blue") << QTime(0, 2, 1) << Colours::red << QTime(0, 2) << Colours::blue;
    // At 0:01:00 the two-colour flash has begun, and it turns whatever is not red to red.
    QTest::newRow("0:01:01 yellow to red") << QTime(0, 1, 1) << Colours::yellow << QTime(0, 1) << Colours::red;
    QTest::newRow("hand edit to 0:03:00") << QTime(0, 3) << Colours::white << QTime(0, 2, 59) << Colours::red;
}

void tst_Countdown::tickStepsAndColours()
{
    QFETCH(QTime, before);
    QFETCH(QColor, colourBefore);
    QFETCH(QTime, after);
    QFETCH(QColor, colourAfter);

    Tfrm_main w(*m_store, m_clock);
    w.dstimer->setTime(before);
    setFieldBackground(w.dstimer, colourBefore);
    w.Timer1Timer();

    QCOMPARE(w.dstimer->time(), after);
    QCOMPARE(fieldBackground(w.dstimer), colourAfter);
}

void tst_Countdown::flashesFromInitialColour()
{
    // Until its first tick the field shows the platform's colour for text
    // areas, which is no colour of the flashes' own.
    for (const QTime start : {QTime(0, 1, 31), QTime(0, 0, 31)}) {
        Tfrm_main w(*m_store, m_clock);
        const QColor initial = fieldBackground(w.dstimer);
        QCOMPARE(initial, w.palette().color(QPalette::Base));
        w.dstimer->setTime(start);
        w.Timer1Timer();
        QCOMPARE(fieldBackground(w.dstimer), Colours::red);
    }
}

void tst_Countdown::flashSequences_data()
{
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QList<QColor>>("colours");

    using C = QList<QColor>;
    // Far enough below 0:02:00 that the longest sequence, four ticks to 0:01:46, stays in the
    // three-colour band; 0:00:50 does the same for the other flash.
    const QTime three(0, 1, 50);
    QTest::newRow("three-colour from red") << three << Colours::red << C {Colours::blue, Colours::yellow, Colours::red, Colours::blue};
    QTest::newRow("three-colour from blue") << three << Colours::blue << C {Colours::yellow, Colours::red, Colours::blue};
    QTest::newRow("three-colour from yellow") << three << Colours::yellow << C {Colours::red, Colours::blue, Colours::yellow};
    // White is not in the three-colour cycle, so it enters at red; from there the order is that of
    // the rows above.
    QTest::newRow("three-colour from white") << three << Colours::white << C {Colours::red, Colours::blue, Colours::yellow};
    QTest::newRow("three-colour from lime") << three << Colours::lime << C {Colours::red, Colours::blue};
    const QTime two(0, 0, 50);
    QTest::newRow("two-colour from red") << two << Colours::red << C {Colours::white, Colours::red, Colours::white};
    QTest::newRow("two-colour from white") << two << Colours::white << C {Colours::red, Colours::white, Colours::red};
    QTest::newRow("two-colour from blue") << two << Colours::blue << C {Colours::red, Colours::white};
    QTest::newRow("two-colour from yellow") << two << Colours::yellow << C {Colours::red, Colours::white};
}

void tst_Countdown::flashSequences()
{
    QFETCH(QTime, start);
    QFETCH(QColor, first);
    QFETCH(QList<QColor>, colours);

    Tfrm_main w(*m_store, m_clock);
    w.dstimer->setTime(start);
    setFieldBackground(w.dstimer, first);
    for (const QColor &expected : colours) {
        w.Timer1Timer();
        QCOMPARE(fieldBackground(w.dstimer), expected);
    }
}

void tst_Countdown::rolloversAroundPeriodEnd()
{
    // In step with the clock: the tick that falls at hh:mm:ss sees the clock
    // at that second.
    m_clock.set(QDateTime(kMonday, QTime(8, 44, 57)));
    Tfrm_main w(*m_store, m_clock);
    w.dstimer->setTime(QTime(0, 0, 3));
    setFieldBackground(w.dstimer, Colours::red);

    const struct {
        QTime clock;
        QTime countdown;
    } steps[] = {
        {QTime(8, 44, 58), QTime(0, 0, 2)},
        {QTime(8, 44, 59), QTime(0, 0, 1)},
        {QTime(8, 45, 0), QTime(0, 55, 0)},
        {QTime(8, 45, 1), QTime(0, 54, 59)},
    };
    for (const auto &step : steps) {
        m_clock.advance(1000);
        QCOMPARE(m_clock.currentTime(), step.clock);
        w.Timer1Timer();
        QCOMPARE(w.dstimer->time(), step.countdown);
        QCOMPARE(fieldBackground(w.dstimer), Colours::white);
    }
}

void tst_Countdown::countsToMidnightAfterLastEntry()
{
    // No entry left today: the rollover aims at midnight, and the countdown
    // to it flashes like any other in its last minute.
    m_clock.set(QDateTime(kMonday, QTime(23, 59, 30)));
    Tfrm_main w(*m_store, m_clock);
    w.dstimer->setTime(QTime(0, 0, 3));
    setFieldBackground(w.dstimer, Colours::red);

    const struct {
        QTime countdown;
        QColor colour;
    } steps[] = {
        {QTime(0, 0, 29), Colours::white},
        {QTime(0, 0, 28), Colours::red},
        {QTime(0, 0, 27), Colours::white},
        {QTime(0, 0, 26), Colours::red},
    };
    for (const auto &step : steps) {
        m_clock.advance(1000);
        w.Timer1Timer();
        QCOMPARE(w.dstimer->time(), step.countdown);
        QCOMPARE(fieldBackground(w.dstimer), step.colour);
    }
}

void tst_Countdown::wholePeriod()
{
    // Monday, built-in schedule, one tick per second of the clock from the
    // end of the first period to the end of the second.
    m_clock.set(QDateTime(kMonday, QTime(8, 45)));
    Tfrm_main w(*m_store, m_clock);
    w.dstimer->setTime(QTime(0, 0, 1));
    w.Timer1Timer();

    const QTime end(9, 40);
    // The colour the field must have at a second of the clock, by the time
    // left until 09:40:00.
    const auto expectedColour = [&](QTime clock) {
        const int left = clock.secsTo(end);
        if (left > 15 * 60)
            return Colours::white;
        if (left > 10 * 60)
            return Colours::blue;
        if (left > 5 * 60)
            return Colours::yellow;
        if (left > 2 * 60)
            return Colours::red;
        if (left > 60) {
            const QColor cycle[] = {Colours::blue, Colours::yellow, Colours::red};
            return cycle[(120 - left) % 3];
        }
        if (left > 2)
            return (60 - left) % 2 == 0 ? Colours::white : Colours::red;
        return Colours::white;
    };

    QList<QTime> changes;
    QColor last = fieldBackground(w.dstimer);
    QCOMPARE(w.dstimer->time(), QTime(0, 55));
    QCOMPARE(last, Colours::white);
    while (m_clock.currentTime() < end) {
        m_clock.advance(1000);
        w.Timer1Timer();
        const QTime clock = m_clock.currentTime();
        if (clock < end)
            QCOMPARE(w.dstimer->time(), QTime(0, 0).addSecs(clock.secsTo(end)));
        QCOMPARE(fieldBackground(w.dstimer), expectedColour(clock));
        if (fieldBackground(w.dstimer) != last)
            changes.append(clock);
        last = fieldBackground(w.dstimer);
    }
    // At 09:40:00 the countdown aims at 10:45:00.
    QCOMPARE(w.dstimer->time(), QTime(1, 5));
    QCOMPARE(last, Colours::white);

    QCOMPARE(changes.first(), QTime(9, 25));
    QCOMPARE(changes.at(1), QTime(9, 30));
    QCOMPARE(changes.at(2), QTime(9, 35));
    QCOMPARE(changes.at(3), QTime(9, 38));
    // 60 flashes of three colours, 58 of two, then white at the rollover.
    QCOMPARE(changes.size(), 3 + 60 + 58 + 1);
    QCOMPARE(changes.last(), QTime(9, 39, 58));
}

void tst_Countdown::phaseFollowsTheClock_data()
{
    QTest::addColumn<int>("msec");

    QTest::newRow("on the second") << 0;
    QTest::newRow("three tenths in") << 300;
    QTest::newRow("end of the second") << 999;
}

void tst_Countdown::phaseFollowsTheClock()
{
    QFETCH(int, msec);

    m_clock.set(QDateTime(kMonday, QTime(8, 30, 0, msec)));
    Tfrm_main w(*m_store, m_clock);
    QVERIFY(w.Timer1->isActive());
    QCOMPARE(w.Timer1->timerType(), Qt::PreciseTimer);
    w.settime();

    // The first tick falls just after the clock's next whole second...
    QVERIFY(w.Timer1->isActive());
    QCOMPARE(w.Timer1->interval(), 1000 - msec + Tfrm_main::kPhaseMs);
    QCOMPARE(w.dstimer->time(), QTime(0, 15));

    // ...and every tick one second after that.
    m_clock.advance(1000 - msec + Tfrm_main::kPhaseMs);
    w.Timer1Timer();
    QVERIFY(w.Timer1->isActive());
    QCOMPARE(w.Timer1->interval(), 1000);
    QCOMPARE(w.dstimer->time(), QTime(0, 14, 59));
}

void tst_Countdown::phaseLeavesPausedTimerAlone()
{
    m_clock.set(QDateTime(kMonday, QTime(8, 30, 0, 400)));
    Tfrm_main w(*m_store, m_clock);
    w.CheckBox1->setChecked(false);
    QVERIFY(!w.Timer1->isActive());
    w.settime();
    QVERIFY(!w.Timer1->isActive());

    // Resuming ticks a whole second later, whatever the clock says.
    w.CheckBox1->setChecked(true);
    QVERIFY(w.Timer1->isActive());
    QCOMPARE(w.Timer1->interval(), 1000);
}

void tst_Countdown::rightAgainAfterTheClocksPartWays_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<Schedule>("week");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QTime>("countdown");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("interval");

    const Schedule builtin = builtinSchedule();
    const auto monday = [](int h, int m, int s, int ms = Tfrm_main::kPhaseMs) {
        return QDateTime(kMonday, QTime(h, m, s, ms));
    };

    // Lost ticks and a set clock: re-aimed at the first tick after.
    QTest::newRow("20-minute sleep, both clocks jump")
        << monday(9, 10, 0) << builtin << ticks(1) + pass(20 * kMinute) + ticks(1)
        << QTime(0, 9, 58) << Colours::yellow << 1000;
    QTest::newRow("20-minute sleep, only the wall clock jumps")
        << monday(9, 10, 0) << builtin << ticks(1) + setWall(20 * kMinute) + ticks(1)
        << QTime(0, 9, 58) << Colours::yellow << 1000;
    QTest::newRow("10-second freeze, the phase aligned again")
        << monday(9, 34, 50) << builtin << ticks(1) + pass(10300) + ticks(1)
        << QTime(0, 4, 58) << Colours::red << 700;
    // A time service steps the clock (rather than slewing it) for any
    // offset over 0.128 s: from 9:10:01.005 by each step, then a second
    // later the countdown holds the true time left, the ticks again just
    // after the clock's whole second.
    struct ClockStep
    {
        const char *name;
        int ms;
        QTime countdown;
        int interval;
    };
    const ClockStep clockSteps[] = {
        {"clock stepped +0.2 s", 200, QTime(0, 29, 58), 800},
        {"clock stepped -0.2 s", -200, QTime(0, 29, 59), 200},
        {"clock stepped +0.9 s", 900, QTime(0, 29, 58), 100},
        {"clock stepped -0.9 s", -900, QTime(0, 29, 59), 900},
        {"clock stepped +3 s", 3000, QTime(0, 29, 55), 1000},
        {"clock stepped -3 s", -3000, QTime(0, 30, 1), 1000},
        {"clock stepped +60 ms", 60, QTime(0, 29, 58), 940},
    };
    for (const ClockStep &step : clockSteps) {
        QTest::newRow(step.name) << monday(9, 10, 0) << builtin << ticks(1) + setWall(step.ms) + ticks(1)
                                 << step.countdown << Colours::white << step.interval;
    }
    QTest::newRow("clock set an hour forward across a period end")
        << monday(9, 30, 0) << builtin << ticks(1) + setWall(kHour) + ticks(1)
        << QTime(0, 14, 58) << Colours::blue << 1000;
    QTest::newRow("clock set an hour back")
        << monday(10, 30, 0) << builtin << ticks(1) + setWall(-kHour) + ticks(1)
        << QTime(0, 9, 58) << Colours::yellow << 1000;
    QTest::newRow("daylight saving starts, 1:59:59 to 3:00:00")
        << monday(1, 59, 58) << builtin << ticks(1) + pass(1000) + setWall(kHour) + tickAfter(0)
        << QTime(5, 45) << Colours::white << 1000;
    QTest::newRow("daylight saving ends, 2:59:59 to 2:00:00")
        << monday(2, 59, 58) << builtin << ticks(1) + pass(1000) + setWall(-kHour) + tickAfter(0)
        << QTime(6, 45) << Colours::white << 1000;
    QTest::newRow("first tick after a phase restart, on time")
        << monday(9, 10, 0, 999) << builtin << tickAfter(6)
        << QTime(0, 29, 59) << Colours::white << 1000;
    QTest::newRow("first tick after a phase restart, a tick lost")
        << monday(9, 10, 0, 999) << builtin << tickAfter(1001)
        << QTime(0, 29, 58) << Colours::white << 1005;

    // The day's end.
    Schedule early = builtin;
    early[1].fill(QTime(0, 0));
    early[1][0] = QTime(16, 35);
    QTest::newRow("16:35:00 then eleven 00:00:00, at 16:35:00")
        << monday(16, 34, 59) << early << ticks(1) << QTime(7, 25) << Colours::white << 1000;
    QTest::newRow("built-in row at 16:35:00")
        << monday(16, 34, 59) << builtin << ticks(1) << QTime(7, 24) << Colours::white << 1000;
    QTest::newRow("built-in row at 23:59:00")
        << monday(23, 58, 59) << builtin << ticks(1) << QTime(0, 1) << Colours::white << 1000;
    QTest::newRow("built-in row, the last minute to midnight flashes")
        << monday(23, 58, 59) << builtin << ticks(2) << QTime(0, 0, 59) << Colours::red << 1000;
    Schedule tuesday = builtin;
    tuesday[2][0] = QTime(7, 30);
    QTest::newRow("midnight into Tuesday aims at its first entry")
        << monday(23, 59, 59) << tuesday << ticks(1) << QTime(7, 30) << Colours::white << 1000;
    QTest::newRow("start at 23:59:30")
        << monday(23, 59, 30) << builtin << ticks(1) << QTime(0, 0, 29) << Colours::red << 1000;
    Schedule empty = builtin;
    empty[1].fill(QTime(0, 0));
    QTest::newRow("midnight into a row of twelve 00:00:00")
        << QDateTime(kSunday, QTime(23, 59, 59, Tfrm_main::kPhaseMs))
        << empty << ticks(1) << QTime(23, 59, 59) << Colours::white << 1000;
    QTest::newRow("a row of twelve 00:00:00 at noon")
        << monday(11, 59, 59) << empty << ticks(1) << QTime(12, 0) << Colours::white << 1000;

    // What is not re-aimed.
    QTest::newRow("clock set an hour forward during a 5-second pause")
        << monday(9, 10, 0) << builtin
        << ticks(1) + pause() + pass(5000) + setWall(kHour) + resume() + ticks(1)
        << QTime(0, 34, 53) << Colours::white << 1000;
    QTest::newRow("clock stepped +40 ms: no set clock")
        << monday(9, 10, 0) << builtin << ticks(1) + setWall(40) + ticks(1)
        << QTime(0, 29, 58) << Colours::white << 1000;
    QTest::newRow("clock stepped -40 ms: no set clock")
        << monday(9, 10, 0) << builtin << ticks(1) + setWall(-40) + ticks(1)
        << QTime(0, 29, 58) << Colours::white << 1000;
    QTest::newRow("ticks 1.2 s apart under load")
        << monday(9, 10, 0) << builtin
        << tickAfter(1200) + tickAfter(1200) + tickAfter(1200) + tickAfter(1200) + tickAfter(1200)
        << QTime(0, 29, 55) << Colours::white << 1000;
    QTest::newRow("5-second pause stays 5 s behind")
        << monday(9, 10, 0) << builtin << ticks(1) + pause() + pass(5000) + resume() + ticks(10)
        << QTime(0, 29, 49) << Colours::white << 1000;
    // A time service slews the clock: 2 ms a tick add up to more than a
    // second, but no tick sees a step.
    Steps slewed;
    for (int i = 0; i < 600; ++i)
        slewed += setWall(2) + tickAfter(1000);
    QTest::newRow("hand-typed 0:20:00, the wall clock slewed by 1.2 s")
        << monday(9, 10, 0) << builtin << type(QTime(0, 20)) + slewed
        << QTime(0, 10) << Colours::yellow << 1000;
    QTest::newRow("hand-typed 0:10:00 counts down from it")
        << monday(9, 10, 0) << builtin << type(QTime(0, 10)) + ticks(10)
        << QTime(0, 9, 50) << Colours::yellow << 1000;
}

void tst_Countdown::rightAgainAfterTheClocksPartWays()
{
    QFETCH(QDateTime, start);
    QFETCH(Schedule, week);
    QFETCH(Steps, steps);
    QFETCH(QTime, countdown);
    QFETCH(QColor, colour);
    QFETCH(int, interval);

    m_store->endtimes = week;
    m_clock.set(start);
    Tfrm_main w(*m_store, m_clock);
    w.settime();
    for (const Step &step : steps) {
        switch (step.kind) {
        case Step::Pass: m_clock.advance(step.ms); break;
        case Step::SetWall: m_clock.step(step.ms); break;
        case Step::Tick: w.Timer1Timer(); break;
        case Step::Pause: w.CheckBox1->setChecked(false); break;
        case Step::Resume: w.CheckBox1->setChecked(true); break;
        case Step::Type: w.dstimer->setTime(step.time); break;
        }
    }

    QCOMPARE(w.dstimer->time(), countdown);
    QCOMPARE(fieldBackground(w.dstimer), colour);
    QVERIFY(w.Timer1->isActive());
    QCOMPARE(w.Timer1->interval(), interval);
}

namespace {

// Monday 2027-06-07 as any day; Tuesday an exam day with a timetable of its
// own; Wednesday a holiday; Thursday as any day again.
const char16_t kTerm[] = u"[日历]\r\n2027-06-08=考试\r\n2027-06-09=放假\r\n"
                         u"[考试]\r\n第0节=10:00:00\r\n第1节=11:40:00\r\n[星期4]\r\n第0节=8:45:00\r\n";
// The Monday before the exam day; the tests reach the other days with addDays().
const QDate kExamMonday(2027, 6, 7);

FileContents termFile()
{
    // Handed to load() as if read from a file, so these tests need none on the disk.
    return {FileContents::State::Read, QString::fromUtf16(kTerm).toUtf8()};
}

} // namespace

void tst_Countdown::followsTheCalendarAcrossMidnights()
{
    // A computer that is never switched off: one tick a second from Monday
    // evening to Thursday morning, and at each midnight the new day's row.
    m_store->load(termFile());
    m_clock.set(QDateTime(kExamMonday, QTime(23, 59, 50, Tfrm_main::kPhaseMs)));
    Tfrm_main w(*m_store, m_clock);
    w.settime();
    const ScheduleRow exam = m_store->rowOn(kExamMonday.addDays(1), {});
    QCOMPARE(exam[0], QTime(10, 0));

    struct Expected
    {
        QDateTime at;
        QTime countdown;
        QString tip;
    };
    const Expected checks[] = {
        {QDateTime(kExamMonday, QTime(23, 59, 59)), QTime(0, 0, 1), QString()},
        {QDateTime(kExamMonday.addDays(1), QTime(0, 0, 1)), QTime(9, 59, 59), QStringLiteral("日历：考试")},
        {QDateTime(kExamMonday.addDays(1), QTime(10, 0, 1)), QTime(1, 39, 59), QStringLiteral("日历：考试")},
        {QDateTime(kExamMonday.addDays(1), QTime(12, 0, 0)), QTime(11, 59, 0), QStringLiteral("日历：考试")},
        // The holiday has no period end: the whole day counts to midnight,
        // from 23:59:59, the most the field shows.
        {QDateTime(kExamMonday.addDays(2), QTime(0, 0, 1)), QTime(23, 59, 58), QStringLiteral("日历：放假")},
        {QDateTime(kExamMonday.addDays(2), QTime(11, 0, 0)), QTime(12, 59, 59), QStringLiteral("日历：放假")},
        // Thursday follows its own weekday again.
        {QDateTime(kExamMonday.addDays(3), QTime(0, 0, 1)), QTime(8, 44, 59), QString()},
    };
    for (const Expected &check : checks) {
        while (m_clock.now() < check.at) {
            m_clock.advance(1000);
            w.Timer1Timer();
        }
        QCOMPARE(cutToSeconds(m_clock.now().time()), check.at.time());
        QCOMPARE(w.dstimer->time(), check.countdown);
        QCOMPARE(w.dstimer->toolTip(), check.tip);
    }
}

void tst_Countdown::reAimsOnTheCalendarAfterLostTicks()
{
    // Asleep from Monday evening to the exam day's morning: the first tick
    // after it aims by the exam's row.
    m_store->load(termFile());
    m_clock.set(QDateTime(kExamMonday, QTime(20, 0, 0, Tfrm_main::kPhaseMs)));
    Tfrm_main w(*m_store, m_clock);
    w.settime();
    m_clock.advance(13 * kHour);
    w.Timer1Timer();
    QCOMPARE(w.dstimer->time(), QTime(1, 0));
}

QTEST_MAIN(tst_Countdown)
#include "tst_countdown.moc"
