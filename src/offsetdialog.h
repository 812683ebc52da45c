// SPDX-License-Identifier: MIT
// The small dialog "铃声偏移" in which the user reads or types the school
// bell's offset in seconds. It only asks; the countdown window applies and
// stores the answer.
#pragma once

#include <QDialog>

class QPushButton;
class QSpinBox;

class BellOffsetDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BellOffsetDialog(int offset, QWidget *parent = nullptr);

    int offset() const;

    QSpinBox *field = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
};
