// SPDX-License-Identifier: MIT
// The calendar's dialog: what it lists, adding, removing, a timetable's
// times (a new one's from a weekday's row), and what 保存 writes: the changed
// lines only, into the file as it is on disk at that moment; the question
// when it is closed with changes not saved.
#include "calendardialog.h"
#include "schedulefile.h"
#include "schedulestore.h"
#include "testsupport.h"

#include <memory>
#include <QComboBox>
#include <QLabel>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>

#include <algorithm>

namespace {

// The dialogs here are built with this date as today. It lies inside termFile()'s first calendar
// line, 7 to 9 June, which is why that row is marked 今天. The from and to dates both start on it,
// so pressing add without touching them makes the single-day key 2027-06-08.
const QDate kToday(2027, 6, 8); // a Tuesday

// A GBK file with CR LF, a comment, a line of junk and one of the program's own.
QByteArray termFile()
{
    // The calendar section gives three rows, and the tests address them by number: 0 is the June
    // range, 1 the junk line (month 13, undecodable value), 2 the holiday. A digit right after a
    // hex escape has to be escaped too, as in \xDA\x30, because a plain 0 there would be read as
    // part of the escape. 考试 has only 第0节, so its other periods are absent from the file.
    return QByteArray("; \xD1\xA7\xC6\xDA\r\n") // 学期
        + gbk(u"[星期2]\r\n第0节=8:45:00\r\n")
        + QByteArray("[\xC8\xD5\xC0\xFA]\r\n"                                         // [日历]
                     "2027-06-07~2027-06-09=\xBF\xBC\xCA\xD4\r\n"                      // 考试
                     "; keep\r\n"
                     "2027-13-01=\x81\x30\xFF\r\n"
                     "2027-01-25~2027-02-20=\xB7\xC5\xBC\xD9\r\n"                      // 放假
                     "[\xBF\xBC\xCA\xD4]\r\n\xB5\xDA\x30\xBD\xDA=10:00:00\r\n");      // [考试] 第0节
}

QStringList column(const QStandardItemModel *model, int column)
{
    QStringList texts;
    // item() gives null for a cell that was never set, so this relies on the model having an item
    // in each row of the column asked for.
    for (int row = 0; row < model->rowCount(); ++row)
        texts += model->item(row, column)->text();
    return texts;
}

void selectRow(CalendarDialog &dialog, int row)
{
    // ClearAndSelect drops any earlier selection, so a following removeButton click acts on this
    // row alone. The index comes from dialog.model, which works only while the view shows that
    // model directly, with no proxy between them.
    dialog.lines->selectionModel()->select(dialog.model->index(row, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Presses 保存 and answers its message; gives the message's text. Every box
// of the program is titled with its name.
QString saveAndRead(CalendarDialog &dialog)
{
    QString text;
    QString title;
    QObject scope;
    // The answer is arranged before the click, because the message box is modal and the click does
    // not return until something closes it.
    whenModal<QMessageBox>(&scope, [&](QMessageBox *box) {
        text = box->text();
        title = box->windowTitle();
        box->accept();
    });
    dialog.saveButton->click();
    // A wrong title is put in front of the returned text, so the caller's comparison fails and
    // shows it. If no box came up at all, the title is still empty and the result starts with
    // “titled “””. A caller that ignores the return value checks neither.
    if (title != QCoreApplication::applicationName())
        return QStringLiteral("titled “%1”: ").arg(title) + text;
    return text;
}

QByteArray twelveTimes(const char *first)
{
    // Builds the body of a complete timetable section: period 0 gets the given time and each later
    // period up to kPeriods gets 23:59:00. For "9:30:00" the result begins 第0节=9:30:00,
    // 第1节=23:59:00.
    QByteArray keys;
    for (int k = 0; k < kPeriods; ++k)
        keys += gbk(QString(QStringLiteral("第%1节=").arg(k))) + (k == 0 ? QByteArray(first) : QByteArray("23:59:00"))
            + "\r\n";
    return keys;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so rows do not
// see each other's file or store. A typical test writes the file beside the test, lets m_store
// read it, builds a dialog on that store, works the dialog's widgets directly, and then compares
// the file byte for byte and looks at what the store now holds. The order matters: the dialog
// lists what the store has at the time it is built.
class tst_CalendarDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listsTheLines();
    void addRemoveTimesAndSave();
    void addingAKeyThatExistsReplacesItsValue();
    void saveAppliesToTheFileAsItIsNow();
    void newFileGetsTheWeekFirst();
    void refusedNames_data();
    void refusedNames();
    void closeAsksAboutChanges_data();
    void closeAsksAboutChanges();
    void closeWithoutChangesAsksNothing();
    void timesNotSetAreChanges();
    void newTimetableStartsFromAWeekday_data();
    void newTimetableStartsFromAWeekday();
    void failedSaveSaysSo();
    void savedCalendarReaimsTheCountdown();
    void savedCalendarLeavesATypedTime();

private:
    // Used by the two countdown tests only. init() does not reset it, so a test that depends on
    // the time has to set it first.
    SettableClock m_clock;
    std::unique_ptr<ScheduleStore> m_store = std::make_unique<ScheduleStore>();
};

void tst_CalendarDialog::init()
{
    // A new store forgets the calendar and week read by the test before. Removing the file as well
    // gives newFileGetsTheWeekFirst() its starting point: no file on disk and nothing read.
    m_store = std::make_unique<ScheduleStore>();
    QFile::remove(iniBesideTest());
}

void tst_CalendarDialog::cleanup()
{
    QFile::remove(iniBesideTest());
    // failedSaveSaysSo() leaves a folder at this path, which QFile::remove() does not delete. When
    // there is no folder, rmdir() just returns false.
    QDir().rmdir(iniBesideTest());
}

void tst_CalendarDialog::listsTheLines()
{
    QVERIFY(writeFile(iniBesideTest(), termFile()));
    m_store->readFile();
    CalendarDialog dialog(*m_store, kToday);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("日历"));
    QStringList listed = column(dialog.model, 0);
    // The junk bytes show as the system decodes them.
    QVERIFY(listed.value(1).startsWith(QStringLiteral("2027-13-01=")));
    // Row 1 has been checked by its prefix. Blanking it lets the whole list be compared at once,
    // so the number and order of rows are still checked.
    listed[1] = QString();
    QCOMPARE(listed, (QStringList {QStringLiteral("2027-06-07 星期一 至 2027-06-09 星期三　考试"), QString(),
                                   QStringLiteral("2027-01-25 星期一 至 2027-02-20 星期六　放假")}));
    // The second column is a remark: 8 June falls within the first range, the junk line cannot be
    // read as a date, and the January range does not contain today.
    QCOMPARE(column(dialog.model, 1), (QStringList {QStringLiteral("今天"), QStringLiteral("无法识别"), QString()}));
    // Every weekday, 放假, and the file's timetable.
    QStringList choices;
    for (int i = 0; i < dialog.valueChoice->count(); ++i)
        choices += dialog.valueChoice->itemText(i);
    QCOMPARE(choices, (QStringList {QStringLiteral("星期日"), QStringLiteral("星期一"), QStringLiteral("星期二"),
                                    QStringLiteral("星期三"), QStringLiteral("星期四"), QStringLiteral("星期五"),
                                    QStringLiteral("星期六"), QStringLiteral("放假"), QStringLiteral("考试")}));
    // The dates to add show their weekdays.
    QCOMPARE(dialog.fromWeekday->text(), QStringLiteral("星期二"));
    dialog.fromDate->setDate(QDate(2027, 5, 8));
    QCOMPARE(dialog.fromWeekday->text(), QStringLiteral("星期六"));
    // Only the from date has moved so far, so the to label must still show the Tuesday it started
    // with; each label follows its own field.
    QCOMPARE(dialog.toWeekday->text(), QStringLiteral("星期二"));
    dialog.toDate->setDate(QDate(2027, 5, 9));
    QCOMPARE(dialog.toWeekday->text(), QStringLiteral("星期日"));
    // The timetable's fields show its section.
    dialog.timetableName->setCurrentText(QStringLiteral("考试"));
    QCOMPARE(dialog.time(0)->time(), QTime(10, 0));
    // The section has no 第1节, and a missing period shows as 23:59.
    QCOMPARE(dialog.time(1)->time(), QTime(23, 59));
}

void tst_CalendarDialog::addRemoveTimesAndSave()
{
    const QByteArray before = termFile();
    QVERIFY(writeFile(iniBesideTest(), before));
    m_store->readFile();
    CalendarDialog dialog(*m_store, kToday);

    // One day, as a weekday; a range, as a holiday.
    dialog.fromDate->setDate(QDate(2027, 2, 7));
    // Equal from and to dates make a single-day line: the key is written as 2027-02-07, without
    // the ~ of a range.
    dialog.toDate->setDate(QDate(2027, 2, 7));
    dialog.valueChoice->setCurrentText(QStringLiteral("星期一"));
    dialog.addButton->click();
    dialog.fromDate->setDate(QDate(2027, 10, 1));
    dialog.toDate->setDate(QDate(2027, 10, 7));
    dialog.valueChoice->setCurrentText(QStringLiteral("放假"));
    dialog.addButton->click();
    // The first line goes.
    selectRow(dialog, 0);
    dialog.removeButton->click();
    // 考试 on Fridays gets a section of its own.
    dialog.timetableName->setCurrentText(QStringLiteral("考试"));
    // Entry 0 is 每天 and the weekdays follow from Sunday, so Friday, weekday 5, is entry 6.
    dialog.timetableDay->setCurrentIndex(1 + 5);
    // The time is set after the name and the day, because choosing a section loads its times into
    // the fields and would overwrite one set earlier.
    dialog.time(0)->setTime(QTime(9, 30));
    dialog.timetableButton->click();

    QStringList listed = column(dialog.model, 0);
    // With the first line removed, the junk line has moved up to row 0, and it is blanked for the
    // same reason as in listsTheLines().
    listed[0] = QString();
    QCOMPARE(listed, (QStringList {QString(), QStringLiteral("2027-01-25 星期一 至 2027-02-20 星期六　放假"),
                                   QStringLiteral("2027-02-07 星期日　按星期一"),
                                   QStringLiteral("2027-10-01 星期五 至 2027-10-07 星期四　放假")}));
    QCOMPARE(readFile(iniBesideTest()), before); // nothing written yet

    QCOMPARE(saveAndRead(dialog), QStringLiteral("日历已保存"));
    // What the save may touch: the June line is gone, the two new lines stand after the last
    // calendar line, and 考试's Friday section is appended at the end with all its periods. The
    // comment lines, the junk bytes, the Tuesday section and the old 考试 section must come back
    // unchanged.
    const QByteArray after = QByteArray("; \xD1\xA7\xC6\xDA\r\n") + gbk(u"[星期2]\r\n第0节=8:45:00\r\n")
        + QByteArray("[\xC8\xD5\xC0\xFA]\r\n"
                     "; keep\r\n"
                     "2027-13-01=\x81\x30\xFF\r\n"
                     "2027-01-25~2027-02-20=\xB7\xC5\xBC\xD9\r\n"
                     "2027-02-07=\xD0\xC7\xC6\xDA\xD2\xBB\r\n"           // 星期一
                     "2027-10-01~2027-10-07=\xB7\xC5\xBC\xD9\r\n"
                     "[\xBF\xBC\xCA\xD4]\r\n\xB5\xDA\x30\xBD\xDA=10:00:00\r\n"
                     "[\xBF\xBC\xCA\xD4\xD0\xC7\xC6\xDA\x35]\r\n")        // [考试星期5]
        + twelveTimes("9:30:00");
    QCOMPARE(readFile(iniBesideTest()), after);
    // The owner has it all: the countdown follows the new calendar.
    QCOMPARE(m_store->rowOn(QDate(2027, 10, 1), {})[0], QTime());
    // The unreadable line counts as well: junk, January range, 7 February, October range.
    QCOMPARE(m_store->calendar().lines().size(), 4);
    QVERIFY(!dialog.hasUnsavedChanges());
    QVERIFY(dialog.hasSaved());
}

void tst_CalendarDialog::addingAKeyThatExistsReplacesItsValue()
{
    QVERIFY(writeFile(iniBesideTest(), termFile()));
    m_store->readFile();
    CalendarDialog dialog(*m_store, kToday);
    // The same two dates as the file's holiday line give the same key, so the value changes from
    // 放假 to 考试 in that line's place and no second line appears.
    dialog.fromDate->setDate(QDate(2027, 1, 25));
    dialog.toDate->setDate(QDate(2027, 2, 20));
    dialog.valueChoice->setCurrentText(QStringLiteral("考试"));
    dialog.addButton->click();
    saveAndRead(dialog);
    QByteArray expected = termFile();
    expected.replace("2027-01-25~2027-02-20=\xB7\xC5\xBC\xD9", "2027-01-25~2027-02-20=\xBF\xBC\xCA\xD4");
    QCOMPARE(readFile(iniBesideTest()), expected);
}

void tst_CalendarDialog::saveAppliesToTheFileAsItIsNow()
{
    QVERIFY(writeFile(iniBesideTest(), termFile()));
    m_store->readFile();
    CalendarDialog dialog(*m_store, kToday);
    selectRow(dialog, 2);
    dialog.removeButton->click();
    // Meanwhile a colleague changes Tuesday and adds a line of their own.
    QByteArray theirs = termFile();
    theirs.replace("8:45:00", "8:50:00");
    // This line goes in ahead of the one being removed, so the holiday moves from row 2 to row 3
    // and the junk line takes row 2. A save that removed by row number would delete the junk line;
    // the expected result needs the line to be found by its key.
    theirs.replace("; keep\r\n", "; keep\r\n2027-03-01=\xB7\xC5\xBC\xD9\r\n");
    QVERIFY(writeFile(iniBesideTest(), theirs));

    saveAndRead(dialog);
    QByteArray expected = theirs;
    expected.replace("2027-01-25~2027-02-20=\xB7\xC5\xBC\xD9\r\n", "");
    QCOMPARE(readFile(iniBesideTest()), expected);
    // After saving, the store also holds the colleague's changes: Tuesday's new end and, below,
    // the holiday on 1 March.
    QCOMPARE(m_store->endtimes[2][0], QTime(8, 50));
    QCOMPARE(m_store->rowOn(QDate(2027, 3, 1), {})[0], QTime());
}

void tst_CalendarDialog::newFileGetsTheWeekFirst()
{
    CalendarDialog dialog(*m_store, kToday);
    QCOMPARE(dialog.model->rowCount(), 0);
    dialog.valueChoice->setCurrentText(QStringLiteral("放假"));
    dialog.addButton->click();
    saveAndRead(dialog);
    // With no file to start from, the save writes the built-in week first and the calendar section
    // after it. The expected bytes are made with the same storeSchedule() that a Profile is filled
    // with elsewhere, not spelled out here.
    Profile week;
    storeSchedule(week, builtinSchedule());
    QCOMPARE(readFile(iniBesideTest()),
             week.toBytes() + QByteArray("[\xC8\xD5\xC0\xFA]\r\n2027-06-08=\xB7\xC5\xBC\xD9\r\n"));
}

void tst_CalendarDialog::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    // A timetable's name becomes a section header, so 日历 and 星期3 would land in sections that
    // already mean something else. The brackets below are the header's own delimiters.
    QTest::newRow("日历") << QStringLiteral("日历");
    QTest::newRow("Kavrel in another case") << QStringLiteral("kAVREL");
    QTest::newRow("a weekday word") << QStringLiteral("星期天");
    QTest::newRow("a weekday as sections name it") << QStringLiteral("星期3");
    QTest::newRow("an opening bracket") << QStringLiteral("a[b");
    QTest::newRow("a closing bracket") << QStringLiteral("a]b");
    QTest::newRow("an equals sign") << QStringLiteral("a=b");
    QTest::newRow("a blank in front") << QStringLiteral(" 考试");
    QTest::newRow("a tab at the end") << QStringLiteral("考试\t");
}

void tst_CalendarDialog::refusedNames()
{
    QFETCH(QString, name);
    QVERIFY(writeFile(iniBesideTest(), termFile()));
    m_store->readFile();
    CalendarDialog dialog(*m_store, kToday);
    // Most of these names are not in the list, so this works only while the combo box is editable;
    // otherwise setCurrentText() would ignore a text it does not find.
    dialog.timetableName->setCurrentText(name);
    QString text;
    QObject scope;
    whenModal<QMessageBox>(&scope, [&](QMessageBox *box) {
        text = box->text();
        box->accept();
    });
    dialog.timetableButton->click();
    // Control characters show as U+FFFD.
    QCOMPARE(text, QStringLiteral("“%1”不能作课表名称").arg(QString(name).replace(QLatin1Char('\t'), QChar(0xFFFD))));
    // The refusal must come before anything is recorded, or closing the dialog would ask about a
    // timetable that was never accepted.
    QVERIFY(!dialog.hasUnsavedChanges());
}

void tst_CalendarDialog::closeAsksAboutChanges_data()
{
    QTest::addColumn<QString>("close");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("written");

    // The answer is matched against the button's text. 不保存 closes and leaves the file alone, 取消
    // keeps the dialog open with its change, 保存 writes and then closes.
    QTest::newRow("关闭, 不保存") << QStringLiteral("关闭") << QStringLiteral("不保存") << true << false;
    QTest::newRow("关闭, 取消") << QStringLiteral("关闭") << QStringLiteral("取消") << false << false;
    QTest::newRow("关闭, 保存") << QStringLiteral("关闭") << QStringLiteral("保存") << true << true;
    QTest::newRow("Esc, 取消") << QStringLiteral("Esc") << QStringLiteral("取消") << false << false;
    QTest::newRow("Esc, 保存") << QStringLiteral("Esc") << QStringLiteral("保存") << true << true;
    QTest::newRow("title bar, 不保存") << QStringLiteral("title bar") << QStringLiteral("不保存") << true << false;
}

void tst_CalendarDialog::closeAsksAboutChanges()
{
    QFETCH(QString, close);
    QFETCH(QString, answer);
    QFETCH(bool, closed);
    QFETCH(bool, written);

    QVERIFY(writeFile(iniBesideTest(), termFile()));
    m_store->readFile();
    // The file expected once row 2, the holiday, has been removed and saved.
    QByteArray removed = termFile();
    removed.replace("2027-01-25~2027-02-20=\xB7\xC5\xBC\xD9\r\n", "");
    {
        CalendarDialog dialog(*m_store, kToday);
        dialog.show();
        // The dialog has to be on screen before the key press and before isVisible() can tell
        // closed from open.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        selectRow(dialog, 2);
        dialog.removeButton->click();

        QString question;
        QString title;
        QStringList choices;
        QObject scope;
        whenModal<QMessageBox>(&scope, [&](QMessageBox *box) {
            // The texts are only collected here and compared after the dialog has answered: a
            // failing QCOMPARE returns from the function it stands in, which here would be just
            // the lambda.
            question = box->text();
            title = box->windowTitle();
            for (QAbstractButton *button : box->buttons())
                choices += button->text();
            // Answering 保存 brings up a second box, the message that the calendar was saved. Its
            // handler has to be in place before the button is clicked, or that box would wait with
            // nobody to close it.
            whenModal<QMessageBox>(&scope, [](QMessageBox *saved) { saved->accept(); });
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == answer)
                    button->click();
            }
        });
        // The three ways take different paths into the dialog: the button's click, a key event,
        // and the close event sent by close(). All must reach the same question.
        if (close == QStringLiteral("关闭"))
            dialog.closeButton->click();
        else if (close == QStringLiteral("Esc"))
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();

        QCOMPARE(question, QStringLiteral("日历的修改还没有保存，要保存吗？"));
        QCOMPARE(title, QCoreApplication::applicationName());
        // QMessageBox orders its buttons by platform, so both lists are sorted before they are
        // compared.
        std::sort(choices.begin(), choices.end());
        QStringList expected {QStringLiteral("不保存"), QStringLiteral("保存"), QStringLiteral("取消")};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(choices, expected);
        QCOMPARE(!dialog.isVisible(), closed);
        QCOMPARE(dialog.hasSaved(), written);
        // After 不保存 the dialog is closed but still reports its changes; they are dropped with the
        // dialog, not undone.
        QCOMPARE(dialog.hasUnsavedChanges(), !written);
    }
    QCOMPARE(readFile(iniBesideTest()), written ? removed : termFile());
    // A second dialog on the same store shows what the store itself holds: two lines after a save,
    // and still three otherwise, so an unsaved removal must not reach the store.
    CalendarDialog again(*m_store, kToday);
    QCOMPARE(again.model->rowCount(), written ? 2 : 3);
}

void tst_CalendarDialog::closeWithoutChangesAsksNothing()
{
    QVERIFY(writeFile(iniBesideTest(), termFile()));
    m_store->readFile();
    CalendarDialog dialog(*m_store, kToday);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    bool asked = false;
    QObject scope;
    whenModal<QMessageBox>(&scope, [&](QMessageBox *box) {
        asked = true;
        // If a question does appear, it is closed so that the test can fail on the flag instead of
        // hanging.
        box->reject();
    });
    // Looking at a timetable changes nothing.
    dialog.timetableName->setCurrentText(QStringLiteral("考试"));
    // Entry 3 is Tuesday, for which 考试 has no section. The fields then show times for a section
    // that does not exist yet, and that must not count as a change either.
    dialog.timetableDay->setCurrentIndex(3);
    dialog.closeButton->click();
    QVERIFY(!asked);
    QVERIFY(!dialog.isVisible());
}

void tst_CalendarDialog::timesNotSetAreChanges()
{
    QVERIFY(writeFile(iniBesideTest(), termFile()));
    m_store->readFile();
    CalendarDialog dialog(*m_store, kToday);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.timetableName->setCurrentText(QStringLiteral("考试"));
    dialog.time(1)->setTime(QTime(11, 0)); // typed, 设定时间 not pressed
    // Typed times and recorded changes are tracked apart: nothing is recorded until 设定时间 is
    // pressed, yet closing has to ask in either case.
    QVERIFY(!dialog.hasUnsavedChanges());
    QVERIFY(dialog.hasUnsetTimes());
    QObject scope;
    whenModal<QMessageBox>(&scope, [&](QMessageBox *box) {
        whenModal<QMessageBox>(&scope, [](QMessageBox *saved) { saved->accept(); });
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == QStringLiteral("保存"))
                button->click();
        }
    });
    dialog.closeButton->click();
    QVERIFY(!dialog.isVisible());
    // Reading the file again makes the checks below depend on what was written and not on what the
    // store kept in memory. 保存 in the closing question has to take over the typed 11:00 as well,
    // and leave period 0 at 10:00.
    m_store->readFile();
    const Timetable &exam = m_store->calendar().timetables().at(0);
    QCOMPARE(exam.name, QStringLiteral("考试"));
    // every is checked before it is dereferenced, since a timetable may have no section for every
    // day.
    QVERIFY(exam.every);
    QCOMPARE(exam.every->at(0), QTime(10, 0));
    QCOMPARE(exam.every->at(1), QTime(11, 0));
}

void tst_CalendarDialog::newTimetableStartsFromAWeekday_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("day");   // timetableDay: 0 每天, 1 + weekday
    QTest::addColumn<int>("start"); // a weekday chosen, or -1 for the default
    QTest::addColumn<int>("startShown");
    QTest::addColumn<QTime>("first");
    QTest::addColumn<bool>("startEnabled");

    // The test's file gives the weekday rows 7:01, 7:03 and 7:06, the minute being the weekday, so
    // the first time shown tells which row was used. Monday is the default for 每天.
    QTest::newRow("every day: Monday's row") << QStringLiteral("期中") << 0 << -1 << 1 << QTime(7, 1) << true;
    QTest::newRow("for Saturday: Saturday's row") << QStringLiteral("期中") << 7 << -1 << 6 << QTime(7, 6) << true;
    QTest::newRow("Wednesday's row chosen") << QStringLiteral("期中") << 0 << 3 << 3 << QTime(7, 3) << true;
    QTest::newRow("chosen for Saturday") << QStringLiteral("期中") << 7 << 1 << 1 << QTime(7, 1) << true;
    // The section exists, so its own 10:00 is shown and the choice of a starting weekday is
    // disabled, though it still displays Monday.
    QTest::newRow("a section in the file shows its own") << QStringLiteral("考试") << 0 << -1 << 1 << QTime(10, 0)
                                                         << false;
    // Entry 4 is Wednesday. 考试 exists for every day but has no section for that weekday, so this
    // one counts as new and starts from Wednesday's 7:03.
    QTest::newRow("its weekday's new section") << QStringLiteral("考试") << 4 << -1 << 3 << QTime(7, 3) << true;
}

void tst_CalendarDialog::newTimetableStartsFromAWeekday()
{
    QFETCH(QString, name);
    QFETCH(int, day);
    QFETCH(int, start);
    QFETCH(int, startShown);
    QFETCH(QTime, first);
    QFETCH(bool, startEnabled);

    QVERIFY(writeFile(iniBesideTest(), termFile() + gbk(u"[星期1]\r\n第0节=7:01:00\r\n[星期3]\r\n第0节=7:03:00\r\n"
                                                        u"[星期6]\r\n第0节=7:06:00\r\n第1节=7:56:00\r\n")));
    m_store->readFile();
    CalendarDialog dialog(*m_store, kToday);
    dialog.timetableName->setCurrentText(name);
    dialog.timetableDay->setCurrentIndex(day);
    if (start >= 0) {
        dialog.timetableStart->setCurrentIndex(start);
        // setCurrentIndex() does not emit activated(), which Qt sends only for a user's choice, so
        // the signal is emitted by hand to make this count as one.
        emit dialog.timetableStart->activated(start);
    }
    QCOMPARE(dialog.timetableStart->currentIndex(), startShown);
    QCOMPARE(dialog.timetableStart->isEnabled(), startEnabled);
    QCOMPARE(dialog.time(0)->time(), first);
    // Only Saturday's row has a 第1节, at 7:56; the other weekdays and 考试 lack it and show 23:59.
    QCOMPARE(dialog.time(1)->time(), startShown == 6 && startEnabled ? QTime(7, 56) : QTime(23, 59));
    // Times filled in by the dialog are not typed ones, so they must not bring up the question on
    // closing.
    QVERIFY(!dialog.hasUnsetTimes());

    // 设定时间 writes them as the new section's and says so.
    dialog.timetableButton->click();
    QCOMPARE(dialog.timetableNote->text(),
             QStringLiteral("已设定“%1 %2”，保存后生效").arg(name, dialog.timetableDay->currentText()));
    QVERIFY(dialog.hasUnsavedChanges());
    QVERIFY(!dialog.timetableStart->isEnabled()); // the section is there now
    QCOMPARE(dialog.time(0)->time(), first);
}

void tst_CalendarDialog::failedSaveSaysSo()
{
    // A folder where the file should be cannot be written, even by root.
    QVERIFY(QDir().mkpath(iniBesideTest()));
    CalendarDialog dialog(*m_store, kToday);
    // No date or value is chosen: the defaults are enough to give the save something to write.
    dialog.addButton->click();
    QCOMPARE(saveAndRead(dialog), QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(iniBesideTest())));
    // The change must outlive the failure, so that it can be saved again or asked about on
    // closing.
    QVERIFY(dialog.hasUnsavedChanges());
    QVERIFY(!dialog.hasSaved());
}

void tst_CalendarDialog::savedCalendarReaimsTheCountdown()
{
    QVERIFY(writeFile(iniBesideTest(), termFile()));
    // 1 October 2027 is a Friday, and the file has a section for Tuesday only.
    m_clock.set(QDateTime(QDate(2027, 10, 1), QTime(9, 0)));
    Program program(*m_store, m_clock);
    program.main.show();
    QCOMPARE(program.main.dstimer->time(), QTime(14, 59)); // to 23:59:00: the file has no Friday
    QObject scope;
    // editCalendar() blocks while its dialog is open, so the whole exchange is arranged
    // beforehand: this handler works the dialog, and the inner one answers the message that the
    // save brings up.
    whenModal<CalendarDialog>(&scope, [&](CalendarDialog *dialog) {
        dialog->valueChoice->setCurrentText(QStringLiteral("放假"));
        dialog->addButton->click();
        whenModal<QMessageBox>(&scope, [dialog](QMessageBox *box) {
            box->accept();
            // The dialog is closed from inside the message's handler, while saveButton's click has
            // not yet returned. Its changes must already count as saved by then, since a question
            // here would find no handler to answer it.
            dialog->closeButton->click();
        });
        dialog->saveButton->click();
    });
    program.main.editCalendar();
    // On a holiday the countdown runs to the end of the day: from 9:00 to 24:00 is 15:00, a minute
    // more than the 14:59 before.
    QCOMPARE(program.main.dstimer->time(), QTime(15, 0)); // to midnight
    QCOMPARE(program.main.dstimer->toolTip(), QStringLiteral("日历：放假"));
}

void tst_CalendarDialog::savedCalendarLeavesATypedTime()
{
    QVERIFY(writeFile(iniBesideTest(), termFile()));
    m_clock.set(QDateTime(QDate(2027, 10, 1), QTime(9, 0)));
    Program program(*m_store, m_clock);
    Tfrm_main &w = program.main;
    w.show();
    // Without its timer the countdown stands still, so the typed 0:20:00 can be compared exactly
    // at the end.
    w.Timer1->stop();
    w.dstimer->setFocus();
    // Selecting everything first makes the typed text replace the running time instead of being
    // inserted into one of its fields; Return then commits it.
    QTest::keyClick(w.dstimer, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w.dstimer, QStringLiteral("0:20:00"));
    QTest::keyClick(w.dstimer, Qt::Key_Return);
    QObject scope;
    whenModal<CalendarDialog>(&scope, [&](CalendarDialog *dialog) {
        dialog->valueChoice->setCurrentText(QStringLiteral("放假"));
        dialog->addButton->click();
        whenModal<QMessageBox>(&scope, [dialog](QMessageBox *box) {
            box->accept();
            dialog->closeButton->click();
        });
        dialog->saveButton->click();
    });
    w.editCalendar();
    // Today is a holiday now, but the typed time runs on to its end.
    QCOMPARE(w.dstimer->time(), QTime(0, 20));
    QVERIFY(w.runsTypedTime());
    // The new calendar has been taken in all the same: the tooltip names the holiday while the
    // countdown keeps the typed time.
    QCOMPARE(w.dstimer->toolTip(), QStringLiteral("日历：放假"));
}

// Creates the QApplication that the widgets need and runs the test functions. The moc include
// after it is required because a class with Q_OBJECT is defined in this .cpp file.
QTEST_MAIN(tst_CalendarDialog)
#include "tst_calendardialog.moc"
