// SPDX-License-Identifier: MIT
#include "schoolsave.h"

#include "main.h"
#include "schedulefile.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace {

// What a save to the school file brings back.
struct Outcome
{
    std::optional<ScheduleStore> writer;
    QByteArray written;
    QString error;
};

} // namespace

namespace {

int &answerMsForTesting()
{
    static int ms = 0;
    return ms;
}

void lookAgain()
{
    if (frm_main)
        frm_main->lookAtSchoolFile();
}

} // namespace

int SchoolSave::answerMs()
{
    return answerMsForTesting() > 0 ? answerMsForTesting() : kAnswerMs;
}

void SchoolSave::setAnswerMsForTesting(int ms)
{
    answerMsForTesting() = ms;
}

SchoolSave::SchoolSave(QWidget *dialog, ScheduleStore &store)
    : m_dialog(dialog)
    , m_store(store)
    , m_answerTimer(new QTimer(dialog))
    , m_thread(dialog)
{
    m_answerTimer->setSingleShot(true);
    // A coarse timer may fall a second early.
    m_answerTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_answerTimer, &QTimer::timeout, dialog, [this] { giveUp(); });
}

void SchoolSave::giveUp()
{
    if (!m_running)
        return;
    m_givenUp->store(true);
    m_running = false;
    m_busy(false);
    QMessageBox::critical(m_dialog, QCoreApplication::applicationName(), QStringLiteral("保存未完成，结果未知"));
    lookAgain();
}

void SchoolSave::start(std::function<QByteArray(ScheduleStore &)> edit, std::function<void(bool)> busy,
                       std::function<void(const QByteArray &)> done)
{
    ScheduleStore writer = m_store.schoolWriter();
    const QString path = writer.path();
    const auto givenUp = std::make_shared<std::atomic<bool>>(false);
    m_givenUp = givenUp;
    m_busy = busy;
    m_running = true;
    busy(true);
    const bool started = m_thread.run<Outcome>(
        [writer, edit, givenUp]() mutable {
            const SaveStopScope stop([givenUp] { return givenUp->load(); });
            Outcome outcome;
            try {
                outcome.written = edit(writer);
                outcome.writer = writer;
            } catch (const WriteError &error) {
                outcome.error = error.message();
            }
            return outcome;
        },
        [this, path, busy, done, givenUp](const Outcome &outcome) {
            // Its outcome was told already: unknown. What it left on the
            // share is the next look's to find.
            if (givenUp->load()) {
                lookAgain();
                return;
            }
            m_answerTimer->stop();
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
                lookAgain();
            }
            done(outcome.written);
        });
    if (started) {
        m_answerTimer->start(answerMs());
    } else {
        m_running = false;
        busy(false);
        QMessageBox::critical(m_dialog, QCoreApplication::applicationName(), writeErrorMessage(path));
    }
}
