// SPDX-License-Identifier: MIT
// The school's schedule file on a shared folder, which every classroom
// follows: where the setting points, which reads of it may replace what a
// classroom follows, the last good copy "Kavrel.school.ini" beside the
// program (with the record of the path it copies), the watcher that looks
// at the file off the user-interface thread, and SchoolFile, the file's one
// owner: its path, its last good bytes with the path they came from, its
// state, its copy and its saves.
//
// Nothing here opens, reads or even looks at the school file on the thread
// that calls it: a share that has gone away can hold an open for half a
// minute or more. What the countdown does with a read is the countdown's.
#pragma once

#include "bell.h"
#include "clock.h"
#include "schedule.h"
#include "schedulefile.h"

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

class Profile;
class QTimer;

// "Kavrel.school.ini" beside the program.
QString schoolCopyPath();
// "Kavrel.school.source" beside it: the path the copy was taken from and a
// digest of the copy's bytes, so that a copy is never taken for another
// file's.
QString schoolCopySourcePath();

// The setting made a full path: a relative one counts from the program's
// folder. Empty for an empty setting.
QString schoolFilePath(QStringView setting);

// "学校课表无法读取：<path>": what an editor says of a school file it cannot
// read, and a save it refuses for that.
QString schoolUnreadableMessage(const QString &path);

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
// copy: the good-read rule, holdsSchedule().
inline bool replacesCopy(const QByteArray &bytes)
{
    return holdsSchedule(bytes);
}

// The week a good read holds, by the local file's rules; the school file's
// own [Kavrel] section means nothing to a classroom.
Schedule scheduleFromBytes(const QByteArray &bytes);

using SchoolFileMark = FileMark;

struct SchoolLook
{
    enum class Result {
        Unchanged, // the same mark as the last good read: not read again
        Good,      // read well: bytes hold the file
        Bad,       // unreadable, changing while read, or not a schedule
        Missing,   // no file at the path, in a folder that is there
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

// Writes the copy of the school file at path through the one write routine
// of every save (durable, in one step), with taken as its modification
// time: the copy's own time, the one the state line shows after a restart.
// The record of its path is written first, naming the new bytes, so that a
// copy cut off between the two is no copy of any path. Throws WriteError.
// A copy of a URL also records the validators the server gave for its bytes
// (ETag, Last-Modified), each when there is one.
void writeSchoolCopy(const QByteArray &bytes, const QDateTime &taken, const QString &path,
                     const QByteArray &etag = QByteArray(), const QByteArray &lastModified = QByteArray());

// The copy as it lies beside the program, when it holds a schedule: the
// path it was taken from as recorded, or empty for a copy written before
// the record was kept.
struct SchoolCopy
{
    QByteArray bytes;
    QDateTime taken;
    QString path;
    QByteArray etag;         // as recorded with a URL's copy; empty with none
    QByteArray lastModified;
};
std::optional<SchoolCopy> readSchoolCopy();
// The copy when it is one of path: recorded so, or written before records
// were kept (which counts as the copy of the path set now, until the next
// good read records it).
std::optional<SchoolCopy> readSchoolCopyOf(const QString &path);

// Runs work on a thread of its own and hands its result to done on the
// owner's thread, unless the owner is gone by then. The thread is never
// waited for by its owner: one that hangs in the file system is left to end
// on its own, holding only what it was given. At the program's end,
// waitForAll() gives them a moment, and the program leaves those still
// running without meeting its static destruction (see Kavrel.cpp).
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
        started();
        try {
            std::thread([shared, work = std::move(work), done = std::move(done)] {
                const Result result = work();
                {
                    const std::lock_guard<std::mutex> lock(shared->mutex);
                    if (shared->owner)
                        QMetaObject::invokeMethod(shared->owner, [done, result] { done(result); },
                                                  Qt::QueuedConnection);
                }
                ended();
            }).detach();
        } catch (const std::system_error &) {
            ended();
            return false;
        }
        return true;
    }

    // Waits up to ms for every thread run() started to end; false when some
    // are still running then.
    static bool waitForAll(int ms);

private:
    struct Shared
    {
        std::mutex mutex;
        QObject *owner = nullptr;
    };
    static void started();
    static void ended();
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
//
// A look not answered within kLookAnswerMs (a share that stops answering
// holds a read for as long as its client waits, a minute or more) is
// reported through unanswered(), once, while it still hangs; its answer, if
// it ever comes, is reported through looked() as any other.
class SchoolWatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int kLookIntervalMs = 30000;
    static constexpr int kLookAnswerMs = 10000;
    // Tests only: another time than kLookAnswerMs for the looks started from
    // now on; 0 puts it back.
    static void setLookAnswerMsForTesting(int ms);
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
    // A look has been running longer than kLookAnswerMs.
    bool unanswered() const { return m_unanswered; }
    // After a save: a look running now, which may have read the file
    // before the save wrote it, reports nothing and is followed by a new
    // one; the next look reads the file whatever its mark.
    void forgetLook();

signals:
    void looked(const SchoolLook &look);
    void lookUnanswered();

private:
    void finished(quint64 generation, const SchoolLook &look);

    QString m_path;
    QTimer *m_timer = nullptr;
    // Runs only while a look does: no wake-up of its own otherwise.
    QTimer *m_answerTimer = nullptr;
    int m_ticks = 0; // since the last look was due
    bool m_looking = false;
    bool m_unanswered = false;
    // A look started for an earlier path, or before a save, reports
    // nothing.
    quint64 m_generation = 0;
    // The mark of the last good read, while the last look went well.
    std::optional<SchoolFileMark> m_since;
    OffThread m_thread {this};
};

// What the store and the editors ask of the school's schedule while one is
// followed, whatever holds it: a file on a shared folder (SchoolFile) or a
// file on a web server (SchoolUrl). The store follows one of them at a time
// and the windows ask it, never which kind it is; only saves are the shared
// folder's alone (SchoolFile::save()).
class SchoolSource : public QObject
{
    Q_OBJECT

public:
    enum class Change {
        Followed, // another source, or none: its copy or nothing
        Read,     // a look brought new bytes
        Saved,    // a save wrote new bytes
    };
    // What the file is to an editor now.
    enum class Access {
        None,       // nothing followed
        Known,      // a good read, a save or a copy of this source
        Reading,    // none of those yet, a look pending
        Missing,    // none of those; the last look found no file, in a folder that is there
        Unreadable, // none of those; the last look could not read it
    };

    using QObject::QObject;

    virtual bool following() const = 0;
    // The last good bytes: a good read, a save or the copy. Empty with none.
    virtual const QByteArray &bytes() const = 0;
    virtual const SchoolState &schoolState() const = 0;
    // The state line of the menu and the tool tip; empty while nothing is
    // followed.
    virtual QString stateLine() const = 0;
    virtual Access access() const = 0;
    // Whether an edit of the followed file can be saved from here.
    virtual bool takesEdits() const = 0;
    // What an editor shows in place of its fields while it cannot edit
    // them; empty while it can.
    virtual QString editNote() const = 0;
    // Where the file is, as the user reads it (the editors' save button
    // tells it); empty while nothing is followed.
    virtual QString where() const = 0;
    // Before an edit: a look now when there is nothing known of the file.
    virtual void readForEdit() = 0;
    virtual void lookNow() = 0;
    // One tick of the countdown: a look when one is due.
    virtual void tick() = 0;

signals:
    void changed(SchoolSource::Change why);
    // The state line or the access changed.
    void stateChanged();
};

// The school file's one owner. Follows the file at a path: starts on the
// copy of that path at once, then takes every good look (SchoolWatcher);
// saves an edit of it off the user-interface thread, building only on what
// was read well, and takes what it wrote at once. What the countdown does
// with a change is the countdown's: the owner only says so (changed()).
class SchoolFile : public SchoolSource
{
    Q_OBJECT

public:
    // What a save brought back.
    struct SaveResult
    {
        bool saved = false;
        QByteArray written;
        QString error;
        SaveFailure failure = SaveFailure::Write;
        bool denied = false; // the share refused for want of rights
    };

    explicit SchoolFile(const Clock &clock, QObject *parent = nullptr);

    // A full path (schoolFilePath()); empty: follows nothing.
    void follow(const QString &path);
    QString path() const { return m_path; }
    bool following() const override { return !m_path.isEmpty(); }
    // The last good bytes of path(): a good read, a save or its copy. Empty
    // with none.
    const QByteArray &bytes() const override { return m_bytes; }
    const SchoolState &state() const { return m_state; }
    const SchoolState &schoolState() const override { return m_state; }
    QString stateLine() const override;
    Access access() const override;
    bool takesEdits() const override { return following(); }
    // 正在读取学校课表…, 学校课表无法读取：path, or nothing.
    QString editNote() const override;
    QString where() const override;
    const SchoolWatcher *watcher() const { return m_watcher; }

    void lookNow() override { m_watcher->lookNow(); }
    void tick() override { m_watcher->tick(); }
    void readForEdit() override;

    // Applies edit to the file off the user-interface thread (saveFileEdit()
    // with the last good bytes, week for a file created anew, mayCreate for
    // a file not there); takes the bytes written when the same file is still
    // followed, keeps them as the copy, and hands the result to done on
    // this thread unless context is gone by then. False when no thread
    // could be started. stop, asked on that thread, gives the save up
    // (rewriteFile()).
    bool save(QObject *context, const std::function<void(Profile &)> &edit, const Schedule &week, bool mayCreate,
              const std::function<void(const SaveResult &)> &done, const SaveStop &stop = {});

private:
    void looked(const SchoolLook &look);
    // Takes bytes as the file's and keeps them as the copy.
    void take(const QByteArray &bytes, Change why);
    void keepCopy();

    const Clock &m_clock;
    QString m_path;
    QByteArray m_bytes;
    SchoolState m_state;
    SchoolLook::Result m_lastLook = SchoolLook::Result::Unchanged;
    bool m_looked = false; // a look of this path has ended
    bool m_copyRecorded = false; // the copy beside the program records this path
    SchoolWatcher *m_watcher = nullptr;
    OffThread m_thread {this};
};
