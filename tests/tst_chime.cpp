// SPDX-License-Identifier: MIT
// The chime's rules: which period ends ring on the bell's clock as it runs,
// steps, sleeps and is offset; the WAV files a chime plays from and the
// built-in one; the quiet lesson's choice between the end time and the
// countdown.
#include "chime.h"
#include "clock.h"
#include "testsupport.h"
#include "timetext.h"

#include <QTest>

#include <cmath>

namespace {

ScheduleRow rowOf(std::initializer_list<QTime> entries)
{
    ScheduleRow row;
    row.fill(kLateEntry);
    std::size_t column = 0;
    for (const QTime &entry : entries)
        row[column++] = entry;
    return row;
}

// The week of the ringing table: Monday's ends, 9:40:00 twice, then 10:30;
// Tuesday a 放假 day; Wednesday an entry at 0:00:00 and another just after
// midnight on Thursday.
ScheduleRow rowOnTestDay(QDate date)
{
    switch (kMonday.daysTo(date)) {
    case 0:
        return rowOf({QTime(8, 0), QTime(9, 40), QTime(9, 40), QTime(10, 30)});
    case 1:
        return noClasses();
    case 2:
        return rowOf({QTime(0, 0), QTime(9, 40)});
    case 3:
        return rowOf({QTime(0, 0, 5), QTime(9, 40)});
    default:
        return rowOf({});
    }
}

// What happens to the clocks between two looks.
struct Move
{
    enum Kind {
        Run,    // ms of ticks a second apart, a look at each
        Late,   // one tick ms after the last (a tick held up by load)
        Step,   // the wall clock set forward or back by ms, then a tick
        Sleep,  // the machine asleep for ms: the monotonic clock stands
        Freeze, // the program stopped for ms: both clocks run, no look
        Offset, // the bell offset set to ms / 1000 seconds, then a tick
    };
    Kind kind;
    qint64 ms;
};

} // namespace

Q_DECLARE_METATYPE(Move)
Q_DECLARE_METATYPE(QList<Move>)

class tst_Chime : public QObject
{
    Q_OBJECT

private slots:
    void ringingRule_data();
    void ringingRule();
    void nextEnd();
    void wavFiles_data();
    void wavFiles();
    void builtinChime();
    void quietLesson_data();
    void quietLesson();
    void periodEnds();
};

void tst_Chime::ringingRule_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QList<Move>>("moves");
    // The bell's clock, cut to seconds, at each look that rang, once a line.
    QTest::addColumn<QStringList>("rings");

    const auto at = [](int day, int h, int m, int s) { return QDateTime(kMonday.addDays(day), QTime(h, m, s, 5)); };
    QTest::newRow("passed in running: once, the end twice in the row")
        << at(0, 9, 39, 55) << QList<Move> {{Move::Run, 20000}} << QStringList {QStringLiteral("9:40:00")};
    QTest::newRow("two ends over an hour")
        << at(0, 9, 39, 58) << QList<Move> {{Move::Run, 3000}, {Move::Step, 50 * 60000 - 3000}, {Move::Run, 5000}}
        << QStringList {QStringLiteral("9:40:00"), QStringLiteral("10:30:00")};
    QTest::newRow("ticks held up by load")
        << at(0, 9, 39, 58) << QList<Move> {{Move::Late, 1500}, {Move::Late, 1500}, {Move::Late, 1500}}
        << QStringList {QStringLiteral("9:40:01")};
    QTest::newRow("a forward step of 60 s over it")
        << at(0, 9, 39, 30) << QList<Move> {{Move::Step, 60000}} << QStringList {QStringLiteral("9:40:31")};
    QTest::newRow("a forward step of 61 s over it")
        << at(0, 9, 39, 30) << QList<Move> {{Move::Step, 61000}, {Move::Run, 5000}} << QStringList {};
    QTest::newRow("a sleep of 5 minutes over it")
        << at(0, 9, 38, 0) << QList<Move> {{Move::Sleep, 300000}, {Move::Run, 5000}} << QStringList {};
    QTest::newRow("a sleep, then the next end in running")
        << at(0, 9, 38, 0) << QList<Move> {{Move::Sleep, 300000}, {Move::Sleep, 2810000}, {Move::Run, 10000}}
        << QStringList {QStringLiteral("10:30:00")};
    QTest::newRow("stopped 8 s over it: rung late")
        << at(0, 9, 39, 55) << QList<Move> {{Move::Freeze, 8000}, {Move::Run, 1000}} << QStringList {QStringLiteral("9:40:03")};
    QTest::newRow("stopped 2 minutes over it")
        << at(0, 9, 39, 0) << QList<Move> {{Move::Freeze, 120000}, {Move::Run, 1000}} << QStringList {};
    QTest::newRow("stepped back over it after it rang")
        << at(0, 9, 39, 58) << QList<Move> {{Move::Run, 5000}, {Move::Step, -30000}, {Move::Run, 40000}}
        << QStringList {QStringLiteral("9:40:00")};
    QTest::newRow("stepped back before it, then reached")
        << at(0, 9, 39, 50) << QList<Move> {{Move::Step, -20000}, {Move::Run, 35000}} << QStringList {QStringLiteral("9:40:00")};
    QTest::newRow("started after it")
        << at(0, 9, 40, 0) << QList<Move> {{Move::Run, 10000}} << QStringList {};
    QTest::newRow("a 放假 day")
        << at(1, 9, 39, 55) << QList<Move> {{Move::Run, 10000}} << QStringList {};
    QTest::newRow("23:59:00 entries and midnight")
        << at(0, 23, 58, 55) << QList<Move> {{Move::Run, 70000}} << QStringList {};
    QTest::newRow("an entry of 0:00:00 at midnight")
        << at(1, 23, 59, 55) << QList<Move> {{Move::Run, 10000}} << QStringList {};
    QTest::newRow("across midnight to the next day's first end")
        << at(2, 23, 59, 58) << QList<Move> {{Move::Run, 10000}} << QStringList {QStringLiteral("0:00:05")};
    QTest::newRow("across midnight by a step")
        << at(2, 23, 59, 40) << QList<Move> {{Move::Step, 30000}} << QStringList {QStringLiteral("0:00:11")};
    QTest::newRow("an offset set forward a second before it")
        << at(0, 9, 39, 59) << QList<Move> {{Move::Offset, 30000}, {Move::Run, 5000}} << QStringList {QStringLiteral("9:40:30")};
    QTest::newRow("an offset set back a second after it rang")
        << at(0, 9, 39, 59) << QList<Move> {{Move::Run, 1000}, {Move::Offset, -30000}, {Move::Run, 40000}}
        << QStringList {QStringLiteral("9:40:00")};
    QTest::newRow("an offset set back a second before it")
        << at(0, 9, 39, 58) << QList<Move> {{Move::Run, 1000}, {Move::Offset, -30000}, {Move::Run, 40000}}
        << QStringList {QStringLiteral("9:40:00")};
    QTest::newRow("an offset of more than a minute over it")
        << at(0, 9, 39, 58) << QList<Move> {{Move::Offset, 120000}, {Move::Run, 5000}} << QStringList {};
}

void tst_Chime::ringingRule()
{
    QFETCH(QDateTime, start);
    QFETCH(QList<Move>, moves);
    QFETCH(QStringList, rings);

    SettableClock computer(start);
    ShiftedClock bell(computer);
    ChimeRule rule;
    rule.restart(bell.now(), bell.monotonicMs());
    QStringList rung;
    const auto look = [&] {
        const int count = rule.look(bell.now(), bell.monotonicMs(), rowOnTestDay);
        for (int i = 0; i < count; ++i)
            rung += formatTime(bell.currentTime());
    };
    for (const Move &move : std::as_const(moves)) {
        switch (move.kind) {
        case Move::Run:
            for (qint64 ms = 0; ms < move.ms; ms += 1000) {
                computer.advance(1000);
                look();
            }
            break;
        case Move::Late:
            computer.advance(move.ms);
            look();
            break;
        case Move::Step:
            computer.advance(1000);
            computer.step(move.ms);
            look();
            break;
        case Move::Sleep:
            computer.step(move.ms);
            computer.advance(1000);
            look();
            break;
        case Move::Freeze:
            computer.advance(move.ms);
            look();
            break;
        case Move::Offset:
            computer.advance(1000);
            bell.setOffset(int(move.ms / 1000));
            look();
            break;
        }
    }
    QCOMPARE(rung, rings);
}

void tst_Chime::nextEnd()
{
    // From Monday morning the next end today; after the last, Tuesday is a
    // 放假 day: none within a day. Wednesday evening: Thursday's 0:00:05.
    const auto next = [](int day, QTime time) {
        return ChimeRule::msToNextEnd(QDateTime(kMonday.addDays(day), time), rowOnTestDay);
    };
    QCOMPARE(next(0, QTime(9, 39, 59, 500)), std::optional<qint64>(500));
    QCOMPARE(next(0, QTime(9, 40)), std::optional<qint64>(50 * 60000));
    QCOMPARE(next(0, QTime(11, 0)), std::nullopt);
    QCOMPARE(next(2, QTime(23, 59, 59)), std::optional<qint64>(6000));
}

void tst_Chime::wavFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("durationMs"); // -1: not playable

    const std::vector<qint16> second(22050, 1000);
    const QByteArray plain = pcmWav(second, 22050);
    QTest::newRow("16-bit mono") << plain << 1000;
    QTest::newRow("16-bit stereo") << pcmWav(second, 22050, 2) << 500;
    QByteArray eightBit = plain;
    eightBit[32] = 1;  // block align
    eightBit[34] = 8;  // bits
    QTest::newRow("8-bit") << eightBit << 2000;
    QByteArray extensible = plain.left(12);
    // The extensible form: tag 0xFFFE, 22 more bytes, PCM's GUID.
    extensible += QByteArray("fmt ") + QByteArray::fromHex("28000000") + plain.mid(20, 16)
                  + QByteArray::fromHex("1600100003000000") + QByteArray::fromHex("0100000000001000800000aa00389b71")
                  + plain.mid(36);
    extensible[20] = char(0xFE);
    extensible[21] = char(0xFF);
    QTest::newRow("extensible PCM") << extensible << 1000;
    QByteArray withList = plain.left(12) + QByteArray("LIST") + QByteArray::fromHex("03000000") + "abc" + '\0'
                          + plain.mid(12);
    QTest::newRow("another chunk first, odd length") << withList << 1000;
    QTest::newRow("data cut short") << plain.left(44 + 22050) << 500;

    QByteArray floats = plain;
    floats[20] = 3;
    QTest::newRow("float samples") << floats << -1;
    QByteArray extensibleFloat = extensible;
    extensibleFloat[44] = 3;
    QTest::newRow("extensible float") << extensibleFloat << -1;
    QByteArray twelveBit = plain;
    twelveBit[34] = 12;
    QTest::newRow("12-bit") << twelveBit << -1;
    QByteArray badAlign = plain;
    badAlign[32] = 4;
    QTest::newRow("block align not the frame") << badAlign << -1;
    QByteArray zeroRate = plain;
    zeroRate.replace(24, 4, QByteArray(4, '\0'));
    QTest::newRow("no sample rate") << zeroRate << -1;
    QTest::newRow("no data chunk") << plain.left(36) << -1;
    QTest::newRow("empty data") << plain.left(40) + QByteArray(4, '\0') << -1;
    QTest::newRow("data before fmt") << plain.left(12) + plain.mid(36) + plain.mid(12, 24) << -1;
    QTest::newRow("RIFF of another kind") << QByteArray(plain).replace(8, 4, "AVI ") << -1;
    QTest::newRow("an INI file") << QByteArray("[Kavrel]\r\n提示音=1\r\n") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("over 16 MiB") << plain + QByteArray(kMaxChimeFileSize, '\0') << -1;
}

void tst_Chime::wavFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, durationMs);

    const std::optional<WavInfo> info = playableWav(bytes);
    QCOMPARE(info.has_value(), durationMs >= 0);
    if (info)
        QCOMPARE(info->durationMs, qint64(durationMs));
}

void tst_Chime::builtinChime()
{
    const QByteArray wav = builtinChimeWav();
    QCOMPARE(wav, builtinChimeWav());
    const std::optional<WavInfo> info = playableWav(wav);
    QVERIFY(info);
    QCOMPARE(info->bitsPerSample, 16);
    QVERIFY2(info->durationMs >= 800 && info->durationMs <= 1300, QByteArray::number(info->durationMs));

    // Two tones, the high one first: the zero crossings of the first and the
    // last third of a second count each tone's frequency.
    const auto sample = [&wav](int i) {
        return qint16(quint8(wav[44 + 2 * i]) | quint8(wav[44 + 2 * i + 1]) << 8);
    };
    const auto frequency = [&](int from, int to) {
        int crossings = 0;
        for (int i = from + 1; i < to; ++i)
            crossings += (sample(i - 1) < 0) != (sample(i) < 0);
        return crossings / 2.0 / ((to - from) / 22050.0);
    };
    const double high = frequency(0, 22050 / 3);
    const double low = frequency(22050 * 2 / 3, 22050);
    QVERIFY2(high > low * 1.2, qPrintable(QStringLiteral("%1 Hz, then %2 Hz").arg(high).arg(low)));
    // Loud at the start, silent at the end: no click where it stops.
    int start = 0;
    for (int i = 0; i < 22050 / 20; ++i)
        start = std::max(start, std::abs(int(sample(i))));
    QVERIFY2(start > 12000, QByteArray::number(start));
    QCOMPARE(sample(int((wav.size() - 44) / 2) - 1), qint16(0));
}

void tst_Chime::quietLesson_data()
{
    QTest::addColumn<QTime>("left");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("showsEnd");

    const struct
    {
        const char *left;
        int minutes;
        bool showsEnd;
    } rows[] = {
        {"0:45:00", 0, false}, {"0:00:01", 0, false},
        {"0:45:00", 2, true},  {"0:02:01", 2, true},   {"0:02:00", 2, false}, {"0:01:59", 2, false},
        {"0:05:01", 5, true},  {"0:05:00", 5, false},  {"0:00:30", 5, false},
        {"0:10:01", 10, true}, {"0:10:00", 10, false}, {"0:09:59", 10, false},
        {"9:30:00", 10, true},
    };
    for (const auto &row : rows) {
        QTest::addRow("%s left, last %d minutes", row.left, row.minutes)
            << fixedTime(QString::fromLatin1(row.left)) << row.minutes << row.showsEnd;
    }
}

void tst_Chime::quietLesson()
{
    QFETCH(QTime, left);
    QFETCH(int, minutes);
    QFETCH(bool, showsEnd);
    QCOMPARE(showsEndInstead(left, minutes), showsEnd);
}

void tst_Chime::periodEnds()
{
    // The end the countdown runs to: the first entry ahead in column order;
    // none when that is a period the day lacks (23:59:00), or past the last.
    const ScheduleRow row = rowOf({QTime(8, 45), QTime(9, 40), QTime(11, 30, 30)});
    QCOMPARE(periodEndAhead(row, QTime(7, 0)), std::optional<QTime>(QTime(8, 45)));
    QCOMPARE(periodEndAhead(row, QTime(8, 45)), std::optional<QTime>(QTime(9, 40)));
    QCOMPARE(periodEndAhead(row, QTime(11, 30, 29)), std::optional<QTime>(QTime(11, 30, 30)));
    QCOMPARE(periodEndAhead(row, QTime(11, 30, 30)), std::nullopt);
    QCOMPARE(periodEndAhead(noClasses(), QTime(9, 0)), std::nullopt);
    QCOMPARE(periodEndText(QTime(9, 40), u"下课"), QStringLiteral("9:40 下课"));
    QCOMPARE(periodEndText(QTime(11, 30, 30), u"结束"), QStringLiteral("11:30 结束"));
    QCOMPARE(periodEndText(QTime(0, 5), u"下课"), QStringLiteral("0:05 下课"));
}

QTEST_GUILESS_MAIN(tst_Chime)
#include "tst_chime.moc"
