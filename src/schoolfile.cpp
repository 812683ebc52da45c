// SPDX-License-Identifier: MIT
// The school file: the rule for a good read, the look off the user-interface
// thread, the last good copy.
#include "schoolfile.h"

#include "schoolurl.h"

#include "platform.h"
#include "profile.h"
#include "schedulefile.h"
#include "timetext.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <condition_variable>

namespace {

SchoolReader &schoolReader()
{
    static SchoolReader reader;
    return reader;
}

// Compared as written, never on the disk: the school file may lie on a
// share that would hold the user-interface thread up.
bool samePath(const QString &a, const QString &b)
{
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity kCase = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity kCase = Qt::CaseSensitive;
#endif
    return QDir::cleanPath(QDir::fromNativeSeparators(a)).compare(QDir::cleanPath(QDir::fromNativeSeparators(b)), kCase)
        == 0;
}

// Whether a save failed for want of rights: the file, or its folder, is
// there and this user may not write it.
bool writeDenied(const QString &path)
{
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    return (file.exists() && !mayWrite(path)) || (QFileInfo(folder).isDir() && !mayWrite(folder));
}

} // namespace

QString schoolCopyPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Kavrel.school.ini"));
}

QString schoolCopySourcePath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Kavrel.school.source"));
}

QString schoolFilePath(QStringView setting)
{
    const QString text = setting.trimmed().toString();
    if (text.isEmpty())
        return QString();
    // Backslashes are separators on Windows alone; elsewhere they may be
    // part of a name.
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QDir::fromNativeSeparators(text)));
}

QString schoolPathProblem(const QString &path)
{
    const auto same = [&path](const QString &own) { return samePath(path, own); };
    if (same(scheduleFilePath()))
        return QStringLiteral("学校课表不能是本机课表 %1 本身").arg(QDir::toNativeSeparators(scheduleFilePath()));
    if (same(schoolCopyPath()) || same(schoolCopySourcePath()))
        return QStringLiteral("学校课表不能是学校课表的副本 %1").arg(QDir::toNativeSeparators(schoolCopyPath()));
    return QString();
}

QString schoolSettingProblem(const QString &setting)
{
    const QString problem = schoolPathProblem(schoolFilePath(setting));
    if (!problem.isEmpty())
        return problem;
    return settingEncodingProblem(setting);
}

QString settingEncodingProblem(const QString &setting)
{
    const FileContents local = readScheduleFile(scheduleFilePath());
    const Profile profile = Profile::fromBytes(local.state == FileContents::State::Read ? local.bytes : QByteArray());
    if (profile.encoding() != Profile::Encoding::Gbk)
        return QString();
    // GBK writes a character it lacks as '?': the path would name another file.
    const std::optional<QByteArray> bytes = encodeGbk(setting);
    if (!bytes || decodeGbk(*bytes) == setting)
        return QString();
    return QStringLiteral("本机课表 %1 的编码（GBK）存不下这个路径中的字：%2")
        .arg(QDir::toNativeSeparators(scheduleFilePath()), setting);
}

Schedule scheduleFromBytes(const QByteArray &bytes)
{
    return scheduleFromProfile(Profile::fromBytes(bytes));
}

SchoolLook lookAtSchoolFile(const QString &path, const std::optional<SchoolFileMark> &since)
{
    SchoolLook look;
    look.mark = FileMark::of(path);
    if (!look.mark.isFile) {
        // Not there, in a folder that is: perhaps not made yet.
        const QFileInfo info(path);
        if (!info.exists() && QFileInfo(info.absolutePath()).isDir())
            look.result = SchoolLook::Result::Missing;
        return look;
    }
    if (look.mark.size > kMaxScheduleFileSize)
        return look;
    if (since && *since == look.mark) {
        look.result = SchoolLook::Result::Unchanged;
        return look;
    }
    // A file being rewritten while it is read waits for the next look.
    FileMark read;
    const std::optional<QByteArray> bytes = readSettled(path, &read);
    if (!bytes || read != look.mark || !replacesCopy(*bytes))
        return look;
    look.result = SchoolLook::Result::Good;
    look.bytes = *bytes;
    return look;
}

void setSchoolReaderForTesting(SchoolReader reader)
{
    schoolReader() = std::move(reader);
}

namespace {

// What the record says of the copy's bytes: their SHA-256, the same in
// every run. Records written before named FileStamp's digest, whose hash
// Qt 6 seeds afresh in each process where the processor has AES
// instructions (so such a record never matched after a restart); one still
// counts where it matches, as it does under Qt 5.
QByteArray digestText(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

bool recordNames(const QByteArray &digest, const QByteArray &bytes)
{
    return digest == digestText(bytes) || digest == FileStamp::of(bytes).digest.toHex();
}

constexpr char kEtagRecord[] = "ETag: ";
constexpr char kLastModifiedRecord[] = "Last-Modified: ";

// A header's value as one line of the record: a server's line breaks would
// begin a record line of their own.
QByteArray oneLine(QByteArray value)
{
    value.replace('\r', ' ').replace('\n', ' ');
    return value;
}

} // namespace

void writeSchoolCopy(const QByteArray &bytes, const QDateTime &taken, const QString &path, const QByteArray &etag,
                     const QByteArray &lastModified)
{
    // The path and the digest on the first two lines, as every record has
    // had them; the validators after, each on a line of its own, so that
    // older records read as before and older readers of this one too.
    const QString source = isUrlSetting(path) ? path : QDir::toNativeSeparators(path);
    QByteArray record = source.toUtf8() + '\n' + digestText(bytes) + '\n';
    if (!etag.isEmpty())
        record += kEtagRecord + oneLine(etag) + '\n';
    if (!lastModified.isEmpty())
        record += kLastModifiedRecord + oneLine(lastModified) + '\n';
    rewriteFile(schoolCopySourcePath(), [&record](const std::optional<QByteArray> &) { return record; });
    const QString copy = schoolCopyPath();
    rewriteFile(copy, [&bytes](const std::optional<QByteArray> &) { return bytes; });
    QFile file(copy);
    // The time is the copy's own; a file system that keeps none still has
    // the copy.
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime(taken.date(), taken.time()), QFileDevice::FileModificationTime);
}

std::optional<SchoolCopy> readSchoolCopy()
{
    const QString path = schoolCopyPath();
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    std::optional<QByteArray> bytes = readWholeFile(path);
    if (!bytes || !replacesCopy(*bytes))
        return std::nullopt;
    SchoolCopy copy {*bytes, info.lastModified(), QString(), QByteArray(), QByteArray()};
    if (QFileInfo(schoolCopySourcePath()).exists()) {
        // A record that names other bytes: the copy was cut off in the
        // middle of being replaced, and is no copy of any path.
        const std::optional<QByteArray> record = readWholeFile(schoolCopySourcePath());
        if (!record)
            return std::nullopt;
        const QList<QByteArray> lines = record->split('\n');
        if (lines.size() < 2 || lines.at(0).isEmpty() || !recordNames(lines.at(1), copy.bytes))
            return std::nullopt;
        copy.path = QString::fromUtf8(lines.at(0));
        for (qsizetype i = 2; i < lines.size(); ++i) {
            const QByteArray &line = lines.at(i);
            if (line.startsWith(kEtagRecord))
                copy.etag = line.mid(qsizetype(sizeof kEtagRecord) - 1);
            else if (line.startsWith(kLastModifiedRecord))
                copy.lastModified = line.mid(qsizetype(sizeof kLastModifiedRecord) - 1);
        }
    }
    return copy;
}

std::optional<SchoolCopy> readSchoolCopyOf(const QString &path)
{
    std::optional<SchoolCopy> copy = readSchoolCopy();
    if (!copy || copy->path.isEmpty())
        return copy;
    // A URL is the same only as written, scheme and case and all.
    const bool url = isUrlSetting(path) || isUrlSetting(copy->path);
    if (url ? copy->path != path : !samePath(copy->path, path))
        return std::nullopt;
    return copy;
}

namespace {

// The threads OffThread started that have not ended. Never destroyed: a
// thread left running at the program's end may still count itself out.
struct Workers
{
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
};

Workers &workers()
{
    static Workers *all = new Workers;
    return *all;
}

} // namespace

void OffThread::started()
{
    const std::lock_guard<std::mutex> lock(workers().mutex);
    ++workers().running;
}

void OffThread::ended()
{
    Workers &all = workers();
    const std::lock_guard<std::mutex> lock(all.mutex);
    --all.running;
    all.done.notify_all();
}

bool OffThread::waitForAll(int ms)
{
    Workers &all = workers();
    std::unique_lock<std::mutex> lock(all.mutex);
    return all.done.wait_for(lock, std::chrono::milliseconds(ms), [&all] { return all.running == 0; });
}

OffThread::OffThread(QObject *owner) : m_shared(std::make_shared<Shared>())
{
    m_shared->owner = owner;
}

OffThread::~OffThread()
{
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->owner = nullptr;
}

namespace {

int &lookAnswerMsForTesting()
{
    static int ms = 0;
    return ms;
}

} // namespace

void SchoolWatcher::setLookAnswerMsForTesting(int ms)
{
    lookAnswerMsForTesting() = ms;
}

int SchoolWatcher::lookIntervalMs()
{
    static const int interval = [] {
        bool ok = false;
        const int ms = qEnvironmentVariableIntValue("KAVREL_SCHOOL_LOOK_MS", &ok);
        return ok && ms > 0 ? ms : kLookIntervalMs;
    }();
    return interval;
}

SchoolWatcher::SchoolWatcher(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
    , m_answerTimer(new QTimer(this))
{
    m_answerTimer->setSingleShot(true);
    // A coarse timer may fall half a second early.
    m_answerTimer->setTimerType(Qt::PreciseTimer);
    connect(m_answerTimer, &QTimer::timeout, this, [this] {
        if (!m_looking)
            return;
        m_unanswered = true;
        emit lookUnanswered();
    });
    // A look is no deadline: the timer may fall late with the system's
    // other wake-ups.
    m_timer->setTimerType(Qt::VeryCoarseTimer);
    m_timer->setInterval(lookIntervalMs() + 1000);
    connect(m_timer, &QTimer::timeout, this, &SchoolWatcher::lookNow);
}

SchoolWatcher::~SchoolWatcher() = default;

void SchoolWatcher::follow(const QString &path)
{
    if (path == m_path && (path.isEmpty() || m_timer->isActive()))
        return;
    m_path = path;
    ++m_generation;
    m_since.reset();
    if (path.isEmpty()) {
        m_timer->stop();
        return;
    }
    lookNow();
}

void SchoolWatcher::forgetLook()
{
    ++m_generation;
    m_since.reset();
}

void SchoolWatcher::tick()
{
    if (m_path.isEmpty())
        return;
    if (++m_ticks * 1000 >= lookIntervalMs())
        lookNow();
}

void SchoolWatcher::lookNow()
{
    if (m_path.isEmpty())
        return;
    // The next look is due an interval from now, whether or not this one
    // can start.
    m_ticks = 0;
    m_timer->start();
    if (m_looking)
        return;
    const SchoolReader reader = schoolReader() ? schoolReader() : SchoolReader(lookAtSchoolFile);
    const QString path = m_path;
    const std::optional<SchoolFileMark> since = m_since;
    const quint64 generation = m_generation;
    m_looking = m_thread.run<SchoolLook>([reader, path, since] { return reader(path, since); },
                                         [this, generation](const SchoolLook &look) { finished(generation, look); });
    if (m_looking)
        m_answerTimer->start(lookAnswerMsForTesting() > 0 ? lookAnswerMsForTesting() : kLookAnswerMs);
}

void SchoolWatcher::finished(quint64 generation, const SchoolLook &look)
{
    m_looking = false;
    m_unanswered = false;
    m_answerTimer->stop();
    if (generation != m_generation) {
        // The path changed, or a save wrote the file, while this look ran:
        // the file is looked at again now.
        lookNow();
        return;
    }
    if (look.result == SchoolLook::Result::Good)
        m_since = look.mark;
    else if (look.result != SchoolLook::Result::Unchanged)
        m_since.reset();
    emit looked(look);
}

SchoolFile::SchoolFile(const Clock &clock, QObject *parent) : SchoolSource(parent), m_clock(clock), m_watcher(new SchoolWatcher(this))
{
    connect(m_watcher, &SchoolWatcher::looked, this, &SchoolFile::looked);
    // A share that does not answer is no share that answers well: the state
    // line says so while the look hangs, and the last good bytes are
    // followed as before.
    connect(m_watcher, &SchoolWatcher::lookUnanswered, this, [this] {
        if (!following())
            return;
        m_state.failing = true;
        emit stateChanged();
    });
}

void SchoolFile::follow(const QString &path)
{
    if (path == m_path)
        return;
    m_path = path;
    m_bytes.clear();
    m_state = SchoolState {};
    m_state.following = following();
    m_looked = false;
    m_copyRecorded = false;
    if (following()) {
        if (const std::optional<SchoolCopy> copy = readSchoolCopyOf(path)) {
            m_bytes = copy->bytes;
            m_state.taken = copy->taken;
            m_copyRecorded = !copy->path.isEmpty();
        }
    }
    m_watcher->follow(path);
    emit changed(Change::Followed);
    emit stateChanged();
}

SchoolFile::Access SchoolFile::access() const
{
    if (!following())
        return Access::None;
    if (!m_bytes.isEmpty())
        return Access::Known;
    if (!m_looked || m_watcher->looking())
        return Access::Reading;
    return m_lastLook == SchoolLook::Result::Missing ? Access::Missing : Access::Unreadable;
}

void SchoolFile::readForEdit()
{
    if (!following() || !m_bytes.isEmpty())
        return;
    m_watcher->lookNow();
    emit stateChanged();
}

void SchoolFile::looked(const SchoolLook &look)
{
    if (!following())
        return;
    m_looked = true;
    m_lastLook = look.result;
    m_state.failing = look.result == SchoolLook::Result::Bad || look.result == SchoolLook::Result::Missing;
    if (look.result == SchoolLook::Result::Good && look.bytes != m_bytes) {
        take(look.bytes, Change::Read);
        return;
    }
    // A copy that could not be written, or one that does not yet record
    // its path, is written again at each look that finds the file as
    // followed.
    if (!m_state.failing && !m_bytes.isEmpty() && (m_state.copyUnwritten || !m_copyRecorded))
        keepCopy();
    emit stateChanged();
}

void SchoolFile::take(const QByteArray &bytes, Change why)
{
    m_bytes = bytes;
    m_state.taken = m_clock.now();
    keepCopy();
    emit changed(why);
    emit stateChanged();
}

void SchoolFile::keepCopy()
{
    try {
        writeSchoolCopy(m_bytes, m_state.taken, m_path);
        m_state.copyUnwritten = false;
        m_copyRecorded = true;
    } catch (const WriteError &) {
        m_state.copyUnwritten = true;
    }
}

bool SchoolFile::save(QObject *context, const std::function<void(Profile &)> &edit, const Schedule &week,
                      bool mayCreate, const std::function<void(const SaveResult &)> &done, const SaveStop &stop)
{
    const QString path = m_path;
    SaveBase base;
    base.lastGood = m_bytes;
    base.newFileWeek = week;
    base.mayCreate = mayCreate;
    // Saving on no read of this path is only making the file.
    base.mayEdit = !m_bytes.isEmpty();
    base.refusal = writeErrorMessage(path) + QLatin1Char('\n') + schoolUnreadableMessage(path);
    const QPointer<QObject> guard(context);
    return m_thread.run<SaveResult>(
        [path, base, edit, stop] {
            const SaveStopScope stopping(stop);
            SaveResult result;
            try {
                result.written = saveFileEdit(path, base, edit);
                result.saved = true;
            } catch (const WriteError &error) {
                result.error = error.message();
                result.failure = error.failure();
                result.denied = error.failure() == SaveFailure::Write && writeDenied(path);
            }
            return result;
        },
        [this, path, guard, done](const SaveResult &result) {
            // Followed from another file by now: what was saved is no longer
            // what the countdown follows.
            if (result.saved && path == m_path) {
                m_watcher->forgetLook();
                take(result.written, Change::Saved);
            }
            // A file found where none was: read it, so that the editor
            // shows it before the next try.
            if (!result.saved && result.failure == SaveFailure::Write && path == m_path && m_bytes.isEmpty())
                m_watcher->lookNow();
            if (guard)
                done(result);
        });
}

QString SchoolFile::editNote() const
{
    switch (access()) {
    case Access::None:
    case Access::Known:
    case Access::Missing:
        break;
    case Access::Reading:
        return QStringLiteral("正在读取学校课表…");
    case Access::Unreadable:
        return schoolUnreadableMessage(m_path);
    }
    return QString();
}

QString SchoolFile::stateLine() const
{
    return schoolStateLine(m_state);
}

QString SchoolFile::where() const
{
    return QDir::toNativeSeparators(m_path);
}

QString schoolUnreadableMessage(const QString &path)
{
    return QStringLiteral("学校课表无法读取：") + QDir::toNativeSeparators(path);
}
