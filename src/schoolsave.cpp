// SPDX-License-Identifier: MIT
#include "schoolsave.h"

#include "schedulefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

// Carries one schedule edit at a time to its file and shows a failure on the dialog. start() picks
// the route: a local save has its outcome before start() returns, while a school save goes through
// startSchool() and answers later through a callback. That callback competes with a single-shot
// timer: if the timer fires first, giveUp() ends the save as unknown and sets a flag by which the
// late answer is recognised. m_running spans a school save from just before it is handed over
// until one of the two ends it.
QString schoolDeniedLine()
{
    return QStringLiteral("学校课表只能由教务处修改");
}

QString schoolBusyLine()
{
    return QStringLiteral("学校课表暂时无法写入，请稍后再试");
}

namespace {

int &answerMsForTesting()
{
    static int ms = 0;
    return ms;
}

} // namespace

int ScheduleSave::answerMs()
{
    // Zero or less means no override: after setAnswerMsForTesting(50) this gives 50, after 0 it
    // gives kAnswerMs again.
    return answerMsForTesting() > 0 ? answerMsForTesting() : kAnswerMs;
}

void ScheduleSave::setAnswerMsForTesting(int ms)
{
    answerMsForTesting() = ms;
}

ScheduleSave::ScheduleSave(QWidget *dialog, ScheduleStore &store)
    : m_dialog(dialog)
    , m_store(store)
    , m_answerTimer(new QTimer(dialog))
{
    m_answerTimer->setSingleShot(true);
    // A coarse timer may fall a second early.
    m_answerTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_answerTimer, &QTimer::timeout, dialog, [this] { giveUp(); });
}

void ScheduleSave::giveUp()
{
    if (!m_running)
        return;
    // Set before the message below, whose event loop may deliver the late answer while the box is
    // still open.
    m_givenUp->store(true);
    m_running = false;
    m_busy(false);
    showError(QStringLiteral("保存未完成，结果未知"));
    m_store.schoolFile().lookNow();
}

void ScheduleSave::start(const Edit &edit, const std::function<void(bool)> &busy,
                         const std::function<void(const QByteArray &)> &done)
{
    if (m_running)
        return;
    // While a URL is followed the local save below refuses: nothing here
    // saves to a web server.
    if (m_store.schoolFile().following()) {
        startSchool(edit, false, busy, done);
        return;
    }
    QByteArray written;
    try {
        written = m_store.saveEdit(edit);
    } catch (const WriteError &error) {
        showError(error.message());
        return;
    }
    // Outside the try, so a WriteError thrown by done itself is not shown as a failed save.
    done(written);
}

void ScheduleSave::startSchool(const Edit &edit, bool mayCreate, const std::function<void(bool)> &busy,
                               const std::function<void(const QByteArray &)> &done)
{
    const QString path = m_store.schoolPath();
    // A fresh flag for each attempt, held by that attempt's own callbacks. A late answer to a save
    // given up still reads its own true flag and cannot stop the timer of a newer save.
    const auto givenUp = std::make_shared<std::atomic<bool>>(false);
    m_givenUp = givenUp;
    m_busy = busy;
    m_running = true;
    busy(true);
    const bool started = m_store.schoolFile().save(
        m_dialog, edit, m_store.endtimes, mayCreate,
        [this, path, edit, busy, done, givenUp](const SchoolFile::SaveResult &result) {
            // Its outcome was told already: unknown. What it left on the
            // share is the next look's to find.
            if (givenUp->load()) {
                m_store.schoolFile().lookNow();
                return;
            }
            m_answerTimer->stop();
            m_running = false;
            busy(false);
            if (result.saved) {
                done(result.written);
                return;
            }
            switch (result.failure) {
            case SaveFailure::Missing: {
                // An unmounted share's empty folder looks just like a school
                // file not made yet: only the office knows which it is.
                QMessageBox question(QMessageBox::Question, QCoreApplication::applicationName(),
                                     QStringLiteral("学校课表 %1 不存在。要新建它吗？").arg(QDir::toNativeSeparators(path)),
                                     QMessageBox::Cancel, m_dialog);
                QPushButton *create = question.addButton(QStringLiteral("新建"), QMessageBox::AcceptRole);
                question.setDefaultButton(QMessageBox::Cancel);
                question.setEscapeButton(QMessageBox::Cancel);
                question.exec();
                // The event loop ran while the question was open, so the school path may have
                // changed; the consent covers only the path the question named.
                if (question.clickedButton() == create && path == m_store.schoolPath())
                    startSchool(edit, true, busy, done);
                return;
            }
            case SaveFailure::Refused:
                showError(result.error);
                return;
            case SaveFailure::Write:
                break;
            }
            showError(result.error + QLatin1Char('\n') + (result.denied ? schoolDeniedLine() : schoolBusyLine()));
        },
        [givenUp] { return givenUp->load(); });
    if (started) {
        m_answerTimer->start(answerMs());
    } else {
        // No answer is awaited here, so the busy state set before the call is undone by hand.
        m_running = false;
        busy(false);
        showError(writeErrorMessage(path) + QLatin1Char('\n') + schoolBusyLine());
    }
}

void ScheduleSave::showError(const QString &message)
{
    QMessageBox::critical(m_dialog, QCoreApplication::applicationName(), message);
}
