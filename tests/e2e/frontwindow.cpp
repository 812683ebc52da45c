// SPDX-License-Identifier: MIT
// The program in front for the board-mode tests: a magenta window titled
// "Front", full screen (_NET_WM_STATE_FULLSCREEN) or a plain 300 x 200 one,
// that raises and activates itself every RAISE_MS (0: never) and prints
// "click X Y" for every press it gets, at once. The key F makes it full
// screen, as a slideshow's F5 does.
//
// usage: frontwindow full|plain RAISE_MS
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class Front : public QWidget
{
protected:
    void mousePressEvent(QMouseEvent *) override
    {
        const QPoint at = QCursor::pos();
        std::printf("click %d %d\n", at.x(), at.y());
        std::fflush(stdout);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_F)
            showFullScreen();
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 3 || (std::strcmp(argv[1], "full") != 0 && std::strcmp(argv[1], "plain") != 0)) {
        std::fprintf(stderr, "usage: frontwindow full|plain RAISE_MS\n");
        return 2;
    }
    Front front;
    front.setWindowTitle(QStringLiteral("Front"));
    QPalette palette = front.palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 255));
    front.setPalette(palette);
    front.setAutoFillBackground(true);
    if (std::strcmp(argv[1], "full") == 0) {
        front.showFullScreen();
    } else {
        front.setGeometry(50, 50, 300, 200);
        front.show();
    }
    QTimer raise;
    const int every = std::atoi(argv[2]);
    QObject::connect(&raise, &QTimer::timeout, &front, [&front] {
        front.raise();
        front.activateWindow();
    });
    if (every > 0)
        raise.start(every);
    return QApplication::exec();
}
