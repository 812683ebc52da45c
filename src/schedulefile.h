// SPDX-License-Identifier: MIT
// The schedule file "Kavrel.ini" beside the executable: the seven weekday
// sections [星期0]..[星期6], in each the keys 第0节..第11节 holding time text,
// and the program's own section [Kavrel] with the bell offset, the swapped
// day, and the countdown window's size step and place. Maps a Schedule and those settings onto a Profile, and the
// Profile onto the disk.
#pragma once

#include "bell.h"
#include "placement.h"
#include "schedule.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

class Profile;
class QFileDevice;

// A save that could not complete. Carries the message shown to the user.
enum class SaveFailure;

class WriteError : public std::runtime_error
{
public:
    explicit WriteError(const QString &message);
    WriteError(const QString &message, SaveFailure failure);
    QString message() const { return m_message; }
    SaveFailure failure() const { return m_failure; }

private:
    QString m_message;
    SaveFailure m_failure;
};

// The message of a WriteError for path: "Unable to write to <path>".
QString writeErrorMessage(const QString &path);

// The file's full path, built anew from the executable's folder on each call.
QString scheduleFilePath();

QString sectionName(int row);  // 星期<row>
QString keyName(int column);   // 第<column>节

// Every entry the profile lacks, or holds as empty or malformed text, becomes
// 23:59:00.
Schedule scheduleFromProfile(const Profile &profile);
// One section's twelve keys, read the same way.
ScheduleRow rowFromProfile(const Profile &profile, QStringView section);
// All twelve keys of a section.
void storeRow(Profile &profile, QStringView section, const ScheduleRow &row);
void storeSchedule(Profile &profile, const Schedule &schedule);

// No schedule is anywhere near this size; a file larger than this is
// neither read nor rewritten, and no save makes a file larger than this, so
// that a huge or damaged file can neither exhaust the memory nor be lost by
// a save.
constexpr qint64 kMaxScheduleFileSize = 64 * 1024 * 1024;

// The one write of the schedule file: every save goes through here, so that
// each gets all of it.
//
// Under the lock saveLockPath() beside the file (a SaveLock: another
// program's save is waited for up to kLockWaitMs; a lock left behind is
// taken over as SaveLock tells), reads the file and hands its bytes to change, or
// nullopt when there is no file yet; change returns the new bytes. Those are
// written to a temporary file in the same folder, flushed to the disk, given
// the old file's mode and, where this user may, its group (root: owner and
// group), and renamed over the old file in one step; then the folder is
// synced where the system allows. The lock is released, its file removed.
//
// Throws WriteError ("Unable to write to <path>") when the lock cannot be
// had in time, the file exists but is not a regular writable and readable
// file of at most kMaxScheduleFileSize, the new bytes would be larger than
// that, or any step of the write fails; the file is then as it was, byte for
// byte, and no temporary file stays behind (but for a folder whose sync
// fails after the rename: the new file is in place then, only not known to
// be on the disk). change may throw WriteError too; it runs with the lock
// held, so it should only compute. Returns the bytes written. May run on a
// thread of its own: it shares nothing but the file and its lock.
//
// stop, when given, is asked while the lock is waited for and right before
// the rename: once it says true, the save ends with WriteError and the file
// as it was (a rename already under way may still land). For a save whose
// waiter has given up on it.
using FileChange = std::function<QByteArray(const std::optional<QByteArray> &old)>;
using SaveStop = std::function<bool()>;
QByteArray rewriteFile(const QString &path, const FileChange &change, const SaveStop &stop = {});

// While one lives, every rewriteFile() on its thread without a stop of its
// own asks stop: for a save run through layers that know nothing of its
// waiter (a dialog's save on a thread of its own).
class SaveStopScope
{
public:
    explicit SaveStopScope(SaveStop stop);
    ~SaveStopScope();
    SaveStopScope(const SaveStopScope &) = delete;
    SaveStopScope &operator=(const SaveStopScope &) = delete;

private:
    SaveStop m_stop;
    const SaveStop *m_outer;
};

// How long a save waits for another program's save of the same file.
constexpr int kLockWaitMs = 5000;
// The lock's file beside path: "Kavrel.ini.lock" for Kavrel.ini.
QString saveLockPath(const QString &path);

// Tests only: the step that makes the new bytes durable before the rename
// (flushToDisk() in platform.h), replaced by one that can fail where no
// failing disk can be had; nullptr puts the real one back.
using FlushStep = bool (*)(QFileDevice &file);
void setFlushStepForTesting(FlushStep step);

// The file's bytes as the program last read or wrote them, kept as a digest
// so that a save can tell whether someone else changed the file since. Empty
// when there was no file the program could read. The digest (the size and
// two 64-bit hashes) guards against edits, not against an attacker, and is
// cheap enough to take at every start-up, also of a long calendar.
struct FileStamp
{
    QByteArray digest;

    static FileStamp of(const QByteArray &bytes);
    friend bool operator==(const FileStamp &a, const FileStamp &b) { return a.digest == b.digest; }
    friend bool operator!=(const FileStamp &a, const FileStamp &b) { return !(a == b); }
};

// What reading the file found: no file, a file that cannot be read (or is
// larger than kMaxScheduleFileSize, or is no regular file), or its bytes.
struct FileContents
{
    enum class State { Missing, Unreadable, Read };
    State state = State::Missing;
    QByteArray bytes;
};
// Never creates the file, never fails.
FileContents readScheduleFile(const QString &path);

// The one whole-file reader of every file the program reads: the whole
// regular file, or nullopt when it cannot be opened or read, or is larger
// than kMaxScheduleFileSize. The limit is checked against the size first,
// and the buffer is only as large as the file (and one byte more, so that
// a file growing while it is read is caught as well).
std::optional<QByteArray> readWholeFile(const QString &path);

// What a look at a file goes by before it reads: whether it is there as a
// regular file, its size and its modification time. Costs one stat.
struct FileMark
{
    bool isFile = false;
    qint64 size = -1;
    qint64 modifiedMs = 0;

    static FileMark of(const QString &path);
    friend bool operator==(const FileMark &a, const FileMark &b)
    {
        return a.isFile == b.isFile && a.size == b.size && a.modifiedMs == b.modifiedMs;
    }
    friend bool operator!=(const FileMark &a, const FileMark &b) { return !(a == b); }
};

// A read that can be trusted: the file read twice, the same bytes both
// times, and its mark unchanged around the reads. nullopt when it cannot be
// read or changed while it was read. Blocks as long as the file system does.
std::optional<QByteArray> readSettled(const QString &path, FileMark *mark = nullptr);

// The good-read rule: at most kMaxScheduleFileSize bytes holding at least
// one weekday section with at least one readable time. An empty,
// zero-filled, cut or garbage file does not pass.
bool holdsSchedule(const QByteArray &bytes);
bool holdsSchedule(const Profile &profile);

// What a save may build on besides the file as it is now: the last good
// bytes of the same path (empty: none), the week a file created anew gets
// when there are none, whether a missing file may be created, and the
// message of a save that is refused.
struct SaveBase
{
    QByteArray lastGood;
    Schedule newFileWeek = builtinSchedule();
    bool mayCreate = true;
    // False: nothing of the file has been read, so only a missing one is
    // written; one found there is not edited (WriteError, SaveFailure::Write).
    bool mayEdit = true;
    QString refusal; // empty: writeErrorMessage(path)
};

// Why a save did not happen, beside its message.
enum class SaveFailure {
    Write,   // the write itself failed (a lock, a full disk, no rights)
    Refused, // nothing good to build on: the file damaged and never read well
    Missing, // the file is not there and base.mayCreate was false
};

// The one save of an edit: applies edit to the file's current bytes when
// they pass holdsSchedule(); else to base.lastGood; else, for a file that
// holds nothing damaged (no NUL byte, every line a header, a key, a comment
// or blank), to the current bytes; else refuses (WriteError with
// base.refusal). A missing file is built from base.lastGood, or from
// base.newFileWeek, when base.mayCreate. Through rewriteFile, changing no
// byte the edit does not touch. Returns the bytes written. So no save ever
// writes 23:59:00 for a day it could not read.
QByteArray saveFileEdit(const QString &path, const SaveBase &base, const std::function<void(Profile &)> &edit);

// No file: the built-in schedule. A file that exists but cannot be read, or
// is larger than kMaxScheduleFileSize, counts as empty. Never creates the
// file, never fails. seen, when given, gets the stamp of what was read.
Schedule loadSchedule(const QString &path, FileStamp *seen = nullptr);

// Writes all 84 entries into the file, changing no other byte of it, and
// replaces the file in one step, so that it is either wholly old or wholly
// new, through rewriteFile(). Throws WriteError ("Unable to write to
// <path>") when the file cannot be written, or it or the result is larger
// than kMaxScheduleFileSize; the file is then left as it was.
//
// With seen and a row: when the file's bytes are no longer those seen
// records, someone else changed the file, and every row but that one is
// written as the file has it now rather than as schedule has it. Returns the
// schedule written; seen then records the bytes written, and written, when
// given, gets them.
Schedule saveSchedule(const QString &path, const Schedule &schedule, FileStamp *seen = nullptr, int row = -1,
                      QByteArray *written = nullptr);

// The program's own section, [Kavrel], beside the week: the bell offset
// (铃声偏移, signed whole seconds), the swapped day (今天按, "2026-12-26,1")
// and the school file this computer follows (学校课表, a path as the user
// wrote it).
QString programSection();
QString bellOffsetKey();
QString daySwapKey();
QString schoolFileKey();
// 教室: the room this computer stands in, as a URL's looks report it.
QString roomKey();

// The countdown window's size step (大小, "1" .. "4") and place (位置, "右下",
// "左下", "上中").
QString sizeStepKey();
QString windowPlaceKey();
// 白板模式: "1" on; anything else, or no key, off.
QString boardModeKey();

// The chime at each period end (提示音, "1" on), its WAV file (提示音文件, a
// path as the user chose it; empty: the built-in chime) and the quiet lesson
// (安静上课, minutes; 0 off).
QString chimeKey();
QString chimeFileKey();
QString quietLessonKey();

// How the choices are stored: "1" .. "4"; "右下", "左下", "上中". Anything
// else (after trimming blanks) reads as 1 and as 右下.
QString formatSizeStep(int step);
int parseSizeStep(QStringView text);
QString formatWindowPlace(WindowPlace place);
WindowPlace parseWindowPlace(QStringView text);
QString formatBoardMode(bool on);
bool parseBoardMode(QStringView text);

struct WindowChoice
{
    int sizeStep = 1;
    WindowPlace place = WindowPlace::BottomRight;
};

// Values that cannot be read count as 标准 in the bottom-right corner.
WindowChoice windowChoiceFromProfile(const Profile &profile);
// No file, or one that cannot be read: 标准, bottom right. Never fails.
WindowChoice loadWindowChoice(const QString &path);

// Values that cannot be read count as no offset and no swap.
BellSettings bellSettingsFromProfile(const Profile &profile);
// No file, or one that cannot be read: no offset, no swap. Never fails.
BellSettings loadBellSettings(const QString &path);

// Writes one key of the program's section, changing no other byte of the
// file, and replaces the file in one step through rewriteFile() as
// saveSchedule does. A file that does not exist yet gets the week first,
// exactly as saveSchedule writes it, so that creating it changes no
// schedule. Throws WriteError ("Unable to write to <path>") when the file
// cannot be written, or the result would be larger than
// kMaxScheduleFileSize; it is then left as it was. seen, when given and the file was as seen records it (or not there), then
// records the bytes written: the program's own change is nobody else's edit.
// A file someone else changed keeps the stamp it had, so that the next
// saveSchedule still takes their rows.
void saveProgramValue(const QString &path, const Schedule &week, QStringView key, QStringView value,
                      FileStamp *seen = nullptr);

// Applies edit to the file as it is on disk now, changing no byte it does not
// touch, through rewriteFile, under its lock, as saveSchedule does; a file that
// does not exist yet gets the week first. Returns the bytes written. Throws
// WriteError ("Unable to write to <path>") when the file cannot be written;
// it is then left as it was. seen, when given, then records the bytes
// written: everything in them is what the caller now knows of the file.
QByteArray editScheduleFile(const QString &path, const Schedule &week, const std::function<void(Profile &)> &edit,
                            FileStamp *seen = nullptr);
