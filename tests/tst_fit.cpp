// SPDX-License-Identifier: MIT
// Every text fits its field: the countdown at its longest, a two-digit hour,
// and every field of the schedule editor, each in the face's widest digits,
// measured with the face's metrics against the text area the line edit
// inside the field paints in, and the weekday list's longest item. ctest runs
// this once as it comes and once under zh_CN.UTF-8, where the font database
// lists faces by their Chinese names; in the style the program draws with
// (Fusion on Windows, where make test-windows runs it under Wine).
#include "appearance.h"
#include "platform.h"
#include "testsupport.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QLocale>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTimeEdit>

#include <clocale>
#include <cstring>

class tst_Fit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void faceFoundUnderAnyName();
    void textFitsField_data();
    void textFitsField();
    void weekdayListFits();
};

void tst_Fit::initTestCase()
{
    chooseStyle();
    const QByteArray wanted = qgetenv("LC_ALL");
    if (!wanted.startsWith("zh_CN"))
        return;
#if defined(Q_OS_UNIX)
    // The C library falls back on "C" for a locale it does not have; then
    // the run would only repeat the other one.
    const char *active = std::setlocale(LC_ALL, nullptr);
    if (!active || std::strncmp(active, "zh_CN", 5) != 0)
        QSKIP(qPrintable(QStringLiteral("The locale %1 is not installed, and the build could not make it with "
                                        "localedef (LOCPATH=%2)")
                             .arg(QString::fromLocal8Bit(wanted), QString::fromLocal8Bit(qgetenv("LOCPATH")))));
#endif
    QCOMPARE(QLocale::system().name(), QStringLiteral("zh_CN"));
}

// Whatever language the database lists faces in, the face chosen is the
// first preferred one installed under any of its names.
void tst_Fit::faceFoundUnderAnyName()
{
    QString expected;
    for (const QString &name : preferredCjkFamilies()) {
        if (compat::hasFontFamily(name)) {
            QFont font(name);
            font.setStyleStrategy(QFont::NoFontMerging);
            expected = QFontInfo(font).family();
            break;
        }
    }
    if (expected.isEmpty())
        QSKIP("None of the preferred faces is installed here");
    QCOMPARE(QFontInfo(cjkFont(14)).family(), expected);
    QVERIFY(compat::fontFamilies().contains(cjkFamily()));
}

void tst_Fit::textFitsField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QTime>("time");

    QTest::newRow("dstimer, a countdown through the night") << QStringLiteral("dstimer") << QTime(23, 59, 59);
    for (int k = 0; k < kPeriods; ++k) {
        const QString name = QStringLiteral("t%1").arg(k);
        QTest::newRow(qPrintable(name + QStringLiteral(", the latest period end"))) << name << QTime(23, 59, 0);
    }
}

// The line edit paints its text inside its contents, less its text margins
// and two pixels on each side, and scrolls it when the text, one pixel of
// cursor included, is wider than that.
void tst_Fit::textFitsField()
{
    QFETCH(QString, field);
    QFETCH(QTime, time);

    SettableClock clock(QDateTime(kMonday, QTime(10, 0)));
    ScheduleStore store;
    Program program(store, clock);
    program.main.show();
    program.sysset.show();
    QVERIFY(QTest::qWaitForWindowExposed(&program.main));
    QVERIFY(QTest::qWaitForWindowExposed(&program.sysset));

    auto *edit = program.main.findChild<QTimeEdit *>(field);
    if (!edit)
        edit = program.sysset.findChild<QTimeEdit *>(field);
    QVERIFY(edit);
    edit->setTime(time);
    auto *line = edit->findChild<QLineEdit *>();
    QVERIFY(line);
    QCOMPARE(line->text().size(), 8);

    QStyleOptionFrame panel;
    panel.initFrom(line);
    panel.rect = line->rect();
    panel.lineWidth = line->hasFrame() ? line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, line) : 0;
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    const QRect contents = line->style()->subElementRect(QStyle::SE_LineEditContents, &panel, line)
                               .marginsRemoved(line->textMargins());
    const int room = contents.width() - 2 * 2;

    // The face's widest digit in every place of the text.
    const QFontMetrics metrics(line->font());
    QChar widestDigit = u'0';
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widestDigit))
            widestDigit = QChar(digit);
    }
    QString widest = line->text();
    for (QChar &c : widest) {
        if (c.isDigit())
            c = widestDigit;
    }
    const int width = metrics.horizontalAdvance(widest) + 1;
    QVERIFY2(width <= room, qPrintable(QStringLiteral("\"%1\" in %2 %3 px (stretch %4) takes %5 px of %6")
                                           .arg(widest, QFontInfo(line->font()).family())
                                           .arg(line->font().pixelSize())
                                           .arg(line->font().stretch())
                                           .arg(width)
                                           .arg(room)));
}

// Every weekday in the list's text area, as the style lays out the field.
void tst_Fit::weekdayListFits()
{
    SettableClock clock(QDateTime(kMonday, QTime(10, 0)));
    ScheduleStore store;
    Program program(store, clock);
    program.sysset.show();
    QVERIFY(QTest::qWaitForWindowExposed(&program.sysset));
    const auto *list = program.sysset.findChild<QComboBox *>(QStringLiteral("cb_w"));
    QVERIFY(list);

    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = list->isEditable();
    option.frame = list->hasFrame();
    const QRect area =
        list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
    const QFontMetrics metrics = list->fontMetrics();
    for (int i = 0; i < list->count(); ++i) {
        const QString item = list->itemText(i);
        const int width = qMax(metrics.horizontalAdvance(item), metrics.boundingRect(item).right() + 1);
        QVERIFY2(width <= area.width(),
                 qPrintable(QStringLiteral("%1 takes %2 px of %3").arg(item).arg(width).arg(area.width())));
        QVERIFY2(metrics.tightBoundingRect(item).height() <= area.height(), qPrintable(item));
    }
}

QTEST_MAIN(tst_Fit)
#include "tst_fit.moc"
