// SPDX-License-Identifier: MIT
// Where the windows go on the screen: the rules for the countdown window's
// corner and the editor's middle, and CornerPlacement, which keeps the
// countdown window in its corner of the primary screen.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

// Where a window of the given outer size (frame included) goes on a screen:
// its right edge on the screen's right edge, its bottom edge 30 pixels
// above the screen's bottom. The whole screen counts, task bars included.
QPoint cornerPosition(const QRect &screen, const QSize &outer);
// Where it goes to stand in the middle of the screen.
QPoint centredPosition(const QRect &screen, const QSize &outer);

// Puts a top-level window in the bottom-right corner of the primary screen
// when asked, then keeps it there: when the primary screen changes or
// changes its geometry, and when the window manager frames the window after
// it was placed (the outer size then differs from the one it was placed
// with). A move by the user keeps the outer size and is left alone.
class CornerPlacement : public QObject
{
public:
    explicit CornerPlacement(QWidget *window);

    // Places the window now. The first call after the window exists on the
    // screen also starts watching for its frame.
    void place();
    // Places the window in the corner of the given screen area.
    void placeOn(const QRect &screenGeometry);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followPrimaryScreen(QScreen *screen);
    void placeAgainIfFramed();

    QWidget *m_window;
    // The outer size the window was last placed with.
    QSize m_placedOuter;
    bool m_placed = false;
    bool m_watchingFrame = false;
    QPointer<QScreen> m_screen;
};
