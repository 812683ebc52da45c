// SPDX-License-Identifier: MIT
// Where the windows go on the screen: the countdown window's three places
// and its size steps, the editor's middle, and WindowPlacement, which keeps
// the countdown window in its place on the primary screen.
#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QTimer>

#include <functional>

class QScreen;
class QWidget;

// Where the countdown window stands: the bottom-right corner (the default),
// the bottom-left one, or the middle of the top edge, which leaves both
// bottom corners free for a slideshow's page-turn buttons.
enum class WindowPlace { BottomRight, BottomLeft, TopCentre };

// The bottom places keep the window this far above the screen's bottom, for
// the task bar; in the same logical pixels as the window, at every size.
constexpr int kBottomMargin = 30;
// The size steps: the window at 标准 scaled by 1 to 4.
constexpr int kLargestSizeStep = 4;

// Where a window of the given outer size (frame included) goes on a screen
// area, all in logical pixels. The whole screen counts, task bars included.
// A window larger than the screen keeps its top-left corner on it.
QPoint placedPosition(WindowPlace place, const QRect &screen, const QSize &outer);
// Bottom-right: right edge on the screen's right edge, bottom edge 30 pixels
// above the screen's bottom.
QPoint cornerPosition(const QRect &screen, const QSize &outer);
// Where it goes to stand in the middle of the screen.
QPoint centredPosition(const QRect &screen, const QSize &outer);

// The size step in force: the chosen one where the window of that step (its
// client area at 标准 × step, with the frame around it) and its margin fit
// the screen, else the largest smaller step that does, and at least 1.
int fittingSizeStep(int chosen, WindowPlace place, const QSize &standardClient, const QMargins &frame,
                    const QRect &screen);
// The outer rectangle of the countdown window at the step in force.
QRect placedWindow(int chosen, WindowPlace place, const QSize &standardClient, const QMargins &frame,
                   const QRect &screen);

// Puts a top-level window in its place on the primary screen when asked,
// then keeps it there: when the primary screen changes or changes its
// geometry, and when the window manager frames the window after it was
// placed (the outer size then differs from the one it was placed with). A
// move by the user keeps the outer size and is left alone. A frame can come
// after the events that tell of it (a window manager starting late, a loaded
// machine), so for a second after each placing and each such event the
// frame is looked at again every 100 ms. Before each
// placing, the fit callback gets the screen area, so the window can take
// the size that fits it.
class WindowPlacement : public QObject
{
public:
    explicit WindowPlacement(QWidget *window);

    void setPlace(WindowPlace place) { m_place = place; }
    WindowPlace windowPlace() const { return m_place; }
    void setFit(std::function<void(const QRect &screen)> fit) { m_fit = std::move(fit); }

    // Places the window now. The first call after the window exists on the
    // screen also starts watching for its frame.
    void place();
    // Places the window on the given screen area.
    void placeOn(const QRect &screenGeometry);
    // The primary screen's area, or an empty rectangle without one.
    QRect screenGeometry() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followPrimaryScreen(QScreen *screen);
    void placeAgainIfFramed();
    void watchFrameAWhile();

    QWidget *m_window;
    WindowPlace m_place = WindowPlace::BottomRight;
    std::function<void(const QRect &)> m_fit;
    // The outer size the window was last placed with.
    QSize m_placedOuter;
    bool m_placed = false;
    bool m_watchingFrame = false;
    QPointer<QScreen> m_screen;
    QTimer m_frameLooks;
    int m_frameLooksLeft = 0;
};
