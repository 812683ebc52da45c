// SPDX-License-Identifier: MIT
// The dialog "日历", in which the office that plans the term keeps the
// calendar without a text editor: it lists [日历]'s lines in file order (the
// unrecognised marked 无法识别, those deciding today marked 今天), adds and
// removes lines, and sets a timetable's twelve times. It works on a copy of
// the file as it was when the dialog opened; 保存 applies the same changes
// to the file as it is on disk then, through the schedule's owner, and 关闭
// drops what was not saved. The countdown window re-aims after a save.
#pragma once

#include "calendar.h"
#include "profile.h"
#include "schedule.h"
#include "schoolsave.h"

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
class QTimeEdit;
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
    // Writes the twelve time fields as the chosen timetable's section; a
    // name that cannot be one is refused, saying so.
    void setTimetable();
    // Applies the changes to the file; says "日历已保存", or the error.
    // While a school file is followed, that file, on a thread of its own:
    // the buttons wait meanwhile (saving()), and the followed calendar takes
    // the changes once the school file has them.
    void save();
    bool saving() const { return m_saving; }

    bool hasSaved() const { return m_saved; }
    bool hasUnsavedChanges() const { return !m_changes.isEmpty(); }

    QTableView *lines = nullptr;
    QStandardItemModel *model = nullptr;
    QPushButton *removeButton = nullptr;
    QDateEdit *fromDate = nullptr;
    QDateEdit *toDate = nullptr;
    QComboBox *valueChoice = nullptr;
    QPushButton *addButton = nullptr;
    QComboBox *timetableName = nullptr;
    QComboBox *timetableDay = nullptr; // 每天, then 星期日 .. 星期六
    QPushButton *timetableButton = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *closeButton = nullptr;
    QTimeEdit *time(int column) const { return m_times.at(static_cast<std::size_t>(column)); }

    // Does not close while a save to the school file runs (Esc and the
    // title bar's close button included).
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void apply(const std::function<void(Profile &)> &change);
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
    Calendar m_calendar;
    QList<Profile::KeyLine> m_lines; // the calendar's lines as text, in the same order
    QList<std::function<void(Profile &)>> m_changes;
    std::array<QTimeEdit *, kPeriods> m_times {};
    bool m_saved = false;
    bool m_saving = false;
    QList<QPushButton *> m_enabledWhileIdle;
    bool m_editable = true;
    QLabel *m_note = nullptr;
    ScheduleSave m_save {this, m_store};
};
