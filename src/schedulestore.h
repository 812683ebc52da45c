// SPDX-License-Identifier: MIT
// The schedule the countdown follows, computed from the good bytes of the
// files' owners: the local file's (LocalFile) and, while one is set, the
// school file's (SchoolFile). Holds the week (endtimes) and the term's
// calendar with its timetables, answers which row a date follows, and says
// when they change (changed()), with enough to tell whether a day's row did.
// Made once at start-up and handed to both windows; holds no widget.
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
        SchoolRead,  // a look at the school file brought new bytes
        SchoolSaved, // a save to the school file
        Followed,    // another school file followed, or none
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
    SchoolFile &school() { return *m_school; }
    const SchoolFile &school() const { return *m_school; }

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

    // The school file the setting names (schoolFilePath()), or none; a
    // setting naming the program's own files names none.
    void followSchool(const QString &setting);
    QString schoolPath() const { return m_school->path(); }
    // Whether the week and calendar are the school file's now.
    bool followsSchoolBytes() const { return m_school->following() && !m_school->bytes().isEmpty(); }
    // The bytes the week and calendar come from: the school file's while
    // they are followed, else the local file's as last read well (empty
    // without). The file whose week and calendar are followed.
    FileContents followedContents() const;

signals:
    void changed(const ScheduleChange &change);

private:
    void recompute(ScheduleChange::Source source);
    // Throws WriteError while the local file's last read failed.
    void refuseWhileUnread() const;

    std::unique_ptr<LocalFile> m_local;
    std::unique_ptr<SchoolFile> m_school;
    std::shared_ptr<const Calendar> m_calendar = std::make_shared<Calendar>();
};
