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
    m_chime = ChimeSettings();
    m_seen = FileStamp();
    switch (file.state) {
    case FileContents::State::Missing:
        endtimes = builtinSchedule();
        break;
    case FileContents::State::Unreadable:
        endtimes = allLate();
        break;
    case FileContents::State::Read:
        loadBytes(file.bytes);
        break;
    }
    m_localWeek = endtimes;
    applySchool();
}

void ScheduleStore::loadBytes(const QByteArray &bytes)
{
    const Profile profile = Profile::fromBytes(bytes);
    endtimes = scheduleFromProfile(profile);
    m_calendar = Calendar::fromProfile(profile);
    m_settings = bellSettingsFromProfile(profile);
    m_windowChoice = windowChoiceFromProfile(profile);
    m_chime = chimeSettingsFromProfile(profile);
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
    ::saveProgramValue(path(), m_schoolPath.isEmpty() ? endtimes : m_localWeek, key, value, &m_seen);
}

void ScheduleStore::followSchool(const QString &path)
{
    if (path == m_schoolPath)
        return;
    m_schoolPath = path;
    m_schoolBytes.clear();
    m_schoolSeen = FileStamp();
}

void ScheduleStore::takeSchool(const QByteArray &bytes)
{
    m_schoolBytes = bytes;
    m_schoolSeen = FileStamp::of(bytes);
    applySchool();
}

void ScheduleStore::applySchool()
{
    if (m_schoolPath.isEmpty() || m_schoolBytes.isEmpty())
        return;
    // The school's own [Kavrel] section is no business of this computer's.
    const Profile profile = Profile::fromBytes(m_schoolBytes);
    endtimes = scheduleFromProfile(profile);
    m_calendar = Calendar::fromProfile(profile);
}

FileContents ScheduleStore::followedContents() const
{
    if (m_schoolPath.isEmpty())
        return readScheduleFile(path());
    FileContents contents;
    if (!m_schoolBytes.isEmpty()) {
        contents.state = FileContents::State::Read;
        contents.bytes = m_schoolBytes;
    }
    return contents;
}

ScheduleStore ScheduleStore::schoolWriter() const
{
    ScheduleStore writer(m_schoolPath);
    writer.endtimes = endtimes;
    writer.m_calendar = m_calendar;
    writer.m_seen = m_schoolSeen;
    return writer;
}

void ScheduleStore::takeSchoolSave(const ScheduleStore &writer)
{
    endtimes = writer.endtimes;
    m_calendar = writer.m_calendar;
    m_schoolSeen = writer.m_seen;
}

QByteArray ScheduleStore::saveEdit(const std::function<void(Profile &)> &edit)
{
    const QByteArray written = editScheduleFile(path(), endtimes, edit);
    loadBytes(written);
    m_localWeek = endtimes;
    applySchool();
    return written;
}
