// SPDX-License-Identifier: MIT
// Looks at a running Kavrel the way Windows sees it, for the end-to-end test
// under Wine (tests/windows/e2e.sh), which cannot see Windows' own window
// rectangles or clipboard from the X side:
//   winprobe rect TITLE   the top-level window titled TITLE: its outer
//                         rectangle (GetWindowRect), its client area's place
//                         and size, whether it stays on top, and the screen's
//                         size, as "outer L T R B client X Y W H topmost 0|1
//                         screen W H"; exit 1 when there is no such window
//   winprobe clipboard    the clipboard's text, in UTF-8
//   winprobe text PART    the texts in the first visible top-level window
//                         whose title holds PART (a message box's message,
//                         its buttons), one a line, in UTF-8
//   winprobe foreground   the foreground window's title, in UTF-8
//   winprobe close TITLE  sends WM_CLOSE to every visible top-level window
//                         titled TITLE, as the installer ends a running
//                         Kavrel; writes how many; exit 1 when none
//   winprobe version      the Windows version that programs are told, as
//                         "MAJOR.MINOR.BUILD": ntdll's RtlGetVersion, where
//                         Qt reads it too (GetVersionEx would say 6.2 on
//                         anything newer, to a program without a manifest)
// Output goes to the file named by the last argument: a program without a
// console has no standard output under Wine.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

int rect(const wchar_t *title, FILE *out)
{
    const HWND window = FindWindowW(nullptr, title);
    if (!window)
        return 1;
    RECT outer;
    RECT client;
    POINT origin{0, 0};
    if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client) || !ClientToScreen(window, &origin))
        return 1;
    const bool topmost = (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    std::fprintf(out, "outer %ld %ld %ld %ld client %ld %ld %ld %ld topmost %d screen %d %d\n", outer.left,
                 outer.top, outer.right, outer.bottom, origin.x, origin.y, client.right, client.bottom,
                 topmost ? 1 : 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    return 0;
}

int clipboard(FILE *out)
{
    if (!OpenClipboard(nullptr))
        return 1;
    int status = 1;
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto *text = static_cast<const wchar_t *>(GlobalLock(data))) {
            std::fputs(utf8(text).c_str(), out);
            GlobalUnlock(data);
            status = 0;
        }
    }
    CloseClipboard();
    return status;
}

struct Search
{
    const wchar_t *part;
    HWND found;
};

BOOL CALLBACK matchTitle(HWND window, LPARAM data)
{
    auto *search = reinterpret_cast<Search *>(data);
    wchar_t title[512];
    if (IsWindowVisible(window) && GetWindowTextW(window, title, 512) > 0 && std::wcsstr(title, search->part)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK writeText(HWND child, LPARAM data)
{
    wchar_t text[2048];
    if (GetWindowTextW(child, text, 2048) > 0) {
        std::fputs(utf8(text).c_str(), reinterpret_cast<FILE *>(data));
        std::fputc('\n', reinterpret_cast<FILE *>(data));
    }
    return TRUE;
}

int text(const wchar_t *part, FILE *out)
{
    Search search{part, nullptr};
    EnumWindows(matchTitle, reinterpret_cast<LPARAM>(&search));
    if (!search.found)
        return 1;
    EnumChildWindows(search.found, writeText, reinterpret_cast<LPARAM>(out));
    return 0;
}

int foreground(FILE *out)
{
    wchar_t title[512] = {};
    const HWND window = GetForegroundWindow();
    if (!window)
        return 1;
    GetWindowTextW(window, title, 512);
    std::fprintf(out, "%s\n", utf8(title).c_str());
    return 0;
}

struct Closing
{
    const wchar_t *title;
    int count;
};

BOOL CALLBACK closeTitled(HWND window, LPARAM data)
{
    auto *closing = reinterpret_cast<Closing *>(data);
    wchar_t title[512];
    if (IsWindowVisible(window) && GetWindowTextW(window, title, 512) > 0 && std::wcscmp(title, closing->title) == 0
        && PostMessageW(window, WM_CLOSE, 0, 0))
        ++closing->count;
    return TRUE;
}

int close(const wchar_t *title, FILE *out)
{
    Closing closing{title, 0};
    EnumWindows(closeTitled, reinterpret_cast<LPARAM>(&closing));
    std::fprintf(out, "%d\n", closing.count);
    return closing.count > 0 ? 0 : 1;
}

int version(FILE *out)
{
    using RtlGetVersion = LONG(WINAPI *)(OSVERSIONINFOW *);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get = ntdll ? reinterpret_cast<RtlGetVersion>(
                                 reinterpret_cast<void *>(GetProcAddress(ntdll, "RtlGetVersion")))
                           : nullptr;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!get || get(&info) != 0)
        return 1;
    std::fprintf(out, "%lu.%lu.%lu\n", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc < 3)
        return 2;
    FILE *out = _wfopen(argv[argc - 1], L"wb");
    if (!out)
        return 2;
    int status = 2;
    if (std::wcscmp(argv[1], L"rect") == 0 && argc == 4)
        status = rect(argv[2], out);
    else if (std::wcscmp(argv[1], L"clipboard") == 0 && argc == 3)
        status = clipboard(out);
    else if (std::wcscmp(argv[1], L"text") == 0 && argc == 4)
        status = text(argv[2], out);
    else if (std::wcscmp(argv[1], L"foreground") == 0 && argc == 3)
        status = foreground(out);
    else if (std::wcscmp(argv[1], L"close") == 0 && argc == 4)
        status = close(argv[2], out);
    else if (std::wcscmp(argv[1], L"version") == 0 && argc == 3)
        status = version(out);
    std::fclose(out);
    return status;
}
