// SPDX-License-Identifier: MIT
// Kavrel's start-up: the application, the schedule's owner, the countdown
// window given the owner (it makes the schedule editor when first asked
// for it), the event loop.
// Showing the countdown window loads the schedule and aims the countdown.
// Without a display to reach it says so in one line and exits with 1. A
// write over the file size limit is a failed save, not the end of the program.
//
// "Kavrel --set-school-file PATH" only writes the school file's path or
// URL (学校课表) into Kavrel.ini, creating it as a menu write would, and
// exits: 0 when it was written, 1 with a line on standard error when not.
// "Kavrel --set-room NAME" writes the room (教室) the same way. The
// installer's /SCHOOL= and /ROOM= run them, so that the value meets the
// file's own encoding through the program's own INI layer. An empty PATH
// stops following; an empty NAME reports the computer's name.
#include "appearance.h"
#include "main.h"
#include "platform.h"
#include "qtcompat.h"
#include "schedulestore.h"
#include "schoolfile.h"
#include "schoolurl.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

const char kSetSchoolFile[] = "--set-school-file";
const char kSetRoom[] = "--set-room";

// The option of the two given, or null.
const char *setOption(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        for (const char *option : {kSetSchoolFile, kSetRoom}) {
            if (std::strcmp(argv[i], option) == 0)
                return option;
        }
    }
    return nullptr;
}

int setValue(int argc, char **argv, const char *option)
{
    QCoreApplication app(argc, argv);
    const bool school = std::strcmp(option, kSetSchoolFile) == 0;
    // The arguments as the system gives them, in full Unicode on Windows
    // whatever its code page.
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype at = arguments.indexOf(QLatin1String(option));
    if (at < 0 || at + 1 >= arguments.size()) {
        std::fprintf(stderr, "usage: Kavrel %s %s\n", option, school ? "PATH" : "NAME");
        return 1;
    }
    const QString given = arguments.at(at + 1).trimmed();
    const QString setting = school ? storedSchoolSetting(given) : given;
    if (!setting.isEmpty()) {
        QString problem;
        if (!school)
            problem = settingEncodingProblem(setting);
        else if (isUrlSetting(setting))
            problem = schoolUrlProblem(setting);
        else
            problem = schoolSettingProblem(setting);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "Kavrel: %s\n", problem.toLocal8Bit().constData());
            return 1;
        }
    }
    ScheduleStore store;
    store.readFile();
    try {
        store.saveProgramValue(school ? schoolFileKey() : roomKey(), setting);
    } catch (const WriteError &error) {
        std::fprintf(stderr, "Kavrel: %s\n", error.message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

// How long the end of the program waits for threads still reading or
// writing the school file.
constexpr int kWorkersGraceMs = 500;

int run(int argc, char *argv[])
{
    choosePlatform(argc, argv);
    const QByteArray problem = displayProblem(argc, argv);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", problem.constData());
        return 1;
    }
    compat::scaleForHighDpi();
    QApplication app(argc, argv);
    releaseDisplayProbe();
    chooseStyle();
    installQtTranslation();
    QApplication::setApplicationName(QStringLiteral("Kavrel"));
    QApplication::setWindowIcon(QIcon(programIcon()));

    ScheduleStore schedule;
    // The schedule editor is made by the countdown window when first opened.
    Tfrm_main mainWindow(schedule);
    frm_main = &mainWindow;

    mainWindow.show();
    const int result = QApplication::exec();
    frm_main = nullptr;
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    ignoreFileSizeSignal();
    if (const char *option = setOption(argc, argv))
        return setValue(argc, argv, option);
    const int result = run(argc, argv);
    // A look or a save of the school file still running (a share that hangs
    // holds a read for half a minute or more) would meet the program's
    // static destruction: given a moment to end, it is then left to the
    // system, which ends it with the process.
    const bool workersEnded = OffThread::waitForAll(kWorkersGraceMs);
#ifdef Q_OS_WIN
    // Windows' own exit (ExitProcess, which _Exit also calls) first ends
    // every other thread wherever it is, then runs each DLL's detach and
    // static destructors: a thread ended inside a lock that one of them
    // takes (winpthread's key lock, held while a thread runs its
    // thread_local clean-up; the heap's) hangs the exit, and Kavrel would
    // stay in the task list after 退出 with the installer waiting on it.
    // What is the program's own is closed by now (windows, files, the URL
    // looker's network manager); the system ends the rest with the process,
    // the looks' thread included (see src/url/urllooker.cpp).
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
#endif
    if (!workersEnded) {
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}
