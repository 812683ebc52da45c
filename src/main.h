// SPDX-License-Identifier: MIT
// The countdown unit: the table of period ends, the countdown window
// Tfrm_main, aiming the countdown (settime) and the once-a-second tick.
//
// The window holds no rule of its own: the colour comes from alertColour(),
// the time left from timeLeft(), the place on the screen from
// CornerPlacement; the window wires them to its controls.
#pragma once

#include "schedule.h"

#include <QTime>
#include <QWidget>

class Clock;
class CornerPlacement;
class QCheckBox;
class QPushButton;
class QTimeEdit;
class QTimer;

// The period ends, rows by weekday index, columns by period. Filled by the
// schedule editor's readini when the window is first shown, changed a row
// at a time by its save.
extern Schedule endtimes;
// The working values of the last settime: the clock cut to whole seconds,
// and today's weekday index.
extern QTime nowtime;
extern int weekday;

class Tfrm_main : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kTickMs = 1000;
    // How long after the clock's whole second the ticks fall, so that the
    // countdown changes just after the true time left does.
    static constexpr int kPhaseMs = 5;

    explicit Tfrm_main(QWidget *parent = nullptr);
    explicit Tfrm_main(Clock &clock, QWidget *parent = nullptr);

    void settime();
    void Timer1Timer();
    void CheckBox1Click();
    void BitBtn1Click();
    void FormShow();

    QTimeEdit *dstimer = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QTimer *Timer1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    Clock &m_clock;
    CornerPlacement *m_placement = nullptr;
};

extern Tfrm_main *frm_main;
