// SPDX-License-Identifier: MIT
// The schedule's owner.
#include "schedulestore.h"

#include "profile.h"

ScheduleStore::ScheduleStore(const QString &path)
    : m_path(path)
{
}

QString ScheduleStore::path() const
{
    return m_path.isEmpty() ? scheduleFilePath() : m_path;
}

void ScheduleStore::load(const FileContents &file)
{
    m_calendar = Calendar();
    m_settings = BellSettings();
    m_windowChoice = WindowChoice();
    m_seen = FileStamp();
    switch (file.state) {
    case FileContents::State::Missing:
        endtimes = builtinSchedule();
        return;
    case FileContents::State::Unreadable:
        endtimes = allLate();
        return;
    case FileContents::State::Read:
        loadBytes(file.bytes);
        return;
    }
}

void ScheduleStore::loadBytes(const QByteArray &bytes)
{
    const Profile profile = Profile::fromBytes(bytes);
    endtimes = scheduleFromProfile(profile);
    m_calendar = Calendar::fromProfile(profile);
    m_settings = bellSettingsFromProfile(profile);
    m_windowChoice = windowChoiceFromProfile(profile);
    m_seen = FileStamp::of(bytes);
}

void ScheduleStore::readFile()
{
    load(readScheduleFile(path()));
}

ScheduleRow ScheduleStore::rowOn(QDate date, const DaySwap &swap) const
{
    return m_calendar.rowOn(date, swap, endtimes);
}

void ScheduleStore::save(int row)
{
    QByteArray written;
    endtimes = saveSchedule(path(), endtimes, &m_seen, row, &written);
    // Someone else may have changed the calendar too: it is now as written.
    m_calendar = Calendar::fromProfile(Profile::fromBytes(written));
}

void ScheduleStore::saveProgramValue(QStringView key, QStringView value)
{
    ::saveProgramValue(path(), endtimes, key, value, &m_seen);
}

QByteArray ScheduleStore::saveEdit(const std::function<void(Profile &)> &edit)
{
    const QByteArray written = editScheduleFile(path(), endtimes, edit);
    loadBytes(written);
    return written;
}
