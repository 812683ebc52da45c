// SPDX-License-Identifier: MIT
// Placing the windows, and keeping the countdown window in its corner.
#include "placement.h"

#include "platform.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

QPoint cornerPosition(const QRect &screen, const QSize &outer)
{
    return {screen.x() + screen.width() - outer.width(),
            screen.y() + screen.height() - outer.height() - 30};
}

QPoint centredPosition(const QRect &screen, const QSize &outer)
{
    return {screen.x() + (screen.width() - outer.width()) / 2,
            screen.y() + (screen.height() - outer.height()) / 2};
}

CornerPlacement::CornerPlacement(QWidget *window) : QObject(window), m_window(window)
{
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &CornerPlacement::followPrimaryScreen);
    followPrimaryScreen(QGuiApplication::primaryScreen());
}

void CornerPlacement::place()
{
    if (m_screen)
        placeOn(m_screen->geometry());
    // The window manager frames the window only after it is mapped, and no
    // event tells of a new frame alone: look again whenever the window moves,
    // is exposed or is activated.
    if (QWindow *window = m_window->windowHandle(); window && !m_watchingFrame) {
        connect(window, &QWindow::xChanged, this, &CornerPlacement::placeAgainIfFramed);
        connect(window, &QWindow::yChanged, this, &CornerPlacement::placeAgainIfFramed);
        window->installEventFilter(this);
        m_window->installEventFilter(this);
        m_watchingFrame = true;
    }
}

void CornerPlacement::placeOn(const QRect &screenGeometry)
{
    const QRect outer = outerGeometry(m_window);
    m_placedOuter = outer.size();
    m_placed = true;
    // move() takes the corner of the frame as Qt sees it, which on Windows
    // is not always the real one: move by the distance the real corner has
    // to go instead.
    m_window->move(m_window->pos() + cornerPosition(screenGeometry, m_placedOuter) - outer.topLeft());
}

bool CornerPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_window->windowHandle() && event->type() == QEvent::Expose)
        || (watched == m_window && event->type() == QEvent::WindowActivate))
        placeAgainIfFramed();
    return QObject::eventFilter(watched, event);
}

void CornerPlacement::placeAgainIfFramed()
{
    if (m_placed && m_screen && outerGeometry(m_window).size() != m_placedOuter)
        placeOn(m_screen->geometry());
}

void CornerPlacement::followPrimaryScreen(QScreen *screen)
{
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = screen;
    if (!m_screen)
        return;
    connect(m_screen, &QScreen::geometryChanged, this, &CornerPlacement::placeOn);
    if (m_placed)
        placeOn(m_screen->geometry());
}
