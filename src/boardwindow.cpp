// SPDX-License-Identifier: MIT
// Board mode's window-system side: X11 and Windows, nothing elsewhere.
#include "boardwindow.h"

#include "qtcompat.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#ifdef Q_OS_WIN
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#if defined(KAVREL_HAVE_XCB) && defined(KAVREL_HAVE_XCB_SHAPE)
#define KAVREL_BOARD_X11
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <unistd.h>
#endif

// Carries out board mode's wishes on the window system: no frame, on top, input let through,
// opacity, and the foreground read, taken and given back. The public functions choose their branch
// by desktop() at run time. The X11 branch talks over one connection kept for the whole run; the
// Windows branch changes window styles, keeps the old ones as properties of the widget, and shares
// one message filter and one foreground callback across the process. The handle from
// frontWindow(), 0 for none, is what the functions taking a ForeignWindow expect.
bool coversMonitor(const QRect &front, const QRect &own, const QSize &monitor)
{
    return front.width() >= monitor.width() && front.height() >= monitor.height() && front.contains(own.center());
}

namespace {

enum class Desktop { None, X11, Windows };

// Decided by the platform plugin Qt runs with, not by the build alone: a build with X11 support
// running on another plugin gets None, and the X11 calls are never tried.
Desktop desktop()
{
    const QString name = QGuiApplication::platformName();
#ifdef KAVREL_BOARD_X11
    if (name == QLatin1String("xcb"))
        return Desktop::X11;
#endif
#ifdef Q_OS_WIN
    if (name == QLatin1String("windows"))
        return Desktop::Windows;
#endif
    return Desktop::None;
}

#ifdef KAVREL_BOARD_X11
// The monitor the window is on, in the window system's own pixels.
QSize nativeMonitorSize(const QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return {};
    // Qt gives the size in device-independent pixels while X11 rectangles are in real ones: 1280
    // by 720 at a ratio of 1.5 becomes 1920 by 1080.
    return screen->size() * screen->devicePixelRatio();
}
#endif

} // namespace

#ifdef KAVREL_BOARD_X11
namespace {

template <typename Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

// Replies from xcb are allocated with malloc and belong to the caller, so each is wrapped at once
// and freed on every return path. A failed request gives a null reply, which the callers test for.
template <typename Reply>
XcbReply<Reply> own(Reply *reply)
{
    return XcbReply<Reply>(reply, &std::free);
}

// A connection of board mode's own to the display Qt uses: window ids are
// the server's, so it reaches Qt's windows as well as other programs'.
class X11
{
public:
    // The connection is opened at the first call and kept until the program ends. A failed attempt
    // is not repeated: every later call gives null too, so callers must check.
    static X11 *get()
    {
        static X11 display;
        return display.m_connection ? &display : nullptr;
    }

    xcb_connection_t *c() const { return m_connection; }
    xcb_window_t root() const { return m_root; }
    // Makes the atom on the server if it does not exist yet. Each call waits for an answer, which
    // is why the constructor asks for the ones needed and keeps them.
    xcb_atom_t atom(const char *name)
    {
        const auto reply = own(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    // Waits until the server has done everything asked so far.
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_atom_t activeWindow = XCB_ATOM_NONE;
    xcb_atom_t wmPid = XCB_ATOM_NONE;
    xcb_atom_t wmState = XCB_ATOM_NONE;
    xcb_atom_t wmStateAbove = XCB_ATOM_NONE;
    xcb_atom_t frameExtents = XCB_ATOM_NONE;

private:
    X11()
    {
        int screen = 0;
        m_connection = xcb_connect(nullptr, &screen);
        // xcb_connect() gives an object even when it fails, and that object too has to be released
        // with xcb_disconnect().
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        // The server lists its screens in order, and the number xcb_connect() filled in says how
        // many to step over to reach the default one, whose root is used from then on.
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screen && it.rem; ++i)
            xcb_screen_next(&it);
        m_root = it.data->root;
        activeWindow = atom("_NET_ACTIVE_WINDOW");
        wmPid = atom("_NET_WM_PID");
        wmState = atom("_NET_WM_STATE");
        wmStateAbove = atom("_NET_WM_STATE_ABOVE");
        frameExtents = atom("_NET_FRAME_EXTENTS");
    }
    ~X11()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    X11(const X11 &) = delete;
    X11 &operator=(const X11 &) = delete;

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

// winId() creates the native window if the widget has none yet, so this works before the window
// was first shown.
xcb_window_t xid(const QWidget *window)
{
    return xcb_window_t(window->winId());
}

// Reads the first 32-bit item of a property without deleting it. A property that is absent or of
// another type comes back without a value, and a window that is gone without a reply; all of these
// give nullopt.
std::optional<quint32> cardinal(X11 &x, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    const auto reply = own(xcb_get_property_reply(
        x.c(), xcb_get_property(x.c(), 0, window, property, type, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
}

// A window's rectangle on the root window, border excluded, asked now and
// read when wanted: the requests of one look go out together and cost one
// wait for the server, not one each.
class RootRect
{
public:
    // Both requests are sent here, so building several of these before the first get() lets the
    // server work on them together. Call get() once for each object, since a cookie's reply can be
    // fetched only one time.
    RootRect(X11 &x, xcb_window_t window)
        : m_x(x), m_geometry(xcb_get_geometry(x.c(), window)),
          m_origin(xcb_translate_coordinates(x.c(), window, x.root(), 0, 0))
    {
    }
    std::optional<QRect> get()
    {
        const auto geometry = own(xcb_get_geometry_reply(m_x.c(), m_geometry, nullptr));
        // Both replies are fetched before either is tested, so that a failure of the first does
        // not leave the second waiting in the connection.
        const auto origin = own(xcb_translate_coordinates_reply(m_x.c(), m_origin, nullptr));
        if (!geometry || !origin)
            return std::nullopt;
        return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }

private:
    X11 &m_x;
    xcb_get_geometry_cookie_t m_geometry;
    xcb_translate_coordinates_cookie_t m_origin;
};

// The child of the root window that holds window: its frame, where a window
// manager framed it.
xcb_window_t topLevel(X11 &x, xcb_window_t window)
{
    // Climbs one parent at a time, each step a wait for the server: from a client inside a frame
    // it ends at the frame, and from an unframed window at the window itself. A window that
    // vanishes on the way, or lies more than eight levels deep, gives XCB_WINDOW_NONE.
    for (int depth = 0; depth < 8 && window != XCB_WINDOW_NONE; ++depth) {
        const auto tree = own(xcb_query_tree_reply(x.c(), xcb_query_tree(x.c(), window), nullptr));
        if (!tree)
            return XCB_WINDOW_NONE;
        if (tree->parent == x.root() || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

// Tells of a change in front through events on the root (another active window) and on the window
// in front (its size, mapping or state). The owner has to name that window through follow() after
// each look, or its going full screen goes unnoticed.
class X11FrontWatch final : public FrontWatch
{
public:
    X11FrontWatch(X11 &x, std::function<void()> changed) : m_x(x), m_changed(std::move(changed))
    {
        // The root's events this connection hears: its own selection, apart
        // from Qt's.
        select(m_x.root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
        m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(x.c()), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
            // The whole queue is emptied first and the callback run at most once, however many
            // events came in together.
            if (take(xcb_poll_for_event))
                m_changed();
        });
    }
    ~X11FrontWatch() override
    {
        // The connection outlives this object, so the selections are withdrawn by hand; otherwise
        // events would go on arriving with nobody to read them.
        select(m_x.root(), XCB_EVENT_MASK_NO_EVENT);
        if (m_followed != XCB_WINDOW_NONE)
            select(m_followed, XCB_EVENT_MASK_NO_EVENT);
    }

    bool complete() const override { return true; }

    void follow(ForeignWindow front) override
    {
        const auto window = xcb_window_t(front);
        // Called at every look, so an unchanged window costs no request. A front of 0 equals
        // XCB_WINDOW_NONE and only drops the window followed before.
        if (window == m_followed)
            return;
        if (m_followed != XCB_WINDOW_NONE)
            select(m_followed, XCB_EVENT_MASK_NO_EVENT);
        m_followed = window;
        // Going full screen, or leaving it, is a new size (or a state) of
        // the window in front.
        if (m_followed != XCB_WINDOW_NONE)
            select(m_followed, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
    }

    // Looks only at events already read from the socket, so it neither waits nor reads more. The
    // notifier cannot report these, as it fires on the socket alone.
    bool takeQueued() override { return take(xcb_poll_for_queued_event); }

private:
    void select(xcb_window_t window, uint32_t mask)
    {
        xcb_change_window_attributes(m_x.c(), window, XCB_CW_EVENT_MASK, &mask);
        // xcb holds requests back in a buffer; without the flush the selection could stay there
        // until some later request is sent.
        xcb_flush(m_x.c());
    }

    // Takes the events there are; true when one of them tells of a change.
    bool take(xcb_generic_event_t *(*next)(xcb_connection_t *))
    {
        bool changed = false;
        while (xcb_generic_event_t *event = next(m_x.c())) {
            // The top bit marks events sent by another client and is masked off. Errors, such as
            // one for a followed window that has closed, arrive here with type 0 and fall to the
            // default case.
            switch (event->response_type & 0x7f) {
            case XCB_PROPERTY_NOTIFY: {
                const xcb_atom_t atom = reinterpret_cast<xcb_property_notify_event_t *>(event)->atom;
                changed |= atom == m_x.activeWindow || atom == m_x.wmState;
                break;
            }
            case XCB_CONFIGURE_NOTIFY:
            case XCB_MAP_NOTIFY:
            case XCB_UNMAP_NOTIFY:
            case XCB_DESTROY_NOTIFY:
                changed = true;
                break;
            default:
                break;
            }
            std::free(event);
        }
        return changed;
    }

    X11 &m_x;
    std::function<void()> m_changed;
    std::unique_ptr<QSocketNotifier> m_notifier;
    xcb_window_t m_followed = XCB_WINDOW_NONE;
};

} // namespace
#endif

#ifdef Q_OS_WIN
namespace {

HWND hwnd(const QWidget *window)
{
    return reinterpret_cast<HWND>(window->winId());
}

// A window that is already gone leaves process at 0, so it counts as another program's.
bool ours(HWND window)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId();
}

// Answers a click on a board window with "do not activate", whatever the
// style: WS_EX_NOACTIVATE alone is not heeded everywhere (Wine).
class NoActivateFilter final : public QAbstractNativeEventFilter
{
public:
    static NoActivateFilter &get()
    {
        static NoActivateFilter filter;
        return filter;
    }
    // The filter sits in the application only while some window is listed, since every native
    // message of the program would pass through it. m_installed keeps it from being installed
    // twice or removed when absent.
    void setWindow(HWND window, bool on)
    {
        if (on) {
            m_windows.push_back(window);
        } else {
            m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), window), m_windows.end());
        }
        if (!m_windows.empty() && !m_installed)
            QCoreApplication::instance()->installNativeEventFilter(this);
        else if (m_windows.empty() && m_installed)
            QCoreApplication::instance()->removeNativeEventFilter(this);
        m_installed = !m_windows.empty();
    }
    bool nativeEventFilter(const QByteArray &, void *message, compat::NativeResult *result) override
    {
        const auto *msg = static_cast<const MSG *>(message);
        if (msg->message != WM_MOUSEACTIVATE
            || std::find(m_windows.begin(), m_windows.end(), msg->hwnd) == m_windows.end())
            return false;
        *result = MA_NOACTIVATE;
        // MA_NOACTIVATE refuses only the activation; the click is still delivered, so the window's
        // controls can be pressed. Returning true makes this the final answer to the message.
        return true;
    }

private:
    std::vector<HWND> m_windows;
    bool m_installed = false;
};

constexpr LONG_PTR kFrameStyles = WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr LONG_PTR kFrameExStyles = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE;
// These properties hold the styles from before board mode, and their presence is also what marks a
// window as being a board window.
const char kSavedStyle[] = "_kavrel_board_style";
const char kSavedExStyle[] = "_kavrel_board_exstyle";

// The one callback the system calls for foreground changes.
std::function<void()> &foregroundChanged()
{
    static std::function<void()> changed;
    return changed;
}

void CALLBACK foregroundEvent(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD)
{
    if (foregroundChanged())
        foregroundChanged()();
}

// Only one may exist at a time: they share the one callback, so a second would replace the first
// one's, and destroying either would clear it.
class WindowsFrontWatch final : public FrontWatch
{
public:
    explicit WindowsFrontWatch(std::function<void()> changed)
    {
        foregroundChanged() = std::move(changed);
        // Out of context, the events arrive through the message loop of the thread that set the
        // hook, so that thread has to run one. Changes to a window of this process are skipped.
        m_hook = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, foregroundEvent, 0, 0,
                                 WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
    }
    ~WindowsFrontWatch() override
    {
        if (m_hook)
            UnhookWinEvent(m_hook);
        foregroundChanged() = nullptr;
    }

private:
    HWINEVENTHOOK m_hook = nullptr;
};

} // namespace
#endif

// On X11 the first call opens the connection, and the answer is false when the display cannot be
// reached.
bool boardWindowSystem()
{
    switch (desktop()) {
    case Desktop::X11:
#ifdef KAVREL_BOARD_X11
        return X11::get() != nullptr;
#else
        return false;
#endif
    case Desktop::Windows:
        return true;
    case Desktop::None:
        break;
    }
    return false;
}

void setBoardWindow(QWidget *window, bool on)
{
    switch (desktop()) {
    case Desktop::X11: {
#ifdef KAVREL_BOARD_X11
        X11 *x = X11::get();
        if (!x)
            return;
        const xcb_window_t w = xid(window);
        const auto attributes = own(xcb_get_window_attributes_reply(x->c(), xcb_get_window_attributes(x->c(), w), nullptr));
        // The server's own record of the window says whether anything is left to do, so a repeated
        // call neither unmaps it nor makes it flicker.
        if (!attributes || bool(attributes->override_redirect) == on)
            return;
        const bool mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        if (mapped) {
            // Withdrawn as ICCCM has it, so that a window manager lets go of
            // it (takes its frame away) before it is mapped again unmanaged.
            xcb_unmap_window(x->c(), w);
            xcb_unmap_notify_event_t withdrawn {};
            withdrawn.response_type = XCB_UNMAP_NOTIFY;
            withdrawn.event = x->root();
            withdrawn.window = w;
            // The event goes to the root with both substructure masks, which is how it reaches a
            // window manager, whichever of the two it has selected.
            xcb_send_event(x->c(), 0, x->root(),
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char *>(&withdrawn));
            x->sync();
            // Waits until the window is a child of the root again, which shows that its frame is
            // gone. This blocks for at most 100 waits of 10 ms, about a second, and then goes on
            // regardless.
            for (int i = 0; i < 100 && topLevel(*x, w) != w; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const uint32_t overrideRedirect = on ? 1 : 0;
        // Set while the window is unmapped, because a window manager looks at this flag when a
        // window is mapped; on a window already showing the change would come too late.
        xcb_change_window_attributes(x->c(), w, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        if (on) {
            // A frame that is gone: Qt reads the frame from here when there
            // is one, and would place the window by it.
            xcb_delete_property(x->c(), w, x->frameExtents);
        } else if (window->windowFlags() & Qt::WindowStaysOnTopHint) {
            // A window manager drops the state of a window it lets go of;
            // the window Qt made asks to stay on top.
            xcb_change_property(x->c(), XCB_PROP_MODE_REPLACE, w, x->wmState, XCB_ATOM_ATOM, 32, 1,
                                &x->wmStateAbove);
        }
        // A window that was not showing stays so and takes up the new state when it is first
        // mapped.
        if (mapped)
            xcb_map_window(x->c(), w);
        // Qt uses another connection, and the server keeps no order between the two. Waiting here
        // makes sure the change is done before Qt's next request.
        x->sync();
#endif
        break;
    }
    case Desktop::Windows: {
#ifdef Q_OS_WIN
        const HWND h = hwnd(window);
        RECT client;
        POINT origin {0, 0};
        GetClientRect(h, &client);
        ClientToScreen(h, &origin);
        LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
        LONG_PTR exStyle = GetWindowLongPtrW(h, GWL_EXSTYLE);
        // The client area in screen coordinates, which is to stay where it is. A client of 200 by
        // 100 at (300, 400) gives 300, 400, 500, 500: all of a board window, while on the way back
        // the frame is added around it.
        RECT outer {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
        if (on) {
            // A second call must stop here, or the frameless styles would be saved over the real
            // ones and the frame could not be restored.
            if (window->property(kSavedStyle).isValid())
                return;
            window->setProperty(kSavedStyle, qlonglong(style));
            window->setProperty(kSavedExStyle, qlonglong(exStyle));
            style = (style & ~kFrameStyles) | WS_POPUP;
            exStyle = (exStyle & ~kFrameExStyles) | WS_EX_NOACTIVATE;
        } else {
            if (!window->property(kSavedStyle).isValid())
                return;
            style = LONG_PTR(window->property(kSavedStyle).toLongLong());
            // The saved style comes back except for the topmost bit, which is added from the
            // window as it stands now, so that restoring does not drop it.
            exStyle = LONG_PTR(window->property(kSavedExStyle).toLongLong())
                | (GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_TOPMOST);
            // Setting an invalid QVariant removes the property, so the window no longer counts as
            // a board window and can be made one again.
            window->setProperty(kSavedStyle, QVariant());
            window->setProperty(kSavedExStyle, QVariant());
            AdjustWindowRectEx(&outer, DWORD(style), FALSE, DWORD(exStyle));
        }
        // The system keeps using the old frame after a style change until SetWindowPos() is called
        // with SWP_FRAMECHANGED, so that call has to follow both of these.
        SetWindowLongPtrW(h, GWL_STYLE, style);
        SetWindowLongPtrW(h, GWL_EXSTYLE, exStyle);
        NoActivateFilter::get().setWindow(h, on);
        // Topmost either way: the window Qt made stays on top too.
        SetWindowPos(h, HWND_TOPMOST, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
#endif
        break;
    }
    case Desktop::None:
        break;
    }
}

// Returns true only when the window really had to be raised; BoardMode times its close looks by
// that answer, so a needless true would spoil the rhythm.
bool keepBoardWindowOnTop(QWidget *window, ForeignWindow front)
{
    if (!window->isVisible())
        return false;
    switch (desktop()) {
    case Desktop::X11: {
#ifdef KAVREL_BOARD_X11
        // Only what a window manager stacks can come over it, and of that
        // only the window in front matters: menus and tips (Kavrel's own
        // too, its tray's menu) may stand above it.
        X11 *x = X11::get();
        if (!x || !front)
            return false;
        // Sent before the walk to the frame so that the answer is on its way meanwhile. Its reply
        // is fetched even when the frame was not found, so that it does not stay behind in the
        // connection.
        const xcb_query_tree_cookie_t rootTree = xcb_query_tree(x->c(), x->root());
        const xcb_window_t frame = topLevel(*x, xcb_window_t(front));
        const xcb_window_t w = xid(window);
        const auto tree = own(xcb_query_tree_reply(x->c(), rootTree, nullptr));
        if (!tree || frame == XCB_WINDOW_NONE)
            return false;
        // The server lists children from the bottom of the stack to the top, so a greater index
        // stands higher. With ours at 5, a frame at 7 calls for a raise and one at 3 does not; a
        // frame not in the list stays at -1 and counts as below.
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        int mine = -1;
        int theirs = -1;
        for (int i = 0; i < count; ++i) {
            if (children[i] == w)
                mine = i;
            else if (children[i] == frame)
                theirs = i;
        }
        if (mine < 0 || theirs < mine)
            return false;
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        // Goes straight to the server: a window with override-redirect set is not handed to the
        // window manager for restacking.
        xcb_configure_window(x->c(), w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_flush(x->c());
        return true;
#else
        return false;
#endif
    }
    case Desktop::Windows: {
#ifdef Q_OS_WIN
        Q_UNUSED(front);
        const HWND h = hwnd(window);
        RECT mine;
        if (!GetWindowRect(h, &mine))
            return false;
        // Walks upwards from our own window. Only a visible, not minimised window of another
        // program that overlaps ours counts, and the first such one is enough to raise it.
        for (HWND above = GetWindow(h, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV)) {
            RECT theirs;
            RECT common;
            if (!IsWindowVisible(above) || IsIconic(above) || ours(above) || !GetWindowRect(above, &theirs)
                || !IntersectRect(&common, &mine, &theirs))
                continue;
            SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
            return true;
        }
#endif
        return false;
    }
    case Desktop::None:
        break;
    }
    return false;
}

ForeignWindow frontWindow()
{
    switch (desktop()) {
    case Desktop::X11: {
#ifdef KAVREL_BOARD_X11
        X11 *x = X11::get();
        if (!x)
            return 0;
        const std::optional<quint32> active = cardinal(*x, x->root(), x->activeWindow, XCB_ATOM_WINDOW);
        if (!active || *active == XCB_WINDOW_NONE)
            return 0;
        // Whose the window is, asked once for each window that comes in front.
        static xcb_window_t last = XCB_WINDOW_NONE;
        static bool lastOurs = false;
        // The owner is remembered by window id, so looks many times a second ask for it only when
        // the active window changes. A window that names no process counts as another program's.
        if (*active != last) {
            const std::optional<quint32> pid = cardinal(*x, *active, x->wmPid, XCB_ATOM_CARDINAL);
            last = *active;
            lastOurs = pid && *pid == quint32(getpid());
        }
        return lastOurs ? 0 : ForeignWindow(*active);
#else
        return 0;
#endif
    }
    case Desktop::Windows: {
#ifdef Q_OS_WIN
        const HWND front = GetForegroundWindow();
        // With a window of Kavrel's own in front the answer is 0, the same as with none, so
        // callers read 0 as no other program being in front.
        if (!front || ours(front))
            return 0;
        return reinterpret_cast<ForeignWindow>(front);
#else
        return 0;
#endif
    }
    case Desktop::None:
        break;
    }
    return 0;
}

bool coversMonitorOf(ForeignWindow front, const QWidget *window)
{
    if (!front)
        return false;
    switch (desktop()) {
    case Desktop::X11: {
#ifdef KAVREL_BOARD_X11
        X11 *x = X11::get();
        if (!x)
            return false;
        // All the requests for both windows go out before the first reply is awaited, so the look
        // costs about one round trip.
        const xcb_get_window_attributes_cookie_t asked = xcb_get_window_attributes(x->c(), xcb_window_t(front));
        RootRect theirs(*x, xcb_window_t(front));
        RootRect mine(*x, xid(window));
        const auto attributes = own(xcb_get_window_attributes_reply(x->c(), asked, nullptr));
        // Both rectangles are read even if the first failed, because a reply not fetched would
        // stay in the connection.
        const std::optional<QRect> theirRect = theirs.get();
        const std::optional<QRect> myRect = mine.get();
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && theirRect && myRect
            && coversMonitor(*theirRect, *myRect, nativeMonitorSize(window));
#else
        return false;
#endif
    }
    case Desktop::Windows: {
#ifdef Q_OS_WIN
        const auto h = reinterpret_cast<HWND>(front);
        RECT theirs;
        RECT mine;
        if (!IsWindowVisible(h) || IsIconic(h) || !GetWindowRect(h, &theirs) || !GetWindowRect(hwnd(window), &mine))
            return false;
        // The desktop behind the icons covers its monitor too, and is no
        // program in front.
        wchar_t name[32] = {};
        GetClassNameW(h, name, 32);
        if (std::wstring_view(name) == L"Progman" || std::wstring_view(name) == L"WorkerW")
            return false;
        MONITORINFO monitor {};
        monitor.cbSize = sizeof monitor;
        // The monitor is the one the countdown is on, so a full-screen program on another monitor
        // does not count.
        if (!GetMonitorInfoW(MonitorFromWindow(hwnd(window), MONITOR_DEFAULTTONEAREST), &monitor))
            return false;
        // A RECT's right and bottom lie just outside it, so the size is a plain difference: 0 to
        // 1920 is 1920 wide.
        const auto rect = [](const RECT &r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); };
        // The full monitor, not the work area: against 1920 by 1080, a window of 1920 by 1040 that
        // leaves room for the taskbar does not cover it.
        const QRect screen = rect(monitor.rcMonitor);
        return coversMonitor(rect(theirs), rect(mine), screen.size());
#else
        return false;
#endif
    }
    case Desktop::None:
        break;
    }
    return false;
}

void setPassThrough(QWidget *window, bool on)
{
    switch (desktop()) {
    case Desktop::X11: {
#ifdef KAVREL_BOARD_X11
        X11 *x = X11::get();
        if (!x)
            return;
        // A list of no rectangles makes the input region empty, so clicks and touches go to what
        // lies below while the window is still drawn. Setting the mask to none afterwards removes
        // that region and gives the default one back.
        if (on)
            xcb_shape_rectangles(x->c(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, xid(window),
                                 0, 0, 0, nullptr);
        else
            xcb_shape_mask(x->c(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, xid(window), 0, 0, XCB_PIXMAP_NONE);
        x->sync();
#endif
        break;
    }
    case Desktop::Windows: {
#ifdef Q_OS_WIN
        const HWND h = hwnd(window);
        const LONG_PTR exStyle = GetWindowLongPtrW(h, GWL_EXSTYLE);
        if (on) {
            SetWindowLongPtrW(h, GWL_EXSTYLE, exStyle | WS_EX_LAYERED | WS_EX_TRANSPARENT);
            // A layered window is not shown until its attributes are set, so it starts fully
            // opaque here, and any fade has to be applied after this call.
            SetLayeredWindowAttributes(h, 0, 255, LWA_ALPHA);
        } else {
            SetWindowLongPtrW(h, GWL_EXSTYLE, exStyle & ~(WS_EX_LAYERED | WS_EX_TRANSPARENT));
            // Taking the layered style away can leave old contents on the screen, so the window,
            // its frame and its children are all drawn anew.
            RedrawWindow(h, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
        }
#endif
        break;
    }
    case Desktop::None:
        break;
    }
}

void setBoardOpacity(QWidget *window, qreal opacity)
{
#ifdef Q_OS_WIN
    if (desktop() == Desktop::Windows) {
        // Qt's own opacity takes the layered style away again at full
        // opacity, and input would no longer pass through.
        const HWND h = hwnd(window);
        // An opacity of 0.3 becomes an alpha of 77 out of 255. Without the layered style nothing
        // is set; the window is then opaque anyway.
        if (GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_LAYERED)
            SetLayeredWindowAttributes(h, 0, BYTE(qRound(255 * qBound(0.0, opacity, 1.0))), LWA_ALPHA);
        return;
    }
#endif
    window->setWindowOpacity(opacity);
}

void giveForegroundTo(ForeignWindow front)
{
    if (!front)
        return;
    switch (desktop()) {
    case Desktop::X11: {
#ifdef KAVREL_BOARD_X11
        X11 *x = X11::get();
        if (!x)
            return;
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = xcb_window_t(front);
        message.type = x->activeWindow;
        // Asked as a pager would: window managers obey that at once.
        message.data.data32[0] = 2;
        message.data.data32[1] = XCB_CURRENT_TIME;
        // Sent to the root, not to the window itself, since it is the window manager that acts on
        // it. Whether the window comes in front is left to that program.
        xcb_send_event(x->c(), 0, x->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(x->c());
#endif
        break;
    }
    case Desktop::Windows:
#ifdef Q_OS_WIN
        // The handle was noted earlier, perhaps when a dialog opened, and its window may have
        // closed since.
        if (IsWindow(reinterpret_cast<HWND>(front)))
            SetForegroundWindow(reinterpret_cast<HWND>(front));
#endif
        break;
    case Desktop::None:
        break;
    }
}

void takeKeyboard(QWidget *window)
{
    switch (desktop()) {
    case Desktop::X11: {
#ifdef KAVREL_BOARD_X11
        // No window manager gives an unmanaged window the focus.
        if (X11 *x = X11::get()) {
            // If the window stops being viewable while it has the focus, the server passes the
            // focus on to its parent.
            xcb_set_input_focus(x->c(), XCB_INPUT_FOCUS_PARENT, xid(window), XCB_CURRENT_TIME);
            xcb_flush(x->c());
        }
#endif
        break;
    }
    case Desktop::Windows:
#ifdef Q_OS_WIN
        // The no-activate style only keeps clicks from activating the window; asking for the
        // foreground outright still can.
        SetForegroundWindow(hwnd(window));
#endif
        break;
    case Desktop::None:
        break;
    }
}

// The interval in milliseconds of the looks made while a full-screen program is in front. On X11
// changes are also reported by events, so the slower pace serves mainly to follow the pointer.
int boardLookMs()
{
    return desktop() == Desktop::Windows ? 10 : 50;
}

// 0 means no close looks at all: BoardMode::noteTop() then never starts its timers.
int boardFightLookMs()
{
    return desktop() == Desktop::Windows ? 1 : 0;
}

// A null result means nothing will report changes, and the caller has to look by itself. What
// changed refers to must outlive the watch returned.
std::unique_ptr<FrontWatch> watchFrontWindow(std::function<void()> changed)
{
    switch (desktop()) {
    case Desktop::X11:
#ifdef KAVREL_BOARD_X11
        if (X11 *x = X11::get())
            return std::make_unique<X11FrontWatch>(*x, std::move(changed));
#endif
        break;
    case Desktop::Windows:
#ifdef Q_OS_WIN
        return std::make_unique<WindowsFrontWatch>(std::move(changed));
#endif
        break;
    case Desktop::None:
        break;
    }
    Q_UNUSED(changed);
    return nullptr;
}
