// SPDX-License-Identifier: MIT
// The save lock: made only when absent, judged by what is watched, never
// left in the way.
#include "savelock.h"

#include "platform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QSet>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {

// A lock file of ours is a few lines; anything longer is no lock of ours.
constexpr qint64 kMaxLockSize = 1024;
const QByteArray kFirstLine = QByteArrayLiteral("Kavrel save lock");

// Kept whole, not cut to milliseconds: two cut readings 1000 apart can be
// 999.1 ms apart in truth, and a lock watched "for a second" must have been.
std::chrono::steady_clock::time_point monotonicNow()
{
    return std::chrono::steady_clock::now();
}

// What this process knows of locks, shared by the saves of all its threads.
struct Registry
{
    std::mutex mutex;
    // The tokens of the locks a save of this process holds now.
    QSet<QByteArray> held;
    // For each lock path, what its file was when last judged, and since
    // when this process has seen it so.
    struct Watched
    {
        QByteArray identity;
        std::chrono::steady_clock::time_point since {};
    };
    QHash<QString, Watched> watched;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

struct Parsed
{
    qint64 pid = 0;
    QString host;
    QByteArray started;
    QByteArray token;
};

bool parse(const QByteArray &bytes, Parsed *parsed)
{
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() < 5 || lines.at(0) != kFirstLine)
        return false;
    bool ok = false;
    parsed->pid = lines.at(1).toLongLong(&ok);
    if (!ok || parsed->pid <= 0)
        return false;
    parsed->host = QString::fromUtf8(lines.at(2));
    parsed->started = lines.at(3);
    parsed->token = lines.at(4);
    return !parsed->token.isEmpty();
}

// What the file at path is now, as far as a judgement goes: its bytes (or
// that they cannot be read), size and time. Empty when there is no file.
QByteArray identityOf(const QString &path, QByteArray *bytes, bool *readable)
{
    QFile file(path);
    *readable = file.open(QIODevice::ReadOnly);
    if (*readable) {
        *bytes = file.read(kMaxLockSize + 1);
        *readable = file.error() == QFileDevice::NoError;
        file.close();
    }
    const QFileInfo info(path);
    if (!info.exists())
        return QByteArray();
    return QByteArray::number(info.size()) + ' ' + QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + ' '
        + (*readable ? QByteArray("r") + *bytes : QByteArray("-"));
}

bool isPresent(const QFileInfo &info)
{
    return info.exists() || info.isSymLink();
}

} // namespace

SaveLock::SaveLock(const QString &lockPath) : SaveLock(lockPath, Timing())
{
}

SaveLock::SaveLock(const QString &lockPath, Timing timing) : m_path(lockPath), m_timing(timing)
{
}

SaveLock::~SaveLock()
{
    unlock();
}

QByteArray SaveLock::contents(qint64 pid, const QString &host, const QByteArray &started, const QByteArray &token)
{
    return kFirstLine + '\n' + QByteArray::number(pid) + '\n' + host.toUtf8() + '\n' + started + '\n' + token + '\n';
}

bool SaveLock::tryCreate()
{
    if (m_token.isEmpty()) {
        const quint64 random[2] = {QRandomGenerator::system()->generate64(),
                                   QRandomGenerator::system()->generate64()};
        m_token = QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex();
        const qint64 pid = QCoreApplication::applicationPid();
        m_contents = contents(pid, QSysInfo::machineHostName(), processStartMark(pid), m_token);
    }
    // Held from before the file is there: another thread of this program
    // finding it must not take it for one no save holds.
    {
        const std::lock_guard<std::mutex> guard(registry().mutex);
        registry().held.insert(m_token);
    }
    QFile file(m_path);
    bool made = file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    if (made) {
        // Closed at once: a handle kept open on a share can keep the file
        // from being removed, by this program or by one taking it over.
        const bool written = file.write(m_contents) == m_contents.size();
        file.close();
        made = written && file.error() == QFileDevice::NoError;
        if (!made)
            QFile::remove(m_path);
    }
    if (!made) {
        const std::lock_guard<std::mutex> guard(registry().mutex);
        registry().held.remove(m_token);
    }
    return made;
}

SaveLock::Judgement SaveLock::judge(QByteArray *judged)
{
    // Each question to QFileInfo may be a look of its own, and another
    // program's lock may go and come between two: what is no regular file
    // counts only when a second look says so too.
    enum class Kind { None, File, Other };
    const auto kindNow = [this] {
        const QFileInfo info(m_path);
        if (info.isSymLink() || info.isDir())
            return Kind::Other;
        if (info.isFile())
            return Kind::File;
        return info.exists() ? Kind::Other : Kind::None;
    };
    Kind kind = kindNow();
    if (kind == Kind::Other)
        kind = kindNow();
    if (kind == Kind::None)
        return Judgement::Gone;
    if (kind == Kind::Other)
        return Judgement::NoLock;
    QByteArray bytes;
    bool readable = false;
    const QByteArray identity = identityOf(m_path, &bytes, &readable);
    if (identity.isEmpty())
        return Judgement::Gone;
    *judged = identity;

    Registry &known = registry();
    const std::lock_guard<std::mutex> guard(known.mutex);
    int staleMs = m_timing.oddStaleMs;
    Parsed lock;
    if (readable && parse(bytes, &lock)) {
        if (lock.host == QSysInfo::machineHostName()) {
            known.watched.remove(m_path);
            if (lock.pid == QCoreApplication::applicationPid())
                return known.held.contains(lock.token) ? Judgement::Held : Judgement::Stale;
            const QByteArray running = processStartMark(lock.pid);
            // A process that started after the lock was made only has the
            // id of the one that made it.
            if (running.isEmpty() || (running != "running" && !lock.started.isEmpty() && lock.started != "running"
                                      && running != lock.started))
                return Judgement::Stale;
            return Judgement::Held;
        }
        staleMs = m_timing.foreignStaleMs;
    }
    const auto now = monotonicNow();
    Registry::Watched &watched = known.watched[m_path];
    if (watched.identity != identity) {
        watched.identity = identity;
        watched.since = now;
    }
    return now - watched.since >= std::chrono::milliseconds(staleMs) ? Judgement::Stale : Judgement::Held;
}

bool SaveLock::lock(int waitMs, const std::function<bool()> &stop)
{
    if (m_locked)
        return true;
    constexpr unsigned long kLongestPauseMs = 16;
    QElapsedTimer waited;
    waited.start();
    unsigned long pause = 1;
    constexpr int kUncreatableTries = 3;
    int uncreatable = 0;
    const auto taken = [this] {
        const std::lock_guard<std::mutex> guard(registry().mutex);
        registry().watched.remove(m_path);
        m_locked = true;
        return true;
    };
    for (;;) {
        if (stop && stop())
            return false;
        if (tryCreate())
            return taken();
        QByteArray judged;
        switch (judge(&judged)) {
        case Judgement::Gone:
            // Gone since the create failed: let go meanwhile, or a create that
            // fails for another reason (a folder this user cannot write). Seen
            // so a few times in a row, it is the latter; once can be another
            // program's lock going between the two.
            if (tryCreate())
                return taken();
            if (!isPresent(QFileInfo(m_path))) {
                if (++uncreatable >= kUncreatableTries)
                    return false;
            }
            break;
        case Judgement::NoLock:
            return false;
        case Judgement::Stale: {
            uncreatable = 0;
            // Looked at once more right before it goes, so that a lock another
            // program made meanwhile in a stale one's place is not removed.
            QByteArray bytes;
            bool readable = false;
            if (identityOf(m_path, &bytes, &readable) == judged && !QFile::remove(m_path)) {
                // Windows removes no read-only file; elsewhere the file's own
                // permissions do not matter to its removal.
                QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ReadUser | QFileDevice::WriteUser);
                QFile::remove(m_path);
            }
            if (tryCreate())
                return taken();
            break;
        }
        case Judgement::Held:
            uncreatable = 0;
            break;
        }
        if (waited.hasExpired(waitMs))
            return false;
        QThread::msleep(pause);
        pause = std::min(pause * 2, kLongestPauseMs);
    }
}

void SaveLock::unlock()
{
    if (!m_locked)
        return;
    m_locked = false;
    QFile file(m_path);
    const auto stillOurs = [&file, this] {
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const bool ours = file.read(kMaxLockSize + 1) == m_contents;
        file.close();
        return ours;
    };
    // Another program that took it over as stale has a lock of its own there.
    if (stillOurs()) {
        // A moment's refusal (another program reading the lock on a share,
        // a virus scanner) passes; one that lasts leaves a lock any save
        // takes over: emptied, or, where that fails too, a lock no save of
        // this program holds.
        constexpr int kRemoveTriesMs = 1000;
        QElapsedTimer tried;
        tried.start();
        while (!QFile::remove(m_path) && QFileInfo::exists(m_path) && !tried.hasExpired(kRemoveTriesMs))
            QThread::msleep(10);
        if (QFileInfo::exists(m_path) && stillOurs() && file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.close();
    }
    const std::lock_guard<std::mutex> guard(registry().mutex);
    registry().held.remove(m_token);
}
