// SPDX-License-Identifier: MIT
// The dialogs' one save: an edit of the file whose week and calendar the
// countdown follows (the school file while one is set, else the local
// file), made through that file's owner, the outcome shown on the dialog.
// 设置 and 日历 both save through here.
#pragma once

#include "schedulestore.h"
#include "schoolfile.h"

#include <QByteArray>
#include <QString>

#include <functional>

class Profile;
class QWidget;

// "学校课表只能由教务处修改" and "学校课表暂时无法写入，请稍后再试": what a
// failed save to the school file says under "Unable to write to <path>".
QString schoolDeniedLine();
QString schoolBusyLine();

class ScheduleSave
{
public:
    using Edit = std::function<void(Profile &)>;

    // dialog shows the errors and the question; a save still running when
    // it is gone reports nothing to it (the owner still takes what was
    // written).
    ScheduleSave(QWidget *dialog, ScheduleStore &store);

    // Applies edit. The local file's save runs here and now; the school
    // file's on a thread of its own, busy told true meanwhile and false
    // before anything else once it ends; a school file not there yet is
    // created only after a question naming it, 取消 by default. When the
    // save fails the error is shown and done is not called; otherwise done
    // gets the bytes written, which the file's owner has taken by then.
    void start(const Edit &edit, const std::function<void(bool busy)> &busy,
               const std::function<void(const QByteArray &written)> &done);

    // While true, the dialog must not close: what the save brings back
    // would be dropped with it, an error unseen.
    bool running() const { return m_running; }

private:
    void startSchool(const Edit &edit, bool mayCreate, const std::function<void(bool)> &busy,
                     const std::function<void(const QByteArray &)> &done);
    void showError(const QString &message);

    QWidget *m_dialog;
    ScheduleStore &m_store;
    bool m_running = false;
};
