// SPDX-License-Identifier: MIT
// Desktop differences: the Qt platform under Wayland, the title-bar colour,
// the widget style, Qt's Chinese texts, a window's outer rectangle, the GBK
// conversion, and what a durable save of a file takes from the system.
#include "platform.h"
#include "qtcompat.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QStyleFactory>
#include <QTranslator>
#include <QWidget>
#include <QtGlobal>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <cstring>

#ifdef Q_OS_WIN
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#include <commdlg.h>

#include <string>
#else
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#endif

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#ifdef KAVREL_HAVE_XCB
#include <xcb/xcb.h>
#endif

void ignoreFileSizeSignal()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

#ifdef Q_OS_UNIX
namespace {

// A file system that cannot sync at all says EINVAL (or ENOTSUP): there is
// nothing more to be had there, as on a disk without a cache.
bool syncedOrCannotBe(int result)
{
    return result == 0 || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
}

} // namespace
#endif

bool flushToDisk(QFileDevice &file)
{
    const int fd = file.handle();
    if (fd < 0)
        return false;
#ifdef Q_OS_WIN
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    if (FlushFileBuffers(handle))
        return true;
    const DWORD error = GetLastError();
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED;
#elif defined(Q_OS_LINUX)
    return syncedOrCannotBe(fdatasync(fd));
#elif defined(Q_OS_UNIX)
    return syncedOrCannotBe(fsync(fd));
#else
    return true;
#endif
}

bool keepOwnership(QFileDevice &file, const QString &original)
{
#ifdef Q_OS_UNIX
    struct stat old;
    const int fd = file.handle();
    if (fd < 0 || stat(QFile::encodeName(original).constData(), &old) != 0)
        return false;
    // Where the system refuses (a group this user is not in, a file system
    // without owners), the new file keeps what it was given: this user, and
    // the folder's group in a setgid folder.
    const uid_t owner = geteuid() == 0 ? old.st_uid : uid_t(-1);
    const bool ownerKept = fchown(fd, owner, old.st_gid) == 0;
    // After the owner, which clears the set-ID bits.
    const bool modeKept = fchmod(fd, old.st_mode & 07777) == 0;
    return ownerKept && modeKept;
#else
    Q_UNUSED(file);
    Q_UNUSED(original);
    return true;
#endif
}

int renameRetryMs()
{
    return 2000;
}

int openRetryMs()
{
#ifdef Q_OS_WIN
    return renameRetryMs();
#else
    return 0;
#endif
}

bool syncFolder(const QString &folder)
{
#ifdef Q_OS_UNIX
    const int fd = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool synced = syncedOrCannotBe(fsync(fd));
    close(fd);
    return synced;
#else
    // Windows has no call that syncs a folder.
    Q_UNUSED(folder);
    return true;
#endif
}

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

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
namespace {

#ifdef KAVREL_HAVE_XCB
xcb_connection_t *&displayProbe()
{
    static xcb_connection_t *connection = nullptr;
    return connection;
}
#endif

// Whether a Wayland compositor listens where a client of this session would
// look for it: the socket WAYLAND_DISPLAY names (wayland-0 by default) in
// XDG_RUNTIME_DIR, or at that path when it is one. A connection handed over
// in WAYLAND_SOCKET counts as one.
bool waylandAnswers(const QByteArray &name)
{
    if (qEnvironmentVariableIsSet("WAYLAND_SOCKET"))
        return true;
    QByteArray path = name;
    if (!path.startsWith('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return false;
        path = runtime + '/' + name;
    }
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    return answers;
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
    const QByteArray waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    const bool wayland = qgetenv("XDG_SESSION_TYPE") == "wayland" || !waylandDisplay.isEmpty();
    if (platform.isEmpty() && wayland && display.isEmpty()) {
        // Qt tries Wayland, then X11, and aborts when neither answers.
        const QByteArray name = waylandDisplay.isEmpty() ? QByteArrayLiteral("wayland-0") : waylandDisplay;
        if (waylandAnswers(name))
            return {};
        return QByteArrayLiteral("Kavrel: cannot connect to Wayland display ") + name
            + QByteArrayLiteral(", and DISPLAY is not set");
    }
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
    // Asked for the screen number, libxcb checks it against the server's
    // screens (older ones do not, and then that is done here): ":0.5" on a
    // server of one screen would connect, and Qt then aborts over it.
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(display.constData(), &screen);
    const int error = xcb_connection_has_error(connection);
    const bool noScreen = error == XCB_CONN_CLOSED_INVALID_SCREEN
        || (error == 0 && screen >= xcb_setup_roots_length(xcb_get_setup(connection)));
    const bool refused = error != 0 && !noScreen;
    if (refused || noScreen)
        xcb_disconnect(connection);
    else
        displayProbe() = connection;
    if (savedError >= 0) {
        dup2(savedError, STDERR_FILENO);
        close(savedError);
    }
    if (refused)
        return QByteArrayLiteral("Kavrel: cannot connect to display ") + display;
    if (noScreen)
        return QByteArrayLiteral("Kavrel: display ") + display + QByteArrayLiteral(" has no screen ")
            + QByteArray::number(screen);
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

namespace {

// Texts of Qt's that its Chinese translation (Debian's of Qt 6.4) lacks: the
// file types the file dialog shows, whose context Qt 6 renamed. Installed
// before Qt's own translation, which is asked first, so these only fill gaps.
class QtTextGaps final : public QTranslator
{
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *source, const char *disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (std::strcmp(context, "QAbstractFileIconProvider") != 0)
            return QString();
        struct Gap
        {
            const char *source;
            const char16_t *chinese;
        };
        static const Gap gaps[] = {
            {"Folder", u"文件夹"}, {"File Folder", u"文件夹"}, {"File", u"文件"},
            {"%1 File", u"%1 文件"}, {"Drive", u"驱动器"},
        };
        for (const Gap &gap : gaps) {
            if (std::strcmp(source, gap.source) == 0)
                return QString::fromUtf16(gap.chinese);
        }
        return QString();
    }
};

} // namespace

QLocale chineseLocale()
{
    return QLocale(QLocale::Chinese, QLocale::China);
}

bool installQtTranslation()
{
    QLocale::setDefault(chineseLocale());
    static bool gapsInstalled = false;
    if (!gapsInstalled)
        gapsInstalled = QCoreApplication::installTranslator(new QtTextGaps(QCoreApplication::instance()));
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

#ifdef KAVREL_HAVE_XCB
namespace {

// The frame's width on each side in Qt's device-independent pixels, from
// the window's _NET_FRAME_EXTENTS (left, right, top, bottom in the screen's
// pixels), or nothing when the program is not on X11, the window not yet
// made, or no window manager says what its frame is.
std::optional<QMargins> x11FrameExtents(const QWidget *window)
{
    xcb_connection_t *connection = compat::x11Connection();
    const WId id = connection ? window->internalWinId() : 0;
    if (!id)
        return std::nullopt;
    static xcb_atom_t extentsAtom = XCB_ATOM_NONE;
    if (extentsAtom == XCB_ATOM_NONE) {
        static const char name[] = "_NET_FRAME_EXTENTS";
        xcb_intern_atom_reply_t *atom
            = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        if (!atom)
            return std::nullopt;
        extentsAtom = atom->atom;
        std::free(atom);
    }
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, xcb_window_t(id), extentsAtom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<QMargins> frame;
    if (reply->format == 32 && reply->type == XCB_ATOM_CARDINAL && xcb_get_property_value_length(reply) == 16) {
        const auto *sides = static_cast<const quint32 *>(xcb_get_property_value(reply));
        const qreal ratio = window->devicePixelRatioF();
        const auto scaled = [ratio](quint32 pixels) { return qRound(qreal(pixels) / ratio); };
        frame = QMargins(scaled(sides[0]), scaled(sides[2]), scaled(sides[1]), scaled(sides[3]));
    }
    std::free(reply);
    return frame;
}

} // namespace
#endif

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
#ifdef KAVREL_HAVE_XCB
    // Qt on X11 learns the frame once and misses one that a window manager
    // started later puts around the window; _NET_FRAME_EXTENTS, which the
    // window manager keeps on the window, is always the frame's.
    if (const std::optional<QMargins> frame = x11FrameExtents(window))
        return window->geometry().marginsAdded(*frame);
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
// far more than converting a name or a time, so each thread keeps one from
// its first use to its end. A converter is not to be used by two threads at
// once, and the school file is read on threads of its own: one converter a
// thread, shared with none. Stateless: no call leaves anything behind for
// the next.
compat::TextCodec &gbkCodec()
{
    thread_local compat::TextCodec codec("GBK");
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

#ifdef Q_OS_WIN

// Asks the system itself, which weighs the access control list, the
// read-only flag and the share's own rights, by opening the file for writing
// (or the folder for adding a file) and closing it again at once: nothing is
// changed. Only a refusal counts; a file another program holds open is
// writable by right, only not at this moment. Qt's own switch for the access
// control lists (qt_ntfs_permission_lookup) is a process-wide counter, not
// to be raised from a worker thread while the user-interface thread reads
// file rights.
bool mayWrite(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    const std::wstring name = QDir::toNativeSeparators(info.absoluteFilePath()).toStdWString();
    const bool folder = info.isDir();
    const HANDLE handle = CreateFileW(name.c_str(), folder ? FILE_ADD_FILE : FILE_GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() != ERROR_ACCESS_DENIED;
    CloseHandle(handle);
    return true;
}

#else

bool mayWrite(const QString &path)
{
    return QFileInfo(path).isWritable();
}

#endif

#ifdef Q_OS_WIN

std::optional<QString> askFileToOpen(QWidget *parent, const QString &title, const QString &folder)
{
    // Long enough for any path the system takes.
    std::wstring name(32768, L'\0');
    const std::wstring caption = title.toStdWString();
    const std::wstring start = QDir::toNativeSeparators(folder).toStdWString();
    static const wchar_t filter[] = L"*.ini\0*.ini\0*.*\0*.*\0";
    OPENFILENAMEW dialog {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = parent ? reinterpret_cast<HWND>(parent->window()->winId()) : nullptr;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = DWORD(name.size());
    dialog.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
    dialog.lpstrTitle = caption.c_str();
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&dialog))
        return std::nullopt;
    return QString::fromWCharArray(name.c_str());
}

#else

namespace {

// Qt's file dialog writes sizes and dates as the system's locale does
// (QLocale::system(), English outside a Chinese one); this writes them as
// Chinese (China) does, whatever the system's.
class ChineseFileColumns final : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case kSizeColumn:
            if (files->isDir(source))
                return QIdentityProxyModel::data(index, role);
            return chineseLocale().formattedDataSize(files->size(source));
        case kDateColumn:
            return chineseLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }

private:
    // QFileSystemModel's columns: name, size, type, date modified.
    static constexpr int kSizeColumn = 1;
    static constexpr int kDateColumn = 3;
};

} // namespace

void formatFileDialogInChinese(QFileDialog &dialog)
{
    dialog.setProxyModel(new ChineseFileColumns(&dialog));
}

std::optional<QString> askFileToOpen(QWidget *parent, const QString &title, const QString &folder)
{
    QFileDialog dialog(parent, title, folder, QStringLiteral("*.ini;;*"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    formatFileDialogInChinese(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

#endif

QByteArray processStartMark(qint64 pid)
{
    if (pid <= 0)
        return QByteArray();
#ifdef Q_OS_WIN
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    // Another user's process (a second session on this computer, an
    // elevated one) may not be opened, but runs.
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED ? QByteArrayLiteral("running") : QByteArray();
    DWORD code = 0;
    FILETIME created {};
    FILETIME exited {};
    FILETIME kernel {};
    FILETIME user {};
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    const bool timed = GetProcessTimes(process, &created, &exited, &kernel, &user);
    CloseHandle(process);
    if (!running)
        return QByteArray();
    if (!timed)
        return QByteArrayLiteral("running");
    return QByteArray::number((quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime);
#elif defined(Q_OS_LINUX)
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A /proc mounted with hidepid hides other users' processes, which run
    // all the same.
    if (!stat.open(QIODevice::ReadOnly))
        return ::kill(pid_t(pid), 0) == 0 || errno == EPERM ? QByteArrayLiteral("running") : QByteArray();
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold blanks and parentheses itself; the
    // fields after it start after the last ')'. The start time is the 22nd
    // field, the 20th after the name.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return QByteArray();
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 20 || fields.at(0) == "Z" || fields.at(0) == "X")
        return QByteArray();
    return fields.at(19);
#elif defined(Q_OS_UNIX)
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM ? QByteArrayLiteral("running") : QByteArray();
#else
    return QByteArrayLiteral("running");
#endif
}
