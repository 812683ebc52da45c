// SPDX-License-Identifier: MIT
// The save lock against what a folder may hold in its place: locks of
// programs that ended, of this computer and of others, and files no Kavrel
// writes. Processes that hold a lock for real are tst_schedulefile's.
#include "platform.h"
#include "savelock.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A process id no program has now: one that has just ended.
qint64 endedProcessId()
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-functions")});
    if (!process.waitForStarted(-1))
        return 999999;
    const qint64 pid = process.processId();
    process.waitForFinished(-1);
    return pid;
}

QByteArray foreignLock()
{
    return SaveLock::contents(4242, QStringLiteral("another-computer"), "12345", "0123456789abcdef");
}

enum class Outcome { AtOnce, AfterWatch, Refused, NoLock };

} // namespace

Q_DECLARE_METATYPE(Outcome)

class tst_SaveLock : public QObject
{
    Q_OBJECT

private slots:
    void inTheWay_data();
    void inTheWay();
    void foreignLockWatched_data();
    void foreignLockWatched();
    void unlockLeavesOthersLock();
    void stopEndsTheWait();
};

void tst_SaveLock::inTheWay_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("ageSecs"); // the lock's time against this computer's clock
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<Outcome>("outcome");

    const QString host = QSysInfo::machineHostName();
    const qint64 self = QCoreApplication::applicationPid();
    QByteArray binary(300, Qt::Uninitialized);
    QRandomGenerator random(24);
    for (char &c : binary)
        c = char(random.bounded(256));

    QTest::newRow("empty, as a program ended while making it leaves it") << QByteArray() << 0 << false
                                                                          << Outcome::AfterWatch;
    QTest::newRow("empty, stamped an hour ago") << QByteArray() << 3600 << false << Outcome::AfterWatch;
    QTest::newRow("empty, stamped an hour ahead") << QByteArray() << -3600 << false << Outcome::AfterWatch;
    QTest::newRow("cut after its first line") << QByteArray("Kavrel save lock\n") << 0 << false
                                              << Outcome::AfterWatch;
    QTest::newRow("binary") << binary << 0 << false << Outcome::AfterWatch;
    QTest::newRow("huge") << QByteArray(1 << 20, 'x') << 0 << false << Outcome::AfterWatch;
    QTest::newRow("unreadable (on Windows read-only)") << binary << 0 << true << Outcome::AfterWatch;
    QTest::newRow("this computer's, its program ended")
        << SaveLock::contents(endedProcessId(), host, "1", "aa") << 0 << false << Outcome::AtOnce;
    QTest::newRow("this program's, held by no save of it (one it could not remove)")
        << SaveLock::contents(self, host, processStartMark(self), "not held by any save") << 0 << false
        << Outcome::AtOnce;
#ifdef Q_OS_LINUX
    // Process 1 always runs, and never since the lock's start mark.
    QTest::newRow("this computer's, its id now another program's")
        << SaveLock::contents(1, host, "1", "aa") << 0 << false << Outcome::AtOnce;
#endif
    QTest::newRow("another computer's") << foreignLock() << 0 << false << Outcome::Refused;
    QTest::newRow("another computer's, stamped an hour ago") << foreignLock() << 3600 << false
                                                             << Outcome::Refused;
    QTest::newRow("another computer's, stamped an hour ahead") << foreignLock() << -3600 << false
                                                               << Outcome::Refused;
    QTest::newRow("a folder") << QByteArray() << 0 << false << Outcome::NoLock;
}

// What a save finds where its lock goes: taken over at once, after a second
// of watching it unchanged, or not in a save's wait at all. The file's time
// counts for nothing: a share's clock is the server's.
void tst_SaveLock::inTheWay()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, ageSecs);
    QFETCH(bool, unreadable);
    QFETCH(Outcome, outcome);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini.lock"));
    if (QByteArray(QTest::currentDataTag()) == "a folder") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Kavrel.ini.lock")));
    } else {
        QVERIFY(writeFile(path, contents));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSecs), QFileDevice::FileModificationTime));
        file.close();
        // Windows knows no unreadable file, only a read-only one, which it
        // will not remove as it stands.
#ifdef Q_OS_WIN
        if (unreadable)
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadUser));
#else
        if (unreadable)
            QVERIFY(file.setPermissions(QFileDevice::Permissions()));
#endif
    }

    constexpr int kWaitMs = 2500;
    const SaveLock::Timing timing;
    SaveLock lock(path);
    QElapsedTimer waited;
    waited.start();
    const bool locked = lock.lock(kWaitMs);
    const qint64 elapsed = waited.elapsed();
    switch (outcome) {
    case Outcome::AtOnce:
        QVERIFY(locked);
        QVERIFY2(elapsed < timing.oddStaleMs, qPrintable(QString::number(elapsed)));
        break;
    case Outcome::AfterWatch:
        QVERIFY(locked);
        QVERIFY2(elapsed >= timing.oddStaleMs && elapsed < kWaitMs, qPrintable(QString::number(elapsed)));
        break;
    case Outcome::Refused:
        QVERIFY(!locked);
        QVERIFY(elapsed >= kWaitMs);
        QCOMPARE(readFile(path), contents);
        return;
    case Outcome::NoLock:
        QVERIFY(!locked);
        QVERIFY2(elapsed < timing.oddStaleMs, qPrintable(QString::number(elapsed)));
        QVERIFY(QFileInfo(path).isDir());
        return;
    }
    const QByteArray held = readFile(path);
    const QByteArray mine = "Kavrel save lock\n" + QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    QVERIFY(held.startsWith(mine));
    // Held by a save of this program now: another save waits.
    SaveLock second(path);
    QVERIFY(!second.lock(0));
    lock.unlock();
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void tst_SaveLock::foreignLockWatched_data()
{
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("unchanged throughout: taken") << false;
    QTest::newRow("made anew meanwhile: the watch starts again") << true;
}

// Another computer's lock is taken over once this program has seen it stand
// unchanged long enough, over more than one save's wait.
void tst_SaveLock::foreignLockWatched()
{
    QFETCH(bool, rewritten);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini.lock"));
    QVERIFY(writeFile(path, foreignLock()));
    SaveLock::Timing timing;
    timing.foreignStaleMs = 1500;
    SaveLock lock(path, timing);
    QVERIFY(!lock.lock(1000));
    if (rewritten)
        QVERIFY(writeFile(path, SaveLock::contents(4242, QStringLiteral("another-computer"), "12345", "fresh")));
    QCOMPARE(lock.lock(1000), !rewritten);
}

// A lock another program took over meanwhile (this one's save hung past
// another computer's patience) is that program's: unlocking leaves it.
void tst_SaveLock::unlockLeavesOthersLock()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini.lock"));
    SaveLock lock(path);
    QVERIFY(lock.lock(0));
    QVERIFY(writeFile(path, foreignLock()));
    lock.unlock();
    QCOMPARE(readFile(path), foreignLock());
}

void tst_SaveLock::stopEndsTheWait()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini.lock"));
    SaveLock holder(path);
    QVERIFY(holder.lock(0));
    SaveLock waiter(path);
    QElapsedTimer waited;
    waited.start();
    int asked = 0;
    QVERIFY(!waiter.lock(5000, [&asked] { return ++asked > 3; }));
    QVERIFY(waited.elapsed() < 1000);
    QVERIFY(holder.isLocked());
}

QTEST_GUILESS_MAIN(tst_SaveLock)
#include "tst_savelock.moc"
