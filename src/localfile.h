// SPDX-License-Identifier: MIT
// The local schedule file "Kavrel.ini" beside the program, as one owner: its
// path, its reads, the last good bytes with the stamp they came with, the
// program's own [Kavrel] values (each held here once, live), and every write
// of the file, each one save of an edit.
//
// Reads and writes run on the calling thread: the local file is on this
// computer's own disk. A look costs one stat and rides on the countdown's
// tick (tick()); a timer of its own takes over while no ticks come. What the
// countdown does with a change is the countdown's: the owner only says so
// (changed()).
#pragma once

#include "bell.h"
#include "calendar.h"
#include "placement.h"
#include "schedule.h"
#include "schedulefile.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class Profile;
class QTimer;

// The program's own values in [Kavrel].
struct ProgramValues
{
    int bellOffset = 0;  // 铃声偏移: seconds added to the computer's clock
    DaySwap swap;        // 今天按
    QString school;      // 学校课表: the school file's path or URL as the user wrote it; empty: none
    QString room;        // 教室: the room a URL's looks report; empty: the computer's name
    int sizeStep = 1;    // 大小
    WindowPlace place = WindowPlace::BottomRight; // 位置
    bool chime = false;  // 提示音: a chime at each period end
    QString chimeFile;   // 提示音文件: the chime's WAV as the user chose it; empty: the built-in one
    int quietMinutes = 0; // 安静上课: the minutes left from which seconds show; 0: off
    bool boardMode = false; // 白板模式

    friend bool operator==(const ProgramValues &a, const ProgramValues &b)
    {
        return a.bellOffset == b.bellOffset && a.swap == b.swap && a.school == b.school && a.room == b.room
            && a.sizeStep == b.sizeStep
            && a.place == b.place && a.chime == b.chime && a.chimeFile == b.chimeFile
            && a.quietMinutes == b.quietMinutes && a.boardMode == b.boardMode;
    }
    friend bool operator!=(const ProgramValues &a, const ProgramValues &b) { return !(a == b); }
};

// Takes one [Kavrel] value's text into values; a key of no value is passed
// over. A new value is a field above, a key function in schedulefile.h and
// one line in this function's table.
void takeProgramValue(ProgramValues &values, QStringView key, QStringView text);
// Every value of the profile's program section; what cannot be read counts
// as the field's default.
ProgramValues programValuesFromProfile(const Profile &profile);

class LocalFile : public QObject
{
    Q_OBJECT

public:
    // How often the file is looked at, in ticks of the countdown (seconds).
    static constexpr int kLookTicks = 60;

    enum class State {
        Missing, // no file: the built-in week
        Read,    // read well (an empty or section-less file too)
        Failed,  // denied, locked, an I/O error, too large, or changing while read
    };
    // Why changed() was emitted.
    enum class Change { Read, Saved };

    // path empty: the schedule file beside the executable, as
    // scheduleFilePath() finds it on each use.
    explicit LocalFile(const QString &path = QString(), QObject *parent = nullptr);

    QString path() const;
    State state() const { return m_state; }
    bool readFailed() const { return m_state == State::Failed; }

    // The week, calendar and values come from these: the bytes of the last
    // read that succeeded, or of the last save. Empty with no file.
    const QByteArray &bytes() const { return m_bytes; }
    // What a save of an edit builds on, as far as it is known now: bytes(),
    // but while they fail the good-read rule after a good read of this path,
    // that read's (saveFileEdit() takes the rows it does not change from
    // those). What an editor shows, so that it shows what it will write.
    const QByteArray &editBytes() const;
    // The week the file gives as read: built-in without a file, every entry
    // 23:59:00 when it could not be read. And its calendar.
    const Schedule &week() const { return m_week; }
    const std::shared_ptr<const Calendar> &calendar() const { return m_calendar; }

    // Reads the file now; changed(Read) when what it gives differs, and
    // then true.
    bool read();
    // Takes what a read found; as read().
    bool take(const FileContents &contents);
    // Reads again when the file's size or time changed since it was last
    // read or written, or the last read failed. One stat otherwise.
    void refresh();
    // One tick of the countdown: refresh() once every kLookTicks.
    void tick();

    // The values live: as the file holds them, or as changed in this run.
    const ProgramValues &values() const { return m_values; }
    // Changes one value for this run at once, then writes it into the file.
    // Throws WriteError when it cannot be written: the value still holds
    // for this run.
    void setValue(QStringView key, QStringView text);
    // Changes one value for this run only, as setValue() does before it
    // writes.
    void holdValue(QStringView key, QStringView text) { takeProgramValue(m_values, key, text); }

    // The one save of an edit: saveFileEdit() with the last good bytes of
    // this path, the file's week for a new file; takes the bytes written and
    // says changed(Saved). Throws WriteError; nothing changes then.
    QByteArray save(const std::function<void(Profile &)> &edit);

signals:
    void changed(LocalFile::Change why);

private:
    // Takes bytes as the file's, keeping values set in this run that could
    // not be written unless the file's own changed.
    bool takeBytes(State state, const QByteArray &bytes, Change why);
    // The week, the calendar and the values from m_bytes, parsed once; then
    // the values set in this run that could not be stored.
    void takeContents();
    void takeUnstored();

    QString m_path;
    State m_state = State::Missing;
    QByteArray m_bytes;
    // Whether m_bytes hold a read that succeeded (kept across a failed
    // read).
    bool m_haveBytes = false;
    // The last bytes of this path that passed the good-read rule: what a
    // save builds on in place of a damaged file. The same data as m_bytes
    // but while the file read last is damaged.
    QByteArray m_lastGood;
    FileMark m_mark; // as last read or written
    Schedule m_week = builtinSchedule();
    std::shared_ptr<const Calendar> m_calendar = std::make_shared<Calendar>();
    ProgramValues m_values;
    std::vector<std::pair<QString, QString>> m_unstored; // key, text
    int m_ticks = 0;
    QTimer *m_timer = nullptr;
};
