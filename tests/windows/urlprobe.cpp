// SPDX-License-Identifier: MIT
// Looks once at a URL through the URL module, as the program would load it,
// from the folder it runs in: run from a copy of the deployed folder, it
// shows that the folder holds all that a look needs (the module, the
// network DLLs, the TLS plugin or OpenSSL). Prints what the look found;
// exits 0 for a good read, 1 otherwise.
//
// usage: urlprobe.exe URL
#include "schoolfile.h"
#include "schoolurl.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: urlprobe.exe URL\n", stderr);
        return 2;
    }
    QString problem;
    std::unique_ptr<UrlLooker> looker = loadUrlLooker(&problem);
    if (!looker) {
        std::fprintf(stderr, "urlprobe: the URL module did not load: %s\n", qPrintable(problem));
        return 1;
    }
    UrlLookRequest request;
    request.url = QUrl(QString::fromLocal8Bit(argv[1]));
    request.judge = replacesCopy;
    int status = 1;
    looker->look(request, nullptr, [&status](const UrlLook &look) {
        std::printf("result %d, fault %d, status %d, %d bytes, %s\n", int(look.result), int(look.fault),
                    look.status, int(look.bytes.size()), qPrintable(look.detail));
        status = look.result == UrlLook::Result::Good ? 0 : 1;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    looker.reset();
    std::fflush(stdout);
    return status;
}
