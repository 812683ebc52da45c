// SPDX-License-Identifier: MIT
// Board mode (白板模式) as far as it shows without a window system: when a
// window counts as covering the countdown's monitor, the fade, the stored
// setting, and the countdown window's wiring: off by default with nothing
// of the mode made, on and off from the menu, at start and from the file,
// the tray's menu
// and tip. What the window system does with it is the end-to-end tests'.
#include "boardmode.h"
#include "boardwindow.h"
#include "clock.h"
#include "main.h"
#include "profile.h"
#include "schedulefile.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QtWidgets/qtwidgetsglobal.h>

#include <memory>

#if QT_CONFIG(systemtrayicon)
#include <QSystemTrayIcon>
#endif

namespace {

QStringList texts(const QMenu *menu)
{
    QStringList all;
    for (const QAction *action : menu->actions()) {
        if (action->isVisible())
            all += action->isSeparator() ? QStringLiteral("-") : action->text();
    }
    return all;
}

QAction *actionNamed(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QString storedBoardMode()
{
    return Profile::fromBytes(readFile(iniBesideTest())).value(programSection(), boardModeKey()).value_or(QString());
}

} // namespace

class tst_BoardMode : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void coversMonitor_data();
    void coversMonitor();
    void fade_data();
    void fade();
    void fightRhythm_data();
    void fightRhythm();
    void storedValue_data();
    void storedValue();

    void offByDefault();
    void menuSwitchesIt();
    void readAtStart();
    void followsTheFile();
    void trayMenu();

private:
    SettableClock m_clock;
    std::unique_ptr<ScheduleStore> m_store = std::make_unique<ScheduleStore>();
};

void tst_BoardMode::init()
{
    m_store = std::make_unique<ScheduleStore>();
    QFile::remove(iniBesideTest());
    m_clock.set(QDateTime(kMonday, QTime(9, 0)));
}

void tst_BoardMode::cleanup()
{
    QFile::remove(iniBesideTest());
}

void tst_BoardMode::coversMonitor_data()
{
    QTest::addColumn<QRect>("front");
    QTest::addColumn<QRect>("own");
    QTest::addColumn<bool>("covers");

    // A 1920 x 1080 monitor with the countdown in its bottom-right corner.
    const QRect corner(1746, 1016, 174, 34);
    QTest::newRow("full screen") << QRect(0, 0, 1920, 1080) << corner << true;
    QTest::newRow("larger than the monitor") << QRect(-8, -8, 1936, 1096) << corner << true;
    QTest::newRow("maximised, task bar free") << QRect(0, 0, 1920, 1040) << corner << false;
    QTest::newRow("a plain window over the countdown") << QRect(1500, 900, 420, 180) << corner << false;
    QTest::newRow("full screen on the other monitor") << QRect(1920, 0, 1920, 1080) << corner << false;
    QTest::newRow("countdown on the second monitor")
        << QRect(1920, 0, 1920, 1080) << corner.translated(1920, 0) << true;
    QTest::newRow("countdown half across the edge")
        << QRect(0, 0, 1920, 1080) << QRect(1850, 1016, 174, 34) << false;
}

void tst_BoardMode::coversMonitor()
{
    QFETCH(QRect, front);
    QFETCH(QRect, own);
    QFETCH(bool, covers);
    QCOMPARE(::coversMonitor(front, own, QSize(1920, 1080)), covers);
}

void tst_BoardMode::fade_data()
{
    // Looks at the pointer, each "near" or "far" with its time in ms; the
    // opacity after the last.
    QTest::addColumn<QStringList>("looks");
    QTest::addColumn<qreal>("opacity");

    QTest::newRow("never near") << QStringList {QStringLiteral("far 0"), QStringLiteral("far 50")} << 1.0;
    QTest::newRow("near") << QStringList {QStringLiteral("far 0"), QStringLiteral("near 50")} << 0.3;
    QTest::newRow("left, within 3 s")
        << QStringList {QStringLiteral("near 0"), QStringLiteral("far 50"), QStringLiteral("far 2999")} << 0.3;
    QTest::newRow("left, 3 s later")
        << QStringList {QStringLiteral("near 0"), QStringLiteral("far 50"), QStringLiteral("far 3000")} << 1.0;
    QTest::newRow("3 s counted from the last time near")
        << QStringList {QStringLiteral("near 0"), QStringLiteral("near 2000"), QStringLiteral("far 4000")} << 0.3;
    QTest::newRow("back near after fading back")
        << QStringList {QStringLiteral("near 0"), QStringLiteral("far 3000"), QStringLiteral("near 3050")} << 0.3;
}

void tst_BoardMode::fade()
{
    QFETCH(QStringList, looks);
    QFETCH(qreal, opacity);
    FadeRule rule;
    for (const QString &look : looks) {
        const QStringList parts = look.split(QLatin1Char(' '));
        rule.look(parts.at(0) == QLatin1String("near"), parts.at(1).toLongLong());
    }
    QCOMPARE(rule.opacity(), opacity);
    QVERIFY(rule.opacity() <= FadeRule::kFadedOpacity || rule.opacity() == 1.0);
    rule.reset();
    QCOMPARE(rule.opacity(), 1.0);
}

void tst_BoardMode::fightRhythm_data()
{
    // The times (ms) the countdown was put back on top; when the next is
    // foretold, as from and to, or nothing (-1).
    QTest::addColumn<QList<qint64>>("putBacks");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");

    QTest::newRow("once: no rhythm") << QList<qint64> {1000} << qint64(-1) << qint64(-1);
    QTest::newRow("every 200 ms") << QList<qint64> {1000, 1200} << qint64(1375) << qint64(1425);
    QTest::newRow("the last gap counts") << QList<qint64> {1000, 1500, 1700} << qint64(1875) << qint64(1925);
    QTest::newRow("every 50 ms, the least margin") << QList<qint64> {1000, 1050} << qint64(1090) << qint64(1110);
    QTest::newRow("every 20 ms") << QList<qint64> {1000, 1020} << qint64(1030) << qint64(1050);
    QTest::newRow("faster: not answered closely") << QList<qint64> {1000, 1019} << qint64(-1) << qint64(-1);
    QTest::newRow("every 2 s") << QList<qint64> {1000, 3000} << qint64(4750) << qint64(5250);
    QTest::newRow("slower: not a rhythm") << QList<qint64> {1000, 3001} << qint64(-1) << qint64(-1);
}

void tst_BoardMode::fightRhythm()
{
    QFETCH(QList<qint64>, putBacks);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    FightRhythm rhythm;
    for (qint64 at : putBacks)
        rhythm.putBack(at);
    const std::optional<std::pair<qint64, qint64>> next = rhythm.next();
    QCOMPARE(next.has_value(), from >= 0);
    if (next) {
        QCOMPARE(next->first, from);
        QCOMPARE(next->second, to);
    }
    rhythm.reset();
    QVERIFY(!rhythm.next());
    // After a reset the first put-back foretells nothing.
    rhythm.putBack(putBacks.last() + 200);
    QVERIFY(!rhythm.next());
}

void tst_BoardMode::storedValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("on");
    QTest::newRow("1") << QStringLiteral("1") << true;
    QTest::newRow("1 with blanks") << QStringLiteral(" 1\t") << true;
    QTest::newRow("0") << QStringLiteral("0") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("yes") << QStringLiteral("yes") << false;
    QTest::newRow("11") << QStringLiteral("11") << false;
}

void tst_BoardMode::storedValue()
{
    QFETCH(QString, text);
    QFETCH(bool, on);
    QCOMPARE(parseBoardMode(text), on);
    QCOMPARE(parseBoardMode(formatBoardMode(on)), on);
}

void tst_BoardMode::offByDefault()
{
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(!w.boardMode());
    QVERIFY(!w.trayMenu());
    QVERIFY(!w.findChild<BoardMode *>());
    QAction *item = actionNamed(w.contextMenu(), QStringLiteral("白板模式(&W)"));
    QVERIFY(item);
    QVERIFY(item->isCheckable());
    QVERIFY(!item->isChecked());
    QVERIFY(!QFile::exists(iniBesideTest()));
}

void tst_BoardMode::menuSwitchesIt()
{
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    const Qt::WindowFlags flags = w.windowFlags();
    const WId id = w.winId();

    actionNamed(w.contextMenu(), QStringLiteral("白板模式(&W)"))->trigger();
    QVERIFY(w.boardMode());
    QVERIFY(actionNamed(w.contextMenu(), QStringLiteral("白板模式(&W)"))->isChecked());
    QCOMPARE(storedBoardMode(), QStringLiteral("1"));
    // The same native window, made no other way by Qt: flags and size as
    // they were, and it never takes the focus by being shown again.
    QCOMPARE(w.winId(), id);
    QCOMPARE(w.windowFlags(), flags);
    QCOMPARE(w.size(), QSize(174, 34));
    QVERIFY(w.testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(w.isVisible());
    // The countdown runs on: the look rides on its tick.
    QVERIFY(w.Timer1->isActive());

    actionNamed(w.contextMenu(), QStringLiteral("白板模式(&W)"))->trigger();
    QVERIFY(!w.boardMode());
    QVERIFY(!w.findChild<BoardMode *>());
    QVERIFY(!actionNamed(w.contextMenu(), QStringLiteral("白板模式(&W)"))->isChecked());
    QCOMPARE(storedBoardMode(), QStringLiteral("0"));
    QCOMPARE(w.windowFlags(), flags);
    QVERIFY(!w.testAttribute(Qt::WA_ShowWithoutActivating));
    QCOMPARE(w.windowOpacity(), 1.0);
    QCOMPARE(scheduleFromProfile(Profile::fromBytes(readFile(iniBesideTest()))), builtinSchedule());
}

void tst_BoardMode::readAtStart()
{
    // 白板模式 in GBK.
    const QByteArray file = QByteArrayLiteral("[Kavrel]\r\n\xb0\xd7\xb0\xe5\xc4\xa3\xca\xbd=1\r\n");
    QVERIFY(writeFile(iniBesideTest(), file));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(w.boardMode());
    QVERIFY(actionNamed(w.contextMenu(), QStringLiteral("白板模式(&W)"))->isChecked());
    // Reading it writes nothing.
    QCOMPARE(readFile(iniBesideTest()), file);
}

void tst_BoardMode::followsTheFile()
{
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(!w.boardMode());
    // Set by hand (or by a second Kavrel) while this one runs.
    QVERIFY(writeFile(iniBesideTest(), QByteArrayLiteral("[Kavrel]\r\n\xb0\xd7\xb0\xe5\xc4\xa3\xca\xbd=1\r\n")));
    m_store->local().refresh();
    QVERIFY(w.boardMode());
    // A size of its own: the look tells an edit by its size and time, and
    // this one comes within the same second.
    QVERIFY(writeFile(iniBesideTest(), QByteArrayLiteral("[Kavrel]\r\n\xb0\xd7\xb0\xe5\xc4\xa3\xca\xbd=0\r\n\r\n")));
    m_store->local().refresh();
    QVERIFY(!w.boardMode());
}

void tst_BoardMode::trayMenu()
{
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    w.setBoardMode(true);
    QMenu *tray = w.trayMenu();
    QVERIFY(tray);
    emit tray->aboutToShow();
    QStringList expected {QStringLiteral("暂停"), QStringLiteral("设置…"), QStringLiteral("-")};
    expected += texts(w.contextMenu());
    expected += {QStringLiteral("-"), QStringLiteral("退出")};
    QCOMPARE(texts(tray), expected);
    QVERIFY(actionNamed(tray, QStringLiteral("白板模式(&W)"))->isChecked());

    // 暂停 is the check box; the item then says 继续.
    actionNamed(tray, QStringLiteral("暂停"))->trigger();
    QVERIFY(!w.CheckBox1->isChecked());
    QVERIFY(!w.Timer1->isActive());
    emit tray->aboutToShow();
    actionNamed(tray, QStringLiteral("继续"))->trigger();
    QVERIFY(w.CheckBox1->isChecked());
    QVERIFY(w.Timer1->isActive());

#if QT_CONFIG(systemtrayicon)
    QSystemTrayIcon *icon = w.boardMode()->trayIcon();
    QVERIFY(icon);
    QCOMPARE(icon->contextMenu(), tray);
    QVERIFY(!icon->icon().isNull());
    // The tip: the window's name, then the countdown's state lines.
    QCOMPARE(icon->toolTip(), QStringLiteral("Velnori"));
    w.setBellOffset(43);
    QCOMPARE(icon->toolTip(), QStringLiteral("Velnori\n偏移 +43 秒"));
#endif

    // The last item ends the program, as closing the window does.
    QVERIFY(w.isVisible());
    actionNamed(tray, QStringLiteral("退出"))->trigger();
    QVERIFY(!w.isVisible());
}

QTEST_MAIN(tst_BoardMode)
#include "tst_boardmode.moc"
