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

#include <atomic>
#include <functional>
#include <memory>

class Profile;
class QTimer;
class QWidget;

// "学校课表只能由教务处修改" and "学校课表暂时无法写入，请稍后再试": what a
// failed save to the school file says under "Unable to write to <path>".
QString schoolDeniedLine();
QString schoolBusyLine();

// A save to the school file not finished within answerMs() (a share that
// stopped answering holds a write for as long as its client waits) is
// given up: the dialog is told "保存未完成，结果未知" and may close, and the
// save starts no rename from then on. One already sent may still land; the
// owner takes what it wrote, and the next look at the school file shows what
// the share holds.
class ScheduleSave
{
public:
    static constexpr int kAnswerMs = 20000;
    static int answerMs();
    // Tests only: another time than kAnswerMs; 0 puts it back.
    static void setAnswerMsForTesting(int ms);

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
    void giveUp();

    QWidget *m_dialog;
    ScheduleStore &m_store;
    bool m_running = false;
    std::function<void(bool busy)> m_busy;
    // The running school save's: set once it is given up, read by its thread.
    std::shared_ptr<std::atomic<bool>> m_givenUp;
    QTimer *m_answerTimer;
};
