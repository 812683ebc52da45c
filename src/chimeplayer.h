// SPDX-License-Identifier: MIT
// Plays the chime: the chosen WAV file where it can be played, else the
// built-in chime, each sound on a thread of its own, so that a sound system
// or a share that hangs never holds up the countdown. Says, as a state line,
// when nothing could be played (提示音无法播放) or the chosen file could not
// (提示音文件无法播放, the built-in chime playing in its place).
//
// The chosen file is read off the user-interface thread by the school
// file's rules: a read that hangs is never started again while it hangs;
// a file larger than kMaxChimeFileSize is not read. It is read when chosen,
// and again after each sound, so that a file replaced in the meantime plays
// at the next period end. When to play is the countdown window's.
#pragma once

#include "schoolfile.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QTimer;

class ChimePlayer : public QObject
{
    Q_OBJECT

public:
    explicit ChimePlayer(QObject *parent = nullptr);
    ~ChimePlayer() override;

    // The file as the user chose it (a relative path from the program's
    // folder); empty: the built-in chime.
    void setFile(const QString &setting);
    QString file() const { return m_setting; }
    // Loads the sound system, saying so when there is none.
    void prepare();
    // Plays now, unless a sound still plays.
    void play();
    // 试听: as play(), but a file chosen a moment ago and still being read
    // plays once read (the built-in chime after kReadWaitMs), so that the
    // teacher hears the file chosen, not the chime standing in for it.
    void audition();
    static constexpr int kReadWaitMs = 2000;
    // Empty while all is well.
    QString stateLine() const;
    bool isPlaying() const { return m_playing; }
    bool isReading() const { return m_runningRead != 0; }

    // Where the sounds are written for a system that plays only files.
    static QString soundFolder();

signals:
    // The state line changed, or a sound ended.
    void stateChanged();
    void playEnded();

private:
    struct Read
    {
        bool good = false;
        QByteArray bytes;
        qint64 durationMs = 0;
    };
    struct Outcome
    {
        bool chosenFailed = false;
        bool noSound = false;
    };
    void readFile();
    void fileRead(quint64 generation, const Read &read);
    void setState(bool noSound, bool fileBad);

    QString m_setting;
    quint64 m_generation = 0;
    // The read running, by the generation it was started for (0: none), and
    // its file; whether the file was chosen again while it ran.
    quint64 m_runningRead = 0;
    QString m_runningPath;
    bool m_readAgain = false;
    bool m_readDone = false;
    // audition() came while the file's first read ran: plays when it ends.
    QTimer *m_readWait = nullptr;
    Read m_read;
    bool m_playing = false;
    qint64 m_playMs = 0; // the longest the sound playing should take
    QElapsedTimer m_playStarted;
    bool m_noSound = false;
    bool m_fileBad = false;
    OffThread m_readThread {this};
    OffThread m_playThread {this};
};
