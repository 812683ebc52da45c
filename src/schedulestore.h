// SPDX-License-Identifier: MIT
// The schedule the countdown follows, computed from the good bytes of the
// files' owners: the local file's (LocalFile) and, while one is set, the
// school's (a SchoolSource: the file on a shared folder, SchoolFile, or the
// one on a web server, SchoolUrl; never both). Holds the week (endtimes)
// and the term's calendar with its timetables, answers which row a date
// follows, and says when they change (changed()), with enough to tell
// whether a day's row did. Made once at start-up and handed to both
// windows; holds no widget.
//
// The URL's owner is made the first time a URL is followed: a program that
// follows none never loads the module that looks at one.
//
// The program's own values are the local file's (local().values()); the
// school file's own [Kavrel] section means nothing to a classroom.
#pragma once

#include "bell.h"
#include "calendar.h"
#include "clock.h"
#include "localfile.h"
#include "schedule.h"
#include "schedulefile.h"
#include "schoolfile.h"
#include "schoolurl.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Profile;

// What changed() carries: where the change came from, and the schedule as
// it was before it.
struct ScheduleChange
{
    enum class Source {
        LocalRead,   // the local file read again (changed on the disk, or readable again)
        LocalSaved,  // a save to the local file, or a value of the program's
        SchoolRead,  // a look at the school file (or URL) brought new bytes
        SchoolSaved, // a save to the school file
        Followed,    // another school file or URL followed, or none
    };
    Source source = Source::LocalRead;
    Schedule week;
    std::shared_ptr<const Calendar> calendar;

    // The row the date followed before the change.
    ScheduleRow rowBefore(QDate date, const DaySwap &swap) const;
};

class ScheduleStore : public QObject
{
    Q_OBJECT

public:
    // path: the local file (empty: the schedule file beside the executable);
    // clock: what the school file's copy is dated by.
    explicit ScheduleStore(const QString &path = QString(), const Clock &clock = systemClock(),
                           QObject *parent = nullptr);

    // The week the countdown follows, rows by weekday index: the design's
    // name, kept as the owner's. Computed anew from the owners' good bytes
    // at each change; saveini() writes it as it stands.
    Schedule endtimes = builtinSchedule();

    LocalFile &local() { return *m_local; }
    const LocalFile &local() const { return *m_local; }
    // The school's source the week and calendar come from while one is
    // followed: the URL's owner while a URL is set, else the school file's
    // (following nothing while none is set). What the windows ask.
    SchoolSource &school() { return followsUrl() ? static_cast<SchoolSource &>(*m_url) : *m_school; }
    const SchoolSource &school() const
    {
        return followsUrl() ? static_cast<const SchoolSource &>(*m_url) : *m_school;
    }
    // The shared folder's owner, the one that saves.
    SchoolFile &schoolFile() { return *m_school; }
    const SchoolFile &schoolFile() const { return *m_school; }
    // The URL's owner; null until a URL was first followed.
    const SchoolUrl *schoolUrlOwner() const { return m_url.get(); }
    bool followsUrl() const { return m_url && m_url->following(); }

    // The local file's path.
    QString path() const { return m_local->path(); }

    // Reads the local file now, and computes the week and calendar afresh.
    void readFile();
    // Takes what reading the local file found, as readFile().
    void load(const FileContents &file);

    const Calendar &calendar() const { return *m_calendar; }
    const ProgramValues &values() const { return m_local->values(); }

    // The row the date follows, given a swap: see Calendar::rowOn.
    ScheduleRow rowOn(QDate date, const DaySwap &swap) const;

    // The week an editor shows: endtimes, but while the local file's bytes
    // are damaged after a good read, the week of that read, which a save
    // builds on (LocalFile::editBytes()).
    Schedule editWeek() const;

    // One tick of the countdown: the owners' looks when due.
    void tick();

    // The edit that writes endtimes into the followed file's profile: all
    // of it when the file is still as this program last read or wrote it
    // (or without a row), else only the row given, every other row staying
    // as the file holds it now. Applied by a save, to the file's current
    // bytes or its last good ones (saveFileEdit()).
    std::function<void(Profile &)> weekEdit(int row) const;
    // Writes endtimes to the local file through weekEdit(). Throws
    // WriteError; nothing changes then. Like saveEdit(), refused while the
    // local file's last read failed.
    void save(int row = -1);
    // One [Kavrel] value: held for this run at once, then written. Throws
    // WriteError.
    void saveProgramValue(QStringView key, QStringView value);
    // The one save of an edit to the local file. Throws WriteError, also
    // while the file's last read failed: the bytes stay as they are.
    QByteArray saveEdit(const std::function<void(Profile &)> &edit);

    // The school URL the setting names (schoolUrl()), reporting the room
    // the local file's 教室 names (roomName()); else the school file it
    // names (schoolFilePath()); else none. A URL that is not http(s), or a
    // setting naming the program's own files, names none.
    void followSchool(const QString &setting);
    // The school source's state line; while a setting set by hand names a
    // URL that cannot be followed (ftp://…, no host), why, so that it does
    // not pass for no setting at all.
    QString schoolStateLine() const;
    QString schoolPath() const { return m_school->path(); }
    // Whether the week and calendar are the school's now.
    bool followsSchoolBytes() const { return school().following() && !school().bytes().isEmpty(); }
    // The bytes the week and calendar come from: the school file's while
    // they are followed, else the local file's as last read well (empty
    // without). The file whose week and calendar are followed.
    FileContents followedContents() const;

signals:
    void changed(const ScheduleChange &change);
    // The school source's state line or access changed, or another source
    // is followed.
    void schoolStateChanged();

private:
    void recompute(ScheduleChange::Source source);
    // Throws WriteError while the local file's last read failed.
    void refuseWhileUnread() const;
    // Throws WriteError while a URL is followed.
    void refuseWhileUrl() const;

    std::unique_ptr<LocalFile> m_local;
    void schoolChanged(SchoolSource::Change why);

    const Clock &m_clock;
    std::unique_ptr<SchoolFile> m_school;
    std::unique_ptr<SchoolUrl> m_url;
    QString m_settingProblem; // schoolUrlProblem() of the setting followed
    std::shared_ptr<const Calendar> m_calendar = std::make_shared<Calendar>();
};
