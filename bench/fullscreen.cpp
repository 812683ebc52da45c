// SPDX-License-Identifier: MIT
// A full-screen window in front (_NET_WM_STATE_FULLSCREEN), for the
// board-mode line of the benchmark: a plain dark window doing nothing.
#include <QApplication>
#include <QPalette>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Slideshow"));
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(32, 32, 96));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.showFullScreen();
    return QApplication::exec();
}
