// SPDX-License-Identifier: MIT
// The full-screen view of the countdown.
#include "fullscreen.h"

#include "appearance.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QTimeEdit>

#include <algorithm>

namespace {

// The digits stand a quarter of the screen's height tall where the width
// allows; the text keeps this share of the width clear at the sides.
constexpr int kHeightShare = 4;
constexpr double kWidthUsed = 0.94;

} // namespace

FullScreenView::FullScreenView(QTimeEdit *countdown, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_countdown(countdown)
{
    setObjectName(QStringLiteral("fullScreen"));
    setWindowTitle(QStringLiteral("Kavrel"));
    // The countdown window stays the one whose closing ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    countdown->installEventFilter(this);
    connect(m_countdown, &QTimeEdit::timeChanged, this, qOverload<>(&QWidget::update));
}

QString FullScreenView::text() const
{
    return m_countdown->time().toString(m_countdown->displayFormat());
}

QColor FullScreenView::backgroundColour() const
{
    return fieldBackground(m_countdown);
}

QColor FullScreenView::textColour() const
{
    return readableTextColour(backgroundColour());
}

QFont FullScreenView::digitFont()
{
    QString shape = text();
    for (QChar &c : shape) {
        if (c.isDigit())
            c = u'0';
    }
    if (shape == m_fontShape && size() == m_fontSize)
        return m_font;
    m_fontShape = shape;
    m_fontSize = size();

    // The digits' height is a share of the font's pixel size that depends on
    // the face: measured at a size of 100, then made good to the pixel.
    constexpr int kProbe = 100;
    const QString digits = QStringLiteral("0123456789");
    const auto digitHeight = [&digits](const QFont &font) {
        return QFontMetrics(font).tightBoundingRect(digits).height();
    };
    // Two pixels spare for the glyphs' soft edges.
    const int wanted = height() / kHeightShare + 2;
    const int probeHeight = std::max(1, digitHeight(cjkFont(kProbe)));
    QFont font = cjkFont(std::max(1, wanted * kProbe / probeHeight));
    while (digitHeight(font) < wanted && font.pixelSize() < 2 * wanted)
        font.setPixelSize(font.pixelSize() + 1);
    m_font = fittedTimeFont(font, shape, int(width() * kWidthUsed));
    return m_font;
}

bool FullScreenView::eventFilter(QObject *watched, QEvent *event)
{
    // The tick paints the countdown through its palette.
    if (watched == m_countdown && event->type() == QEvent::PaletteChange)
        update();
    return QWidget::eventFilter(watched, event);
}

void FullScreenView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColour());
    painter.setPen(textColour());
    painter.setFont(digitFont());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void FullScreenView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        emit leaveRequested();
    } else if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        emit menuRequested(mapToGlobal(rect().center()));
    } else {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void FullScreenView::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    emit leaveRequested();
}

void FullScreenView::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    emit menuRequested(event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(rect().center())
                                                                      : event->globalPos());
}

void FullScreenView::closeEvent(QCloseEvent *event)
{
    // Closing it (Alt+F4) goes back to the countdown window; the countdown
    // window hides it.
    event->ignore();
    emit leaveRequested();
}
