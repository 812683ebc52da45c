// SPDX-License-Identifier: MIT
// The time field every window uses ("H:mm:ss" with spin arrows): Qt's time
// edit, which types section by section, plus typing a whole time over the
// whole text.
//
// With the whole text selected (Ctrl+A), what is typed (or pasted, or cleared
// with Backspace) is free text, and nothing of the time edit's section rules
// touches it: the line edit's signals are held while it lasts, so the time
// edit never reinterprets or moves it. The text is taken when Enter is pressed
// or the field is left: a whole time (typedTime()) replaces the value whole;
// any other text is refused: the field shows its value again and a red frame
// for a second. Esc drops the text. A spin step first ends the typing.
//
// The field also says when the user is typing in it at all (isTyping()),
// free text or section by section, so that the countdown's tick does not
// write over the text; and which value changes were the user's
// (timeEdited()), as QLineEdit's textEdited() does for text.
#pragma once

#include <QTimeEdit>

class QTimer;

class TimeField : public QTimeEdit
{
    Q_OBJECT

public:
    // How long the red frame of a refused text shows.
    static constexpr int kRefusalMs = 1000;

    explicit TimeField(QWidget *parent = nullptr);

    // From the first key that changes the text until the typing is taken or
    // dropped (Enter, leaving the field, Esc, a spin step, takeTyping()).
    bool isTyping() const { return m_free || m_sections; }
    // Free text is being typed over the whole text.
    bool isTypingFreeText() const { return m_free; }
    // The red frame of a refused text shows.
    bool isRefusing() const;
    // Takes what is being typed as Enter would. false when the text was
    // refused (the field then shows its value and the red frame); true when
    // it was taken or nothing was being typed.
    bool takeTyping();

    // A spin step ends any typing first (a refused text: no step).
    void stepBy(int steps) override;

signals:
    // The user set the value: typing taken, a spin step. Not emitted when
    // the program sets the time.
    void timeEdited(QTime time);
    // Typing ended, taken or not; the field shows its value.
    void typingEnded();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool wholeTextSelected() const;
    void startFreeText();
    // Hands the event to the line edit, as the spin box does with what it
    // does not use itself.
    void forwardToEdit(QEvent *event);
    // Ends free text: taken when it is a whole time, else refused; dropped
    // (neither) when take is false. Returns whether it was not refused.
    bool endFreeText(bool take);
    void endSectionTyping();
    void refuse();

    bool m_free = false;
    bool m_sections = false;
    bool m_forwarding = false;
    QTimer *m_refusal = nullptr;
};

// Takes what is being typed in each field (takeTyping()), before a button
// uses their times. false when any field refuses its text or still shows a
// refusal (the field was just left with a text that is no time): what the
// user sees is then not what was typed, and the button should do nothing.
template <typename Fields>
bool takeTypedTimes(const Fields &fields)
{
    bool taken = true;
    for (TimeField *field : fields)
        taken = field->takeTyping() && !field->isRefusing() && taken;
    return taken;
}
