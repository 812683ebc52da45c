// SPDX-License-Identifier: MIT
// The bell offset dialog.
#include "offsetdialog.h"

#include "appearance.h"
#include "bell.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// Builds a fixed-size form around one spin box that starts at the given offset. OK and Cancel only
// end the dialog with their result, and offset() reads the number from the spin box.
BellOffsetDialog::BellOffsetDialog(int offset, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("BellOffsetDialog"));
    setWindowTitle(QStringLiteral("铃声偏移"));
    setFont(cjkFont(14));

    field = new QSpinBox(this);
    field->setObjectName(QStringLiteral("offset"));
    // The range has to be set before the value: setValue() clamps to the range in force, and with
    // a spin box's default of 0 to 99 an offset of -5 would become 0.
    field->setRange(-kMaxBellOffset, kMaxBellOffset);
    field->setSuffix(QStringLiteral(" 秒"));
    field->setValue(offset);
    // With the old number selected, the first digit typed replaces it.
    field->selectAll();

    // Which way the sign goes: the offset is the bell's clock less the
    // computer's.
    auto *explanation = new QLabel(QStringLiteral("正数：学校铃声比电脑时钟快，倒计时提早结束；\n"
                                                  "负数：学校铃声比电脑时钟慢，倒计时推迟结束。"),
                                   this);
    explanation->setObjectName(QStringLiteral("explanation"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    okButton->setText(QStringLiteral("确定"));
    cancelButton = buttons->button(QDialogButtonBox::Cancel);
    cancelButton->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(field);
    layout->addWidget(explanation);
    layout->addWidget(buttons);
}

// Gives the number without the suffix, after Cancel too, so the caller has to check the dialog's
// result first.
int BellOffsetDialog::offset() const
{
    return field->value();
}
