// SPDX-License-Identifier: MIT
// Placing the windows, and keeping the countdown window in its place.
#include "placement.h"

#include "platform.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

// Turns a screen area, a window size and a chosen place into coordinates, and keeps a live window
// at them. The free functions are pure arithmetic; WindowPlacement feeds them measured geometry.
// place() and screen changes lead to placeOn(), which records the outer size it placed. Window
// events and a short run of timer looks compare the current outer size with that record and call
// placeOn() again when they differ.
QPoint placedPosition(WindowPlace place, const QRect &screen, const QSize &outer)
{
    int x = 0;
    int y = screen.y() + screen.height() - outer.height() - kBottomMargin;
    switch (place) {
    case WindowPlace::BottomRight:
        x = screen.x() + screen.width() - outer.width();
        break;
    case WindowPlace::BottomLeft:
        x = screen.x();
        break;
    case WindowPlace::TopCentre:
        x = screen.x() + (screen.width() - outer.width()) / 2;
        y = screen.y();
        break;
    }
    // Never off the screen's top or left, where the title bar and the
    // countdown's first digits are.
    return {std::max(x, screen.x()), std::max(y, screen.y())};
}

QPoint cornerPosition(const QRect &screen, const QSize &outer)
{
    return placedPosition(WindowPlace::BottomRight, screen, outer);
}

// Unlike placedPosition() this does not clamp: a window 800 wide on a screen 600 wide at x = 0
// gets x = -100.
QPoint centredPosition(const QRect &screen, const QSize &outer)
{
    return {screen.x() + (screen.width() - outer.width()) / 2,
            screen.y() + (screen.height() - outer.height()) / 2};
}

namespace {

// Only the client area grows with the step; the frame is added once. A client of 200 × 100 with 1
// pixel left, right and below and 30 above gives 402 × 231 at step 2.
QSize outerSize(int step, const QSize &standardClient, const QMargins &frame)
{
    return QSize(standardClient.width() * step + frame.left() + frame.right(),
                 standardClient.height() * step + frame.top() + frame.bottom());
}

} // namespace

int fittingSizeStep(int chosen, WindowPlace place, const QSize &standardClient, const QMargins &frame,
                    const QRect &screen)
{
    const int margin = place == WindowPlace::TopCentre ? 0 : kBottomMargin;
    int step = std::clamp(chosen, 1, kLargestSizeStep);
    // Step 1 is returned untested, even where it does not fit. For a frameless client of 600 × 300
    // at a bottom place on 1366 × 768, steps 4 and 3 are too wide, and step 2 fits with 1200 ×
    // 630, margin included.
    for (; step > 1; --step) {
        const QSize outer = outerSize(step, standardClient, frame);
        if (outer.width() <= screen.width() && outer.height() + margin <= screen.height())
            break;
    }
    return step;
}

QRect placedWindow(int chosen, WindowPlace place, const QSize &standardClient, const QMargins &frame,
                   const QRect &screen)
{
    const QSize outer = outerSize(fittingSizeStep(chosen, place, standardClient, frame, screen), standardClient, frame);
    return QRect(placedPosition(place, screen, outer), outer);
}

namespace {
constexpr int kFrameLookMs = 100;
constexpr int kFrameLooks = 10;
} // namespace

WindowPlacement::WindowPlacement(QWidget *window) : QObject(window), m_window(window)
{
    m_frameLooks.setInterval(kFrameLookMs);
    connect(&m_frameLooks, &QTimer::timeout, this, [this] {
        // The tenth tick stops the timer but still looks. The stop comes before the placing, whose
        // move can start a new round of looks.
        if (--m_frameLooksLeft <= 0)
            m_frameLooks.stop();
        if (m_placed && m_screen && outerGeometry(m_window).size() != m_placedOuter)
            placeOn(m_screen->geometry());
    });
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &WindowPlacement::followPrimaryScreen);
    followPrimaryScreen(QGuiApplication::primaryScreen());
}

QRect WindowPlacement::screenGeometry() const
{
    return m_screen ? m_screen->geometry() : QRect();
}

void WindowPlacement::place()
{
    if (m_screen)
        placeOn(m_screen->geometry());
    // The window manager frames the window only after it is mapped, and no
    // event tells of a new frame alone: look again whenever the window moves,
    // is exposed or is activated.
    if (QWindow *window = m_window->windowHandle(); window && !m_watchingFrame) {
        // Connected once only, or each move would call the slot several times.
        connect(window, &QWindow::xChanged, this, &WindowPlacement::placeAgainIfFramed);
        connect(window, &QWindow::yChanged, this, &WindowPlacement::placeAgainIfFramed);
        window->installEventFilter(this);
        m_window->installEventFilter(this);
        m_watchingFrame = true;
    }
    if (m_watchingFrame)
        watchFrameAWhile();
}

void WindowPlacement::watchFrameAWhile()
{
    m_frameLooksLeft = kFrameLooks;
    // A running timer is not restarted: events closer together than the interval would keep
    // putting off its tick.
    if (!m_frameLooks.isActive())
        m_frameLooks.start();
}

void WindowPlacement::placeOn(const QRect &screenGeometry)
{
    if (m_fit)
        m_fit(screenGeometry);
    // Measured after the fit callback, which may have resized the window.
    const QRect outer = outerGeometry(m_window);
    // Recorded before the move, so that a position signal raised by it finds equal sizes and does
    // not place the window again.
    m_placedOuter = outer.size();
    m_placed = true;
    // move() takes the corner of the frame as Qt sees it, which on Windows
    // is not always the real one: move by the distance the real corner has
    // to go instead.
    m_window->move(m_window->pos() + placedPosition(m_place, screenGeometry, m_placedOuter) - outer.topLeft());
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_window->windowHandle() && event->type() == QEvent::Expose)
        || (watched == m_window && event->type() == QEvent::WindowActivate))
        placeAgainIfFramed();
    return QObject::eventFilter(watched, event);
}

void WindowPlacement::placeAgainIfFramed()
{
    watchFrameAWhile();
    if (m_placed && m_screen && outerGeometry(m_window).size() != m_placedOuter)
        placeOn(m_screen->geometry());
}

void WindowPlacement::followPrimaryScreen(QScreen *screen)
{
    // Otherwise geometry changes of the former screen would still move the window.
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = screen;
    if (!m_screen)
        return;
    connect(m_screen, &QScreen::geometryChanged, this, &WindowPlacement::placeOn);
    if (m_placed)
        placeOn(m_screen->geometry());
}
