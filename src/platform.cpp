// SPDX-License-Identifier: MIT
// Desktop differences: the Qt platform under Wayland, the title-bar colour,
// the widget style, Qt's Chinese texts, a window's outer rectangle, the GBK
// conversion.
#include "platform.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPalette>
#include <QStyleFactory>
#include <QTranslator>
#include <QWidget>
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

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS) && defined(KAVREL_HAVE_XCB)
namespace {

xcb_connection_t *&displayProbe()
{
    static xcb_connection_t *connection = nullptr;
    return connection;
}

} // namespace
#endif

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
    if (refused)
        xcb_disconnect(connection);
    else
        displayProbe() = connection;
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

void releaseDisplayProbe()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS) && defined(KAVREL_HAVE_XCB)
    if (displayProbe()) {
        xcb_disconnect(displayProbe());
        displayProbe() = nullptr;
    }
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

void chooseStyle()
{
#ifdef Q_OS_WIN
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
#endif
}

bool installQtTranslation()
{
    const QString qtFolder = compat::libraryPath(QLibraryInfo::TranslationsPath);
    // Qt's folder is that of the installed Qt; a program deployed with its
    // Qt beside it (Windows) has them in a folder of its own.
    const QString folders[] = {qtFolder, QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
    auto *translator = new QTranslator(QCoreApplication::instance());
    for (const QString &folder : folders) {
        if (translator->load(QStringLiteral("qtbase_zh_CN"), folder))
            return QCoreApplication::installTranslator(translator);
    }
    delete translator;
    return false;
}

QRect outerGeometry(const QWidget *window)
{
#ifdef Q_OS_WIN
    // Only the windows platform's ids are window handles: those of another
    // (the offscreen one the tests use) are counters, which may happen to
    // name some other window of the system. The platform's name is read as
    // the application's property, which keeps this file free of Qt Gui for
    // the programs that use its GBK conversion alone.
    const bool windowsPlatform = QCoreApplication::instance()
        && QCoreApplication::instance()->property("platformName").toString() == QLatin1String("windows");
    const WId id = windowsPlatform ? window->internalWinId() : 0;
    if (id) {
        const auto hwnd = reinterpret_cast<HWND>(id);
        RECT outer;
        RECT client;
        POINT clientOrigin{0, 0};
        if (GetWindowRect(hwnd, &outer) && GetClientRect(hwnd, &client) && ClientToScreen(hwnd, &clientOrigin)) {
            // The frame's width on each side, in device pixels, scaled to
            // Qt's device-independent ones around the client area that Qt
            // has right.
            const qreal ratio = window->devicePixelRatioF();
            const auto scaled = [ratio](LONG pixels) { return qRound(qreal(pixels) / ratio); };
            const QMargins frame(scaled(clientOrigin.x - outer.left), scaled(clientOrigin.y - outer.top),
                                 scaled(outer.right - clientOrigin.x - client.right),
                                 scaled(outer.bottom - clientOrigin.y - client.bottom));
            return window->geometry().marginsAdded(frame);
        }
    }
#endif
    return window->frameGeometry();
}

#ifdef Q_OS_WIN

// Windows' code page 936 is what the file's GBK means, and on Linux Qt's
// converter (ICU's windows-936) reads and writes it the same, with two
// exceptions in Wine's conversion that are handled here: it lacks 0xFF, which
// Windows' table has for U+F8F5, and writes a '?' for each half of a
// surrogate pair where the others write one for the character.
namespace {

constexpr UINT kGbkCodePage = 936;
constexpr char16_t kByteFF = 0xF8F5;

// The UTF-16 of bytes that are all valid GBK, or 0 when some are not.
int decodeValid(const char *bytes, int size, wchar_t *out, int capacity)
{
    return MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, bytes, size, out, capacity);
}

void appendEncoded(QByteArray &out, QStringView text)
{
    if (text.isEmpty())
        return;
    const auto *units = reinterpret_cast<const wchar_t *>(text.utf16());
    const int size = int(text.size());
    const int length = WideCharToMultiByte(kGbkCodePage, 0, units, size, nullptr, 0, nullptr, nullptr);
    const qsizetype at = out.size();
    out.resize(at + length);
    WideCharToMultiByte(kGbkCodePage, 0, units, size, out.data() + at, length, nullptr, nullptr);
}

} // namespace

std::optional<QByteArray> encodeGbk(QStringView text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    qsizetype run = 0;
    for (qsizetype pos = 0; pos < text.size(); ++pos) {
        const char16_t unit = text[pos].unicode();
        if (unit != kByteFF && !QChar::isSurrogate(unit))
            continue;
        appendEncoded(out, text.mid(run, pos - run));
        if (unit == kByteFF) {
            out += '\xFF';
        } else {
            out += '?';
            if (QChar::isHighSurrogate(unit) && pos + 1 < text.size() && text[pos + 1].isLowSurrogate())
                ++pos;
        }
        run = pos + 1;
    }
    appendEncoded(out, text.mid(run));
    return out;
}

std::optional<QString> decodeGbk(compat::ByteView bytes)
{
    if (bytes.isEmpty())
        return QString();
    const int size = int(bytes.size());
    // All of it at once when it is all GBK, as nearly every file is.
    if (const int length = decodeValid(bytes.data(), size, nullptr, 0); length > 0) {
        QString out(length, Qt::Uninitialized);
        decodeValid(bytes.data(), size, reinterpret_cast<wchar_t *>(out.data()), length);
        return out;
    }
    // Else a character at a time, with U+FFFD for a byte that starts none:
    // left to itself Windows would put a character of its own choice there.
    QString out;
    out.reserve(size);
    for (int pos = 0; pos < size;) {
        const uchar byte = uchar(bytes[pos]);
        if (byte < 0x80 || byte == 0xFF) {
            out += QChar(byte == 0xFF ? kByteFF : char16_t(byte));
            ++pos;
            continue;
        }
        const bool lead = byte >= 0x81;
        if (lead && pos + 1 == size)
            break;
        const int width = lead ? 2 : 1;
        wchar_t units[2];
        if (const int length = decodeValid(bytes.data() + pos, width, units, 2); length > 0) {
            out.append(reinterpret_cast<const QChar *>(units), length);
            pos += width;
        } else {
            out += QChar(QChar::ReplacementCharacter);
            ++pos;
        }
    }
    return out;
}

#else

namespace {

// Opening a converter looks its name up in the system's tables, which costs
// far more than converting a name or a time, so the program keeps one
// from first use to exit. Stateless: no call leaves anything behind for
// the next. The program reads and writes its file on one thread only, and a
// converter is not to be used by two at once.
compat::TextCodec &gbkCodec()
{
    static compat::TextCodec codec("GBK");
    return codec;
}

} // namespace

std::optional<QByteArray> encodeGbk(QStringView text)
{
    compat::TextCodec &codec = gbkCodec();
    if (!codec.isValid())
        return std::nullopt;
    return codec.encode(text);
}

std::optional<QString> decodeGbk(compat::ByteView bytes)
{
    compat::TextCodec &codec = gbkCodec();
    if (!codec.isValid())
        return std::nullopt;
    return codec.decode(bytes);
}

#endif
