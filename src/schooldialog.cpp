// SPDX-License-Identifier: MIT
// The school schedule's dialog.
#include "schooldialog.h"

#include "appearance.h"
#include "platform.h"
#include "schoolfile.h"
#include "schoolurl.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

// Asks for the school schedule's source, a file path or a URL, and for the room's name. setting()
// and room() give the typed text trimmed, and OK is enabled only while the setting is not empty.
// accept() runs both through problem() and closes the dialog only when there is no complaint.
// Nothing is stored or followed here: the caller takes the two values afterwards. chooseFile()
// merely fills the field, so a chosen file passes the same check as a typed one.
SchoolDialog::SchoolDialog(const QString &setting, const QString &room, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("SchoolDialog"));
    setWindowTitle(QStringLiteral("学校课表"));
    setFont(cjkFont(14));

    source = new QLineEdit(setting, this);
    source->setObjectName(QStringLiteral("source"));
    source->setPlaceholderText(QStringLiteral("共享文件夹里的课表文件，或 https://…"));
    source->setMinimumWidth(360);
    // Selected whole, so that typing or pasting replaces the old setting rather than adding to it.
    source->selectAll();
    chooseButton = new QPushButton(QStringLiteral("选择文件…(&F)"), this);
    chooseButton->setObjectName(QStringLiteral("chooseButton"));
    // Buttons in a QDialog are auto-default unless told otherwise; without this, Enter could open
    // the file chooser instead of confirming.
    chooseButton->setAutoDefault(false);
    roomField = new QLineEdit(room, this);
    roomField->setObjectName(QStringLiteral("room"));
    // Empty: the looks report the computer's name, shown here.
    roomField->setPlaceholderText(QSysInfo::machineHostName());

    auto *explanation = new QLabel(QStringLiteral("学校课表可以是共享文件夹中的文件，也可以是网址（http:// 或 https://）。\n"
                                                  "教室名称随每次读取网址一起发给服务器；不填则用电脑名。"),
                                   this);
    explanation->setObjectName(QStringLiteral("explanation"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    okButton = buttons->button(QDialogButtonBox::Ok);
    okButton->setText(QStringLiteral("确定"));
    cancelButton = buttons->button(QDialogButtonBox::Cancel);
    cancelButton->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &SchoolDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(chooseButton, &QPushButton::clicked, this, &SchoolDialog::chooseFile);
    // Nothing to follow: 停用学校课表 is the menu's.
    const auto updateOk = [this] { okButton->setEnabled(!this->setting().isEmpty()); };
    // updateOk needs this->setting(), because the constructor's parameter of the same name hides
    // the method.
    connect(source, &QLineEdit::textChanged, this, updateOk);
    // textChanged reports only later edits, so the first state is set by hand: opened with an
    // empty setting, the dialog starts with OK disabled.
    updateOk();

    auto *fields = new QGridLayout;
    auto *sourceLabel = new QLabel(QStringLiteral("文件或网址(&U)："), this);
    // The buddy is what makes Alt+U in the label's text move the focus to the field.
    sourceLabel->setBuddy(source);
    auto *roomLabel = new QLabel(QStringLiteral("教室(&R)："), this);
    roomLabel->setBuddy(roomField);
    fields->addWidget(sourceLabel, 0, 0);
    fields->addWidget(source, 0, 1);
    fields->addWidget(chooseButton, 0, 2);
    fields->addWidget(roomLabel, 1, 0);
    fields->addWidget(roomField, 1, 1, 1, 2);

    auto *layout = new QVBoxLayout(this);
    // Keeps the dialog at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(fields);
    layout->addWidget(explanation);
    layout->addWidget(buttons);
}

QString SchoolDialog::setting() const
{
    // Blanks alone come out as empty, which keeps OK disabled.
    return source->text().trimmed();
}

QString SchoolDialog::room() const
{
    return roomField->text().trimmed();
}

QString SchoolDialog::problem(const QString &setting, const QString &room)
{
    QString problem = isUrlSetting(setting) ? schoolUrlProblem(setting) : schoolSettingProblem(setting);
    // The room is checked only once the setting has passed, so one message is shown at a time.
    if (problem.isEmpty())
        problem = settingEncodingProblem(room);
    return problem;
}

void SchoolDialog::accept()
{
    // The disabled button stops clicks only; accept() can also be called directly.
    if (setting().isEmpty())
        return;
    // Refused here, with what was typed kept for mending.
    const QString why = problem(setting(), room());
    if (!why.isEmpty()) {
        QMessageBox::warning(this, QCoreApplication::applicationName(), why);
        return;
    }
    QDialog::accept();
}

void SchoolDialog::chooseFile()
{
    const QString current = isUrlSetting(setting()) ? QString() : schoolFilePath(setting());
    // The chooser starts in the current file's folder, /srv/school for /srv/school/week.ini, and
    // beside the executable for a URL or when no path results.
    const QString folder = current.isEmpty() ? QCoreApplication::applicationDirPath()
                                             : QFileInfo(current).absolutePath();
    // Without a choice the field keeps its text; with one, setText() also updates OK through
    // textChanged.
    if (const std::optional<QString> chosen = askFileToOpen(this, QStringLiteral("学校课表"), folder))
        source->setText(QDir::toNativeSeparators(*chosen));
}
