// SPDX-License-Identifier: MIT
// The countdown unit: the table of period ends, the countdown window
// Tfrm_main, aiming the countdown (settime) and the once-a-second tick.
//
// The window holds no rule of its own: the colour comes from alertColour(),
// the time left from countdownFrom(), the place and size step on the screen
// from WindowPlacement and fittingSizeStep(); the window wires them to its
// controls.
//
// settime is the one place that sets the countdown from the clock. The tick
// takes one second off; it reads the clocks only to notice ticks that were
// lost (a sleep, a frozen process) or a wall clock that was set, and then
// hands over to settime.
//
// Beside these, a context menu sets the school bell's offset, which the
// window's clock adds to the computer's, and a day that follows another
// weekday's row; both are kept in the schedule file's own section, as are
// the window's size step and place. The same menu shows the countdown at
// full screen instead (FullScreenView): one countdown, shown in one place at
// a time. The schedule itself, the calendar with it, belongs to the
// ScheduleStore the window is given, which says which row a date follows.
// The menu also sets the school file on a shared folder whose week and
// calendar the countdown follows in place of the local ones (see
// schoolfile.h). 白板模式 hands the window, while it is on, to a BoardMode
// (boardmode.h), which keeps it above full-screen programs and out of their
// way and shows the tray icon with the tray's menu made here.
//
// Two more choices of the menu, each off by default: a chime at each period
// end that the bell's clock passes (ChimeRule says which, ChimePlayer plays
// it), and the quiet lesson, which shows the period's end time in the
// countdown's place while more than its minutes are left.
#pragma once

#include "bell.h"
#include "chime.h"
#include "clock.h"
#include "placement.h"
#include "schedule.h"
#include "schedulestore.h"
#include "schoolfile.h"
#include "timefield.h"

#include <array>
#include <memory>
#include <optional>

#include <QPixmap>
#include <QTime>
#include <QWidget>

class BoardMode;
class ChimePlayer;
class FullScreenView;
class Tfrm_sysset;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QStyle;
class QTimer;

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
    // A tick this much later than the interval the timer was started with
    // means ticks were lost.
    static constexpr int kLostTickMs = 500;
    // The wall clock moving this much more or less than the monotonic one
    // between two ticks means it was set (by hand, or stepped by a time
    // service, which steps rather than slews any offset over 128 ms). Both are
    // read at the same moment, so a late tick moves them alike; a slewing
    // service moves the wall clock under 1 ms a second, and Windows' clock
    // reads in steps of up to 16 ms.
    static constexpr int kClockStepMs = 50;

    explicit Tfrm_main(ScheduleStore &store, QWidget *parent = nullptr);
    Tfrm_main(ScheduleStore &store, Clock &clock, QWidget *parent = nullptr);
    ~Tfrm_main() override;

    // The window at 标准 (size step 1), in pixels of its client area; a
    // size step multiplies every figure.
    static constexpr QSize kClient {174, 34};
    static constexpr QRect kDstimer {30, 2, 111, 29};
    static constexpr int kDstimerFont = 21;
    static constexpr QRect kCheckBox1 {6, 6, 15, 17};
    static constexpr QRect kBitBtn1 {144, 4, 25, 25};

    void settime();
    void Timer1Timer();
    void CheckBox1Click();
    void BitBtn1Click();
    void FormShow();

    // The context menu, brought up to date with the state it shows.
    QMenu *contextMenu();
    // 铃声刚响: the nearest period end is now.
    void bellJustRang();
    // 铃声偏移…: asks for the offset in a dialog.
    void askBellOffset();
    // Each applies the change, re-aims the countdown and stores the change
    // in the schedule file, saying so when it cannot.
    void setBellOffset(int secs);
    // A weekday index, or -1 for the day's own row (the calendar's, where it
    // has one for today).
    void followWeekday(int row);
    // 日历…: the calendar's dialog; a save there re-aims the countdown.
    void editCalendar();

    // 学校课表…: the school file picked in a file dialog; Cancel changes
    // nothing.
    void chooseSchoolFile();
    // Follows the file at path (as the user gave it, relative paths from the
    // program's folder), or the web address, and keeps it in the local file;
    // refuses, with a message, the local file, the copy, a path the local
    // file's encoding cannot hold, and an address that is not http(s).
    void setSchoolFile(const QString &path);
    // 教室: the room a URL's looks report, kept in the local file (empty:
    // the computer's name); reported from the next look on. Refuses, with
    // a message, a name the local file's encoding cannot hold.
    void setRoom(const QString &room);
    // 停用学校课表: back to the local week, at once.
    void stopSchoolFile();
    // Looks at the school file now, as after a save to it.
    void lookAtSchoolFile();
    // 大小: the chosen size step, 1 to 4, stored; the window takes the
    // largest step up to it that fits the screen.
    void chooseSizeStep(int step);
    // 位置: the window's place on the screen, stored.
    void chooseWindowPlace(WindowPlace place);
    // 全屏: the countdown at full screen, or back in the window.
    void setFullScreen(bool on);
    // 白板模式: board mode (see boardmode.h) on or off, at once, stored.
    void setBoardMode(bool on);

    // 提示音: 下课时响 (on) or 不响, stored.
    void setChime(bool on);
    // 选择声音…: a WAV file picked in a file dialog; Cancel changes nothing.
    void chooseChimeFile();
    // The chime's file, as the user gave it (relative paths from the
    // program's folder), stored; refuses, with a message, a path the local
    // file's encoding cannot hold.
    void setChimeFile(const QString &path);
    // 试听: the chime, now.
    void playChime();
    // Looks whether the bell's clock passed a period end, ringing the chime
    // when it did: at each tick, and from a timer of its own at the ends
    // themselves and while the countdown is paused.
    void lookForPeriodEnds();
    // 安静上课: the minutes left from which the countdown shows (0: off), stored.
    void setQuietMinutes(int minutes);

    int bellOffset() const { return m_clock.offset(); }
    DaySwap daySwap() const { return m_store.values().swap; }
    SchoolState schoolState() const { return m_store.school().schoolState(); }
    const SchoolWatcher *schoolWatcher() const { return m_store.schoolFile().watcher(); }
    int chosenSizeStep() const { return m_store.values().sizeStep; }
    int sizeStep() const { return m_step; }
    WindowPlace windowPlace() const;
    bool isFullScreenShown() const;
    FullScreenView *fullScreenView() const { return m_fullScreen.get(); }
    bool chimeOn() const { return m_chimeOn; }
    QString chimeFile() const { return m_chimeFile; }
    // Made when the chime is first wanted; null before.
    ChimePlayer *chimePlayer() const { return m_player; }
    int quietMinutes() const { return m_quietMinutes; }
    // The period end the countdown runs to, while it runs to one it was
    // aimed at (no typed time, no pause since).
    std::optional<QTime> periodEnd() const;
    // Whether the quiet lesson shows the end time in the countdown's place.
    bool showsEnd() const;
    // Null while board mode is off.
    BoardMode *boardMode() const { return m_board.get(); }
    QMenu *trayMenu() const { return m_trayMenu; }

    // The time left the countdown holds. The field shows it, except while
    // the user types into the field: the tick never writes over the text,
    // and the countdown runs on meanwhile.
    QTime countdown() const { return m_left; }
    // The countdown runs down a time the user typed into it (or set with the
    // spin arrows), until it next sets itself from the clock (settime).
    bool runsTypedTime() const { return m_typed; }

    TimeField *dstimer = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QTimer *Timer1 = nullptr;
    // The end time shown in the countdown's place during a quiet lesson.
    QLabel *quietEnd = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Holds the time left, and shows it unless the user is typing.
    void showCountdown(QTime left);
    // The user's time, typed or stepped, is the countdown from now on.
    void takeTypedTime(QTime typed);
    // The countdown's tooltip: the state lines as they stand now.
    void updateStateTip();
    // Starts Timer1 for a first interval of ms, noting when, so the next
    // tick can tell whether ticks were lost.
    void startTimer1(int ms);
    // Both clocks as read now: the mark the next tick's comparison runs from.
    void markClocks(const QDateTime &now, qint64 monotonic);
    // Where the menu opened from the keyboard appears: below the countdown
    // where it fits, else above the window, so it hides neither.
    QPoint keyboardMenuPosition() const;
    // False when the value could not be stored (the user was told).
    bool storeProgramValue(const QString &key, const QString &value);
    // Follows the school file the setting names, from its copy at once and
    // from the file itself from its first good read on; an empty setting
    // follows nothing.
    void followSchool(const QString &setting);
    // Re-aims the countdown when today's row changed (a save, a read, another
    // school file), unless it runs a time the user typed.
    void scheduleChanged(const ScheduleChange &change);
    QString calendarLine(QDate today) const;
    // Lays the window out at a size step: every figure above times step.
    void applySizeStep(int step);
    // Where dialogs go: above the full screen while it shows.
    QWidget *dialogParent();
    // The quiet lesson's end time or the countdown, and the full screen's
    // lines, as they stand now.
    void updateQuiet();
    // The end time's font at the size step in force.
    void fitQuietEnd();
    ChimePlayer *player();
    void applyChime(bool on);
    void lookForPeriodEnds(const QDateTime &bellNow, qint64 monotonic);
    // The chime's own timer: at the next period end when it falls before the
    // tick after next, each second while the countdown is paused.
    void aimChimeTimer(const QDateTime &bellNow);
    // Makes or ends the board mode as the program's values have it, and
    // places the window for its frame; applyBoardMode() without placing.
    void followBoardMode();
    void applyBoardMode(bool on);
    // The tray's menu: 暂停/继续, 设置…, the context menu's items, 退出.
    QMenu *makeTrayMenu();

    ScheduleStore &m_store;
    ShiftedClock m_clock;
    WindowPlacement *m_placement = nullptr;
    // The step in force; 0 until the constructor lays the window out.
    int m_step = 0;
    // The style the controls are drawn with at a step above 1: a child of
    // the window made after the controls, so that it outlives them.
    QStyle *m_scaledStyle = nullptr;
    QPixmap m_picture;
    std::unique_ptr<FullScreenView> m_fullScreen;
    // The editor this window made on the first 设置, when none was given.
    std::unique_ptr<Tfrm_sysset> m_editor;
    // Set while leaving the full screen shows the window again, which is no
    // show in FormShow's sense.
    bool m_returning = false;

    QMenu *m_menu = nullptr;
    QMenu *m_dayMenu = nullptr;
    std::array<QAction *, kWeekdays> m_dayActions {};
    std::array<QAction *, kLargestSizeStep> m_sizeActions {};
    std::array<QAction *, 3> m_placeActions {};
    QAction *m_fullScreenAction = nullptr;
    std::array<QAction *, 2> m_chimeActions {};
    std::array<QAction *, std::size(kQuietChoices) + 1> m_quietActions {};
    QAction *m_chimeLine = nullptr;
    QAction *m_boardAction = nullptr;
    std::unique_ptr<BoardMode> m_board;
    QMenu *m_trayMenu = nullptr;
    QAction *m_pauseAction = nullptr;
    QAction *m_stateSeparator = nullptr;
    QAction *m_offsetLine = nullptr;
    QAction *m_swapLine = nullptr;
    QAction *m_calendarLine = nullptr;
    QAction *m_schoolAction = nullptr;
    QAction *m_stopSchoolAction = nullptr;
    QAction *m_schoolLine = nullptr;
    QAction *m_localLine = nullptr;

    QTime m_left;
    bool m_typed = false;

    // The monotonic clock at the last tick or start of Timer1, and the
    // interval the timer was to wait from there.
    qint64 m_beatMs = 0;
    int m_beatInterval = kTickMs;
    bool m_chimeOn = false;
    QString m_chimeFile;
    ChimeRule m_chimeRule;
    ChimePlayer *m_player = nullptr;
    QTimer *m_chimeTimer = nullptr;
    int m_quietMinutes = 0;
    // The size step the end time's font was fitted at; 0: not yet.
    int m_quietFontStep = 0;
    // What settime aimed the countdown at, and whether it still runs to it.
    std::optional<QTime> m_periodEnd;
    bool m_aimed = false;
    // Both clocks at the last tick or settime; a pause leaves them alone.
    qint64 m_wallMark = 0;
    qint64 m_monotonicMark = 0;
};

extern Tfrm_main *frm_main;

// "本机课表无法读取": the state line while the local file cannot be read.
QString localUnreadableLine();
