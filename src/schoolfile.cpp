// SPDX-License-Identifier: MIT
// The school file: the rule for a good read, the look off the user-interface
// thread, the last good copy.
#include "schoolfile.h"

#include "platform.h"
#include "profile.h"
#include "schedulefile.h"
#include "timetext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

SchoolReader &schoolReader()
{
    static SchoolReader reader;
    return reader;
}

// The whole file, or nullopt when it cannot be read as a regular file of at
// most kMaxScheduleFileSize bytes. Reads one byte past the limit, so that a
// file growing while it is read is caught as well.
std::optional<QByteArray> readRegularFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(kMaxScheduleFileSize + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxScheduleFileSize)
        return std::nullopt;
    return bytes;
}

SchoolFileMark markOf(const QString &path)
{
    const QFileInfo info(path);
    SchoolFileMark mark;
    mark.isFile = info.isFile();
    if (mark.isFile) {
        mark.size = info.size();
        mark.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    }
    return mark;
}

} // namespace

QString schoolCopyPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Kavrel.school.ini"));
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
    // Compared as written, never on the disk: the school file may lie on a
    // share that would hold the user-interface thread up.
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity kCase = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity kCase = Qt::CaseSensitive;
#endif
    const QString given = QDir::cleanPath(QDir::fromNativeSeparators(path));
    const auto same = [&given](const QString &own) { return given.compare(QDir::cleanPath(own), kCase) == 0; };
    if (same(scheduleFilePath()))
        return QStringLiteral("学校课表不能是本机课表 %1 本身").arg(QDir::toNativeSeparators(scheduleFilePath()));
    if (same(schoolCopyPath()))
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

bool replacesCopy(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxScheduleFileSize)
        return false;
    const Profile profile = Profile::fromBytes(bytes);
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

Schedule scheduleFromBytes(const QByteArray &bytes)
{
    return scheduleFromProfile(Profile::fromBytes(bytes));
}

SchoolLook lookAtSchoolFile(const QString &path, const std::optional<SchoolFileMark> &since)
{
    SchoolLook look;
    look.mark = markOf(path);
    if (!look.mark.isFile || look.mark.size > kMaxScheduleFileSize)
        return look;
    if (since && *since == look.mark) {
        look.result = SchoolLook::Result::Unchanged;
        return look;
    }
    // A file being rewritten while it is read reads differently the second
    // time, or has another size; either way it waits for the next look.
    const std::optional<QByteArray> first = readRegularFile(path);
    if (!first)
        return look;
    const std::optional<QByteArray> second = readRegularFile(path);
    if (!second || *second != *first || !replacesCopy(*first))
        return look;
    look.result = SchoolLook::Result::Good;
    look.bytes = *first;
    return look;
}

void setSchoolReaderForTesting(SchoolReader reader)
{
    schoolReader() = std::move(reader);
}

void writeSchoolCopy(const QByteArray &bytes, const QDateTime &taken)
{
    const QString path = schoolCopyPath();
    rewriteFile(path, [&bytes](const std::optional<QByteArray> &) { return bytes; });
    QFile file(path);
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
    std::optional<QByteArray> bytes = readRegularFile(path);
    if (!bytes || !replacesCopy(*bytes))
        return std::nullopt;
    return SchoolCopy {*bytes, info.lastModified()};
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

int SchoolWatcher::lookIntervalMs()
{
    static const int interval = [] {
        bool ok = false;
        const int ms = qEnvironmentVariableIntValue("KAVREL_SCHOOL_LOOK_MS", &ok);
        return ok && ms > 0 ? ms : kLookIntervalMs;
    }();
    return interval;
}

SchoolWatcher::SchoolWatcher(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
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
}

void SchoolWatcher::finished(quint64 generation, const SchoolLook &look)
{
    m_looking = false;
    if (generation != m_generation) {
        // The path changed while this look ran: the new one is looked at now.
        lookNow();
        return;
    }
    if (look.result == SchoolLook::Result::Good)
        m_since = look.mark;
    else if (look.result == SchoolLook::Result::Bad)
        m_since.reset();
    emit looked(look);
}
