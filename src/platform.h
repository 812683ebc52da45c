// SPDX-License-Identifier: MIT
// What differs between the desktops Kavrel runs on, each behind one function.
#pragma once

#include "qtcompat.h"

#include <QByteArray>
#include <QColor>
#include <QLocale>
#include <QRect>
#include <QString>
#include <QStringView>

#include <optional>

class QFileDevice;
class QFileDialog;
class QWidget;

// Lets a write over the file size limit (ulimit -f) fail with EFBIG, to be
// reported like any failed write, instead of the signal (SIGXFSZ) ending the
// program. Called first thing in main(). Nothing to do where there is no
// such signal.
void ignoreFileSizeSignal();

// Makes the bytes written to file so far durable on its disk: fdatasync()
// (fsync() where there is none), on Windows FlushFileBuffers(). False when
// the system reports that it could not, as a disk that fails on write-back
// (full, lying about its size, gone) does only here.
bool flushToDisk(QFileDevice &file);

// Gives file, open for writing as the new copy of original, the mode of
// original and, where this user may give it, its group; root gives the
// owner back too. Best effort: where the system refuses (a group this user
// is not in, a file system without owners or modes such as FAT) the file
// keeps what it was given, and the result is false. Nothing to do on
// Windows, where a new file takes the folder's permissions and QSaveFile
// keeps the read-only flag.
bool keepOwnership(QFileDevice &file, const QString &original);

// Makes a rename in folder durable, where the system can sync a folder
// (fsync() on it); elsewhere true. False when the disk reports a failure;
// a folder that cannot be opened or synced at all counts as done.
bool syncFolder(const QString &folder);

// How long a rename over a file that failed is tried again, in ms. On
// Windows a file that another program has open without sharing its deletion
// (a second Kavrel reading it, a virus scanner, a file-syncing service)
// cannot be replaced until it is closed again, a moment as a rule. Elsewhere
// a rename that fails does so for good: 0.
int renameRetryMs();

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
// :5", "Kavrel: display :0.5 has no screen 5", and for a Wayland session
// without DISPLAY whose compositor does not answer "Kavrel: cannot connect
// to Wayland display wayland-0, and DISPLAY is not set"); empty when it
// can, or when Qt is to use another platform than X11, whose own message
// then stands. Asked before the application exists, so
// that Qt never gets to abort over it. A display that answers keeps the
// trial connection open until releaseDisplayProbe(): an X server left with
// no client resets, and Qt connecting during that reset would fail.
QByteArray displayProblem(int argc, char **argv);
// Closes the trial connection, once the application has its own.
void releaseDisplayProbe();

// The colour of an active window's title bar.
QColor activeTitleBarColour();

// Sets the widget style both windows are drawn with, once the application
// exists. On Windows that is Fusion, the style of a plain Linux desktop, so
// that the fixed layout meets the same metrics on both and looks the same:
// the native style's spin buttons are wider, so a countdown of ten hours or
// more would have to be drawn narrower still, and how that style draws with
// SimSun on a real Windows cannot be checked here. Elsewhere the desktop's
// own style stays.
void chooseStyle();

// Loads Qt's own Simplified Chinese texts (the standard buttons' 确定 and
// 取消, the dialogs'), whatever the system's language: the program speaks
// Chinese everywhere. They come from Qt's translations folder, which for the
// Windows program is translations/ beside Kavrel.exe. Once the application
// exists; false when they are not there, and Qt's English stays.
// Also makes Chinese (China) the locale Qt formats numbers and dates in, and
// fills the gaps in Qt's translation with texts of our own ("Folder" in the
// file dialog).
bool installQtTranslation();
// Chinese (China), the locale the program formats in.
QLocale chineseLocale();

// A top-level window's outer rectangle, frame included, in Qt's coordinates.
// On Windows it is the rectangle the system reports (GetWindowRect): Qt 6.4's
// frame for a fixed-size window is wrong there. Elsewhere it is Qt's.
QRect outerGeometry(const QWidget *window);

// GBK text (Windows' code page 936) by the system's own conversion: Windows'
// MultiByteToWideChar and WideCharToMultiByte there, Qt's converter elsewhere.
// Both read alike: a byte that starts no GBK character reads as U+FFFD, and a
// lead byte cut off by the end of the text as nothing; a character that GBK
// lacks writes as '?'. Empty where the system converts no GBK at all.
std::optional<QByteArray> encodeGbk(QStringView text);
std::optional<QString> decodeGbk(compat::ByteView bytes);

// Whether this user may write the file or folder at path by the system's
// own rights: on Windows its access control list (not only the read-only
// flag Qt looks at by default), elsewhere access(2). False for a path that
// is not there.
bool mayWrite(const QString &path);

// The file the user picks in an open-file dialog starting in folder, with
// the platform's separators; nullopt on Cancel. On Windows it is the
// system's own dialog (GetOpenFileNameW), elsewhere Qt's.
std::optional<QString> askFileToOpen(QWidget *parent, const QString &title, const QString &folder);
#ifndef Q_OS_WIN
// Makes Qt's file dialog write its sizes and dates in Chinese (China), as
// askFileToOpen's does, rather than in the system's locale.
void formatFileDialogInChinese(QFileDialog &dialog);
#endif
