// SPDX-License-Identifier: MIT
// The program in front for the board-mode test under Wine
// (tests/windows/e2e.sh board): a magenta window titled "Front".
//   frontprogram full MS LOG    covers the primary monitor and makes itself
//                               topmost and takes the foreground every MS
//   frontprogram once LOG       covers the primary monitor; 2 s after it
//                               starts it takes the top once, then looks
//                               every 5 ms for the window titled Velnori
//                               above it in the stacking order (EnumWindows
//                               goes from the top) and logs "back MS" when
//                               it is, or "never" after 3 s
//   frontprogram plain LOG      a plain 300 x 200 window at 50,50
// Every press of the left button it gets is logged as "click X Y" in screen
// pixels; the log is written at once.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

FILE *logFile = nullptr;
UINT_PTR every = 0;
bool once = false;
DWORD tookTop = 0;

constexpr UINT_PTR kRepeat = 1;
constexpr UINT_PTR kOnce = 2;
constexpr UINT_PTR kLook = 3;

void note(const char *text)
{
    std::fputs(text, logFile);
    std::fputc('\n', logFile);
    std::fflush(logFile);
}

void takeTop(HWND window)
{
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window);
}

struct Order
{
    HWND self;
    bool selfSeen = false;
    bool countdownAbove = false;
};

BOOL CALLBACK inOrder(HWND window, LPARAM data)
{
    auto *order = reinterpret_cast<Order *>(data);
    if (window == order->self) {
        order->selfSeen = true;
        return FALSE;
    }
    wchar_t title[16] = {};
    if (IsWindowVisible(window) && GetWindowTextW(window, title, 16) && std::wcscmp(title, L"Velnori") == 0)
        order->countdownAbove = true;
    return TRUE;
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN: {
        POINT at {short(LOWORD(lParam)), short(HIWORD(lParam))};
        ClientToScreen(window, &at);
        char line[64];
        std::snprintf(line, sizeof line, "click %ld %ld", at.x, at.y);
        note(line);
        return 0;
    }
    case WM_TIMER:
        if (wParam == kRepeat) {
            takeTop(window);
        } else if (wParam == kOnce) {
            KillTimer(window, kOnce);
            takeTop(window);
            tookTop = GetTickCount();
            note("took the top");
            SetTimer(window, kLook, 5, nullptr);
        } else if (wParam == kLook) {
            Order order {window};
            EnumWindows(inOrder, reinterpret_cast<LPARAM>(&order));
            const DWORD since = GetTickCount() - tookTop;
            if (order.countdownAbove || since > 3000) {
                KillTimer(window, kLook);
                char line[32];
                if (order.countdownAbove)
                    std::snprintf(line, sizeof line, "back %lu", static_cast<unsigned long>(since));
                else
                    std::snprintf(line, sizeof line, "never");
                note(line);
            }
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const bool plain = argc == 3 && std::wcscmp(argv[1], L"plain") == 0;
    once = argc == 3 && std::wcscmp(argv[1], L"once") == 0;
    const bool full = argc == 4 && std::wcscmp(argv[1], L"full") == 0;
    if (!plain && !once && !full)
        return 2;
    if (full)
        every = UINT_PTR(std::wcstoul(argv[2], nullptr, 10));
    logFile = _wfopen(argv[argc - 1], L"w");
    if (!logFile)
        return 1;

    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = CreateSolidBrush(RGB(255, 0, 255));
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"KavrelTestFront";
    RegisterClassW(&windowClass);
    HWND window;
    if (plain) {
        window = CreateWindowExW(0, windowClass.lpszClassName, L"Front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                                 300, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
    } else {
        window = CreateWindowExW(0, windowClass.lpszClassName, L"Front", WS_POPUP | WS_VISIBLE, 0, 0,
                                 GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                                 windowClass.hInstance, nullptr);
    }
    if (!window)
        return 1;
    SetForegroundWindow(window);
    if (every)
        SetTimer(window, kRepeat, UINT(every), nullptr);
    if (once)
        SetTimer(window, kOnce, 2000, nullptr);
    note("shown");

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    std::fclose(logFile);
    return 0;
}
