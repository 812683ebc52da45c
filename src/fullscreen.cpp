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
// The lines above and under it: digits at least a tenth of the height, with
// a tenth of that spare, since a digit such as 1 stands lower than the
// rounded ones.
constexpr int kLineHeightPercent = 11;

// The text with every digit a 0: texts of one shape take one font.
QString shapeOf(QString text)
{
    for (QChar &c : text) {
        if (c.isDigit())
            c = u'0';
    }
    return text;
}

// A font whose digits stand wanted pixels tall, fitted to room. The digits'
// height is a share of the font's pixel size that depends on the face:
// measured at a size of 100, then made good to the pixel.
QFont fontForDigits(int wanted, const QString &shape, int room)
{
    constexpr int kProbe = 100;
    const QString digits = QStringLiteral("0123456789");
    const auto digitHeight = [&digits](const QFont &font) {
        return QFontMetrics(font).tightBoundingRect(digits).height();
    };
    const int probeHeight = std::max(1, digitHeight(cjkFont(kProbe)));
    QFont font = cjkFont(std::max(1, wanted * kProbe / probeHeight));
    while (digitHeight(font) < wanted && font.pixelSize() < 2 * wanted)
        font.setPixelSize(font.pixelSize() + 1);
    return fittedTimeFont(font, shape, room);
}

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
    if (!m_quiet.isEmpty())
        return m_quiet;
    return m_countdown->time().toString(m_countdown->displayFormat());
}

void FullScreenView::setLines(const QString &quiet, const QString &end, const QString &title)
{
    if (quiet == m_quiet && end == m_end && title == m_title)
        return;
    m_quiet = quiet;
    m_end = end;
    m_title = title;
    update();
}

QFont FullScreenView::lineFont()
{
    updateLineFonts();
    return m_lineFont;
}

void FullScreenView::updateLineFonts()
{
    const QString endShape = shapeOf(m_end.isEmpty() ? QStringLiteral("00:00 结束") : m_end);
    const QString key = endShape + QLatin1Char('|') + m_title;
    if (key == m_lineKey && size() == m_lineSize)
        return;
    m_lineKey = key;
    m_lineSize = size();
    const int room = int(width() * kWidthUsed);
    m_lineFont = fontForDigits(height() * kLineHeightPercent / 100 + 2, endShape, room);
    // The title in the same size, or smaller where it is too wide.
    m_titleFont = m_title.isEmpty() ? m_lineFont : fittedTimeFont(m_lineFont, m_title, room);
}

QRect FullScreenView::titleRect()
{
    const int mainHeight = QFontMetrics(digitFont()).height();
    return QRect(0, 0, width(), std::max(0, (height() - mainHeight) / 2));
}

QRect FullScreenView::endRect()
{
    const int mainHeight = QFontMetrics(digitFont()).height();
    const int top = (height() + mainHeight) / 2;
    return QRect(0, top, width(), std::max(0, height() - top));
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
    const QString shape = shapeOf(text());
    if (shape == m_fontShape && size() == m_fontSize)
        return m_font;
    m_fontShape = shape;
    m_fontSize = size();
    // Two pixels spare for the glyphs' soft edges.
    m_font = fontForDigits(height() / kHeightShare + 2, shape, int(width() * kWidthUsed));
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
    if (m_end.isEmpty() && m_title.isEmpty())
        return;
    updateLineFonts();
    if (!m_title.isEmpty()) {
        painter.setFont(m_titleFont);
        painter.drawText(titleRect(), Qt::AlignCenter, m_title);
    }
    if (!m_end.isEmpty()) {
        painter.setFont(m_lineFont);
        painter.drawText(endRect(), Qt::AlignCenter, m_end);
    }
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
