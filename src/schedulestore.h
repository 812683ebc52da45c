// SPDX-License-Identifier: MIT
// The schedule's one owner: the week the countdown follows (endtimes), the
// term's calendar with its timetables, the program's own values as the file
// holds them, and what is known of the file. Answers which row a date
// follows. Made once at start-up and handed to both windows; holds no
// widget. Where the bytes come from is apart from what they give: load()
// takes them as read, readFile() and the saves fetch and write them.
#pragma once

#include "bell.h"
#include "calendar.h"
#include "chime.h"
#include "schedule.h"
#include "schedulefile.h"

#include <QString>

#include <functional>

class Profile;

class ScheduleStore
{
public:
    // The file the store reads and writes; empty: the schedule file beside
    // the executable, as scheduleFilePath() finds it on each use.
    explicit ScheduleStore(const QString &path = QString());

    // The week the countdown follows, rows by weekday index: the design's
    // name, kept as the owner's. Without a file, the built-in week.
    Schedule endtimes = builtinSchedule();

    QString path() const;

    // Takes all it holds from what reading the file found: no file is the
    // built-in week and nothing else; a file that cannot be read is a week
    // of 23:59:00.
    void load(const FileContents &file);
    void readFile();

    const Calendar &calendar() const { return m_calendar; }
    // The program's own values as the file held them when last read.
    const BellSettings &settings() const { return m_settings; }
    const WindowChoice &windowChoice() const { return m_windowChoice; }
    const ChimeSettings &chimeSettings() const { return m_chime; }

    // The row the date follows, given a swap: see Calendar::rowOn.
    ScheduleRow rowOn(QDate date, const DaySwap &swap) const;

    // Writes endtimes to the file (saveSchedule, with the merge of rows
    // someone else changed when row is given). Throws WriteError; nothing
    // changes then.
    void save(int row = -1);
    // One key of the program's section. Throws WriteError.
    void saveProgramValue(QStringView key, QStringView value);
    // Applies edit to the file as it is now (editScheduleFile), then takes
    // everything from the bytes written, which it returns. Throws WriteError;
    // nothing changes then.
    QByteArray saveEdit(const std::function<void(Profile &)> &edit);

    // The school file followed (see schoolfile.h); empty: none. While one
    // is set and its bytes have been taken, the week and the calendar are
    // the school file's, also across readFile(); the program's values stay
    // the local file's, saveProgramValue() writes the local file, and a
    // local file it creates gets the local week, never the school's.
    void followSchool(const QString &path);
    QString schoolPath() const { return m_schoolPath; }
    // Takes the week and the calendar from a good read of the school file,
    // or from its copy.
    void takeSchool(const QByteArray &bytes);
    const QByteArray &schoolBytes() const { return m_schoolBytes; }
    // The file whose week and calendar are followed, as far as it is known
    // without reading a school file: the school bytes taken (none yet:
    // missing), else the local file as read now.
    FileContents followedContents() const;
    // A store aimed at the school file as this one has it, for a save
    // (save(), saveEdit()) on a thread of its own: it shares nothing with
    // this one. takeSchoolSave() then takes what that save wrote.
    ScheduleStore schoolWriter() const;
    void takeSchoolSave(const ScheduleStore &writer);

private:
    void loadBytes(const QByteArray &bytes);
    void applySchool();

    QString m_path;
    Calendar m_calendar;
    BellSettings m_settings;
    WindowChoice m_windowChoice;
    ChimeSettings m_chime;
    FileStamp m_seen; // the file as this store last read or wrote it
    Schedule m_localWeek = builtinSchedule(); // the local file's, while a school file is followed
    QString m_schoolPath;
    QByteArray m_schoolBytes; // empty: none taken yet
    FileStamp m_schoolSeen;   // the school file as last taken or written
};
