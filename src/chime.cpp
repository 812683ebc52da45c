// SPDX-License-Identifier: MIT
// The ringing rule, the chime's WAV files and the settings' text.
#include "chime.h"

#include "clock.h"
#include "timetext.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr qint64 kDayMs = 24 * 3600 * 1000;

// Whether an entry of a row is a period end the chime rings for.
bool ringsFor(QTime entry)
{
    return entry.isValid() && entry != kLateEntry && entry != QTime(0, 0);
}

qint64 wallMsOf(QDate date, QTime time)
{
    return date.toJulianDay() * kDayMs + time.msecsSinceStartOfDay();
}

QDate dateOfWallMs(qint64 ms)
{
    return QDate::fromJulianDay(ms / kDayMs);
}

quint16 le16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 le32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

void put16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

bool parseChime(QStringView text)
{
    return text.trimmed() == u"1";
}

int parseQuietMinutes(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    // Digits only: no sign, no blanks inside, nothing after.
    if (trimmed.isEmpty() || trimmed.size() > 2
        || !std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return 0;
    const int minutes = trimmed.toInt();
    return minutes <= kMaxQuietMinutes ? minutes : 0;
}

void ChimeRule::restart(const QDateTime &bellNow, qint64 monotonicMs)
{
    m_started = true;
    m_wall = wallMs(bellNow);
    m_monotonic = monotonicMs;
}

int ChimeRule::look(const QDateTime &bellNow, qint64 monotonicMs, const RowOn &rowOn)
{
    if (!m_started) {
        restart(bellNow, monotonicMs);
        return 0;
    }
    const qint64 from = m_wall;
    const qint64 to = wallMs(bellNow);
    const qint64 elapsed = monotonicMs - m_monotonic;
    m_wall = to;
    m_monotonic = monotonicMs;

    const QDate today = dateOfWallMs(to);
    const qint64 keepFrom = wallMsOf(today.addDays(-1), QTime(0, 0));
    m_rung.erase(std::remove_if(m_rung.begin(), m_rung.end(), [keepFrom](qint64 end) { return end < keepFrom; }),
                 m_rung.end());

    // The wall clock moving more than the monotonic one is a step (or a
    // sleep); moving less, or back, passes no end for the first time.
    if (to <= from || (to - from) - elapsed > kMaxStepMs || elapsed > kMaxLateMs)
        return 0;
    int rung = 0;
    for (QDate date = dateOfWallMs(from); date <= today; date = date.addDays(1)) {
        const ScheduleRow row = rowOn(date);
        for (const QTime entry : row) {
            if (!ringsFor(entry))
                continue;
            const qint64 end = wallMsOf(date, cutToSeconds(entry));
            if (end > from && end <= to && !m_rung.contains(end)) {
                m_rung.append(end);
                ++rung;
            }
        }
    }
    return rung;
}

std::optional<qint64> ChimeRule::msToNextEnd(const QDateTime &bellNow, const RowOn &rowOn)
{
    const qint64 now = wallMs(bellNow);
    std::optional<qint64> next;
    for (int day = 0; day <= 1; ++day) {
        const QDate date = bellNow.date().addDays(day);
        for (const QTime entry : rowOn(date)) {
            if (!ringsFor(entry))
                continue;
            const qint64 end = wallMsOf(date, cutToSeconds(entry));
            if (end > now && (!next || end - now < *next))
                next = end - now;
        }
        if (next)
            return next;
    }
    return next;
}

std::optional<WavInfo> playableWav(const QByteArray &bytes)
{
    if (bytes.size() < 12 || bytes.size() > kMaxChimeFileSize || !bytes.startsWith("RIFF")
        || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    const char *data = bytes.constData();
    const qint64 size = bytes.size();
    std::optional<WavInfo> format;
    int blockAlign = 0;
    qint64 soundBytes = -1;
    // Chunks follow one another, each padded to an even length; what comes
    // after the first data chunk does not count.
    for (qint64 at = 12; at + 8 <= size && soundBytes < 0;) {
        const QByteArray id(data + at, 4);
        const qint64 length = le32(data + at + 4);
        const qint64 body = at + 8;
        if (id == "fmt ") {
            if (length < 16 || body + length > size)
                return std::nullopt;
            const char *fmt = data + body;
            quint16 tag = le16(fmt);
            // The extensible form names its own format in a GUID whose first
            // two bytes are the plain tag (1: PCM).
            if (tag == 0xFFFE) {
                if (length < 40)
                    return std::nullopt;
                tag = le16(fmt + 24);
            }
            if (tag != 1)
                return std::nullopt;
            WavInfo info;
            info.channels = le16(fmt + 2);
            info.sampleRate = int(le32(fmt + 4));
            blockAlign = le16(fmt + 12);
            info.bitsPerSample = le16(fmt + 14);
            const bool bitsOk = info.bitsPerSample == 8 || info.bitsPerSample == 16 || info.bitsPerSample == 24
                                || info.bitsPerSample == 32;
            if (!bitsOk || info.channels < 1 || info.channels > 8 || info.sampleRate < 8000
                || info.sampleRate > 192000 || blockAlign != info.channels * info.bitsPerSample / 8)
                return std::nullopt;
            format = info;
        } else if (id == "data") {
            if (!format)
                return std::nullopt;
            // A length past the end (a file cut short, or a stream's
            // placeholder) plays what is there.
            soundBytes = std::min(length, size - body);
        }
        at = body + length + (length & 1);
    }
    if (!format || soundBytes < blockAlign || blockAlign == 0)
        return std::nullopt;
    format->durationMs = soundBytes / blockAlign * 1000 / format->sampleRate;
    return format;
}

QByteArray pcmWav(const std::vector<qint16> &samples, int sampleRate, int channels)
{
    const quint32 dataBytes = quint32(samples.size()) * 2;
    QByteArray out;
    out.reserve(int(44 + dataBytes));
    out.append("RIFF");
    put32(out, 36 + dataBytes);
    out.append("WAVEfmt ");
    put32(out, 16);
    put16(out, 1);
    put16(out, quint16(channels));
    put32(out, quint32(sampleRate));
    put32(out, quint32(sampleRate * channels * 2));
    put16(out, quint16(channels * 2));
    put16(out, 16);
    out.append("data");
    put32(out, dataBytes);
    for (const qint16 sample : samples)
        put16(out, quint16(sample));
    return out;
}

QByteArray builtinChimeWav()
{
    // Two struck tones a sixth apart, the second entering while the first
    // still sounds, so that the chime is one sound of about a second that
    // fades out; each tone a fundamental with two softer overtones.
    constexpr int kRate = 22050;
    constexpr double kLength = 1.1;
    constexpr double kPi = 3.14159265358979323846;
    struct Tone
    {
        double frequency;
        double start;
        double decay;
    };
    const Tone tones[] = {{880.0, 0.0, 0.32}, {659.25, 0.38, 0.36}};
    const int count = int(kRate * kLength);
    std::vector<double> wave(static_cast<std::size_t>(count), 0.0);
    for (const Tone &tone : tones) {
        for (int i = int(tone.start * kRate); i < count; ++i) {
            const double t = double(i) / kRate - tone.start;
            const double envelope = (1.0 - std::exp(-t / 0.004)) * std::exp(-t / tone.decay);
            const double phase = 2 * kPi * tone.frequency * t;
            wave[std::size_t(i)] += envelope * (std::sin(phase) + 0.35 * std::sin(2 * phase) + 0.12 * std::sin(3 * phase));
        }
    }
    // The last tenth of a second fades to nothing, so the end does not click.
    const int fade = kRate / 10;
    for (int i = count - fade; i < count; ++i)
        wave[std::size_t(i)] *= double(count - i) / fade;
    const double peak = *std::max_element(wave.begin(), wave.end(), [](double a, double b) {
        return std::abs(a) < std::abs(b);
    });
    std::vector<qint16> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[std::size_t(i)] = qint16(std::lround(wave[std::size_t(i)] / std::abs(peak) * 0.6 * 32767));
    return pcmWav(samples, kRate);
}

QString chimeUnplayableLine()
{
    return QStringLiteral("提示音无法播放");
}

QString chimeFileUnplayableLine()
{
    return QStringLiteral("提示音文件无法播放");
}
