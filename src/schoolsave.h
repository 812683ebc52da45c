// SPDX-License-Identifier: MIT
// A dialog's save to the school file: the edit made on a writer of the
// store, off the user-interface thread, the outcome back on the dialog.
#pragma once

#include "schedulestore.h"
#include "schoolfile.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QWidget;

class SchoolSave
{
public:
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
    QWidget *m_dialog;
    ScheduleStore &m_store;
    bool m_running = false;
    OffThread m_thread;
};
