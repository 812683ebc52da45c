// SPDX-License-Identifier: MIT
// The time field: a whole time typed over the whole text, and what the
// user types told apart from what the program sets.
#include "timefield.h"

#include "colours.h"
#include "timetext.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QTimer>

namespace {

// Keys that change the text of a field: what starts free text when the whole
// text is selected.
bool changesText(const QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut))
        return true;
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        return true;
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint()
        && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
}

} // namespace

TimeField::TimeField(QWidget *parent) : QTimeEdit(parent) { }

bool TimeField::isRefusing() const
{
    return m_refusal && m_refusal->isActive();
}

bool TimeField::takeTyping()
{
    if (m_free)
        return endFreeText(true);
    if (m_sections) {
        interpretText();
        endSectionTyping();
    }
    return true;
}

bool TimeField::wholeTextSelected() const
{
    const QLineEdit *edit = lineEdit();
    return edit->hasSelectedText() && edit->selectionStart() == 0
        && edit->selectedText().size() == edit->text().size();
}

void TimeField::startFreeText()
{
    m_free = true;
    m_sections = false;
    // The time edit follows its line edit through these signals; held, it
    // neither reinterprets the text nor moves the cursor to a section.
    lineEdit()->blockSignals(true);
}

bool TimeField::endFreeText(bool take)
{
    const std::optional<QTime> typed = take ? typedTime(lineEdit()->text()) : std::nullopt;
    m_free = false;
    lineEdit()->blockSignals(false);
    // Shows the value again, or the typed one: the time edit writes its
    // text afresh whenever it differs from the typed one.
    setTime(typed ? *typed : time());
    if (take && !typed)
        refuse();
    if (typed)
        emit timeEdited(*typed);
    emit typingEnded();
    return !take || typed.has_value();
}

void TimeField::endSectionTyping()
{
    if (!m_sections)
        return;
    m_sections = false;
    emit timeEdited(time());
    emit typingEnded();
}

void TimeField::refuse()
{
    // Made at the first refusal: most fields never refuse anything.
    if (!m_refusal) {
        m_refusal = new QTimer(this);
        m_refusal->setSingleShot(true);
        m_refusal->setInterval(kRefusalMs);
        connect(m_refusal, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    }
    m_refusal->start();
    update();
}

void TimeField::forwardToEdit(QEvent *event)
{
    // A key the line edit leaves goes up to its parents, this field first:
    // from here it goes on up as it would have.
    m_forwarding = true;
    QCoreApplication::sendEvent(lineEdit(), event);
    m_forwarding = false;
    event->accept();
}

void TimeField::keyPressEvent(QKeyEvent *event)
{
    if (m_forwarding) {
        event->ignore();
        return;
    }
    if (m_free) {
        switch (event->key()) {
        case Qt::Key_Enter:
        case Qt::Key_Return: {
            const bool taken = endFreeText(true);
            QTimeEdit::keyPressEvent(event);
            if (taken)
                selectAll();
            return;
        }
        case Qt::Key_Escape:
            endFreeText(false);
            selectAll();
            event->accept();
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // stepBy ends the typing first.
            QTimeEdit::keyPressEvent(event);
            return;
        default:
            forwardToEdit(event);
            return;
        }
    }
    if (changesText(event) && wholeTextSelected()) {
        startFreeText();
        forwardToEdit(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
        QTimeEdit::keyPressEvent(event);
        endSectionTyping();
        return;
    default:
        break;
    }
    // Typing from the moment the key is handled: the value it gives is the
    // user's, not one the program set.
    const bool wasTyping = m_sections;
    const QString before = lineEdit()->text();
    m_sections = wasTyping || changesText(event);
    QTimeEdit::keyPressEvent(event);
    m_sections = wasTyping || (changesText(event) && lineEdit()->text() != before);
}

bool TimeField::event(QEvent *event)
{
    if (event->type() != QEvent::InputMethod)
        return QTimeEdit::event(event);
    if (m_forwarding)
        return false;
    // The spin box hands an input method's text straight to its line edit.
    // Over the whole text it is free text too.
    const auto *input = static_cast<QInputMethodEvent *>(event);
    if (!m_free && (!input->commitString().isEmpty() || !input->preeditString().isEmpty())
        && wholeTextSelected())
        startFreeText();
    if (m_free) {
        forwardToEdit(event);
        return true;
    }
    const bool wasTyping = m_sections;
    const QString before = lineEdit()->text();
    m_sections = true;
    const bool handled = QTimeEdit::event(event);
    m_sections = wasTyping || lineEdit()->text() != before;
    return handled;
}

void TimeField::focusOutEvent(QFocusEvent *event)
{
    // Before the time edit's own handling, which would write its text over
    // the typed one.
    if (m_free)
        endFreeText(true);
    QTimeEdit::focusOutEvent(event);
    endSectionTyping();
}

bool TimeField::focusNextPrevChild(bool next)
{
    // Tab after free text leaves the field; the time edit's own Tab moves
    // between its sections.
    if (m_free)
        return QWidget::focusNextPrevChild(next);
    return QTimeEdit::focusNextPrevChild(next);
}

void TimeField::stepBy(int steps)
{
    if (m_free && !endFreeText(true))
        return;
    QTimeEdit::stepBy(steps);
    m_sections = false;
    emit timeEdited(time());
    emit typingEnded();
}

QValidator::State TimeField::validate(QString &input, int &pos) const
{
    // Free text is judged when it is taken, not while it is typed.
    if (m_free)
        return QValidator::Intermediate;
    return QTimeEdit::validate(input, pos);
}

void TimeField::fixup(QString &input) const
{
    if (m_free)
        return;
    QTimeEdit::fixup(input);
}

void TimeField::paintEvent(QPaintEvent *event)
{
    QTimeEdit::paintEvent(event);
    if (!isRefusing())
        return;
    QPainter painter(this);
    constexpr int kWidth = 2;
    painter.setPen(QPen(Colours::red, kWidth));
    painter.drawRect(QRectF(rect()).adjusted(kWidth / 2.0, kWidth / 2.0, -kWidth / 2.0, -kWidth / 2.0));
}
