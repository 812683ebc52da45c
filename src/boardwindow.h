// SPDX-License-Identifier: MIT
// What board mode (白板模式) asks of the window system, each behind one
// function: a countdown window that no window manager frames or stacks,
// that a click does not activate, that lets input through and fades; which
// window is in front and whether it covers the countdown's monitor; the
// foreground given back. X11 through a connection of its own, opened on
// first use; Windows through its own calls. On any other platform (the
// offscreen one of the unit tests) the functions do nothing, say nothing is
// in front, and the opacity is Qt's own.
//
// The window's styles and attributes are set directly, never through Qt's
// window flags: changing those makes Qt create the native window afresh,
// which hides it and loses its place. Qt's own flags stay as the window was
// made, so that switching the mode off gives back exactly that window.
#pragma once

#include <QRect>
#include <QSize>
#include <QtGlobal>

#include <functional>
#include <memory>

class QWidget;

// A top-level window of another program, as the window system names it; 0
// for none.
using ForeignWindow = quintptr;

// Whether a window whose rectangle is front covers the monitor (of the
// given size) that the countdown's rectangle own is on: at least the
// monitor's size, and holding the countdown's middle. All in the same
// pixels. A maximised window leaves the task bar free and so is smaller
// than its monitor; one on another monitor holds no part of the countdown.
bool coversMonitor(const QRect &front, const QRect &own, const QSize &monitor);

// Whether this platform has board mode's window-system side (X11 or
// Windows); without it the mode still gives the tray, no more.
bool boardWindowSystem();

// Makes window frameless, kept above every window a window manager stacks
// (X11: override-redirect; Windows: topmost, popup style) and never
// activated by a click (X11: no window manager gives it the focus; Windows:
// WS_EX_NOACTIVATE); off gives back the window Qt made. The client area
// stays where it was; the caller places the window again.
void setBoardWindow(QWidget *window, bool on);

// Puts window back on top when a window of another program has come over
// part of it (X11: when front, the window in front, has). True when it had
// to.
bool keepBoardWindowOnTop(QWidget *window, ForeignWindow front);

// The window in front (X11: _NET_ACTIVE_WINDOW; Windows: the foreground
// window), or 0 when there is none or it is one of this program's.
ForeignWindow frontWindow();

// Whether front covers the monitor window is on (see coversMonitor).
bool coversMonitorOf(ForeignWindow front, const QWidget *window);

// Input passed through to whatever is below (X11: an empty input shape;
// Windows: WS_EX_TRANSPARENT on a layered window), or taken again.
void setPassThrough(QWidget *window, bool on);

// The whole window's opacity, 0 to 1 (X11: _NET_WM_WINDOW_OPACITY, which a
// compositing window manager shows; Windows: the layered window's alpha).
void setBoardOpacity(QWidget *window, qreal opacity);

// Makes front the window in front again, where it still exists.
void giveForegroundTo(ForeignWindow front);

// Gives window the keyboard, for typing into its field.
void takeKeyboard(QWidget *window);

// How often the window is looked after while a full-screen window is in
// front, in ms. On Windows a full-screen program re-asserting itself on top
// every 200 ms left a window looked after every 50 ms covered in about one
// sample of ten; every 10 ms, in one of forty (hence boardFightLookMs()).
// On X11 nothing a window manager stacks comes over an unmanaged window, so
// the look follows the pointer and restores the place after a window
// manager restarts.
int boardLookMs();

// How often the window is looked after around when a window that keeps
// coming over it will next come (FightRhythm), in ms; 0 where nothing can
// (X11). Under Wine, against a program re-asserting itself every 200 ms, the
// countdown was covered in about 2.4 % of screenshots with the 10 ms look
// alone, 1.5 % looked after every 4 ms, 0.5 % every 1 ms (what is left is
// the time the two programs take to draw).
int boardFightLookMs();

// Calls changed whenever the window in front changes, where the system
// tells of it (Windows: EVENT_SYSTEM_FOREGROUND; X11: _NET_ACTIVE_WINDOW
// on the root window, and the followed window's size, mapping and state).
// Stops when destroyed.
class FrontWatch
{
public:
    virtual ~FrontWatch() = default;
    // Whether every change is told, so that no look on a timer is needed
    // to find one (X11). Windows tells only of a new foreground window, and
    // some systems never (Wine): there the looks go on.
    virtual bool complete() const { return false; }
    // The window in front now, whose own changes (going full screen) are
    // to be told too.
    virtual void follow(ForeignWindow front) { Q_UNUSED(front); }
    // Events that came in while the window system was asked something:
    // true when one tells of a change.
    virtual bool takeQueued() { return false; }
};
std::unique_ptr<FrontWatch> watchFrontWindow(std::function<void()> changed);
