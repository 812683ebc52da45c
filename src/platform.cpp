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

QColor activeTitleBarColour()
{
#ifdef Q_OS_WIN
    const DWORD rgb = GetSysColor(COLOR_ACTIVECAPTION);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
#else
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
#endif
}
