// SPDX-License-Identifier: MIT
// savehelper <path>: saves the built-in schedule to path. On failure prints
// the error's message and exits with 1. tst_schedulefile starts it, as an
// unprivileged user when the test runs as root.
#include "schedulefile.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fputs("usage: savehelper <path>\n", stderr);
        return 2;
    }
    try {
        saveSchedule(arguments.at(1), builtinSchedule());
    } catch (const WriteError &error) {
        std::fputs(error.message().toUtf8().constData(), stdout);
        return 1;
    }
    return 0;
}
