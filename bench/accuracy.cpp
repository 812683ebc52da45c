// SPDX-License-Identifier: MIT
// How closely the countdown window follows the real clock.
//
// The countdown window runs as in the program, on the machine's clock, with
// today's row set so that two period ends fall inside the measuring window
// (now + 20 s and now + 45 s). A precise 7 ms timer samples the text the
// window shows; 7 and 1000 have no common factor, so the samples sweep every
// millisecond of the second.
//
// The correct text at an instant t is the time left to the target, rounded
// up to the whole second, where the target is the first entry of today's row
// (in column order) later than t cut to the second. A shown value S is so
// correct while t lies in [E - S, E - S + 1 s) for a target E that is the
// valid target at those instants. A sample's error is the distance in
// milliseconds from its instant to the nearest such stretch: 0 when the text
// is right, the lag when the text changed late, the lead when it changed
// early. Away from a period end this is the same as asking that
// shown - (E - t) lie in [0, 1000) ms; at a period end it compares the text
// with the target that was valid when that text was right, so the old
// period's last second is not judged against the new period.
//
//   accuracy [--seconds N] [--steps]   (default 62 s of samples)
//
// With --steps the window reads the machine's clocks through a clock whose
// wall clock is stepped, every 4 s and at a new phase of the second each
// time, by +0.2, -0.2, +0.9, -0.9, +3 and -3 s in turn (as a time service
// steps it), and the samples are judged against that stepped clock. The
// samples of the second after each step are the countdown's time to re-aim:
// counted apart, and not in the errors.
//
// Prints "key value" lines. Exit status 0 when it measured, 1 when it could
// not.
#include "clock.h"
#include "main.h"
#include "sysset.h"
#include "timetext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimeEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

constexpr int kSampleMs = 7;
// Seconds from the start to the period ends set in today's row.
constexpr int kPeriodEnds[] = {20, 45};
constexpr qint64 kSecondMs = 1000;

struct Error
{
    qint64 late = 0;  // the text should already have changed
    qint64 early = 0; // the text changed before it should have
    qint64 size() const { return std::max(late, early); }
};

// The distance of t from [begin, end), split by side.
Error distance(qint64 t, qint64 begin, qint64 end)
{
    if (t < begin)
        return {0, begin - t};
    if (t >= end)
        return {t - end, 0};
    return {};
}

// See the header comment. All values are milliseconds since midnight.
Error sampleError(const ScheduleRow &row, qint64 now, qint64 shown)
{
    Error best;
    qint64 bestSize = std::numeric_limits<qint64>::max();
    qint64 validFrom = 0; // the target is row[k] from the latest earlier entry on
    for (const QTime &entry : row) {
        const qint64 end = entry.msecsSinceStartOfDay();
        if (validFrom < end) {
            const qint64 begin = std::max(end - shown, validFrom);
            const qint64 stop = std::min(end - shown + kSecondMs, end);
            if (begin < stop) {
                const Error e = distance(now, begin, stop);
                if (e.size() < bestSize) {
                    best = e;
                    bestSize = e.size();
                }
            }
        }
        validFrom = std::max(validFrom, end);
    }
    if (bestSize == std::numeric_limits<qint64>::max()) {
        // A value no target ever shows: as far off as the day is long.
        best.late = 24 * 3600 * kSecondMs;
    }
    return best;
}

// The machine's clocks with the wall clock stepped by the sum of the steps
// so far; the monotonic clock stays the machine's.
class SteppedClock final : public Clock
{
public:
    QDateTime now() const override { return systemClock().now().addMSecs(m_stepMs); }
    qint64 monotonicMs() const override { return systemClock().monotonicMs(); }
    void step(qint64 ms) { m_stepMs += ms; }

private:
    qint64 m_stepMs = 0;
};

constexpr qint64 kSteps[] = {200, -200, 900, -900, 3000, -3000};
constexpr qint64 kStepEveryMs = 4000;
constexpr qint64 kSettleMs = kSecondMs;

// Keeps clear of midnight, where today's row would stop being today's.
void waitOutMidnight()
{
    const QTime latest(23, 57, 30);
    if (QTime::currentTime() < latest)
        return;
    std::printf("# waiting for midnight to pass\n");
    std::fflush(stdout);
    while (QTime::currentTime() >= latest)
        QThread::msleep(200);
    QThread::msleep(1500);
}

} // namespace

int main(int argc, char *argv[])
{
    int seconds = 62;
    bool steps = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(3, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--steps") == 0)
            steps = true;
    }
    SteppedClock stepped;
    Clock &clock = steps ? static_cast<Clock &>(stepped) : systemClock();

    waitOutMidnight();
    QApplication app(argc, argv);

    ScheduleStore schedule;
    Tfrm_main window(schedule, clock);
    frm_main = &window;
    Tfrm_sysset editor(schedule);
    frm_sysset = &editor;

    // Showing the window loads whatever schedule lies beside this program;
    // today's row is replaced afterwards and the countdown aimed again.
    window.show();
    const QTime start = cutToSeconds(clock.currentTime());
    ScheduleRow row;
    row.fill(QTime(23, 59));
    for (std::size_t k = 0; k < std::size(kPeriodEnds); ++k)
        row[k] = start.addSecs(kPeriodEnds[k]);
    const int today = weekdayIndex(clock.currentDate());
    schedule.endtimes[static_cast<std::size_t>(today)] = row;
    window.settime();

    QElapsedTimer sinceAim;
    sinceAim.start();
    const qint64 skipMs = kSecondMs;
    const qint64 totalMs = skipMs + qint64(seconds) * kSecondMs;

    qint64 samples = 0;
    qint64 wrongSamples = 0;
    qint64 maxLate = 0;
    qint64 maxEarly = 0;
    double sumError = 0;
    qint64 maxGap = 0;
    qint64 lastSample = -1;
    QList<qint64> errors;
    errors.reserve(totalMs / kSampleMs + 16);
    bool otherDay = false;
    qint64 lastStepAt = -kSettleMs;
    std::size_t stepsDone = 0;
    qint64 settlingSamples = 0;

    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    sampler.setInterval(kSampleMs);
    QObject::connect(&sampler, &QTimer::timeout, &app, [&] {
        const qint64 elapsed = sinceAim.elapsed();
        if (elapsed >= totalMs) {
            QCoreApplication::quit();
            return;
        }
        if (elapsed < skipMs)
            return;
        // Each step 4 s after the last, 0.37 s further into the second.
        const qint64 nextStepAt = skipMs + qint64(stepsDone + 1) * kStepEveryMs + qint64(stepsDone) * 370 % kSecondMs;
        if (steps && elapsed >= nextStepAt) {
            stepped.step(kSteps[stepsDone % std::size(kSteps)]);
            ++stepsDone;
            lastStepAt = elapsed;
        }
        if (elapsed - lastStepAt < kSettleMs) {
            ++settlingSamples;
            return;
        }
        const QDateTime nowAt = clock.now();
        const QTime now = nowAt.time();
        if (weekdayIndex(nowAt.date()) != today) {
            otherDay = true;
            QCoreApplication::quit();
            return;
        }
        const QTime shown = QTime::fromString(window.dstimer->text(), QStringLiteral("H:mm:ss"));
        const Error e = sampleError(row, now.msecsSinceStartOfDay(),
                                    shown.isValid() ? shown.msecsSinceStartOfDay() : -kSecondMs);
        ++samples;
        if (e.size() > 0)
            ++wrongSamples;
        maxLate = std::max(maxLate, e.late);
        maxEarly = std::max(maxEarly, e.early);
        sumError += double(e.size());
        errors.append(e.size());
        if (lastSample >= 0)
            maxGap = std::max(maxGap, elapsed - lastSample);
        lastSample = elapsed;
    });
    sampler.start();
    QApplication::exec();

    frm_sysset = nullptr;
    frm_main = nullptr;
    if (otherDay || samples == 0) {
        std::fprintf(stderr, "accuracy: %s\n", otherDay ? "the date changed while measuring" : "no samples");
        return 1;
    }
    std::sort(errors.begin(), errors.end());
    const qint64 p99 = errors.at(std::min<qsizetype>(errors.size() - 1, errors.size() * 99 / 100));
    std::printf("accuracy.seconds %d\n", seconds);
    const int periodEnds = int(std::count_if(std::begin(kPeriodEnds), std::end(kPeriodEnds), [&](int at) {
        return at > skipMs / kSecondMs && at <= totalMs / kSecondMs;
    }));
    std::printf("accuracy.period_ends %d\n", periodEnds);
    std::printf("accuracy.samples %lld\n", static_cast<long long>(samples));
    std::printf("accuracy.wrong_samples %lld\n", static_cast<long long>(wrongSamples));
    std::printf("accuracy.max_error_ms %lld\n", static_cast<long long>(std::max(maxLate, maxEarly)));
    std::printf("accuracy.mean_error_ms %.3f\n", sumError / double(samples));
    std::printf("accuracy.p99_error_ms %lld\n", static_cast<long long>(p99));
    std::printf("accuracy.max_late_ms %lld\n", static_cast<long long>(maxLate));
    std::printf("accuracy.max_early_ms %lld\n", static_cast<long long>(maxEarly));
    std::printf("accuracy.max_sample_gap_ms %lld\n", static_cast<long long>(maxGap));
    if (steps) {
        std::printf("accuracy.clock_steps %zu\n", stepsDone);
        std::printf("accuracy.settling_samples %lld\n", static_cast<long long>(settlingSamples));
    }
    return 0;
}
