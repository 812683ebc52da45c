// SPDX-License-Identifier: MIT
// The school file as a classroom meets it: which reads replace the copy,
// the look at the file, and the countdown following a folder that stands in
// for the share, through changes, losses and a read that hangs.
#include "bell.h"
#include "calendardialog.h"
#include "main.h"
#include "platform.h"
#include "schedulefile.h"
#include "schoolfile.h"
#include "schoolsave.h"
#include "sysset.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Builds the smallest file these tests treat as a school week: a Monday section with the end of
// period 0, CRLF line ends, UTF-8. The text goes in unchecked, so "8:45" and "17:40" are written
// as given, and mondayFirst() reads back the field it fills.
QByteArray weekWith(const QString &monday)
{
    return (QStringLiteral("[星期1]\r\n第0节=") + monday + QStringLiteral("\r\n")).toUtf8();
}

QString copyPath()
{
    return schoolCopyPath();
}

// A reader that blocks every look until the test lets it go.
struct Gate
{
    // Guards open. The two counters are atomic instead, so a test can poll them from its own
    // thread while a reader is blocked on the condition.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    // Readers count themselves in before they wait and out after they wake. entered at 1 with left
    // at 0 therefore means that one read is blocked right now.
    std::atomic<int> entered {0};
    std::atomic<int> left {0};

    // Sets open under the mutex, so a reader between its check and its wait cannot miss the
    // wake-up. The gate stays open afterwards, and a later reader passes straight through.
    void release()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        open = true;
        opened.notify_all();
    }
};

SchoolReader blockingReader(const std::shared_ptr<Gate> &gate)
{
    // The lambda holds the shared pointer by value, so the gate lives as long as any copy of the
    // reader, even when a blocked read outlasts the program that started it.
    return [gate](const QString &, const std::optional<SchoolFileMark> &) {
        ++gate->entered;
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->opened.wait(lock, [&] { return gate->open; });
        ++gate->left;
        return SchoolLook {};
    };
}

// The write of heldPath, made to wait for heldGate in the step that makes it
// durable and then to fail, as on a share that ends up refusing it. Every
// other write goes through as usual.
std::shared_ptr<Gate> heldGate;
QString heldPath;

// Whether the held write's flush succeeds once let go, as on a share that
// answers again.
bool heldFlushSucceeds = false;

bool holdingFlush(QFileDevice &file)
{
    if (file.fileName() != heldPath)
        return flushToDisk(file);
    ++heldGate->entered;
    std::unique_lock<std::mutex> lock(heldGate->mutex);
    heldGate->opened.wait(lock, [] { return heldGate->open; });
    ++heldGate->left;
    return heldFlushSucceeds && flushToDisk(file);
}

} // namespace

class tst_SchoolFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() before and cleanup() after each test function and each data row, so no
    // row sees the files, store or clock of the one before.
    void init();
    void cleanup();

    void replacesCopy_data();
    void replacesCopy();
    void lookReadsOnlyAChange();
    void lookRefuses_data();
    void lookRefuses();
    void settingPaths();
    void stateLine_data();
    void stateLine();

    void looksRideOnTheTicks();
    void followsThroughChangesAndLosses();
    void startsOnTheCopyAtOnce();
    void neitherReadNorCopyKeepsTheLocalWeek();
    void settingTakenOnceTheLocalFileReads();
    void unwritableCopyStaysInMemory();
    void hangingReadLeavesTheWindowFree();
    void unansweredLookShowsInTheStateLine();
    void menuSetsAndStops();
    void refusesTheProgramsOwnFiles();
    void editorSavesToTheSchoolFile();
    void lookFromBeforeASaveTakesNothing();
    void readOnlyShareKeepsTheFollowedWeek();
    void calendarFollowsAndSavesToTheSchoolFile();
    void dialogsStayOpenWhileSaving_data();
    void dialogsStayOpenWhileSaving();
    void unfinishedSaveIsGivenUp_data();
    void unfinishedSaveIsGivenUp();
    void saveBeforeTheFirstRead_data();
    void saveBeforeTheFirstRead();
    void saveOverADamagedSchoolFile_data();
    void saveOverADamagedSchoolFile();
    void copyOfAnotherPathIsNotFollowed();
    void replacedBetweenTheReadAndTheSave();
    void shareGoneDuringTheDialogsRead_data();
    void shareGoneDuringTheDialogsRead();
    void copyWithoutARecord();
    void firstSaveOfANewSchoolFileAsks();
    void schoolFileAppearsWhileTheEditorIsOpen_data();
    void schoolFileAppearsWhileTheEditorIsOpen();
    void calendarShowsASchoolFileThatAppears();
    void dialogsSayWhoseFileItIs();
    void saveRefusedForWantOfRights();
    void saveStopOfTheSavesThread_data();
    void saveStopOfTheSavesThread();
    void saveThreadsEndCleanly();

private:
    // Starts the program on the settable clock, following the school file.
    void startFollowing(Program &program);
    void waitForLook(const Tfrm_main &w);

    // Monday's first period end as the countdown follows it.
    QTime mondayFirst() const { return m_store->endtimes[1][0]; }

    std::unique_ptr<ScheduleStore> m_store;
    SettableClock m_clock;
    // Optional so that init() can make a new folder for each test: emplace() and reset() destroy
    // the old folder together with what the test left in it.
    std::optional<QTemporaryDir> m_share;
    QString m_school;
};

void tst_SchoolFile::init()
{
    m_store = std::make_unique<ScheduleStore>(QString(), m_clock);
    QFile::remove(iniBesideTest());
    QFile::remove(copyPath());
    QFile::remove(schoolCopySourcePath());
    m_share.emplace();
    QVERIFY(m_share->isValid());
    m_school = m_share->filePath(QStringLiteral("课表 2/Kavrel.ini"));
    QVERIFY(QDir().mkpath(QFileInfo(m_school).absolutePath()));
    m_clock.set(QDateTime(kMonday, QTime(17, 0)));
}

void tst_SchoolFile::cleanup()
{
    setSchoolReaderForTesting({});
    SchoolWatcher::setLookAnswerMsForTesting(0);
    ScheduleSave::setAnswerMsForTesting(0);
    heldFlushSucceeds = false;
    QFile::remove(iniBesideTest());
    QFile::remove(copyPath());
    QFile::remove(schoolCopySourcePath());
    m_share.reset();
}

void tst_SchoolFile::replacesCopy_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("replaces");

    const QByteArray good = weekWith(QStringLiteral("8:45:00"));
    QTest::newRow("one weekday, one time") << good << true;
    QTest::newRow("GBK file") << gbk(u"[星期3]\r\n第5节=14:00\r\n") << true;
    QTest::newRow("UTF-16LE with BOM") << inEncoding(Profile::Encoding::Utf16LE, u"[星期0]\r\n第11节=21:00\r\n", true)
                                       << true;
    // 25:00 is no time of day, but 9:40 in the next line is. One readable time under a weekday is
    // enough, whatever stands beside it.
    QTest::newRow("a bad time beside a good one")
        << (QStringLiteral("[星期1]\r\n第0节=25:00\r\n第1节=9:40\r\n").toUtf8()) << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("zero-filled") << QByteArray(4096, '\0') << false;
    // Five bytes are the bracket, the three bytes of the first character and one byte of the
    // second, so the cut falls inside a UTF-8 sequence.
    QTest::newRow("cut to a few bytes") << good.left(5) << false;
    // The cut falls just before the equals sign: the section line and the key are whole, but no
    // value follows, so there is no time to take.
    QTest::newRow("cut inside the time's key") << good.left(good.indexOf('=')) << false;
    QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1A\n\xFF\xFE garbage [x] = 1") << false;
    QTest::newRow("only the program's section")
        << QStringLiteral("[Kavrel]\r\n铃声偏移=+5\r\n").toUtf8() << false;
    QTest::newRow("weekday section without a readable time")
        << QStringLiteral("[星期1]\r\n第0节=soon\r\n第1节=\r\n").toUtf8() << false;
    // The weekday sections are numbered from 0, as in the UTF-16 row above, to 6. A good time
    // under number 7 belongs to no day.
    QTest::newRow("a time outside any weekday")
        << QStringLiteral("[星期7]\r\n第0节=8:00\r\n").toUtf8() << false;
}

void tst_SchoolFile::replacesCopy()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, replaces);
    // The leading colons are needed: inside the class the plain name finds this test function,
    // which takes no argument, and hides the free function.
    QCOMPARE(::replacesCopy(bytes), replaces);
}

void tst_SchoolFile::lookReadsOnlyAChange()
{
    const QByteArray bytes = weekWith(QStringLiteral("8:45"));
    QVERIFY(writeFile(m_school, bytes));
    const SchoolLook first = lookAtSchoolFile(m_school, std::nullopt);
    QCOMPARE(first.result, SchoolLook::Result::Good);
    QCOMPARE(first.bytes, bytes);
    QCOMPARE(first.mark.size, bytes.size());
    // The bytes followed hold no more memory than their size: no buffer of
    // the size limit's.
    QVERIFY2(first.bytes.capacity() <= bytes.size() + 1, qPrintable(QString::number(first.bytes.capacity())));

    // The same size and time: not read again.
    QCOMPARE(lookAtSchoolFile(m_school, first.mark).result, SchoolLook::Result::Unchanged);

    // Another time of the same size: read again.
    const QByteArray changed = weekWith(QStringLiteral("9:45"));
    QVERIFY(writeFile(m_school, changed));
    QFile file(m_school);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime(kSunday, QTime(8, 0)), QFileDevice::FileModificationTime));
    file.close();
    const SchoolLook second = lookAtSchoolFile(m_school, first.mark);
    QCOMPARE(second.result, SchoolLook::Result::Good);
    QCOMPARE(second.bytes, changed);
}

void tst_SchoolFile::lookRefuses_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("result");

    QTest::newRow("missing") << QStringLiteral("missing") << int(SchoolLook::Result::Missing);
    QTest::newRow("missing, and its folder") << QStringLiteral("no folder") << int(SchoolLook::Result::Bad);
    QTest::newRow("a folder at the path") << QStringLiteral("folder") << int(SchoolLook::Result::Bad);
#ifdef Q_OS_UNIX
    QTest::newRow("a FIFO at the path") << QStringLiteral("fifo") << int(SchoolLook::Result::Bad);
#endif
    QTest::newRow("over 64 MiB") << QStringLiteral("huge") << int(SchoolLook::Result::Bad);
    QTest::newRow("garbage") << QStringLiteral("garbage") << int(SchoolLook::Result::Bad);
}

void tst_SchoolFile::lookRefuses()
{
    QFETCH(QString, what);
    QFETCH(int, result);
    if (what == QLatin1String("no folder")) {
        QVERIFY(QDir(QFileInfo(m_school).absolutePath()).removeRecursively());
    } else if (what == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(m_school));
#ifdef Q_OS_UNIX
    } else if (what == QLatin1String("fifo")) {
        // A read of a FIFO would wait for a writer: it must not be opened.
        QCOMPARE(mkfifo(QFile::encodeName(m_school).constData(), 0600), 0);
#endif
    } else if (what == QLatin1String("huge")) {
        QFile file(m_school);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(weekWith(QStringLiteral("8:45"))) > 0);
        QVERIFY(file.resize(kMaxScheduleFileSize + 1));
    } else if (what == QLatin1String("garbage")) {
        QVERIFY(writeFile(m_school, QByteArray(100, '\x7F')));
    }
    const SchoolLook look = lookAtSchoolFile(m_school, std::nullopt);
    QCOMPARE(int(look.result), result);
    QVERIFY(look.bytes.isEmpty());
}

void tst_SchoolFile::settingPaths()
{
    const QString folder = QCoreApplication::applicationDirPath();
    // An empty or blank setting gives an empty path, which is how following nothing is expressed.
    QCOMPARE(schoolFilePath(u""), QString());
    QCOMPARE(schoolFilePath(u"  "), QString());
    QCOMPARE(schoolFilePath(QDir::toNativeSeparators(m_school)), QDir::cleanPath(m_school));
    // Relative: from the program's folder.
    QCOMPARE(schoolFilePath(u"../课表 2/Kavrel.ini"),
             QDir::cleanPath(folder + QStringLiteral("/../课表 2/Kavrel.ini")));

    QVERIFY(schoolPathProblem(m_school).isEmpty());
    QVERIFY(!schoolPathProblem(scheduleFilePath()).isEmpty());
    // The check sees the resolved path, so a relative spelling that ends at one of the program's
    // own files is refused just like the full one.
    QVERIFY(!schoolPathProblem(schoolFilePath(u"Kavrel.ini")).isEmpty());
    QVERIFY(!schoolPathProblem(schoolFilePath(u"./Kavrel.school.ini")).isEmpty());
}

void tst_SchoolFile::stateLine_data()
{
    QTest::addColumn<bool>("following");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("copyUnwritten");
    QTest::addColumn<QString>("line");

    QTest::newRow("not following") << false << false << true << false << QString();
    QTest::newRow("read well") << true << false << true << false << QStringLiteral("学校课表 12-24 09:02");
    QTest::newRow("cannot read, a copy")
        << true << true << true << false << QStringLiteral("学校课表无法读取，用 12-24 09:02 的副本");
    QTest::newRow("cannot read, no copy")
        << true << true << false << false << QStringLiteral("学校课表无法读取，用本机课表");
    // Nothing has failed yet, but with no time taken there is no week from the school to follow.
    // The line is therefore the same as for a failed read without a copy.
    QTest::newRow("not looked yet, no copy")
        << true << false << false << false << QStringLiteral("学校课表无法读取，用本机课表");
    QTest::newRow("read well, copy unwritten")
        << true << false << true << true << QStringLiteral("学校课表 12-24 09:02，副本无法保存");
}

void tst_SchoolFile::stateLine()
{
    QFETCH(bool, following);
    QFETCH(bool, failing);
    QFETCH(bool, taken);
    QFETCH(bool, copyUnwritten);
    QFETCH(QString, line);
    SchoolState state;
    state.following = following;
    state.failing = failing;
    // An invalid time stands for having neither a good read nor a copy. The 41 seconds are there
    // to show that the line drops them: 09:02:41 is shown as 09:02.
    state.taken = taken ? QDateTime(QDate(2026, 12, 24), QTime(9, 2, 41)) : QDateTime();
    state.copyUnwritten = copyUnwritten;
    QCOMPARE(schoolStateLine(state), line);
}

void tst_SchoolFile::looksRideOnTheTicks()
{
    // Atomic because the reader need not run on the test's thread. reported can be a plain int:
    // the looked signal is handled in this object's thread.
    std::atomic<int> looks {0};
    setSchoolReaderForTesting([&looks](const QString &, const std::optional<SchoolFileMark> &) {
        ++looks;
        return SchoolLook {};
    });
    SchoolWatcher watcher;
    int reported = 0;
    connect(&watcher, &SchoolWatcher::looked, this, [&reported] { ++reported; });
    // Following a path starts a look at once, without waiting for a tick. That first look is the
    // one the interval is then counted from.
    watcher.follow(m_school);
    QTRY_COMPARE(reported, 1);

    // A look an interval's worth of ticks after the last, not before.
    const int ticksPerLook = SchoolWatcher::lookIntervalMs() / 1000;
    // A tick stands for one second. The loop starts at 1 and so makes one tick fewer than an
    // interval holds; the single tick after the check completes it and brings the second look.
    for (int i = 1; i < ticksPerLook; ++i)
        watcher.tick();
    QCoreApplication::processEvents();
    QCOMPARE(looks.load(), 1);
    watcher.tick();
    QTRY_COMPARE(reported, 2);
    QCOMPARE(looks.load(), 2);

    // Following nothing, the ticks look at nothing.
    watcher.follow(QString());
    // Two full intervals of ticks would have brought two more looks if the path were still
    // followed.
    for (int i = 0; i < 2 * ticksPerLook; ++i)
        watcher.tick();
    QCoreApplication::processEvents();
    QCOMPARE(looks.load(), 2);
}

// Going through setSchoolFile() also writes the path into the local file, as the menu would. The
// look it starts is still running on return, so callers wait for it before they check the week.
void tst_SchoolFile::startFollowing(Program &program)
{
    program.main.show();
    program.main.setSchoolFile(m_school);
}

void tst_SchoolFile::waitForLook(const Tfrm_main &w)
{
    // The macro keeps the event loop running while it waits, which lets the result of the look
    // reach the window. A plain sleep would hold it back.
    QTRY_VERIFY(!w.schoolWatcher()->looking());
}

void tst_SchoolFile::followsThroughChangesAndLosses()
{
    // This computer's own values stay in the local file and still apply.
    QVERIFY(writeFile(iniBesideTest(), QStringLiteral("[星期1]\r\n第0节=18:00\r\n[Kavrel]\r\n铃声偏移=+30\r\n今天按=%1,1\r\n")
                                           .arg(kSaturday.toString(Qt::ISODate))
                                           .toUtf8()));
    const QByteArray school = weekWith(QStringLiteral("17:40")) + "[Kavrel]\r\n铃声偏移=-600\r\n";
    QVERIFY(writeFile(m_school, school));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    startFollowing(program);
    waitForLook(w);

    QCOMPARE(mondayFirst(), QTime(17, 40));
    QCOMPARE(w.bellOffset(), 30); // the school's [Kavrel] means nothing here
    QCOMPARE(w.dstimer->time(), QTime(0, 39, 30));
    QCOMPARE(readFile(copyPath()), school);
    QCOMPARE(schoolStateLine(w.schoolState()), QStringLiteral("学校课表 12-21 17:00"));
    QVERIFY(w.dstimer->toolTip().endsWith(QStringLiteral("\n学校课表 12-21 17:00")));

    // Changed: followed at the next look, today's row re-aims at once.
    m_clock.advance(30000);
    const QByteArray changed = weekWith(QStringLiteral("17:50"));
    QVERIFY(writeFile(m_school, changed));
    w.lookAtSchoolFile();
    waitForLook(w);
    QCOMPARE(mondayFirst(), QTime(17, 50));
    QCOMPARE(w.dstimer->time(), QTime(0, 49));
    QCOMPARE(readFile(copyPath()), changed);
    QCOMPARE(schoolStateLine(w.schoolState()), QStringLiteral("学校课表 12-21 17:00"));

    // Each loss keeps the countdown and the copy on the last good read.
    const struct
    {
        const char *name;
        std::function<void()> lose;
    } losses[] = {
        {"deleted", [&] { QVERIFY(QFile::remove(m_school)); }},
        {"garbage", [&] { QVERIFY(writeFile(m_school, QByteArray("\x01\x02garbage\xFF"))); }},
        {"zero-filled", [&] { QVERIFY(writeFile(m_school, QByteArray(changed.size(), '\0'))); }},
        {"cut", [&] { QVERIFY(writeFile(m_school, changed.left(4))); }},
        {"a folder in its place", [&] { QVERIFY(QFile::remove(m_school) && QDir().mkpath(m_school)); }},
    };
    for (const auto &loss : losses) {
        QFile::remove(m_school);
        QVERIFY(writeFile(m_school, changed));
        loss.lose();
        w.lookAtSchoolFile();
        waitForLook(w);
        QVERIFY2(w.schoolState().failing, loss.name);
        QCOMPARE(mondayFirst(), QTime(17, 50));
        QCOMPARE(w.dstimer->time(), QTime(0, 49));
        QCOMPARE(readFile(copyPath()), changed);
        QCOMPARE(schoolStateLine(w.schoolState()), QStringLiteral("学校课表无法读取，用 12-21 17:00 的副本"));
        QDir(m_school).removeRecursively();
    }

    // Restored, with a new week: followed again.
    m_clock.advance(60000);
    const QByteArray restored = weekWith(QStringLiteral("18:30"));
    QVERIFY(writeFile(m_school, restored));
    w.lookAtSchoolFile();
    waitForLook(w);
    QVERIFY(!w.schoolState().failing);
    QCOMPARE(mondayFirst(), QTime(18, 30));
    QCOMPARE(readFile(copyPath()), restored);
    QCOMPARE(schoolStateLine(w.schoolState()), QStringLiteral("学校课表 12-21 17:01"));

    // The swap still applies on its day: Saturday follows Monday's row.
    m_clock.set(QDateTime(kSaturday, QTime(18, 0)));
    w.settime();
    QCOMPARE(w.dstimer->time(), QTime(0, 29, 30));
    // No write ever went to the school file.
    QCOMPARE(readFile(m_school), restored);
}

void tst_SchoolFile::startsOnTheCopyAtOnce()
{
    const QByteArray copy = weekWith(QStringLiteral("17:20"));
    QVERIFY(writeFile(copyPath(), copy));
    QFile file(copyPath());
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime(QDate(2026, 12, 18), QTime(7, 5)), QFileDevice::FileModificationTime));
    file.close();
    QVERIFY(writeFile(iniBesideTest(), (QStringLiteral("[Kavrel]\r\n学校课表=") + m_school + QStringLiteral("\r\n")).toUtf8()));

    // The share hangs: the copy is followed all the same, before any look ends.
    auto gate = std::make_shared<Gate>();
    setSchoolReaderForTesting(blockingReader(gate));
    {
        Program program(*m_store, m_clock);
        program.main.show();
        QCOMPARE(mondayFirst(), QTime(17, 20));
        QCOMPARE(program.main.dstimer->time(), QTime(0, 20));
        QCOMPARE(schoolStateLine(program.main.schoolState()), QStringLiteral("学校课表 12-18 07:05"));
        QTRY_COMPARE(gate->entered.load(), 1);
    }
    gate->release();
    QTRY_COMPARE(gate->left.load(), 1);
    setSchoolReaderForTesting({});

    // The share answers, without the file: the copy goes on being followed.
    Program program(*m_store, m_clock);
    program.main.show();
    waitForLook(program.main);
    QCOMPARE(mondayFirst(), QTime(17, 20));
    QCOMPARE(schoolStateLine(program.main.schoolState()), QStringLiteral("学校课表无法读取，用 12-18 07:05 的副本"));
    QCOMPARE(readFile(copyPath()), copy);
}

void tst_SchoolFile::neitherReadNorCopyKeepsTheLocalWeek()
{
    QVERIFY(writeFile(iniBesideTest(), (QStringLiteral("[星期1]\r\n第0节=17:30\r\n[Kavrel]\r\n学校课表=") + m_school
                                        + QStringLiteral("\r\n"))
                                           .toUtf8()));
    Program program(*m_store, m_clock);
    program.main.show();
    waitForLook(program.main);
    QCOMPARE(mondayFirst(), QTime(17, 30));
    QCOMPARE(schoolStateLine(program.main.schoolState()), QStringLiteral("学校课表无法读取，用本机课表"));
    QVERIFY(!QFile::exists(copyPath()));

    // A menu write while following creates nothing of the school's.
    QVERIFY(writeFile(m_school, weekWith(QStringLiteral("17:45"))));
    program.main.lookAtSchoolFile();
    waitForLook(program.main);
    QCOMPARE(mondayFirst(), QTime(17, 45));
    QVERIFY(QFile::remove(iniBesideTest()));
    program.main.setBellOffset(5);
    // Made anew from the local file as last read well.
    const Profile local = Profile::fromBytes(readFile(iniBesideTest()));
    QCOMPARE(scheduleFromProfile(local)[1][0], QTime(17, 30));
    QCOMPARE(local.value(programSection(), bellOffsetKey()), QStringLiteral("+5"));
}

// The local file held by another program at start (a folder stands in), so
// its 学校课表 is not known; once the minute's look reads it, the school
// file it names is followed, without a restart.
void tst_SchoolFile::settingTakenOnceTheLocalFileReads()
{
    QVERIFY(writeFile(m_school, weekWith(QStringLiteral("17:40"))));
    QVERIFY(QDir().mkdir(iniBesideTest()));
    const auto removeFolder = qScopeGuard([] { QDir(iniBesideTest()).removeRecursively(); });
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(!w.schoolState().following);

    QVERIFY(QDir(iniBesideTest()).removeRecursively());
    QVERIFY(writeFile(iniBesideTest(), (QStringLiteral("[星期1]\r\n第0节=17:30\r\n[Kavrel]\r\n学校课表=") + m_school
                                        + QStringLiteral("\r\n"))
                                           .toUtf8()));
    for (int tick = 0; tick < LocalFile::kLookTicks; ++tick) {
        m_clock.advance(1000);
        w.Timer1Timer();
    }
    QVERIFY(w.schoolState().following);
    QCOMPARE(m_store->schoolPath(), m_school);
    QTRY_COMPARE(mondayFirst(), QTime(17, 40));
}

void tst_SchoolFile::unwritableCopyStaysInMemory()
{
    // A folder where the copy goes: it cannot be written, even by root.
    QVERIFY(QDir().mkpath(copyPath()));
    const QByteArray school = weekWith(QStringLiteral("17:40"));
    QVERIFY(writeFile(m_school, school));
    Program program(*m_store, m_clock);
    startFollowing(program);
    waitForLook(program.main);
    QCOMPARE(mondayFirst(), QTime(17, 40));
    QCOMPARE(schoolStateLine(program.main.schoolState()), QStringLiteral("学校课表 12-21 17:00，副本无法保存"));

    // Writable again: the next good read keeps it.
    QVERIFY(QDir(copyPath()).removeRecursively());
    program.main.lookAtSchoolFile();
    waitForLook(program.main);
    QCOMPARE(readFile(copyPath()), school);
    QCOMPARE(schoolStateLine(program.main.schoolState()), QStringLiteral("学校课表 12-21 17:00"));
}

void tst_SchoolFile::hangingReadLeavesTheWindowFree()
{
    auto gate = std::make_shared<Gate>();
    setSchoolReaderForTesting(blockingReader(gate));
    auto program = std::make_unique<Program>(*m_store, m_clock);
    Tfrm_main &w = program->main;
    startFollowing(*program);
    QTRY_COMPARE(gate->entered.load(), 1);
    QVERIFY(w.schoolWatcher()->looking());

    // The ticks go on, and a look due meanwhile starts no second read.
    const QTime before = w.dstimer->time();
    for (int i = 0; i < 3; ++i) {
        m_clock.advance(1000);
        w.Timer1Timer();
        w.lookAtSchoolFile();
    }
    QCOMPARE(w.dstimer->time(), before.addSecs(-3));
    QCoreApplication::processEvents();
    QCOMPARE(gate->entered.load(), 1);

    // The editor opens and closes.
    bool opened = false;
    QObject scope;
    whenModal<Tfrm_sysset>(&scope, [&](Tfrm_sysset *d) {
        opened = true;
        d->Button2->click();
    });
    w.BitBtn1Click();
    QVERIFY(opened);

    // Closing waits for no read.
    QElapsedTimer closing;
    closing.start();
    program.reset();
    QVERIFY(closing.elapsed() < 2000);
    QCOMPARE(gate->left.load(), 0);
    gate->release();
    QTRY_COMPARE(gate->left.load(), 1);
}

void tst_SchoolFile::unansweredLookShowsInTheStateLine()
{
    const QByteArray school = weekWith(QStringLiteral("17:40"));
    QVERIFY(writeFile(m_school, school));
    SchoolWatcher::setLookAnswerMsForTesting(300);
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    startFollowing(program);
    waitForLook(w);
    QCOMPARE(schoolStateLine(w.schoolState()), QStringLiteral("学校课表 12-21 17:00"));

    auto gate = std::make_shared<Gate>();
    setSchoolReaderForTesting(blockingReader(gate));
    w.lookAtSchoolFile();
    QTRY_COMPARE(gate->entered.load(), 1);
    // Within the time a share has to answer, the line stands as it was.
    QCOMPARE(schoolStateLine(w.schoolState()), QStringLiteral("学校课表 12-21 17:00"));
    QTRY_COMPARE(schoolStateLine(w.schoolState()), QStringLiteral("学校课表无法读取，用 12-21 17:00 的副本"));
    QCOMPARE(w.dstimer->toolTip().split(QLatin1Char('\n')).last(), QStringLiteral("学校课表无法读取，用 12-21 17:00 的副本"));
    QVERIFY(w.schoolWatcher()->looking());
    QCOMPARE(mondayFirst(), QTime(17, 40));

    // Its answer, once it comes, counts as any look's.
    setSchoolReaderForTesting({});
    gate->release();
    waitForLook(w);
    w.lookAtSchoolFile();
    waitForLook(w);
    QCOMPARE(schoolStateLine(w.schoolState()), QStringLiteral("学校课表 12-21 17:00"));
}

void tst_SchoolFile::menuSetsAndStops()
{
    QVERIFY(writeFile(iniBesideTest(), gbk(u"[星期1]\r\n第0节=17:30\r\n[Kavrel]\r\n铃声偏移=+0\r\n")));
    QVERIFY(writeFile(m_school, weekWith(QStringLiteral("17:40"))));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    startFollowing(program);
    waitForLook(w);
    QCOMPARE(mondayFirst(), QTime(17, 40));
    // Kept in the local file, in its own encoding, with the platform's
    // separators.
    const Profile local = Profile::fromBytes(readFile(iniBesideTest()));
    QCOMPARE(local.encoding(), Profile::Encoding::Gbk);
    QCOMPARE(local.value(programSection(), schoolFileKey()), QDir::toNativeSeparators(m_school));
    QVERIFY(w.contextMenu());
    const auto stop = [&w] {
        for (QAction *action : w.contextMenu()->actions()) {
            if (action->text() == QStringLiteral("停用学校课表(&N)"))
                return action;
        }
        return static_cast<QAction *>(nullptr);
    };
    QVERIFY(stop()->isEnabled());

    stop()->trigger();
    QCOMPARE(mondayFirst(), QTime(17, 30));
    QCOMPARE(w.dstimer->time(), QTime(0, 30));
    QVERIFY(!w.schoolState().following);
    QCOMPARE(Profile::fromBytes(readFile(iniBesideTest())).value(programSection(), schoolFileKey()), QString());
    QVERIFY(!stop()->isEnabled());
    QVERIFY(w.dstimer->toolTip().isEmpty());

    // A restart follows nothing.
    Program again(*m_store, m_clock);
    again.main.show();
    QVERIFY(!again.main.schoolState().following);
    QCOMPARE(mondayFirst(), QTime(17, 30));
}

void tst_SchoolFile::refusesTheProgramsOwnFiles()
{
    Program program(*m_store, m_clock);
    program.main.show();
    for (const QString &path : {scheduleFilePath(), schoolCopyPath()}) {
        QString text;
        QObject scope;
        whenModal<QMessageBox>(&scope, [&](QMessageBox *box) {
            text = box->text();
            box->accept();
        });
        program.main.setSchoolFile(path);
        QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
        QVERIFY(!program.main.schoolState().following);
    }
    QVERIFY(!QFile::exists(iniBesideTest()));

    // A path GBK cannot hold, for a local file that is GBK.
    QString text;
    QObject scope;
    whenModal<QMessageBox>(&scope, [&](QMessageBox *box) {
        text = box->text();
        box->accept();
    });
    program.main.setSchoolFile(m_share->filePath(QStringLiteral("École 🎒/Kavrel.ini")));
    QVERIFY2(text.contains(QStringLiteral("GBK")), qPrintable(text));
    QVERIFY(!program.main.schoolState().following);
}

void tst_SchoolFile::editorSavesToTheSchoolFile()
{
    QVERIFY(writeFile(iniBesideTest(), QByteArray("[星期1]\r\n第0节=17:30\r\n")));
    QVERIFY(writeFile(m_school, weekWith(QStringLiteral("17:40")) + "; the office's note\r\n"));
    Program program(*m_store, m_clock);
    startFollowing(program);
    waitForLook(program.main);
    const QByteArray localBefore = readFile(iniBesideTest());
    // Held still, so that only the save moves it.
    program.main.Timer1->stop();
    QCOMPARE(program.main.dstimer->time(), QTime(0, 40));

    Tfrm_sysset &d = program.sysset;
    bool disabledWhileSaving = false;
    QString message;
    QObject scope;
    whenModal<Tfrm_sysset>(&scope, [&](Tfrm_sysset *dialog) {
        dialog->cb_w->setCurrentIndex(1);
        dialog->t(0)->setTime(QTime(17, 55));
        whenModal<QMessageBox>(&scope, [&, dialog](QMessageBox *box) {
            message = box->text();
            box->accept();
            dialog->Button2->click();
        });
        dialog->Button1->click();
        disabledWhileSaving = dialog->saving() && !dialog->Button1->isEnabled() && !dialog->Button2->isEnabled();
    });
    program.main.BitBtn1Click();
    QVERIFY(disabledWhileSaving);
    QCOMPARE(message, QStringLiteral("保存【星期一】第节课下课时间成功"));
    QVERIFY(d.Button1->isEnabled() && d.Button2->isEnabled());
    const Profile school = Profile::fromBytes(readFile(m_school));
    QCOMPARE(school.value(sectionName(1), keyName(0)), QStringLiteral("17:55:00"));
    QVERIFY(readFile(m_school).contains("; the office's note"));
    QCOMPARE(readFile(iniBesideTest()), localBefore);
    QCOMPARE(mondayFirst(), QTime(17, 55));
    // Today's row changed: the countdown follows at once.
    QCOMPARE(program.main.dstimer->time(), QTime(0, 55));
    program.main.Timer1->start();
    // The copy follows the saved file.
    waitForLook(program.main);
    QTRY_COMPARE(readFile(copyPath()), readFile(m_school));
}

void tst_SchoolFile::readOnlyShareKeepsTheFollowedWeek()
{
    const QByteArray bytes = weekWith(QStringLiteral("17:40"));
    QVERIFY(writeFile(m_school, bytes));
    // No lock can be made beside the file, as on a share this user may only
    // read (root passes over permission bits).
    QVERIFY(QDir().mkpath(m_school + QStringLiteral(".lock/x")));
    Program program(*m_store, m_clock);
    startFollowing(program);
    waitForLook(program.main);

    QString message;
    QTime field;
    QObject scope;
    whenModal<Tfrm_sysset>(&scope, [&](Tfrm_sysset *dialog) {
        dialog->cb_w->setCurrentIndex(1);
        dialog->t(0)->setTime(QTime(17, 55));
        whenModal<QMessageBox>(&scope, [&, dialog](QMessageBox *box) {
            message = box->text();
            box->accept();
            field = dialog->t(0)->time();
            dialog->Button2->click();
        });
        dialog->Button1->click();
    });
    program.main.BitBtn1Click();
    // No lock: perhaps another computer saving; no rights refused it.
    QCOMPARE(message, QStringLiteral("Unable to write to %1\n学校课表暂时无法写入，请稍后再试").arg(QDir::toNativeSeparators(m_school)));
    QCOMPARE(field, QTime(17, 55));
    QCOMPARE(mondayFirst(), QTime(17, 40));
    QCOMPARE(readFile(m_school), bytes);
}

void tst_SchoolFile::calendarFollowsAndSavesToTheSchoolFile()
{
    // Today, Monday, is a holiday by the school's calendar.
    const QByteArray school = weekWith(QStringLiteral("17:40"))
        + QStringLiteral("[日历]\r\n%1=放假\r\n").arg(kMonday.toString(Qt::ISODate)).toUtf8();
    QVERIFY(writeFile(m_school, school));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    startFollowing(program);
    waitForLook(w);
    QCOMPARE(w.dstimer->time(), QTime(7, 0)); // to midnight
    QVERIFY2(w.dstimer->toolTip().startsWith(QStringLiteral("日历：放假\n")), qPrintable(w.dstimer->toolTip()));
    const QByteArray localBefore = readFile(iniBesideTest());

    // The office takes the holiday out in the 日历 dialog: the school file
    // changes, the local one does not.
    int listed = -1;
    bool disabledWhileSaving = false;
    QObject scope;
    whenModal<CalendarDialog>(&scope, [&](CalendarDialog *dialog) {
        listed = dialog->model->rowCount();
        dialog->lines->selectRow(0);
        dialog->removeButton->click();
        whenModal<QMessageBox>(&scope, [dialog](QMessageBox *box) {
            box->accept();
            dialog->closeButton->click();
        });
        dialog->saveButton->click();
        disabledWhileSaving = dialog->saving() && !dialog->saveButton->isEnabled() && !dialog->closeButton->isEnabled();
    });
    w.editCalendar();
    QCOMPARE(listed, 1);
    QVERIFY(disabledWhileSaving);
    QCOMPARE(readFile(m_school), weekWith(QStringLiteral("17:40")) + QStringLiteral("[日历]\r\n").toUtf8());
    QCOMPARE(readFile(iniBesideTest()), localBefore);
    QCOMPARE(w.dstimer->time(), QTime(0, 40));
    waitForLook(w);
    QTRY_COMPARE(readFile(copyPath()), readFile(m_school));
}

void tst_SchoolFile::dialogsStayOpenWhileSaving_data()
{
    QTest::addColumn<bool>("calendar");
    QTest::newRow("时间设置") << false;
    QTest::newRow("日历") << true;
}

// Esc, the title bar's close button and reject() all leave a dialog open
// while its save to the school file runs: the failure it ends in is shown.
void tst_SchoolFile::dialogsStayOpenWhileSaving()
{
    QFETCH(bool, calendar);
    const QByteArray bytes = weekWith(QStringLiteral("17:40"))
        + QStringLiteral("[日历]\r\n%1=放假\r\n").arg(kMonday.toString(Qt::ISODate)).toUtf8();
    QVERIFY(writeFile(m_school, bytes));
    Program program(*m_store, m_clock);
    startFollowing(program);
    waitForLook(program.main);

    heldGate = std::make_shared<Gate>();
    heldPath = m_school;
    setFlushStepForTesting(holdingFlush);
    const auto restore = qScopeGuard([] {
        heldGate->release();
        setFlushStepForTesting(nullptr);
    });

    bool openWhileSaving = false;
    bool closedAfterwards = false;
    QString message;
    QObject scope;
    const auto tryToClose = [&](QDialog *dialog, QPushButton *closeButton) {
        QTRY_COMPARE(heldGate->entered.load(), 1);
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->close();
        dialog->reject();
        openWhileSaving = dialog->isVisible();
        whenModal<QMessageBox>(&scope, [&, dialog, closeButton](QMessageBox *box) {
            message = box->text();
            box->accept();
            // The calendar's change is still unsaved: closing asks, and is
            // told to drop it.
            if (calendar) {
                whenModal<QMessageBox>(&scope, [](QMessageBox *question) {
                    for (QAbstractButton *button : question->buttons()) {
                        if (button->text() == QStringLiteral("不保存"))
                            button->click();
                    }
                });
            }
            closeButton->click();
            closedAfterwards = !dialog->isVisible();
        });
        heldGate->release();
    };
    if (calendar) {
        whenModal<CalendarDialog>(&scope, [&](CalendarDialog *dialog) {
            dialog->lines->selectRow(0);
            dialog->removeButton->click();
            dialog->saveButton->click();
            tryToClose(dialog, dialog->closeButton);
        });
        program.main.editCalendar();
    } else {
        whenModal<Tfrm_sysset>(&scope, [&](Tfrm_sysset *dialog) {
            dialog->cb_w->setCurrentIndex(1);
            dialog->t(0)->setTime(QTime(17, 55));
            dialog->Button1->click();
            tryToClose(dialog, dialog->Button2);
        });
        program.main.BitBtn1Click();
    }
    QVERIFY(openWhileSaving);
    QCOMPARE(message, QStringLiteral("Unable to write to %1\n学校课表暂时无法写入，请稍后再试").arg(QDir::toNativeSeparators(m_school)));
    QVERIFY(closedAfterwards);
    QCOMPARE(readFile(m_school), bytes);
    QCOMPARE(mondayFirst(), QTime(17, 40));
}

namespace {

// The school's week: Monday's first two period ends, Tuesday's first; with
// a holiday in its calendar.
QByteArray schoolWeek(const QString &monday = QStringLiteral("17:40"))
{
    return (QStringLiteral("[星期1]\r\n第0节=") + monday
            + QStringLiteral("\r\n第1节=18:40\r\n[星期2]\r\n第0节=9:10\r\n[日历]\r\n2026-12-25=放假\r\n"))
        .toUtf8();
}

// Opens 设置 from the countdown, waits until it may edit, notes what
// Monday's second field shows, types Monday's first as 17:55 and saves;
// answers the boxes that come up with accept. Returns the last box's text.
QString saveMondayInTheEditor(Program &program, QTime *shown = nullptr, bool *waited = nullptr)
{
    QString text;
    QObject scope;
    whenModal<Tfrm_sysset>(&scope, [&](Tfrm_sysset *d) {
        const auto close = qScopeGuard([d] { d->done(QDialog::Rejected); });
        d->cb_w->setCurrentIndex(1);
        if (waited)
            *waited = !d->Button1->isEnabled();
        QTRY_VERIFY(d->Button1->isEnabled());
        if (shown)
            *shown = d->t(1)->time();
        d->t(0)->setTime(QTime(17, 55));
        whenModal<QMessageBox>(&scope, [&text](QMessageBox *box) {
            text = box->text();
            box->accept();
        });
        d->Button1->click();
        QTRY_VERIFY(!d->saving());
    });
    program.main.BitBtn1Click();
    return text;
}

} // namespace

// A look that read the file before a save wrote it, and ends after (a slow
// share): the saved week stays followed and stays the copy, never the older
// bytes that look brought.
void tst_SchoolFile::lookFromBeforeASaveTakesNothing()
{
    QVERIFY(writeFile(iniBesideTest(), QByteArray("[星期1]\r\n第0节=17:30\r\n")));
    QVERIFY(writeFile(m_school, schoolWeek()));
    Program program(*m_store, m_clock);
    startFollowing(program);
    waitForLook(program.main);
    QCOMPARE(mondayFirst(), QTime(17, 40));

    auto gate = std::make_shared<Gate>();
    setSchoolReaderForTesting([gate](const QString &path, const std::optional<SchoolFileMark> &since) {
        const SchoolLook look = lookAtSchoolFile(path, since);
        ++gate->entered;
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->opened.wait(lock, [&] { return gate->open; });
        ++gate->left;
        return look;
    });
    QVERIFY(writeFile(m_school, schoolWeek(QStringLiteral("17:45"))));
    program.main.lookAtSchoolFile();
    QTRY_COMPARE(gate->entered.load(), 1);

    QCOMPARE(saveMondayInTheEditor(program), QStringLiteral("保存【星期一】第节课下课时间成功"));
    QCOMPARE(mondayFirst(), QTime(17, 55));
    gate->release();
    QTRY_VERIFY(gate->left.load() >= 1);
    waitForLook(program.main);
    QCOMPARE(mondayFirst(), QTime(17, 55));
    QCOMPARE(readFile(copyPath()), readFile(m_school));
}

void tst_SchoolFile::saveBeforeTheFirstRead_data()
{
    QTest::addColumn<bool>("calendar");
    QTest::newRow("时间设置") << false;
    QTest::newRow("日历") << true;
}

// No school file when the program started, so no copy: the local week
// counts. The office then puts the file on the share, and before the next
// look a dialog opens: it reads the school file first and edits that.
void tst_SchoolFile::saveBeforeTheFirstRead()
{
    QFETCH(bool, calendar);
    QVERIFY(writeFile(iniBesideTest(), (QStringLiteral("[星期1]\r\n第0节=17:30\r\n[星期2]\r\n第0节=8:00\r\n[Kavrel]\r\n学校课表=")
                                        + m_school + QStringLiteral("\r\n"))
                                           .toUtf8()));
    Program program(*m_store, m_clock);
    program.main.show();
    waitForLook(program.main);
    QCOMPARE(mondayFirst(), QTime(17, 30));
    QVERIFY(writeFile(m_school, schoolWeek()));

    if (calendar) {
        int listed = -1;
        QString text;
        QObject scope;
        whenModal<CalendarDialog>(&scope, [&](CalendarDialog *dialog) {
            const auto close = qScopeGuard([dialog] { dialog->done(QDialog::Rejected); });
            QTRY_VERIFY(dialog->saveButton->isEnabled());
            listed = dialog->model->rowCount();
            dialog->addButton->click();
            whenModal<QMessageBox>(&scope, [&text](QMessageBox *box) {
                text = box->text();
                box->accept();
            });
            dialog->saveButton->click();
            QTRY_VERIFY(!dialog->saving());
        });
        program.main.editCalendar();
        QCOMPARE(listed, 1);
        QCOMPARE(text, QStringLiteral("日历已保存"));
    } else {
        QTime shown;
        QCOMPARE(saveMondayInTheEditor(program, &shown), QStringLiteral("保存【星期一】第节课下课时间成功"));
        QCOMPARE(shown, QTime(18, 40));
    }
    const Schedule school = loadSchedule(m_school);
    QCOMPARE(school[1][0], calendar ? QTime(17, 40) : QTime(17, 55));
    QCOMPARE(school[1][1], QTime(18, 40));
    QCOMPARE(school[2][0], QTime(9, 10));
    QCOMPARE(school[0][0], QTime(23, 59));
    QVERIFY(readFile(m_school).contains("2026-12-25"));
}

void tst_SchoolFile::saveOverADamagedSchoolFile_data()
{
    QTest::addColumn<QByteArray>("damage");
    QTest::newRow("zero-filled") << QByteArray(2048, '\0');
    QTest::newRow("cut") << schoolWeek().left(schoolWeek().indexOf('=') - 1);
    QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1A\n\xFF\xFE garbage [x] = 1");
}

// After a good read and copy the school file is damaged (a failed copy onto
// the share): a save takes the rows it does not change from the last good
// read, never 23:59:00 from the damaged bytes.
void tst_SchoolFile::saveOverADamagedSchoolFile()
{
    QFETCH(QByteArray, damage);
    QVERIFY(writeFile(m_school, schoolWeek()));
    Program program(*m_store, m_clock);
    startFollowing(program);
    waitForLook(program.main);
    QVERIFY(writeFile(m_school, damage));
    program.main.lookAtSchoolFile();
    waitForLook(program.main);
    QVERIFY(program.main.schoolState().failing);

    QCOMPARE(saveMondayInTheEditor(program), QStringLiteral("保存【星期一】第节课下课时间成功"));
    const Schedule school = loadSchedule(m_school);
    QCOMPARE(school[1][0], QTime(17, 55));
    QCOMPARE(school[1][1], QTime(18, 40));
    QCOMPARE(school[2][0], QTime(9, 10));
    QVERIFY(readFile(m_school).contains("2026-12-25"));
    // What every room's next look takes is the week, not 23:59:00.
    QCOMPARE(mondayFirst(), QTime(17, 55));
}

// 学校课表 set to another path that cannot be read (a typo, a moved share):
// the copy of the old one is not followed, and the state line says so.
void tst_SchoolFile::copyOfAnotherPathIsNotFollowed()
{
    QVERIFY(writeFile(iniBesideTest(), QByteArray("[星期1]\r\n第0节=17:30\r\n")));
    QVERIFY(writeFile(m_school, schoolWeek()));
    Program program(*m_store, m_clock);
    startFollowing(program);
    waitForLook(program.main);
    QCOMPARE(mondayFirst(), QTime(17, 40));
    QVERIFY(QFile::exists(copyPath()));

    program.main.setSchoolFile(m_share->filePath(QStringLiteral("moved/Kavrel.ini")));
    waitForLook(program.main);
    QCOMPARE(mondayFirst(), QTime(17, 30));
    QCOMPARE(program.main.dstimer->time(), QTime(0, 30));
    QCOMPARE(schoolStateLine(program.main.schoolState()), QStringLiteral("学校课表无法读取，用本机课表"));

    // A restart on the new path does not take the old copy either.
    Program again(*m_store, m_clock);
    again.main.show();
    waitForLook(again.main);
    QCOMPARE(mondayFirst(), QTime(17, 30));
}

// The file replaced on the share after the dialog read it: the rows the
// save does not change are the new file's.
void tst_SchoolFile::replacedBetweenTheReadAndTheSave()
{
    QVERIFY(writeFile(m_school, schoolWeek()));
    Program program(*m_store, m_clock);
    startFollowing(program);
    waitForLook(program.main);
    QVERIFY(writeFile(m_school, QByteArray("[星期2]\r\n第0节=9:20\r\n[星期3]\r\n第0节=10:00\r\n")));

    QCOMPARE(saveMondayInTheEditor(program), QStringLiteral("保存【星期一】第节课下课时间成功"));
    const Schedule school = loadSchedule(m_school);
    QCOMPARE(school[1][0], QTime(17, 55));
    QCOMPARE(school[2][0], QTime(9, 20));
    QCOMPARE(school[3][0], QTime(10, 0));
}

void tst_SchoolFile::shareGoneDuringTheDialogsRead_data()
{
    QTest::addColumn<bool>("calendar");
    QTest::newRow("时间设置") << false;
    QTest::newRow("日历") << true;
}

// Nothing read of the school file yet: the dialog waits for its read with
// the fields off; the share goes away meanwhile, and 保存 stays off.
void tst_SchoolFile::shareGoneDuringTheDialogsRead()
{
    QFETCH(bool, calendar);
    auto gate = std::make_shared<Gate>();
    setSchoolReaderForTesting(blockingReader(gate));
    const auto release = qScopeGuard([gate] { gate->release(); });
    Program program(*m_store, m_clock);
    startFollowing(program);
    QTRY_COMPARE(gate->entered.load(), 1);

    QString reading;
    QString gone;
    bool fieldsOff = false;
    bool saveOff = false;
    QObject scope;
    const auto watch = [&](QDialog *dialog, QWidget *field, QPushButton *save) {
        auto *note = dialog->findChild<QLabel *>(QStringLiteral("schoolNote"));
        QVERIFY(note);
        reading = note->isVisible() ? note->text() : QString();
        fieldsOff = !field->isEnabled() && !save->isEnabled();
        gate->release();
        QTRY_VERIFY(!program.main.schoolWatcher()->looking());
        QCoreApplication::processEvents();
        gone = note->isVisible() ? note->text() : QString();
        saveOff = !save->isEnabled() && !field->isEnabled();
        dialog->done(QDialog::Rejected);
    };
    if (calendar) {
        whenModal<CalendarDialog>(&scope, [&](CalendarDialog *d) { watch(d, d->time(0), d->saveButton); });
        program.main.editCalendar();
    } else {
        whenModal<Tfrm_sysset>(&scope, [&](Tfrm_sysset *d) {
            d->cb_w->setCurrentIndex(1);
            watch(d, d->t(0), d->Button1);
        });
        program.main.BitBtn1Click();
    }
    QCOMPARE(reading, QStringLiteral("正在读取学校课表…"));
    QVERIFY(fieldsOff);
    QCOMPARE(gone, QStringLiteral("学校课表无法读取：") + QDir::toNativeSeparators(m_school));
    QVERIFY(saveOff);
    QVERIFY(!QFile::exists(m_school));
}

// A copy kept before copies recorded their path counts as the copy of the
// path set now, until the next good read records it.
void tst_SchoolFile::copyWithoutARecord()
{
    QVERIFY(writeFile(copyPath(), weekWith(QStringLiteral("17:20"))));
    QVERIFY(!QFile::exists(schoolCopySourcePath()));
    QVERIFY(writeFile(iniBesideTest(), (QStringLiteral("[Kavrel]\r\n学校课表=") + m_school + QStringLiteral("\r\n")).toUtf8()));
    {
        Program program(*m_store, m_clock);
        program.main.show();
        QCOMPARE(mondayFirst(), QTime(17, 20));
        waitForLook(program.main);
        // The share answers without the file: still the copy, still no record.
        QCOMPARE(mondayFirst(), QTime(17, 20));
        QVERIFY(!QFile::exists(schoolCopySourcePath()));

        QVERIFY(writeFile(m_school, weekWith(QStringLiteral("17:20"))));
        program.main.lookAtSchoolFile();
        waitForLook(program.main);
        QVERIFY(readFile(schoolCopySourcePath()).startsWith(QByteArray(QDir::toNativeSeparators(m_school).toUtf8() + '\n')));
    }
    // Recorded, it is another path's copy once the setting names another.
    const QString other = m_share->filePath(QStringLiteral("other/Kavrel.ini"));
    QVERIFY(writeFile(iniBesideTest(), (QStringLiteral("[Kavrel]\r\n学校课表=") + other + QStringLiteral("\r\n")).toUtf8()));
    Program program(*m_store, m_clock);
    program.main.show();
    QCOMPARE(mondayFirst(), QTime(23, 59));
    QCOMPARE(schoolStateLine(program.main.schoolState()), QStringLiteral("学校课表无法读取，用本机课表"));
}

// The office's first save of a school file that is not there yet: an empty
// folder may be a share not mounted, so the file is made only after a
// question naming it, whose default is 取消.
void tst_SchoolFile::firstSaveOfANewSchoolFileAsks()
{
    QVERIFY(writeFile(iniBesideTest(), QByteArray("[星期1]\r\n第0节=17:30\r\n[星期2]\r\n第0节=8:00\r\n")));
    Program program(*m_store, m_clock);
    startFollowing(program);
    waitForLook(program.main);

    for (const bool create : {false, true}) {
        QString question;
        bool cancelByDefault = false;
        QString saved;
        QObject scope;
        whenModal<Tfrm_sysset>(&scope, [&](Tfrm_sysset *d) {
            const auto close = qScopeGuard([d] { d->done(QDialog::Rejected); });
            d->cb_w->setCurrentIndex(1);
            QTRY_VERIFY(d->Button1->isEnabled());
            d->t(0)->setTime(QTime(17, 55));
            whenModal<QMessageBox>(&scope, [&, create](QMessageBox *box) {
                question = box->text();
                cancelByDefault = box->defaultButton() == box->button(QMessageBox::Cancel);
                if (!create) {
                    QTest::keyClick(box, Qt::Key_Return);
                    return;
                }
                for (QAbstractButton *button : box->buttons()) {
                    if (button->text() == QStringLiteral("新建"))
                        button->click();
                }
                // Once the question has gone: the save's own box.
                whenModal<QMessageBox>(&scope, [&saved](QMessageBox *next) {
                    saved = next->text();
                    next->accept();
                });
            });
            d->Button1->click();
            QTRY_VERIFY(!d->saving() && !question.isEmpty());
            if (create)
                QTRY_VERIFY(!d->saving() && !saved.isEmpty());
        });
        program.main.BitBtn1Click();
        QVERIFY2(question.contains(QDir::toNativeSeparators(m_school)), qPrintable(question));
        QVERIFY(cancelByDefault);
        QCOMPARE(QFile::exists(m_school), create);
        if (create) {
            QCOMPARE(saved, QStringLiteral("保存【星期一】第节课下课时间成功"));
            const Schedule school = loadSchedule(m_school);
            QCOMPARE(school[1][0], QTime(17, 55));
            QCOMPARE(school[2][0], QTime(8, 0));
        }
    }
}

void tst_SchoolFile::schoolFileAppearsWhileTheEditorIsOpen_data()
{
    QTest::addColumn<bool>("lookBetween");
    QTest::newRow("saved before the next look") << false;
    QTest::newRow("saved after a look") << true;
}

// 设置 opens while the school file is not there (its folder is: an unmounted
// share, or a file not made yet) and shows the local week; then the file
// appears. A save never writes the local rows the fields showed over it:
// the fields show the school's week once it is read.
void tst_SchoolFile::schoolFileAppearsWhileTheEditorIsOpen()
{
    QFETCH(bool, lookBetween);
    QVERIFY(writeFile(iniBesideTest(), (QStringLiteral("[星期1]\r\n第0节=17:30\r\n[Kavrel]\r\n学校课表=") + m_school
                                        + QStringLiteral("\r\n"))
                                           .toUtf8()));
    Program program(*m_store, m_clock);
    program.main.show();
    waitForLook(program.main);

    QTime shown;
    QObject scope;
    whenModal<Tfrm_sysset>(&scope, [&](Tfrm_sysset *d) {
        const auto close = qScopeGuard([d] { d->done(QDialog::Rejected); });
        d->cb_w->setCurrentIndex(1);
        QTRY_VERIFY(d->Button1->isEnabled());
        QCOMPARE(d->t(0)->time(), QTime(17, 30));
        QVERIFY(writeFile(m_school, schoolWeek()));
        if (lookBetween) {
            program.main.lookAtSchoolFile();
            QTRY_COMPARE(mondayFirst(), QTime(17, 40));
        }
        d->t(0)->setTime(QTime(17, 55));
        whenModal<QMessageBox>(&scope, [](QMessageBox *box) { box->accept(); });
        d->Button1->click();
        QTRY_VERIFY(!d->saving());
        waitForLook(program.main);
        shown = d->t(1)->time();
    });
    program.main.BitBtn1Click();
    const Schedule school = loadSchedule(m_school);
    QCOMPARE(school[1][1], QTime(18, 40));
    QCOMPARE(school[1][0], lookBetween ? QTime(17, 55) : QTime(17, 40));
    QCOMPARE(shown, QTime(18, 40));
}

// As in 设置: 日历 opened while the school file was not there lists what it
// holds once a look reads it: its changes build on that, not on nothing.
void tst_SchoolFile::calendarShowsASchoolFileThatAppears()
{
    QVERIFY(writeFile(iniBesideTest(), (QStringLiteral("[Kavrel]\r\n学校课表=") + m_school + QStringLiteral("\r\n")).toUtf8()));
    Program program(*m_store, m_clock);
    program.main.show();
    waitForLook(program.main);

    int before = -1;
    int after = -1;
    QObject scope;
    whenModal<CalendarDialog>(&scope, [&](CalendarDialog *dialog) {
        const auto close = qScopeGuard([dialog] { dialog->done(QDialog::Rejected); });
        QTRY_VERIFY(dialog->saveButton->isEnabled());
        before = dialog->model->rowCount();
        QVERIFY(writeFile(m_school, schoolWeek()));
        program.main.lookAtSchoolFile();
        QTRY_VERIFY(m_store->followsSchoolBytes());
        waitForLook(program.main);
        after = dialog->model->rowCount();
    });
    program.main.editCalendar();
    QCOMPARE(before, 0);
    QCOMPARE(after, 1);
}

// While a school file is followed, the dialogs say so in their titles, and
// 保存's tooltip names the file.
void tst_SchoolFile::dialogsSayWhoseFileItIs()
{
    QVERIFY(writeFile(m_school, schoolWeek()));
    Program program(*m_store, m_clock);
    program.main.show();
    QString titles[2];
    QString tips[2];
    const auto look = [&](int at) {
        QObject scope;
        whenModal<Tfrm_sysset>(&scope, [&](Tfrm_sysset *d) {
            titles[at] = d->windowTitle();
            tips[at] = d->Button1->toolTip();
            d->done(QDialog::Rejected);
        });
        program.main.BitBtn1Click();
        QString calendarTitle;
        QString calendarTip;
        whenModal<CalendarDialog>(&scope, [&](CalendarDialog *d) {
            calendarTitle = d->windowTitle();
            calendarTip = d->saveButton->toolTip();
            d->done(QDialog::Rejected);
        });
        program.main.editCalendar();
        titles[at] += QLatin1Char('|') + calendarTitle;
        tips[at] += QLatin1Char('|') + calendarTip;
    };
    look(0);
    program.main.setSchoolFile(m_school);
    waitForLook(program.main);
    look(1);
    QCOMPARE(titles[0], QStringLiteral("设置|日历"));
    QCOMPARE(tips[0], QStringLiteral("|"));
    QCOMPARE(titles[1], QStringLiteral("设置（学校课表）|日历（学校课表）"));
    const QString path = QDir::toNativeSeparators(m_school);
    QCOMPARE(tips[1], path + QLatin1Char('|') + path);
}

// A share that lets this user read the file but not write it: the office's
// alone to change.
void tst_SchoolFile::saveRefusedForWantOfRights()
{
#ifdef Q_OS_UNIX
    if (geteuid() == 0)
        QSKIP("root writes whatever the permission bits say");
    const QByteArray bytes = schoolWeek();
    QVERIFY(writeFile(m_school, bytes));
    const QString folder = QFileInfo(m_school).absolutePath();
    QVERIFY(QFile::setPermissions(m_school, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(m_school, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    });
    Program program(*m_store, m_clock);
    startFollowing(program);
    waitForLook(program.main);
    QCOMPARE(saveMondayInTheEditor(program),
             QStringLiteral("Unable to write to %1\n学校课表只能由教务处修改").arg(QDir::toNativeSeparators(m_school)));
    QCOMPARE(readFile(m_school), bytes);
    QCOMPARE(mondayFirst(), QTime(17, 40));
#else
    QSKIP("permission bits are the Unix way of refusing a write");
#endif
}

void tst_SchoolFile::saveStopOfTheSavesThread_data()
{
    QTest::addColumn<bool>("scoped");
    QTest::addColumn<bool>("outer");
    QTest::addColumn<bool>("inner");
    QTest::addColumn<bool>("innerEnded");
    QTest::addColumn<bool>("written");
    QTest::newRow("no scope") << false << false << false << false << true;
    QTest::newRow("a scope that lets it through") << true << false << false << true << true;
    QTest::newRow("a scope that stops") << true << true << false << true << false;
    QTest::newRow("an inner scope that lets it through") << true << true << false << false << true;
    QTest::newRow("an inner scope that stops") << true << false << true << false << false;
    QTest::newRow("the outer scope again once the inner ends") << true << true << false << true << false;
}

// A rewrite without a stop of its own asks the innermost scope's of its
// thread, and the outer one again once the inner has ended.
void tst_SchoolFile::saveStopOfTheSavesThread()
{
    QFETCH(bool, scoped);
    QFETCH(bool, outer);
    QFETCH(bool, inner);
    QFETCH(bool, innerEnded);
    QFETCH(bool, written);
    const QByteArray before = schoolWeek();
    QVERIFY(writeFile(m_school, before));
    bool threw = false;
    std::thread([&] {
        std::optional<SaveStopScope> outerScope;
        if (scoped)
            outerScope.emplace([outer] { return outer; });
        {
            std::optional<SaveStopScope> innerScope;
            if (scoped)
                innerScope.emplace([inner] { return inner; });
            if (innerEnded)
                innerScope.reset();
            try {
                rewriteFile(m_school,
                            [](const std::optional<QByteArray> &) { return schoolWeek(QStringLiteral("17:55")); });
            } catch (const WriteError &) {
                threw = true;
            }
        }
    }).join();
    QCOMPARE(threw, !written);
    QCOMPARE(readFile(m_school), written ? schoolWeek(QStringLiteral("17:55")) : before);
    // The thread's scopes are gone with it: a rewrite here asks nothing.
    rewriteFile(m_school, [](const std::optional<QByteArray> &) { return schoolWeek(); });
    QCOMPARE(readFile(m_school), before);
}

// Many saves, each on a thread of its own under a stop, end while another
// thread takes and fills memory: what a thread leaves behind at its end
// must be nothing the memory freed meanwhile could stand in for.
void tst_SchoolFile::saveThreadsEndCleanly()
{
    std::atomic<bool> saving {true};
    std::thread churn([&saving] {
        std::vector<std::unique_ptr<char[]>> blocks;
        while (saving.load()) {
            for (std::size_t size = 8; size <= 96; size += 8) {
                blocks.emplace_back(new char[size]);
                std::memset(blocks.back().get(), 0xA5, size);
            }
            blocks.clear();
        }
    });
    int refused = 0;
    for (int i = 0; i < 1000; ++i) {
        std::thread([this, &refused] {
            const SaveStopScope stopping([] { return true; });
            try {
                rewriteFile(m_school, [](const std::optional<QByteArray> &) { return schoolWeek(); });
            } catch (const WriteError &) {
                ++refused;
            }
        }).join();
    }
    saving.store(false);
    churn.join();
    QCOMPARE(refused, 1000);
    QVERIFY(!QFile::exists(m_school));
}

void tst_SchoolFile::unfinishedSaveIsGivenUp_data()
{
    dialogsStayOpenWhileSaving_data();
}

// A save the share holds longer than it has to answer is given up: the
// dialog says its outcome is unknown and may close; the share answering
// afterwards gets no rename of it, and the school file stays as it was.
void tst_SchoolFile::unfinishedSaveIsGivenUp()
{
    QFETCH(bool, calendar);
    const QByteArray bytes = weekWith(QStringLiteral("17:40"))
        + QStringLiteral("[日历]\r\n%1=放假\r\n").arg(kMonday.toString(Qt::ISODate)).toUtf8();
    QVERIFY(writeFile(m_school, bytes));
    Program program(*m_store, m_clock);
    startFollowing(program);
    waitForLook(program.main);

    ScheduleSave::setAnswerMsForTesting(300);
    heldGate = std::make_shared<Gate>();
    heldPath = m_school;
    heldFlushSucceeds = true;
    setFlushStepForTesting(holdingFlush);
    const auto restore = qScopeGuard([] {
        heldGate->release();
        setFlushStepForTesting(nullptr);
    });

    QString message;
    bool closed = false;
    QObject scope;
    const auto waitForIt = [&](QDialog *dialog, QPushButton *closeButton) {
        QTRY_COMPARE(heldGate->entered.load(), 1);
        whenModal<QMessageBox>(&scope, [&, dialog, closeButton](QMessageBox *box) {
            message = box->text();
            box->accept();
            // The calendar's change is still unsaved: closing asks, and is
            // told to drop it.
            if (calendar) {
                whenModal<QMessageBox>(&scope, [](QMessageBox *question) {
                    for (QAbstractButton *button : question->buttons()) {
                        if (button->text() == QStringLiteral("不保存"))
                            button->click();
                    }
                });
            }
            closeButton->click();
            closed = !dialog->isVisible();
        });
    };
    if (calendar) {
        whenModal<CalendarDialog>(&scope, [&](CalendarDialog *dialog) {
            dialog->lines->selectRow(0);
            dialog->removeButton->click();
            dialog->saveButton->click();
            waitForIt(dialog, dialog->closeButton);
        });
        program.main.editCalendar();
    } else {
        whenModal<Tfrm_sysset>(&scope, [&](Tfrm_sysset *dialog) {
            dialog->cb_w->setCurrentIndex(1);
            dialog->t(0)->setTime(QTime(17, 55));
            dialog->Button1->click();
            waitForIt(dialog, dialog->Button2);
        });
        program.main.BitBtn1Click();
    }
    QCOMPARE(message, QStringLiteral("保存未完成，结果未知"));
    QVERIFY(closed);
    QCOMPARE(heldGate->left.load(), 0);

    // The share answers: the write reaches its disk, and stops there.
    heldGate->release();
    QTRY_COMPARE(heldGate->left.load(), 1);
    QTRY_COMPARE(QDir(QFileInfo(m_school).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList {QStringLiteral("Kavrel.ini")});
    QCOMPARE(readFile(m_school), bytes);
    waitForLook(program.main);
    QCOMPARE(mondayFirst(), QTime(17, 40));
}

// The class is defined in this source file and uses Q_OBJECT, so the code moc generates for it has
// to be included below the class.
QTEST_MAIN(tst_SchoolFile)
#include "tst_schoolfile.moc"
