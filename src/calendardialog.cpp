// SPDX-License-Identifier: MIT
// The calendar's dialog.
#include "calendardialog.h"
#include "main.h"

#include "appearance.h"
#include "bell.h"
#include "placement.h"
#include "schedulefile.h"
#include "schedulestore.h"
#include "timefield.h"
#include "timetext.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// ColumnCount sizes the model. refresh() appends each row's two items in this order, so a new
// column needs an item there as well.
enum Column { LineColumn, MarkColumn, ColumnCount };

QPushButton *makeButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    // A push button in a QDialog is an auto-default one unless told otherwise, and Enter pressed
    // in a date or time field would then click it. With this off, Enter there adds, sets or saves
    // nothing.
    button->setAutoDefault(false);
    return button;
}

QDateEdit *makeDateField(const QString &name, QDate date, QWidget *parent)
{
    auto *field = new QDateEdit(date, parent);
    field->setObjectName(name);
    field->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The same years parseCalendarDate() takes, so a key written from this field can be read back.
    field->setDateRange(QDate(1900, 1, 1), QDate(9999, 12, 31));
    field->setCalendarPopup(true);
    return field;
}

// How a line shows in the list: control characters a damaged file may hold
// would draw as nothing or as boxes.
QString shown(QString text)
{
    // Tabs and line breaks are below 0x20 and are replaced too. The text is a copy: the line or
    // name it came from keeps its characters, which removing a line by its text depends on.
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QChar(QChar::ReplacementCharacter);
    }
    return text;
}

} // namespace

CalendarDialog::CalendarDialog(ScheduleStore &store, QDate today, const DaySwap &swap, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_store(store),
      m_today(today),
      m_swap(swap)
{
    setObjectName(QStringLiteral("CalendarDialog"));
    setWindowTitle(QStringLiteral("日历"));
    setFont(cjkFont(14));

    // The file as it is now: what the list shows and the changes apply to
    // until 保存 applies them to the file as it is then. A school file
    // nothing is known of yet is read first.
    m_store.local().refresh();
    m_store.school().readForEdit();
    // Has to follow the two reads above, as it copies whatever contents the store holds at this
    // moment.
    takeFollowed();

    model = new QStandardItemModel(0, ColumnCount, this);
    model->setHorizontalHeaderLabels({QStringLiteral("日期和安排"), QString()});
    lines = new QTableView(this);
    lines->setObjectName(QStringLiteral("lines"));
    lines->setModel(model);
    lines->setSelectionBehavior(QAbstractItemView::SelectRows);
    // removeLine() takes the first selected row alone, so no more than one may be selected.
    lines->setSelectionMode(QAbstractItemView::SingleSelection);
    lines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lines->verticalHeader()->hide();
    lines->horizontalHeader()->setSectionResizeMode(LineColumn, QHeaderView::Stretch);
    lines->horizontalHeader()->setSectionResizeMode(MarkColumn, QHeaderView::ResizeToContents);
    lines->setMinimumSize(440, 200);
    removeButton = makeButton(QStringLiteral("removeButton"), QStringLiteral("删除(&D)"), this);

    auto *addGroup = new QGroupBox(QStringLiteral("添加"), this);
    fromDate = makeDateField(QStringLiteral("fromDate"), today, addGroup);
    toDate = makeDateField(QStringLiteral("toDate"), today, addGroup);
    valueChoice = new QComboBox(addGroup);
    valueChoice->setObjectName(QStringLiteral("valueChoice"));
    addButton = makeButton(QStringLiteral("addButton"), QStringLiteral("添加(&A)"), addGroup);
    fromWeekday = new QLabel(addGroup);
    fromWeekday->setObjectName(QStringLiteral("fromWeekday"));
    toWeekday = new QLabel(addGroup);
    toWeekday->setObjectName(QStringLiteral("toWeekday"));
    auto *addLayout = new QHBoxLayout(addGroup);
    addLayout->addWidget(new QLabel(QStringLiteral("从"), addGroup));
    addLayout->addWidget(fromDate);
    addLayout->addWidget(fromWeekday);
    addLayout->addWidget(new QLabel(QStringLiteral("至"), addGroup));
    addLayout->addWidget(toDate);
    addLayout->addWidget(toWeekday);
    addLayout->addWidget(valueChoice, 1);
    addLayout->addWidget(addButton);

    auto *timetableGroup = new QGroupBox(QStringLiteral("课表"), this);
    timetableName = new QComboBox(timetableGroup);
    timetableName->setObjectName(QStringLiteral("timetableName"));
    timetableName->setEditable(true);
    // Enter in an editable combo box would otherwise add the typed text as an item. The names
    // listed come from the sections in m_working, through refresh().
    timetableName->setInsertPolicy(QComboBox::NoInsert);
    timetableDay = new QComboBox(timetableGroup);
    timetableDay->setObjectName(QStringLiteral("timetableDay"));
    timetableDay->addItem(QStringLiteral("每天"));
    for (int row = 0; row < kWeekdays; ++row)
        timetableDay->addItem(weekdayName(row));
    timetableButton = makeButton(QStringLiteral("timetableButton"), QStringLiteral("设定时间(&T)"), timetableGroup);
    timetableStart = new QComboBox(timetableGroup);
    timetableStart->setObjectName(QStringLiteral("timetableStart"));
    for (int row = 0; row < kWeekdays; ++row)
        timetableStart->addItem(weekdayName(row));
    // Index 0 is 星期日, so 1 is Monday: the start that goes with 每天, which timetableDay shows at
    // first.
    timetableStart->setCurrentIndex(1);
    timetableNote = new QLabel(timetableGroup);
    timetableNote->setObjectName(QStringLiteral("timetableNote"));
    auto *timetableLayout = new QGridLayout(timetableGroup);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("名称"), timetableGroup));
    nameRow->addWidget(timetableName, 1);
    nameRow->addWidget(timetableDay);
    nameRow->addWidget(timetableButton);
    timetableLayout->addLayout(nameRow, 0, 0, 1, 8);
    constexpr int kTimeColumns = 4;
    for (int k = 0; k < kPeriods; ++k) {
        TimeField *field = makeTimeField(timetableGroup, QStringLiteral("t%1").arg(k), QRect(0, 0, 81, 22));
        field->setFixedSize(81, 22);
        fitTimeText(field, u"23:59:59");
        m_times[static_cast<std::size_t>(k)] = field;
        // Row 0 holds the name, so the times begin on row 1, each taking a label column and a
        // field column. For k = 5 that is row 2, the label in column 2 and the field in column 3.
        const int row = 1 + k / kTimeColumns;
        const int column = 2 * (k % kTimeColumns);
        timetableLayout->addWidget(new QLabel(QStringLiteral("第%1节").arg(k + 1), timetableGroup), row, column);
        timetableLayout->addWidget(field, row, column + 1);
    }
    auto *startRow = new QHBoxLayout;
    startRow->addWidget(new QLabel(QStringLiteral("新课表按"), timetableGroup));
    startRow->addWidget(timetableStart);
    startRow->addSpacing(12);
    startRow->addWidget(timetableNote, 1);
    // The row below the times: twelve periods in fours fill rows 1 to 3, and this is row 4. It
    // counts on kPeriods being a multiple of kTimeColumns; with thirteen, the last time would
    // share this row.
    timetableLayout->addLayout(startRow, 1 + kPeriods / kTimeColumns, 0, 1, 8);

    saveButton = makeButton(QStringLiteral("saveButton"), QStringLiteral("保存(&S)"), this);
    closeButton = makeButton(QStringLiteral("closeButton"), QStringLiteral("关闭"), this);

    auto *listButtons = new QHBoxLayout;
    listButtons->addWidget(removeButton);
    listButtons->addStretch();
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(saveButton);
    bottom->addWidget(closeButton);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("schoolNote"));
    m_note->hide();

    auto *layout = new QVBoxLayout(this);
    // The dialog keeps to its size hint, so it grows and shrinks by itself when updateAccess()
    // shows or hides the note.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(m_note);
    layout->addWidget(lines);
    layout->addLayout(listButtons);
    layout->addWidget(addGroup);
    layout->addWidget(timetableGroup);
    layout->addLayout(bottom);

    // Each date with its weekday, so that the office sees it is a Saturday.
    const auto showWeekdays = [this] {
        fromWeekday->setText(weekdayName(weekdayIndex(fromDate->date())));
        toWeekday->setText(weekdayName(weekdayIndex(toDate->date())));
    };
    // Raising the minimum also moves an earlier end date up to the new start, and that change
    // updates the second weekday through toDate's own signal. Until the start is first changed no
    // such minimum holds; addLine() covers that case.
    connect(fromDate, &QDateEdit::dateChanged, this, [this](QDate from) { toDate->setMinimumDate(from); });
    connect(fromDate, &QDateEdit::dateChanged, this, showWeekdays);
    connect(toDate, &QDateEdit::dateChanged, this, showWeekdays);
    showWeekdays();
    connect(addButton, &QPushButton::clicked, this, &CalendarDialog::addLine);
    connect(removeButton, &QPushButton::clicked, this, &CalendarDialog::removeLine);
    connect(timetableButton, &QPushButton::clicked, this, &CalendarDialog::setTimetable);
    connect(timetableName, &QComboBox::currentTextChanged, this, &CalendarDialog::showTimetable);
    connect(timetableDay, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        // A section for one weekday starts from that weekday's row; 每天 from Monday's.
        const QSignalBlocker block(timetableStart);
        // timetableDay has 每天 before the weekdays, so its index is one ahead: 6 is 星期五, which is 5
        // here. Index 0 gives 1, Monday.
        timetableStart->setCurrentIndex(index >= 1 ? index - 1 : 1);
        showTimetable();
    });
    // activated comes from the user's choice and not from setCurrentIndex(), so setting the start
    // weekday in code does not refill the fields by this route.
    connect(timetableStart, qOverload<int>(&QComboBox::activated), this, &CalendarDialog::showTimetable);
    connect(saveButton, &QPushButton::clicked, this, &CalendarDialog::save);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    // Needs every widget above and the working copy. It puts back the name shown before, which is
    // empty at this point, so the first timetable is chosen afterwards.
    refresh();
    if (timetableName->count() > 0)
        timetableName->setCurrentIndex(0);
    // Called outright because a file without timetables changes no text in the name box, and the
    // fields would stay unfilled.
    showTimetable();
    connect(&m_store, &ScheduleStore::schoolStateChanged, this, &CalendarDialog::updateAccess);
    updateAccess();
}

// Contents in any state but Read count as an empty file. The bytes are kept beside the profile so
// that updateAccess() can tell when the followed file has become different. m_changes is left
// alone.
void CalendarDialog::takeFollowed()
{
    const FileContents file = m_store.followedContents();
    m_shown = file.state == FileContents::State::Read ? file.bytes : QByteArray();
    m_working = Profile::fromBytes(m_shown);
}

// Runs once when the dialog is built and again at each change of the school file's state. An empty
// edit note is what makes the dialog editable; otherwise the note is shown and the editing parts
// are disabled.
void CalendarDialog::updateAccess()
{
    const SchoolSource &school = m_store.school();
    const bool following = school.following();
    setWindowTitle(following ? QStringLiteral("日历（学校课表）") : QStringLiteral("日历"));
    saveButton->setToolTip(school.where());
    const QString note = school.editNote();
    const bool editable = note.isEmpty();
    const bool known = school.access() == SchoolSource::Access::Known;
    // A source nothing here can change (a URL): what it holds is shown, and
    // followed as it changes, for reading only.
    const bool readOnly = following && !school.takesEdits();
    m_note->setText(note);
    m_note->setVisible(!editable);
    // What was waited for has come, or a file that was not there has been
    // read: the list shows it.
    const bool waitedFor = editable && (!m_editable || (known && !m_known)) && m_changes.isEmpty();
    // For an editable file the list is taken anew only while m_changes is empty, since the new
    // working copy would not contain those changes. A read-only source is compared by its bytes,
    // so a signal that brings nothing new leaves the view as it is.
    if (waitedFor || (readOnly && m_store.followedContents().bytes != m_shown)) {
        const QString name = timetableName->currentText();
        takeFollowed();
        refresh();
        if (readOnly)
            timetableName->setCurrentText(name);
        // refresh() blocks the name box's signals, so the time fields would otherwise go on
        // showing the earlier contents.
        showTimetable();
    }
    // Stored after the test above, which compares the new state with the last one: the step from
    // not editable to editable is seen once.
    m_editable = editable;
    m_known = known;
    // During a save setSaving() has the buttons disabled, and enabling them here would let a click
    // through before the save is over.
    if (m_saving)
        return;
    for (QWidget *part : {static_cast<QWidget *>(removeButton), static_cast<QWidget *>(addButton),
                          static_cast<QWidget *>(timetableButton), static_cast<QWidget *>(saveButton),
                          static_cast<QWidget *>(fromDate), static_cast<QWidget *>(toDate),
                          static_cast<QWidget *>(valueChoice)})
        part->setEnabled(editable);
    // The list scrolls and the timetables can be looked through while they
    // are only shown; nothing they choose can be applied then.
    for (QWidget *part : {static_cast<QWidget *>(lines), static_cast<QWidget *>(timetableName),
                          static_cast<QWidget *>(timetableDay)})
        part->setEnabled(editable || readOnly);
    // With a read-only source one can pick a timetable that exists but not type the name of a new
    // one.
    timetableName->setEditable(!readOnly);
    for (QTimeEdit *field : m_times)
        field->setEnabled(editable);
    timetableStart->setEnabled(editable && m_startApplies);
}

// A spontaneous show event comes from the window system, as when a minimised window is restored.
// The dialog then stays where the user moved it.
void CalendarDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // In the middle of the screen, as the editor: the countdown's corner
    // leaves no room for it.
    if (event->spontaneous())
        return;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(centredPosition(screen->geometry(), frameGeometry().size()));
}

// Rebuilds all that derives from m_working, and so runs after every change to it.
// m_calendar.lines(), m_lines and the model's rows share one index, which is how removeLine() gets
// from a selected row to the line's text. The time fields are not touched.
void CalendarDialog::refresh()
{
    m_calendar = Calendar::fromProfile(m_working);
    m_lines = m_working.keyLines(calendarSection());
    const QList<int> deciding = m_calendar.decidingLines(m_today, m_swap);
    model->removeRows(0, model->rowCount());
    const QList<CalendarLine> &all = m_calendar.lines();
    for (int i = 0; i < all.size(); ++i) {
        const CalendarLine &line = all.at(i);
        QString mark;
        if (line.kind == CalendarLine::Kind::Unrecognised)
            mark = QStringLiteral("无法识别");
        else if (deciding.contains(i))
            mark = QStringLiteral("今天");
        auto *text = new QStandardItem(shown(m_calendar.describe(i, m_lines.at(i))));
        auto *markItem = new QStandardItem(mark);
        model->appendRow({text, markItem});
    }

    // The choices: the weekdays, 放假, then every timetable the sections give.
    const QString chosen = valueChoice->currentText();
    // Read before the box is cleared below, as is the chosen value, so both can be put back.
    const QString name = timetableName->currentText();
    QStringList values;
    for (int row = 0; row < kWeekdays; ++row)
        values += weekdayName(row);
    values += holidayWord();
    const QStringList names = timetableNames(m_working);
    values += names;
    const QSignalBlocker blockValues(valueChoice);
    valueChoice->clear();
    valueChoice->addItems(values);
    // A choice no longer listed, such as a timetable whose sections are gone, gives -1 and falls
    // back to index 0, the first weekday. The first call, with nothing chosen yet, ends there too.
    valueChoice->setCurrentIndex(qMax(0, int(values.indexOf(chosen))));
    // Without this, clearing the box would run showTimetable() for an empty name, and times typed
    // but not yet set would be lost whenever a line is added or removed.
    const QSignalBlocker blockNames(timetableName);
    timetableName->clear();
    timetableName->addItems(names);
    // The box is editable, so a typed name that has no section yet is kept as well.
    timetableName->setCurrentText(name);
}

// Fills the fields from one of three places: the section itself when the working copy has it, the
// week's row chosen in timetableStart for a name with no such section, or the first row of
// allLate() for a name no timetable can have. The start choice is enabled in the second case
// alone.
void CalendarDialog::showTimetable()
{
    const QString name = timetableName->currentText();
    // 每天 is index 0 and gives -1, which timetableSection() takes as the section for every weekday;
    // 星期一 is index 2 and gives 1.
    const int weekday = timetableDay->currentIndex() - 1;
    const bool writable = isWritableTimetableName(name);
    const QString section = writable ? timetableSection(name, weekday) : QString();
    const bool inFile = writable && m_working.hasSection(section);
    // A new section starts from a row of the week the countdown follows.
    const ScheduleRow row = inFile ? rowFromProfile(m_working, section)
        : writable ? m_store.endtimes[static_cast<std::size_t>(timetableStart->currentIndex())]
                   : allLate()[0];
    m_startApplies = writable && !inFile;
    timetableStart->setEnabled(m_editable && m_startApplies);
    for (int k = 0; k < kPeriods; ++k)
        time(k)->setTime(row[static_cast<std::size_t>(k)]);
    // The mark hasUnsetTimes() measures against: from here on, a field that differs from this row
    // counts as typed and not set.
    m_shownTimes = row;
    timetableNote->clear();
}

// A name no timetable can have gives false whatever the fields hold, because setTimetable() would
// refuse it. A field still being typed in counts as unset even if its time has not changed yet.
bool CalendarDialog::hasUnsetTimes() const
{
    if (!isWritableTimetableName(timetableName->currentText()))
        return false;
    for (int k = 0; k < kPeriods; ++k) {
        const TimeField *field = time(k);
        if (field->isTyping() || cutToSeconds(field->time()) != m_shownTimes[static_cast<std::size_t>(k)])
            return true;
    }
    return false;
}

// Makes the change on the working copy at once and keeps the function itself, so that a save can
// run it again on the file as it is then. What the function captures must therefore be held by
// value: it outlives the call that made it.
void CalendarDialog::apply(const std::function<void(Profile &)> &change)
{
    change(m_working);
    m_changes.append(change);
    refresh();
}

void CalendarDialog::addLine()
{
    const QDate from = fromDate->date();
    // The end date can still be before the start while the start has not been changed. From
    // 2027-02-07 to 2027-02-01 is then taken as the one day 2027-02-07.
    const QDate to = qMax(from, toDate->date());
    const QString value = valueChoice->currentText();
    if (value.isEmpty())
        return;
    apply([from, to, value](Profile &profile) { setCalendarLine(profile, from, to, value); });
}

void CalendarDialog::removeLine()
{
    const QModelIndexList selected = lines->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int row = selected.first().row();
    if (row < 0 || row >= m_lines.size())
        return;
    // A copy, since refresh() replaces m_lines within apply(). The line is later found by key and
    // value and not by its row, which may be another one in the file at the time of saving.
    const Profile::KeyLine line = m_lines.at(row);
    apply([line](Profile &profile) { removeCalendarLine(profile, line); });
}

bool CalendarDialog::setTimetable()
{
    // Comes first, so that text still being typed is in the fields before their times are read
    // below. If it fails, nothing is changed.
    if (!takeTypedTimes(m_times))
        return false;
    const QString name = timetableName->currentText();
    if (!isWritableTimetableName(name)) {
        QMessageBox::warning(this, QCoreApplication::applicationName(),
                             QStringLiteral("“%1”不能作课表名称").arg(shown(name)));
        return false;
    }
    const QString section = timetableSection(name, timetableDay->currentIndex() - 1);
    ScheduleRow row;
    for (int k = 0; k < kPeriods; ++k)
        row[static_cast<std::size_t>(k)] = cutToSeconds(time(k)->time());
    apply([section, row](Profile &profile) { storeRow(profile, section, row); });
    // The section is in the working copy now: what it shows is what was set.
    const QSignalBlocker block(timetableName);
    timetableName->setCurrentText(name);
    // Reads the row back from the new section and makes it the mark for hasUnsetTimes(), which no
    // longer counts these times. It also clears the note, so the note is written after it.
    showTimetable();
    // Both texts go into one arg() call, which replaces the markers in a single pass: a name that
    // itself contains %2 is shown as it is.
    timetableNote->setText(QStringLiteral("已设定“%1 %2”，保存后生效").arg(shown(name), timetableDay->currentText()));
    return true;
}

void CalendarDialog::save()
{
    // An earlier save begun from the closing question may have left this set without reaching
    // saved(). A plain 保存 keeps the dialog open.
    m_closeWhenSaved = false;
    startSave();
}

void CalendarDialog::startSave()
{
    if (m_saving || !m_editable)
        return;
    // The function given to the save holds its own copy of the list and does not read the dialog's
    // member while it runs.
    const QList<std::function<void(Profile &)>> changes = m_changes;
    m_save.start(
        [changes](Profile &profile) {
            // In the order they were made, as later changes build on earlier ones. A line added
            // and then removed ends up gone; the other way round, it would stay in the file.
            for (const auto &change : changes)
                change(profile);
        },
        [this](bool busy) { setSaving(busy); }, [this](const QByteArray &written) { saved(written); });
}

// QDialog sends Esc and the title bar's close button here too, so each way of closing meets the
// same checks. QDialog::reject() is called where the dialog is really to close.
void CalendarDialog::reject()
{
    if (m_save.running() || m_saving)
        return;
    if (!hasUnsavedChanges() && !hasUnsetTimes()) {
        QDialog::reject();
        return;
    }
    QMessageBox question(QMessageBox::Question, QCoreApplication::applicationName(),
                         QStringLiteral("日历的修改还没有保存，要保存吗？"), QMessageBox::NoButton, this);
    QPushButton *saveChoice = question.addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
    QPushButton *discardChoice = question.addButton(QStringLiteral("不保存"), QMessageBox::DestructiveRole);
    QPushButton *cancelChoice = question.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    question.setDefaultButton(saveChoice);
    // Esc in the question counts as 取消: neither branch below is taken, and the dialog stays open
    // with its changes.
    question.setEscapeButton(cancelChoice);
    question.exec();
    if (question.clickedButton() == discardChoice) {
        QDialog::reject();
    } else if (question.clickedButton() == saveChoice) {
        // Times typed but not set are set first, as the office meant them.
        if (hasUnsetTimes() && !setTimetable())
            return;
        // Set before the save starts, because saved() reads it. The dialog is not closed here; it
        // stays until the changes have been written.
        m_closeWhenSaved = true;
        startSave();
    }
}

void CalendarDialog::setSaving(bool saving)
{
    m_saving = saving;
    if (saving) {
        // Remembers just the buttons that were enabled, so that one disabled for another reason is
        // not enabled when the save ends. findChildren() also reaches the buttons inside the two
        // groups.
        m_enabledWhileIdle.clear();
        for (QPushButton *button : findChildren<QPushButton *>()) {
            if (button->isEnabled()) {
                m_enabledWhileIdle += button;
                button->setEnabled(false);
            }
        }
        setCursor(Qt::BusyCursor);
    } else {
        for (QPushButton *button : std::as_const(m_enabledWhileIdle))
            button->setEnabled(true);
        m_enabledWhileIdle.clear();
        unsetCursor();
    }
}

void CalendarDialog::saved(const QByteArray &written)
{
    // Taken from the bytes written and not from the old working copy: the changes were applied to
    // the file as it was at the save, which may hold edits this dialog had not seen.
    m_working = Profile::fromBytes(written);
    // Emptied before the message below, whose exec() handles events while it waits. Left in place,
    // the changes would be applied a second time by the next save.
    m_changes.clear();
    m_saved = true;
    refresh();
    QMessageBox message(QMessageBox::NoIcon, QCoreApplication::applicationName(), QStringLiteral("日历已保存"),
                        QMessageBox::Ok, this);
    message.exec();
    // The base class's reject(), which closes without asking again.
    if (m_closeWhenSaved)
        QDialog::reject();
}
