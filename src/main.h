// The countdown unit: the table of period ends, the countdown window
// Tfrm_main, aiming the countdown (settime) and the once-a-second tick.
//
// The window holds no rule of its own: the colour comes from alertColour(),
// the time left from timeLeft(); the window wires them to its controls.
#pragma once

#include "timetext.h"

#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <optional>

class Clock;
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

// The time left from now to the first entry of the row, in column order,
// that lies ahead of now (an entry equal to now has passed); nullopt when
// none does.
std::optional<QTime> timeLeft(const ScheduleRow &row, QTime now);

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

    // Puts the window in the bottom-right corner of the given screen area.
    void placeOn(const QRect &screenGeometry);

    QTimeEdit *dstimer = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QTimer *Timer1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followPrimaryScreen(QScreen *screen);
    void placeAgainIfFramed();

    Clock &m_clock;
    // The outer size the window was last placed with; a different one once
    // the window manager has framed the window means it must be placed again.
    QSize m_placedOuter;
    bool m_placed = false;
    bool m_watchingFrame = false;
    QPointer<QScreen> m_screen;
};

extern Tfrm_main *frm_main;
