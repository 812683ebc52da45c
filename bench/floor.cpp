// SPDX-License-Identifier: MIT
// The floor the countdown window is measured against: the least a Qt Widgets
// program of its kind can be. One fixed-size window that stays on top, one
// time field "H:mm:ss", one precise one-second timer that takes a second off
// it. No schedule, no clock, no colours, no second window.
#include <QApplication>
#include <QTime>
#include <QTimeEdit>
#include <QTimer>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    QWidget window(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    window.setWindowTitle(QStringLiteral("floor"));
    window.setFixedSize(174, 34);

    QTimeEdit field(&window);
    field.setDisplayFormat(QStringLiteral("H:mm:ss"));
    field.setGeometry(30, 2, 111, 29);
    field.setTime(QTime(0, 45));

    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, &field,
                     [&field] { field.setTime(field.time().addSecs(-1)); });
    tick.start();

    window.show();
    return QApplication::exec();
}
