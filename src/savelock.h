// SPDX-License-Identifier: MIT
// The lock one save of a schedule file at a time holds: the file
// "Kavrel.ini.lock" beside it, made only when absent, removed when the save
// is done. Written for a shared folder as much as for a local disk: it
// keeps no handle open while held, judges a lock left behind by what it can
// watch rather than by time stamps (a share's clock is the server's), and a
// lock it cannot remove stays takeable, so that no leftover refuses later
// saves.
//
// What a lock file found in the way means:
// - one of this computer's, whose program still runs (frozen included):
//   held, waited for;
// - one of this computer's whose program has ended, or of this program
//   that no save of it holds any more: taken over at once;
// - one of another computer's: held, until this program has seen it stand
//   unchanged for foreignStaleMs (across saves: one save waits less long);
// - anything else (empty, as a program ended while making it leaves it;
//   cut, binary, huge, unreadable): taken over once it has stood unchanged
//   for oddStaleMs;
// - no regular file (a folder, a link, a device): no lock can be made, and
//   the save fails at once.
// Which save of the file the lock lets through is not this class's: it
// only excludes the others while held.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class SaveLock
{
public:
    struct Timing
    {
        int oddStaleMs = 1000;
        int foreignStaleMs = 30000;
    };

    explicit SaveLock(const QString &lockPath);
    SaveLock(const QString &lockPath, Timing timing);
    ~SaveLock();
    SaveLock(const SaveLock &) = delete;
    SaveLock &operator=(const SaveLock &) = delete;

    // Takes the lock, waiting up to waitMs for a holder to let it go.
    // False when it could not be had in that time, when no lock file can be
    // made there at all (a folder this user cannot write, a folder in the
    // lock's place), or as soon as stop, asked between tries, says true.
    bool lock(int waitMs, const std::function<bool()> &stop = {});
    // Removes the lock file when it is still this lock's. One that cannot
    // be removed is emptied instead where it can be, and in any case no
    // longer counts as held: the next save takes it over.
    void unlock();
    bool isLocked() const { return m_locked; }

    QString path() const { return m_path; }

    // The text a lock file holds: the program, its process id, the
    // computer's name, the process's start mark (processStartMark()) and a
    // token of this lock alone.
    static QByteArray contents(qint64 pid, const QString &host, const QByteArray &started, const QByteArray &token);

private:
    enum class Judgement { Held, Stale, NoLock, Gone };
    // judged gets what the file was when judged.
    Judgement judge(QByteArray *judged);
    bool tryCreate();

    QString m_path;
    Timing m_timing;
    QByteArray m_token;
    QByteArray m_contents;
    bool m_locked = false;
};
