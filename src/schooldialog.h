// SPDX-License-Identifier: MIT
// The small dialog "学校课表" in which the user names the school's schedule,
// a file (typed, or chosen with 选择文件…) or a web address, and the room
// this computer stands in, which the looks at a web address report. It only
// asks, refusing what cannot be followed; the countdown window applies and
// stores the answer.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

class SchoolDialog : public QDialog
{
    Q_OBJECT

public:
    // setting: 学校课表 as stored; room: 教室 as stored.
    SchoolDialog(const QString &setting, const QString &room, QWidget *parent = nullptr);

    // What the user typed or chose, blanks around cut off.
    QString setting() const;
    QString room() const;

    // Why the setting or the room cannot be kept, as the message shown;
    // empty when both can.
    static QString problem(const QString &setting, const QString &room);

    void accept() override;

    QLineEdit *source = nullptr;
    QPushButton *chooseButton = nullptr;
    QLineEdit *roomField = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;

private:
    void chooseFile();
};
