// SPDX-License-Identifier: MIT
// Kavrel's start-up: the application, the schedule's owner, the countdown
// window (the main window, being created first) and the hidden schedule
// editor, both given the owner, the event loop.
// Showing the countdown window loads the schedule and aims the countdown.
// Without a display to reach it says so in one line and exits with 1. A
// write over the file size limit is a failed save, not the end of the program.
#include "main.h"
#include "platform.h"
#include "schedulestore.h"
#include "sysset.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

int main(int argc, char *argv[])
{
    ignoreFileSizeSignal();
    choosePlatform(argc, argv);
    const QByteArray problem = displayProblem(argc, argv);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", problem.constData());
        return 1;
    }
    QApplication app(argc, argv);
    releaseDisplayProbe();
    chooseStyle();
    QApplication::setApplicationName(QStringLiteral("Kavrel"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kavrel.xpm")));

    ScheduleStore schedule;
    Tfrm_main mainWindow(schedule);
    frm_main = &mainWindow;
    Tfrm_sysset editor(schedule);
    frm_sysset = &editor;

    mainWindow.show();
    const int result = QApplication::exec();
    frm_sysset = nullptr;
    frm_main = nullptr;
    return result;
}
