// SPDX-License-Identifier: MIT
// The time field: a whole time typed over the whole text, taken or refused
// when Enter is pressed or the field is left; section-by-section typing and
// the spin arrows beside it; what counts as the user's edit.
#include "appearance.h"
#include "timefield.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

// Drives a time field with simulated keys, focus changes and input-method events, then checks its
// time, its shown text, its refusal state and the signals it sent. A test builds its own window
// with two fields, and those that type must first get the keyboard focus into the first field.
// Ctrl+A before typing puts the field into free-text mode; a selected section sends the digits
// into that section instead. Typing is then finished by Enter, by Tab or by moving the focus, or
// is dropped with Escape. Signal spies are attached after the starting time is set, so they count
// only what the test itself causes.
enum class End { Enter, Tab, Leave };

// Two fields in a window, the first with the keyboard focus.
struct Form
{
    Form()
    {
        first = makeTimeField(&window, QStringLiteral("first"), QRect(0, 0, 81, 22));
        second = makeTimeField(&window, QStringLiteral("second"), QRect(0, 30, 81, 22));
        // The two times differ, so a time that lands in the wrong field is noticed:
        // wholeTextTyped() checks that the second still holds 9:40.
        first->setTime(QTime(8, 45));
        second->setTime(QTime(9, 40));
        window.resize(100, 60);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    // A widget has the focus only while its window is active, hence the wait. The result is
    // returned, not asserted, so that the caller's QVERIFY ends the test itself.
    bool focusFirst()
    {
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        first->setFocus(Qt::OtherFocusReason);
        return first->hasFocus();
    }
    // Reads the text the user sees, which time() doesn't tell: during free typing the two differ.
    QString shown() const { return first->findChild<QLineEdit *>()->text(); }

    QWidget window;
    TimeField *first = nullptr;
    TimeField *second = nullptr;
};

// Enter leaves the focus where it is, while the other two move it to the second field: Tab through
// the focus chain, Leave directly and without a key.
void end(Form &form, End how)
{
    switch (how) {
    case End::Enter: QTest::keyClick(form.first, Qt::Key_Return); break;
    case End::Tab: QTest::keyClick(form.first, Qt::Key_Tab); break;
    case End::Leave: form.second->setFocus(Qt::MouseFocusReason); break;
    }
}

} // namespace

// Lets the enum travel in a QVariant, which the test table and QFETCH rely on. It specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(End)

class tst_TimeField : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once for each row.
    void wholeTextTyped_data();
    void wholeTextTyped();
    void escapeDropsTheText();
    void refusalShowsForASecond();
    void sectionsAndArrowsAsBefore();
    void arrowAfterFreeText_data();
    void arrowAfterFreeText();
    void takeTypingForAButton();
    void programsTimeIsNoEdit();
};

void tst_TimeField::wholeTextTyped_data()
{
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QString>("keys"); // \b is Backspace
    QTest::addColumn<End>("how");
    QTest::addColumn<QTime>("taken"); // invalid: refused

    const QTime refused;
    QTest::newRow("7:50:00 over 8:45:00, Enter") << QTime(8, 45) << QStringLiteral("7:50:00") << End::Enter
                                                 << QTime(7, 50);
    QTest::newRow("17:25:00 over 23:59:00, Tab") << QTime(23, 59) << QStringLiteral("17:25:00") << End::Tab
                                                 << QTime(17, 25);
    QTest::newRow("7:50, field left") << QTime(8, 45) << QStringLiteral("7:50") << End::Leave << QTime(7, 50);
    QTest::newRow("07:50:00") << QTime(8, 45) << QStringLiteral("07:50:00") << End::Enter << QTime(7, 50);
    // The typo is the letter O: "7:5O" loses it to Backspace and the 0 completes "7:50".
    QTest::newRow("a typo mended with Backspace") << QTime(8, 45) << QStringLiteral("7:5O\b0") << End::Enter
                                                  << QTime(7, 50);
    QTest::newRow("cleared first with Backspace") << QTime(8, 45) << QStringLiteral("\b10:05") << End::Tab
                                                  << QTime(10, 5);
    QTest::newRow("full-width, as an input method gives it")
        << QTime(8, 45) << QStringLiteral("７：５０") << End::Enter << QTime(7, 50);
    // Typing the time already held still counts as an edit: the row expects one timeEdited
    // although the time stays 8:45.
    QTest::newRow("the same time") << QTime(8, 45) << QStringLiteral("8:45:00") << End::Enter << QTime(8, 45);
    QTest::newRow("letters, Enter") << QTime(8, 45) << QStringLiteral("abc") << End::Enter << refused;
    QTest::newRow("25:00, Tab") << QTime(8, 45) << QStringLiteral("25:00") << End::Tab << refused;
    // A single number isn't completed to 7:00; the field goes back to 8:45.
    QTest::newRow("a lone 7, field left") << QTime(8, 45) << QStringLiteral("7") << End::Leave << refused;
    QTest::newRow("everything deleted") << QTime(8, 45) << QStringLiteral("\b") << End::Enter << refused;
}

void tst_TimeField::wholeTextTyped()
{
    QFETCH(QTime, start);
    QFETCH(QString, keys);
    QFETCH(End, how);
    QFETCH(QTime, taken);

    Form form;
    form.first->setTime(start);
    QVERIFY(form.focusFirst());
    QSignalSpy edited(form.first, &TimeField::timeEdited);
    QSignalSpy ended(form.first, &TimeField::typingEnded);

    // Selecting the whole text is what makes the following keys free text and not input for one
    // section.
    QTest::keyClick(form.first, Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : keys) {
        if (c == u'\b') {
            QTest::keyClick(form.first, Qt::Key_Backspace);
        } else if (c == u':') {
            // As a keyboard types it: Shift, then the key, with Shift held.
            QTest::keyPress(form.first, Qt::Key_Shift, Qt::ShiftModifier);
            QTest::keyClick(form.first, ':', Qt::ShiftModifier);
            QTest::keyRelease(form.first, Qt::Key_Shift);
        } else if (c.unicode() >= 0x80) {
            // What no key gives comes from the input method.
            QInputMethodEvent input;
            input.setCommitString(QString(c));
            QApplication::sendEvent(form.first, &input);
        } else {
            QTest::keyClicks(form.first, QString(c));
        }
    }
    // Holds for the row that only deletes as well: an empty text is still typing in progress.
    QVERIFY(form.first->isTypingFreeText());
    // Nothing is taken while it is typed.
    QCOMPARE(form.first->time(), start);
    QCOMPARE(edited.count(), 0);
    end(form, how);

    QVERIFY(!form.first->isTyping());
    // Typing ends exactly once, whether the text was taken or refused.
    QCOMPARE(ended.count(), 1);
    // A refusal restores the starting time: "abc" over 8:45 must leave 8:45, shown as "8:45:00".
    const QTime expected = taken.isValid() ? taken : start;
    QCOMPARE(form.first->time(), expected);
    QCOMPARE(form.shown(), expected.toString(QStringLiteral("H:mm:ss")));
    QCOMPARE(form.first->isRefusing(), !taken.isValid());
    QCOMPARE(edited.count(), taken.isValid() ? 1 : 0);
    if (taken.isValid())
        QCOMPARE(edited.first().first().toTime(), taken);
    QCOMPARE(form.second->time(), QTime(9, 40));
    // Also checked for refused rows: "25:00" with Tab doesn't hold the focus back.
    QCOMPARE(form.second->hasFocus(), how != End::Enter);
}

void tst_TimeField::escapeDropsTheText()
{
    Form form;
    QVERIFY(form.focusFirst());
    QSignalSpy edited(form.first, &TimeField::timeEdited);
    QTest::keyClick(form.first, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form.first, QStringLiteral("9:00"));
    QTest::keyClick(form.first, Qt::Key_Escape);
    QVERIFY(!form.first->isTyping());
    QVERIFY(!form.first->isRefusing());
    QCOMPARE(form.first->time(), QTime(8, 45));
    QCOMPARE(form.shown(), QStringLiteral("8:45:00"));
    QCOMPARE(edited.count(), 0);
    // Still the field's: the next whole time goes in.
    QTest::keyClicks(form.first, QStringLiteral("9:00"));
    // The text was typed without another Ctrl+A, so after Escape it must again replace the whole
    // time.
    QTest::keyClick(form.first, Qt::Key_Enter);
    QCOMPARE(form.first->time(), QTime(9, 0));
}

void tst_TimeField::refusalShowsForASecond()
{
    Form form;
    QVERIFY(form.focusFirst());
    QTest::keyClick(form.first, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form.first, QStringLiteral("8:4"));
    QTest::keyClick(form.first, Qt::Key_Enter);
    QVERIFY(form.first->isRefusing());
    // The red frame is drawn on the field's edge.
    const QImage shot = form.first->grab().toImage();
    // Column 0 at half height lies on the left edge, well away from the corners.
    QCOMPARE(shot.pixelColor(0, shot.height() / 2), QColor(Qt::red));
    // Polls until the refusal ends; three times its length leaves room for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(!form.first->isRefusing(), TimeField::kRefusalMs * 3);
    QVERIFY(form.first->grab().toImage().pixelColor(0, shot.height() / 2) != QColor(Qt::red));
}

void tst_TimeField::sectionsAndArrowsAsBefore()
{
    Form form;
    QVERIFY(form.focusFirst());
    QSignalSpy edited(form.first, &TimeField::timeEdited);
    // Only the minutes selected: typing goes into that section.
    form.first->setSelectedSection(QDateTimeEdit::MinuteSection);
    QTest::keyClicks(form.first, QStringLiteral("30"));
    QVERIFY(!form.first->isTypingFreeText());
    QVERIFY(form.first->isTyping());
    // Unlike free text, section typing changes the time at once, from 8:45 to 8:30, but timeEdited
    // waits for Enter.
    QCOMPARE(form.first->time(), QTime(8, 30));
    QCOMPARE(edited.count(), 0);
    QTest::keyClick(form.first, Qt::Key_Enter);
    QVERIFY(!form.first->isTyping());
    QCOMPARE(edited.count(), 1);
    QCOMPARE(edited.last().first().toTime(), QTime(8, 30));

    // An arrow steps the selected section and is the user's edit.
    form.first->setSelectedSection(QDateTimeEdit::HourSection);
    QTest::keyClick(form.first, Qt::Key_Up);
    QCOMPARE(form.first->time(), QTime(9, 30));
    // The count runs on from the first edit; the arrow reports its own step without Enter.
    QCOMPARE(edited.count(), 2);
    QCOMPARE(edited.last().first().toTime(), QTime(9, 30));
}

void tst_TimeField::arrowAfterFreeText_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QTime>("after");
    QTest::addColumn<bool>("refusing");

    // The typed 7:50 is taken first and the hour step starts there, giving 8:50 and not 9:45.
    QTest::newRow("a whole time, then a step from it") << QStringLiteral("7:50") << QTime(8, 50) << false;
    // The refused text also cancels the step, so the time stays 8:45.
    QTest::newRow("no time: no step") << QStringLiteral("7:5") << QTime(8, 45) << true;
}

void tst_TimeField::arrowAfterFreeText()
{
    QFETCH(QString, keys);
    QFETCH(QTime, after);
    QFETCH(bool, refusing);

    Form form;
    QVERIFY(form.focusFirst());
    QTest::keyClick(form.first, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form.first, keys);
    // Puts the cursor in the hours, so that Up steps by an hour wherever typing left it.
    form.first->setCurrentSection(QDateTimeEdit::HourSection);
    QTest::keyClick(form.first, Qt::Key_Up);
    QVERIFY(!form.first->isTyping());
    QCOMPARE(form.first->time(), after);
    QCOMPARE(form.first->isRefusing(), refusing);
}

void tst_TimeField::takeTypingForAButton()
{
    // A shortcut presses a button without the field losing the focus: the
    // button's handler takes what is typed first.
    Form form;
    QVERIFY(form.focusFirst());
    QTest::keyClick(form.first, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form.first, QStringLiteral("7:50"));
    QVERIFY(form.first->takeTyping());
    QCOMPARE(form.first->time(), QTime(7, 50));
    QVERIFY(form.first->hasFocus());

    QTest::keyClick(form.first, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form.first, QStringLiteral("7:5x"));
    // False tells the handler that the text was refused; the time stays at the 7:50 taken before.
    QVERIFY(!form.first->takeTyping());
    QCOMPARE(form.first->time(), QTime(7, 50));
    QVERIFY(form.first->isRefusing());

    // The refusal has already discarded the text, so nothing is pending and the answer is true.
    QVERIFY(form.first->takeTyping()); // nothing typed
}

void tst_TimeField::programsTimeIsNoEdit()
{
    Form form;
    QSignalSpy edited(form.first, &TimeField::timeEdited);
    QSignalSpy changed(form.first, &QTimeEdit::timeChanged);
    form.first->setTime(QTime(10, 0));
    // Shows that the time really changed, so the missing timeEdited isn't just a call without
    // effect.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(edited.count(), 0);
    QVERIFY(!form.first->isTyping());
}

// Creates the QApplication that widgets need. The moc include below is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_TimeField)
#include "tst_timefield.moc"
