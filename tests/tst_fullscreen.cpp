// SPDX-License-Identifier: MIT
// The countdown at full screen, as a teacher meets it: one countdown shown in
// one place at a time, its colour and digits following the countdown's, as
// large as the screen allows and never cut, the same menu, and the ways back
// to the corner window as it was.
#include "alert.h"
#include "appearance.h"
#include "colours.h"
#include "fullscreen.h"
#include "main.h"
#include "schedulefile.h"
#include "testsupport.h"

#include <memory>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QWindow>

namespace {

// The whole text must match, the mnemonic included: "全屏(&F)" finds the item, "全屏" alone gives
// nullptr.
QAction *actionNamed(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace

// Each test builds its own window on the shared clock and store and drives it by calling the tick,
// the menu actions or the screen's signal itself, so that no test waits for a real second to pass.
class tst_FullScreen : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void coversTheScreenInsteadOfTheWindow();
    void followsTheCountdown();
    void backAsItWas_data();
    void backAsItWas();
    void digitsAsLargeAsTheScreenAllows_data();
    void digitsAsLargeAsTheScreenAllows();
    void followsTheScreen();
    void sameMenuAndDialogsAboveIt();
    void closingTheProgramEndsBoth();

private:
    SettableClock m_clock;
    // The windows work on this store by reference, so it has to outlive them. They are locals of
    // the tests and are gone by the time init() replaces it.
    std::unique_ptr<ScheduleStore> m_store = std::make_unique<ScheduleStore>();
};

// Qt Test calls this before every test function and again before each data row, so no row sees the
// schedule or the file of the row before.
void tst_FullScreen::init()
{
    m_store = std::make_unique<ScheduleStore>();
    // Removed here as well as in cleanup(): a file left by a run that was broken off would be read
    // as the schedule when the window is shown.
    QFile::remove(iniBesideTest());
    m_clock.set(QDateTime(kMonday, QTime(17, 0)));
}

void tst_FullScreen::cleanup()
{
    QFile::remove(iniBesideTest());
}

void tst_FullScreen::coversTheScreenInsteadOfTheWindow()
{
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QMenu *menu = w.contextMenu();
    QAction *item = actionNamed(menu, QStringLiteral("全屏(&F)"));
    QVERIFY(item && item->isCheckable());
    item->trigger();

    FullScreenView *view = w.fullScreenView();
    QVERIFY(view->isVisible());
    QVERIFY(!w.isVisible());
    QCOMPARE(view->windowTitle(), QStringLiteral("Kavrel"));
    QVERIFY(view->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(view->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The screen's full geometry, not the available one, so the view also covers a task bar or
    // panel.
    QCOMPARE(view->geometry(), QGuiApplication::primaryScreen()->geometry());
    // Display only: nothing in it takes input.
    QVERIFY(view->findChildren<QWidget *>().isEmpty());
    // Digits and the Up key would edit the countdown's field if they reached it: Up alone would
    // add an hour. An unchanged time shows that the view passes no keys on.
    const QTime shown = w.dstimer->time();
    QTest::keyClicks(view, QStringLiteral("1234"));
    QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(w.dstimer->time(), shown);
    QVERIFY(actionNamed(w.contextMenu(), QStringLiteral("全屏(&F)"))->isChecked());
    // Not stored: the file is not even created.
    QVERIFY(!QFile::exists(iniBesideTest()));
}

void tst_FullScreen::followsTheCountdown()
{
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    w.setFullScreen(true);
    FullScreenView *view = w.fullScreenView();

    // Each time is one second above the value to be tested, because the tick takes that second off
    // before it picks the colour: 0:15:01 becomes 0:15:00 and is blue.
    const struct {
        QTime before;
        QColor colour;
    } ticks[] = {
        {QTime(0, 20, 1), Colours::white},
        {QTime(0, 15, 1), Colours::blue},
        {QTime(0, 10, 1), Colours::yellow},
        {QTime(0, 5, 1), Colours::red},
    };
    for (const auto &tick : ticks) {
        w.dstimer->setTime(tick.before);
        w.Timer1Timer();
        // The hour has no leading zero, so 0:20:01 must show as "0:20:00" after its tick.
        QCOMPARE(view->text(), tick.before.addSecs(-1).toString(QStringLiteral("H:mm:ss")));
        QCOMPARE(view->backgroundColour(), tick.colour);
        QCOMPARE(view->textColour(), readableTextColour(tick.colour));
    }
    // The loop ended on red. Black here and white on blue below are given as plain colours, so
    // that the test does not rest on readableTextColour() alone.
    QCOMPARE(view->textColour(), QColor(Qt::black));
    w.dstimer->setTime(QTime(0, 15, 1));
    w.Timer1Timer();
    QCOMPARE(view->textColour(), QColor(Qt::white));
}

void tst_FullScreen::backAsItWas_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc") << QStringLiteral("Esc");
    QTest::newRow("double-click") << QStringLiteral("double-click");
    QTest::newRow("closing it (Alt+F4)") << QStringLiteral("close");
    QTest::newRow("the menu item") << QStringLiteral("menu");
}

// Leaves full screen in each of the four ways and expects the same result from all of them. What
// could be reset by mistake is changed while the view is up: the file, the countdown and the
// window's position.
void tst_FullScreen::backAsItWas()
{
    QFETCH(QString, how);

    writeFile(iniBesideTest(), "[Kavrel]\r\n大小=2\r\n位置=左下\r\n");
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect before = w.frameGeometry();
    // A copy, to be compared at the end. Had the file been read again, Monday's first period would
    // end at 17:30:00 instead.
    const Schedule read = m_store->endtimes;
    w.setFullScreen(true);
    FullScreenView *view = w.fullScreenView();

    // Meanwhile the file changes and a typed time counts down: going back
    // reads no file, re-aims nothing and places nothing.
    writeFile(iniBesideTest(), "[星期1]\r\n第0节=17:30:00\r\n[Kavrel]\r\n大小=4\r\n位置=上中\r\n");
    w.dstimer->setTime(QTime(1, 2, 3));
    w.move(w.pos() + QPoint(-7, -5));
    // This position is off the corner, so a window placed anew on the way back would not match it.
    const QPoint moved = w.pos();

    if (how == u"Esc")
        QTest::keyClick(view, Qt::Key_Escape);
    else if (how == u"double-click")
        QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, view->rect().center());
    else if (how == u"close")
        QVERIFY(!view->close());
    else
        actionNamed(w.contextMenu(), QStringLiteral("全屏(&F)"))->trigger();

    QVERIFY(!view->isVisible());
    QVERIFY(w.isVisible());
    QCOMPARE(w.pos(), moved);
    QCOMPARE(w.frameGeometry().size(), before.size());
    QCOMPARE(w.sizeStep(), 2);
    QCOMPARE(w.windowPlace(), WindowPlace::BottomLeft);
    QCOMPARE(w.dstimer->time(), QTime(1, 2, 3));
    QCOMPARE(m_store->endtimes, read);
    QVERIFY(!actionNamed(w.contextMenu(), QStringLiteral("全屏(&F)"))->isChecked());
}

// heightAllows says which bound applies. At 1920x1080 the digits must be at least 270 pixels tall,
// a quarter of the height; at 800x600 with a two-digit hour the width limits them, and an eighth,
// 75 pixels, is enough.
void tst_FullScreen::digitsAsLargeAsTheScreenAllows_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QTime>("countdown");
    QTest::addColumn<bool>("heightAllows");

    QTest::newRow("800x600, one-digit hour") << QSize(800, 600) << QTime(0, 45) << true;
    QTest::newRow("1920x1080, one-digit hour") << QSize(1920, 1080) << QTime(9, 59, 59) << true;
    QTest::newRow("1920x1080, two-digit hour") << QSize(1920, 1080) << QTime(23, 59, 59) << true;
    QTest::newRow("4:3, two-digit hour") << QSize(800, 600) << QTime(23, 59, 59) << false;
    QTest::newRow("1024x768, two-digit hour") << QSize(1024, 768) << QTime(18, 48, 48) << false;
    QTest::newRow("a tall narrow screen") << QSize(600, 1000) << QTime(8, 8, 8) << false;
}

void tst_FullScreen::digitsAsLargeAsTheScreenAllows()
{
    QFETCH(QSize, screen);
    QFETCH(QTime, countdown);
    QFETCH(bool, heightAllows);

    Tfrm_main w(*m_store, m_clock);
    w.dstimer->setTime(countdown);
    FullScreenView *view = w.fullScreenView();
    view->resize(screen);
    const QFont font = view->digitFont();
    const QFontMetrics metrics(font);
    // The tight rectangle measures the drawn digits alone. The font's full line height, which
    // includes room above and below them, is checked against the screen at the end.
    const int digitHeight = metrics.tightBoundingRect(QStringLiteral("0123456789")).height();
    if (heightAllows)
        QVERIFY2(digitHeight >= screen.height() / 4, qPrintable(QString::number(digitHeight)));
    else
        QVERIFY2(digitHeight >= screen.height() / 8, qPrintable(QString::number(digitHeight)));
    // Never cut, whatever the digits: every digit of the shape at the font's
    // widest, within the width; the height within the screen.
    QString widest = view->text();
    // Each pass overwrites the digits of the pass before and leaves the colons: "23:59:59" becomes
    // "00:00:00", then "11:11:11" and so on.
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
        for (QChar &c : widest) {
            if (c.isDigit())
                c = QChar(digit);
        }
        QVERIFY(metrics.horizontalAdvance(widest) <= screen.width());
    }
    QVERIFY(metrics.height() <= screen.height());
}

// The signal is emitted by hand and the real screen keeps its size, so the program has to take the
// new rectangle from the signal's argument.
void tst_FullScreen::followsTheScreen()
{
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    w.setFullScreen(true);
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect original = screen->geometry();
    const QRect projector(0, 0, 1024, 768);
    emit screen->geometryChanged(projector);
    QCOMPARE(w.fullScreenView()->geometry(), projector);
    QVERIFY(!w.isVisible());
    // The window waits in its place on the new screen.
    QCOMPARE(w.frameGeometry().topLeft(), cornerPosition(projector, w.frameGeometry().size()));
    emit screen->geometryChanged(original);
    QCOMPARE(w.fullScreenView()->geometry(), original);
}

void tst_FullScreen::sameMenuAndDialogsAboveIt()
{
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    w.setFullScreen(true);
    FullScreenView *view = w.fullScreenView();

    bool ours = false;
    // An open menu runs its own event loop inside sendEvent(). The timer therefore has to be set
    // beforehand; it fires in that loop, and closing the popup lets sendEvent() return.
    QTimer::singleShot(0, [&] {
        QWidget *popup = QApplication::activePopupWidget();
        ours = popup && popup == w.findChild<QMenu *>(QStringLiteral("menu"));
        if (popup)
            popup->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(40, 40), view->mapToGlobal(QPoint(40, 40)));
    QApplication::sendEvent(view, &event);
    QVERIFY(ours);

    // At 17:00 no period ends within ten minutes: the message comes over
    // the full screen, which stays.
    bool above = false;
    QTimer::singleShot(0, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        // The view stays on top of other windows, so the box has to belong to the view. As a child
        // of the hidden corner window it could open underneath.
        above = box->parentWidget() == view && box->windowHandle()->transientParent() == view->windowHandle();
        box->close();
    });
    w.bellJustRang();
    QVERIFY(above);
    QVERIFY(view->isVisible());
}

void tst_FullScreen::closingTheProgramEndsBoth()
{
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    w.setFullScreen(true);
    // Unlike closing the view, closing the window is accepted, even while it is hidden behind full
    // screen.
    QVERIFY(w.close());
    QVERIFY(!w.fullScreenView()->isVisible());
}

QTEST_MAIN(tst_FullScreen)
#include "tst_fullscreen.moc"
