// SPDX-License-Identifier: MIT
// The schedule file "Kavrel.ini" beside the executable: the seven weekday
// sections [星期0]..[星期6], in each the keys 第0节..第11节 holding time text.
// Maps a Schedule onto a Profile and the Profile onto the disk.
#pragma once

#include "schedule.h"

#include <QString>

#include <stdexcept>

class Profile;

// A save that could not complete. Carries the message shown to the user.
class WriteError : public std::runtime_error
{
public:
    explicit WriteError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The file's full path, built anew from the executable's folder on each call.
QString scheduleFilePath();

QString sectionName(int row);  // 星期<row>
QString keyName(int column);   // 第<column>节

// Every entry the profile lacks, or holds as empty or malformed text, becomes
// 23:59:00.
Schedule scheduleFromProfile(const Profile &profile);
void storeSchedule(Profile &profile, const Schedule &schedule);

// No file: the built-in schedule. A file that exists but cannot be read
// counts as empty. Never creates the file, never fails.
Schedule loadSchedule(const QString &path);

// Writes all 84 entries into the file, changing no other byte of it, and
// replaces the file in one step, so that it is either wholly old or wholly
// new. Throws WriteError ("Unable to write to <path>") when the file cannot
// be written; the file is then left as it was.
void saveSchedule(const QString &path, const Schedule &schedule);
