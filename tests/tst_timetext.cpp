// SPDX-License-Identifier: MIT
// Time text: the 24-hour form, the parsing grammar, cutting to whole
// seconds and the weekday index.
#include "testsupport.h"
#include "timetext.h"

#include <QLocale>
#include <QTest>

// Checks the time text functions mostly through tables, where a _data slot supplies the rows for
// the slot it is named after. Formatting, the two parsers and cutting to seconds all work on
// QTime, and the cutting test ties formatting and parseTime() together by a round trip.
// parseTime() is generous with digit counts and left-out parts, while typedTime() wants two-digit
// minutes but also takes full-width characters. Only the locale test touches state shared by the
// process, and it puts that state back.
class tst_TimeText : public QObject
{
    Q_OBJECT

private slots:
    void format_data();
    void format();
    void formatIgnoresLocale();
    void parse_data();
    void parse();
    void typed_data();
    void typed();
    void cutToSecondsCutsDown_data();
    void cutToSecondsCutsDown();
    void weekdayIndexStartsOnSunday_data();
    void weekdayIndexStartsOnSunday();
};

void tst_TimeText::format_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");

    QTest::newRow("morning, no leading hour zero") << QTime(8, 45) << QStringLiteral("8:45:00");
    QTest::newRow("last minute of the day") << QTime(23, 59) << QStringLiteral("23:59:00");
    QTest::newRow("midnight") << QTime(0, 0) << QStringLiteral("0:00:00");
    QTest::newRow("minutes and seconds padded") << QTime(1, 2, 3) << QStringLiteral("1:02:03");
    // Rounding would carry 23:59:59.999 over into the next day; cutting keeps 23:59:59.
    QTest::newRow("milliseconds cut, not rounded") << QTime(23, 59, 59, 999) << QStringLiteral("23:59:59");
    QTest::newRow("half a second cut") << QTime(0, 44, 59, 500) << QStringLiteral("0:44:59");
}

void tst_TimeText::format()
{
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QCOMPARE(formatTime(time), text);
}

void tst_TimeText::formatIgnoresLocale()
{
    // A 12-hour locale with its own digits must not change the file's text.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    // An afternoon time is needed here: a 12-hour form would turn 15:40 into 3:40.
    const QString text = formatTime(QTime(15, 40));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString english = formatTime(QTime(15, 40));
    // Restored before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the changed default to the tests after it.
    QLocale::setDefault(saved);
    QCOMPARE(text, QStringLiteral("15:40:00"));
    QCOMPARE(english, QStringLiteral("15:40:00"));
}

void tst_TimeText::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QTime>("time");

    // Only fills the time column of refused rows; parse() doesn't compare it when valid is false.
    const QTime none;
    QTest::newRow("leading zeros") << QStringLiteral("08:45:00") << true << QTime(8, 45);
    QTest::newRow("formatter's own form") << QStringLiteral("8:45:00") << true << QTime(8, 45);
    QTest::newRow("seconds left out") << QStringLiteral("8:45") << true << QTime(8, 45);
    // Parts left out count as zero, so "8" is 8:00:00.
    QTest::newRow("hour alone") << QStringLiteral("8") << true << QTime(8, 0);
    QTest::newRow("last second of the day") << QStringLiteral("23:59:59") << true << QTime(23, 59, 59);
    QTest::newRow("spaces before numbers, colons and at the end")
        << QStringLiteral("  8 : 45 :00  ") << true << QTime(8, 45);
    // The value counts, not the number of digits: 0008, 0045 and 000 are read as 8, 45 and 0.
    QTest::newRow("many digits") << QStringLiteral("0008:0045:000") << true << QTime(8, 45);
    QTest::newRow("bound texts parse") << QStringLiteral("0:00:02") << true << QTime(0, 0, 2);

    QTest::newRow("hour 24") << QStringLiteral("24:00:00") << false << none;
    QTest::newRow("hour 25") << QStringLiteral("25:00:00") << false << none;
    QTest::newRow("minute 60") << QStringLiteral("8:60") << false << none;
    QTest::newRow("second 60") << QStringLiteral("8:45:60") << false << none;
    QTest::newRow("letters") << QStringLiteral("abc") << false << none;
    QTest::newRow("trailing text") << QStringLiteral("8:45:00x") << false << none;
    QTest::newRow("trailing note") << QStringLiteral("8:45:00 ; note") << false << none;
    QTest::newRow("empty") << QString() << false << none;
    QTest::newRow("blanks only") << QStringLiteral("   ") << false << none;
    QTest::newRow("lone colon") << QStringLiteral(":") << false << none;
    QTest::newRow("empty minutes") << QStringLiteral("8::00") << false << none;
    // A colon must be followed by a number, even though the seconds could have been left out along
    // with it.
    QTest::newRow("trailing colon") << QStringLiteral("8:45:") << false << none;
    QTest::newRow("fourth part") << QStringLiteral("8:45:00:00") << false << none;
    QTest::newRow("fraction of a second") << QStringLiteral("8:45:00.5") << false << none;
    QTest::newRow("sign") << QStringLiteral("-8:45") << false << none;
    QTest::newRow("tab is not a blank here") << QStringLiteral("\t8:45") << false << none;
    // Refused here but accepted by typedTime(), so the two grammars must not be merged.
    QTest::newRow("full-width digits") << QStringLiteral("８:45") << false << none;
    // Twenty nines don't fit in 64 bits; the number must be refused and not wrap round to an hour
    // in range.
    QTest::newRow("huge number") << QStringLiteral("99999999999999999999:00") << false << none;
}

void tst_TimeText::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QTime, time);

    const std::optional<QTime> parsed = parseTime(text);
    // Ends the test on a mismatch, so the dereference below is reached only when there is a value.
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(*parsed, time);
}

void tst_TimeText::typed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("time"); // invalid: refused

    // A default QTime is invalid, unlike midnight, which is a valid time with its own row; so no
    // separate valid column is needed.
    const QTime refused;
    QTest::newRow("whole") << QStringLiteral("7:50:00") << QTime(7, 50);
    QTest::newRow("no seconds") << QStringLiteral("7:50") << QTime(7, 50);
    QTest::newRow("leading zero") << QStringLiteral("07:50:00") << QTime(7, 50);
    QTest::newRow("two hour digits") << QStringLiteral("17:25:00") << QTime(17, 25);
    // Blanks are accepted around the time but not within it, as "7: 50" below shows.
    QTest::newRow("blanks at the ends") << QStringLiteral(" 7:50:09 ") << QTime(7, 50, 9);
    QTest::newRow("full-width digits and colons") << QStringLiteral("７：５０：３０") << QTime(7, 50, 30);
    QTest::newRow("full-width colon only") << QStringLiteral("7：50") << QTime(7, 50);
    QTest::newRow("midnight") << QStringLiteral("0:00") << QTime(0, 0);
    QTest::newRow("last second") << QStringLiteral("23:59:59") << QTime(23, 59, 59);
    QTest::newRow("empty") << QString() << refused;
    // parseTime() would read a lone number as an hour; typed text needs the minutes too.
    QTest::newRow("hour alone") << QStringLiteral("7") << refused;
    // One minute digit could be the start of 7:50 or mean 7:05, so it is refused and not guessed
    // at.
    QTest::newRow("one minute digit") << QStringLiteral("7:5") << refused;
    QTest::newRow("one second digit") << QStringLiteral("7:50:0") << refused;
    // The hour takes one or two digits, so a padded 007 fails although its value is in range.
    QTest::newRow("three hour digits") << QStringLiteral("007:50") << refused;
    QTest::newRow("hour 24") << QStringLiteral("24:00") << refused;
    QTest::newRow("minute 60") << QStringLiteral("7:60") << refused;
    QTest::newRow("second 60") << QStringLiteral("7:50:60") << refused;
    QTest::newRow("letter") << QStringLiteral("7:5O") << refused;
    QTest::newRow("dot") << QStringLiteral("7.50") << refused;
    QTest::newRow("four parts") << QStringLiteral("7:50:00:00") << refused;
    QTest::newRow("trailing colon") << QStringLiteral("7:50:") << refused;
    QTest::newRow("blank inside") << QStringLiteral("7: 50") << refused;
    QTest::newRow("sign") << QStringLiteral("-7:50") << refused;
}

void tst_TimeText::typed()
{
    QFETCH(QString, text);
    QFETCH(QTime, time);

    const std::optional<QTime> parsed = typedTime(text);
    // The validity of the expected time says whether a result is due: an invalid one demands an
    // empty optional.
    QCOMPARE(parsed.has_value(), time.isValid());
    if (time.isValid())
        QCOMPARE(*parsed, time);
}

void tst_TimeText::cutToSecondsCutsDown_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QTime>("cut");

    QTest::newRow("whole second unchanged") << QTime(0, 45) << QTime(0, 45);
    QTest::newRow("just below the next second") << QTime(7, 0, 0, 900) << QTime(7, 0);
    QTest::newRow("end of day") << QTime(23, 59, 59, 999) << QTime(23, 59, 59);
}

// The round trip dereferences the parsed value unchecked, which relies on formatTime() writing
// text that parseTime() accepts. For 23:59:59.999 both ways must give 23:59:59.
void tst_TimeText::cutToSecondsCutsDown()
{
    QFETCH(QTime, time);
    QFETCH(QTime, cut);
    QCOMPARE(cutToSeconds(time), cut);
    // The same as formatting and parsing back.
    QCOMPARE(cutToSeconds(time), *parseTime(formatTime(time)));
}

void tst_TimeText::weekdayIndexStartsOnSunday_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("index");

    // The row that matters most: QDate::dayOfWeek() gives 7 for Sunday, while this index needs 0.
    // Monday to Saturday are 1 to 6 in both.
    QTest::newRow("Sunday") << kSunday << 0;
    QTest::newRow("Monday") << kMonday << 1;
    QTest::newRow("Saturday") << kSaturday << 6;
}

void tst_TimeText::weekdayIndexStartsOnSunday()
{
    QFETCH(QDate, date);
    QFETCH(int, index);
    QCOMPARE(weekdayIndex(date), index);
}

// Creates only a QCoreApplication, as no widgets are used, so the test runs without a display.
QTEST_GUILESS_MAIN(tst_TimeText)
#include "tst_timetext.moc"
