// SPDX-License-Identifier: MIT
// The local schedule file's owner.
#include "localfile.h"

#include "chime.h"
#include "profile.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <array>

namespace {

using ValueReader = void (*)(ProgramValues &, QStringView);

// Pairs a key with the reader of its text. Both are plain function pointers, so a reader can
// capture nothing and writes only to the ProgramValues it is handed.
struct ProgramKey
{
    QString (*key)();
    ValueReader read;
};

// Every [Kavrel] value the program keeps, and how its text is read.
const std::array<ProgramKey, 10> &programKeys()
{
    // The array's size must match its rows: with fewer than 10, the rest would hold null pointers,
    // which the loops below would call.
    static const std::array<ProgramKey, 10> keys {{
        {bellOffsetKey, [](ProgramValues &v, QStringView t) { v.bellOffset = parseBellOffset(t); }},
        {daySwapKey, [](ProgramValues &v, QStringView t) { v.swap = parseDaySwap(t); }},
        {schoolFileKey, [](ProgramValues &v, QStringView t) { v.school = t.trimmed().toString(); }},
        {roomKey, [](ProgramValues &v, QStringView t) { v.room = t.trimmed().toString(); }},
        {sizeStepKey, [](ProgramValues &v, QStringView t) { v.sizeStep = parseSizeStep(t); }},
        {windowPlaceKey, [](ProgramValues &v, QStringView t) { v.place = parseWindowPlace(t); }},
        {chimeKey, [](ProgramValues &v, QStringView t) { v.chime = parseChime(t); }},
        {chimeFileKey, [](ProgramValues &v, QStringView t) { v.chimeFile = t.trimmed().toString(); }},
        {quietLessonKey, [](ProgramValues &v, QStringView t) { v.quietMinutes = parseQuietMinutes(t); }},
        {boardModeKey, [](ProgramValues &v, QStringView t) { v.boardMode = parseBoardMode(t); }},
    }};
    return keys;
}

} // namespace

void takeProgramValue(ProgramValues &values, QStringView key, QStringView text)
{
    for (const ProgramKey &known : programKeys()) {
        if (key.compare(known.key(), Qt::CaseInsensitive) == 0) {
            known.read(values, text);
            return;
        }
    }
}

ProgramValues programValuesFromProfile(const Profile &profile)
{
    ProgramValues values;
    for (const ProgramKey &known : programKeys()) {
        const QString key = known.key();
        // A key the profile lacks leaves the field's initial value; one present with empty text
        // still goes to its reader.
        if (const std::optional<QString> text = profile.value(programSection(), key))
            known.read(values, *text);
    }
    return values;
}

LocalFile::LocalFile(const QString &path, QObject *parent) : QObject(parent), m_path(path), m_timer(new QTimer(this))
{
    // Only while the countdown is paused and brings no ticks; a look is no
    // deadline.
    m_timer->setTimerType(Qt::VeryCoarseTimer);
    m_timer->setInterval(kLookTicks * 1000);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The count starts over, so that the next tick does not soon look again.
        m_ticks = 0;
        refresh();
    });
}

QString LocalFile::path() const
{
    return m_path.isEmpty() ? scheduleFilePath() : m_path;
}

bool LocalFile::read()
{
    // Puts the timer's next look a full interval after this read.
    m_timer->start();
    FileMark mark;
    const std::optional<QByteArray> bytes = readSettled(path(), &mark);
    m_mark = mark;
    if (bytes)
        return takeBytes(State::Read, *bytes, Change::Read);
    // Missing needs both signs: something at the path that is not a file, such as a folder, counts
    // as Failed.
    if (!mark.isFile && !QFileInfo::exists(path()))
        return takeBytes(State::Missing, QByteArray(), Change::Read);
    return takeBytes(State::Failed, QByteArray(), Change::Read);
}

bool LocalFile::take(const FileContents &contents)
{
    m_mark = FileMark::of(path());
    switch (contents.state) {
    case FileContents::State::Missing:
        return takeBytes(State::Missing, QByteArray(), Change::Read);
    case FileContents::State::Unreadable:
        return takeBytes(State::Failed, QByteArray(), Change::Read);
    case FileContents::State::Read:
        break;
    }
    return takeBytes(State::Read, contents.bytes, Change::Read);
}

void LocalFile::refresh()
{
    m_timer->start();
    // A failed read is tried again even with an equal mark, since a lock let go changes neither
    // size nor time.
    if (m_state == State::Failed || FileMark::of(path()) != m_mark)
        read();
}

void LocalFile::tick()
{
    // The timer stands in only for ticks that do not come: each tick puts
    // it off (no wake-up of its own), the look rides on the tick.
    m_timer->start();
    // With kLookTicks at 60, ticks 1 to 59 return here and the 60th looks.
    if (++m_ticks < kLookTicks)
        return;
    m_ticks = 0;
    refresh();
}

// Parses and emits only if the bytes, their presence or the state differ from before; the result
// says whether they did.
bool LocalFile::takeBytes(State state, const QByteArray &bytes, Change why)
{
    const State before = m_state;
    const bool hadBytes = m_haveBytes;
    const QByteArray previous = m_bytes;
    m_state = state;
    switch (state) {
    case State::Read:
        m_bytes = bytes;
        m_haveBytes = true;
        break;
    case State::Missing:
        m_bytes.clear();
        m_haveBytes = false;
        // Without this, editBytes() and save() would go on offering the rows of a file that is
        // gone.
        m_lastGood.clear();
        break;
    case State::Failed:
        // The last good read still counts: a file held by another program
        // for a moment takes no schedule away.
        break;
    }
    // An empty file and no file both have empty m_bytes; only m_haveBytes tells them apart.
    const bool bytesChanged = m_haveBytes != hadBytes || m_bytes != previous;
    // The state alone can change the week: from Missing to Failed with no bytes held, it goes from
    // the built-in one to allLate().
    if (bytesChanged || state != before)
        takeContents();
    if (!bytesChanged && state == before)
        return false;
    emit changed(why);
    return true;
}

const QByteArray &LocalFile::editBytes() const
{
    return m_lastGood.isEmpty() || holdsSchedule(m_bytes) ? m_bytes : m_lastGood;
}

void LocalFile::setValue(QStringView key, QStringView text)
{
    const ProgramValues before = m_values;
    // Own copies, as m_values is overwritten below and a caller's view could point into it.
    const QString keyText = key.toString();
    const QString valueText = text.toString();
    takeProgramValue(m_values, keyText, valueText);
    const auto sameKey = [&keyText](const std::pair<QString, QString> &value) {
        return value.first.compare(keyText, Qt::CaseInsensitive) == 0;
    };
    // Dropped before the save, whose takeUnstored() would otherwise lay the older text over the
    // value just written. It also keeps one entry a key.
    m_unstored.erase(std::remove_if(m_unstored.begin(), m_unstored.end(), sameKey), m_unstored.end());
    try {
        save([&](Profile &profile) { profile.setValue(programSection(), keyText, valueText); });
    } catch (const WriteError &) {
        // The change holds for this run whether or not it could be stored,
        // also across later reads and saves of the file.
        m_unstored.emplace_back(keyText, valueText);
        // save() emits by itself when it succeeds; this covers the failure, and only if the value
        // really changed.
        if (m_values != before)
            emit changed(Change::Saved);
        throw;
    }
}

void LocalFile::takeContents()
{
    if (m_haveBytes) {
        const Profile profile = Profile::fromBytes(m_bytes);
        m_week = scheduleFromProfile(profile);
        // A new object each time, so whoever holds the earlier pointer keeps an unchanged
        // calendar.
        m_calendar = std::make_shared<Calendar>(Calendar::fromProfile(profile));
        // Replaces all values, also one set by holdValue() alone; takeUnstored() brings back only
        // those setValue() could not write.
        m_values = programValuesFromProfile(profile);
        // A damaged or emptied file leaves the earlier good bytes in place.
        if (!m_bytes.isEmpty() && holdsSchedule(profile))
            m_lastGood = m_bytes;
    } else {
        m_week = m_state == State::Missing ? builtinSchedule() : allLate();
        m_calendar = std::make_shared<Calendar>();
        m_values = ProgramValues();
    }
    takeUnstored();
}

void LocalFile::takeUnstored()
{
    for (const auto &[key, text] : m_unstored)
        takeProgramValue(m_values, key, text);
}

QByteArray LocalFile::save(const std::function<void(Profile &)> &edit)
{
    SaveBase base;
    base.lastGood = m_lastGood;
    // A file created anew gets the week as it counted: the built-in one.
    base.newFileWeek = builtinSchedule();
    const QString file = path();
    // Comes before any member is touched, so a WriteError thrown here leaves the object as it was.
    const QByteArray written = saveFileEdit(file, base, edit);
    // Marked after the write, or the next refresh() would take this save for an outside change.
    m_mark = FileMark::of(file);
    m_state = State::Read;
    m_bytes = written;
    m_haveBytes = true;
    m_lastGood.clear();
    takeContents();
    // Emitted after each save, even one that wrote the same bytes, unlike takeBytes().
    emit changed(Change::Saved);
    return written;
}
