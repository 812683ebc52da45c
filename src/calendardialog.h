// SPDX-License-Identifier: MIT
// The dialog "日历", in which the office that plans the term keeps the
// calendar without a text editor: it lists [日历]'s lines in file order (the
// unrecognised marked 无法识别, those deciding today marked 今天), adds and
// removes lines, and sets a timetable's twelve times. It works on a copy of
// the file as it was when the dialog opened; 保存 applies the same changes
// to the file as it is on disk then, through the schedule's owner. 关闭 (or
// Esc, or the title bar) with changes not saved asks 保存 / 不保存 / 取消;
// times typed but not yet set (设定时间) count as changes. A timetable section
// not in the file yet starts from a weekday's row of the week, the weekday
// the section is for (Monday for 每天) unless the office chooses another.
// The countdown window re-aims after a save.
#pragma once

#include "calendar.h"
#include "profile.h"
#include "schedule.h"
#include "schoolsave.h"
#include "timefield.h"

#include <QDate>
#include <QDialog>

#include <array>
#include <functional>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;
class ScheduleStore;

class CalendarDialog : public QDialog
{
    Q_OBJECT

public:
    // today and the swap say which lines decide today.
    CalendarDialog(ScheduleStore &store, QDate today, const DaySwap &swap = DaySwap(), QWidget *parent = nullptr);

    // Adds the line the date and value fields give.
    void addLine();
    // Removes the selected line.
    void removeLine();
    // Writes the twelve time fields as the chosen timetable's section, and
    // says so beside the button; a name that cannot be one is refused,
    // saying so. false when nothing was set.
    bool setTimetable();
    // Applies the changes to the file; says "日历已保存", or the error.
    // While a school file is followed, that file, on a thread of its own:
    // the buttons wait meanwhile (saving()), and the followed calendar takes
    // the changes once the school file has them.
    void save();
    bool saving() const { return m_saving; }

    bool hasSaved() const { return m_saved; }
    bool hasUnsavedChanges() const { return !m_changes.isEmpty(); }
    // The time fields differ from what they were filled with: typed, not set.
    bool hasUnsetTimes() const;

    QTableView *lines = nullptr;
    QStandardItemModel *model = nullptr;
    QPushButton *removeButton = nullptr;
    QDateEdit *fromDate = nullptr;
    QDateEdit *toDate = nullptr;
    QLabel *fromWeekday = nullptr; // each date's weekday
    QLabel *toWeekday = nullptr;
    QComboBox *valueChoice = nullptr;
    QPushButton *addButton = nullptr;
    QComboBox *timetableName = nullptr;
    QComboBox *timetableDay = nullptr; // 每天, then 星期日 .. 星期六
    // The weekday (星期日 .. 星期六) whose row a section not in the file starts from.
    QComboBox *timetableStart = nullptr;
    QPushButton *timetableButton = nullptr;
    QLabel *timetableNote = nullptr; // what 设定时间 set
    QPushButton *saveButton = nullptr;
    QPushButton *closeButton = nullptr;
    TimeField *time(int column) const { return m_times.at(static_cast<std::size_t>(column)); }

    // Does not close while a save to the school file runs (Esc and the
    // title bar's close button included); asks first when changes are not
    // saved.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void apply(const std::function<void(Profile &)> &change);
    void startSave();
    void refresh();
    // The fields show the chosen timetable's section as it reads now.
    void showTimetable();
    // The followed file's bytes as the working copy.
    void takeFollowed();
    // Whose file it is, and whether it can be edited now: the school file
    // is edited only once something of it has been read.
    void updateAccess();
    void setSaving(bool saving);
    void saved(const QByteArray &written);

    ScheduleStore &m_store;
    QDate m_today;
    DaySwap m_swap;
    Profile m_working;
    // The followed bytes m_working was last taken from.
    QByteArray m_shown;
    Calendar m_calendar;
    QList<Profile::KeyLine> m_lines; // the calendar's lines as text, in the same order
    QList<std::function<void(Profile &)>> m_changes;
    std::array<TimeField *, kPeriods> m_times {};
    ScheduleRow m_shownTimes {}; // what showTimetable() filled the fields with
    bool m_closeWhenSaved = false;
    bool m_startApplies = false; // the section shown is not in the file: 新课表按 fills it
    bool m_saved = false;
    bool m_saving = false;
    QList<QPushButton *> m_enabledWhileIdle;
    bool m_editable = true;
    bool m_known = false; // the school file's access was Known at the last look at it
    QLabel *m_note = nullptr;
    ScheduleSave m_save {this, m_store};
};
