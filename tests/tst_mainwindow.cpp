// SPDX-License-Identifier: MIT
// The countdown window as a teacher meets it: its face, start-up through
// FormShow, pausing, typing into the countdown while it ticks, placement in
// the corner, the choice of platform, its
// context menu with the bell offset and the swapped day, its size steps and
// places, text that reads on every colour, the wheel, Qt's Chinese texts.
#include "alert.h"
#include "appearance.h"
#include "clock.h"
#include "colours.h"
#include "main.h"
#include "offsetdialog.h"
#include "placement.h"
#include "platform.h"
#include "schedulefile.h"
#include "schooldialog.h"
#include "sysset.h"
#include "testsupport.h"

#include <memory>
#include <QApplication>
#include <QTemporaryDir>
#ifndef Q_OS_WIN
#include <QFileDialog>
#include <QTreeView>
#endif
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QSpinBox>
#include <QSysInfo>
#include <QScreen>
#include <QStyleOptionSpinBox>
#include <QWheelEvent>
#include <QSet>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

// WindowPlace is used as a data column, and addColumn() and QFETCH carry their values through Qt's
// meta-type system. The macro has to stand outside the unnamed namespace and before the first such
// use.
Q_DECLARE_METATYPE(WindowPlace)

namespace {

// Runs check on the popup menu or modal window that the next step opens,
// then closes it; done tells whether it came.
struct NextWindow
{
    // Must be built before the step that opens the window, because that step blocks in the
    // window's own event loop, where the timer then fires. The timer holds a pointer to this
    // object and a copy of check, so the object has to live until the step has returned.
    template <typename Check>
    explicit NextWindow(Check check)
    {
        QTimer::singleShot(0, [this, check] {
            // A menu is a popup and not a modal window, so both kinds have to be asked for. With
            // neither open, done stays false and the caller's QVERIFY(next.done) reports it.
            QWidget *window = QApplication::activePopupWidget();
            if (!window)
                window = QApplication::activeModalWidget();
            if (!window)
                return;
            // Set before check runs: a QVERIFY that fails inside the lambda leaves only the
            // lambda, and done still tells that a window came.
            done = true;
            check(window);
            // A check that clicked OK or Cancel has closed the window already. Any other window
            // has to be closed here, or the step that opened it would not return.
            if (window->isVisible())
                window->close();
        });
    }
    bool done = false;
};

// The texts in menu order, a separator as "-". Hidden actions are left out, because the menu may
// hold entries that are not shown while there is no state to tell.
QStringList visibleTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (action->isVisible())
            texts += action->isSeparator() ? QStringLiteral("-") : action->text();
    }
    return texts;
}

// Searches hidden actions too and compares the whole text with its mnemonic. A submenu is reached
// through the menu() of the action found, so a wrong text shows up as nullptr there.
QAction *actionNamed(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The raw bytes, so that the encoding and the CR LF line ends are part of each comparison.
QByteArray fileBytes()
{
    return readFile(iniBesideTest());
}

// A QVERIFY in a helper returns from the helper only. A failed write marks the test as failed, but
// the rest of the test still runs.
void writeIni(const QByteArray &bytes)
{
    QVERIFY(writeFile(iniBesideTest(), bytes));
}

} // namespace

// Tests of looks and of single controls build a bare Tfrm_main and do not show it. Tests of
// start-up, files, menus and placement build a Program and show the window, which reads the file
// and aims the countdown. Time passes only by m_clock.advance() and direct calls of Timer1Timer(),
// mostly with the real timer stopped.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowFace();
    void controlGeometry_data();
    void controlGeometry();
    void controls();
    void tabOrder();
    void fontCoversChinese();
    void pictures();

    void startsInTheEvening();
    void startsAfterTheLastEntry();
    void startLoadsTheScheduleFile();
    void closingEndsTheProgram();
    void pauseFreezesAFlash();
    void handEditCountsOn();
    void typingWhileItTicks_data();
    void typingWhileItTicks();

    void cornerPlacement_data();
    void cornerPlacement();
    void placedInTheCornerWhenShown();
    void followsScreenGeometry();

    void platformChoice_data();
    void platformChoice();

    void menuItems();
    void menuShowsTheState();
    void menuOpens_data();
    void menuOpens();
    void bellJustRangReaims();
    void bellJustRangWithNoEndNear();
    void bellOffsetDialog();
    void schoolDialog_data();
    void schoolDialog();
    void todayFollowsAnotherWeekday();
    void stateTipLapsesWhilePaused();
    void startReadsTheProgramSection();
    void failedWriteKeepsTheChange();

    void menuShowsTheCalendar_data();
    void menuShowsTheCalendar();
    void bellJustRangOnACalendarDay();
    void backToOwnGivesTheCalendarBack();
    void placedWindow_data();
    void placedWindow();
    void storedChoiceText_data();
    void storedChoiceText();
    void sizeStepGeometry_data();
    void sizeStepGeometry();
    void sizeAndPlaceMenus();
    void storedChoiceReadAtStart_data();
    void storedChoiceReadAtStart();
    void largestStepThatFits();
    void textColour_data();
    void textColour();
    void fieldTextReadsOnEveryColour();
    void wheelChangesNothing();
    void qtTextsInChinese();
    void fileDialogInChinese();

private:
    // Set to Monday 17:00 before each row. Advancing it does not tick the countdown: a test that
    // wants both to move has to call Timer1Timer() as well.
    SettableClock m_clock;
    // Handed to the windows by reference, so a test can read here what the program loaded, such as
    // endtimes. It is a pointer so that init() can put a fresh store in its place.
    std::unique_ptr<ScheduleStore> m_store = std::make_unique<ScheduleStore>();
};

void tst_MainWindow::init()
{
    // Drops the week, offset and choices that the test before loaded or set.
    m_store = std::make_unique<ScheduleStore>();
    QFile::remove(iniBesideTest());
    m_clock.set(QDateTime(kMonday, QTime(17, 0)));
}

void tst_MainWindow::cleanup()
{
    QFile::remove(iniBesideTest());
    // failedWriteKeepsTheChange() makes a folder at the file's path, which QFile::remove() does
    // not delete. rmdir() takes an empty folder and does nothing where there is none; it runs
    // after a failed test too.
    QDir().rmdir(iniBesideTest());
}

void tst_MainWindow::windowFace()
{
    Tfrm_main w(*m_store, m_clock);
    QCOMPARE(w.windowTitle(), QStringLiteral("Velnori"));
    // Equal minimum and maximum sizes keep the user from resizing the window. The figures are
    // those of the area inside the frame at size step 1.
    QCOMPARE(w.minimumSize(), QSize(174, 34));
    QCOMPARE(w.maximumSize(), QSize(174, 34));

    const Qt::WindowFlags flags = w.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(w.isWindow());

    QVERIFY(w.autoFillBackground());
    // The window fills itself with its Window colour, which has to be the one buttons are drawn
    // in, whatever palette the style brings.
    QCOMPARE(w.palette().color(QPalette::Window), w.palette().color(QPalette::Button));
    QVERIFY(!w.windowIcon().isNull());
}

// The standard positions inside the window. sizeStepGeometry() multiplies these same rectangles by
// the step, so a change here has to be made there too.
void tst_MainWindow::controlGeometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("dstimer") << QStringLiteral("dstimer") << QRect(30, 2, 111, 29);
    QTest::newRow("CheckBox1") << QStringLiteral("CheckBox1") << QRect(6, 6, 15, 17);
    QTest::newRow("BitBtn1") << QStringLiteral("BitBtn1") << QRect(144, 4, 25, 25);
}

void tst_MainWindow::controlGeometry()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);

    Tfrm_main w(*m_store, m_clock);
    // Found by object name, so the names are checked along with the places. The parent is compared
    // because geometry() counts from the parent's corner.
    auto *control = w.findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget(), &w);
    QCOMPARE(control->geometry(), geometry);
}

void tst_MainWindow::controls()
{
    Tfrm_main w(*m_store, m_clock);

    QCOMPARE(w.dstimer->displayFormat(), QStringLiteral("H:mm:ss"));
    // The window is not shown here, so the field still has its initial value. Showing it would aim
    // the countdown at the next period end, as startsInTheEvening() checks.
    QCOMPARE(w.dstimer->time(), QTime(0, 45));
    QCOMPARE(w.dstimer->buttonSymbols(), QAbstractSpinBox::UpDownArrows);
    QVERIFY(!w.dstimer->isReadOnly());
    QCOMPARE(w.dstimer->font().pixelSize(), 21);
    QCOMPARE(w.dstimer->font().family(), cjkFamily());

    QVERIFY(w.CheckBox1->text().isEmpty());
    // The timer runs while this box is checked, so both start switched on; pauseFreezesAFlash()
    // follows the link between them.
    QVERIFY(w.CheckBox1->isChecked());
    QCOMPARE(background(w.CheckBox1), Colours::lime);
    QVERIFY(w.CheckBox1->autoFillBackground());

    QCOMPARE(w.BitBtn1->toolTip(), QStringLiteral("设置"));
    QVERIFY(!w.BitBtn1->icon().isNull());
    QCOMPARE(w.BitBtn1->iconSize(), QSize(22, 24));

    QCOMPARE(w.Timer1->interval(), 1000);
    // Qt's default coarse timer may be off by five per cent, which is 50 ms on an interval of one
    // second. The countdown asks for the precise kind.
    QCOMPARE(w.Timer1->timerType(), Qt::PreciseTimer);
    QVERIFY(w.Timer1->isActive());
}

void tst_MainWindow::tabOrder()
{
    Tfrm_main w(*m_store, m_clock);
    // QCOMPARE needs the same type on both sides, hence the casts to QWidget *. The order goes
    // from the field to the check box to the button.
    QCOMPARE(nextTabStop(w.dstimer), static_cast<QWidget *>(w.CheckBox1));
    QCOMPARE(nextTabStop(w.CheckBox1), static_cast<QWidget *>(w.BitBtn1));
}

void tst_MainWindow::fontCoversChinese()
{
    // Any face that stands in for 宋体 must cover Simplified Chinese; the
    // suite's machines have one installed.
    const QString family = cjkFamily();
    QVERIFY2(compat::fontFamilies().contains(family), qPrintable(family));
    QVERIFY2(compat::fontWritingSystems(family).contains(QFontDatabase::SimplifiedChinese),
             qPrintable(family));

    Tfrm_main w(*m_store, m_clock);
    // QFontInfo tells the face that is really used, not the one asked for, so a silent
    // substitution would show up here.
    QCOMPARE(QFontInfo(w.dstimer->font()).family(), family);
}

void tst_MainWindow::pictures()
{
    QImage settings(QStringLiteral(":/settings.xpm"));
    QCOMPARE(settings.size(), QSize(22, 24));
    // Black is the transparent colour: the corners are background.
    QCOMPARE(settings.pixelColor(0, 0), QColor(Qt::black));

    QImage icon(QStringLiteral(":/kavrel.xpm"));
    QCOMPARE(icon.size(), QSize(32, 32));
    // A set, so each colour counts once among the 32 x 32 = 1024 pixels. The icon has to make do
    // with 16.
    QSet<QRgb> colours;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x)
            colours.insert(icon.pixel(x, y));
    }
    QVERIFY2(colours.size() <= 16, qPrintable(QString::number(colours.size())));

    Tfrm_main w(*m_store, m_clock);
    // The picture's black pixels are masked out on the button.
    const QImage shown = w.BitBtn1->icon().pixmap(QSize(22, 24)).toImage();
    // Pixel (0, 0) was found black in the file above, so on the button it has to be fully
    // transparent.
    QCOMPARE(qAlpha(shown.pixel(0, 0)), 0);
}

// At 17:00 the next entry of the built-in Monday is 23:59:00, which leaves 6:59:00. The first tick
// then takes a second off and paints the field white.
void tst_MainWindow::startsInTheEvening()
{
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    // Stopped so that no real tick comes between those made by hand.
    w.Timer1->stop();
    QCOMPARE(w.dstimer->time(), QTime(6, 59));

    // Clock and tick move together, as they would in the running program, so that the countdown
    // and the time of day stay in step.
    m_clock.advance(1000);
    w.Timer1Timer();
    QCOMPARE(w.dstimer->time(), QTime(6, 58, 59));
    QCOMPARE(fieldBackground(w.dstimer), Colours::white);

    // Nothing is written, at start or at exit.
    w.close();
    QVERIFY(!QFile::exists(iniBesideTest()));
}

// At 23:59:30 the last entry, 23:59:00, has passed. The countdown then runs to midnight, 30
// seconds away, and only there does it turn to the next day's row.
void tst_MainWindow::startsAfterTheLastEntry()
{
    m_clock.set(QDateTime(kMonday, QTime(23, 59, 30)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    w.Timer1->stop();
    QCOMPARE(w.dstimer->time(), QTime(0, 0, 30));

    // 30 seconds of ticks later, at midnight and on Tuesday's row, the
    // rollover aims at 08:45:00.
    for (int tick = 1; tick <= 27; ++tick) {
        m_clock.advance(1000);
        w.Timer1Timer();
    }
    // Stopping at three seconds shows that the countdown has run plainly up to here, before the
    // last three ticks bring the rollover.
    QCOMPARE(w.dstimer->time(), QTime(0, 0, 3));
    for (int tick = 0; tick < 3; ++tick) {
        m_clock.advance(1000);
        w.Timer1Timer();
    }
    QCOMPARE(m_clock.currentDate(), kMonday.addDays(1));
    QCOMPARE(m_clock.currentTime(), QTime(0, 0));
    // Weekdays count from Sunday as 0, so Tuesday is 2. The rollover has to update this shared
    // value before it can pick the right row.
    QCOMPARE(weekday, 2);
    QCOMPARE(w.dstimer->time(), QTime(8, 45));
    QCOMPARE(fieldBackground(w.dstimer), Colours::white);
}

void tst_MainWindow::startLoadsTheScheduleFile()
{
    {
        // The inner block closes the file at its end, which puts the text on disk before the
        // program is built and reads it.
        QFile file(iniBesideTest());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[星期1]\r\n第0节=17:30:00\r\n").toUtf8());
    }
    Program program(*m_store, m_clock);
    program.main.show();
    QCOMPARE(m_store->endtimes[1][0], QTime(17, 30));
    // The file names only period 0 of Monday. A period it leaves out reads as 23:59:00, not as the
    // built-in time.
    QCOMPARE(m_store->endtimes[1][1], QTime(23, 59));
    // 17:30:00 less the clock's 17:00:00.
    QCOMPARE(program.main.dstimer->time(), QTime(0, 30));
}

void tst_MainWindow::closingEndsTheProgram()
{
    Program program(*m_store, m_clock);
    program.main.show();
    // Queued before exec(), so it runs as soon as the event loop does. exec() returns only when
    // the program quits: a window whose closing did not end it would leave the test hanging here.
    QTimer::singleShot(0, &program.main, &QWidget::close);
    QCOMPARE(QApplication::exec(), 0);
    // The settings window has not been opened and must not keep the program running once the
    // countdown window is closed.
    QVERIFY(!program.sysset.isVisible());
    QVERIFY(!QFile::exists(iniBesideTest()));
}

void tst_MainWindow::pauseFreezesAFlash()
{
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Timer1->stop();
    // The timer has to be active for the pause to be seen. Starting it anew gives a full second
    // before its next real tick, time enough for the four made by hand.
    w.Timer1->start();
    // Four ticks lead from 0:01:40 to 0:01:36, where the field is red; the next one, to 0:01:35,
    // turns it blue. The pause therefore falls in the middle of the flashing, and the colour has
    // to freeze with the time.
    w.dstimer->setTime(QTime(0, 1, 40));
    for (int i = 0; i < 4; ++i)
        w.Timer1Timer();
    const QColor flash = fieldBackground(w.dstimer);
    QCOMPARE(flash, Colours::red);
    QCOMPARE(w.dstimer->time(), QTime(0, 1, 36));

    QTest::mouseClick(w.CheckBox1, Qt::LeftButton);
    QVERIFY(!w.CheckBox1->isChecked());
    QVERIFY(!w.Timer1->isActive());
    // Lets any event the click left behind run, so that a late tick or repaint would show in the
    // two comparisons below.
    QCoreApplication::processEvents();
    QCOMPARE(w.dstimer->time(), QTime(0, 1, 36));
    QCOMPARE(fieldBackground(w.dstimer), flash);

    // Resuming counts on from the frozen value; the clock is not read.
    m_clock.advance(3600 * 1000);
    QTest::mouseClick(w.CheckBox1, Qt::LeftButton);
    QVERIFY(w.CheckBox1->isChecked());
    QVERIFY(w.Timer1->isActive());
    QCOMPARE(w.Timer1->interval(), 1000);
    // Stopped again once its state is checked, so that the single tick below is the only one.
    w.Timer1->stop();
    w.Timer1Timer();
    QCOMPARE(w.dstimer->time(), QTime(0, 1, 35));
    QCOMPARE(fieldBackground(w.dstimer), Colours::blue);
}

void tst_MainWindow::handEditCountsOn()
{
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Timer1->stop();

    // Type 0:03:00 into the field, section by section.
    w.dstimer->setFocus();
    // Selecting a section makes the keys replace just that part: hour, then minute, then second.
    w.dstimer->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(w.dstimer, QStringLiteral("0"));
    w.dstimer->setSelectedSection(QDateTimeEdit::MinuteSection);
    QTest::keyClicks(w.dstimer, QStringLiteral("03"));
    w.dstimer->setSelectedSection(QDateTimeEdit::SecondSection);
    QTest::keyClicks(w.dstimer, QStringLiteral("00"));
    // The field already holds the typed time, though nothing has confirmed it yet. That is why the
    // tick below must not count it down.
    QCOMPARE(w.dstimer->time(), QTime(0, 3));
    // A tick while the text is typed leaves it alone; Enter takes it.
    m_clock.advance(1000);
    w.Timer1Timer();
    QCOMPARE(w.dstimer->time(), QTime(0, 3));
    QTest::keyClick(w.dstimer, Qt::Key_Return);
    // Enter is what turns the text into the running countdown. From then on the ticks take seconds
    // off the typed time, not off the one aimed at the period end.
    QVERIFY(w.runsTypedTime());

    m_clock.advance(1000);
    w.Timer1Timer();
    QCOMPARE(w.dstimer->time(), QTime(0, 2, 59));
    QCOMPARE(fieldBackground(w.dstimer), Colours::red);
}

// The last two rows end with the countdown as it ran on: text that is no time is refused on Enter,
// and Esc drops even text that could be read. The second row leaves out the seconds, which then
// count as 00.
void tst_MainWindow::typingWhileItTicks_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("end"); // Qt::Key_Return or Qt::Key_Escape
    QTest::addColumn<QTime>("after"); // the field once the typing ended
    QTest::addColumn<bool>("typed");

    // Monday 17:00, three ticks while typing: the countdown stands at 6:58:57.
    QTest::newRow("0:03:00, Enter") << QStringLiteral("0:03:00") << int(Qt::Key_Return) << QTime(0, 3) << true;
    QTest::newRow("0:03, Enter") << QStringLiteral("0:03") << int(Qt::Key_Return) << QTime(0, 3) << true;
    QTest::newRow("no time, refused") << QStringLiteral("3 min") << int(Qt::Key_Return) << QTime(6, 58, 57) << false;
    QTest::newRow("Esc drops it") << QStringLiteral("0:03:00") << int(Qt::Key_Escape) << QTime(6, 58, 57) << false;
}

void tst_MainWindow::typingWhileItTicks()
{
    QFETCH(QString, keys);
    QFETCH(int, end);
    QFETCH(QTime, after);
    QFETCH(bool, typed);

    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Timer1->stop();
    QCOMPARE(w.dstimer->time(), QTime(6, 59));
    // The text is compared in the inner line edit, because time() would not tell half-typed or
    // unreadable text apart from a valid time.
    auto *edit = w.dstimer->findChild<QLineEdit *>();

    w.dstimer->setFocus();
    // Selects the whole text, so that the first key typed replaces it.
    QTest::keyClick(w.dstimer, Qt::Key_A, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i) {
        // Cuts the keys into three pieces with a tick after each. For "0:03:00", seven characters,
        // the cuts fall at 0, 2, 4 and 7, giving "0:", "03" and ":00", so ticks also meet
        // half-typed text.
        const qsizetype from = i * keys.size() / 3;
        QTest::keyClicks(w.dstimer, keys.mid(from, (i + 1) * keys.size() / 3 - from));
        m_clock.advance(1000);
        w.Timer1Timer();
    }
    // The ticks left the text as typed; the countdown ran on.
    QCOMPARE(edit->text(), keys);
    // countdown() is the value that runs on underneath while the field shows what is being typed.
    QCOMPARE(w.countdown(), QTime(6, 58, 57));
    QTest::keyClick(w.dstimer, Qt::Key(end));

    QCOMPARE(w.dstimer->time(), after);
    QCOMPARE(w.countdown(), after);
    QCOMPARE(w.runsTypedTime(), typed);
    m_clock.advance(1000);
    w.Timer1Timer();
    // Counting goes on from whichever value the typing ended with: 0:03:00 to 0:02:59, or 6:58:57
    // to 6:58:56.
    QCOMPARE(w.dstimer->time(), after.addSecs(-1));
}

// The window touches the right edge and ends 30 pixels above the bottom: on 800 x 600 with a
// window of 180 x 60, 800 - 180 = 620 and 600 - 60 - 30 = 510. The last row adds the screen's own
// origin: 1920 + 1366 - 180 = 3106.
void tst_MainWindow::cornerPlacement_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QPoint>("topLeft");

    QTest::newRow("800 x 600") << QRect(0, 0, 800, 600) << QSize(180, 60) << QPoint(620, 510);
    QTest::newRow("no frame") << QRect(0, 0, 1024, 768) << QSize(174, 34) << QPoint(850, 704);
    QTest::newRow("primary screen right of another")
        << QRect(1920, 0, 1366, 768) << QSize(180, 60) << QPoint(3106, 678);
}

void tst_MainWindow::cornerPlacement()
{
    QFETCH(QRect, screen);
    QFETCH(QSize, outer);
    QFETCH(QPoint, topLeft);
    QCOMPARE(cornerPosition(screen, outer), topLeft);
}

// The frame counts as part of the window here, so the test waits until the window is exposed and
// its frame is known.
void tst_MainWindow::placedInTheCornerWhenShown()
{
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect outer = w.frameGeometry();
    // QRect::right() and bottom() name the last pixel inside the rectangle, so equal values mean
    // that the edges meet.
    QCOMPARE(outer.right(), screen.right());
    QCOMPARE(outer.bottom(), screen.bottom() - 30);
}

void tst_MainWindow::followsScreenGeometry()
{
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // A projector plugged in or a new resolution: the screen reports its new
    // geometry and the window goes to the new corner.
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect larger(0, 0, 1920, 1080);
    // Emitted by hand, while the real screen keeps its size. The window can only land right if the
    // program uses the rectangle that comes with the signal.
    emit screen->geometryChanged(larger);
    QCOMPARE(w.frameGeometry().topLeft(), cornerPosition(larger, w.frameGeometry().size()));

    const QRect smaller(0, 0, 640, 480);
    emit screen->geometryChanged(smaller);
    QCOMPARE(w.frameGeometry().topLeft(), cornerPosition(smaller, w.frameGeometry().size()));
}

// An empty result leaves the choice to Qt. "xcb" comes only when the session or the display
// variable points to Wayland, an X display is there as well, and the user has chosen nothing by
// variable or argument. Wayland does not let a program place its own window, which the corner
// needs.
void tst_MainWindow::platformChoice_data()
{
    QTest::addColumn<QByteArray>("qpa");
    QTest::addColumn<bool>("argument");
    QTest::addColumn<QByteArray>("session");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("chosen");

    QTest::newRow("X11 session") << QByteArray() << false << QByteArray("x11") << QByteArray() << QByteArray(":0") << QByteArray();
    QTest::newRow("Wayland session with XWayland") << QByteArray() << false << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray(":0") << QByteArray("xcb");
    QTest::newRow("Wayland display, no session type") << QByteArray() << false << QByteArray() << QByteArray("wayland-0") << QByteArray(":1") << QByteArray("xcb");
    QTest::newRow("Wayland without XWayland") << QByteArray() << false << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray() << QByteArray();
    QTest::newRow("user chose by variable") << QByteArray("wayland") << false << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray(":0") << QByteArray();
    QTest::newRow("user chose by argument") << QByteArray() << true << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray(":0") << QByteArray();
}

void tst_MainWindow::platformChoice()
{
    QFETCH(QByteArray, qpa);
    QFETCH(bool, argument);
    QFETCH(QByteArray, session);
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, chosen);
    // The function gets the environment's values as arguments, so every case can be tried without
    // touching the variables of the running test.
    QCOMPARE(platformOverride(qpa, argument, session, wayland, display), chosen);
}

void tst_MainWindow::menuItems()
{
    // On a Saturday the own row is the last weekday of the submenu, and "（今天）" has to stand there.
    m_clock.set(QDateTime(kSaturday, QTime(9, 0)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();

    QMenu *menu = w.contextMenu();
    // The menu is one lasting object that is brought up to date, not a new one for each call.
    // Other tests rely on this when they keep pointers to it, its submenus and its actions.
    QCOMPARE(menu, w.findChild<QMenu *>(QStringLiteral("menu")));
    QCOMPARE(visibleTexts(menu), (QStringList {QStringLiteral("铃声刚响(&B)"), QStringLiteral("铃声偏移…(&O)"),
                                               QStringLiteral("今天按(&T)"), QStringLiteral("日历…(&C)"),
                                               QStringLiteral("学校课表…(&S)"), QStringLiteral("停用学校课表(&N)"),
                                               QStringLiteral("大小(&Z)"), QStringLiteral("位置(&P)"),
                                               QStringLiteral("全屏(&F)"), QStringLiteral("白板模式(&W)"),
                                               QStringLiteral("提示音(&Y)"), QStringLiteral("安静上课(&Q)")}));
    const QMenu *days = actionNamed(menu, QStringLiteral("今天按(&T)"))->menu();
    QVERIFY(days);
    QCOMPARE(visibleTexts(days),
             (QStringList {QStringLiteral("星期日(&0)"), QStringLiteral("星期一(&1)"), QStringLiteral("星期二(&2)"),
                           QStringLiteral("星期三(&3)"), QStringLiteral("星期四(&4)"), QStringLiteral("星期五(&5)"),
                           QStringLiteral("星期六（今天）(&6)"), QStringLiteral("按本来的(&R)")}));
    // Today follows its own row; nothing else is checked.
    for (const QAction *action : days->actions())
        QCOMPARE(action->isChecked(), action->text() == QStringLiteral("星期六（今天）(&6)"));
    // Stopping follows nothing while no school file is set.
    for (const QAction *action : menu->actions())
        QCOMPARE(action->isEnabled() || !action->isVisible(), action->text() != QStringLiteral("停用学校课表(&N)"));
    // The tip lists the same state lines as the menu, so without offset, swap or calendar entry it
    // is empty.
    QVERIFY(w.dstimer->toolTip().isEmpty());
}

void tst_MainWindow::menuShowsTheState()
{
    m_clock.set(QDateTime(kSaturday, QTime(9, 0)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();

    // Offset and weekday are set through the window's own methods, as the dialog and the submenu
    // would do it, to bring up both state lines at once.
    w.setBellOffset(43);
    w.followWeekday(1);
    QMenu *menu = w.contextMenu();
    QCOMPARE(visibleTexts(menu), (QStringList {QStringLiteral("铃声刚响(&B)"), QStringLiteral("铃声偏移…(&O)"),
                                               QStringLiteral("今天按(&T)"), QStringLiteral("日历…(&C)"),
                                               QStringLiteral("学校课表…(&S)"), QStringLiteral("停用学校课表(&N)"),
                                               QStringLiteral("大小(&Z)"), QStringLiteral("位置(&P)"),
                                               QStringLiteral("全屏(&F)"), QStringLiteral("白板模式(&W)"),
                                               QStringLiteral("提示音(&Y)"), QStringLiteral("安静上课(&Q)"),
                                               QStringLiteral("-"), QStringLiteral("偏移 +43 秒"),
                                               QStringLiteral("今天按星期一")}));
    // The state lines are there to be read and cannot be chosen, so they are disabled.
    QVERIFY(!actionNamed(menu, QStringLiteral("偏移 +43 秒"))->isEnabled());
    QVERIFY(!actionNamed(menu, QStringLiteral("今天按星期一"))->isEnabled());
    const QMenu *days = actionNamed(menu, QStringLiteral("今天按(&T)"))->menu();
    for (const QAction *action : days->actions())
        QCOMPARE(action->isChecked(), action->text() == QStringLiteral("星期一(&1)"));
    // The same lines in the same order as in the menu, joined by a line break.
    QCOMPARE(w.dstimer->toolTip(), QStringLiteral("偏移 +43 秒\n今天按星期一"));

    w.setBellOffset(-7);
    // Called for its effect: menu is the same object, and its texts are compared after this call
    // has brought them up to date.
    w.contextMenu();
    // mid(12) skips the twelve commands, so that only the separator and the state lines are
    // compared.
    QCOMPARE(visibleTexts(menu).mid(12), (QStringList {QStringLiteral("-"), QStringLiteral("偏移 -7 秒"),
                                                      QStringLiteral("今天按星期一")}));

    // Cleared, neither shows.
    w.setBellOffset(0);
    w.followWeekday(-1);
    // Twelve entries are the commands alone: the separator goes away together with the last state
    // line.
    QCOMPARE(visibleTexts(w.contextMenu()).size(), 12);
    QVERIFY(w.dstimer->toolTip().isEmpty());
    for (const QAction *action : days->actions())
        QCOMPARE(action->isChecked(), action->text() == QStringLiteral("星期六（今天）(&6)"));
}

void tst_MainWindow::menuShowsTheCalendar_data()
{
    QTest::addColumn<QString>("calendar"); // [日历]'s lines
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("follow");       // 今天按 chosen, -1 for none
    QTest::addColumn<QStringList>("state");
    QTest::addColumn<QStringList>("days"); // the 今天按 submenu, the checked item in brackets

    // A date may carry more than one meaning: 2027-05-08 lies in the summer range and is also
    // taught as a Friday, so both appear in its state line.
    const QString summer = QStringLiteral("2027-05-01~2027-09-30=夏季\r\n2027-05-08=星期五\r\n"
                                          "2027-06-07~2027-06-09=考试\r\n2027-01-25~2027-02-20=放假\r\n");
    // Builds the submenu as it should look; -1 stands for no such row. days(5, 6, 5), for a
    // Saturday taught as Friday, gives "[星期五（日历）(&5)]" and "星期六（今天）(&6)", with the other rows
    // plain.
    const auto days = [](int checked, int own, int calendar) {
        QStringList texts;
        for (int row = 0; row < kWeekdays; ++row) {
            QString text = weekdayName(row) + (row == own ? QStringLiteral("（今天）") : QString())
                + (row == calendar ? QStringLiteral("（日历）") : QString()) + QStringLiteral("(&%1)").arg(row);
            texts += row == checked ? QLatin1Char('[') + text + QLatin1Char(']') : text;
        }
        return texts << QStringLiteral("按本来的(&R)");
    };
    QTest::newRow("no calendar line today") << summer << QDate(2027, 3, 1) << -1 << QStringList() << days(1, 1, -1);
    QTest::newRow("a timetable and a taught weekday")
        << summer << QDate(2027, 5, 8) << -1 << QStringList {QStringLiteral("日历：夏季 星期五")} << days(5, 6, 5);
    QTest::newRow("a timetable alone")
        << summer << QDate(2027, 6, 8) << -1 << QStringList {QStringLiteral("日历：考试")} << days(2, 2, -1);
    // On a holiday no row is followed, so none is checked, not even the day's own.
    QTest::newRow("a holiday follows no weekday")
        << summer << QDate(2027, 2, 1) << -1 << QStringList {QStringLiteral("日历：放假")} << days(-1, 1, -1);
    // Choosing a weekday by hand overrules the holiday: its row is checked and the holiday's line
    // is gone.
    QTest::newRow("今天按 over a holiday")
        << summer << QDate(2027, 2, 1) << 3 << QStringList {QStringLiteral("今天按星期三")} << days(3, 1, -1);
    // The choice replaces the weekday only. The exam timetable stays in force and keeps its own
    // line.
    QTest::newRow("今天按 on an exam day keeps the timetable")
        << summer << QDate(2027, 6, 8) << 5
        << QStringList {QStringLiteral("今天按星期五"), QStringLiteral("日历：考试")} << days(5, 2, -1);
    // The calendar's Friday gives way to the chosen Monday, so its name leaves the state line
    // while the summer timetable stays. The submenu still marks Friday as the calendar's.
    QTest::newRow("今天按 over a taught weekday")
        << summer << QDate(2027, 5, 8) << 1
        << QStringList {QStringLiteral("今天按星期一"), QStringLiteral("日历：夏季")} << days(1, 6, 5);
}

void tst_MainWindow::menuShowsTheCalendar()
{
    QFETCH(QString, calendar);
    QFETCH(QDate, today);
    QFETCH(int, follow);
    QFETCH(QStringList, state);
    QFETCH(QStringList, days);

    // The timetables that the calendar names need sections of their own. [日历] comes last so that
    // the row's lines can simply be appended to it.
    writeIni(QString(QStringLiteral("[夏季]\r\n第0节=8:00:00\r\n[考试]\r\n第0节=10:00:00\r\n[日历]\r\n") + calendar)
                 .toUtf8());
    m_clock.set(QDateTime(today, QTime(9, 0)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    if (follow >= 0)
        w.followWeekday(follow);
    // The offset makes sure that there is a state line, and with it a separator. Without one,
    // indexOf() would give -1 and the comparison below would start at the first command.
    w.setBellOffset(5);

    QMenu *menu = w.contextMenu();
    const QStringList expected = QStringList {QStringLiteral("偏移 +5 秒")} + state;
    QCOMPARE(visibleTexts(menu).mid(visibleTexts(menu).indexOf(QStringLiteral("-")) + 1), expected);
    QCOMPARE(w.dstimer->toolTip(), expected.join(QLatin1Char('\n')));
    // Brackets around the checked item, as in the rows' expected lists, so that one comparison
    // covers texts and check marks.
    QStringList shown;
    for (const QAction *action : actionNamed(menu, QStringLiteral("今天按(&T)"))->menu()->actions())
        shown += action->isChecked() ? QLatin1Char('[') + action->text() + QLatin1Char(']') : action->text();
    QCOMPARE(shown, days);
}

void tst_MainWindow::backToOwnGivesTheCalendarBack()
{
    // Saturday 2027-05-08 is taught as Friday; 今天按星期一, then 按本来的.
    writeIni(QStringLiteral("[日历]\r\n2027-05-08=星期五\r\n[星期5]\r\n第0节=10:00:00\r\n"
                            "[星期1]\r\n第0节=11:00:00\r\n").toUtf8());
    m_clock.set(QDateTime(QDate(2027, 5, 8), QTime(9, 0)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    // Friday's row, as the calendar says: 10:00:00 less 9:00:00. Monday's row, chosen next, ends
    // at 11:00:00 and gives two hours.
    QCOMPARE(w.dstimer->time(), QTime(1, 0));
    w.followWeekday(1);
    QCOMPARE(w.dstimer->time(), QTime(2, 0));
    // -1 withdraws the choice made by hand. What comes back is the calendar's Friday, not
    // Saturday's own row, which the file does not even set.
    w.followWeekday(-1);
    QCOMPARE(w.dstimer->time(), QTime(1, 0));
    QCOMPARE(w.dstimer->toolTip(), QStringLiteral("日历：星期五"));
}

void tst_MainWindow::menuOpens_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("right-click on the field") << QStringLiteral("field");
    QTest::newRow("right-click on the window") << QStringLiteral("window");
    QTest::newRow("right-click on the check box") << QStringLiteral("check box");
    QTest::newRow("menu key on the field") << QStringLiteral("menu key");
    QTest::newRow("Shift+F10 on the field") << QStringLiteral("shift+f10");
}

void tst_MainWindow::menuOpens()
{
    QFETCH(QString, how);

    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    w.activateWindow();
    // Keyboard focus takes effect only in an active window, and the Shift+F10 row sends its keys
    // to the focused field.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.dstimer->setFocus();

    // Looked up before the menu opens, so that the lambda can compare pointers. The line edit has
    // a standard menu of its own, and a check that just any menu opened would accept it.
    const auto *menu = w.findChild<QMenu *>(QStringLiteral("menu"));
    // Compared while it is open: the field's own menu would be gone after.
    bool ours = false;
    NextWindow next([&](QWidget *window) { ours = window == menu; });
    // Sends the event a right click leads to straight to the widget under the mouse. Qt passes a
    // context menu event that the widget ignores on to its parent, which is how a click on a child
    // can reach the window.
    const auto rightClick = [](QWidget *target, QPoint at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
    };
    if (how == u"field") {
        // Where the mouse meets the field: its line edit.
        rightClick(w.dstimer->findChild<QLineEdit *>(), QPoint(10, 10));
    } else if (how == u"window") {
        rightClick(&w, QPoint(26, 30));
    } else if (how == u"check box") {
        rightClick(w.CheckBox1, QPoint(5, 5));
    } else if (how == u"menu key") {
        // The keyboard reason marks the menu key, which has no mouse position of its own; the
        // point given is just the field's corner.
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(0, 0), w.dstimer->mapToGlobal(QPoint(0, 0)));
        QApplication::sendEvent(w.dstimer, &event);
    } else {
        // Goes in as a key press, unlike the menu key's row, which sends the finished context menu
        // event.
        QTest::keyClick(w.dstimer, Qt::Key_F10, Qt::ShiftModifier);
    }
    // Checked first, to tell a menu that did not open from a wrong one that did.
    QVERIFY(next.done);
    QVERIFY(ours);
}

void tst_MainWindow::bellJustRangReaims()
{
    // 43 seconds before the period end at 9:40:00. The bell is taken to have rung now, so the
    // school's clock must be 43 seconds ahead.
    m_clock.set(QDateTime(kMonday, QTime(9, 39, 17)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QCOMPARE(w.dstimer->time(), QTime(0, 0, 43));

    actionNamed(w.contextMenu(), QStringLiteral("铃声刚响(&B)"))->trigger();
    // The offset is the period end less the clock: 9:40:00 - 9:39:17 = +43 seconds.
    QCOMPARE(w.bellOffset(), 43);
    // 10:45:00 - 9:40:00, the shifted clock, at once.
    QCOMPARE(w.dstimer->time(), QTime(1, 5));
    QCOMPARE(w.dstimer->toolTip(), QStringLiteral("偏移 +43 秒"));
    // Only the end is compared, since a new file gets the week first. The positive offset is
    // written with its plus sign.
    QVERIFY(fileBytes().endsWith(gbk(u"[Kavrel]\r\n铃声偏移=+43\r\n")));

    // The ticks count on from there, also past the next period end.
    w.Timer1->stop();
    // The tick takes one second off 1:05:00, which shows that the new aim was taken over by the
    // running countdown and not just displayed.
    m_clock.advance(1000);
    w.Timer1Timer();
    QCOMPARE(w.dstimer->time(), QTime(1, 4, 59));
}

void tst_MainWindow::bellJustRangOnACalendarDay()
{
    // 2027-06-08, a Tuesday, is an exam day ending its first period at 10:00.
    writeIni(QStringLiteral("[日历]\r\n2027-06-08=考试\r\n[考试]\r\n第0节=10:00:00\r\n").toUtf8());
    m_clock.set(QDateTime(QDate(2027, 6, 8), QTime(10, 3)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    w.bellJustRang();
    // The clock is three minutes past the bell, so the offset is negative: 10:00:00 - 10:03:00 =
    // -180 seconds. That end is found only if the search uses the exam timetable, because the file
    // has no such time in Tuesday's row.
    QCOMPARE(w.bellOffset(), -180);
}

void tst_MainWindow::bellJustRangWithNoEndNear()
{
    m_clock.set(QDateTime(kMonday, QTime(12, 30)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    const QTime before = w.dstimer->time();

    QString title;
    QString text;
    // The lambda only collects title and text and checks the kind of box. The rest is compared
    // after bellJustRang() has returned, where a failure ends the test itself.
    NextWindow next([&](QWidget *window) {
        auto *box = qobject_cast<QMessageBox *>(window);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        QCOMPARE(box->icon(), QMessageBox::Information);
    });
    w.bellJustRang();
    QVERIFY(next.done);
    QCOMPARE(title, QCoreApplication::applicationName());
    QCOMPARE(text, QStringLiteral("十分钟内没有下课时间"));
    // With no end near there is nothing to measure against, so offset, countdown and file all have
    // to stay as they were.
    QCOMPARE(w.bellOffset(), 0);
    QCOMPARE(w.dstimer->time(), before);
    QVERIFY(!QFile::exists(iniBesideTest()));
}

void tst_MainWindow::bellOffsetDialog()
{
    m_clock.set(QDateTime(kMonday, QTime(9, 0)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    // The action outlives each opening of the menu, so it is fetched once and triggered three
    // times.
    QAction *ask = actionNamed(w.contextMenu(), QStringLiteral("铃声偏移…(&O)"));

    // The dialog blocks inside trigger(), so everything done in it has to be laid down before: it
    // must open at 0, allow an hour each way, and take -90 on OK.
    NextWindow typed([](QWidget *window) {
        auto *dialog = qobject_cast<BellOffsetDialog *>(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("铃声偏移"));
        QCOMPARE(dialog->okButton->text(), QStringLiteral("确定"));
        QCOMPARE(dialog->cancelButton->text(), QStringLiteral("取消"));
        QCOMPARE(dialog->field->minimum(), -3600);
        QCOMPARE(dialog->field->maximum(), 3600);
        QCOMPARE(dialog->field->value(), 0);
        dialog->field->setValue(-90);
        QTest::mouseClick(dialog->okButton, Qt::LeftButton);
    });
    ask->trigger();
    QVERIFY(typed.done);
    QCOMPARE(w.bellOffset(), -90);
    // The shifted clock reads 8:58:30.
    QCOMPARE(w.dstimer->time(), QTime(0, 41, 30));
    QVERIFY(fileBytes().endsWith(gbk(u"[Kavrel]\r\n铃声偏移=-90\r\n")));

    // Opened again, the dialog has to start from the offset in force. Cancel then drops the 100
    // typed into it.
    NextWindow cancelled([](QWidget *window) {
        auto *dialog = qobject_cast<BellOffsetDialog *>(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->field->value(), -90);
        dialog->field->setValue(100);
        QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
    });
    ask->trigger();
    QVERIFY(cancelled.done);
    QCOMPARE(w.bellOffset(), -90);

    // Zero switches the offset off. The key stays in the file with the value 0 and no sign, and
    // the tip disappears.
    NextWindow cleared([](QWidget *window) {
        auto *dialog = qobject_cast<BellOffsetDialog *>(window);
        QVERIFY(dialog);
        dialog->field->setValue(0);
        QTest::mouseClick(dialog->okButton, Qt::LeftButton);
    });
    ask->trigger();
    QVERIFY(cleared.done);
    QCOMPARE(w.bellOffset(), 0);
    QCOMPARE(w.dstimer->time(), QTime(0, 40));
    QVERIFY(fileBytes().endsWith(gbk(u"[Kavrel]\r\n铃声偏移=0\r\n")));
    QVERIFY(w.dstimer->toolTip().isEmpty());
}

// Plain literals may stand in QString columns, because QTestData turns a const char * into a
// QString. An empty refused means that the source is accepted; an empty stored means that no file
// may appear.
void tst_MainWindow::schoolDialog_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("room");
    QTest::addColumn<QString>("refused"); // the warning, or empty
    QTest::addColumn<QString>("stored");  // the local file's [Kavrel] after, or empty: no file
    // The URL is stored trimmed and percent-encoded, byte by byte in UTF-8: "课 表" becomes
    // "%E8%AF%BE%20%E8%A1%A8". The room is kept as typed, with its space.
    QTest::newRow("a URL with Chinese and spaces, and a room")
        << " http://127.0.0.1:9/课 表/k.ini " << "三年级 2班" << ""
        << "[Kavrel]\r\n教室=三年级 2班\r\n学校课表=http://127.0.0.1:9/%E8%AF%BE%20%E8%A1%A8/k.ini\r\n";
    // A path is stored with the separators of the platform, hence toNativeSeparators() in the
    // expected text. An empty room writes no key at all.
    QTest::newRow("a path, the room left empty") << "school/Kavrel.ini" << "" << ""
                                                 << QStringLiteral("[Kavrel]\r\n学校课表=") + QDir::toNativeSeparators(QStringLiteral("school/Kavrel.ini"))
                                                        + QStringLiteral("\r\n");
    QTest::newRow("ftp") << "ftp://school.example/k.ini" << "R1"
                         << "学校课表的网址只能以 http:// 或 https:// 开头，并写明服务器：ftp://school.example/k.ini" << "";
    QTest::newRow("file") << "file:///C:/Kavrel/school.ini" << "R1"
                          << "学校课表的网址只能以 http:// 或 https:// 开头，并写明服务器：file:///C:/Kavrel/school.ini" << "";
    // The scheme is right here, but three slashes leave the server's name empty, so it is refused
    // with the same message.
    QTest::newRow("no host") << "https:///k.ini" << "R1"
                             << "学校课表的网址只能以 http:// 或 https:// 开头，并写明服务器：https:///k.ini" << "";
}

// 学校课表… takes a file or a URL and the room; what cannot be followed is
// refused with its reason, the dialog kept open with what was typed, and
// nothing stored.
void tst_MainWindow::schoolDialog()
{
    QFETCH(QString, typed);
    QFETCH(QString, room);
    QFETCH(QString, refused);
    QFETCH(QString, stored);
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QAction *ask = actionNamed(w.contextMenu(), QStringLiteral("学校课表…(&S)"));
    QVERIFY(ask);

    QString warning;
    bool keptOpen = false;
    // Serves as the context object for both openings of the dialog and lives to the end of the
    // test.
    QObject scope;
    whenModal<SchoolDialog>(&scope, [&](SchoolDialog *dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("学校课表"));
        QVERIFY(dialog->source->text().isEmpty());
        QVERIFY(!dialog->okButton->isEnabled());
        // An empty room field shows the computer's host name as its hint.
        QCOMPARE(dialog->roomField->placeholderText(), QSysInfo::machineHostName());
        dialog->source->setText(typed);
        dialog->roomField->setText(room);
        QVERIFY(dialog->okButton->isEnabled());
        // Prepared before the click on OK, because the warning blocks inside that click. For an
        // accepted source no box comes and warning stays empty, which is what the comparison with
        // refused expects.
        whenModal<QMessageBox>(dialog, [&](QMessageBox *box) {
            warning = box->text();
            box->done(QMessageBox::Ok);
        });
        QTest::mouseClick(dialog->okButton, Qt::LeftButton);
        // Read right after the click: the dialog has closed if it accepted the source and is still
        // there if it refused.
        keptOpen = dialog->isVisible();
        if (keptOpen) {
            QCOMPARE(dialog->source->text(), typed);
            // A refused dialog has to be cancelled here, or trigger() would not return.
            QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
        }
    });
    ask->trigger();
    QCOMPARE(warning, refused);
    QCOMPARE(keptOpen, !refused.isEmpty());
    if (stored.isEmpty()) {
        QVERIFY(!QFile::exists(iniBesideTest()));
        // After a refusal the running program must not follow the source either, which the missing
        // file alone would not show.
        QVERIFY(!m_store->school().following());
        return;
    }
    QVERIFY2(fileBytes().endsWith(gbk(stored)), fileBytes().constData());
    // What contains "://" counts as a URL, anything else as a path.
    QCOMPARE(m_store->followsUrl(), typed.contains(QLatin1String("://")));
    QVERIFY(m_store->school().following());

    // Opened again, it shows what is followed.
    whenModal<SchoolDialog>(&scope, [&](SchoolDialog *dialog) {
        // The source is shown in its stored form, such as the encoded URL, and not in the form
        // typed. The room comes back unchanged.
        QCOMPARE(dialog->source->text(), m_store->values().school);
        QCOMPARE(dialog->roomField->text(), room);
        QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
    });
    ask->trigger();
}

void tst_MainWindow::todayFollowsAnotherWeekday()
{
    m_clock.set(QDateTime(kSaturday, QTime(9, 0, 0, Tfrm_main::kPhaseMs)));
    // A file with Monday's row alone: every other row is 23:59:00.
    writeIni(gbk(u"[星期1]\r\n第0节=10:00:00\r\n"));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    w.Timer1->stop();
    // Saturday's row holds nothing but 23:59:00, and from 9:00 that is 14:59:00 away.
    QCOMPARE(w.dstimer->time(), QTime(14, 59));
    const QByteArray before = fileBytes();

    const QMenu *days = actionNamed(w.contextMenu(), QStringLiteral("今天按(&T)"))->menu();
    actionNamed(days, QStringLiteral("星期一(&1)"))->trigger();
    // Saturday's countdown follows Monday's row; the weekday is still Saturday.
    QCOMPARE(w.dstimer->time(), QTime(1, 0));
    // Only the row that is followed changes. The day itself has to stay Saturday, or the rollover
    // at midnight would lead to the wrong weekday.
    QCOMPARE(weekday, 6);
    QCOMPARE(w.dstimer->toolTip(), QStringLiteral("今天按星期一"));
    // The file keeps its week and gains the swap.
    const QByteArray file = fileBytes();
    // The swap is stored with its date, here Saturday's, followed by the row. The date is what
    // lets it lapse on the next day without anything being rewritten.
    QCOMPARE(file, before + gbk(u"[Kavrel]\r\n今天按=2026-12-26,1\r\n"));
    // Reading the file back gives the week that is in memory, so adding the section has not
    // disturbed the rows.
    QCOMPARE(loadSchedule(iniBesideTest()), m_store->endtimes);

    // Until midnight, then Sunday follows its own row again.
    m_clock.advance((23 * 3600 + 59 * 60 + 57) * 1000 - 9 * 3600 * 1000);
    // The clock jumped to 23:59:57 without ticks, so the countdown is aimed anew by hand. Monday's
    // last entry has passed by then, which leaves the three seconds to midnight.
    w.settime();
    QCOMPARE(w.dstimer->time(), QTime(0, 0, 3));
    for (int i = 0; i < 3; ++i) {
        m_clock.advance(1000);
        w.Timer1Timer();
    }
    QCOMPARE(m_clock.currentDate(), kSaturday.addDays(1));
    QCOMPARE(weekday, 0);
    QCOMPARE(w.dstimer->time(), QTime(23, 59));
    QVERIFY(w.dstimer->toolTip().isEmpty());
    // The swap is still held, but its date is no longer today's. Lapsing means that it is not
    // applied, not that it is erased.
    QCOMPARE(w.daySwap(), (DaySwap {kSaturday, 1}));
}

// Paused over midnight, the countdown meets no rollover; its tip still tells
// the state as it is when it shows.
void tst_MainWindow::stateTipLapsesWhilePaused()
{
    m_clock.set(QDateTime(kSaturday, QTime(23, 0)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    const QMenu *days = actionNamed(w.contextMenu(), QStringLiteral("今天按(&T)"))->menu();
    actionNamed(days, QStringLiteral("星期一(&1)"))->trigger();
    QCOMPARE(w.dstimer->toolTip(), QStringLiteral("今天按星期一"));
    // Pausing stops the ticks, and with them the rollover that would otherwise clear the tip at
    // midnight.
    w.CheckBox1->setChecked(false);

    // From Saturday 23:00 to Sunday 1:00.
    m_clock.advance(2 * 3600 * 1000);
    QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), w.dstimer->mapToGlobal(QPoint(5, 5)));
    // The event Qt sends when a tip is about to show. The field has to work out its text at that
    // moment, since nothing else has run since the pause.
    QCoreApplication::sendEvent(w.dstimer, &tip);
    QVERIFY(w.dstimer->toolTip().isEmpty());
}

void tst_MainWindow::startReadsTheProgramSection()
{
    // The file holds two rows that can be told apart, Monday's 10:00:00 and Saturday's 9:40:00,
    // along with an offset and a swap for that Saturday.
    const QByteArray file = QStringLiteral("[星期1]\r\n第0节=10:00:00\r\n[星期6]\r\n第0节=9:40:00\r\n"
                                           "[Kavrel]\r\n铃声偏移=+43\r\n今天按=2026-12-26,1\r\n").toUtf8();
    writeIni(file);
    {
        // Saturday, on the bell's clock 9:40:00, following Monday's row.
        m_clock.set(QDateTime(kSaturday, QTime(9, 39, 17)));
        Program program(*m_store, m_clock);
        program.main.show();
        QCOMPARE(program.main.bellOffset(), 43);
        // 9:39:17 and 43 seconds make 9:40:00, and Monday's first period ends twenty minutes
        // later. The figure is right only if both keys were read before the first aim.
        QCOMPARE(program.main.dstimer->time(), QTime(0, 20));
        QCOMPARE(program.main.dstimer->toolTip(), QStringLiteral("偏移 +43 秒\n今天按星期一"));

        // Back to its own row: only that key changes.
        const QMenu *days = actionNamed(program.main.contextMenu(), QStringLiteral("今天按(&T)"))->menu();
        actionNamed(days, QStringLiteral("按本来的(&R)"))->trigger();
        // On the shifted clock it is exactly 9:40:00, the end of Saturday's first period. An end
        // that is reached counts as past, so the aim is 23:59:00, which is 14:19:00 away.
        QCOMPARE(program.main.dstimer->time(), QTime(23, 59).addSecs(-(9 * 3600 + 40 * 60)));
        QByteArray expected = file;
        // Going back empties the value and keeps the key, so this one cut has to account for every
        // changed byte.
        expected.replace("2026-12-26,1", "");
        QCOMPARE(fileBytes(), expected);
    }
    // A swap kept from Saturday has lapsed on Sunday.
    writeIni(file);
    // One day later with the same file: the offset holds on any day, the swap only on its own
    // date.
    m_clock.set(QDateTime(kSaturday.addDays(1), QTime(9, 39, 17)));
    Program program(*m_store, m_clock);
    program.main.show();
    QCOMPARE(program.main.bellOffset(), 43);
    QCOMPARE(program.main.dstimer->toolTip(), QStringLiteral("偏移 +43 秒"));
    // The lapsed swap is ignored but not removed: starting the program writes nothing.
    QCOMPARE(fileBytes(), file);
}

void tst_MainWindow::failedWriteKeepsTheChange()
{
    // A folder where the file should be: nothing can write it.
    QVERIFY(QDir().mkdir(iniBesideTest()));
    // The same moment as in bellJustRangReaims(), so the same offset of 43 and the same countdown
    // of 1:05:00 are due, only with a write that fails.
    m_clock.set(QDateTime(kMonday, QTime(9, 39, 17)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    // The folder read as no file at all: the built-in week.
    m_store->load(FileContents {});

    QString text;
    // The error box opens inside bellJustRang(), after the write was tried, and has to be awaited
    // before the call.
    NextWindow next([&](QWidget *window) {
        auto *box = qobject_cast<QMessageBox *>(window);
        QVERIFY(box);
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->windowTitle(), QCoreApplication::applicationName());
        text = box->text();
    });
    w.bellJustRang();
    QVERIFY(next.done);
    QCOMPARE(text, QStringLiteral("Unable to write to ") + QDir::toNativeSeparators(iniBesideTest()));
    // The change holds for the running program although it could not be stored, and the user is
    // told so by the box.
    QCOMPARE(w.bellOffset(), 43);
    QCOMPARE(w.dstimer->time(), QTime(1, 5));
}

// The largest step that is no larger than the chosen one and fits is used. At the bottom the 30
// pixels have to fit as well, at the top they do not count. The frame is added to the enlarged
// client area and is not enlarged itself.
void tst_MainWindow::placedWindow_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<WindowPlace>("place");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("outer");

    const QMargins none;
    // Left, top, right, bottom: the frame adds 2 pixels to the width and 25 to the height.
    const QMargins framed(1, 24, 1, 1);
    const QRect fullHd(0, 0, 1920, 1080);
    const auto right = WindowPlace::BottomRight;
    const auto left = WindowPlace::BottomLeft;
    const auto top = WindowPlace::TopCentre;
    // Display scale 1: the screen's pixels are the logical ones.
    QTest::newRow("1x bottom right, 1920x1080") << 1 << right << fullHd << none << QRect(1746, 1016, 174, 34);
    // The client area is 348 x 68 and with its frame 350 x 93, so the corner is at 1920 - 350 =
    // 1570 and 1080 - 93 - 30 = 957.
    QTest::newRow("2x bottom right, framed") << 2 << right << fullHd << framed << QRect(1570, 957, 350, 93);
    QTest::newRow("3x bottom left") << 3 << left << fullHd << none << QRect(0, 948, 522, 102);
    QTest::newRow("4x top centre") << 4 << top << fullHd << none << QRect(612, 0, 696, 136);
    // The frame is part of what is centred: (1920 - 698) / 2 = 611, one pixel left of the
    // frameless case.
    QTest::newRow("4x top centre, framed") << 4 << top << fullHd << framed << QRect(611, 0, 698, 161);
    QTest::newRow("4x on 800x600") << 4 << right << QRect(0, 0, 800, 600) << none << QRect(104, 434, 696, 136);
    // Four times 174 is 696, wider than 640. Three times is 522 and fits, which puts the window at
    // 640 - 522 = 118.
    QTest::newRow("4x on 640x480 falls to 3x") << 4 << right << QRect(0, 0, 640, 480) << none
                                                << QRect(118, 348, 522, 102);
    // The width would do, but 136 + 30 = 166 is more than 160. At three times the size, 102 + 30 =
    // 132 fits and y is 160 - 132 = 28.
    QTest::newRow("4x, screen too short for the margin") << 4 << right << QRect(0, 0, 1024, 160) << none
                                                          << QRect(502, 28, 522, 102);
    // At the top there is no margin to keep, so the 136 pixels fit on the same screen and step 4
    // stays.
    QTest::newRow("the same height at the top") << 4 << top << QRect(0, 0, 1024, 160) << none
                                                << QRect(164, 0, 696, 136);
    // Not even step 1 fits, and there is nothing smaller. The position would be -14 and -4, so it
    // is held at the screen's top left corner, where the start of the window stays visible.
    QTest::newRow("2x on a screen smaller than 1x") << 2 << right << QRect(0, 0, 160, 60) << none
                                                    << QRect(0, 0, 174, 34);
    QTest::newRow("primary screen right of another, bottom left")
        << 2 << left << QRect(1920, 0, 1366, 768) << none << QRect(1920, 670, 348, 68);
    // Display scale 2: Qt reports the screen in logical pixels, half the
    // device's; the step and the 30 pixels count in those.
    QTest::newRow("scale 2, 3840x2160, 4x") << 4 << right << QRect(0, 0, 1920, 1080) << framed
                                            << QRect(1222, 889, 698, 161);
    // The screen is 683 logical pixels wide and step 4 needs 696, so it falls to 3: 683 - 522 =
    // 161 and 384 - 102 - 30 = 252.
    QTest::newRow("scale 2, 1366x768, 4x falls to 3x") << 4 << right << QRect(0, 0, 683, 384) << none
                                                       << QRect(161, 252, 522, 102);
    // (683 - 348) / 2 is 167.5, and the half pixel is dropped.
    QTest::newRow("scale 2, 1366x768, 2x top centre") << 2 << top << QRect(0, 0, 683, 384) << none
                                                      << QRect(167, 0, 348, 68);
    // 9 is taken as 4, the largest step: 1080 - 136 - 30 = 914.
    QTest::newRow("out of range reads as the nearest step") << 9 << left << fullHd << none
                                                            << QRect(0, 914, 696, 136);
}

void tst_MainWindow::placedWindow()
{
    QFETCH(int, step);
    QFETCH(WindowPlace, place);
    QFETCH(QRect, screen);
    QFETCH(QMargins, frame);
    QFETCH(QRect, outer);
    // The leading :: is needed because the test function has the same name and would hide the
    // global one.
    QCOMPARE(::placedWindow(step, place, Tfrm_main::kClient, frame, screen), outer);
}

// Only a single ASCII digit from 1 to 4 counts, with blanks around it allowed. Everything else
// falls back on step 1, and an unknown place on the bottom right, so a damaged file still gives a
// usable window.
void tst_MainWindow::storedChoiceText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("step");
    QTest::addColumn<WindowPlace>("place");

    QTest::newRow("1 and 右下") << QStringLiteral("1") << 1 << WindowPlace::BottomRight;
    QTest::newRow("2 and 左下") << QStringLiteral("2") << 2 << WindowPlace::BottomLeft;
    QTest::newRow("4 and 上中, with blanks") << QStringLiteral(" \t4 ") << 4 << WindowPlace::TopCentre;
    QTest::newRow("empty") << QString() << 1 << WindowPlace::BottomRight;
    QTest::newRow("0") << QStringLiteral("0") << 1 << WindowPlace::BottomRight;
    QTest::newRow("5") << QStringLiteral("5") << 1 << WindowPlace::BottomRight;
    QTest::newRow("two digits") << QStringLiteral("22") << 1 << WindowPlace::BottomRight;
    QTest::newRow("with a unit") << QStringLiteral("2倍") << 1 << WindowPlace::BottomRight;
    // This digit and the Arabic-Indic one below are digits to QChar::isDigit(), so a test by that
    // function would accept them. They have to be refused.
    QTest::newRow("full-width digit") << QStringLiteral("２") << 1 << WindowPlace::BottomRight;
    QTest::newRow("Arabic-Indic digit") << QStringLiteral("٣") << 1 << WindowPlace::BottomRight;
    QTest::newRow("the place backwards") << QStringLiteral("下左") << 1 << WindowPlace::BottomRight;
    QTest::newRow("the place in English") << QStringLiteral("top") << 1 << WindowPlace::BottomRight;
}

void tst_MainWindow::storedChoiceText()
{
    QFETCH(QString, text);
    QFETCH(int, step);
    QFETCH(WindowPlace, place);
    // The rows for the bottom right pass their step text to the place's parser too, so "2倍" or
    // "下左" is tried as a place as well. The top centre is given with blanks around it.
    const QString placeText = place == WindowPlace::BottomLeft ? QStringLiteral("左下")
        : place == WindowPlace::TopCentre                      ? QStringLiteral(" 上中\t")
                                                               : text;
    QCOMPARE(parseSizeStep(text), step);
    QCOMPARE(parseWindowPlace(placeText), place);
    // What the program writes it has to be able to read back. For the bottom right this round trip
    // is also the only place where its real name is parsed.
    QCOMPARE(parseSizeStep(formatSizeStep(step)), step);
    QCOMPARE(parseWindowPlace(formatWindowPlace(place)), place);
}

void tst_MainWindow::sizeStepGeometry_data()
{
    QTest::addColumn<int>("step");
    // Takes its range from the constant, so a new largest step would be tested without a change
    // here.
    for (int step = 1; step <= kLargestSizeStep; ++step)
        QTest::addRow("step %d", step) << step;
}

void tst_MainWindow::sizeStepGeometry()
{
    QFETCH(int, step);
    // Scales position and size alike: at step 3, (30, 2, 111, 29) becomes (90, 6, 333, 87).
    const auto times = [step](const QRect &standard) { return QRect(standard.topLeft() * step, standard.size() * step); };

    // A second window at step 1, not shown, to measure the controls' inner parts against. Their
    // standard sizes depend on the style and cannot be given as numbers.
    Tfrm_main standard(*m_store, m_clock);
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    w.chooseSizeStep(step);
    QCOMPARE(w.sizeStep(), step);

    QCOMPARE(w.minimumSize(), QSize(174, 34) * step);
    QCOMPARE(w.maximumSize(), QSize(174, 34) * step);
    QCOMPARE(w.dstimer->geometry(), times(QRect(30, 2, 111, 29)));
    QCOMPARE(w.CheckBox1->geometry(), times(QRect(6, 6, 15, 17)));
    QCOMPARE(w.BitBtn1->geometry(), times(QRect(144, 4, 25, 25)));
    QCOMPARE(w.BitBtn1->iconSize(), QSize(22, 24) * step);
    // As tall, and made no narrower than at 标准 to fit.
    const auto stretch = [](const QTimeEdit *field) {
        const int value = field->font().stretch();
        return value == QFont::AnyStretch ? int(QFont::Unstretched) : value;
    };
    QCOMPARE(w.dstimer->font().pixelSize(), 21 * step);
    QVERIFY(stretch(w.dstimer) >= stretch(standard.dstimer));

    // The parts of the controls grow alike: the spin buttons, the text area,
    // the check box's box.
    const auto spinPart = [](const QTimeEdit *field, QStyle::SubControl part) {
        QStyleOptionSpinBox option;
        option.initFrom(field);
        option.rect = field->rect();
        option.frame = true;
        option.buttonSymbols = field->buttonSymbols();
        option.subControls = QStyle::SC_All;
        return field->style()->subControlRect(QStyle::CC_SpinBox, &option, part, field);
    };
    // These parts are laid out by the style, not by the window. They grow with the step only if
    // the field has a style that scales its measures.
    for (const QStyle::SubControl part : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown, QStyle::SC_SpinBoxEditField})
        QCOMPARE(spinPart(w.dstimer, part), times(spinPart(standard.dstimer, part)));
    // Drawn in the application's style, whatever the desktop's.
    if (step > 1) {
        // Enlarged controls are drawn through a proxy style. Its base has to be named like the
        // application's style; a proxy built without one could fall back on the desktop's default.
        const auto *scaled = qobject_cast<const QProxyStyle *>(w.dstimer->style());
        QVERIFY(scaled);
        QCOMPARE(scaled->baseStyle()->objectName(), QApplication::style()->objectName());
    }
    QCOMPARE(w.CheckBox1->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w.CheckBox1),
             standard.CheckBox1->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, standard.CheckBox1) * step);

    // Placed by the same rule: the 30 pixels stay 30.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The right edges meet at any step, and the distance to the bottom is not multiplied.
    QCOMPARE(w.frameGeometry().right(), screen.right());
    QCOMPARE(w.frameGeometry().bottom(), screen.bottom() - 30);
}

void tst_MainWindow::sizeAndPlaceMenus()
{
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();

    QMenu *menu = w.contextMenu();
    QCOMPARE(visibleTexts(menu),
             (QStringList {QStringLiteral("铃声刚响(&B)"), QStringLiteral("铃声偏移…(&O)"), QStringLiteral("今天按(&T)"),
                           QStringLiteral("日历…(&C)"), QStringLiteral("学校课表…(&S)"),
                           QStringLiteral("停用学校课表(&N)"), QStringLiteral("大小(&Z)"), QStringLiteral("位置(&P)"),
                           QStringLiteral("全屏(&F)"), QStringLiteral("白板模式(&W)"), QStringLiteral("提示音(&Y)"),
                           QStringLiteral("安静上课(&Q)")}));
    QMenu *sizes = actionNamed(menu, QStringLiteral("大小(&Z)"))->menu();
    QMenu *places = actionNamed(menu, QStringLiteral("位置(&P)"))->menu();
    QVERIFY(sizes && places);
    QCOMPARE(visibleTexts(sizes), (QStringList {QStringLiteral("标准(&1)"), QStringLiteral("2 倍(&2)"),
                                                QStringLiteral("3 倍(&3)"), QStringLiteral("4 倍(&4)")}));
    QCOMPARE(visibleTexts(places),
             (QStringList {QStringLiteral("右下(&1)"), QStringLiteral("左下(&2)"), QStringLiteral("上中(&3)")}));
    // Returns a list and not a single text, so that two checked items at once, or none, would fail
    // the comparisons.
    const auto checked = [](const QMenu *submenu) {
        QStringList texts;
        for (const QAction *action : submenu->actions()) {
            if (action->isChecked())
                texts += action->text();
        }
        return texts;
    };
    QCOMPARE(checked(sizes), QStringList {QStringLiteral("标准(&1)")});
    QCOMPARE(checked(places), QStringList {QStringLiteral("右下(&1)")});
    QVERIFY(!actionNamed(menu, QStringLiteral("全屏(&F)"))->isChecked());

    // Each choice is stored as it is made; the week comes first in a new file.
    actionNamed(sizes, QStringLiteral("3 倍(&3)"))->trigger();
    actionNamed(places, QStringLiteral("上中(&3)"))->trigger();
    // The submenus kept above are the same objects; this call brings their check marks up to date
    // before they are read.
    w.contextMenu();
    QCOMPARE(checked(sizes), QStringList {QStringLiteral("3 倍(&3)")});
    QCOMPARE(checked(places), QStringList {QStringLiteral("上中(&3)")});
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // At the top there is no distance to keep, and the horizontal centres have to agree.
    QCOMPARE(w.frameGeometry().top(), screen.top());
    QCOMPARE(w.frameGeometry().center().x(), screen.center().x());
    // Read through Profile and not compared as bytes, since the file now holds the whole week as
    // well. value_or() turns a missing key into an empty text, which fails the comparison plainly.
    Profile stored = Profile::fromBytes(fileBytes());
    QCOMPARE(stored.value(programSection(), sizeStepKey()).value_or(QString()), QStringLiteral("3"));
    QCOMPARE(stored.value(programSection(), windowPlaceKey()).value_or(QString()), QStringLiteral("上中"));
    // Storing a size in a new file also writes the built-in week. Without it the periods would
    // read as 23:59:00 at the next start.
    QCOMPARE(scheduleFromProfile(stored), builtinSchedule());

    // Going back to the standard size is stored as "1"; the key is not removed.
    actionNamed(sizes, QStringLiteral("标准(&1)"))->trigger();
    actionNamed(places, QStringLiteral("左下(&2)"))->trigger();
    QCOMPARE(w.frameGeometry().left(), screen.left());
    QCOMPARE(w.frameGeometry().bottom(), screen.bottom() - 30);
    stored = Profile::fromBytes(fileBytes());
    QCOMPARE(stored.value(programSection(), sizeStepKey()).value_or(QString()), QStringLiteral("1"));
    QCOMPARE(stored.value(programSection(), windowPlaceKey()).value_or(QString()), QStringLiteral("左下"));
}

void tst_MainWindow::storedChoiceReadAtStart_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<int>("step");
    QTest::addColumn<WindowPlace>("place");

    QTest::newRow("2x bottom left") << QByteArray("大小=2\r\n位置=左下\r\n") << 2 << WindowPlace::BottomLeft;
    // Blanks around key and value and the quotes are stripped before the value is read.
    QTest::newRow("quoted, with blanks") << QByteArray("大小 = \"4\"\r\n位置=\t上中 \r\n") << 4
                                         << WindowPlace::TopCentre;
    // Neither "2.5" nor the top right is on offer, so both fall back on the defaults, each by
    // itself.
    QTest::newRow("written by hand, unreadable") << QByteArray("大小=2.5\r\n位置=右上\r\n") << 1
                                                 << WindowPlace::BottomRight;
    QTest::newRow("empty values") << QByteArray("大小=\r\n位置=\r\n") << 1 << WindowPlace::BottomRight;
}

void tst_MainWindow::storedChoiceReadAtStart()
{
    QFETCH(QByteArray, section);
    QFETCH(int, step);
    QFETCH(WindowPlace, place);

    const QByteArray file = "[星期1]\r\n第0节=10:00:00\r\n[Kavrel]\r\n" + section;
    writeIni(file);
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    // The chosen step and the one in use are asked for separately. They differ when the screen is
    // too small, which largestStepThatFits() tries.
    QCOMPARE(w.chosenSizeStep(), step);
    QCOMPARE(w.sizeStep(), step);
    QCOMPARE(w.windowPlace(), place);
    QCOMPARE(w.size(), QSize(174, 34) * step);
    // Placed again once the platform has given the window its frame.
    QTRY_COMPARE(w.frameGeometry().topLeft(),
                 placedPosition(place, QGuiApplication::primaryScreen()->geometry(), w.frameGeometry().size()));
    // Read, never rewritten.
    QCOMPARE(fileBytes(), file);
}

// Follows one choice of step 4 through a smaller screen, a tiny one and back. The choice has to be
// remembered apart from the step in use, or it would be lost on the first change.
void tst_MainWindow::largestStepThatFits()
{
    writeIni("[Kavrel]\r\n大小=4\r\n");
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    // Holds only where the test's own screen has room for 696 x 136 pixels with the frame and the
    // 30 pixels below.
    QCOMPARE(w.sizeStep(), 4);

    // A smaller screen: 3x is the largest that fits, and the menu says so.
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect original = screen->geometry();
    const QRect small(0, 0, 640, 480);
    emit screen->geometryChanged(small);
    QCOMPARE(w.sizeStep(), 3);
    // The choice stays at 4 while 3 is in use. The file, compared below, keeps the 4 too, because
    // a change of screen is no choice by the user.
    QCOMPARE(w.chosenSizeStep(), 4);
    QCOMPARE(w.frameGeometry().topLeft(), cornerPosition(small, w.frameGeometry().size()));
    QMenu *sizes = actionNamed(w.contextMenu(), QStringLiteral("大小(&Z)"))->menu();
    QVERIFY(actionNamed(sizes, QStringLiteral("3 倍(&3)"))->isChecked());
    QCOMPARE(fileBytes(), QByteArray("[Kavrel]\r\n大小=4\r\n"));

    // Smaller than even the 2x window: 标准, on the screen.
    const QRect tiny(0, 0, 320, 100);
    // Step 2 would be 348 pixels wide, more than 320, so the step falls to 1. The window has to
    // lie fully inside the 100 pixels of height, frame included.
    emit screen->geometryChanged(tiny);
    QCOMPARE(w.sizeStep(), 1);
    QVERIFY(tiny.contains(w.frameGeometry()));

    // The screen grows again: the chosen step comes back.
    emit screen->geometryChanged(original);
    // Possible only because the chosen step was kept through both changes.
    QCOMPARE(w.sizeStep(), 4);
    QCOMPARE(w.frameGeometry().topLeft(), cornerPosition(original, w.frameGeometry().size()));
}

// The expected colours are given as plain black or white, so that the rule is tested against fixed
// answers. The test then checks with contrastRatio() that the other colour would read no better.
void tst_MainWindow::textColour_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");

    QTest::newRow("white") << Colours::white << QColor(Qt::black);
    QTest::newRow("blue") << Colours::blue << QColor(Qt::white);
    QTest::newRow("yellow") << Colours::yellow << QColor(Qt::black);
    QTest::newRow("red") << Colours::red << QColor(Qt::black);
    QTest::newRow("the editor's green") << Colours::green << QColor(Qt::white);
    QTest::newRow("sky blue") << Colours::skyBlue << QColor(Qt::black);
    QTest::newRow("fuchsia") << Colours::fuchsia << QColor(Qt::black);
    QTest::newRow("lime") << Colours::lime << QColor(Qt::black);
    QTest::newRow("black") << QColor(Qt::black) << QColor(Qt::white);
    QTest::newRow("a dark title bar") << QColor(0, 84, 153) << QColor(Qt::white);
    // Either reads as well at a luminance of 0.179, between these two greys.
    QTest::newRow("grey 118, black wins") << QColor(118, 118, 118) << QColor(Qt::black);
    QTest::newRow("grey 117, white wins") << QColor(117, 117, 117) << QColor(Qt::white);
}

void tst_MainWindow::textColour()
{
    QFETCH(QColor, background);
    QFETCH(QColor, text);
    QCOMPARE(readableTextColour(background), text);
    const QColor other = text == Qt::black ? QColor(Qt::white) : QColor(Qt::black);
    // "At least as good" and not "better", because both colours could in principle read equally
    // well.
    QVERIFY(contrastRatio(text, background) >= contrastRatio(other, background));
}

void tst_MainWindow::fieldTextReadsOnEveryColour()
{
    // The contrast figures that show the rule's use: black on the blue band
    // is 2.44:1, white on it 8.59:1.
    QCOMPARE(qRound(contrastRatio(Qt::black, Colours::blue) * 100), 244);
    QCOMPARE(qRound(contrastRatio(Qt::white, Colours::blue) * 100), 859);
    QCOMPARE(qRound(contrastRatio(Qt::black, Qt::white) * 10), 210);

    Tfrm_main w(*m_store, m_clock);
    // Active and inactive are separate colour groups in a palette. The window spends much of its
    // time without the focus, so both have to get the readable colour.
    const auto text = [&w](QPalette::ColorGroup group) { return w.dstimer->palette().color(group, QPalette::Text); };
    // The initial colour, the system's, before the first tick.
    QCOMPARE(text(QPalette::Active), readableTextColour(fieldBackground(w.dstimer)));
    // Remembered before any colour is set, to show that changing the field's colours leaves the
    // selection's pair alone.
    const QColor highlighted = w.dstimer->palette().color(QPalette::Active, QPalette::HighlightedText);
    const QColor highlight = w.dstimer->palette().color(QPalette::Active, QPalette::Highlight);
    for (const QColor &colour : {Colours::white, Colours::blue, Colours::yellow, Colours::red}) {
        setFieldBackground(w.dstimer, colour);
        QCOMPARE(text(QPalette::Active), readableTextColour(colour));
        QCOMPARE(text(QPalette::Inactive), readableTextColour(colour));
        // The selected section keeps the style's highlight.
        QCOMPARE(w.dstimer->palette().color(QPalette::Active, QPalette::HighlightedText), highlighted);
        QCOMPARE(w.dstimer->palette().color(QPalette::Active, QPalette::Highlight), highlight);
    }

    // The tick paints the blue band with white digits.
    w.dstimer->setTime(QTime(0, 15, 1));
    // 0:15:01 becomes 0:15:00 in this tick, which turns the field blue and has to set the text
    // colour together with it.
    w.Timer1Timer();
    QCOMPARE(fieldBackground(w.dstimer), Colours::blue);
    QCOMPARE(text(QPalette::Active), QColor(Qt::white));
    // The digits are painted by the line edit inside the field, so the colour has to reach its
    // palette too.
    QCOMPARE(w.dstimer->findChild<QLineEdit *>()->palette().color(QPalette::Active, QPalette::Text),
             QColor(Qt::white));
}

void tst_MainWindow::wheelChangesNothing()
{
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QTime before = w.dstimer->time();
    auto *edit = w.dstimer->findChild<QLineEdit *>();
    QVERIFY(edit);
    w.dstimer->setFocus();
    // A notch each way over the field's text and over its spin arrows.
    for (QWidget *target : {static_cast<QWidget *>(edit), static_cast<QWidget *>(w.dstimer)}) {
        // For the field itself the point is 5 pixels from the right edge, where the spin arrows
        // are.
        const QPoint at = target == edit ? QPoint(10, 10) : QPoint(w.dstimer->width() - 5, 8);
        for (const int delta : {120, -120}) {
            // An angle delta of 120 is one notch of an ordinary wheel, and its sign gives the
            // direction. Each notch is checked on its own, so that up and down cannot cancel out.
            QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
            QCOMPARE(w.dstimer->time(), before);
        }
    }
    // The keyboard's arrows still step it, as the spin buttons do.
    QTest::keyClick(w.dstimer, Qt::Key_Up);
    // The hour is the current section, so one step is 3600 seconds.
    QCOMPARE(w.dstimer->time(), before.addSecs(3600));
    // The step the lower spin button makes. Taking the hour back shows that only the wheel is shut
    // off.
    w.dstimer->stepBy(-1);
    QCOMPARE(w.dstimer->time(), before);
}

void tst_MainWindow::qtTextsInChinese()
{
    // Has to come before the box is built, because the button texts are looked up in the
    // translation when the buttons are made.
    QVERIFY2(installQtTranslation(), "Qt's zh_CN translation (qt6-translations-l10n) is not installed");
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Kavrel"), QStringLiteral("保存"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    // The box names its buttons by their standard role only, so these texts come from Qt's
    // translation and not from the program.
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
}

void tst_MainWindow::fileDialogInChinese()
{
#ifdef Q_OS_WIN
    // The test reads the cells of Qt's own dialog, which the system's dialog does not have.
    QSKIP("the program opens the system's own file dialog on Windows");
#else
    // Whatever the system's locale (the suite runs in C): dates and sizes in
    // Chinese (China), and a folder's type, which Qt's Chinese lacks, too.
    QVERIFY(installQtTranslation());
    QTemporaryDir dir;
    // The folder is there for the type column, the file for size and date.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("课表")));
    QFile file(dir.filePath(QStringLiteral("Kavrel.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'x'));
    // The bytes are written out before the time is set, since a later write would change the
    // modification time again. setFileTime() also needs the file to be open.
    QVERIFY(file.flush());
    const QDateTime modified(QDate(2027, 1, 3), QTime(9, 5));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();

    QFileDialog dialog(nullptr, QStringLiteral("学校课表"), dir.path());
    // Only Qt's own dialog has the tree view and the model that are read below.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    formatFileDialogInChinese(dialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    QVERIFY(view);
    QAbstractItemModel *model = view->model();
    // Searches by name, because the order of the rows is not given. Columns 1, 2 and 3 are size,
    // type and date; a name that is not listed yet gives an empty text.
    const auto cell = [&](const QString &name, int column) {
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            if (model->index(row, 0, view->rootIndex()).data().toString() == name)
                return model->index(row, column, view->rootIndex()).data().toString();
        }
        return QString();
    };
    // The file model fills in its rows in the background, so the test has to wait until both
    // entries have arrived.
    QTRY_VERIFY(!cell(QStringLiteral("Kavrel.ini"), 3).isEmpty());
    QTRY_VERIFY(!cell(QStringLiteral("课表"), 2).isEmpty());
    QCOMPARE(cell(QStringLiteral("Kavrel.ini"), 3), chineseLocale().toString(modified, QLocale::ShortFormat));
    // A fixed text as well, so that the check does not rest only on chineseLocale(), which may be
    // what the dialog uses too: year first, month and day without leading zeros.
    QVERIFY(cell(QStringLiteral("Kavrel.ini"), 3).startsWith(QStringLiteral("2027/1/3")));
    QCOMPARE(cell(QStringLiteral("Kavrel.ini"), 1), chineseLocale().formattedDataSize(2048));
    QCOMPARE(cell(QStringLiteral("课表"), 2), QStringLiteral("文件夹"));
#endif
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
