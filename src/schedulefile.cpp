// SPDX-License-Identifier: MIT
// The schedule on disk: reading never fails, writing is all or nothing.
#include "schedulefile.h"

#include "profile.h"
#include "timetext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

[[noreturn]] void failWriting(const QString &path)
{
    throw WriteError(QStringLiteral("Unable to write to %1").arg(QDir::toNativeSeparators(path)));
}

} // namespace

WriteError::WriteError(const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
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

Schedule scheduleFromProfile(const Profile &profile)
{
    Schedule schedule;
    for (int row = 0; row < kWeekdays; ++row) {
        const QString section = sectionName(row);
        for (int column = 0; column < kPeriods; ++column) {
            const std::optional<QString> text = profile.value(section, keyName(column));
            const std::optional<QTime> time = text ? parseTime(*text) : std::nullopt;
            schedule[row][column] = time.value_or(kLateEntry);
        }
    }
    return schedule;
}

void storeSchedule(Profile &profile, const Schedule &schedule)
{
    for (int row = 0; row < kWeekdays; ++row) {
        const QString section = sectionName(row);
        for (int column = 0; column < kPeriods; ++column)
            profile.setValue(section, keyName(column), formatTime(schedule[row][column]));
    }
}

Schedule loadSchedule(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return builtinSchedule();
    // Only a regular file is read: a folder, a pipe or a device at the path
    // counts as an empty file.
    if (!info.isFile())
        return allLate();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return allLate();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return allLate();
    return scheduleFromProfile(Profile::fromBytes(bytes));
}

void saveSchedule(const QString &path, const Schedule &schedule)
{
    QByteArray old;
    const QFileInfo info(path);
    if (info.exists()) {
        // A read-only file is refused here, before anything else: with a
        // writable folder the final rename alone would replace it.
        if (!info.isFile() || !info.isWritable())
            failWriting(path);
        // What cannot be read cannot be kept, so it is not overwritten either.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            failWriting(path);
        old = file.readAll();
        if (file.error() != QFileDevice::NoError)
            failWriting(path);
    }

    Profile profile = Profile::fromBytes(old);
    storeSchedule(profile, schedule);
    const QByteArray bytes = profile.toBytes();

    // The new content goes to a temporary file in the same folder, renamed
    // over the old one on commit. Writing in place is never done: it could
    // leave half a file behind.
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        failWriting(path);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        failWriting(path);
    }
    if (!file.commit())
        failWriting(path);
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

BellSettings bellSettingsFromProfile(const Profile &profile)
{
    BellSettings settings;
    if (const std::optional<QString> text = profile.value(programSection(), bellOffsetKey()))
        settings.offset = parseBellOffset(*text);
    if (const std::optional<QString> text = profile.value(programSection(), daySwapKey()))
        settings.swap = parseDaySwap(*text);
    return settings;
}

BellSettings loadBellSettings(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};
    return bellSettingsFromProfile(Profile::fromBytes(bytes));
}

void saveProgramValue(const QString &path, const Schedule &week, QStringView key, QStringView value)
{
    // Read and written as saveSchedule does; see there.
    QByteArray old;
    const QFileInfo info(path);
    const bool exists = info.exists();
    if (exists) {
        if (!info.isFile() || !info.isWritable())
            failWriting(path);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            failWriting(path);
        old = file.readAll();
        if (file.error() != QFileDevice::NoError)
            failWriting(path);
    }

    Profile profile = Profile::fromBytes(old);
    // A file without weekday sections reads as all 23:59:00.
    if (!exists)
        storeSchedule(profile, week);
    profile.setValue(programSection(), key, value);
    const QByteArray bytes = profile.toBytes();

    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        failWriting(path);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        failWriting(path);
    }
    if (!file.commit())
        failWriting(path);
}
