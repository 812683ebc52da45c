// SPDX-License-Identifier: MIT
// What a long day and a large schedule file cost.
//
// The day: the countdown window (not shown) on settable clocks, driven
// through 86,400 ticks, one simulated second apart on both the wall and the
// monotonic clock and 5 ms after each whole second as in the program. Reports the time the ticks take and how much
// resident memory (VmRSS) and heap in use (mallinfo2) grow from the end of a
// first simulated hour to the end of the day. Every tick is also checked
// against the schedule, so a fast tick that shows the wrong time counts as
// a failure, not as speed.
//
// The file: schedule files of about 1 MB and 10 MB, each holding the seven
// weekday sections among foreign sections, foreign keys and comments, read
// with loadSchedule, taking turns. Reports the median time of each and their
// ratio; a cost linear in the size gives about 10. Then a copy of the 1 MB
// file saved with saveSchedule as many times, one weekday changed each time:
// the median time of one save, all of it (the lock, the read, the merge, the
// write, the flush to the disk, the rename, the folder's sync).
//
//   scale [--file-runs N]     the day and the files (default 11 reads of each)
//   scale --write-files DIR   only writes the two files into DIR (1mb.ini, 10mb.ini)
//   scale --read FILE         only reads FILE once, for counting its instructions
//                             under callgrind
//   scale --write-file FILE MB   only writes one such file of about MB megabytes
//   scale --peak FILE         only reads FILE once, in this fresh process, and
//                             reports the peak resident memory (VmHWM) before
//                             and after, and the time the read took
//   scale --write-calendar FILE N   only writes a schedule file whose [日历]
//                             gives one date in N spellings of its key
//
// The calendar: [日历] of 100,000 lines, once of one date in 100,000
// spellings of its key, once of as many different dates spelled alike, once
// of those dates each with a garbage value of its own, each read with
// Calendar::fromProfile: the cost per line of each, which should be about
// the same. Then the 日历 dialog on the repeated-key file:
// the time from making it to its first paint, and of a save of one added
// line (until its "日历已保存").
//
// Prints "key value" lines, a wrong tick or a file that reads back wrong
// among them. Exit status 0 when it measured, 1 when it could not.
#include "calendar.h"
#include "calendardialog.h"
#include "clock.h"
#include "main.h"
#include "profile.h"
#include "schedulefile.h"
#include "schedulestore.h"
#include "timetext.h"

#include <QApplication>
#include <QDateEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDay = 24 * 3600;
constexpr int kWarmUp = 3600;

struct Memory
{
    qint64 rssKiB = 0;
    qint64 peakKiB = 0;
    qint64 heapBytes = 0;
};

Memory memoryNow()
{
    Memory m;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                m.rssKiB = line.mid(6).trimmed().split(' ').value(0).toLongLong();
            else if (line.startsWith("VmHWM:"))
                m.peakKiB = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    const struct mallinfo2 info = mallinfo2();
    m.heapBytes = static_cast<qint64>(info.uordblks + info.hblkhd);
    return m;
}

// The simulated day.
void runDay()
{
    const QDate monday(2026, 1, 5);
    SettableClock clock(QDateTime(monday, QTime(0, 0, 0, Tfrm_main::kPhaseMs)));
    ScheduleStore schedule;
    Tfrm_main window(schedule, clock);
    window.settime();

    qint64 checked = 0;
    qint64 wrong = 0;
    auto ticks = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // A second passes on both clocks, so the tick sees neither lost
            // ticks nor a set clock and counts down by one.
            clock.advance(1000);
            window.Timer1Timer();
            // Every tick, also after the last period end, where the countdown
            // runs to midnight, and at midnight, on Tuesday's row.
            const QDateTime now = clock.now();
            const ScheduleRow &row = schedule.endtimes[static_cast<std::size_t>(weekdayIndex(now.date()))];
            ++checked;
            if (window.dstimer->time() != countdownFrom(row, cutToSeconds(now.time())))
                ++wrong;
            // Whatever the ticks posted is delivered, as the event loop
            // would; the window's own timer stays unfired (it runs on the
            // real clock).
            if (i % 60 == 59)
                QCoreApplication::sendPostedEvents();
        }
    };

    QCoreApplication::sendPostedEvents();
    const Memory before = memoryNow();
    QElapsedTimer timer;
    timer.start();
    ticks(kWarmUp);
    const Memory warm = memoryNow();
    ticks(kDay - kWarmUp);
    const qint64 ns = timer.nsecsElapsed();
    QCoreApplication::sendPostedEvents();
    const Memory after = memoryNow();

    std::printf("day.ticks %d\n", kDay);
    std::printf("day.ms %.1f\n", double(ns) / 1e6);
    std::printf("day.us_per_tick %.2f\n", double(ns) / 1e3 / kDay);
    std::printf("day.rss_start_kib %lld\n", static_cast<long long>(before.rssKiB));
    std::printf("day.rss_warm_kib %lld\n", static_cast<long long>(warm.rssKiB));
    std::printf("day.rss_end_kib %lld\n", static_cast<long long>(after.rssKiB));
    std::printf("day.rss_growth_kib %lld\n", static_cast<long long>(after.rssKiB - warm.rssKiB));
    std::printf("day.heap_growth_bytes %lld\n", static_cast<long long>(after.heapBytes - warm.heapBytes));
    std::printf("day.heap_growth_from_start_bytes %lld\n",
                static_cast<long long>(after.heapBytes - before.heapBytes));
    std::printf("day.checked_ticks %lld\n", static_cast<long long>(checked));
    std::printf("day.wrong_ticks %lld\n", static_cast<long long>(wrong));
}

// A schedule no built-in row matches: every entry differs.
Schedule distinctSchedule()
{
    Schedule s;
    for (int r = 0; r < kWeekdays; ++r) {
        for (int c = 0; c < kPeriods; ++c)
            s[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
                QTime(7, 0).addSecs(c * 2900 + r * 61 + 7);
    }
    return s;
}

// About `size` bytes of a valid schedule file (UTF-8, CR LF): foreign
// sections first, then the weekday sections with foreign keys and comments
// between their keys, then foreign sections again and late copies of
// weekday sections with other values, which must not count.
QByteArray scheduleText(const Schedule &schedule, qsizetype size)
{
    const QByteArray eol = "\r\n";
    QByteArray out;
    out.reserve(size + 4096);
    qint64 serial = 0;
    auto comment = [&] {
        out += "; 备注 " + QByteArray::number(serial++) + " 这一行只是说明，不属于课表 ............" + eol;
    };
    auto foreignKey = [&] {
        const qint64 n = serial++;
        out += "  其他键" + QByteArray::number(n) + " = \"值 " + QByteArray::number(n * 7919)
            + " 与课表无关\"" + eol;
    };
    auto foreignSection = [&](qsizetype until) {
        out += "[附录" + QByteArray::number(serial++) + "]" + eol;
        for (int i = 0; i < 40 && out.size() < until; ++i) {
            if (i % 5 == 0)
                comment();
            else
                foreignKey();
        }
    };
    auto section = [&](int row, const ScheduleRow &values, qsizetype until) {
        out += "[" + sectionName(row).toUtf8() + "]" + eol;
        const qsizetype share = (until - out.size()) / kPeriods;
        for (int c = 0; c < kPeriods; ++c) {
            const qsizetype stop = out.size() + share;
            for (int i = 0; out.size() < stop; ++i) {
                if (i % 3 == 0)
                    comment();
                else
                    foreignKey();
            }
            out += keyName(c).toUtf8() + "=" + formatTime(values[static_cast<std::size_t>(c)]).toUtf8() + eol;
        }
    };

    out += "; Kavrel 课表" + eol;
    while (out.size() < size / 10)
        foreignSection(size / 10);
    const qsizetype sectionsEnd = size * 9 / 10;
    for (int r = 0; r < kWeekdays; ++r)
        section(r, schedule[static_cast<std::size_t>(r)],
                out.size() + (sectionsEnd - out.size()) / (kWeekdays - r));
    ScheduleRow decoy;
    decoy.fill(QTime(12, 34, 56));
    for (int r = 0; out.size() < size; r = (r + 1) % kWeekdays) {
        foreignSection(size);
        section(r, decoy, std::min<qsizetype>(size, out.size() + 4096));
    }
    return out;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

struct File
{
    const char *name;
    qsizetype size;
    QString path;
    QList<double> ms;
};

using Files = std::array<File, 2>;

Files theFiles()
{
    return {File {"1mb", qsizetype(1) << 20, {}, {}}, File {"10mb", qsizetype(10) << 20, {}, {}}};
}

// Writes the two schedule files into dir; false when it cannot.
bool writeFiles(const QString &dir, Files &files)
{
    const Schedule expected = distinctSchedule();
    for (File &f : files) {
        f.path = QDir(dir).filePath(QString::fromLatin1(f.name) + QStringLiteral(".ini"));
        QFile file(f.path);
        const QByteArray text = scheduleText(expected, f.size);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            std::fprintf(stderr, "scale: cannot write %s\n", qPrintable(f.path));
            return false;
        }
        f.size = text.size();
        std::printf("file.%s_bytes %lld\n", f.name, static_cast<long long>(f.size));
    }
    return true;
}

// Times `runs` saves of a copy of the file, as 保存 saves: the week read
// before, one weekday's first period end changed each time.
bool runSaves(const File &file, int runs)
{
    const QString path = file.path + QStringLiteral(".save");
    if (!QFile::copy(file.path, path)) {
        std::fprintf(stderr, "scale: cannot copy %s\n", qPrintable(file.path));
        return false;
    }
    FileStamp seen;
    Schedule week = loadSchedule(path, &seen);
    QList<double> ms;
    for (int run = 0; run < runs; ++run) {
        const int row = run % kWeekdays;
        QTime &entry = week[static_cast<std::size_t>(row)][0];
        entry = entry.addSecs(1);
        QElapsedTimer timer;
        timer.start();
        try {
            week = saveSchedule(path, week, &seen, row);
        } catch (const WriteError &error) {
            std::fprintf(stderr, "scale: %s\n", qPrintable(error.message()));
            return false;
        }
        ms.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("save.saved_ok %d\n", loadSchedule(path) == week ? 1 : 0);
    std::printf("save.runs %d\n", runs);
    std::printf("save.1mb_ms %.2f\n", median(ms));
    std::printf("save.1mb_min_ms %.2f\n", *std::min_element(ms.begin(), ms.end()));
    std::printf("save.1mb_max_ms %.2f\n", *std::max_element(ms.begin(), ms.end()));
    return true;
}

// Times `runs` reads of each file, the files taking turns, after one
// unmeasured read of each, so that a slow spell of the machine falls on both.
bool runFiles(int runs)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "scale: no temporary folder\n");
        return false;
    }
    Files files = theFiles();
    if (!writeFiles(dir.path(), files))
        return false;
    const Schedule expected = distinctSchedule();

    bool right = true;
    for (const File &f : files)
        right = right && loadSchedule(f.path) == expected;
    for (int run = 0; right && run < runs; ++run) {
        for (int k = 0; k < 2; ++k) {
            File &f = files[(run + k) % 2];
            QElapsedTimer timer;
            timer.start();
            const Schedule loaded = loadSchedule(f.path);
            f.ms.append(double(timer.nsecsElapsed()) / 1e6);
            right = right && loaded == expected;
        }
    }
    std::printf("file.readback_ok %d\n", right ? 1 : 0);
    if (!right)
        return true;

    std::printf("file.runs %d\n", runs);
    for (const File &f : files) {
        const double ms = median(f.ms);
        std::printf("file.%s_ms %.2f\n", f.name, ms);
        std::printf("file.%s_min_ms %.2f\n", f.name, *std::min_element(f.ms.begin(), f.ms.end()));
        std::printf("file.%s_mb_per_s %.1f\n", f.name, double(f.size) / double(1 << 20) / (ms / 1e3));
    }
    std::printf("file.ratio %.2f\n", median(files[1].ms) / median(files[0].ms));
    std::printf("file.ratio_of_minima %.2f\n",
                *std::min_element(files[1].ms.begin(), files[1].ms.end())
                    / *std::min_element(files[0].ms.begin(), files[0].ms.end()));
    return runSaves(files[0], runs);
}

// One read of a file in a process that has done nothing else, so that its
// peak resident memory is the read's.
int peakOfRead(const QString &path)
{
    const Memory before = memoryNow();
    QElapsedTimer timer;
    timer.start();
    const Schedule loaded = loadSchedule(path);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const Memory after = memoryNow();
    std::printf("peak.bytes %lld\n", static_cast<long long>(QFileInfo(path).size()));
    std::printf("peak.readback_ok %d\n", loaded == distinctSchedule() ? 1 : 0);
    // A file over the size limit is not read at all: every entry 23:59:00.
    std::printf("peak.refused %d\n", loaded == allLate() ? 1 : 0);
    std::printf("peak.ms %.1f\n", ms);
    std::printf("peak.before_kib %lld\n", static_cast<long long>(before.peakKiB));
    std::printf("peak.after_kib %lld\n", static_cast<long long>(after.peakKiB));
    return 0;
}

// The week, then [日历] of lines, each "key=value".
QByteArray calendarFile(const QList<QByteArray> &lines)
{
    QByteArray text = scheduleText(distinctSchedule(), 0);
    text += "[日历]\r\n";
    for (const QByteArray &line : lines)
        text += line + "\r\n";
    return text;
}

// n lines of [日历], each a range from a date to itself, each end in one of
// its 16 forms (a month and a day of one or two digits, '-' or '/' between),
// with spaces and tabs around the '~'. With oneDate, every line is of
// 2027-02-07, in n spellings of its key; else each of a date of its own,
// spelled alike. With garbage, every value is one of its own that means
// nothing (no weekday, no timetable), else 星期一.
QList<QByteArray> calendarLines(int n, bool oneDate, bool garbage = false)
{
    QList<QByteArray> lines;
    lines.reserve(n);
    const QDate first(1950, 1, 1);
    for (int i = 0; i < n; ++i) {
        const QDate date = oneDate ? QDate(2027, 2, 7) : first.addDays(i);
        const auto form = [&date](int k) -> QByteArray {
            const QByteArray month = QByteArray::number(date.month()).rightJustified(1 + (k & 1), '0');
            const QByteArray day = QByteArray::number(date.day()).rightJustified(1 + (k >> 1 & 1), '0');
            return QByteArray::number(date.year()) + (k & 4 ? '/' : '-') + month + (k & 8 ? '/' : '-') + day;
        };
        const int blanks = i / 256;
        const QByteArray around = QByteArray(blanks % 23, ' ') + QByteArray(blanks / 23 % 23, '\t')
            + QByteArray(blanks / 529, ' ');
        lines += form(i % 16) + around + '~' + form(i / 16 % 16) + '='
            + (garbage ? "课\x01" + QByteArray::number(i, 36) + "#~" : QByteArray("星期一"));
    }
    return lines;
}

// The median time of runs reads of the calendar in bytes, in ms.
double calendarReadMs(const QByteArray &bytes, int runs, qsizetype *recognised)
{
    const Profile profile = Profile::fromBytes(bytes);
    QList<double> ms;
    for (int run = 0; run <= runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const Calendar calendar = Calendar::fromProfile(profile);
        if (run > 0)
            ms.append(double(timer.nsecsElapsed()) / 1e6);
        *recognised = std::count_if(calendar.lines().cbegin(), calendar.lines().cend(), [](const CalendarLine &line) {
            return line.kind != CalendarLine::Kind::Unrecognised;
        });
    }
    return median(ms);
}

bool runCalendar(int runs)
{
    constexpr int kLines = 100000;
    const QByteArray repeated = calendarFile(calendarLines(kLines, true));
    const QByteArray distinct = calendarFile(calendarLines(kLines, false));
    const QByteArray garbage = calendarFile(calendarLines(kLines, false, true));
    qsizetype repeatedRecognised = 0;
    qsizetype distinctRecognised = 0;
    qsizetype garbageRecognised = 0;
    const double repeatedMs = calendarReadMs(repeated, runs, &repeatedRecognised);
    const double distinctMs = calendarReadMs(distinct, runs, &distinctRecognised);
    const double garbageMs = calendarReadMs(garbage, runs, &garbageRecognised);
    std::printf("calendar.lines %d\n", kLines);
    // No spelling repeats another, so every line counts; no garbage value
    // gives anything.
    std::printf("calendar.read_ok %d\n",
                repeatedRecognised == kLines && distinctRecognised == kLines && garbageRecognised == 0 ? 1 : 0);
    std::printf("calendar.repeated_ms %.1f\n", repeatedMs);
    std::printf("calendar.distinct_ms %.1f\n", distinctMs);
    std::printf("calendar.garbage_ms %.1f\n", garbageMs);
    std::printf("calendar.per_line_ratio %.2f\n", repeatedMs / distinctMs);
    std::printf("calendar.garbage_ratio %.2f\n", garbageMs / distinctMs);

    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    const QString path = dir.filePath(QStringLiteral("Kavrel.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(repeated) != repeated.size())
        return false;
    file.close();
    ScheduleStore store(path);
    store.readFile();
    QElapsedTimer timer;
    timer.start();
    CalendarDialog dialog(store, QDate(2027, 2, 7));
    dialog.show();
    QApplication::processEvents();
    std::printf("calendar.dialog_open_ms %.1f\n", double(timer.nsecsElapsed()) / 1e6);
    std::printf("calendar.dialog_rows %d\n", dialog.model->rowCount());
    dialog.fromDate->setDate(QDate(2027, 3, 1));
    dialog.toDate->setDate(QDate(2027, 3, 1));
    dialog.addLine();
    double saveMs = -1;
    QTimer::singleShot(0, [&] {
        // The save ends in its message; the time is up to there.
        saveMs = double(timer.nsecsElapsed()) / 1e6;
        if (QWidget *message = QApplication::activeModalWidget())
            message->close();
    });
    timer.restart();
    dialog.save();
    std::printf("calendar.dialog_save_ms %.1f\n", saveMs);
    std::printf("calendar.saved_ok %d\n", dialog.hasSaved() && dialog.model->rowCount() == kLines + 1 ? 1 : 0);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    int runs = 11;
    QString writeDir;
    QString readPath;
    QString peakPath;
    QString writePath;
    qsizetype writeMb = 0;
    QString calendarPath;
    int calendarLineCount = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--file-runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--write-files") == 0 && i + 1 < argc)
            writeDir = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--read") == 0 && i + 1 < argc)
            readPath = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--peak") == 0 && i + 1 < argc)
            peakPath = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--write-calendar") == 0 && i + 2 < argc) {
            calendarPath = QString::fromLocal8Bit(argv[++i]);
            calendarLineCount = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--write-file") == 0 && i + 2 < argc) {
            writePath = QString::fromLocal8Bit(argv[++i]);
            writeMb = std::max(1, std::atoi(argv[++i]));
        }
    }
    // Before the application, which would only add to the peak.
    if (!peakPath.isEmpty())
        return peakOfRead(peakPath);
    if (!writePath.isEmpty()) {
        QFile file(writePath);
        const QByteArray text = scheduleText(distinctSchedule(), writeMb << 20);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() ? 0 : 1;
    }
    if (!calendarPath.isEmpty()) {
        QFile file(calendarPath);
        const QByteArray text = calendarFile(calendarLines(calendarLineCount, true));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() ? 0 : 1;
    }
    QApplication app(argc, argv);
    if (!writeDir.isEmpty()) {
        Files files = theFiles();
        return writeFiles(writeDir, files) ? 0 : 1;
    }
    if (!readPath.isEmpty()) {
        std::printf("file.readback_ok %d\n", loadSchedule(readPath) == distinctSchedule() ? 1 : 0);
        return 0;
    }
    runDay();
    return runFiles(runs) && runCalendar(runs) ? 0 : 1;
}
