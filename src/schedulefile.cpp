// SPDX-License-Identifier: MIT
// The schedule on disk: reading never fails, writing is all or nothing, one
// save at a time, and durable before it is visible.
#include "schedulefile.h"

#include "platform.h"
#include "profile.h"
#include "savelock.h"
#include "timetext.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

[[noreturn]] void failWriting(const QString &path)
{
    throw WriteError(writeErrorMessage(path));
}

} // namespace

QString writeErrorMessage(const QString &path)
{
    return QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(path));
}

WriteError::WriteError(const QString &message) : WriteError(message, SaveFailure::Write) { }

WriteError::WriteError(const QString &message, SaveFailure failure)
    : std::runtime_error(message.toStdString())
    , m_message(message)
    , m_failure(failure)
{
}

QString scheduleFilePath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Kavrel.ini"));
}

QString sectionName(int row)
{
    return QStringLiteral("星期") + QString::number(row);
}

QString keyName(int column)
{
    return QStringLiteral("第") + QString::number(column) + QStringLiteral("节");
}

ScheduleRow rowFromProfile(const Profile &profile, QStringView section)
{
    ScheduleRow row;
    for (int column = 0; column < kPeriods; ++column) {
        const std::optional<QString> text = profile.value(section, keyName(column));
        const std::optional<QTime> time = text ? parseTime(*text) : std::nullopt;
        row[static_cast<std::size_t>(column)] = time.value_or(kLateEntry);
    }
    return row;
}

Schedule scheduleFromProfile(const Profile &profile)
{
    Schedule schedule;
    for (int row = 0; row < kWeekdays; ++row)
        schedule[static_cast<std::size_t>(row)] = rowFromProfile(profile, sectionName(row));
    return schedule;
}

void storeRow(Profile &profile, QStringView section, const ScheduleRow &row)
{
    for (int column = 0; column < kPeriods; ++column)
        profile.setValue(section, keyName(column), formatTime(row[static_cast<std::size_t>(column)]));
}

void storeSchedule(Profile &profile, const Schedule &schedule)
{
    for (int row = 0; row < kWeekdays; ++row)
        storeRow(profile, sectionName(row), schedule[static_cast<std::size_t>(row)]);
}

FileStamp FileStamp::of(const QByteArray &bytes)
{
    QByteArray digest;
    QDataStream out(&digest, QIODevice::WriteOnly);
    out << quint64(bytes.size()) << quint64(qHashBits(bytes.constData(), size_t(bytes.size()), 0x4B617601u))
        << quint64(qHashBits(bytes.constData(), size_t(bytes.size()), 0x4B617602u));
    return FileStamp{digest};
}

namespace {

// Opens the file for reading. On Windows a file that another program is
// renaming a new file over cannot be opened for that moment, and reading it
// as unreadable then would count every entry 23:59:00 (and a save of one
// row would write that back), so the open is tried again for as long as a
// rename is (openRetryMs()); elsewhere once.
bool openForReading(QFile &file)
{
    constexpr unsigned long kRetryPauseMs = 10;
    QElapsedTimer tried;
    tried.start();
    while (!file.open(QIODevice::ReadOnly)) {
        if (tried.elapsed() >= openRetryMs() || !file.exists())
            return false;
        QThread::msleep(kRetryPauseMs);
    }
    return true;
}

std::optional<QByteArray> readWhole(const QString &path)
{
    return readWholeFile(path);
}

// The file's bytes as they stand before a rewrite: nullopt for a file that
// does not exist. Throws for a file that exists but cannot be kept: a
// read-only file is refused here, before anything else, since with a
// writable folder the final rename alone would replace it; and what cannot
// be read cannot be kept, so it is not overwritten either.
std::optional<QByteArray> readForRewrite(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    if (!info.isFile() || !info.isWritable())
        failWriting(path);
    std::optional<QByteArray> bytes = readWhole(path);
    if (!bytes)
        failWriting(path);
    return bytes;
}

FlushStep &flushStep()
{
    static FlushStep step = nullptr;
    return step;
}

// One attempt at replacing the file with bytes: false when only the final
// rename failed (the temporary file is gone then); throws for anything else.
//
// The new content goes to a temporary file in the same folder, renamed over
// the old one on commit. Writing in place is never done: it could leave half
// a file behind. Unbuffered, so that a full disk or a file size limit fails
// the write itself: a buffered write only fills Qt's buffer, and the commit
// that later writes it out still renames the cut file into place.
//
// The bytes are flushed to the disk here, and the rename waits for that to
// succeed. QSaveFile::commit() in Qt 6.4 syncs the file as well, but
// ignores a failure and renames the file into place all the same: on a
// disk that fails only when the data is written back (full, lying about its
// size, a network disk gone), the old file would be replaced by one whose
// bytes never reached the disk, and read as zeros or the old bytes after a
// remount. commit()'s own sync then finds nothing left to do.
bool tryReplace(const QString &path, const QByteArray &bytes, bool replacing, const SaveStop &stop)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        failWriting(path);
    // Who may write the file stays as it was; where the system keeps
    // something of its own, the save goes on.
    if (replacing)
        keepOwnership(file, path);
    const FlushStep flush = flushStep() ? flushStep() : flushToDisk;
    if (file.write(bytes) != bytes.size() || !flush(file)) {
        // The temporary file goes with file.
        file.cancelWriting();
        failWriting(path);
    }
    // The last moment a save given up can still keep the old file.
    if (stop && stop()) {
        file.cancelWriting();
        failWriting(path);
    }
    return file.commit();
}

// Replaces the file with bytes in one step, trying again for
// renameRetryMs() while only the rename fails.
void replaceFile(const QString &path, const QByteArray &bytes, bool replacing, const SaveStop &stop)
{
    if (bytes.size() > kMaxScheduleFileSize)
        failWriting(path);
    constexpr unsigned long kRetryPauseMs = 10;
    QElapsedTimer tried;
    tried.start();
    while (!tryReplace(path, bytes, replacing, stop)) {
        if (tried.elapsed() >= renameRetryMs())
            failWriting(path);
        QThread::msleep(kRetryPauseMs);
    }
    // The new file is in place; if the disk fails on its folder entry, a
    // crash could still bring the old one back, so the save is no success.
    if (!syncFolder(QFileInfo(path).absolutePath()))
        failWriting(path);
}

} // namespace

std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    if (!openForReading(file) || file.size() > kMaxScheduleFileSize)
        return std::nullopt;
    // First only one byte past the size the file has, so that a small file
    // costs a small buffer; then, when that much came (the file grew, or the
    // system does not know its size), up to one byte past the limit.
    const qint64 wanted = file.size() + 1;
    QByteArray bytes = file.read(wanted);
    if (bytes.size() == wanted && wanted <= kMaxScheduleFileSize)
        bytes += file.read(kMaxScheduleFileSize + 1 - wanted);
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxScheduleFileSize)
        return std::nullopt;
    // QByteArray keeps what it reserved: the bytes followed hold no more
    // memory than their size.
    bytes.squeeze();
    return bytes;
}

FileMark FileMark::of(const QString &path)
{
    const QFileInfo info(path);
    FileMark mark;
    mark.isFile = info.isFile();
    if (mark.isFile) {
        mark.size = info.size();
        mark.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    }
    return mark;
}

std::optional<QByteArray> readSettled(const QString &path, FileMark *markOut)
{
    const FileMark before = FileMark::of(path);
    if (markOut)
        *markOut = before;
    if (!before.isFile || before.size > kMaxScheduleFileSize)
        return std::nullopt;
    // A file being rewritten while it is read reads differently the second
    // time, or has another size or time by then.
    std::optional<QByteArray> first = readWholeFile(path);
    if (!first)
        return std::nullopt;
    const std::optional<QByteArray> second = readWholeFile(path);
    if (!second || *second != *first || FileMark::of(path) != before)
        return std::nullopt;
    return first;
}

bool holdsSchedule(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxScheduleFileSize)
        return false;
    return holdsSchedule(Profile::fromBytes(bytes));
}

bool holdsSchedule(const Profile &profile)
{
    for (int row = 0; row < kWeekdays; ++row) {
        const QString section = sectionName(row);
        if (!profile.hasSection(section))
            continue;
        for (int column = 0; column < kPeriods; ++column) {
            const std::optional<QString> text = profile.value(section, keyName(column));
            if (text && parseTime(*text))
                return true;
        }
    }
    return false;
}

namespace {

// A file with nothing damaged in it: no NUL byte (a zero-filled tail after a
// power cut), and every line a section header, a key, a comment or blank,
// as the program writes them (a file cut in the middle of a line, or
// garbage, has other lines). Without a week, it reads as every entry
// 23:59:00, and that is what the file says: a save may build on it.
bool holdsNothingDamaged(const QByteArray &bytes)
{
    if (bytes.contains('\0'))
        return false;
    const Profile profile = Profile::fromBytes(bytes);
    QString text = profile.decodeText(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || trimmed.contains(QLatin1Char('='))
            || (trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']'))))
            continue;
        return false;
    }
    return true;
}

} // namespace

QByteArray saveFileEdit(const QString &path, const SaveBase &base, const std::function<void(Profile &)> &edit)
{
    const QString refusal = base.refusal.isEmpty() ? writeErrorMessage(path) : base.refusal;
    return rewriteFile(path, [&](const std::optional<QByteArray> &old) {
        Profile profile;
        if (!old) {
            if (!base.mayCreate)
                throw WriteError(writeErrorMessage(path), SaveFailure::Missing);
            if (!base.lastGood.isEmpty()) {
                profile = Profile::fromBytes(base.lastGood);
            } else {
                // A file without weekday sections reads as all 23:59:00.
                storeSchedule(profile, base.newFileWeek);
            }
        } else if (!base.mayEdit) {
            // Made by someone else since the caller found no file: rows it
            // showed are not that file's.
            throw WriteError(writeErrorMessage(path));
        } else if (holdsSchedule(*old)) {
            profile = Profile::fromBytes(*old);
        } else if (!base.lastGood.isEmpty()) {
            // Zeros, a cut file, garbage: what the file said when it was
            // last read well, with the edit.
            profile = Profile::fromBytes(base.lastGood);
        } else if (holdsNothingDamaged(*old)) {
            profile = Profile::fromBytes(*old);
        } else {
            throw WriteError(refusal, SaveFailure::Refused);
        }
        edit(profile);
        return profile.toBytes();
    });
}

FileContents readScheduleFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    // Only a regular file is read: a folder, a pipe or a device at the path
    // counts as an empty file.
    if (!info.isFile())
        return {FileContents::State::Unreadable, QByteArray()};
    std::optional<QByteArray> bytes = readWhole(path);
    if (!bytes)
        return {FileContents::State::Unreadable, QByteArray()};
    return {FileContents::State::Read, *std::move(bytes)};
}

Schedule loadSchedule(const QString &path, FileStamp *seen)
{
    if (seen)
        *seen = FileStamp();
    const FileContents file = readScheduleFile(path);
    switch (file.state) {
    case FileContents::State::Missing:
        return builtinSchedule();
    case FileContents::State::Unreadable:
        return allLate();
    case FileContents::State::Read:
        break;
    }
    if (seen)
        *seen = FileStamp::of(file.bytes);
    return scheduleFromProfile(Profile::fromBytes(file.bytes));
}

QString saveLockPath(const QString &path)
{
    return path + QStringLiteral(".lock");
}

namespace {

// The innermost SaveStopScope's stop, or none. A plain pointer: mingw-w64
// frees a thread_local's storage at the thread's end before it runs the
// object's destructor, and the memory may be another thread's by then.
const SaveStop *&threadSaveStop()
{
    thread_local const SaveStop *stop = nullptr;
    return stop;
}

} // namespace

SaveStopScope::SaveStopScope(SaveStop stop) : m_stop(std::move(stop)), m_outer(std::exchange(threadSaveStop(), &m_stop))
{
}

SaveStopScope::~SaveStopScope()
{
    threadSaveStop() = m_outer;
}

QByteArray rewriteFile(const QString &path, const FileChange &change, const SaveStop &givenStop)
{
    const SaveStop *scoped = threadSaveStop();
    const SaveStop &stop = givenStop || !scoped ? givenStop : *scoped;
    SaveLock lock(saveLockPath(path));
    // A save given up while it waited for the share touches nothing more.
    if (!lock.lock(kLockWaitMs, stop) || (stop && stop()))
        failWriting(path);
    const std::optional<QByteArray> old = readForRewrite(path);
    const QByteArray bytes = change(old);
    replaceFile(path, bytes, old.has_value(), stop);
    return bytes;
}

void setFlushStepForTesting(FlushStep step)
{
    flushStep() = step;
}

Schedule saveSchedule(const QString &path, const Schedule &schedule, FileStamp *seen, int row, QByteArray *writtenBytes)
{
    Schedule written = schedule;
    const QByteArray bytes = rewriteFile(path, [&](const std::optional<QByteArray> &old) {
        Profile profile = Profile::fromBytes(old.value_or(QByteArray()));
        written = schedule;
        // Someone else's rows win over the ones read or written here before;
        // the row the caller saves is the caller's.
        if (seen && old && row >= 0 && row < kWeekdays && FileStamp::of(*old) != *seen) {
            const Schedule theirs = scheduleFromProfile(profile);
            for (int other = 0; other < kWeekdays; ++other) {
                if (other != row)
                    written[other] = theirs[other];
            }
        }
        storeSchedule(profile, written);
        return profile.toBytes();
    });
    if (seen)
        *seen = FileStamp::of(bytes);
    if (writtenBytes)
        *writtenBytes = bytes;
    return written;
}

QString programSection()
{
    return QStringLiteral("Kavrel");
}

QString bellOffsetKey()
{
    return QStringLiteral("铃声偏移");
}

QString daySwapKey()
{
    return QStringLiteral("今天按");
}

QString schoolFileKey()
{
    return QStringLiteral("学校课表");
}

QString roomKey()
{
    return QStringLiteral("教室");
}

BellSettings bellSettingsFromProfile(const Profile &profile)
{
    BellSettings settings;
    if (const std::optional<QString> text = profile.value(programSection(), bellOffsetKey()))
        settings.offset = parseBellOffset(*text);
    if (const std::optional<QString> text = profile.value(programSection(), daySwapKey()))
        settings.swap = parseDaySwap(*text);
    if (const std::optional<QString> text = profile.value(programSection(), schoolFileKey()))
        settings.school = text->trimmed();
    return settings;
}

namespace {

// The file as a profile, for its program section alone: nothing when there
// is no file or it cannot be read.
std::optional<Profile> programProfile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    const std::optional<QByteArray> bytes = readWhole(path);
    if (!bytes)
        return std::nullopt;
    return Profile::fromBytes(*bytes);
}

} // namespace

BellSettings loadBellSettings(const QString &path)
{
    const std::optional<Profile> profile = programProfile(path);
    return profile ? bellSettingsFromProfile(*profile) : BellSettings {};
}

QString sizeStepKey()
{
    return QStringLiteral("大小");
}

QString chimeKey()
{
    return QStringLiteral("提示音");
}

QString chimeFileKey()
{
    return QStringLiteral("提示音文件");
}

QString quietLessonKey()
{
    return QStringLiteral("安静上课");
}

QString windowPlaceKey()
{
    return QStringLiteral("位置");
}

QString boardModeKey()
{
    return QStringLiteral("白板模式");
}

QString formatSizeStep(int step)
{
    return QString::number(std::clamp(step, 1, kLargestSizeStep));
}

int parseSizeStep(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.size() == 1 && trimmed[0] >= u'1' && trimmed[0] <= QChar(u'0' + kLargestSizeStep))
        return trimmed[0].unicode() - u'0';
    return 1;
}

QString formatWindowPlace(WindowPlace place)
{
    switch (place) {
    case WindowPlace::BottomLeft:
        return QStringLiteral("左下");
    case WindowPlace::TopCentre:
        return QStringLiteral("上中");
    case WindowPlace::BottomRight:
        break;
    }
    return QStringLiteral("右下");
}

WindowPlace parseWindowPlace(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    for (const WindowPlace place : {WindowPlace::BottomLeft, WindowPlace::TopCentre}) {
        if (trimmed.compare(formatWindowPlace(place)) == 0)
            return place;
    }
    return WindowPlace::BottomRight;
}

QString formatBoardMode(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

bool parseBoardMode(QStringView text)
{
    return text.trimmed() == u"1";
}

WindowChoice windowChoiceFromProfile(const Profile &profile)
{
    WindowChoice choice;
    if (const std::optional<QString> text = profile.value(programSection(), sizeStepKey()))
        choice.sizeStep = parseSizeStep(*text);
    if (const std::optional<QString> text = profile.value(programSection(), windowPlaceKey()))
        choice.place = parseWindowPlace(*text);
    return choice;
}

WindowChoice loadWindowChoice(const QString &path)
{
    const std::optional<Profile> profile = programProfile(path);
    return profile ? windowChoiceFromProfile(*profile) : WindowChoice {};
}

void saveProgramValue(const QString &path, const Schedule &week, QStringView key, QStringView value,
                      FileStamp *seen)
{
    bool unchanged = true;
    const QByteArray bytes = rewriteFile(path, [&](const std::optional<QByteArray> &old) {
        Profile profile = Profile::fromBytes(old.value_or(QByteArray()));
        // A file without weekday sections reads as all 23:59:00.
        if (!old)
            storeSchedule(profile, week);
        profile.setValue(programSection(), key, value);
        unchanged = !old || !seen || FileStamp::of(*old) == *seen;
        return profile.toBytes();
    });
    if (seen && unchanged)
        *seen = FileStamp::of(bytes);
}

QByteArray editScheduleFile(const QString &path, const Schedule &week, const std::function<void(Profile &)> &edit,
                            FileStamp *seen)
{
    const QByteArray bytes = rewriteFile(path, [&](const std::optional<QByteArray> &old) {
        Profile profile = Profile::fromBytes(old.value_or(QByteArray()));
        // A file without weekday sections reads as all 23:59:00.
        if (!old)
            storeSchedule(profile, week);
        edit(profile);
        return profile.toBytes();
    });
    if (seen)
        *seen = FileStamp::of(bytes);
    return bytes;
}
