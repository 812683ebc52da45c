// SPDX-License-Identifier: MIT
// The calendar's dialog: what it lists, adding, removing, a timetable's
// times, and what 保存 writes: the changed lines only, into the file as it
// is on disk at that moment.
#include "calendardialog.h"
#include "schedulefile.h"
#include "schedulestore.h"
#include "testsupport.h"

#include <memory>
#include <QComboBox>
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

namespace {

const QDate kToday(2027, 6, 8); // a Tuesday

// A GBK file with CR LF, a comment, a line of junk and one of the program's own.
QByteArray termFile()
{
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
    for (int row = 0; row < model->rowCount(); ++row)
        texts += model->item(row, column)->text();
    return texts;
}

void selectRow(CalendarDialog &dialog, int row)
{
    dialog.lines->selectionModel()->select(dialog.model->index(row, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Presses 保存 and answers its message; gives the message's text.
QString saveAndRead(CalendarDialog &dialog)
{
    QString text;
    QObject scope;
    whenModal<QMessageBox>(&scope, [&](QMessageBox *box) {
        text = box->text();
        box->accept();
    });
    dialog.saveButton->click();
    return text;
}

QByteArray twelveTimes(const char *first)
{
    QByteArray keys;
    for (int k = 0; k < kPeriods; ++k)
        keys += gbk(QString(QStringLiteral("第%1节=").arg(k))) + (k == 0 ? QByteArray(first) : QByteArray("23:59:00"))
            + "\r\n";
    return keys;
}

} // namespace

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
    void closeDropsChanges();
    void failedSaveSaysSo();
    void savedCalendarReaimsTheCountdown();

private:
    SettableClock m_clock;
    std::unique_ptr<ScheduleStore> m_store = std::make_unique<ScheduleStore>();
};

void tst_CalendarDialog::init()
{
    m_store = std::make_unique<ScheduleStore>();
    QFile::remove(iniBesideTest());
}

void tst_CalendarDialog::cleanup()
{
    QFile::remove(iniBesideTest());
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
    listed[1] = QString();
    QCOMPARE(listed, (QStringList {QStringLiteral("2027-06-07 至 2027-06-09　考试"), QString(),
                                   QStringLiteral("2027-01-25 至 2027-02-20　放假")}));
    QCOMPARE(column(dialog.model, 1), (QStringList {QStringLiteral("今天"), QStringLiteral("无法识别"), QString()}));
    // Every weekday, 放假, and the file's timetable.
    QStringList choices;
    for (int i = 0; i < dialog.valueChoice->count(); ++i)
        choices += dialog.valueChoice->itemText(i);
    QCOMPARE(choices, (QStringList {QStringLiteral("星期日"), QStringLiteral("星期一"), QStringLiteral("星期二"),
                                    QStringLiteral("星期三"), QStringLiteral("星期四"), QStringLiteral("星期五"),
                                    QStringLiteral("星期六"), QStringLiteral("放假"), QStringLiteral("考试")}));
    // The timetable's fields show its section.
    dialog.timetableName->setCurrentText(QStringLiteral("考试"));
    QCOMPARE(dialog.time(0)->time(), QTime(10, 0));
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
    dialog.timetableDay->setCurrentIndex(1 + 5);
    dialog.time(0)->setTime(QTime(9, 30));
    dialog.timetableButton->click();

    QStringList listed = column(dialog.model, 0);
    listed[0] = QString();
    QCOMPARE(listed, (QStringList {QString(), QStringLiteral("2027-01-25 至 2027-02-20　放假"),
                                   QStringLiteral("2027-02-07　星期一"),
                                   QStringLiteral("2027-10-01 至 2027-10-07　放假")}));
    QCOMPARE(readFile(iniBesideTest()), before); // nothing written yet

    QCOMPARE(saveAndRead(dialog), QStringLiteral("日历已保存"));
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
    QCOMPARE(m_store->calendar().lines().size(), 4);
    QVERIFY(!dialog.hasUnsavedChanges());
    QVERIFY(dialog.hasSaved());
}

void tst_CalendarDialog::addingAKeyThatExistsReplacesItsValue()
{
    QVERIFY(writeFile(iniBesideTest(), termFile()));
    m_store->readFile();
    CalendarDialog dialog(*m_store, kToday);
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
    theirs.replace("; keep\r\n", "; keep\r\n2027-03-01=\xB7\xC5\xBC\xD9\r\n");
    QVERIFY(writeFile(iniBesideTest(), theirs));

    saveAndRead(dialog);
    QByteArray expected = theirs;
    expected.replace("2027-01-25~2027-02-20=\xB7\xC5\xBC\xD9\r\n", "");
    QCOMPARE(readFile(iniBesideTest()), expected);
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
    Profile week;
    storeSchedule(week, builtinSchedule());
    QCOMPARE(readFile(iniBesideTest()),
             week.toBytes() + QByteArray("[\xC8\xD5\xC0\xFA]\r\n2027-06-08=\xB7\xC5\xBC\xD9\r\n"));
}

void tst_CalendarDialog::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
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
    QVERIFY(!dialog.hasUnsavedChanges());
}

void tst_CalendarDialog::closeDropsChanges()
{
    QVERIFY(writeFile(iniBesideTest(), termFile()));
    m_store->readFile();
    {
        CalendarDialog dialog(*m_store, kToday);
        selectRow(dialog, 0);
        dialog.removeButton->click();
        QCOMPARE(dialog.model->rowCount(), 2);
        dialog.closeButton->click();
        QVERIFY(!dialog.hasSaved());
    }
    QCOMPARE(readFile(iniBesideTest()), termFile());
    CalendarDialog again(*m_store, kToday);
    QCOMPARE(again.model->rowCount(), 3);
}

void tst_CalendarDialog::failedSaveSaysSo()
{
    // A folder where the file should be cannot be written, even by root.
    QVERIFY(QDir().mkpath(iniBesideTest()));
    CalendarDialog dialog(*m_store, kToday);
    dialog.addButton->click();
    QCOMPARE(saveAndRead(dialog), QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(iniBesideTest())));
    QVERIFY(dialog.hasUnsavedChanges());
    QVERIFY(!dialog.hasSaved());
}

void tst_CalendarDialog::savedCalendarReaimsTheCountdown()
{
    QVERIFY(writeFile(iniBesideTest(), termFile()));
    m_clock.set(QDateTime(QDate(2027, 10, 1), QTime(9, 0)));
    Program program(*m_store, m_clock);
    program.main.show();
    QCOMPARE(program.main.dstimer->time(), QTime(14, 59)); // to 23:59:00: the file has no Friday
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
    program.main.editCalendar();
    QCOMPARE(program.main.dstimer->time(), QTime(15, 0)); // to midnight
    QCOMPARE(program.main.dstimer->toolTip(), QStringLiteral("日历：放假"));
}

QTEST_MAIN(tst_CalendarDialog)
#include "tst_calendardialog.moc"
