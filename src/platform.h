// SPDX-License-Identifier: MIT
// What differs between the desktops Kavrel runs on, each behind one function.
#pragma once

#include <QByteArray>
#include <QColor>

// The Qt platform to force before the application starts, or an empty array
// to leave Qt's own choice. Under a Wayland session clients can neither keep
// a window on top nor place it, so Kavrel asks for X11 (XWayland) there,
// unless the user chose a platform (QT_QPA_PLATFORM or -platform) or there
// is no X display to reach.
QByteArray platformOverride(const QByteArray &qpaPlatform, bool platformArgument,
                            const QByteArray &sessionType, const QByteArray &waylandDisplay,
                            const QByteArray &x11Display);

// Applies platformOverride() to this process's environment and arguments.
void choosePlatform(int argc, char **argv);

// Why the windowing system cannot be reached, as one line for standard
// error ("Kavrel: DISPLAY is not set", "Kavrel: cannot connect to display
// :5"); empty when it can, or when Qt is to use another platform than X11,
// whose own message then stands. Asked before the application exists, so
// that Qt never gets to abort over it.
QByteArray displayProblem(int argc, char **argv);

// The colour of an active window's title bar.
QColor activeTitleBarColour();
