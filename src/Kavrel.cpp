// SPDX-License-Identifier: MIT
// Kavrel's start-up: the application, the countdown window (the main
// window, being created first), the hidden schedule editor, the event loop.
// Showing the countdown window loads the schedule and aims the countdown.
#include "main.h"
#include "platform.h"
#include "sysset.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    choosePlatform(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kavrel"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kavrel.xpm")));

    Tfrm_main mainWindow;
    frm_main = &mainWindow;
    Tfrm_sysset editor;
    frm_sysset = &editor;

    mainWindow.show();
    const int result = QApplication::exec();
    frm_sysset = nullptr;
    frm_main = nullptr;
    return result;
}
