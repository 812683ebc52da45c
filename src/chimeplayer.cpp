// SPDX-License-Identifier: MIT
// The chime's player.
#include "chimeplayer.h"

#include "chime.h"
#include "schoolfile.h"
#include "sound.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

namespace {

// A sound that has not ended this long after it should have hangs.
constexpr qint64 kHangSpareMs = 10000;

} // namespace

ChimePlayer::ChimePlayer(QObject *parent) : QObject(parent), m_readWait(new QTimer(this))
{
    m_readWait->setSingleShot(true);
    m_readWait->setInterval(kReadWaitMs);
    connect(m_readWait, &QTimer::timeout, this, &ChimePlayer::play);
}

ChimePlayer::~ChimePlayer() = default;

QString ChimePlayer::soundFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

void ChimePlayer::setFile(const QString &setting)
{
    m_setting = setting;
    ++m_generation;
    m_readDone = false;
    m_read = Read();
    setState(m_noSound, false);
    readFile();
}

void ChimePlayer::readFile()
{
    if (m_setting.isEmpty())
        return;
    // Relative paths count from the program's folder, as the school file's.
    const QString path = schoolFilePath(m_setting);
    // A read of this file that still runs (a share that hangs) is not
    // started twice; one of another file is left to end on its own.
    if (m_runningRead != 0 && m_runningPath == path) {
        m_readAgain = true;
        return;
    }
    const quint64 generation = m_generation;
    m_readAgain = false;
    const bool started = m_readThread.run<Read>(
        [path] {
            Read read;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxChimeFileSize)
                return read;
            read.bytes = file.read(kMaxChimeFileSize + 1);
            if (const std::optional<WavInfo> info = playableWav(read.bytes)) {
                read.good = true;
                read.durationMs = info->durationMs;
            } else {
                read.bytes.clear();
            }
            return read;
        },
        [this, generation](const Read &read) { fileRead(generation, read); });
    if (started) {
        m_runningRead = generation;
        m_runningPath = path;
    }
}

void ChimePlayer::fileRead(quint64 generation, const Read &read)
{
    if (generation == m_runningRead)
        m_runningRead = 0;
    if (generation != m_generation) {
        if (m_readAgain)
            readFile();
        return;
    }
    m_readDone = true;
    // A file that was good and now cannot be read keeps its last good bytes.
    if (read.good || !m_read.good)
        m_read = read;
    setState(m_noSound, !m_read.good);
    if (m_readWait->isActive()) {
        m_readWait->stop();
        play();
    }
}

void ChimePlayer::prepare()
{
    if (!loadSoundSystem())
        setState(true, m_fileBad);
}

void ChimePlayer::audition()
{
    if (!m_playing && !m_setting.isEmpty() && !m_readDone && m_runningRead != 0) {
        if (!m_readWait->isActive())
            m_readWait->start();
        return;
    }
    play();
}

void ChimePlayer::play()
{
    if (m_playing) {
        if (m_playStarted.elapsed() > m_playMs + kHangSpareMs)
            setState(true, m_fileBad);
        return;
    }
    if (!loadSoundSystem()) {
        setState(true, m_fileBad);
        emit playEnded();
        return;
    }
    const bool chosen = !m_setting.isEmpty() && m_read.good;
    const QByteArray builtin = builtinChimeWav();
    const qint64 builtinMs = playableWav(builtin)->durationMs;
    const QByteArray bytes = chosen ? m_read.bytes : builtin;
    const qint64 durationMs = chosen ? m_read.durationMs : builtinMs;
    const QString folder = soundFolder();
    const QString chosenFile = QDir(folder).filePath(QStringLiteral("chosen-chime.wav"));
    const QString builtinFile = QDir(folder).filePath(QStringLiteral("chime.wav"));
    // A chosen file not read yet, or one that cannot be: the built-in chime.
    if (!m_setting.isEmpty() && !m_read.good && m_readDone)
        setState(m_noSound, true);
    m_playing = m_playThread.run<Outcome>(
        [chosen, bytes, durationMs, builtin, builtinMs, chosenFile, builtinFile] {
            Outcome outcome;
            SoundResult result = playSound(bytes, durationMs, chosen ? chosenFile : builtinFile);
            if (chosen && result != SoundResult::Played) {
                const SoundResult fallback = playSound(builtin, builtinMs, builtinFile);
                outcome.chosenFailed = fallback == SoundResult::Played;
                result = fallback;
            }
            outcome.noSound = result != SoundResult::Played;
            return outcome;
        },
        [this, chosen](const Outcome &outcome) {
            m_playing = false;
            setState(outcome.noSound, outcome.chosenFailed || (!chosen && !m_setting.isEmpty() && m_readDone));
            // The file may have been replaced: read again for the next time.
            readFile();
            emit playEnded();
        });
    if (m_playing) {
        m_playMs = durationMs + (chosen ? builtinMs : 0) + 5000;
        m_playStarted.start();
    } else {
        setState(true, m_fileBad);
    }
}

void ChimePlayer::setState(bool noSound, bool fileBad)
{
    if (noSound == m_noSound && fileBad == m_fileBad)
        return;
    m_noSound = noSound;
    m_fileBad = fileBad;
    emit stateChanged();
}

QString ChimePlayer::stateLine() const
{
    if (m_noSound)
        return chimeUnplayableLine();
    if (m_fileBad)
        return chimeFileUnplayableLine();
    return QString();
}
