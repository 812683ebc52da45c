// SPDX-License-Identifier: MIT
// The system's sound, behind two small functions: loading what plays a
// sound, and playing a WAV file's bytes to the end. On Windows the system's
// own PlaySound, from memory; on Linux libcanberra, loaded at run time on
// the first loadSoundSystem() so that a program that never plays has
// nothing of it in memory; libcanberra plays files, so the bytes are first
// written to a file of the caller's naming (in the user's cache folder).
#pragma once

#include <QByteArray>
#include <QString>

// False when the system has nothing to play sounds with (libcanberra
// missing); call on the user-interface thread, as often as wanted.
bool loadSoundSystem();

enum class SoundResult {
    Played,
    // The sound system is missing or refused (no device, no server).
    NoSound,
    // The sound system works but could not play these bytes.
    Unplayable,
};

// Plays wav and returns once it has ended, or once durationMs and a few
// seconds more have passed. Blocks as long as the sound system does: call
// it on a thread of its own, after loadSoundSystem(). file is where the
// bytes go where the system plays only files.
SoundResult playSound(const QByteArray &wav, qint64 durationMs, const QString &file);
