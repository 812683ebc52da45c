// The countdown window and its handlers.
#include "main.h"

#include "alert.h"
#include "appearance.h"
#include "clock.h"
#include "sysset.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QIcon>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimeEdit>
#include <QTimer>
#include <QWindow>

Schedule endtimes = builtinSchedule();
QTime nowtime;
int weekday = 0;
Tfrm_main *frm_main = nullptr;

std::optional<QTime> timeLeft(const ScheduleRow &row, QTime now)
{
    for (const QTime &entry : row) {
        if (now < entry)
            return QTime(0, 0).addSecs(now.secsTo(entry));
    }
    return std::nullopt;
}

Tfrm_main::Tfrm_main(QWidget *parent) : Tfrm_main(systemClock(), parent) { }

Tfrm_main::Tfrm_main(Clock &clock, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                  | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint
                  | Qt::MSWindowsFixedSizeDialogHint),
      m_clock(clock)
{
    setObjectName(QStringLiteral("frm_main"));
    setWindowTitle(QStringLiteral("Velnori"));
    setWindowIcon(QIcon(QStringLiteral(":/kavrel.xpm")));
    setFixedSize(174, 34);
    useButtonFace(this);

    dstimer = makeTimeField(this, QStringLiteral("dstimer"), QRect(30, 2, 111, 29));
    dstimer->setFont(cjkFont(21));
    dstimer->setTime(fixedTime(u"0:45:00"));

    CheckBox1 = new QCheckBox(this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(6, 6, 15, 17);
    CheckBox1->setChecked(true);
    setBackground(CheckBox1, Colours::lime);

    BitBtn1 = new QPushButton(this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(144, 4, 25, 25);
    QPixmap picture(QStringLiteral(":/settings.xpm"));
    picture.setMask(picture.createMaskFromColor(Qt::black));
    BitBtn1->setIcon(QIcon(picture));
    BitBtn1->setIconSize(picture.size());
    BitBtn1->setToolTip(QStringLiteral("设置"));

    setTabOrder(dstimer, CheckBox1);
    setTabOrder(CheckBox1, BitBtn1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(kTickMs);

    connect(Timer1, &QTimer::timeout, this, &Tfrm_main::Timer1Timer);
    connect(CheckBox1, &QCheckBox::toggled, this, &Tfrm_main::CheckBox1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &Tfrm_main::BitBtn1Click);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &Tfrm_main::followPrimaryScreen);
    followPrimaryScreen(QGuiApplication::primaryScreen());

    Timer1->start();
}

void Tfrm_main::settime()
{
    const QTime clock = m_clock.currentTime();
    nowtime = cutToSeconds(clock);
    weekday = weekdayIndex(m_clock.currentDate());

    const auto left = timeLeft(endtimes[weekday], nowtime);
    if (!left)
        return;
    dstimer->setTime(*left);

    // The countdown now holds the time left from the start of the clock's
    // current second; let the next tick fall just after the next second
    // begins, so it changes when the true time left does.
    if (Timer1->isActive())
        Timer1->start(kTickMs - clock.msec() + kPhaseMs);
}

void Tfrm_main::Timer1Timer()
{
    if (Timer1->interval() != kTickMs)
        Timer1->setInterval(kTickMs);

    static const QTime step = fixedTime(u"0:00:01");
    dstimer->setTime(dstimer->time().addSecs(-QTime(0, 0).secsTo(step)));

    const QTime a = cutToSeconds(dstimer->time());
    const Alert alert = alertColour(a, fieldBackground(dstimer));
    if (alert.rollover)
        settime();
    setFieldBackground(dstimer, alert.colour);
}

void Tfrm_main::CheckBox1Click()
{
    if (!CheckBox1->isChecked())
        Timer1->stop();
    else if (!Timer1->isActive())
        Timer1->start(kTickMs);
}

void Tfrm_main::BitBtn1Click()
{
    frm_sysset->exec();
}

void Tfrm_main::FormShow()
{
    if (m_screen)
        placeOn(m_screen->geometry());
    // The program creates the editor before it shows this window.
    Q_ASSERT(frm_sysset);
    frm_sysset->readini();
    settime();
}

void Tfrm_main::placeOn(const QRect &screenGeometry)
{
    m_placedOuter = frameGeometry().size();
    m_placed = true;
    move(cornerPosition(screenGeometry, m_placedOuter));
}

void Tfrm_main::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A restore from minimised shows the window again on the platform's
    // word; only being shown by the program counts.
    if (event->spontaneous())
        return;
    FormShow();
    // The window manager frames the window only after it is mapped, and no
    // event tells of a new frame alone: look again whenever the window moves,
    // is exposed or is activated.
    if (QWindow *window = windowHandle(); window && !m_watchingFrame) {
        connect(window, &QWindow::xChanged, this, &Tfrm_main::placeAgainIfFramed);
        connect(window, &QWindow::yChanged, this, &Tfrm_main::placeAgainIfFramed);
        window->installEventFilter(this);
        m_watchingFrame = true;
    }
}

bool Tfrm_main::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose)
        placeAgainIfFramed();
    return QWidget::eventFilter(watched, event);
}

bool Tfrm_main::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        placeAgainIfFramed();
    return QWidget::event(event);
}

void Tfrm_main::placeAgainIfFramed()
{
    // A move by the user keeps the outer size and is left alone.
    if (m_placed && m_screen && frameGeometry().size() != m_placedOuter)
        placeOn(m_screen->geometry());
}

void Tfrm_main::followPrimaryScreen(QScreen *screen)
{
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = screen;
    if (!m_screen)
        return;
    connect(m_screen, &QScreen::geometryChanged, this, &Tfrm_main::placeOn);
    if (m_placed)
        placeOn(m_screen->geometry());
}
