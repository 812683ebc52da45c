// SPDX-License-Identifier: MIT
// The schedule the countdown follows.
#include "schedulestore.h"

#include "profile.h"

ScheduleRow ScheduleChange::rowBefore(QDate date, const DaySwap &swap) const
{
    return calendar ? calendar->rowOn(date, swap, week) : Calendar().rowOn(date, swap, week);
}

ScheduleStore::ScheduleStore(const QString &path, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_local(std::make_unique<LocalFile>(path))
    , m_school(std::make_unique<SchoolFile>(clock))
{
    connect(m_local.get(), &LocalFile::changed, this, [this](LocalFile::Change why) {
        recompute(why == LocalFile::Change::Saved ? ScheduleChange::Source::LocalSaved
                                                  : ScheduleChange::Source::LocalRead);
    });
    connect(m_school.get(), &SchoolFile::changed, this, [this](SchoolFile::Change why) {
        switch (why) {
        case SchoolFile::Change::Followed:
            recompute(ScheduleChange::Source::Followed);
            break;
        case SchoolFile::Change::Read:
            recompute(ScheduleChange::Source::SchoolRead);
            break;
        case SchoolFile::Change::Saved:
            recompute(ScheduleChange::Source::SchoolSaved);
            break;
        }
    });
}

void ScheduleStore::recompute(ScheduleChange::Source source)
{
    ScheduleChange change;
    change.source = source;
    change.week = endtimes;
    change.calendar = m_calendar;
    if (followsSchoolBytes()) {
        const Profile profile = Profile::fromBytes(m_school->bytes());
        endtimes = scheduleFromProfile(profile);
        m_calendar = std::make_shared<Calendar>(Calendar::fromProfile(profile));
    } else {
        endtimes = m_local->week();
        m_calendar = m_local->calendar();
    }
    emit changed(change);
}

void ScheduleStore::readFile()
{
    if (!m_local->read())
        recompute(ScheduleChange::Source::LocalRead);
}

void ScheduleStore::load(const FileContents &file)
{
    if (!m_local->take(file))
        recompute(ScheduleChange::Source::LocalRead);
}

ScheduleRow ScheduleStore::rowOn(QDate date, const DaySwap &swap) const
{
    return m_calendar->rowOn(date, swap, endtimes);
}

Schedule ScheduleStore::editWeek() const
{
    if (followsSchoolBytes() || m_local->editBytes() == m_local->bytes())
        return endtimes;
    return scheduleFromProfile(Profile::fromBytes(m_local->editBytes()));
}

void ScheduleStore::tick()
{
    m_local->tick();
    m_school->tick();
}

std::function<void(Profile &)> ScheduleStore::weekEdit(int row) const
{
    const Schedule week = endtimes;
    const QByteArray seen = followsSchoolBytes() ? m_school->bytes() : m_local->bytes();
    return [week, seen, row](Profile &profile) {
        const bool oneRow = row >= 0 && row < kWeekdays;
        // Someone else's rows win over the ones read or written here before;
        // the row saved is the caller's.
        if (oneRow && profile.toBytes() != seen)
            storeRow(profile, sectionName(row), week[static_cast<std::size_t>(row)]);
        else
            storeSchedule(profile, week);
    };
}

void ScheduleStore::refuseWhileUnread() const
{
    // What an editor shows came from a read that failed, or from an older
    // one: it is no base for a save, even should the file be free by now.
    if (m_local->readFailed())
        throw WriteError(writeErrorMessage(m_local->path()));
}

void ScheduleStore::save(int row)
{
    refuseWhileUnread();
    m_local->save(weekEdit(row));
}

void ScheduleStore::saveProgramValue(QStringView key, QStringView value)
{
    m_local->setValue(key, value);
}

QByteArray ScheduleStore::saveEdit(const std::function<void(Profile &)> &edit)
{
    refuseWhileUnread();
    return m_local->save(edit);
}

void ScheduleStore::followSchool(const QString &setting)
{
    QString path = schoolFilePath(setting);
    if (!schoolPathProblem(path).isEmpty())
        path.clear();
    m_school->follow(path);
}

FileContents ScheduleStore::followedContents() const
{
    FileContents contents;
    const QByteArray &bytes = followsSchoolBytes() ? m_school->bytes() : m_local->bytes();
    if (!bytes.isEmpty() || (!m_school->following() && m_local->state() == LocalFile::State::Read)) {
        contents.state = FileContents::State::Read;
        contents.bytes = bytes;
    } else if (!m_school->following() && m_local->state() == LocalFile::State::Failed) {
        contents.state = FileContents::State::Unreadable;
    }
    return contents;
}
