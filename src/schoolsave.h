// SPDX-License-Identifier: MIT
// A dialog's save to the school file: the edit made on a writer of the
// store, off the user-interface thread, the outcome back on the dialog.
#pragma once

#include "schedulestore.h"
#include "schoolfile.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QTimer;
class QWidget;

// A save not finished within answerMs() (a share that stopped answering
// holds a write for as long as its client waits) is given up: the dialog is
// told "保存未完成，结果未知" and may close, and the save starts no rename
// from then on. One already sent may still land; the next look at the
// school file shows what the share holds.
class SchoolSave
{
public:
    static constexpr int kAnswerMs = 20000;
    static int answerMs();
    // Tests only: another time than kAnswerMs; 0 puts it back.
    static void setAnswerMsForTesting(int ms);

    // dialog shows the errors and owns the thread's result: a save still
    // running when it is gone reports nothing.
    SchoolSave(QWidget *dialog, ScheduleStore &store);

    // Runs edit on the store's schoolWriter() on a thread of its own, busy
    // told true meanwhile and false before anything else once it ends. When
    // edit throws WriteError, or no thread can be started, the error is
    // shown and done is not called; otherwise the store takes what was
    // written (when it still follows the same school file), the countdown
    // looks at the file again, and done gets what edit returned.
    void start(std::function<QByteArray(ScheduleStore &writer)> edit, std::function<void(bool busy)> busy,
               std::function<void(const QByteArray &written)> done);

    // While true, the dialog must not close: what the save brings back
    // would be dropped with it, an error unseen.
    bool running() const { return m_running; }

private:
    void giveUp();

    QWidget *m_dialog;
    ScheduleStore &m_store;
    bool m_running = false;
    std::function<void(bool busy)> m_busy;
    // The running save's: set once it is given up, read by its thread.
    std::shared_ptr<std::atomic<bool>> m_givenUp;
    QTimer *m_answerTimer;
    OffThread m_thread;
};
