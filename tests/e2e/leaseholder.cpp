// SPDX-License-Identifier: MIT
// Holds a write lease on a file, as a share that has gone away holds an
// open: every other open of the file then waits the kernel's
// lease-break-time (45 s by default) before it goes through. Prints
// "held" once the lease is in place and keeps it until killed.
//
// usage: leaseholder FILE
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: leaseholder FILE\n");
        return 2;
    }
    // The lease break arrives as SIGIO; it is left unanswered.
    signal(SIGIO, SIG_IGN);
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0 || fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
        std::perror("leaseholder");
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (;;)
        pause();
}
