// SPDX-License-Identifier: MIT
// The schedule the countdown follows.
#include "schedulestore.h"

#include "profile.h"

// Turns the good bytes of the local file, or of the school source while it has some, into one week
// and one calendar. Signals from the sources end in recompute(), which keeps the old pair in a
// ScheduleChange, computes the new one and then emits changed(). Saves go the other way:
// weekEdit() packs the week into an edit that the local file's owner applies. followSchool()
// chooses the source, and save() and saveEdit() are refused while a URL is followed or the last
// local read failed.
ScheduleRow ScheduleChange::rowBefore(QDate date, const DaySwap &swap) const
{
    // A change made without a calendar still answers, from an empty calendar and its own week.
    return calendar ? calendar->rowOn(date, swap, week) : Calendar().rowOn(date, swap, week);
}

ScheduleStore::ScheduleStore(const QString &path, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_local(std::make_unique<LocalFile>(path))
    , m_clock(clock)
    , m_school(std::make_unique<SchoolFile>(clock))
{
    connect(m_local.get(), &LocalFile::changed, this, [this](LocalFile::Change why) {
        recompute(why == LocalFile::Change::Saved ? ScheduleChange::Source::LocalSaved
                                                  : ScheduleChange::Source::LocalRead);
    });
    connect(m_school.get(), &SchoolSource::changed, this, &ScheduleStore::schoolChanged);
    connect(m_school.get(), &SchoolSource::stateChanged, this, &ScheduleStore::schoolStateChanged);
}

void ScheduleStore::schoolChanged(SchoolSource::Change why)
{
    switch (why) {
    case SchoolSource::Change::Followed:
        recompute(ScheduleChange::Source::Followed);
        break;
    case SchoolSource::Change::Read:
        recompute(ScheduleChange::Source::SchoolRead);
        break;
    case SchoolSource::Change::Saved:
        recompute(ScheduleChange::Source::SchoolSaved);
        break;
    }
}

void ScheduleStore::recompute(ScheduleChange::Source source)
{
    // The old week and calendar are copied out before either is overwritten. Replacing m_calendar
    // leaves the old Calendar alive through the shared pointer in change.
    ScheduleChange change;
    change.source = source;
    change.week = endtimes;
    change.calendar = m_calendar;
    // A school source that is followed but has no bytes yet leaves the local week in force.
    if (followsSchoolBytes()) {
        const Profile profile = Profile::fromBytes(school().bytes());
        endtimes = scheduleFromProfile(profile);
        m_calendar = std::make_shared<Calendar>(Calendar::fromProfile(profile));
    } else {
        endtimes = m_local->week();
        m_calendar = m_local->calendar();
    }
    // Emitted last, so that a listener finds the new row through rowOn() and the old one through
    // change.rowBefore().
    emit changed(change);
}

void ScheduleStore::readFile()
{
    // A false return brings the recompute here, so that the week is fresh after this call whatever
    // read() found.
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
    // The owner is picked anew at each tick: the URL's while one is followed, else the shared
    // folder's, even with no file set.
    school().tick();
}

std::function<void(Profile &)> ScheduleStore::weekEdit(int row) const
{
    // Week and bytes are captured by value, so the edit still writes what stood here when it was
    // made, even if endtimes changes before it runs.
    const Schedule week = endtimes;
    const QByteArray seen = followsSchoolBytes() ? school().bytes() : m_local->bytes();
    return [week, seen, row](Profile &profile) {
        // With row 3 and a file changed meanwhile, only section 星期3 is written; with row -1 all
        // seven are, changed or not.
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

void ScheduleStore::refuseWhileUrl() const
{
    // Nothing of a URL's schedule is this computer's to change, the local
    // file's rows included: they would show the moment the URL is let go.
    if (followsUrl())
        throw WriteError(schoolUrlEditNote());
}

void ScheduleStore::save(int row)
{
    refuseWhileUrl();
    refuseWhileUnread();
    m_local->save(weekEdit(row));
}

void ScheduleStore::saveProgramValue(QStringView key, QStringView value)
{
    // The store's two refusals do not apply here, so the program's own values can be set while a
    // URL is followed.
    m_local->setValue(key, value);
}

QByteArray ScheduleStore::saveEdit(const std::function<void(Profile &)> &edit)
{
    refuseWhileUrl();
    refuseWhileUnread();
    return m_local->save(edit);
}

void ScheduleStore::followSchool(const QString &setting)
{
    const std::optional<QUrl> url = schoolUrl(setting);
    QString path;
    // path stays empty for a URL or a path with a problem, and following an empty path means
    // following no file.
    if (!isUrlSetting(setting)) {
        path = schoolFilePath(setting);
        if (!schoolPathProblem(path).isEmpty())
            path.clear();
    }
    const bool wasUrl = followsUrl();
    const QString problem = schoolUrlProblem(setting);
    const bool problemChanged = problem != m_settingProblem;
    // Set before the sources are switched, as their signals may lead a listener to ask
    // schoolStateLine() at once.
    m_settingProblem = problem;
    // The one let go first, so that the week is never computed from both.
    if (url) {
        m_school->follow(QString());
        // Once made, the owner is kept when its URL is let go, so its signals are connected a
        // single time.
        if (!m_url) {
            m_url = std::make_unique<SchoolUrl>(m_clock);
            connect(m_url.get(), &SchoolSource::changed, this, &ScheduleStore::schoolChanged);
            connect(m_url.get(), &SchoolSource::stateChanged, this, &ScheduleStore::schoolStateChanged);
        }
        m_url->follow(*url, roomName(values().room));
    } else {
        if (m_url)
            m_url->follow(QUrl(), QString());
        m_school->follow(path);
    }
    if (wasUrl != followsUrl() || problemChanged)
        emit schoolStateChanged();
}

QString ScheduleStore::schoolStateLine() const
{
    const QString line = school().stateLine();
    return line.isEmpty() ? m_settingProblem : line;
}

FileContents ScheduleStore::followedContents() const
{
    FileContents contents;
    const bool following = school().following();
    const QByteArray &bytes = followsSchoolBytes() ? school().bytes() : m_local->bytes();
    // Empty bytes count as read only for a local file that was read and with no school source
    // followed. Good bytes kept from before a failed read also end here, not as Unreadable.
    if (!bytes.isEmpty() || (!following && m_local->state() == LocalFile::State::Read)) {
        contents.state = FileContents::State::Read;
        contents.bytes = bytes;
    } else if (!following && m_local->state() == LocalFile::State::Failed) {
        contents.state = FileContents::State::Unreadable;
    }
    return contents;
}
