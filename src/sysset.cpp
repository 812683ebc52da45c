// SPDX-License-Identifier: MIT
// The schedule editor dialog and the schedule's load and save.
#include "sysset.h"

#include "appearance.h"
#include "colours.h"
#include "main.h"
#include "placement.h"
#include "platform.h"
#include "schedulefile.h"
#include "timefield.h"
#include "timetext.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>

#include <memory>

Tfrm_sysset *frm_sysset = nullptr;

namespace {

// The first eight rows have coloured captions.
constexpr int kColouredRows = 8;

// Rows stand 26 pixels apart, but only 24 between the eighth and the ninth:
// from column 8 on, every row sits 2 pixels higher.
int fieldTop(int column)
{
    constexpr int kCloserFrom = 8;
    return 12 + 26 * column - (column >= kCloserFrom ? 2 : 0);
}

// The height of each item in the weekday list's drop-down, in pixels: the
// list stays as compact as the dialog's 14-pixel text.
constexpr int kWeekdayItemHeight = 14;

// The weekday list's style: the application's, but with its drop-down a
// plain list opening below the field (never a menu-like pop-up over it, with
// the current day over the field and each item a menu item's height, as
// Fusion and macOS draw one), so that every item is kWeekdayItemHeight high
// and a click lands on the day it is aimed at.
class ListBelowStyle final : public QProxyStyle
{
public:
    ListBelowStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->objectName())) { }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &text, const QRect &geometry)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    // Neither button answers Enter.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// The note over the fields while they wait for the school file (in
// GroupBox2); the note of a school file nothing here can change, left of 关闭
// moved to the right edge, where 保存 was.
constexpr QRect kWaitingNote(8, 120, 145, 60);
constexpr QRect kReadOnlyNote(4, 386, 104, 34);
constexpr QRect kClose(90, 390, 59, 25);
constexpr QRect kReadOnlyClose(112, 390, 59, 25);

} // namespace

Tfrm_sysset::Tfrm_sysset(ScheduleStore &store, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_store(store)
{
    setObjectName(QStringLiteral("frm_sysset"));
    setWindowTitle(QStringLiteral("设置"));
    setFixedSize(175, 424);
    setFont(cjkFont(14));
    useButtonFace(this);

    GroupBox1 = new QGroupBox(QStringLiteral("每节课下课时间："), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(4, 2, 169, 381);

    cb_w = new QComboBox(GroupBox1);
    cb_w->setObjectName(QStringLiteral("cb_w"));
    cb_w->setGeometry(14, 22, 145, 22);
    cb_w->addItems({QStringLiteral("星期日"), QStringLiteral("星期一"), QStringLiteral("星期二"),
                    QStringLiteral("星期三"), QStringLiteral("星期四"), QStringLiteral("星期五"),
                    QStringLiteral("星期六"), QString()});
    for (int i = 0; i < cb_w->count(); ++i)
        cb_w->setItemData(i, QSize(0, kWeekdayItemHeight), Qt::SizeHintRole);
    cb_w->setCurrentIndex(0);
    auto *listStyle = new ListBelowStyle;
    listStyle->setParent(cb_w);
    cb_w->setStyle(listStyle);

    GroupBox2 = new QGroupBox(GroupBox1);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(4, 52, 161, 325);

    // The rest keep the group's own background.
    const QColor captionColours[kColouredRows] = {
        Colours::green, Colours::skyBlue, activeTitleBarColour(), Colours::fuchsia,
        Colours::blue,  Colours::yellow,  Colours::lime,          Colours::red,
    };
    const ScheduleRow initial = builtinSchedule()[0];
    for (int k = 0; k < kPeriods; ++k) {
        const auto index = static_cast<std::size_t>(k);
        auto *label = new QLabel(QStringLiteral("第%1节：").arg(k + 1), GroupBox2);
        label->setObjectName(QStringLiteral("Label%1").arg(k + 1));
        label->setGeometry(12, fieldTop(k) + 6, 57, 13);
        label->setFixedSize(57, 13);
        if (k < kColouredRows)
            setBackground(label, captionColours[k]);

        m_fields[index] = makeTimeField(GroupBox2, QStringLiteral("t%1").arg(k),
                                        QRect(72, fieldTop(k), 81, 22));
        m_fields[index]->setTime(initial[index]);
        fitTimeText(m_fields[index], u"23:59:59");
    }

    Button1 = makeButton(this, QStringLiteral("Button1"), QStringLiteral("保存"), QRect(22, 390, 59, 25));
    Button2 = makeButton(this, QStringLiteral("Button2"), QStringLiteral("关闭"), kClose);

    QWidget *previous = cb_w;
    for (TimeField *field : m_fields) {
        setTabOrder(previous, field);
        previous = field;
    }
    setTabOrder(previous, Button1);
    setTabOrder(Button1, Button2);

    // Over the fields while they wait for the school file, or cannot have it.
    m_note = new QLabel(GroupBox2);
    m_note->setObjectName(QStringLiteral("schoolNote"));
    m_note->setGeometry(kWaitingNote);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setWordWrap(true);
    m_note->setAutoFillBackground(true);
    m_note->setFrameShape(QFrame::StyledPanel);
    m_note->hide();

    connect(cb_w, qOverload<int>(&QComboBox::currentIndexChanged), this, &Tfrm_sysset::cb_wChange);
    connect(&m_store, &ScheduleStore::schoolStateChanged, this, [this] {
        if (isVisible())
            updateAccess();
    });

    connect(Button1, &QPushButton::clicked, this, &Tfrm_sysset::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tfrm_sysset::Button2Click);
}

void Tfrm_sysset::readini()
{
    m_store.readFile();
}

void Tfrm_sysset::saveini(int row)
{
    // Nothing of endtimes changes unless the save went through.
    m_store.save(row);
}

void Tfrm_sysset::FormShow()
{
    // What the dialog shows is what the file holds now: the local file read
    // again when it changed or could not be read, the school file read
    // first when nothing of it is known yet.
    m_store.local().refresh();
    m_store.school().readForEdit();
    updateAccess();
    cb_wChange();
}

void Tfrm_sysset::updateAccess()
{
    const SchoolSource &school = m_store.school();
    const bool following = school.following();
    setWindowTitle(following ? QStringLiteral("设置（学校课表）") : QStringLiteral("设置"));
    Button1->setToolTip(school.where());
    const QString note = school.editNote();
    const bool wasEditable = m_editable;
    const bool wasKnown = m_known;
    // A source nothing here can change (a URL): the fields show its week
    // for reading, as it changes, and the note takes the save button's
    // place instead of covering them.
    const bool readOnly = following && !school.takesEdits();
    m_editable = note.isEmpty();
    m_known = school.access() == SchoolSource::Access::Known;
    m_note->setText(note);
    m_note->setParent(readOnly ? static_cast<QWidget *>(this) : GroupBox2);
    m_note->setGeometry(readOnly ? kReadOnlyNote : kWaitingNote);
    m_note->setFont(cjkFont(readOnly ? 12 : 14));
    m_note->setVisible(!note.isEmpty());
    Button1->setVisible(!readOnly);
    Button2->setGeometry(readOnly ? kReadOnlyClose : kClose);
    // Once the school file is known, the fields show its week, also when
    // they showed the local one while it was not there.
    if (m_editable != wasEditable || m_known != wasKnown || readOnly)
        cb_wChange();
}

void Tfrm_sysset::cb_wChange()
{
    const int i = cb_w->currentIndex();
    // The eighth, empty item has no row: nothing to show or to save.
    const bool weekdaySelected = i >= 0 && i < kWeekdays;
    for (TimeField *field : m_fields)
        field->setEnabled(weekdaySelected && m_editable);
    Button1->setEnabled(weekdaySelected && m_editable && !m_saving);
    if (!weekdaySelected)
        return;
    const Schedule week = m_store.editWeek();
    for (int k = 0; k < kPeriods; ++k)
        t(k)->setTime(week[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]);
}

void Tfrm_sysset::Button1Click()
{
    const int i = cb_w->currentIndex();
    if (i < 0 || i >= kWeekdays || m_saving || !m_editable || !takeTypedTimes(m_fields))
        return;
    ScheduleRow times;
    for (int k = 0; k < kPeriods; ++k)
        times[static_cast<std::size_t>(k)] = cutToSeconds(t(k)->time());
    // The edit holds the row; the week takes it from what the save wrote,
    // so that the store's change tells the countdown what today counted to
    // before. A local save that fails leaves the row in the local week all
    // the same, for the next settime, as saveini() always has; the school's
    // takes nothing it does not hold.
    const auto row = static_cast<std::size_t>(i);
    const ScheduleRow before = m_store.endtimes[row];
    m_store.endtimes[row] = times;
    const ScheduleSave::Edit edit = m_store.weekEdit(i);
    m_store.endtimes[row] = before;
    const bool local = !m_store.school().following();
    auto saved = std::make_shared<bool>(false);
    m_save.start(edit, [this](bool busy) { setSaving(busy); }, [this, i, saved](const QByteArray &) {
        *saved = true;
        reportSaved(i);
    });
    // A local save has ended by now.
    if (local && !*saved)
        m_store.endtimes[row] = times;
}

void Tfrm_sysset::reject()
{
    if (m_save.running())
        return;
    QDialog::reject();
}

void Tfrm_sysset::setSaving(bool saving)
{
    m_saving = saving;
    Button1->setEnabled(!saving && m_editable && cb_w->currentIndex() >= 0 && cb_w->currentIndex() < kWeekdays);
    Button2->setEnabled(!saving);
    // The weekday and its fields stay as they were saved until it ends.
    GroupBox1->setEnabled(!saving);
    if (saving)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void Tfrm_sysset::reportSaved(int row)
{
    // The wording "第节课" (with no number between) is the program's message
    // as teachers know it: deliberate, not a slip.
    QMessageBox message(QMessageBox::NoIcon, QCoreApplication::applicationName(),
                        QStringLiteral("保存【") + cb_w->itemText(row) + QStringLiteral("】第节课下课时间成功"),
                        QMessageBox::Ok, this);
    message.exec();
}

void Tfrm_sysset::Button2Click()
{
    reject();
}

void Tfrm_sysset::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(centredPosition(screen->geometry(), frameGeometry().size()));
    FormShow();
}

void Tfrm_sysset::keyPressEvent(QKeyEvent *event)
{
    // Neither button is the default or the cancel button: Enter and Escape
    // press nothing and do not close the dialog.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
