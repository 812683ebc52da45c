// SPDX-License-Identifier: MIT
// Board mode: the looks at what is in front, the fade, the foreground given
// back, the tray icon.
#include "boardmode.h"

#include "clock.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <QtWidgets/qtwidgetsglobal.h>

#if QT_CONFIG(systemtrayicon)
#include <QSystemTrayIcon>
#endif

#include <algorithm>

// Keeps the countdown above the program in front, fades it and lets input through while that
// program is full screen, and returns the foreground after a dialog, a menu or typing. The work
// passes through BoardMode::look(), called by the front watch, the timers and tick(): it reads the
// front window, settles the full-screen state, restacks, then fades. Each put-back feeds
// FightRhythm, whose forecast decides when keepOnTop() runs at its short interval. The
// application-wide event filter separately records which window to give the foreground back to.
void FadeRule::look(bool near, qint64 nowMs)
{
    if (near) {
        m_lastNear = nowMs;
        m_faded = true;
    } else if (m_faded && (!m_lastNear || nowMs - *m_lastNear >= kFadeHoldMs)) {
        // With the pointer last near at 1000, a look at 3999 leaves the window faded and one at
        // 4000 clears it.
        m_faded = false;
    }
}

void FightRhythm::putBack(qint64 nowMs)
{
    // The first put-back has nothing to measure from and leaves a gap of 0, which next() refuses,
    // so a forecast needs two.
    m_gap = m_last ? nowMs - *m_last : 0;
    m_last = nowMs;
}

std::optional<std::pair<qint64, qint64>> FightRhythm::next() const
{
    if (!m_last || m_gap < kShortestGapMs || m_gap > kLongestGapMs)
        return std::nullopt;
    // A gap of 400 ms gives a margin of 50, so the span runs from 350 to 450 ms after the last
    // put-back; a gap of 40 would give 5 and is raised to 10.
    const qint64 margin = std::max(kLeastMarginMs, m_gap / 8);
    return std::make_pair(*m_last + m_gap - margin, *m_last + m_gap + margin);
}

BoardMode::BoardMode(QWidget *window, QWidget *field, const Clock &clock)
    : QObject(window), m_window(window), m_field(field), m_clock(clock)
{
    // Shown again (after the full screen, say) it is not activated either.
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    setBoardWindow(m_window, true);

    m_fastLook = new QTimer(this);
    m_fastLook->setTimerType(Qt::PreciseTimer);
    m_fastLook->setInterval(boardLookMs());
    connect(m_fastLook, &QTimer::timeout, this, &BoardMode::look);
    m_topLook = new QTimer(this);
    m_topLook->setTimerType(Qt::PreciseTimer);
    m_topLook->setInterval(boardFightLookMs());
    connect(m_topLook, &QTimer::timeout, this, &BoardMode::keepOnTop);
    m_topLookFrom = new QTimer(this);
    m_topLookFrom->setTimerType(Qt::PreciseTimer);
    m_topLookFrom->setSingleShot(true);
    connect(m_topLookFrom, &QTimer::timeout, m_topLook, qOverload<>(&QTimer::start));
    // Left stopped here; setTickRiding() decides whether it runs.
    m_ownTick = new QTimer(this);
    m_ownTick->setTimerType(Qt::VeryCoarseTimer);
    m_ownTick->setInterval(1000);
    connect(m_ownTick, &QTimer::timeout, this, &BoardMode::look);
    m_watch = watchFrontWindow([this] { look(); });
    // The first look needs the watch in place, so that follow() can take up the window already in
    // front.
    look();

    // Kavrel's dialogs and menus, and the click into the field.
    qApp->installEventFilter(this);

#if QT_CONFIG(systemtrayicon)
    m_tray = new QSystemTrayIcon(m_window->windowIcon(), this);
    m_tray->setObjectName(QStringLiteral("trayIcon"));
    // A plain click opens the menu too: on a touch screen there is no
    // right button.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && m_tray->contextMenu())
            m_tray->contextMenu()->popup(QCursor::pos());
    });
    m_tray->show();
#endif
}

BoardMode::~BoardMode()
{
    qApp->removeEventFilter(this);
    // The watch's callback holds this object, so it goes before the window is restored and can
    // start no look halfway through.
    m_watch.reset();
    if (!m_giveBack)
        return;
    // Input and full opacity back at once, then the frame.
    if (m_fullScreen)
        setPassThrough(m_window, false);
    if (m_opacity != 1.0)
        setBoardOpacity(m_window, 1.0);
    setBoardWindow(m_window, false);
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void BoardMode::setTickRiding(bool riding)
{
    if (riding || (m_watch && m_watch->complete()))
        m_ownTick->stop();
    else
        m_ownTick->start();
}

void BoardMode::tick()
{
    if (!m_watch || !m_watch->complete())
        look();
}

void BoardMode::look()
{
    const ForeignWindow front = frontWindow();
    const qint64 now = m_clock.monotonicMs();
    // Each sighting renews the hold: last seen at 2000, the state survives a look at 2499 and ends
    // with one at 2500. A hidden countdown ends it at once.
    if (front && m_window->isVisible() && coversMonitorOf(front, m_window)) {
        m_fullScreenSeen = now;
        setFullScreen(true);
    } else if (!m_window->isVisible() || !m_fullScreen || now - m_fullScreenSeen >= kFullScreenHoldMs) {
        setFullScreen(false);
    }
    m_front = front;
    noteTop(keepBoardWindowOnTop(m_window, front), now);
    if (m_fullScreen) {
        const QRect near = m_window->frameGeometry().adjusted(-FadeRule::kNearPixels, -FadeRule::kNearPixels,
                                                              FadeRule::kNearPixels, FadeRule::kNearPixels);
        // The pointer's position is asked for, because a window that lets input through gets no
        // mouse events to tell of it.
        m_fade.look(near.contains(QCursor::pos()), now);
        applyOpacity();
    }
    if (m_watch) {
        // Waiting for replies during this look can move events from the socket into the
        // connection's queue, where the notifier no longer sees them. Those are taken here and
        // answered by a fresh look from the event loop, not by recursion.
        m_watch->follow(front);
        if (m_watch->takeQueued())
            QTimer::singleShot(0, this, &BoardMode::look);
    }
}

void BoardMode::noteTop(bool putBack, qint64 nowMs)
{
    // An interval of 0 turns the close looks off altogether. Otherwise a look without a put-back
    // ends them only once the foretold span has passed.
    if (!putBack || !m_fullScreen || boardFightLookMs() <= 0) {
        if (m_topLook->isActive() && (!m_fullScreen || nowMs > m_topLookUntil))
            m_topLook->stop();
        return;
    }
    m_rhythm.putBack(nowMs);
    m_topLook->stop();
    m_topLookFrom->stop();
    const std::optional<std::pair<qint64, qint64>> next = m_rhythm.next();
    if (!next)
        return;
    m_topLookUntil = next->second;
    // Put back at 5000 and again at 5400, the gap is 400 and the margin 50: the close looks start
    // after 350 ms, at 5750, and stop with the first one later than 5850.
    m_topLookFrom->start(int(std::max<qint64>(0, next->first - nowMs)));
}

void BoardMode::keepOnTop()
{
    noteTop(keepBoardWindowOnTop(m_window, m_front), m_clock.monotonicMs());
}

void BoardMode::stopFight()
{
    m_topLook->stop();
    m_topLookFrom->stop();
    m_rhythm.reset();
}

void BoardMode::setFullScreen(bool inFront)
{
    if (inFront == m_fullScreen)
        return;
    m_fullScreen = inFront;
    // Switched before the opacity: on Windows the opacity can be set only while the window is
    // layered, which passing input through makes it.
    setPassThrough(m_window, inFront);
    if (inFront) {
        m_fastLook->start();
    } else {
        m_fastLook->stop();
        stopFight();
        m_fade.reset();
        applyOpacity();
    }
    emit fullScreenChanged(inFront);
}

void BoardMode::applyOpacity()
{
    const qreal opacity = m_fade.opacity();
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    setBoardOpacity(m_window, opacity);
}

void BoardMode::setTrayMenu(QMenu *menu)
{
#if QT_CONFIG(systemtrayicon)
    m_tray->setContextMenu(menu);
#else
    Q_UNUSED(menu);
#endif
}

void BoardMode::setTrayToolTip(const QString &tip)
{
#if QT_CONFIG(systemtrayicon)
    m_tray->setToolTip(tip);
#else
    Q_UNUSED(tip);
#endif
}

QSystemTrayIcon *BoardMode::trayIcon() const
{
    return m_tray;
}

bool BoardMode::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Hide && type != QEvent::MouseButtonPress
         && type != QEvent::KeyPress)
        || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto *widget = static_cast<QWidget *>(watched);

    // A click into the field (its text or its arrows) is the one thing that
    // takes the keyboard; Enter gives it back to the window it came from.
    const bool inField = m_field && (widget == m_field || m_field->isAncestorOf(widget));
    // The front window is read before the keyboard is taken; afterwards the window in front is
    // Kavrel's own and frontWindow() answers 0.
    if (inField && type == QEvent::MouseButtonPress && !m_window->isActiveWindow()) {
        m_typingFrom = frontWindow();
        takeKeyboard(m_window);
    } else if (inField && type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_typingFrom) {
            const ForeignWindow from = m_typingFrom;
            m_typingFrom = 0;
            // Put off until the field has handled Enter itself, and dropped if another program has
            // come in front by then.
            QTimer::singleShot(0, this, [from] {
                if (!frontWindow())
                    giveForegroundTo(from);
            });
        }
    }

    // Kavrel's dialogs and menus may take the foreground while open; each
    // gives it back, when it closes, to the window in front when it opened.
    const Qt::WindowType kind = widget->windowType();
    if (widget != m_window && widget->isWindow() && (kind == Qt::Dialog || kind == Qt::Popup)) {
        if (type == QEvent::Show) {
            m_loans.emplace_back(widget, frontWindow());
        } else if (type == QEvent::Hide) {
            for (auto it = m_loans.rbegin(); it != m_loans.rend(); ++it) {
                if (it->first != widget)
                    continue;
                const ForeignWindow front = it->second;
                // The base of the next reverse iterator points at this very entry, so it goes
                // together with every later one: closing a dialog also drops the menu opened after
                // it.
                m_loans.erase(std::next(it).base(), m_loans.end());
                if (front) {
                    QTimer::singleShot(0, this, [front] {
                        if (!frontWindow())
                            giveForegroundTo(front);
                    });
                }
                break;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
