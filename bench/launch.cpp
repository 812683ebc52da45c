// SPDX-License-Identifier: MIT
// Start-up timer: starts a program and reports how long it took from just
// before the process was created until the X server mapped a window with the
// given title. It listens for the map on the root window, so it learns of it
// at once, without polling and without taking CPU from the program.
//
//   launch [--keep] [--timeout SECONDS] TITLE PROGRAM [ARGS...]
//
// Prints one line: the milliseconds to the map and the CPU time in
// milliseconds the program had used by then, all threads together (e.g.
// "183.4 61.2"); then ends the program (SIGTERM) and reaps it. With --keep it
// adds the program's process id and leaves it running. Exit status 0 on a
// map, 2 on a timeout or a program that ended first, 1 on a usage or X error.
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <dirent.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double nowMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template<typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

std::string propertyText(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    const auto cookie = xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->format != 8)
        return {};
    const auto *bytes = static_cast<const char *>(xcb_get_property_value(reply.get()));
    return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool hasTitle(xcb_connection_t *c, xcb_window_t window, xcb_atom_t netWmName, const std::string &title)
{
    return propertyText(c, window, netWmName) == title || propertyText(c, window, XCB_ATOM_WM_NAME) == title;
}

// The mapped top-level window, or, under a window manager, the client
// window inside the frame it mapped.
bool isTheWindow(xcb_connection_t *c, xcb_window_t window, xcb_atom_t netWmName, const std::string &title)
{
    if (hasTitle(c, window, netWmName, title))
        return true;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree)
        return false;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (hasTitle(c, children[i], netWmName, title))
            return true;
    }
    return false;
}

// The run time of all the threads of a process so far, in milliseconds, from
// the scheduler's own accounting (nanoseconds, unlike the clock ticks of
// /proc/PID/stat); -1 when it cannot be read.
double cpuMs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (!dir)
        return -1;
    double ns = 0;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        if (FILE *f = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r")) {
            unsigned long long run = 0;
            if (std::fscanf(f, "%llu", &run) == 1)
                ns += static_cast<double>(run);
            std::fclose(f);
        }
    }
    closedir(dir);
    return ns / 1e6;
}

void stop(pid_t child)
{
    kill(child, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(child, &status, WNOHANG) == child)
            return;
        usleep(20000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
}

int usage()
{
    std::fprintf(stderr, "usage: launch [--keep] [--timeout SECONDS] TITLE PROGRAM [ARGS...]\n");
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    bool keep = false;
    double timeoutMs = 20000;
    int arg = 1;
    for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
        if (std::strcmp(argv[arg], "--keep") == 0)
            keep = true;
        else if (std::strcmp(argv[arg], "--timeout") == 0 && arg + 1 < argc)
            timeoutMs = std::atof(argv[++arg]) * 1e3;
        else
            return usage();
    }
    if (argc - arg < 2)
        return usage();
    const std::string title = argv[arg];
    char **program = argv + arg + 1;

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "launch: cannot open the X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t netWmName = atom(c, "_NET_WM_NAME");
    xcb_flush(c);

    const double start = nowMs();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("launch: fork");
        return 1;
    }
    if (child == 0) {
        execvp(program[0], program);
        std::fprintf(stderr, "launch: cannot start %s: %s\n", program[0], std::strerror(errno));
        _exit(127);
    }

    pollfd pfd {xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            Reply<xcb_generic_event_t> owned(event);
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                continue;
            const double mapped = nowMs();
            const double cpu = cpuMs(child);
            const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
            if (!isTheWindow(c, map->window, netWmName, title))
                continue;
            if (keep) {
                std::printf("%.1f %.1f %d\n", mapped - start, cpu, static_cast<int>(child));
            } else {
                std::printf("%.1f %.1f\n", mapped - start, cpu);
                std::fflush(stdout);
                stop(child);
            }
            xcb_disconnect(c);
            return 0;
        }
        if (xcb_connection_has_error(c)) {
            std::fprintf(stderr, "launch: lost the X display\n");
            stop(child);
            return 1;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "launch: %s ended before mapping \"%s\"\n", program[0], title.c_str());
            return 2;
        }
        const double left = timeoutMs - (nowMs() - start);
        if (left <= 0) {
            std::fprintf(stderr, "launch: no window \"%s\" within %.0f s\n", title.c_str(), timeoutMs / 1e3);
            stop(child);
            return 2;
        }
        // Wake at least every 50 ms to notice a program that ended early.
        poll(&pfd, 1, static_cast<int>(left < 50 ? left + 1 : 50));
    }
}
