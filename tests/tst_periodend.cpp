// SPDX-License-Identifier: MIT
// The countdown window at its period ends, as a teacher meets it: the chime
// rung when the bell's clock passes one (through the real sound system,
// here with no sound server to reach, and the settings as the menu stores
// them), the quiet lesson's end time in the countdown's place, and the full
// screen's end time and timetable name; the settings as [Kavrel] holds them.
#include "alert.h"
#include "appearance.h"
#include "chime.h"
#include "localfile.h"
#include "chimeplayer.h"
#include "fullscreen.h"
#include "localfile.h"
#include "main.h"
#include "schedulefile.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QAction *actionNamed(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QStringList texts(const QMenu *menu)
{
    QStringList list;
    for (const QAction *action : menu->actions()) {
        if (action->isVisible())
            list += action->isSeparator() ? QStringLiteral("-") : action->text();
    }
    return list;
}

// Kavrel.ini beside the test, in UTF-8: Monday's and Tuesday's ends, and the
// [Kavrel] lines given.
void writeIni(const QString &kavrel, const QString &more = QString())
{
    const QString text = QStringLiteral("[星期1]\r\n第0节=9:40:00\r\n第1节=11:30:00\r\n[星期2]\r\n第0节=10:45:00\r\n")
                         + more + QStringLiteral("[Kavrel]\r\n") + kavrel;
    QVERIFY(writeFile(iniBesideTest(), "\xEF\xBB\xBF" + text.toUtf8()));
}

// One second of the clock and the tick that follows it.
void tick(SettableClock &clock, Tfrm_main &w, int seconds = 1)
{
    for (int i = 0; i < seconds; ++i) {
        clock.advance(1000);
        w.Timer1Timer();
    }
}

// The rows of the image holding pixels of colour, within band, in the first
// glyph from the left: its height in pixels.
int firstGlyphHeight(const QImage &image, const QRect &band, const QColor &colour)
{
    const auto inked = [&](int x, int y) {
        const QColor pixel = image.pixelColor(x, y);
        return qAbs(pixel.red() - colour.red()) + qAbs(pixel.green() - colour.green())
                   + qAbs(pixel.blue() - colour.blue())
               < 200;
    };
    int x = band.left();
    const auto columnInked = [&](int column) {
        for (int y = band.top(); y <= band.bottom(); ++y) {
            if (inked(column, y))
                return true;
        }
        return false;
    };
    while (x <= band.right() && !columnInked(x))
        ++x;
    int top = band.bottom() + 1;
    int bottom = band.top() - 1;
    for (; x <= band.right() && columnInked(x); ++x) {
        for (int y = band.top(); y <= band.bottom(); ++y) {
            if (inked(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return std::max(0, bottom - top + 1);
}

} // namespace

class tst_PeriodEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void settings_data();
    void settings();
    void menus();
    void settingsFollowTheFile();
    void chimeRingsAtEachEndWithoutSound();
    void chimeFollowsTheDaysRow();
    void chimeTimerMeetsTheEnd();
    void chimeFileThatCannotPlay_data();
    void chimeFileThatCannotPlay();
    void chimeFileThatHangs();
    void auditionWaitsForTheChosenFile();
    void quietLessonShowsTheEnd();
    void quietLessonGivesWay();
    void quietEndFitsTheField();
    void fullScreenShowsTheEnd_data();
    void fullScreenShowsTheEnd();
    void fullScreenTimetableName();
    void fullScreenQuietLesson();

private:
    SettableClock m_clock;
    std::unique_ptr<ScheduleStore> m_store = std::make_unique<ScheduleStore>();
    QTemporaryDir m_cache;
};

void tst_PeriodEnd::initTestCase()
{
    // No sound server to reach, and none started on demand; the sounds are
    // written into a folder of the test's own.
    qputenv("PULSE_SERVER", "unix:/nonexistent/kavrel-test-socket");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
}

void tst_PeriodEnd::init()
{
    m_store = std::make_unique<ScheduleStore>();
    QFile::remove(iniBesideTest());
    m_clock.set(QDateTime(kMonday, QTime(9, 0, 0, 5)));
}

void tst_PeriodEnd::cleanup()
{
    QFile::remove(iniBesideTest());
}

void tst_PeriodEnd::settings_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("quiet");

    QTest::newRow("none") << QString() << false << QString() << 0;
    QTest::newRow("all set") << QStringLiteral("提示音=1\r\n提示音文件=D:\\声音\\铃.wav\r\n安静上课=5\r\n") << true
                             << QStringLiteral("D:\\声音\\铃.wav") << 5;
    QTest::newRow("blanks around") << QStringLiteral("提示音 = 1 \r\n安静上课=\t10\r\n") << true << QString() << 10;
    QTest::newRow("off") << QStringLiteral("提示音=0\r\n安静上课=0\r\n") << false << QString() << 0;
    QTest::newRow("not numbers") << QStringLiteral("提示音=yes\r\n安静上课=five\r\n") << false << QString() << 0;
    QTest::newRow("out of range") << QStringLiteral("提示音=2\r\n安静上课=61\r\n") << false << QString() << 0;
    QTest::newRow("signed, fractions") << QStringLiteral("提示音=+1\r\n安静上课=-5\r\n") << false << QString() << 0;
    QTest::newRow("a minute count of the file's own") << QStringLiteral("安静上课=3\r\n") << false << QString() << 3;
    QTest::newRow("fractions") << QStringLiteral("安静上课=2.5\r\n") << false << QString() << 0;
    QTest::newRow("repeated keys: the first") << QStringLiteral("提示音=1\r\n提示音=0\r\n安静上课=2\r\n安静上课=10\r\n") << true
                                              << QString() << 2;
    QTest::newRow("the first unreadable") << QStringLiteral("提示音=on\r\n提示音=1\r\n") << false << QString() << 0;
}

void tst_PeriodEnd::settings()
{
    QFETCH(QString, section);
    QFETCH(bool, on);
    QFETCH(QString, file);
    QFETCH(int, quiet);

    const Profile profile
        = Profile::fromBytes(QString(QStringLiteral("[星期1]\r\n第0节=8:45:00\r\n[Kavrel]\r\n") + section).toUtf8());
    const ProgramValues settings = programValuesFromProfile(profile);
    QCOMPARE(settings.chime, on);
    QCOMPARE(settings.chimeFile, file);
    QCOMPARE(settings.quietMinutes, quiet);
}

void tst_PeriodEnd::menus()
{
    writeIni(QString());
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QMenu *menu = w.contextMenu();
    QMenu *chime = actionNamed(menu, QStringLiteral("提示音(&Y)"))->menu();
    QMenu *quiet = actionNamed(menu, QStringLiteral("安静上课(&Q)"))->menu();
    QVERIFY(chime && quiet);
    QCOMPARE(texts(chime), (QStringList {QStringLiteral("不响(&O)"), QStringLiteral("下课时响(&E)"), QStringLiteral("-"),
                                         QStringLiteral("选择声音…(&F)"), QStringLiteral("试听(&L)")}));
    QCOMPARE(texts(quiet), (QStringList {QStringLiteral("关(&O)"), QStringLiteral("最后 2 分钟显示秒(&1)"),
                                         QStringLiteral("最后 5 分钟显示秒(&2)"), QStringLiteral("最后 10 分钟显示秒(&3)")}));
    // Both off by default: the sound system not even loaded.
    QVERIFY(actionNamed(chime, QStringLiteral("不响(&O)"))->isChecked());
    QVERIFY(actionNamed(quiet, QStringLiteral("关(&O)"))->isChecked());
    QVERIFY(!w.chimePlayer());
    QVERIFY(!w.findChild<QTimer *>(QStringLiteral("chimeTimer"))->isActive());

    actionNamed(chime, QStringLiteral("下课时响(&E)"))->trigger();
    actionNamed(quiet, QStringLiteral("最后 10 分钟显示秒(&3)"))->trigger();
    QVERIFY(w.chimeOn());
    QCOMPARE(w.quietMinutes(), 10);
    const ProgramValues stored = programValuesFromProfile(Profile::fromBytes(readFile(iniBesideTest())));
    QCOMPARE(stored.chime, true);
    QCOMPARE(stored.quietMinutes, 10);
    w.contextMenu();
    QVERIFY(actionNamed(chime, QStringLiteral("下课时响(&E)"))->isChecked());
    QVERIFY(actionNamed(quiet, QStringLiteral("最后 10 分钟显示秒(&3)"))->isChecked());

    // Read back at the next start.
    ScheduleStore store;
    Program again(store, m_clock);
    again.main.show();
    QVERIFY(again.main.chimeOn());
    QCOMPARE(again.main.quietMinutes(), 10);
    actionNamed(again.main.contextMenu(), QStringLiteral("提示音(&Y)"))->menu()->actions().at(0)->trigger();
    QVERIFY(!again.main.chimeOn());
    QVERIFY(!again.main.findChild<QTimer *>(QStringLiteral("chimeTimer"))->isActive());
    QCOMPARE(programValuesFromProfile(Profile::fromBytes(readFile(iniBesideTest()))).chime, false);
}

void tst_PeriodEnd::settingsFollowTheFile()
{
    // Changed in the file while the program runs (by hand, or by another
    // program): followed once the file is read again.
    writeIni(QString());
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(!w.chimeOn() && !w.showsEnd());
    writeIni(QStringLiteral("提示音=1\r\n提示音文件=铃.wav\r\n安静上课=10\r\n"));
    m_store->readFile();
    QVERIFY(w.chimeOn());
    QVERIFY(w.chimePlayer());
    QCOMPARE(w.chimePlayer()->file(), QStringLiteral("铃.wav"));
    QCOMPARE(w.quietMinutes(), 10);
    QVERIFY(w.showsEnd());
    writeIni(QString());
    m_store->readFile();
    QVERIFY(!w.chimeOn());
    QVERIFY(!w.findChild<QTimer *>(QStringLiteral("chimeTimer"))->isActive());
    QCOMPARE(w.quietMinutes(), 0);
    QVERIFY(!w.showsEnd());
}

void tst_PeriodEnd::chimeRingsAtEachEndWithoutSound()
{
    writeIni(QStringLiteral("提示音=1\r\n"));
    m_clock.set(QDateTime(kMonday, QTime(9, 39, 57, 5)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(w.chimePlayer());
    QSignalSpy ended(w.chimePlayer(), &ChimePlayer::playEnded);

    tick(m_clock, w, 2);
    QCOMPARE(ended.count(), 0);
    tick(m_clock, w);
    // No server, no sound device: said in the state line; the countdown runs on.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
    QCOMPARE(w.chimePlayer()->stateLine(), QStringLiteral("提示音无法播放"));
    QVERIFY(w.dstimer->toolTip().endsWith(QStringLiteral("提示音无法播放")));
    QVERIFY(texts(w.contextMenu()).endsWith(QStringLiteral("提示音无法播放")));
    tick(m_clock, w);
    QCOMPARE(w.dstimer->time(), QTime(1, 49, 59));
    QVERIFY(w.Timer1->isActive());

    // Paused, the chime still rings at the next end.
    w.CheckBox1->setChecked(false);
    m_clock.set(QDateTime(kMonday, QTime(11, 29, 59, 500)));
    w.lookForPeriodEnds();
    m_clock.advance(600);
    w.lookForPeriodEnds();
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 15000);
    // The same end is not rung again, also across a step back over it.
    m_clock.step(-5000);
    for (int i = 0; i < 10; ++i) {
        m_clock.advance(1000);
        w.lookForPeriodEnds();
    }
    QTest::qWait(50);
    QCOMPARE(ended.count(), 2);
}

void tst_PeriodEnd::chimeFollowsTheDaysRow()
{
    // Monday follows Tuesday's row: its 10:45 rings, Monday's 9:40 does not.
    writeIni(QStringLiteral("提示音=1\r\n今天按=2026-12-21,2\r\n"));
    m_clock.set(QDateTime(kMonday, QTime(9, 39, 58, 5)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QSignalSpy ended(w.chimePlayer(), &ChimePlayer::playEnded);
    tick(m_clock, w, 5);
    QTest::qWait(50);
    QCOMPARE(ended.count(), 0);
    m_clock.set(QDateTime(kMonday, QTime(10, 44, 58, 5)));
    w.settime();
    tick(m_clock, w, 3);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
}

void tst_PeriodEnd::chimeTimerMeetsTheEnd()
{
    writeIni(QStringLiteral("提示音=1\r\n"));
    m_clock.set(QDateTime(kMonday, QTime(9, 39, 50, 5)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    const QTimer *timer = w.findChild<QTimer *>(QStringLiteral("chimeTimer"));
    // Between ends the tick alone looks: no wake-up of its own.
    tick(m_clock, w);
    QVERIFY(!timer->isActive());
    // The tick before the end aims at the end itself, in case the tick's
    // phase was lost (after a pause).
    m_clock.set(QDateTime(kMonday, QTime(9, 39, 59, 300)));
    w.Timer1Timer();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 700);
    // Paused: a look each second, just after it.
    w.CheckBox1->setChecked(false);
    QVERIFY(timer->isActive());
    QVERIFY(timer->interval() <= 705);
    m_clock.set(QDateTime(kMonday, QTime(9, 45, 0, 250)));
    w.lookForPeriodEnds();
    QCOMPARE(timer->interval(), 755);
}

void tst_PeriodEnd::chimeFileThatCannotPlay_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty: no such file
    QTest::addColumn<bool>("huge");

    QTest::newRow("no such file") << QByteArray() << false;
    QTest::newRow("not a WAV") << QByteArray("[星期1]\r\n") << false;
    QTest::newRow("a WAV of floats") << QByteArray(builtinChimeWav()).replace(20, 1, "\x03") << false;
    QTest::newRow("over 16 MiB") << QByteArray() << true;
}

void tst_PeriodEnd::chimeFileThatCannotPlay()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, huge);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("铃声.wav"));
    if (!bytes.isEmpty())
        QVERIFY(writeFile(path, bytes));
    if (huge) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(builtinChimeWav()) > 0);
        QVERIFY(file.resize(kMaxChimeFileSize + 1));
    }
    writeIni(QString());
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    w.setChimeFile(path);
    QCOMPARE(programValuesFromProfile(Profile::fromBytes(readFile(iniBesideTest()))).chimeFile, QDir::toNativeSeparators(path));
    QTRY_COMPARE(w.chimePlayer()->stateLine(), QStringLiteral("提示音文件无法播放"));
    QVERIFY(w.dstimer->toolTip().endsWith(QStringLiteral("提示音文件无法播放")));

    // A good file in its place is read at the next choice.
    QFile::remove(path);
    QVERIFY(writeFile(path, builtinChimeWav()));
    w.setChimeFile(path);
    QTRY_VERIFY(!w.chimePlayer()->isReading());
    QCOMPARE(w.chimePlayer()->stateLine(), QString());
}

void tst_PeriodEnd::chimeFileThatHangs()
{
#ifndef Q_OS_UNIX
    QSKIP("a file whose open hangs is made here as a named pipe");
#else
    // Opening a named pipe waits for a writer, as a share that has gone
    // away holds an open: the read waits on its thread, not the countdown.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chime.wav"));
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    writeIni(QStringLiteral("提示音=1\r\n"));
    m_clock.set(QDateTime(kMonday, QTime(9, 39, 58, 5)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QSignalSpy ended(w.chimePlayer(), &ChimePlayer::playEnded);
    w.setChimeFile(path);
    QVERIFY(w.chimePlayer()->isReading());
    // Chosen again while the read hangs: not read twice.
    w.setChimeFile(path);
    tick(m_clock, w, 3);
    QCOMPARE(w.dstimer->time(), QTime(1, 49, 59));
    // The end rings all the same, with the built-in chime.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
    QVERIFY(w.chimePlayer()->isReading());
    // Let the reads end: writers that close at once, an empty file each
    // time. The file chosen again is read once more after the first read.
    const auto release = [&path] {
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        return writer >= 0;
    };
    int released = 0;
    for (int i = 0; i < 500 && w.chimePlayer()->isReading(); ++i) {
        released += release();
        QTest::qWait(10);
    }
    QVERIFY(!w.chimePlayer()->isReading());
    QVERIFY2(released >= 2, "the file chosen twice was read twice at once");
    QCOMPARE(w.chimePlayer()->stateLine(), QStringLiteral("提示音无法播放"));
#endif
}

void tst_PeriodEnd::auditionWaitsForTheChosenFile()
{
#ifndef Q_OS_UNIX
    QSKIP("a file still being read is made here as a named pipe");
#else
    // 试听 right after choosing a file plays that file, not the built-in
    // chime standing in while the file is read.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chime.wav"));
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    w.setChimeFile(path);
    ChimePlayer *player = w.chimePlayer();
    QSignalSpy ended(player, &ChimePlayer::playEnded);
    QVERIFY(player->isReading());
    w.playChime();
    QTest::qWait(300);
    QCOMPARE(ended.count(), 0);
    QVERIFY(!player->isPlaying());
    // The file arrives through the pipe: read, then played (here with no
    // sound server, which the state line says; the file itself was good).
    {
        const QByteArray wav = builtinChimeWav();
        const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        QVERIFY(writer >= 0);
        qsizetype written = 0;
        while (written < wav.size()) {
            const ssize_t n = ::write(writer, wav.constData() + written, static_cast<size_t>(wav.size() - written));
            QVERIFY(n > 0);
            written += n;
        }
        ::close(writer);
    }
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
    QCOMPARE(player->stateLine(), QStringLiteral("提示音无法播放"));
    // After a sound the file is read again (it may have been replaced):
    // closed at once, it reads empty and the good read stays.
    const auto release = [](const QString &pipe) {
        const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    };
    for (int i = 0; i < 500 && player->isReading(); ++i) {
        release(path);
        QTest::qWait(10);
    }
    QVERIFY(!player->isReading());
    QCOMPARE(player->stateLine(), QStringLiteral("提示音无法播放"));

    // A file whose read hangs: the built-in chime after the wait, while
    // the read still hangs.
    const QString other = dir.filePath(QStringLiteral("other.wav"));
    QCOMPARE(mkfifo(QFile::encodeName(other).constData(), 0600), 0);
    w.setChimeFile(other);
    QVERIFY(player->isReading());
    w.playChime();
    QTest::qWait(ChimePlayer::kReadWaitMs / 2);
    QCOMPARE(ended.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 15000);
    QVERIFY(player->isReading());
    for (int i = 0; i < 500 && player->isReading(); ++i) {
        release(other);
        QTest::qWait(10);
    }
    QVERIFY(!player->isReading());
#endif
}

void tst_PeriodEnd::quietLessonShowsTheEnd()
{
    writeIni(QStringLiteral("安静上课=5\r\n"));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QLabel *end = w.findChild<QLabel *>(QStringLiteral("quietEnd"));
    QCOMPARE(end, w.quietEnd);
    QVERIFY(w.showsEnd());
    QVERIFY(end->isVisible());
    QVERIFY(!w.dstimer->isVisible());
    QCOMPARE(end->text(), QStringLiteral("9:40 下课"));
    QCOMPARE(end->geometry(), w.dstimer->geometry());
    QCOMPARE(background(end), fieldBackground(w.dstimer));
    QVERIFY(!end->text().contains(QStringLiteral(":00")));
    QCOMPARE(end->toolTip(), w.dstimer->toolTip());

    // Through the bands' colours, the end shown until 5 minutes are left.
    m_clock.set(QDateTime(kMonday, QTime(9, 34, 58, 5)));
    w.settime();
    tick(m_clock, w);
    QVERIFY(w.showsEnd());
    QCOMPARE(background(end), fieldBackground(w.dstimer));
    tick(m_clock, w);
    QVERIFY(!w.showsEnd());
    QVERIFY(w.dstimer->isVisible());
    QCOMPARE(w.dstimer->time(), QTime(0, 5));
    // After the end the next period's: 11:30.
    m_clock.set(QDateTime(kMonday, QTime(9, 39, 59, 5)));
    w.settime();
    tick(m_clock, w);
    QVERIFY(w.showsEnd());
    QCOMPARE(end->text(), QStringLiteral("11:30 下课"));
    // After the day's last end, the countdown to midnight as ever.
    m_clock.set(QDateTime(kMonday, QTime(11, 29, 59, 5)));
    w.settime();
    tick(m_clock, w);
    QVERIFY(!w.showsEnd());
    QCOMPARE(w.dstimer->time(), QTime(12, 29));
}

void tst_PeriodEnd::quietLessonGivesWay()
{
    writeIni(QStringLiteral("安静上课=2\r\n"));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(w.showsEnd());

    // Paused: the countdown, standing, as before.
    w.CheckBox1->setChecked(false);
    QVERIFY(!w.showsEnd());
    QCOMPARE(w.dstimer->time(), QTime(0, 40));
    w.CheckBox1->setChecked(true);
    tick(m_clock, w);
    QVERIFY(!w.showsEnd());
    // Aimed again (a rollover, the clock set): the end again.
    w.settime();
    QVERIFY(w.showsEnd());

    // A time set in the last minutes (here with the spin arrows) runs down
    // as set, with its seconds.
    m_clock.set(QDateTime(kMonday, QTime(9, 39, 0, 5)));
    w.settime();
    QVERIFY(!w.showsEnd());
    w.dstimer->setSelectedSection(QDateTimeEdit::MinuteSection);
    w.dstimer->stepBy(29);
    QVERIFY(w.runsTypedTime());
    tick(m_clock, w);
    QVERIFY(!w.showsEnd());
    QCOMPARE(w.dstimer->time(), QTime(0, 29, 59));

    // 关: the countdown at once, and stored.
    w.settime();
    m_clock.set(QDateTime(kMonday, QTime(9, 0, 0, 5)));
    w.settime();
    QVERIFY(w.showsEnd());
    w.setQuietMinutes(0);
    QVERIFY(!w.showsEnd());
    QCOMPARE(programValuesFromProfile(Profile::fromBytes(readFile(iniBesideTest()))).quietMinutes, 0);
}

void tst_PeriodEnd::quietEndFitsTheField()
{
    // "10:45 下课" is wider than "23:59:59" in the field's font; at every
    // size step the widest end time fits the field, in a font no smaller
    // than needed.
    writeIni(QStringLiteral("安静上课=5\r\n"));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    for (int step = 1; step <= 4; ++step) {
        w.chooseSizeStep(step);
        if (w.sizeStep() != step)
            continue;
        const QFontMetrics metrics(w.quietEnd->font());
        const int room = w.quietEnd->contentsRect().width();
        int widest = 0;
        for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
            QString text = QStringLiteral("23:59 下课");
            for (QChar &c : text) {
                if (c.isDigit())
                    c = QChar(digit);
            }
            widest = std::max(widest, metrics.horizontalAdvance(text));
        }
        QVERIFY2(widest <= room, qPrintable(QStringLiteral("step %1: %2 > %3").arg(step).arg(widest).arg(room)));
        QVERIFY2(widest >= room * 3 / 4, qPrintable(QStringLiteral("step %1: %2 of %3").arg(step).arg(widest).arg(room)));
        QVERIFY(metrics.height() <= w.quietEnd->contentsRect().height() + 2 * step);
    }
}

void tst_PeriodEnd::fullScreenShowsTheEnd_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("800x600") << QSize(800, 600);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
}

void tst_PeriodEnd::fullScreenShowsTheEnd()
{
    QFETCH(QSize, screen);

    writeIni(QString());
    m_clock.set(QDateTime(kMonday, QTime(11, 0, 0, 5)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    w.setFullScreen(true);
    FullScreenView *view = w.fullScreenView();
    view->resize(screen);
    QCOMPARE(view->endLine(), QStringLiteral("11:30 结束"));
    QCOMPARE(view->title(), QString());
    QCOMPARE(view->text(), QStringLiteral("0:30:00"));

    // Measured on the screen: the digit 1 leading the line under the
    // countdown stands at least a tenth of the height.
    const QImage image = view->grab().toImage();
    const QRect band = view->endRect();
    QVERIFY(band.top() > screen.height() / 2);
    const int height = firstGlyphHeight(image, band, view->textColour());
    QVERIFY2(height >= screen.height() / 10, qPrintable(QStringLiteral("%1 px").arg(height)));
    QVERIFY(height < band.height());
    // Not cut at the sides.
    const QFontMetrics metrics(view->lineFont());
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("00:00 结束")) <= screen.width());
    // The countdown's own digits are as large as ever.
    QVERIFY(QFontMetrics(view->digitFont()).tightBoundingRect(QStringLiteral("0123456789")).height()
            >= screen.height() / 4);

    // After the day's last end no end line: the countdown runs to midnight.
    m_clock.set(QDateTime(kMonday, QTime(11, 30, 0, 5)));
    w.settime();
    QCOMPARE(view->endLine(), QString());
    // Paused, no end is certain.
    m_clock.set(QDateTime(kMonday, QTime(11, 0, 0, 5)));
    w.settime();
    QCOMPARE(view->endLine(), QStringLiteral("11:30 结束"));
    w.CheckBox1->setChecked(false);
    QCOMPARE(view->endLine(), QString());
}

void tst_PeriodEnd::fullScreenTimetableName()
{
    writeIni(QString(), QStringLiteral("[日历]\r\n2026-12-21=期末考试\r\n[期末考试]\r\n第0节=10:15:00\r\n"));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    w.setFullScreen(true);
    FullScreenView *view = w.fullScreenView();
    view->resize(800, 600);
    QCOMPARE(view->title(), QStringLiteral("期末考试"));
    QCOMPARE(view->endLine(), QStringLiteral("10:15 结束"));
    const QImage image = view->grab().toImage();
    QVERIFY(firstGlyphHeight(image, view->titleRect(), view->textColour()) >= 40);
    QVERIFY(view->titleRect().bottom() < 300);
}

void tst_PeriodEnd::fullScreenQuietLesson()
{
    // During a quiet lesson the full screen shows no seconds either: the end
    // time in the countdown's place, and no line under it.
    writeIni(QStringLiteral("安静上课=10\r\n"));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    w.setFullScreen(true);
    FullScreenView *view = w.fullScreenView();
    QCOMPARE(view->text(), QStringLiteral("9:40 下课"));
    QCOMPARE(view->endLine(), QString());
    m_clock.set(QDateTime(kMonday, QTime(9, 30, 0, 5)));
    w.settime();
    QCOMPARE(view->text(), QStringLiteral("0:10:00"));
    QCOMPARE(view->endLine(), QStringLiteral("9:40 结束"));
}

QTEST_MAIN(tst_PeriodEnd)
#include "tst_periodend.moc"
