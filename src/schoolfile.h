// SPDX-License-Identifier: MIT
// The school's schedule file on a shared folder, which every classroom
// follows: where the setting points, which reads of it may replace what a
// classroom follows, the last good copy "Kavrel.school.ini" beside the
// program, and the watcher that looks at the file off the user-interface
// thread.
//
// Nothing here opens, reads or even looks at the school file on the thread
// that calls it: a share that has gone away can hold an open for half a
// minute or more. What the countdown does with a read is the countdown's.
#pragma once

#include "schedule.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

class QTimer;

// "Kavrel.school.ini" beside the program.
QString schoolCopyPath();

// The setting made a full path: a relative one counts from the program's
// folder. Empty for an empty setting.
QString schoolFilePath(QStringView setting);

// Why path cannot be the school file (it is the local schedule file or the
// copy itself), as the message shown; empty when it can be.
QString schoolPathProblem(const QString &path);

// Why the setting cannot be kept in the local file: it names the program's
// own files (schoolPathProblem()), or the local file's encoding (GBK for a
// new file) cannot hold its characters. Empty when it can.
QString schoolSettingProblem(const QString &setting);
// Only the second: why a path cannot be kept in the local file's encoding.
QString settingEncodingProblem(const QString &setting);

// Whether a read of the school file may replace what is followed and the
// copy: at most kMaxScheduleFileSize bytes holding at least one weekday
// section with at least one readable time. An empty, zero-filled, cut or
// garbage file does not.
bool replacesCopy(const QByteArray &bytes);

// The week a good read holds, by the local file's rules; the school file's
// own [Kavrel] section means nothing to a classroom.
Schedule scheduleFromBytes(const QByteArray &bytes);

// What a look at the file goes by before it reads: whether it is there as a
// regular file, its size and its modification time.
struct SchoolFileMark
{
    bool isFile = false;
    qint64 size = -1;
    qint64 modifiedMs = 0;

    friend bool operator==(const SchoolFileMark &a, const SchoolFileMark &b)
    {
        return a.isFile == b.isFile && a.size == b.size && a.modifiedMs == b.modifiedMs;
    }
    friend bool operator!=(const SchoolFileMark &a, const SchoolFileMark &b) { return !(a == b); }
};

struct SchoolLook
{
    enum class Result {
        Unchanged, // the same mark as the last good read: not read again
        Good,      // read well: bytes hold the file
        Bad,       // missing, unreadable, changing while read, or not a schedule
    };
    Result result = Result::Bad;
    QByteArray bytes;
    SchoolFileMark mark;
};

// One look at the school file: its mark first; unless that equals since,
// the whole file read twice, the same size and bytes both times, and judged
// by replacesCopy(). Blocks as long as the file system does: never call it
// on the user-interface thread.
SchoolLook lookAtSchoolFile(const QString &path, const std::optional<SchoolFileMark> &since);

// Tests only: what a look does in place of lookAtSchoolFile(), to stand in
// for a share that hangs; an empty function puts the real one back.
using SchoolReader = std::function<SchoolLook(const QString &path, const std::optional<SchoolFileMark> &since)>;
void setSchoolReaderForTesting(SchoolReader reader);

// Writes the copy through the one write routine of every save (durable, in
// one step), with taken as its modification time: the copy's own time, the
// one the state line shows after a restart. Throws WriteError.
void writeSchoolCopy(const QByteArray &bytes, const QDateTime &taken);

// The copy as it lies beside the program, when it holds a schedule.
struct SchoolCopy
{
    QByteArray bytes;
    QDateTime taken;
};
std::optional<SchoolCopy> readSchoolCopy();

// Runs work on a thread of its own and hands its result to done on the
// owner's thread, unless the owner is gone by then. The thread is never
// waited for: one that hangs in the file system is left to end on its own
// (or with the process), holding only what it was given.
class OffThread
{
public:
    explicit OffThread(QObject *owner);
    ~OffThread();
    OffThread(const OffThread &) = delete;
    OffThread &operator=(const OffThread &) = delete;

    // False when no thread could be started; done is then never called.
    template <typename Result>
    bool run(std::function<Result()> work, std::function<void(const Result &)> done)
    {
        std::shared_ptr<Shared> shared = m_shared;
        try {
            std::thread([shared, work = std::move(work), done = std::move(done)] {
                const Result result = work();
                const std::lock_guard<std::mutex> lock(shared->mutex);
                if (shared->owner)
                    QMetaObject::invokeMethod(shared->owner, [done, result] { done(result); },
                                              Qt::QueuedConnection);
            }).detach();
        } catch (const std::system_error &) {
            return false;
        }
        return true;
    }

private:
    struct Shared
    {
        std::mutex mutex;
        QObject *owner = nullptr;
    };
    std::shared_ptr<Shared> m_shared;
};

// Looks at the school file at once when told to follow it, then every
// lookIntervalMs(), each look on a thread of its own; reports each finished
// look of the file it follows through looked(), on its own thread. A look
// still running when the next is due is not started again until it has
// ended. Being destroyed waits for no look.
//
// The looks ride on the countdown's once-a-second tick (tick()), so that
// they wake the program no more often than it wakes anyway; a timer of its
// own, a second later than a look is due, takes over while no ticks come
// (the countdown paused).
class SchoolWatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int kLookIntervalMs = 30000;
    // The interval, shortened for tests by the environment variable
    // KAVREL_SCHOOL_LOOK_MS (milliseconds, read at start).
    static int lookIntervalMs();

    explicit SchoolWatcher(QObject *parent = nullptr);
    ~SchoolWatcher() override;

    // An empty path stops looking. A new path is looked at from afresh.
    void follow(const QString &path);
    QString path() const { return m_path; }
    // Starts a look now, unless one is running.
    void lookNow();
    // One tick of the countdown: a look when one is due.
    void tick();
    bool looking() const { return m_looking; }

signals:
    void looked(const SchoolLook &look);

private:
    void finished(quint64 generation, const SchoolLook &look);

    QString m_path;
    QTimer *m_timer = nullptr;
    int m_ticks = 0; // since the last look was due
    bool m_looking = false;
    // A look started for an earlier path reports nothing.
    quint64 m_generation = 0;
    // The mark of the last good read, while the last look went well.
    std::optional<SchoolFileMark> m_since;
    OffThread m_thread {this};
};
