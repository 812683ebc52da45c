// SPDX-License-Identifier: MIT
#include "schoolsave.h"

#include "schedulefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

QString schoolDeniedLine()
{
    return QStringLiteral("学校课表只能由教务处修改");
}

QString schoolBusyLine()
{
    return QStringLiteral("学校课表暂时无法写入，请稍后再试");
}

ScheduleSave::ScheduleSave(QWidget *dialog, ScheduleStore &store) : m_dialog(dialog), m_store(store) { }

void ScheduleSave::start(const Edit &edit, const std::function<void(bool)> &busy,
                         const std::function<void(const QByteArray &)> &done)
{
    if (m_running)
        return;
    if (m_store.school().following()) {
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
    done(written);
}

void ScheduleSave::startSchool(const Edit &edit, bool mayCreate, const std::function<void(bool)> &busy,
                               const std::function<void(const QByteArray &)> &done)
{
    const QString path = m_store.schoolPath();
    m_running = true;
    busy(true);
    const bool started = m_store.school().save(
        m_dialog, edit, m_store.endtimes, mayCreate,
        [this, path, edit, busy, done](const SchoolFile::SaveResult &result) {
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
        });
    if (!started) {
        m_running = false;
        busy(false);
        showError(writeErrorMessage(path) + QLatin1Char('\n') + schoolBusyLine());
    }
}

void ScheduleSave::showError(const QString &message)
{
    QMessageBox::critical(m_dialog, QCoreApplication::applicationName(), message);
}
