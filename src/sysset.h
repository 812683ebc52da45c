// SPDX-License-Identifier: MIT
// The schedule editor unit: the dialog Tfrm_sysset, in which the user sets
// the twelve period ends of one weekday at a time, and the loading and
// storing of the whole table (readini, saveini), which hand over to the
// schedule's owner and use nothing of the dialog's state.
#pragma once

#include "schedule.h"
#include "schedulefile.h"
#include "schedulestore.h"
#include "schoolsave.h"
#include "timefield.h"

#include <QDialog>

#include <array>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

class Tfrm_sysset : public QDialog
{
    Q_OBJECT

public:
    explicit Tfrm_sysset(ScheduleStore &store, QWidget *parent = nullptr);

    // Fills endtimes, and all else the store holds, from the schedule file,
    // or from the built-in schedule when there is none.
    void readini();
    // Writes all of endtimes to the schedule file. When the file changed
    // since this program last read or wrote it (a hand edit, a colleague, a
    // second Kavrel), every row but row is written as the file has it now,
    // and once the write has succeeded, put into endtimes as well; without a
    // row, all of endtimes is written. Throws WriteError when it cannot;
    // endtimes is then left as it was.
    void saveini(int row = -1);

    // While the store follows a school file, 保存 writes that file instead
    // of the local one, off the user-interface thread; the followed week
    // takes the row once the school file has it. This is true meanwhile, and
    // the buttons wait for it.
    bool saving() const { return m_saving; }

    void FormShow();
    void cb_wChange();
    void Button1Click();
    void Button2Click();

    // The time field of a column (t0..t11).
    TimeField *t(int column) const { return m_fields.at(static_cast<std::size_t>(column)); }

    QGroupBox *GroupBox1 = nullptr;
    QComboBox *cb_w = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;

    // Does not close while a save to the school file runs (the title bar's
    // close button included).
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Whose file it is, and whether it can be edited now: the school file
    // is edited only once something of it has been read.
    void updateAccess();
    void setSaving(bool saving);
    void reportSaved(int row);

    ScheduleStore &m_store;
    std::array<TimeField *, kPeriods> m_fields {};
    QLabel *m_note = nullptr;
    bool m_saving = false;
    bool m_editable = true;
    bool m_known = false; // the school file's access was Known at the last look at it
    ScheduleSave m_save {this, m_store};
};

extern Tfrm_sysset *frm_sysset;
