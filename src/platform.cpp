// SPDX-License-Identifier: MIT
// Desktop differences: the Qt platform under Wayland, the title-bar colour.
#include "platform.h"

#include <QGuiApplication>
#include <QPalette>
#include <QtGlobal>

#include <cstring>

#ifdef Q_OS_WIN
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#ifdef KAVREL_HAVE_XCB
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>
#endif

QByteArray platformOverride(const QByteArray &qpaPlatform, bool platformArgument,
                            const QByteArray &sessionType, const QByteArray &waylandDisplay,
                            const QByteArray &x11Display)
{
    if (!qpaPlatform.isEmpty() || platformArgument)
        return {};
    const bool wayland = sessionType == "wayland" || !waylandDisplay.isEmpty();
    if (!wayland || x11Display.isEmpty())
        return {};
    return QByteArrayLiteral("xcb");
}

void choosePlatform(int argc, char **argv)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    bool platformArgument = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platformArgument = true;
    }
    const QByteArray platform = platformOverride(
        qgetenv("QT_QPA_PLATFORM"), platformArgument, qgetenv("XDG_SESSION_TYPE"),
        qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY"));
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
#endif
}

QByteArray displayProblem(int argc, char **argv)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    QByteArray display = qgetenv("DISPLAY");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platform = argv[i + 1];
        else if (std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0)
            display = argv[i + 1];
    }
    // Without a choice Qt takes X11, unless the session is a Wayland one
    // (choosePlatform() has chosen X11 already where it could).
    const bool wayland = qgetenv("XDG_SESSION_TYPE") == "wayland" || !qgetenv("WAYLAND_DISPLAY").isEmpty();
    const bool x11 = platform.isEmpty() ? !wayland : platform == "xcb" || platform.startsWith("xcb:");
    if (!x11)
        return {};
    if (display.isEmpty())
        return QByteArrayLiteral("Kavrel: DISPLAY is not set");
#ifdef KAVREL_HAVE_XCB
    // A server that refuses gives a reason, which libxcb writes straight to
    // standard error; the one line below is all the user is to read.
    const int savedError = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDERR_FILENO);
        close(null);
    }
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    const bool refused = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (savedError >= 0) {
        dup2(savedError, STDERR_FILENO);
        close(savedError);
    }
    if (refused)
        return QByteArrayLiteral("Kavrel: cannot connect to display ") + display;
#endif
    return {};
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return {};
#endif
}

QColor activeTitleBarColour()
{
#ifdef Q_OS_WIN
    const DWORD rgb = GetSysColor(COLOR_ACTIVECAPTION);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
#else
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
#endif
}
