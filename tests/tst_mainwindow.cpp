// SPDX-License-Identifier: MIT
// The countdown window as a teacher meets it: its face, start-up through
// FormShow, pausing, placement in the corner and the choice of platform.
#include "alert.h"
#include "appearance.h"
#include "clock.h"
#include "main.h"
#include "placement.h"
#include "platform.h"
#include "sysset.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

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

    void cornerPlacement_data();
    void cornerPlacement();
    void placedInTheCornerWhenShown();
    void followsScreenGeometry();

    void platformChoice_data();
    void platformChoice();

private:
    SettableClock m_clock;
};

void tst_MainWindow::init()
{
    endtimes = builtinSchedule();
    QFile::remove(iniBesideTest());
    m_clock.set(QDateTime(kMonday, QTime(17, 0)));
}

void tst_MainWindow::cleanup()
{
    QFile::remove(iniBesideTest());
}

void tst_MainWindow::windowFace()
{
    Tfrm_main w(m_clock);
    QCOMPARE(w.windowTitle(), QStringLiteral("Velnori"));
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
    QCOMPARE(w.palette().color(QPalette::Window), w.palette().color(QPalette::Button));
    QVERIFY(!w.windowIcon().isNull());
}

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

    Tfrm_main w(m_clock);
    auto *control = w.findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget(), &w);
    QCOMPARE(control->geometry(), geometry);
}

void tst_MainWindow::controls()
{
    Tfrm_main w(m_clock);

    QCOMPARE(w.dstimer->displayFormat(), QStringLiteral("H:mm:ss"));
    QCOMPARE(w.dstimer->time(), QTime(0, 45));
    QCOMPARE(w.dstimer->buttonSymbols(), QAbstractSpinBox::UpDownArrows);
    QVERIFY(!w.dstimer->isReadOnly());
    QCOMPARE(w.dstimer->font().pixelSize(), 21);
    QCOMPARE(w.dstimer->font().family(), cjkFamily());

    QVERIFY(w.CheckBox1->text().isEmpty());
    QVERIFY(w.CheckBox1->isChecked());
    QCOMPARE(background(w.CheckBox1), Colours::lime);
    QVERIFY(w.CheckBox1->autoFillBackground());

    QCOMPARE(w.BitBtn1->toolTip(), QStringLiteral("设置"));
    QVERIFY(!w.BitBtn1->icon().isNull());
    QCOMPARE(w.BitBtn1->iconSize(), QSize(22, 24));

    QCOMPARE(w.Timer1->interval(), 1000);
    QCOMPARE(w.Timer1->timerType(), Qt::PreciseTimer);
    QVERIFY(w.Timer1->isActive());
}

void tst_MainWindow::tabOrder()
{
    Tfrm_main w(m_clock);
    QCOMPARE(nextTabStop(w.dstimer), static_cast<QWidget *>(w.CheckBox1));
    QCOMPARE(nextTabStop(w.CheckBox1), static_cast<QWidget *>(w.BitBtn1));
}

void tst_MainWindow::fontCoversChinese()
{
    // Any face that stands in for 宋体 must cover Simplified Chinese; the
    // suite's machines have one installed.
    const QString family = cjkFamily();
    QVERIFY2(QFontDatabase::families().contains(family), qPrintable(family));
    QVERIFY2(QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese),
             qPrintable(family));

    Tfrm_main w(m_clock);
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
    QSet<QRgb> colours;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x)
            colours.insert(icon.pixel(x, y));
    }
    QVERIFY2(colours.size() <= 16, qPrintable(QString::number(colours.size())));

    Tfrm_main w(m_clock);
    // The picture's black pixels are masked out on the button.
    const QImage shown = w.BitBtn1->icon().pixmap(QSize(22, 24)).toImage();
    QCOMPARE(qAlpha(shown.pixel(0, 0)), 0);
}

void tst_MainWindow::startsInTheEvening()
{
    Program program(m_clock);
    Tfrm_main &w = program.main;
    w.show();
    w.Timer1->stop();
    QCOMPARE(w.dstimer->time(), QTime(6, 59));

    m_clock.advance(1000);
    w.Timer1Timer();
    QCOMPARE(w.dstimer->time(), QTime(6, 58, 59));
    QCOMPARE(fieldBackground(w.dstimer), Colours::white);

    // Nothing is written, at start or at exit.
    w.close();
    QVERIFY(!QFile::exists(iniBesideTest()));
}

void tst_MainWindow::startsAfterTheLastEntry()
{
    m_clock.set(QDateTime(kMonday, QTime(23, 59, 30)));
    Program program(m_clock);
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
    QCOMPARE(w.dstimer->time(), QTime(0, 0, 3));
    for (int tick = 0; tick < 3; ++tick) {
        m_clock.advance(1000);
        w.Timer1Timer();
    }
    QCOMPARE(m_clock.currentDate(), kMonday.addDays(1));
    QCOMPARE(m_clock.currentTime(), QTime(0, 0));
    QCOMPARE(weekday, 2);
    QCOMPARE(w.dstimer->time(), QTime(8, 45));
    QCOMPARE(fieldBackground(w.dstimer), Colours::white);
}

void tst_MainWindow::startLoadsTheScheduleFile()
{
    {
        QFile file(iniBesideTest());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[星期1]\r\n第0节=17:30:00\r\n").toUtf8());
    }
    Program program(m_clock);
    program.main.show();
    QCOMPARE(endtimes[1][0], QTime(17, 30));
    QCOMPARE(endtimes[1][1], QTime(23, 59));
    QCOMPARE(program.main.dstimer->time(), QTime(0, 30));
}

void tst_MainWindow::closingEndsTheProgram()
{
    Program program(m_clock);
    program.main.show();
    QTimer::singleShot(0, &program.main, &QWidget::close);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!program.sysset.isVisible());
    QVERIFY(!QFile::exists(iniBesideTest()));
}

void tst_MainWindow::pauseFreezesAFlash()
{
    Program program(m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Timer1->stop();
    w.Timer1->start();
    w.dstimer->setTime(QTime(0, 1, 40));
    for (int i = 0; i < 4; ++i)
        w.Timer1Timer();
    const QColor flash = fieldBackground(w.dstimer);
    QCOMPARE(flash, Colours::red);
    QCOMPARE(w.dstimer->time(), QTime(0, 1, 36));

    QTest::mouseClick(w.CheckBox1, Qt::LeftButton);
    QVERIFY(!w.CheckBox1->isChecked());
    QVERIFY(!w.Timer1->isActive());
    QCoreApplication::processEvents();
    QCOMPARE(w.dstimer->time(), QTime(0, 1, 36));
    QCOMPARE(fieldBackground(w.dstimer), flash);

    // Resuming counts on from the frozen value; the clock is not read.
    m_clock.advance(3600 * 1000);
    QTest::mouseClick(w.CheckBox1, Qt::LeftButton);
    QVERIFY(w.CheckBox1->isChecked());
    QVERIFY(w.Timer1->isActive());
    QCOMPARE(w.Timer1->interval(), 1000);
    w.Timer1->stop();
    w.Timer1Timer();
    QCOMPARE(w.dstimer->time(), QTime(0, 1, 35));
    QCOMPARE(fieldBackground(w.dstimer), Colours::blue);
}

void tst_MainWindow::handEditCountsOn()
{
    Program program(m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.Timer1->stop();

    // Type 0:03:00 into the field, section by section.
    w.dstimer->setFocus();
    w.dstimer->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClicks(w.dstimer, QStringLiteral("0"));
    w.dstimer->setSelectedSection(QDateTimeEdit::MinuteSection);
    QTest::keyClicks(w.dstimer, QStringLiteral("03"));
    w.dstimer->setSelectedSection(QDateTimeEdit::SecondSection);
    QTest::keyClicks(w.dstimer, QStringLiteral("00"));
    QCOMPARE(w.dstimer->time(), QTime(0, 3));

    w.Timer1Timer();
    QCOMPARE(w.dstimer->time(), QTime(0, 2, 59));
    QCOMPARE(fieldBackground(w.dstimer), Colours::red);
}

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

void tst_MainWindow::placedInTheCornerWhenShown()
{
    Program program(m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect outer = w.frameGeometry();
    QCOMPARE(outer.right(), screen.right());
    QCOMPARE(outer.bottom(), screen.bottom() - 30);
}

void tst_MainWindow::followsScreenGeometry()
{
    Program program(m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // A projector plugged in or a new resolution: the screen reports its new
    // geometry and the window goes to the new corner.
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect larger(0, 0, 1920, 1080);
    emit screen->geometryChanged(larger);
    QCOMPARE(w.frameGeometry().topLeft(), cornerPosition(larger, w.frameGeometry().size()));

    const QRect smaller(0, 0, 640, 480);
    emit screen->geometryChanged(smaller);
    QCOMPARE(w.frameGeometry().topLeft(), cornerPosition(smaller, w.frameGeometry().size()));
}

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
    QCOMPARE(platformOverride(qpa, argument, session, wayland, display), chosen);
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
