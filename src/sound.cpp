// SPDX-License-Identifier: MIT
// Playing a sound on Windows (PlaySound) and on Linux (libcanberra).
#include "sound.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)

#include <qt_windows.h>
#include <mmsystem.h>

bool loadSoundSystem()
{
    return true;
}

SoundResult playSound(const QByteArray &wav, qint64, const QString &)
{
    // Synchronous on the caller's own thread: the bytes stay alive while
    // they play, and the user-interface thread never waits.
    const bool played = PlaySoundW(reinterpret_cast<LPCWSTR>(wav.constData()), nullptr,
                                   SND_MEMORY | SND_SYNC | SND_NODEFAULT);
    return played ? SoundResult::Played : SoundResult::NoSound;
}

#elif defined(KAVREL_HAVE_CANBERRA)

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QSaveFile>

#include <canberra.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// libcanberra's functions, resolved once; the library stays loaded.
struct Canberra
{
    decltype(&ca_context_create) create = nullptr;
    decltype(&ca_context_destroy) destroy = nullptr;
    decltype(&ca_context_open) open = nullptr;
    decltype(&ca_context_play_full) playFull = nullptr;
    decltype(&ca_proplist_create) proplistCreate = nullptr;
    decltype(&ca_proplist_destroy) proplistDestroy = nullptr;
    decltype(&ca_proplist_sets) proplistSets = nullptr;
    bool loaded = false;
};

Canberra &canberra()
{
    static Canberra api;
    return api;
}

template <typename Function>
bool resolve(QLibrary &library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(library.resolve(name));
    return function != nullptr;
}

// Where the file already holds the bytes, it is left alone.
bool writeSoundFile(const QString &path, const QByteArray &bytes)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.size() == bytes.size() && existing.readAll() == bytes)
        return true;
    existing.close();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

struct Finish
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int error = CA_SUCCESS;
};

void finished(ca_context *, uint32_t, int error, void *userdata)
{
    auto *finish = static_cast<Finish *>(userdata);
    const std::lock_guard<std::mutex> lock(finish->mutex);
    finish->finished = true;
    finish->error = error;
    finish->done.notify_all();
}

bool isFileError(int error)
{
    return error == CA_ERROR_CORRUPT || error == CA_ERROR_NOTSUPPORTED || error == CA_ERROR_NOTFOUND
           || error == CA_ERROR_ACCESS || error == CA_ERROR_IO || error == CA_ERROR_TOOBIG;
}

} // namespace

bool loadSoundSystem()
{
    Canberra &api = canberra();
    if (api.loaded)
        return true;
    static QLibrary library(QStringLiteral("canberra"), 0);
    if (!library.isLoaded() && !library.load())
        return false;
    api.loaded = resolve(library, "ca_context_create", api.create) && resolve(library, "ca_context_destroy", api.destroy)
                 && resolve(library, "ca_context_open", api.open)
                 && resolve(library, "ca_context_play_full", api.playFull)
                 && resolve(library, "ca_proplist_create", api.proplistCreate)
                 && resolve(library, "ca_proplist_destroy", api.proplistDestroy)
                 && resolve(library, "ca_proplist_sets", api.proplistSets);
    return api.loaded;
}

SoundResult playSound(const QByteArray &wav, qint64 durationMs, const QString &file)
{
    const Canberra &api = canberra();
    if (!api.loaded)
        return SoundResult::NoSound;
    if (!writeSoundFile(file, wav))
        return SoundResult::NoSound;

    // A context of its own for each sound: a sound server that started
    // after the program, or came back, is found at the next sound.
    ca_context *context = nullptr;
    if (api.create(&context) != CA_SUCCESS)
        return SoundResult::NoSound;
    ca_proplist *properties = nullptr;
    SoundResult result = SoundResult::NoSound;
    if (api.open(context) == CA_SUCCESS && api.proplistCreate(&properties) == CA_SUCCESS) {
        api.proplistSets(properties, CA_PROP_APPLICATION_NAME, "Kavrel");
        api.proplistSets(properties, CA_PROP_MEDIA_ROLE, "event");
        api.proplistSets(properties, CA_PROP_MEDIA_FILENAME, QFile::encodeName(file).constData());
        // The file may change between sounds: never a cached sample.
        api.proplistSets(properties, CA_PROP_CANBERRA_CACHE_CONTROL, "never");
        Finish finish;
        const int started = api.playFull(context, 1, properties, finished, &finish);
        if (started == CA_SUCCESS) {
            std::unique_lock<std::mutex> lock(finish.mutex);
            finish.done.wait_for(lock, std::chrono::milliseconds(durationMs + 5000), [&finish] { return finish.finished; });
            const int error = finish.finished ? finish.error : CA_SUCCESS;
            result = error == CA_SUCCESS ? SoundResult::Played
                                         : isFileError(error) ? SoundResult::Unplayable : SoundResult::NoSound;
        } else {
            result = isFileError(started) ? SoundResult::Unplayable : SoundResult::NoSound;
        }
        api.proplistDestroy(properties);
    }
    // Ends the sound if it still plays and waits for libcanberra's own
    // thread, which then calls finished() no more.
    api.destroy(context);
    return result;
}

#else

bool loadSoundSystem()
{
    return false;
}

SoundResult playSound(const QByteArray &, qint64, const QString &)
{
    return SoundResult::NoSound;
}

#endif
