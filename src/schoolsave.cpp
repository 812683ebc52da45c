// SPDX-License-Identifier: MIT
#include "schoolsave.h"

#include "main.h"
#include "schedulefile.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QWidget>

#include <optional>

namespace {

// What a save to the school file brings back.
struct Outcome
{
    // Set only once edit has returned, so an empty writer marks a failed save and error then holds
    // the message.
    std::optional<ScheduleStore> writer;
    QByteArray written;
    QString error;
};

} // namespace

SchoolSave::SchoolSave(QWidget *dialog, ScheduleStore &store)
    : m_dialog(dialog)
    , m_store(store)
    , m_thread(dialog)
{
}

void SchoolSave::start(std::function<QByteArray(ScheduleStore &)> edit, std::function<void(bool)> busy,
                       std::function<void(const QByteArray &)> done)
{
    // The thread works on this writer and never touches m_store, which stays with the dialog's
    // thread.
    ScheduleStore writer = m_store.schoolWriter();
    const QString path = writer.path();
    m_running = true;
    busy(true);
    // The first function runs on the new thread, the second later on the dialog's thread, where
    // widgets and m_store may be used.
    const bool started = m_thread.run<Outcome>(
        [writer, edit]() mutable {
            Outcome outcome;
            try {
                outcome.written = edit(writer);
                // Taken after edit, so it carries the changes edit made.
                outcome.writer = writer;
            } catch (const WriteError &error) {
                outcome.error = error.message();
            }
            return outcome;
        },
        [this, path, busy, done](const Outcome &outcome) {
            // Cleared before any message box, whose nested event loop would otherwise run with the
            // dialog still held busy.
            m_running = false;
            busy(false);
            if (!outcome.writer) {
                QMessageBox::critical(m_dialog, QCoreApplication::applicationName(), outcome.error);
                return;
            }
            // Followed from another file by now: what was saved is no
            // longer what the countdown follows.
            if (path == m_store.schoolPath()) {
                m_store.takeSchoolSave(*outcome.writer);
                if (frm_main)
                    frm_main->lookAtSchoolFile();
            }
            // Reached even when the followed path has changed, since the save itself went through.
            done(outcome.written);
        });
    // The result function never runs in this case, so the busy state is undone here.
    if (!started) {
        m_running = false;
        busy(false);
        QMessageBox::critical(m_dialog, QCoreApplication::applicationName(), writeErrorMessage(path));
    }
}
