// SPDX-License-Identifier: MIT
// A second program saving the same file, for tst_schedulefile:
//
//   savehelper <path>                      saves the built-in schedule to path
//   savehelper --count <path> <row> <n>    n times: reads the file, adds one
//                                          second to the row's first period
//                                          end and saves that row, as 保存 does
//   savehelper --hold <path>               takes the lock a save of path takes,
//                                          prints "locked" and waits to be killed
//   savehelper --watch <path>              looks at path as a classroom follows a
//                                          school file, printing "<ms> <what>" for
//                                          each look (good, unchanged, bad) and
//                                          "<ms> unanswered" for one that hangs;
//                                          runs until killed
//
// On a failed save prints the error's message and exits with 1. The test
// starts it as other users (setpriv) where it runs as root, and two of it at
// once to save side by side.
#include "savelock.h"
#include "schedulefile.h"
#include "schoolfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: savehelper <path> | --count <path> <row> <n> | --hold <path> | --watch <path>\n", stderr);
    return 2;
}

int watch(QCoreApplication &app, const QString &path)
{
    QElapsedTimer since;
    since.start();
    SchoolWatcher watcher;
    const auto print = [&since](const char *what) {
        std::printf("%lld %s\n", static_cast<long long>(since.elapsed()), what);
        std::fflush(stdout);
    };
    QObject::connect(&watcher, &SchoolWatcher::looked, [&print](const SchoolLook &look) {
        print(look.result == SchoolLook::Result::Good        ? "good"
                  : look.result == SchoolLook::Result::Unchanged ? "unchanged"
                                                                 : "bad");
    });
    QObject::connect(&watcher, &SchoolWatcher::lookUnanswered, [&print] { print("unanswered"); });
    watcher.follow(path);
    return app.exec();
}

void count(const QString &path, int row, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        FileStamp seen;
        Schedule week = loadSchedule(path, &seen);
        QTime &entry = week[row][0];
        entry = entry.addSecs(1);
        saveSchedule(path, week, &seen, row);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.value(1);
    if (mode == QLatin1String("--hold") && arguments.size() == 3) {
        SaveLock lock(saveLockPath(arguments.at(2)));
        if (!lock.lock(0))
            return 1;
        std::puts("locked");
        std::fflush(stdout);
        for (;;)
            QThread::sleep(60);
    }
    if (mode == QLatin1String("--watch") && arguments.size() == 3)
        return watch(app, arguments.at(2));
    try {
        if (mode == QLatin1String("--count") && arguments.size() == 5) {
            const int row = arguments.at(3).toInt();
            if (row < 0 || row >= kWeekdays)
                return usage();
            count(arguments.at(2), row, arguments.at(4).toInt());
        } else if (arguments.size() == 2 && !mode.startsWith(QLatin1String("--"))) {
            saveSchedule(mode, builtinSchedule());
        } else {
            return usage();
        }
    } catch (const WriteError &error) {
        std::fputs(error.message().toUtf8().constData(), stdout);
        return 1;
    }
    return 0;
}
