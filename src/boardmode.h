// SPDX-License-Identifier: MIT
// Board mode (白板模式), for classroom touch screens: the countdown window
// stays above full-screen slideshows, whiteboard programs and cast
// pictures, never takes the foreground from them, and while one of them is
// in front lets every tap through and fades when the pen comes near; the
// tray icon then reaches Kavrel. Made only while the mode is on: with it
// off nothing of this exists, and destroying it gives the window back as it
// was (framed, opaque, taking input).
//
// What it asks of the window system lives in boardwindow.h; the rule for
// fading is FadeRule. It does not build the tray's menu, which the
// countdown window hands it.
#pragma once

#include "boardwindow.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Clock;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

// While a full-screen program is in front, the countdown fades to at most
// kFadedOpacity once the pointer comes within kNearPixels of it, and is
// back at full opacity kFadeHoldMs after the pointer last was that near.
class FadeRule
{
public:
    static constexpr int kNearPixels = 40;
    static constexpr qreal kFadedOpacity = 0.3;
    static constexpr int kFadeHoldMs = 3000;

    // One look at the pointer at the monotonic time nowMs.
    void look(bool near, qint64 nowMs);
    bool faded() const { return m_faded; }
    qreal opacity() const { return m_faded ? kFadedOpacity : 1.0; }
    void reset() { m_faded = false; m_lastNear.reset(); }

private:
    bool m_faded = false;
    std::optional<qint64> m_lastNear;
};

// When a window that keeps coming over the countdown will next come: the
// programs that do it do so on a timer, so the time between the last two
// put-backs foretells the next. The countdown is looked after closely only
// around then.
class FightRhythm
{
public:
    // Put back more often than this, the other window is one that keeps
    // itself on top as hard as the countdown does, or one the countdown
    // cannot get above (a touch keyboard's layer): answering faster would
    // only cost both programs.
    static constexpr qint64 kShortestGapMs = 20;
    // Put back less often than this, it is not a rhythm.
    static constexpr qint64 kLongestGapMs = 2000;
    static constexpr qint64 kLeastMarginMs = 10;

    // The countdown was put back on top at the monotonic time nowMs.
    void putBack(qint64 nowMs);
    // From when to when (ms) the next put-back is foretold, if it is.
    std::optional<std::pair<qint64, qint64>> next() const;
    void reset() { m_last.reset(); m_gap = 0; }

private:
    std::optional<qint64> m_last;
    qint64 m_gap = 0;
};

class BoardMode : public QObject
{
    Q_OBJECT

public:
    // A full-screen window counts as in front until it has not been seen
    // there for this long: while one program takes the foreground from
    // another, for a moment none is in front, and the looks that keep the
    // countdown on top must not stop then.
    static constexpr int kFullScreenHoldMs = 500;

    // window is the countdown window, field the one control a click into
    // which takes the keyboard. The window is made a board window at once,
    // whether it is shown yet or not; the caller places it again.
    BoardMode(QWidget *window, QWidget *field, const Clock &clock);
    ~BoardMode() override;

    // A look at what is in front: whenever the window system tells of a
    // change, and while a full-screen window is in front every
    // boardLookMs(). Where the system does not tell of every change
    // (Windows), also at the countdown's tick (tick()), or once a second by
    // itself while the tick is paused (setTickRiding(false)); where it does
    // (X11), a tick costs nothing.
    void look();
    void tick();
    void setTickRiding(bool riding);
    // The window is about to go: its destruction need not give it back.
    void keepWindowAtEnd() { m_giveBack = false; }

    bool fullScreenInFront() const { return m_fullScreen; }
    bool passingThrough() const { return m_fullScreen; }
    const FadeRule &fade() const { return m_fade; }

    // The tray icon, where Qt has one: shown with this menu, and the tip
    // given. Without a tray on the desktop it shows once one comes.
    void setTrayMenu(QMenu *menu);
    void setTrayToolTip(const QString &tip);
    QSystemTrayIcon *trayIcon() const;

signals:
    // The full-screen window in front came or went.
    void fullScreenChanged(bool inFront);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setFullScreen(bool inFront);
    void applyOpacity();
    // The countdown put back on top (or not) by a look at nowMs: around
    // when a window that keeps coming over it will next come, it is looked
    // after every boardFightLookMs() (keepOnTop()), so that such a program
    // covers it for a millisecond or so each time.
    void noteTop(bool putBack, qint64 nowMs);
    // The short look then: only whether a window is above the countdown.
    void keepOnTop();
    void stopFight();

    QWidget *m_window;
    QPointer<QWidget> m_field;
    const Clock &m_clock;
    bool m_fullScreen = false;
    qint64 m_fullScreenSeen = 0;
    bool m_giveBack = true;
    FadeRule m_fade;
    qreal m_opacity = 1.0;
    QTimer *m_fastLook = nullptr;
    QTimer *m_topLook = nullptr;
    QTimer *m_topLookFrom = nullptr;
    FightRhythm m_rhythm;
    qint64 m_topLookUntil = 0;
    ForeignWindow m_front = 0;
    QTimer *m_ownTick = nullptr;
    std::unique_ptr<FrontWatch> m_watch;
    // The windows in front when each of Kavrel's dialogs and menus opened,
    // innermost last, each given the foreground back when its dialog
    // closes.
    std::vector<std::pair<QPointer<QWidget>, ForeignWindow>> m_loans;
    // In front when a click into the field took the keyboard.
    ForeignWindow m_typingFrom = 0;
    // None where Qt was built without the tray.
    QSystemTrayIcon *m_tray = nullptr;
};
