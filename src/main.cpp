// SPDX-License-Identifier: MIT
// The countdown window and its handlers.
#include "main.h"

#include "alert.h"
#include "appearance.h"
#include "boardmode.h"
#include "calendardialog.h"
#include "chimeplayer.h"
#include "colours.h"
#include "fullscreen.h"
#include "offsetdialog.h"
#include "placement.h"
#include "platform.h"
#include "profile.h"
#include "schedulefile.h"
#include "schooldialog.h"
#include "schoolurl.h"
#include "sysset.h"
#include "timefield.h"
#include "timetext.h"

#include <QActionGroup>
#include <QBitmap>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>

#include <algorithm>

QTime nowtime;
int weekday = 0;
Tfrm_main *frm_main = nullptr;

QString localUnreadableLine()
{
    return QStringLiteral("本机课表无法读取");
}

Tfrm_main::Tfrm_main(ScheduleStore &store, QWidget *parent) : Tfrm_main(store, systemClock(), parent) { }

Tfrm_main::Tfrm_main(ScheduleStore &store, Clock &clock, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                  | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint
                  | Qt::MSWindowsFixedSizeDialogHint),
      m_store(store),
      m_clock(clock)
{
    setObjectName(QStringLiteral("frm_main"));
    setWindowTitle(QStringLiteral("Velnori"));
    setWindowIcon(QIcon(programIcon()));
    useButtonFace(this);

    // Geometry, fonts and the picture come from applySizeStep().
    dstimer = makeTimeField(this, QStringLiteral("dstimer"), kDstimer);
    dstimer->installEventFilter(this);
    m_left = fixedTime(u"0:45:00");
    dstimer->setTime(m_left);
    // Whatever sets the field while nobody types in it sets the countdown.
    connect(dstimer, &QTimeEdit::timeChanged, this, [this](QTime time) {
        if (!dstimer->isTyping())
            m_left = cutToSeconds(time);
    });
    connect(dstimer, &TimeField::timeEdited, this, &Tfrm_main::takeTypedTime);
    connect(dstimer, &TimeField::typingEnded, this, [this] { dstimer->setTime(m_left); });
    // The window's menu stands in for the field's own edit menu.
    dstimer->setContextMenuPolicy(Qt::NoContextMenu);
    // In the field's place while the quiet lesson shows the end time.
    quietEnd = new QLabel(this);
    quietEnd->setObjectName(QStringLiteral("quietEnd"));
    quietEnd->setAlignment(Qt::AlignCenter);
    quietEnd->setFrameShape(QFrame::Panel);
    quietEnd->setFrameShadow(QFrame::Sunken);
    quietEnd->installEventFilter(this);
    quietEnd->hide();

    CheckBox1 = new QCheckBox(this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(true);
    setBackground(CheckBox1, Colours::lime);

    BitBtn1 = new QPushButton(this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    m_picture = settingsPicture();
    m_picture.setMask(m_picture.createMaskFromColor(Qt::black));
    BitBtn1->setToolTip(QStringLiteral("设置"));
    applySizeStep(1);

    setTabOrder(dstimer, CheckBox1);
    setTabOrder(CheckBox1, BitBtn1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(kTickMs);

    connect(Timer1, &QTimer::timeout, this, &Tfrm_main::Timer1Timer);
    connect(CheckBox1, &QCheckBox::toggled, this, &Tfrm_main::CheckBox1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &Tfrm_main::BitBtn1Click);
    m_placement = new WindowPlacement(this);
    m_placement->setFit([this](const QRect &screen) {
        const QRect outer = m_placement->outer();
        const QRect client = geometry();
        const QMargins frame(client.left() - outer.left(), client.top() - outer.top(),
                             outer.right() - client.right(), outer.bottom() - client.bottom());
        applySizeStep(fittingSizeStep(chosenSizeStep(), m_placement->windowPlace(), kClient, frame, screen));
        if (isFullScreenShown())
            m_fullScreen->setGeometry(screen);
    });

    m_fullScreen = std::make_unique<FullScreenView>(dstimer);
    connect(m_fullScreen.get(), &FullScreenView::leaveRequested, this, [this] { setFullScreen(false); });
    connect(m_fullScreen.get(), &FullScreenView::menuRequested, this,
            [this](const QPoint &pos) { contextMenu()->exec(pos); });

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("menu"));
    connect(m_menu->addAction(QStringLiteral("铃声刚响(&B)")), &QAction::triggered, this, &Tfrm_main::bellJustRang);
    connect(m_menu->addAction(QStringLiteral("铃声偏移…(&O)")), &QAction::triggered, this, &Tfrm_main::askBellOffset);
    m_dayMenu = m_menu->addMenu(QStringLiteral("今天按(&T)"));
    auto *days = new QActionGroup(m_dayMenu);
    for (int row = 0; row < kWeekdays; ++row) {
        QAction *action = m_dayMenu->addAction(QString());
        action->setCheckable(true);
        days->addAction(action);
        connect(action, &QAction::triggered, this, [this, row] { followWeekday(row); });
        m_dayActions[static_cast<std::size_t>(row)] = action;
    }
    connect(m_dayMenu->addAction(QStringLiteral("按本来的(&R)")), &QAction::triggered, this,
            [this] { followWeekday(-1); });
    connect(m_menu->addAction(QStringLiteral("日历…(&C)")), &QAction::triggered, this, &Tfrm_main::editCalendar);
    m_schoolAction = m_menu->addAction(QStringLiteral("学校课表…(&S)"));
    connect(m_schoolAction, &QAction::triggered, this, &Tfrm_main::chooseSchoolFile);
    m_stopSchoolAction = m_menu->addAction(QStringLiteral("停用学校课表(&N)"));
    connect(m_stopSchoolAction, &QAction::triggered, this, &Tfrm_main::stopSchoolFile);

    QMenu *sizeMenu = m_menu->addMenu(QStringLiteral("大小(&Z)"));
    auto *sizes = new QActionGroup(sizeMenu);
    for (int step = 1; step <= kLargestSizeStep; ++step) {
        const QString text = step == 1 ? QStringLiteral("标准") : QString::number(step) + QStringLiteral(" 倍");
        QAction *action = sizeMenu->addAction(text + QStringLiteral("(&") + QString::number(step) + QLatin1Char(')'));
        action->setCheckable(true);
        sizes->addAction(action);
        connect(action, &QAction::triggered, this, [this, step] { chooseSizeStep(step); });
        m_sizeActions[static_cast<std::size_t>(step - 1)] = action;
    }
    QMenu *placeMenu = m_menu->addMenu(QStringLiteral("位置(&P)"));
    auto *places = new QActionGroup(placeMenu);
    const WindowPlace placeChoices[] = {WindowPlace::BottomRight, WindowPlace::BottomLeft, WindowPlace::TopCentre};
    for (std::size_t i = 0; i < m_placeActions.size(); ++i) {
        const WindowPlace place = placeChoices[i];
        QAction *action = placeMenu->addAction(formatWindowPlace(place) + QStringLiteral("(&")
                                               + QString::number(i + 1) + QLatin1Char(')'));
        action->setCheckable(true);
        places->addAction(action);
        connect(action, &QAction::triggered, this, [this, place] { chooseWindowPlace(place); });
        m_placeActions[i] = action;
    }
    m_fullScreenAction = m_menu->addAction(QStringLiteral("全屏(&F)"));
    m_fullScreenAction->setCheckable(true);
    connect(m_fullScreenAction, &QAction::triggered, this, &Tfrm_main::setFullScreen);
    m_boardAction = m_menu->addAction(QStringLiteral("白板模式(&W)"));
    m_boardAction->setCheckable(true);
    connect(m_boardAction, &QAction::triggered, this, &Tfrm_main::setBoardMode);

    QMenu *chimeMenu = m_menu->addMenu(QStringLiteral("提示音(&Y)"));
    auto *chimes = new QActionGroup(chimeMenu);
    m_chimeActions[0] = chimeMenu->addAction(QStringLiteral("不响(&O)"));
    m_chimeActions[1] = chimeMenu->addAction(QStringLiteral("下课时响(&E)"));
    for (std::size_t i = 0; i < m_chimeActions.size(); ++i) {
        m_chimeActions[i]->setCheckable(true);
        chimes->addAction(m_chimeActions[i]);
        connect(m_chimeActions[i], &QAction::triggered, this, [this, i] { setChime(i == 1); });
    }
    chimeMenu->addSeparator();
    connect(chimeMenu->addAction(QStringLiteral("选择声音…(&F)")), &QAction::triggered, this,
            &Tfrm_main::chooseChimeFile);
    connect(chimeMenu->addAction(QStringLiteral("试听(&L)")), &QAction::triggered, this, &Tfrm_main::playChime);

    QMenu *quietMenu = m_menu->addMenu(QStringLiteral("安静上课(&Q)"));
    auto *quiets = new QActionGroup(quietMenu);
    for (std::size_t i = 0; i < m_quietActions.size(); ++i) {
        const int minutes = i == 0 ? 0 : kQuietChoices[i - 1];
        const QString text = minutes == 0
                                 ? QStringLiteral("关(&O)")
                                 : QStringLiteral("最后 %1 分钟显示秒(&%2)").arg(minutes).arg(i);
        QAction *action = quietMenu->addAction(text);
        action->setCheckable(true);
        quiets->addAction(action);
        connect(action, &QAction::triggered, this, [this, minutes] { setQuietMinutes(minutes); });
        m_quietActions[i] = action;
    }

    m_chimeTimer = new QTimer(this);
    m_chimeTimer->setObjectName(QStringLiteral("chimeTimer"));
    m_chimeTimer->setTimerType(Qt::PreciseTimer);
    m_chimeTimer->setSingleShot(true);
    connect(m_chimeTimer, &QTimer::timeout, this, qOverload<>(&Tfrm_main::lookForPeriodEnds));

    m_stateSeparator = m_menu->addSeparator();
    m_offsetLine = m_menu->addAction(QString());
    m_offsetLine->setEnabled(false);
    m_swapLine = m_menu->addAction(QString());
    m_swapLine->setEnabled(false);
    m_calendarLine = m_menu->addAction(QString());
    m_calendarLine->setEnabled(false);
    m_schoolLine = m_menu->addAction(QString());
    m_schoolLine->setEnabled(false);
    m_localLine = m_menu->addAction(QString());
    m_localLine->setEnabled(false);
    m_chimeLine = m_menu->addAction(QString());
    m_chimeLine->setEnabled(false);
    // The menu key brings the menu up through contextMenuEvent; Shift+F10,
    // its other key, is the window's to catch.
    auto *menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [this] { contextMenu()->exec(keyboardMenuPosition()); });

    connect(&m_store, &ScheduleStore::changed, this, &Tfrm_main::scheduleChanged);
    connect(&m_store, &ScheduleStore::schoolStateChanged, this, &Tfrm_main::updateStateTip);

    markClocks(m_clock.now(), m_clock.monotonicMs());
    startTimer1(kTickMs);
}

Tfrm_main::~Tfrm_main()
{
    // The window goes with the program: nothing to give back to it.
    if (m_board)
        m_board->keepWindowAtEnd();
    // The field outlives this part of the window: what it says while it goes
    // (typing ended by the loss of focus) has no one to hear it.
    disconnect(dstimer, nullptr, this, nullptr);
    if (frm_sysset == m_editor.get())
        frm_sysset = nullptr;
}

void Tfrm_main::applySizeStep(int step)
{
    if (step == m_step)
        return;
    m_step = step;
    const auto scaled = [step](const QRect &standard) { return QRect(standard.topLeft() * step, standard.size() * step); };

    // The controls first take the style of the new step, which their sizes
    // and the field's text room are measured with.
    QStyle *previous = m_scaledStyle;
    m_scaledStyle = step > 1 ? makeScaledStyle(step) : nullptr;
    if (m_scaledStyle)
        m_scaledStyle->setParent(this);
    for (QWidget *control : {static_cast<QWidget *>(dstimer), static_cast<QWidget *>(CheckBox1),
                             static_cast<QWidget *>(BitBtn1)})
        control->setStyle(m_scaledStyle);
    delete previous;

    setFixedSize(kClient * step);
    dstimer->setGeometry(scaled(kDstimer));
    dstimer->setFont(cjkFont(kDstimerFont * step));
    // A countdown over ten hours (through the night) has two hour digits.
    fitTimeText(dstimer, u"23:59:59");
    quietEnd->setGeometry(scaled(kDstimer));
    if (showsEnd())
        fitQuietEnd();
    CheckBox1->setGeometry(scaled(kCheckBox1));
    BitBtn1->setGeometry(scaled(kBitBtn1));
    // The picture's pixels grow as squares, so that it stays as sharp as at 标准.
    const QPixmap picture = step == 1 ? m_picture
                                      : m_picture.scaled(m_picture.size() * step, Qt::IgnoreAspectRatio,
                                                         Qt::FastTransformation);
    BitBtn1->setIcon(QIcon(picture));
    BitBtn1->setIconSize(picture.size());
}

void Tfrm_main::settime()
{
    const QDateTime now = m_clock.now();
    nowtime = cutToSeconds(now.time());
    weekday = weekdayIndex(now.date());

    m_typed = false;
    const ScheduleRow row = m_store.rowOn(now.date(), daySwap());
    showCountdown(countdownFrom(row, nowtime));
    m_periodEnd = periodEndAhead(row, nowtime);
    m_aimed = true;
    markClocks(now, m_clock.monotonicMs());
    updateStateTip();
    updateQuiet();

    // The countdown now holds the time left from the start of the clock's
    // current second; let the next tick fall just after the next second
    // begins, so it changes when the true time left does.
    if (Timer1->isActive())
        startTimer1(kTickMs - now.time().msec() + kPhaseMs);
}

void Tfrm_main::showCountdown(QTime left)
{
    m_left = left;
    if (!dstimer->isTyping())
        dstimer->setTime(left);
}

void Tfrm_main::takeTypedTime(QTime typed)
{
    m_left = cutToSeconds(typed);
    m_typed = true;
    // It runs down from there, no longer to the period end it was aimed at.
    m_aimed = false;
    updateQuiet();
}

void Tfrm_main::updateStateTip()
{
    const QDate today = m_clock.currentDate();
    QStringList lines = stateLines(m_clock.offset(), daySwap(), today, calendarLine(today));
    const QString school = m_store.schoolStateLine();
    if (!school.isEmpty())
        lines += school;
    if (m_store.local().readFailed())
        lines += localUnreadableLine();
    if (m_player && !m_player->stateLine().isEmpty())
        lines += m_player->stateLine();
    const QString tip = lines.join(QLatin1Char('\n'));
    dstimer->setToolTip(tip);
    quietEnd->setToolTip(tip);
    if (m_board)
        m_board->setTrayToolTip((QStringList(windowTitle()) + lines).join(QLatin1Char('\n')));
}

void Tfrm_main::fitQuietEnd()
{
    // Fitted when first shown at a step, not before: trying the fonts loads
    // the face's Chinese glyphs at their sizes, which a window that never
    // shows the end time should not carry.
    if (m_quietFontStep == m_step)
        return;
    m_quietFontStep = m_step;
    // The whole field's width, less its frame, and no spin buttons; the
    // countdown's font, fitted as the digits are.
    quietEnd->setFont(fittedTimeFont(cjkFont(kDstimerFont * m_step), u"23:59 下课",
                                     quietEnd->contentsRect().width() - 2 * m_step));
}

std::optional<QTime> Tfrm_main::periodEnd() const
{
    return m_aimed ? m_periodEnd : std::nullopt;
}

bool Tfrm_main::showsEnd() const
{
    return !quietEnd->isHidden();
}

void Tfrm_main::updateQuiet()
{
    const std::optional<QTime> end = periodEnd();
    const bool quiet = end && showsEndInstead(m_left, m_quietMinutes);
    if (quiet) {
        fitQuietEnd();
        quietEnd->setText(periodEndText(*end, u"下课"));
        setBackground(quietEnd, fieldBackground(dstimer));
    }
    if (quiet != showsEnd()) {
        // The field keeps counting, hidden, and comes back in its place.
        const bool focused = dstimer->hasFocus();
        quietEnd->setVisible(quiet);
        dstimer->setVisible(!quiet);
        if (focused && quiet)
            CheckBox1->setFocus();
    }
    const QDate today = m_clock.currentDate();
    m_fullScreen->setLines(quiet ? quietEnd->text() : QString(),
                           end && !quiet ? periodEndText(*end, u"结束") : QString(),
                           m_store.calendar().timetableNameOn(today, daySwap()));
}

QString Tfrm_main::calendarLine(QDate today) const
{
    return m_store.calendar().stateLine(today, daySwap());
}

bool Tfrm_main::eventFilter(QObject *watched, QEvent *event)
{
    // A swap lapses at midnight, also while the countdown is paused or runs
    // down a typed time and so meets no rollover: the tip is made afresh
    // each time it is about to show.
    if ((watched == dstimer || watched == quietEnd) && event->type() == QEvent::ToolTip)
        updateStateTip();
    // The wheel would step the countdown by an hour a notch, wrong until the
    // next rollover; typing and the spin arrows still edit it.
    if (watched == dstimer && event->type() == QEvent::Wheel) {
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Tfrm_main::Timer1Timer()
{
    const qint64 monotonic = m_clock.monotonicMs();
    const QDateTime now = m_clock.now();
    // Measured against the interval the timer was last started with, not
    // against one second: after settime's phase restart the first tick comes
    // sooner, and a second lost there must still show. The 500 ms spare lets
    // a tick that is merely late under load (1.2 s after the previous one)
    // pass as one tick.
    const bool ticksLost = monotonic - m_beatMs > m_beatInterval + kLostTickMs;
    // Between two ticks, or across a pause, both clocks move alike unless the
    // wall clock was set (or a sleep stopped the monotonic clock).
    const qint64 drift = (wallMs(now) - m_wallMark) - (monotonic - m_monotonicMark);
    const bool clockSet = qAbs(drift) > kClockStepMs;
    m_beatMs = monotonic;
    m_beatInterval = kTickMs;
    markClocks(now, monotonic);
    lookForPeriodEnds(now, monotonic);

    if (Timer1->interval() != kTickMs)
        Timer1->setInterval(kTickMs);

    if (ticksLost || clockSet) {
        settime();
    } else {
        // One second off, modulo a day: QTime takes 0:00:00 back to 23:59:59.
        showCountdown(m_left.addSecs(-1));
    }

    const QTime a = m_left;
    const Alert alert = alertColour(a, fieldBackground(dstimer));
    if (alert.rollover)
        settime();
    setFieldBackground(dstimer, alert.colour);
    updateQuiet();
    m_store.tick();
    if (m_board)
        m_board->tick();
}

void Tfrm_main::CheckBox1Click()
{
    if (!CheckBox1->isChecked()) {
        Timer1->stop();
        // Paused, the countdown no longer runs to the period end.
        m_aimed = false;
        updateQuiet();
    } else if (!Timer1->isActive()) {
        startTimer1(kTickMs);
    }
    if (m_chimeOn)
        aimChimeTimer(m_clock.now());
    if (m_board)
        m_board->setTickRiding(Timer1->isActive());
}

void Tfrm_main::startTimer1(int ms)
{
    Timer1->start(ms);
    m_beatMs = m_clock.monotonicMs();
    m_beatInterval = ms;
}

void Tfrm_main::markClocks(const QDateTime &now, qint64 monotonic)
{
    m_wallMark = wallMs(now);
    m_monotonicMark = monotonic;
}

void Tfrm_main::BitBtn1Click()
{
    // The editor is made the first time it is asked for: nobody sees it
    // before, and the start is lighter without its dozen fields.
    if (!frm_sysset) {
        m_editor = std::make_unique<Tfrm_sysset>(m_store);
        frm_sysset = m_editor.get();
    }
    frm_sysset->exec();
}

void Tfrm_main::FormShow()
{
    // What the editor's readini does, the editor itself being made only
    // when first opened.
    m_store.readFile();
    const ProgramValues &values = m_store.values();
    m_placement->setPlace(values.place);
    if (values.boardMode != bool(m_board))
        applyBoardMode(values.boardMode);
    m_placement->place();
    m_clock.setOffset(values.bellOffset);
    followSchool(values.school);
    m_quietMinutes = values.quietMinutes;
    m_chimeFile = values.chimeFile;
    if (m_player)
        m_player->setFile(m_chimeFile);
    applyChime(values.chime);
    settime();
}

QMenu *Tfrm_main::contextMenu()
{
    const QDate today = m_clock.currentDate();
    const Calendar &calendar = m_store.calendar();
    const int own = weekdayIndex(today);
    const int taught = calendar.weekdayOn(today);
    // The row followed today: the swap's, else the calendar's weekday, else
    // none on a calendar holiday, else today's own.
    int followed = own;
    const DaySwap swap = daySwap();
    if (swap.holdsOn(today)) {
        followed = swap.row;
    } else if (const CalendarDay day = calendar.dayOn(today); day.dayLine >= 0) {
        followed = calendar.lines().at(day.dayLine).weekday;
    }
    for (int row = 0; row < kWeekdays; ++row) {
        QAction *action = m_dayActions[static_cast<std::size_t>(row)];
        action->setText(weekdayName(row) + (row == own ? QStringLiteral("（今天）") : QString())
                        + (row == taught ? QStringLiteral("（日历）") : QString())
                        + QStringLiteral("(&") + QString::number(row) + QLatin1Char(')'));
        action->setChecked(row == followed);
    }

    const bool offsetSet = m_clock.offset() != 0;
    const bool swapped = swap.holdsOn(today);
    const QString fromCalendar = calendarLine(today);
    // One line each, in stateLines' order.
    const QStringList lines = stateLines(m_clock.offset(), swap, today, fromCalendar);
    qsizetype next = 0;
    m_offsetLine->setText(offsetSet ? lines.at(next++) : QString());
    m_offsetLine->setVisible(offsetSet);
    m_swapLine->setText(swapped ? lines.at(next++) : QString());
    m_swapLine->setVisible(swapped);
    m_calendarLine->setText(fromCalendar);
    m_calendarLine->setVisible(!fromCalendar.isEmpty());
    const QString school = m_store.schoolStateLine();
    m_schoolLine->setText(school);
    m_schoolLine->setVisible(!school.isEmpty());
    const bool localFailed = m_store.local().readFailed();
    m_localLine->setText(localFailed ? localUnreadableLine() : QString());
    m_localLine->setVisible(localFailed);
    // Also a setting that follows nothing (a URL that is not http(s), written
    // by hand), whose line the menu shows: this takes it away.
    m_stopSchoolAction->setEnabled(!m_store.values().school.isEmpty());
    m_stateSeparator->setVisible(!lines.isEmpty() || !school.isEmpty() || localFailed
                                 || (m_player && !m_player->stateLine().isEmpty()));

    for (std::size_t i = 0; i < m_sizeActions.size(); ++i)
        m_sizeActions[i]->setChecked(int(i) + 1 == m_step);
    for (QAction *action : m_placeActions)
        action->setChecked(action == m_placeActions[static_cast<std::size_t>(windowPlace())]);
    m_fullScreenAction->setChecked(isFullScreenShown());
    m_chimeActions[m_chimeOn ? 1 : 0]->setChecked(true);
    for (std::size_t i = 0; i < m_quietActions.size(); ++i)
        m_quietActions[i]->setChecked((i == 0 ? 0 : kQuietChoices[i - 1]) == m_quietMinutes);
    const QString chimeLine = m_player ? m_player->stateLine() : QString();
    m_chimeLine->setText(chimeLine);
    m_chimeLine->setVisible(!chimeLine.isEmpty());
    m_boardAction->setChecked(bool(m_board));
    return m_menu;
}

void Tfrm_main::bellJustRang()
{
    const DaySwap swap = daySwap();
    const std::optional<int> offset = bellOffsetFor([this, swap](QDate date) { return m_store.rowOn(date, swap); },
                                                    m_clock.base().now(), m_clock.offset());
    if (!offset) {
        QMessageBox::information(dialogParent(), QCoreApplication::applicationName(),
                                 QStringLiteral("十分钟内没有下课时间"));
        return;
    }
    setBellOffset(*offset);
}

void Tfrm_main::askBellOffset()
{
    BellOffsetDialog dialog(m_clock.offset(), dialogParent());
    if (dialog.exec() == QDialog::Accepted)
        setBellOffset(dialog.offset());
}

void Tfrm_main::editCalendar()
{
    CalendarDialog dialog(m_store, m_clock.currentDate(), daySwap(), dialogParent());
    // A save re-aims the countdown through the store's change, when it
    // changed today.
    dialog.exec();
}

void Tfrm_main::setBellOffset(int secs)
{
    m_clock.setOffset(secs);
    settime();
    storeProgramValue(bellOffsetKey(), formatBellOffset(secs));
}

void Tfrm_main::followWeekday(int row)
{
    const DaySwap swap = row < 0 ? DaySwap {} : DaySwap {m_clock.currentDate(), row};
    // Held at once, stored after: the countdown follows it either way.
    m_store.local().holdValue(daySwapKey(), formatDaySwap(swap));
    settime();
    storeProgramValue(daySwapKey(), formatDaySwap(swap));
}

bool Tfrm_main::storeProgramValue(const QString &key, const QString &value)
{
    // The change holds for this run whether or not it could be stored. The
    // menu's values are this computer's: they always go to the local file.
    try {
        m_store.saveProgramValue(key, value);
    } catch (const WriteError &error) {
        QMessageBox::critical(dialogParent(), QCoreApplication::applicationName(), error.message());
        return false;
    }
    return true;
}

void Tfrm_main::chooseSizeStep(int step)
{
    m_store.local().holdValue(sizeStepKey(), formatSizeStep(std::clamp(step, 1, kLargestSizeStep)));
    m_placement->place();
    storeProgramValue(sizeStepKey(), formatSizeStep(chosenSizeStep()));
}

void Tfrm_main::chooseWindowPlace(WindowPlace place)
{
    m_placement->setPlace(place);
    m_placement->place();
    storeProgramValue(windowPlaceKey(), formatWindowPlace(place));
}

WindowPlace Tfrm_main::windowPlace() const
{
    return m_placement->windowPlace();
}

bool Tfrm_main::isFullScreenShown() const
{
    return m_fullScreen && m_fullScreen->isVisible();
}

void Tfrm_main::setFullScreen(bool on)
{
    if (on == isFullScreenShown())
        return;
    if (on) {
        m_fullScreen->setGeometry(m_placement->screenGeometry());
        m_fullScreen->show();
        m_fullScreen->raise();
        m_fullScreen->activateWindow();
        hide();
    } else {
        m_fullScreen->hide();
        // Back as it was: no placing, no reading of the file, no new aim.
        m_returning = true;
        show();
        m_returning = false;
        raise();
        activateWindow();
    }
}

void Tfrm_main::setBoardMode(bool on)
{
    // Held at once, stored after: the mode holds for this run either way.
    m_store.local().holdValue(boardModeKey(), formatBoardMode(on));
    followBoardMode();
    storeProgramValue(boardModeKey(), formatBoardMode(on));
}

void Tfrm_main::followBoardMode()
{
    const bool on = m_store.values().boardMode;
    if (on == bool(m_board))
        return;
    applyBoardMode(on);
    m_placement->place();
}

void Tfrm_main::applyBoardMode(bool on)
{
    m_placement->setFrameless(on);
    if (!on) {
        m_board.reset();
        return;
    }
    m_board = std::make_unique<BoardMode>(this, dstimer, m_clock);
    m_board->setTickRiding(Timer1->isActive());
    m_board->setTrayMenu(m_trayMenu ? m_trayMenu : makeTrayMenu());
    updateStateTip();
}

QMenu *Tfrm_main::makeTrayMenu()
{
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    m_pauseAction = m_trayMenu->addAction(QString());
    connect(m_pauseAction, &QAction::triggered, CheckBox1, &QCheckBox::toggle);
    connect(m_trayMenu->addAction(QStringLiteral("设置…")), &QAction::triggered, this, &Tfrm_main::BitBtn1Click);
    m_trayMenu->addSeparator();
    m_trayMenu->addActions(m_menu->actions());
    m_trayMenu->addSeparator();
    connect(m_trayMenu->addAction(QStringLiteral("退出")), &QAction::triggered, this, &QWidget::close);
    connect(m_trayMenu, &QMenu::aboutToShow, this, [this] {
        m_pauseAction->setText(CheckBox1->isChecked() ? QStringLiteral("暂停") : QStringLiteral("继续"));
        contextMenu();
    });
    return m_trayMenu;
}

QWidget *Tfrm_main::dialogParent()
{
    return isFullScreenShown() ? static_cast<QWidget *>(m_fullScreen.get()) : this;
}

void Tfrm_main::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // Closed while the full screen shows (the installer asks the program to
    // end that way): the program ends with both, as it ends with the window.
    if (event->isAccepted() && isFullScreenShown()) {
        m_fullScreen->hide();
        QCoreApplication::quit();
    }
}

void Tfrm_main::chooseSchoolFile()
{
    const ProgramValues &values = m_store.values();
    SchoolDialog dialog(values.school, values.room, dialogParent());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The room first, so that the first look at a new URL reports it.
    setRoom(dialog.room());
    setSchoolFile(dialog.setting());
}

void Tfrm_main::setSchoolFile(const QString &path)
{
    const QString setting = storedSchoolSetting(path);
    if (setting.isEmpty())
        return;
    const QString problem = isUrlSetting(setting) ? schoolUrlProblem(setting) : schoolSettingProblem(setting);
    if (!problem.isEmpty()) {
        QMessageBox::warning(dialogParent(), QCoreApplication::applicationName(), problem);
        return;
    }
    storeProgramValue(schoolFileKey(), setting);
    followSchool(setting);
}

void Tfrm_main::setRoom(const QString &room)
{
    const QString setting = room.trimmed();
    if (setting == m_store.values().room)
        return;
    const QString problem = settingEncodingProblem(setting);
    if (!problem.isEmpty()) {
        QMessageBox::warning(dialogParent(), QCoreApplication::applicationName(), problem);
        return;
    }
    storeProgramValue(roomKey(), setting);
    // The URL followed reports it from its next look on.
    followSchool(m_store.values().school);
}

void Tfrm_main::stopSchoolFile()
{
    if (m_store.values().school.isEmpty())
        return;
    storeProgramValue(schoolFileKey(), QString());
    followSchool(QString());
    settime();
}

void Tfrm_main::lookAtSchoolFile()
{
    m_store.school().lookNow();
}

void Tfrm_main::followSchool(const QString &setting)
{
    m_store.followSchool(setting);
    updateStateTip();
}

void Tfrm_main::scheduleChanged(const ScheduleChange &change)
{
    // The school file the local file names, should a read have brought
    // another setting (one that could not be read at start, or changed
    // under the program): followed at once, as from the menu.
    if (change.source == ScheduleChange::Source::LocalRead)
        m_store.followSchool(m_store.values().school);
    // The chime and the quiet lesson as the file holds them now: changed by
    // hand, or by another program saving it.
    const ProgramValues &values = m_store.values();
    if (values.chimeFile != m_chimeFile) {
        m_chimeFile = values.chimeFile;
        if (m_player)
            m_player->setFile(m_chimeFile);
    }
    if (values.chime != m_chimeOn)
        applyChime(values.chime);
    if (values.quietMinutes != m_quietMinutes) {
        m_quietMinutes = values.quietMinutes;
        updateQuiet();
    }
    // 白板模式 set by hand in the file (or by a second Kavrel's menu).
    if (isVisible() || isFullScreenShown())
        followBoardMode();
    // The program's own values, should the file's have changed under it.
    if (m_clock.offset() != m_store.values().bellOffset) {
        m_clock.setOffset(m_store.values().bellOffset);
        settime();
        return;
    }
    // Whatever the change came from, a save in 设置 or 日历 included: when
    // today counts to other times now, the countdown follows at once. A time
    // the user typed into it runs on to its end.
    const QDate today = m_clock.currentDate();
    const DaySwap swap = daySwap();
    if (!m_typed && change.rowBefore(today, swap) != m_store.rowOn(today, swap)) {
        settime();
        return;
    }
    updateStateTip();
}

QPoint Tfrm_main::keyboardMenuPosition() const
{
    const QPoint below = dstimer->mapToGlobal(QPoint(0, dstimer->height()));
    const int height = m_menu->sizeHint().height();
    const QScreen *screen = this->screen();
    if (!screen || below.y() + height <= screen->availableGeometry().bottom())
        return below;
    return QPoint(below.x(), frameGeometry().top() - height);
}

void Tfrm_main::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = contextMenu();
    menu->exec(event->reason() == QContextMenuEvent::Keyboard ? keyboardMenuPosition() : event->globalPos());
    event->accept();
}

void Tfrm_main::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A restore from minimised shows the window again on the platform's
    // word; only being shown by the program counts.
    if (!event->spontaneous() && !m_returning)
        FormShow();
}

ChimePlayer *Tfrm_main::player()
{
    if (!m_player) {
        m_player = new ChimePlayer(this);
        connect(m_player, &ChimePlayer::stateChanged, this, &Tfrm_main::updateStateTip);
        m_player->setFile(m_chimeFile);
    }
    return m_player;
}

void Tfrm_main::setChime(bool on)
{
    applyChime(on);
    storeProgramValue(chimeKey(), on ? QStringLiteral("1") : QStringLiteral("0"));
}

void Tfrm_main::applyChime(bool on)
{
    m_chimeOn = on;
    if (on) {
        // The sound system is loaded now, not at the first period end, so
        // that a missing one shows at once.
        player()->prepare();
        m_chimeRule.restart(m_clock.now(), m_clock.monotonicMs());
        aimChimeTimer(m_clock.now());
    } else {
        m_chimeTimer->stop();
        m_chimeRule = ChimeRule();
    }
}

void Tfrm_main::chooseChimeFile()
{
    const QString current = m_chimeFile.isEmpty() ? QString() : schoolFilePath(m_chimeFile);
    const QString folder = current.isEmpty() ? QCoreApplication::applicationDirPath()
                                             : QFileInfo(current).absolutePath();
    const std::optional<QString> chosen = askFileToOpen(dialogParent(), QStringLiteral("选择声音"), folder);
    if (chosen)
        setChimeFile(*chosen);
}

void Tfrm_main::setChimeFile(const QString &path)
{
    const QString setting = QDir::toNativeSeparators(path.trimmed());
    if (setting.isEmpty())
        return;
    const QString problem = settingEncodingProblem(setting);
    if (!problem.isEmpty()) {
        QMessageBox::warning(dialogParent(), QCoreApplication::applicationName(), problem);
        return;
    }
    m_chimeFile = setting;
    // A player made now reads the file as it is made: once is enough.
    if (m_player)
        m_player->setFile(setting);
    else
        player();
    storeProgramValue(chimeFileKey(), setting);
}

void Tfrm_main::playChime()
{
    player()->audition();
}

void Tfrm_main::lookForPeriodEnds()
{
    lookForPeriodEnds(m_clock.now(), m_clock.monotonicMs());
}

void Tfrm_main::lookForPeriodEnds(const QDateTime &bellNow, qint64 monotonic)
{
    if (!m_chimeOn)
        return;
    const auto rowOn = [this](QDate date) { return m_store.rowOn(date, daySwap()); };
    if (m_chimeRule.look(bellNow, monotonic, rowOn) > 0)
        player()->play();
    aimChimeTimer(bellNow);
}

void Tfrm_main::aimChimeTimer(const QDateTime &bellNow)
{
    const std::optional<qint64> next
        = ChimeRule::msToNextEnd(bellNow, [this](QDate date) { return m_store.rowOn(date, daySwap()); });
    qint64 wait = -1;
    // The tick falls just after each whole second, but only while its phase
    // holds (not after a pause): the end itself is met by this timer.
    if (next && *next <= kTickMs + kLostTickMs)
        wait = *next;
    if (!Timer1->isActive()) {
        const qint64 second = kTickMs - bellNow.time().msec() + kPhaseMs;
        wait = wait < 0 ? second : std::min(wait, second);
    }
    if (wait < 0)
        m_chimeTimer->stop();
    else
        m_chimeTimer->start(int(wait));
}

void Tfrm_main::setQuietMinutes(int minutes)
{
    m_quietMinutes = std::clamp(minutes, 0, kMaxQuietMinutes);
    updateQuiet();
    storeProgramValue(quietLessonKey(), QString::number(m_quietMinutes));
}
