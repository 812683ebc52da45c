// SPDX-License-Identifier: MIT
// The schedule editor dialog: its face, the keyboard, loading a weekday
// into the fields, a whole time typed over a field, saving and the
// countdown's re-aim after it, the eighth item, and how it lives beside the
// ticking countdown.
#include "alert.h"
#include "appearance.h"
#include "clock.h"
#include "main.h"
#include "placement.h"
#include "platform.h"
#include "schedulefile.h"
#include "sysset.h"
#include "testsupport.h"

#include <memory>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

// The path can hold a plain file after a save or a folder after failingSave. QFile::remove does
// not delete a folder, so removeRecursively takes that case; an absent path is fine for both.
void removeIni()
{
    QFile::remove(iniBesideTest());
    QDir(iniBesideTest()).removeRecursively();
}

} // namespace

class tst_Sysset : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and again before each data row, as cleanup() runs after them.
    void init();
    void cleanup();

    void dialogFace();
    void weekdayList();
    void weekdayDropDownOpensBelow_data();
    void weekdayDropDownOpensBelow();
    void rows_data();
    void rows();
    void buttons();
    void focusOrder();
    void enterAndEscapeDoNothing_data();
    void enterAndEscapeDoNothing();

    void firstOpeningShowsSunday();
    void saveMonday();
    void changeDroppedByAnotherWeekday();
    void changeDroppedByClosing();
    void saveReaimsTheCountdown_data();
    void saveReaimsTheCountdown();
    void typedOverTheWholeText_data();
    void typedOverTheWholeText();
    void failingSave();
    void othersEditsKept();
    void othersEditsNotTakenByAFailingSave();
    void eighthItemHasNoRow();
    void countdownTicksWhileOpen();
    void saveOverADamagedFile_data();
    void saveOverADamagedFile();
    void fileReadAgainOnceReadable_data();
    void fileReadAgainOnceReadable();
    void saveAfterAFailedRead_data();
    void saveAfterAFailedRead();

private:
    SettableClock m_clock;
    std::unique_ptr<ScheduleStore> m_store = std::make_unique<ScheduleStore>();
};

void tst_Sysset::init()
{
    m_store = std::make_unique<ScheduleStore>();
    removeIni();
    m_clock.set(QDateTime(kMonday, QTime(8, 0)));
}

// Called even when a test has failed halfway, so a file or folder left at that point does not
// reach the next test.
void tst_Sysset::cleanup()
{
    removeIni();
}

void tst_Sysset::dialogFace()
{
    Tfrm_sysset d(*m_store);
    QCOMPARE(d.windowTitle(), QStringLiteral("设置"));
    QCOMPARE(d.minimumSize(), QSize(175, 424));
    QCOMPARE(d.maximumSize(), QSize(175, 424));
    const Qt::WindowFlags flags = d.windowFlags();
    QVERIFY(flags.testFlag(Qt::Dialog));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    QCOMPARE(d.palette().color(QPalette::Window), d.palette().color(QPalette::Button));

    QCOMPARE(d.font().pixelSize(), 14);
    QCOMPARE(d.font().family(), cjkFamily());
    for (QWidget *child : d.findChildren<QWidget *>())
        QCOMPARE(child->font().pixelSize(), 14);

    QCOMPARE(d.GroupBox1->title(), QStringLiteral("每节课下课时间："));
    QCOMPARE(d.GroupBox1->parentWidget(), &d);
    QCOMPARE(d.GroupBox1->geometry(), QRect(4, 2, 169, 381));
    QVERIFY(d.GroupBox2->title().isEmpty());
    QCOMPARE(d.GroupBox2->parentWidget(), d.GroupBox1);
    QCOMPARE(d.GroupBox2->geometry(), QRect(4, 52, 161, 325));
}

void tst_Sysset::weekdayList()
{
    Tfrm_sysset d(*m_store);
    QCOMPARE(d.cb_w->parentWidget(), d.GroupBox1);
    QCOMPARE(d.cb_w->geometry(), QRect(14, 22, 145, 22));
    QVERIFY(!d.cb_w->isEditable());
    const QStringList items = {
        QStringLiteral("星期日"), QStringLiteral("星期一"), QStringLiteral("星期二"),
        QStringLiteral("星期三"), QStringLiteral("星期四"), QStringLiteral("星期五"),
        QStringLiteral("星期六"), QString(),
    };
    QCOMPARE(d.cb_w->count(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        QCOMPARE(d.cb_w->itemText(i), items.at(i));
        QCOMPARE(d.cb_w->itemData(i, Qt::SizeHintRole).toSize().height(), 14);
    }
    QCOMPARE(d.cb_w->currentIndex(), 0);
}

void tst_Sysset::weekdayDropDownOpensBelow_data()
{
    QTest::addColumn<QString>("style");
    for (const QString &style : QStyleFactory::keys())
        QTest::newRow(qPrintable(style)) << style;
}

void tst_Sysset::weekdayDropDownOpensBelow()
{
    // Open on Wednesday: a pop-up that puts the current day over the field
    // would open three items above it.
    QFETCH(QString, style);
    const QString previousName = QApplication::style()->objectName();
    QApplication::setStyle(QStyleFactory::create(style));
    {
        Tfrm_sysset d(*m_store);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.cb_w->setCurrentIndex(3);
        d.cb_w->showPopup();
        QAbstractItemView *view = d.cb_w->view();
        QWidget *popup = view->window();
        QTRY_VERIFY(popup->isVisible());

        // As drawn: eight items 14 pixels apart, in a list no taller than
        // them and its frame...
        for (int i = 0; i < d.cb_w->count(); ++i)
            QCOMPARE(view->visualRect(view->model()->index(i, 0)).height(), 14);
        QCOMPARE(view->viewport()->height(), 8 * 14);
        QVERIFY2(popup->height() <= 8 * 14 + 2 * 3,
                 qPrintable(QStringLiteral("the pop-up is %1 pixels high").arg(popup->height())));
        // ...opening right below the field, its days where they are aimed at.
        const QPoint fieldBottomLeft = d.cb_w->mapToGlobal(d.cb_w->rect().bottomLeft());
        QVERIFY2(popup->geometry().top() >= fieldBottomLeft.y() && popup->geometry().top() <= fieldBottomLeft.y() + 2,
                 qPrintable(QStringLiteral("the pop-up's top is at %1, the field's bottom at %2")
                                .arg(popup->geometry().top())
                                .arg(fieldBottomLeft.y())));
        QCOMPARE(view->indexAt(view->viewport()->mapFromGlobal(QPoint(fieldBottomLeft.x() + 20, fieldBottomLeft.y() + 20)))
                     .row(),
                 1);
        d.cb_w->hidePopup();
    }
    QApplication::setStyle(QStyleFactory::create(previousName));
}

void tst_Sysset::rows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("labelTop");
    QTest::addColumn<int>("fieldTop");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QTime>("initial");

    // A default-constructed QColor is invalid, and rows() tests isValid() to tell a coloured
    // caption from a plain one.
    const QColor own; // the group's own background
    const struct {
        int labelTop;
        int fieldTop;
        QColor colour;
        // The built-in end time. The dialog opens on Sunday, so these are the values of row 0 of a
        // fresh table.
        QTime initial;
    } rows[] = {
        {18, 12, Colours::green, QTime(8, 45)},
        {44, 38, Colours::skyBlue, QTime(9, 40)},
        {70, 64, activeTitleBarColour(), QTime(10, 45)},
        {96, 90, Colours::fuchsia, QTime(11, 40)},
        {122, 116, Colours::blue, QTime(14, 45)},
        {148, 142, Colours::yellow, QTime(15, 40)},
        {174, 168, Colours::lime, QTime(16, 35)},
        {200, 194, Colours::red, QTime(23, 59)},
        {224, 218, own, QTime(23, 59)},
        {250, 244, own, QTime(23, 59)},
        {276, 270, own, QTime(23, 59)},
        {302, 296, own, QTime(23, 59)},
    };
    // Row numbers start at 1 to match the captions. Each field sits 6 pixels above its label, as
    // in 18 and 12; rows are 26 pixels apart except for the 24 between the eighth and the ninth.
    for (int i = 0; i < int(std::size(rows)); ++i) {
        QTest::addRow("row %d", i + 1)
            << i + 1 << rows[i].labelTop << rows[i].fieldTop << rows[i].colour << rows[i].initial;
    }
}

void tst_Sysset::rows()
{
    QFETCH(int, row);
    QFETCH(int, labelTop);
    QFETCH(int, fieldTop);
    QFETCH(QColor, colour);
    QFETCH(QTime, initial);

    Tfrm_sysset d(*m_store);
    auto *label = d.findChild<QLabel *>(QStringLiteral("Label%1").arg(row));
    QVERIFY(label);
    QCOMPARE(label->parentWidget(), d.GroupBox2);
    QCOMPARE(label->text(), QStringLiteral("第%1节：").arg(row));
    QCOMPARE(label->geometry(), QRect(12, labelTop, 57, 13));
    QCOMPARE(label->minimumSize(), QSize(57, 13));
    QCOMPARE(label->maximumSize(), QSize(57, 13));
    if (colour.isValid()) {
        QVERIFY(label->autoFillBackground());
        QCOMPARE(background(label), colour);
        // Black or white, whichever reads better on the caption's colour.
        const QColor text = label->palette().color(QPalette::Active, label->foregroundRole());
        const QColor other = text == Qt::black ? QColor(Qt::white) : QColor(Qt::black);
        QVERIFY(text == Qt::black || text == Qt::white);
        QVERIFY(contrastRatio(text, colour) >= contrastRatio(other, colour));
    } else {
        QVERIFY(!label->autoFillBackground());
    }

    auto *field = d.findChild<QTimeEdit *>(QStringLiteral("t%1").arg(row - 1));
    QVERIFY(field);
    QCOMPARE(field, d.t(row - 1));
    QCOMPARE(field->parentWidget(), d.GroupBox2);
    QCOMPARE(field->geometry(), QRect(72, fieldTop, 81, 22));
    QCOMPARE(field->displayFormat(), QStringLiteral("H:mm:ss"));
    QCOMPARE(field->buttonSymbols(), QAbstractSpinBox::UpDownArrows);
    QCOMPARE(field->time(), initial);
}

void tst_Sysset::buttons()
{
    Tfrm_sysset d(*m_store);
    QCOMPARE(d.Button1->text(), QStringLiteral("保存"));
    QCOMPARE(d.Button1->geometry(), QRect(22, 390, 59, 25));
    QCOMPARE(d.Button2->text(), QStringLiteral("关闭"));
    QCOMPARE(d.Button2->geometry(), QRect(90, 390, 59, 25));
    for (QPushButton *button : {d.Button1, d.Button2}) {
        QCOMPARE(button->parentWidget(), &d);
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }
}

void tst_Sysset::focusOrder()
{
    Tfrm_sysset d(*m_store);
    QList<QWidget *> order = {d.cb_w};
    for (int k = 0; k < kPeriods; ++k)
        order.append(d.t(k));
    order << d.Button1 << d.Button2;
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        QCOMPARE(nextTabStop(order.at(i)), order.at(i + 1));
}

void tst_Sysset::enterAndEscapeDoNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");

    // Four places for the focus times three keys gives twelve rows. Buttons, a time field and the
    // combo box handle keys differently, so each kind is tried.
    for (const auto &focus : {QStringLiteral("Button1"), QStringLiteral("Button2"), QStringLiteral("t0"), QStringLiteral("cb_w")}) {
        QTest::addRow("Return on %s", qPrintable(focus)) << int(Qt::Key_Return) << focus;
        QTest::addRow("Enter on %s", qPrintable(focus)) << int(Qt::Key_Enter) << focus;
        QTest::addRow("Escape on %s", qPrintable(focus)) << int(Qt::Key_Escape) << focus;
    }
}

void tst_Sysset::enterAndEscapeDoNothing()
{
    QFETCH(int, key);
    QFETCH(QString, focus);

    Tfrm_sysset d(*m_store);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QSignalSpy saved(d.Button1, &QPushButton::clicked);
    QSignalSpy closed(d.Button2, &QPushButton::clicked);
    QSignalSpy finished(&d, &QDialog::finished);

    auto *target = d.findChild<QWidget *>(focus);
    QVERIFY(target);
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key));

    QVERIFY(d.isVisible());
    QCOMPARE(saved.count(), 0);
    QCOMPARE(closed.count(), 0);
    QCOMPARE(finished.count(), 0);
    QVERIFY(!QFile::exists(iniBesideTest()));
}

void tst_Sysset::firstOpeningShowsSunday()
{
    m_store->endtimes[0][0] = QTime(7, 10);
    m_store->endtimes[0][11] = QTime(21, 0);
    Program program(*m_store, m_clock);

    bool checked = false;
    QObject scope; // owns the watches below
    whenModal<Tfrm_sysset>(&scope, [&](Tfrm_sysset *d) {
        checked = d->cb_w->currentIndex() == 0 && d->t(0)->time() == QTime(7, 10)
            && d->t(11)->time() == QTime(21, 0) && d->t(1)->time() == QTime(9, 40);
        d->Button2->click();
    });
    program.main.BitBtn1Click();
    QVERIFY(checked);
    QVERIFY(!program.sysset.isVisible());
    QVERIFY(!QFile::exists(iniBesideTest()));
    // It stood in the middle of the screen.
    QCOMPARE(program.sysset.frameGeometry().topLeft(),
             centredPosition(QGuiApplication::primaryScreen()->geometry(), program.sysset.frameGeometry().size()));
}

void tst_Sysset::saveMonday()
{
    Program program(*m_store, m_clock);

    QString message;
    QString title;
    QMessageBox::StandardButtons buttons;
    bool stayedOpen = false;
    QObject scope; // owns the watches below
    whenModal<Tfrm_sysset>(&scope, [&](Tfrm_sysset *d) {
        d->cb_w->setCurrentIndex(1);
        d->t(0)->setTime(QTime(7, 50));
        whenModal<QMessageBox>(&scope, [&](QMessageBox *box) {
            message = box->text();
            title = box->windowTitle();
            buttons = box->standardButtons();
            box->button(QMessageBox::Ok)->click();
        });
        d->Button1->click();
        stayedOpen = d->isVisible();
        d->Button2->click();
    });
    program.main.BitBtn1Click();

    QCOMPARE(message, QStringLiteral("保存【星期一】第节课下课时间成功"));
    QCOMPARE(title, QCoreApplication::applicationName());
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(stayedOpen);
    QCOMPARE(m_store->endtimes[1][0], QTime(7, 50));
    QCOMPARE(m_store->endtimes[1][1], QTime(9, 40));
    QCOMPARE(m_store->endtimes[0][0], QTime(8, 45));

    // The whole table went to the file, in GBK.
    QFile file(iniBesideTest());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.contains(QByteArray("\xd0\xc7\xc6\xda" "1]\r\n\xb5\xda" "0\xbd\xda=7:50:00\r\n")));
    for (int row = 0; row < kWeekdays; ++row) {
        QVERIFY(bytes.contains(QByteArray('[' + gbk(sectionName(row)) + ']')));
        for (int column = 0; column < kPeriods; ++column)
            QCOMPARE(bytes.count(QByteArray('\n' + gbk(keyName(column)) + '=')), kWeekdays);
    }
    QCOMPARE(loadSchedule(iniBesideTest()), m_store->endtimes);
}

void tst_Sysset::changeDroppedByAnotherWeekday()
{
    Tfrm_sysset d(*m_store);
    d.show();
    d.cb_w->setCurrentIndex(1);
    d.t(3)->setTime(QTime(12, 0));
    d.cb_w->setCurrentIndex(2);
    d.cb_w->setCurrentIndex(1);
    QCOMPARE(d.t(3)->time(), QTime(11, 40));
    QCOMPARE(m_store->endtimes[1][3], QTime(11, 40));
}

void tst_Sysset::changeDroppedByClosing()
{
    Program program(*m_store, m_clock);
    QObject scope; // owns the watches below
    whenModal<Tfrm_sysset>(&scope, [](Tfrm_sysset *d) {
        d->cb_w->setCurrentIndex(3);
        d->t(0)->setTime(QTime(6, 0));
        d->close(); // the title bar's close button
    });
    program.main.BitBtn1Click();

    // Reopened, the dialog keeps Wednesday and shows what the table holds.
    QTime shown;
    int selected = -1;
    whenModal<Tfrm_sysset>(&scope, [&](Tfrm_sysset *d) {
        selected = d->cb_w->currentIndex();
        shown = d->t(0)->time();
        d->Button2->click();
    });
    program.main.BitBtn1Click();
    QCOMPARE(selected, 3);
    QCOMPARE(shown, QTime(8, 45));
    QCOMPARE(m_store->endtimes[3][0], QTime(8, 45));
    QVERIFY(!QFile::exists(iniBesideTest()));
}

void tst_Sysset::saveReaimsTheCountdown_data()
{
    QTest::addColumn<int>("row");     // the weekday saved
    QTest::addColumn<int>("follows"); // 今天按, or -1
    QTest::addColumn<QTime>("typed"); // typed into the countdown first, or invalid
    QTest::addColumn<QTime>("after");

    // Monday 8:44:50: 0:00:10 to 8:45:00; the save moves the row's 8:45:00 to 9:00:00.
    QTest::newRow("today's row") << 1 << -1 << QTime() << QTime(0, 15, 10);
    QTest::newRow("another day's row") << 2 << -1 << QTime() << QTime(0, 0, 10);
    QTest::newRow("today taught as Tuesday, Tuesday's row") << 2 << 2 << QTime() << QTime(0, 15, 10);
    QTest::newRow("today taught as Tuesday, Monday's row") << 1 << 2 << QTime() << QTime(0, 0, 10);
    QTest::newRow("a typed time runs on") << 1 << -1 << QTime(0, 5) << QTime(0, 5);
}

void tst_Sysset::saveReaimsTheCountdown()
{
    QFETCH(int, row);
    QFETCH(int, follows);
    QFETCH(QTime, typed);
    QFETCH(QTime, after);

    m_clock.set(QDateTime(kMonday, QTime(8, 44, 50)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    w.Timer1->stop();
    if (follows >= 0)
        w.followWeekday(follows);
    QCOMPARE(w.dstimer->time(), QTime(0, 0, 10));
    if (typed.isValid()) {
        w.dstimer->setFocus();
        QTest::keyClick(w.dstimer, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w.dstimer, typed.toString(QStringLiteral("H:mm:ss")));
        QTest::keyClick(w.dstimer, Qt::Key_Return);
        QVERIFY(w.runsTypedTime());
    }

    Tfrm_sysset &d = program.sysset;
    d.show();
    d.cb_w->setCurrentIndex(row);
    d.t(0)->setTime(QTime(9, 0));
    QObject scope; // owns the watches below
    whenModal<QMessageBox>(&scope, [](QMessageBox *box) { box->accept(); });
    d.Button1->click();
    d.close();
    QCOMPARE(w.dstimer->time(), after);
    QCOMPARE(w.runsTypedTime(), typed.isValid());

    // It counts on from there.
    m_clock.advance(1000);
    w.Timer1Timer();
    QCOMPARE(w.dstimer->time(), after.addSecs(-1));
}

void tst_Sysset::typedOverTheWholeText_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("tab"); // Tab, else 保存 pressed from the field
    QTest::addColumn<QTime>("saved"); // invalid: nothing saved

    QTest::newRow("7:50:00 over 8:45:00, Tab") << 0 << QStringLiteral("7:50:00") << true << QTime(7, 50);
    QTest::newRow("17:25:00 over 23:59:00, Tab") << 7 << QStringLiteral("17:25:00") << true << QTime(17, 25);
    QTest::newRow("7:50 and straight to 保存") << 0 << QStringLiteral("7:50") << false << QTime(7, 50);
    QTest::newRow("no time: refused, nothing saved") << 0 << QStringLiteral("7:5") << false << QTime();
    QTest::newRow("refused on Tab, then 保存") << 0 << QStringLiteral("8:4") << true << QTime();
}

void tst_Sysset::typedOverTheWholeText()
{
    QFETCH(int, column);
    QFETCH(QString, keys);
    QFETCH(bool, tab);
    QFETCH(QTime, saved);

    Tfrm_sysset d(*m_store);
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    d.cb_w->setCurrentIndex(1);
    const QTime before = d.t(column)->time();
    d.t(column)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(d.t(column), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(d.t(column), keys);
    if (tab)
        QTest::keyClick(d.t(column), Qt::Key_Tab);
    bool told = false;
    QObject scope; // owns the watch below
    whenModal<QMessageBox>(&scope, [&told](QMessageBox *box) {
        told = true;
        box->accept();
    });
    // As 保存's shortcut would press it, the field keeping the focus.
    d.Button1Click();

    QCOMPARE(told, saved.isValid());
    QCOMPARE(d.t(column)->time(), saved.isValid() ? saved : before);
    QCOMPARE(d.t(column)->isRefusing(), !saved.isValid());
    if (saved.isValid()) {
        QCOMPARE(m_store->endtimes[1][static_cast<std::size_t>(column)], saved);
        QCOMPARE(loadSchedule(iniBesideTest())[1][static_cast<std::size_t>(column)], saved);
    } else {
        QVERIFY(!QFile::exists(iniBesideTest()));
    }
}

void tst_Sysset::failingSave()
{
    // A folder where the file should be cannot be written, even by root.
    QVERIFY(QDir().mkpath(iniBesideTest()));
    Program program(*m_store, m_clock);
    Tfrm_sysset &d = program.sysset;
    d.show();
    d.cb_w->setCurrentIndex(2);
    d.t(5)->setTime(QTime(15, 50));

    QString error;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int boxes = 0;
    QObject scope; // owns the watches below
    whenModal<QMessageBox>(&scope, [&](QMessageBox *box) {
        ++boxes;
        error = box->text();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
        // A confirmation after the error would be a second box.
        whenModal<QMessageBox>(&scope, [&](QMessageBox *second) {
            ++boxes;
            second->accept();
        });
    });
    d.Button1->click();
    QCoreApplication::processEvents();

    QCOMPARE(error, QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(iniBesideTest())));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(boxes, 1);
    QVERIFY(d.isVisible());
    // The row holds the new values; the countdown will use them.
    QCOMPARE(m_store->endtimes[2][5], QTime(15, 50));
    QVERIFY(QFileInfo(iniBesideTest()).isDir());
}

namespace {

// Saves Monday's first period as 7:50:00 through the dialog, answering
// whatever box comes up; returns its text.
QString saveMondayAs750(Tfrm_sysset &d)
{
    d.show();
    d.cb_w->setCurrentIndex(1);
    d.t(0)->setTime(QTime(7, 50));
    QString text;
    // Destroyed on return, so no watch is left that still refers to the local text. If no box came
    // up, the returned text is empty.
    QObject scope; // owns the watch below
    whenModal<QMessageBox>(&scope, [&](QMessageBox *box) {
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    d.Button1->click();
    return text;
}

// The file as someone else leaves it: Tuesday's first and Saturday's last
// period changed, by hand, after the program read it.
void editBehindTheProgramsBack()
{
    // Needs a schedule file that already exists, and has to be called after readini(), or the
    // program would have read these changes itself.
    Schedule theirs = loadSchedule(iniBesideTest());
    theirs[2][0] = QTime(7, 5);
    theirs[6][11] = QTime(20, 0);
    theirs[1][0] = QTime(9, 0); // the row being saved: the dialog's wins
    saveSchedule(iniBesideTest(), theirs);
}

} // namespace

void tst_Sysset::othersEditsKept()
{
    saveSchedule(iniBesideTest(), builtinSchedule());
    Program program(*m_store, m_clock);
    program.sysset.readini();
    editBehindTheProgramsBack();

    QCOMPARE(saveMondayAs750(program.sysset), QStringLiteral("保存【星期一】第节课下课时间成功"));
    Schedule expected = builtinSchedule();
    expected[1][0] = QTime(7, 50);
    expected[2][0] = QTime(7, 5);
    expected[6][11] = QTime(20, 0);
    QCOMPARE(loadSchedule(iniBesideTest()), expected);
    // The countdown follows the file.
    QCOMPARE(m_store->endtimes, expected);

    // Saved by this program, the file is again what it last wrote: the next
    // save writes m_store->endtimes as it is.
    m_store->endtimes[3][3] = QTime(10, 33);
    expected[3][3] = QTime(10, 33);
    saveMondayAs750(program.sysset);
    QCOMPARE(loadSchedule(iniBesideTest()), expected);
}

// A save that fails takes nothing from the file into m_store->endtimes: only the
// dialog's row holds its new values, as after any failing save.
void tst_Sysset::othersEditsNotTakenByAFailingSave()
{
    saveSchedule(iniBesideTest(), builtinSchedule());
    Program program(*m_store, m_clock);
    program.sysset.readini();
    editBehindTheProgramsBack();
    // Over the size limit, sparse: refused by any user, root included.
    QVERIFY(QFile::resize(iniBesideTest(), kMaxScheduleFileSize + 1));

    QCOMPARE(saveMondayAs750(program.sysset),
             QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(iniBesideTest())));
    Schedule expected = builtinSchedule();
    expected[1][0] = QTime(7, 50);
    QCOMPARE(m_store->endtimes, expected);
    QCOMPARE(QFileInfo(iniBesideTest()).size(), kMaxScheduleFileSize + 1);
}

void tst_Sysset::eighthItemHasNoRow()
{
    Tfrm_sysset d(*m_store);
    d.show();
    const Schedule before = m_store->endtimes;
    d.cb_w->setCurrentIndex(7);
    for (int k = 0; k < kPeriods; ++k)
        QVERIFY(!d.t(k)->isEnabled());
    QVERIFY(!d.Button1->isEnabled());
    QVERIFY(d.Button2->isEnabled());
    d.Button1Click();
    QCOMPARE(m_store->endtimes, before);
    QVERIFY(!QFile::exists(iniBesideTest()));

    d.cb_w->setCurrentIndex(4);
    for (int k = 0; k < kPeriods; ++k)
        QVERIFY(d.t(k)->isEnabled());
    QVERIFY(d.Button1->isEnabled());
    QCOMPARE(d.t(0)->time(), m_store->endtimes[4][0]);
}

void tst_Sysset::countdownTicksWhileOpen()
{
    m_clock.set(QDateTime(kMonday, QTime(8, 0)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    const QTime before = w.dstimer->time();

    // The real timer delivers its ticks through the dialog's modal loop. A
    // short interval, started once the dialog is up, brings the first one in
    // milliseconds; it closes the dialog after the countdown's own handler
    // has run. Should no tick come, the dialog closes after five seconds.
    bool ticked = false;
    QObject scope; // owns the watches below
    whenModal<Tfrm_sysset>(&scope, [&](Tfrm_sysset *d) {
        QObject::connect(w.Timer1, &QTimer::timeout, d, [&ticked, d] {
            if (ticked)
                return;
            ticked = true;
            d->Button2->click();
        });
        QTimer::singleShot(5000, d, &QDialog::reject);
        w.Timer1->start(10);
    });
    w.BitBtn1Click();
    QVERIFY(ticked);
    QVERIFY(w.dstimer->time() < before);
}

namespace {

// A week whose Monday holds all twelve entries and whose Tuesday holds one.
QByteArray fullMonday()
{
    QString text = QStringLiteral("[星期1]\r\n");
    for (int k = 0; k < kPeriods; ++k)
        text += QStringLiteral("第%1节=%2:10:00\r\n").arg(k).arg(k + 8);
    return (text + QStringLiteral("[星期2]\r\n第0节=9:05:00\r\n")).toUtf8();
}

// Opens the editor from the countdown, types Monday's first entry as 7:50
// and saves; returns what the box said and what the fields showed before.
QString saveMondayFromTheMenu(Program &program, ScheduleRow *shown = nullptr)
{
    QString text;
    QObject scope;
    whenModal<Tfrm_sysset>(&scope, [&](Tfrm_sysset *d) {
        d->cb_w->setCurrentIndex(1);
        if (shown) {
            for (int k = 0; k < kPeriods; ++k)
                (*shown)[static_cast<std::size_t>(k)] = d->t(k)->time();
        }
        d->t(0)->setTime(QTime(7, 50));
        whenModal<QMessageBox>(&scope, [&text, d](QMessageBox *box) {
            text = box->text();
            box->accept();
            d->Button2->click();
        });
        d->Button1->click();
    });
    program.main.BitBtn1Click();
    return text;
}

} // namespace

void tst_Sysset::saveOverADamagedFile_data()
{
    QTest::addColumn<QByteArray>("damage");
    QTest::newRow("zero-filled") << QByteArray(2048, '\0');
    QTest::newRow("cut") << fullMonday().left(30);
    QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1A\n\xFF\xFE garbage");
}

// A save over a file damaged after a good read (a failed copy, a power cut)
// takes the rows it does not change from that read: never 23:59:00 for a
// day it could not read.
void tst_Sysset::saveOverADamagedFile()
{
    QFETCH(QByteArray, damage);
    QVERIFY(writeFile(iniBesideTest(), fullMonday()));
    Program program(*m_store, m_clock);
    program.main.show();
    QVERIFY(writeFile(iniBesideTest(), damage));

    ScheduleRow shown {};
    QCOMPARE(saveMondayFromTheMenu(program, &shown), QStringLiteral("保存【星期一】第节课下课时间成功"));
    const Schedule saved = loadSchedule(iniBesideTest());
    QCOMPARE(saved[1][0], QTime(7, 50));
    // The day edited too: the fields showed the read the save builds on.
    for (int k = 1; k < kPeriods; ++k)
        QCOMPARE(saved[1][static_cast<std::size_t>(k)], QTime(k + 8, 10));
    QCOMPARE(shown[11], QTime(19, 10));
    QCOMPARE(saved[2][0], QTime(9, 5));
    QCOMPARE(saved[0][0], QTime(23, 59));
    QVERIFY(readFile(iniBesideTest()).startsWith("[星期1]"));
}

void tst_Sysset::fileReadAgainOnceReadable_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("failing");
    QTest::newRow("a folder at the path") << QStringLiteral("folder") << true;
    QTest::newRow("over the size limit") << QStringLiteral("huge") << true;
    QTest::newRow("empty, filled a moment later") << QStringLiteral("empty") << false;
}

// The local file unreadable or empty at start (another program holding or
// writing it), then good: the minute's look on the countdown's tick reads
// it again, the countdown follows it, and a save of one field keeps the
// other eleven.
void tst_Sysset::fileReadAgainOnceReadable()
{
    QFETCH(QString, start);
    QFETCH(bool, failing);
    if (start == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(iniBesideTest()));
    } else if (start == QLatin1String("huge")) {
        QVERIFY(writeFile(iniBesideTest(), fullMonday()));
        QVERIFY(QFile::resize(iniBesideTest(), kMaxScheduleFileSize + 1));
    } else {
        QVERIFY(writeFile(iniBesideTest(), QByteArray()));
    }
    m_clock.set(QDateTime(kMonday, QTime(8, 0)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    QCOMPARE(m_store->endtimes[1][0], QTime(23, 59));
    QCOMPARE(w.dstimer->toolTip(), failing ? QStringLiteral("本机课表无法读取") : QString());
    const auto menuSays = [&w] {
        const QList<QAction *> actions = w.contextMenu()->actions();
        return std::any_of(actions.begin(), actions.end(), [](const QAction *action) {
            return action->isVisible() && action->text() == QStringLiteral("本机课表无法读取");
        });
    };
    QCOMPARE(menuSays(), failing);

    removeIni();
    QVERIFY(writeFile(iniBesideTest(), fullMonday()));
    for (int tick = 0; tick < 60; ++tick) {
        m_clock.advance(1000);
        w.Timer1Timer();
    }
    QCOMPARE(m_store->endtimes[1][0], QTime(8, 10));
    QCOMPARE(w.dstimer->time(), QTime(0, 9));
    QCOMPARE(w.dstimer->toolTip(), QString());
    QVERIFY(!menuSays());

    ScheduleRow shown {};
    QCOMPARE(saveMondayFromTheMenu(program, &shown), QStringLiteral("保存【星期一】第节课下课时间成功"));
    QCOMPARE(shown[11], QTime(19, 10));
    const Schedule saved = loadSchedule(iniBesideTest());
    QCOMPARE(saved[1][0], QTime(7, 50));
    for (int k = 1; k < kPeriods; ++k)
        QCOMPARE(saved[1][static_cast<std::size_t>(k)], QTime(k + 8, 10));
    QCOMPARE(saved[2][0], QTime(9, 5));
}

void tst_Sysset::saveAfterAFailedRead_data()
{
    QTest::addColumn<bool>("readWellFirst");
    QTest::newRow("held at start") << false;
    QTest::newRow("held after a good read") << true;
}

// The local file held by another program (a folder stands in) when 设置
// opens, and free again with that program's rows by 保存: the fields show
// no read of those rows, so the save writes none of them, and says so.
void tst_Sysset::saveAfterAFailedRead()
{
    QFETCH(bool, readWellFirst);
    if (readWellFirst)
        QVERIFY(writeFile(iniBesideTest(), fullMonday()));
    else
        QVERIFY(QDir().mkdir(iniBesideTest()));
    Program program(*m_store, m_clock);
    program.main.show();
    if (readWellFirst) {
        removeIni();
        QVERIFY(QDir().mkdir(iniBesideTest()));
    }
    const QByteArray theirs = QByteArray(fullMonday()).replace("第1节=9:10:00", "第1节=12:34:00");

    QString text;
    QObject scope;
    whenModal<Tfrm_sysset>(&scope, [&](Tfrm_sysset *d) {
        d->cb_w->setCurrentIndex(1);
        removeIni();
        QVERIFY(writeFile(iniBesideTest(), theirs));
        d->t(0)->setTime(QTime(7, 50));
        whenModal<QMessageBox>(&scope, [&text, d](QMessageBox *box) {
            text = box->text();
            box->accept();
            d->Button2->click();
        });
        d->Button1->click();
    });
    program.main.BitBtn1Click();
    QCOMPARE(text, QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(iniBesideTest())));
    QCOMPARE(readFile(iniBesideTest()), theirs);
}

// Creates the application object before the tests run, which widgets require. The moc include
// below is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(tst_Sysset)
#include "tst_sysset.moc"
