// SPDX-License-Identifier: MIT
// The chime at each period end and the quiet lesson's settings: which
// period ends the bell's clock has passed since the last look (the ringing
// rule), the WAV files a chime may be played from, the built-in chime, and
// how the settings are stored. Pure: no clock, no widget, no file, no sound;
// the countdown window looks, ChimePlayer plays.
#pragma once

#include "schedule.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

// The settings' keys are schedulefile.h's, their values the local file's
// (ProgramValues); here only how their text reads.

// The quiet lesson's choices in the menu, in minutes.
constexpr int kQuietChoices[] = {2, 5, 10};
// The longest quiet lesson a hand-edited file may set, in minutes.
constexpr int kMaxQuietMinutes = 60;

// "1" is on; anything else (after trimming blanks) is off.
bool parseChime(QStringView text);
// A whole number of minutes 0..kMaxQuietMinutes; anything else is 0.
int parseQuietMinutes(QStringView text);

// The rule of when the chime rings, on the bell's clock (the computer's plus
// the bell offset). Each period end of the day's row (the row a date
// follows, after the calendar and a swapped day) rings once, at the first
// look at or after it, when the clock passed it while the program ran: in
// steady running (a look each second or so, or a tick held up by load), and
// across a forward step of the wall clock of up to kMaxStepMs (a time
// service's correction). An end jumped over by a larger step, or by a sleep
// (which stops the monotonic clock, so that it is a step here), does not
// ring; nor one passed while the looks stopped for longer than kMaxLateMs.
// An end rings at most once a day: a clock stepped back over it does not
// ring it again. No entry of 23:59:00 (a day's unused period), none of
// 0:00:00 and no midnight rings; a 放假 day has no entries.
class ChimeRule
{
public:
    static constexpr qint64 kMaxStepMs = 60 * 1000;
    static constexpr qint64 kMaxLateMs = 60 * 1000;

    using RowOn = std::function<ScheduleRow(QDate)>;

    // Looks from here on: nothing before bellNow rings.
    void restart(const QDateTime &bellNow, qint64 monotonicMs);
    // How many period ends (0, 1, or more when several fell together) ring
    // now, each counted once.
    int look(const QDateTime &bellNow, qint64 monotonicMs, const RowOn &rowOn);
    // The milliseconds from bellNow to the next period end later today or
    // tomorrow, nullopt when none lies within a day.
    static std::optional<qint64> msToNextEnd(const QDateTime &bellNow, const RowOn &rowOn);
    bool started() const { return m_started; }

private:
    bool m_started = false;
    qint64 m_wall = 0;
    qint64 m_monotonic = 0;
    // The ends rung, as wallMs(), of today and yesterday.
    QList<qint64> m_rung;
};

// A chime file may be at most this large; a larger one is not read.
constexpr qint64 kMaxChimeFileSize = 16 * 1024 * 1024;

// What a WAV file holds, as far as playing it goes.
struct WavInfo
{
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    qint64 durationMs = 0;
};
// A RIFF WAVE file of uncompressed PCM (plain, or in the extensible form),
// 8, 16, 24 or 32 bits, 1 to 8 channels, 8 to 192 kHz, with sound in it, at
// most kMaxChimeFileSize bytes; nullopt for anything else.
std::optional<WavInfo> playableWav(const QByteArray &bytes);

// The built-in chime: two tones, high then low, about a second, made here
// (16-bit mono PCM at 22,050 Hz), the same bytes on every call.
QByteArray builtinChimeWav();

// A WAV file of 16-bit PCM holding samples, mono or interleaved.
QByteArray pcmWav(const std::vector<qint16> &samples, int sampleRate, int channels = 1);

// The state lines the chime may add to the menu's and the tooltip's.
QString chimeUnplayableLine();     // 提示音无法播放
QString chimeFileUnplayableLine(); // 提示音文件无法播放
