// SPDX-License-Identifier: MIT
// A school file on a web server: what a setting that is a URL means, what
// each look asks the server for (the room and the hash of the copy it
// runs), the looker that does the asking, the watcher that has it ask every
// 30 s, and the URL's owner (SchoolUrl), which sits beside the school file's
// (SchoolFile) with the same signals.
//
// The looker lives in a module of its own (kavrel_url) that links Qt's
// network module, loaded by loadUrlLooker() only when a URL is followed: a
// program that follows none never maps the network libraries. Nothing here
// touches the network; the looker does, off the user-interface thread.
#pragma once

#include "bell.h"
#include "schoolfile.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class QTimer;

// Whether the setting names a URL (a scheme of two letters or more followed
// by "://") rather than a path; "C:\..." and "\\server\share" are paths.
bool isUrlSetting(QStringView setting);

// The URL a URL setting names; nullopt for a setting that is not one, or a
// URL whose scheme is not http or https, or that names no host.
std::optional<QUrl> schoolUrl(QStringView setting);

// Why the URL setting cannot be followed, as the message shown; empty when
// it can (and for a setting that is no URL).
QString schoolUrlProblem(QStringView setting);

// 学校课表 as it is kept in the local file: a path with the platform's
// separators, a URL encoded (a URL that is not followed as given).
QString storedSchoolSetting(const QString &given);

// The room a look reports: the setting, else the computer's name.
QString roomName(QStringView setting);

// The hash a look reports as "have": SHA-256 of the copy's bytes, in lower
// case hex; empty for no copy.
QByteArray copyHash(const QByteArray &copy);

// The URL asked for: the school URL with "room=<room>&have=<hash>" added
// to its query (after "&" when it has one), the room percent-encoded UTF-8.
QUrl lookUrl(const QUrl &url, const QString &room, const QByteArray &have);

struct UrlLookRequest
{
    QUrl url; // lookUrl(): the school URL with room and have
    // The copy's validators as the server gave them: If-None-Match is sent
    // with an ETag, else If-Modified-Since with a Last-Modified.
    QByteArray etag;
    QByteArray lastModified;
    // Whether a body may replace what is followed (replacesCopy() for the
    // program); called on the looker's thread.
    std::function<bool(const QByteArray &)> judge;

    static constexpr int kSlowMs = 10000;
    static constexpr int kGiveUpMs = 20000;
    static constexpr int kMaxRedirects = 5;
    int slowMs = kSlowMs;       // slow() is called when no end by then
    int giveUpMs = kGiveUpMs;   // a look not ended by then fails
    qint64 maxBytes = 0;        // 0: kMaxScheduleFileSize
    // When above 0, a look that ends within this time after it started
    // waits for the caller's collect() rather than waking the caller's
    // thread to report; after it, done() comes as soon as the look ends.
    int holdMs = 0;
};

struct UrlLook
{
    enum class Result {
        Unchanged, // 304: the copy's validators still hold
        Good,      // a new body that the judge takes
        Bad,       // anything else, with its fault
    };
    enum class Fault {
        None,
        NotAnswering, // nothing, or not all, within giveUpMs
        Certificate,  // the server's certificate does not verify
        Unreachable,  // no such host, refused, reset, the network down
        Status,       // an answer other than 200 or 304 (status says which)
        TooLarge,     // a body over the limit
        Redirect,     // to another scheme (but http to https), or too many
        NotSchedule,  // a body the judge refuses
        Scheme,       // a URL that is not http or https
    };
    Result result = Result::Bad;
    Fault fault = Fault::None;
    int status = 0; // the last answer's HTTP status, 0 for none
    QByteArray bytes;
    QByteArray etag;
    QByteArray lastModified;
    QString detail; // the network's own words, for logs and tests
};

// Looks at school URLs, one look at a time, on a thread of its own that
// also holds the network manager (Qt looks up the system's proxy on the
// thread the manager lives on). Callbacks come on the thread that called
// look(), while the looker lives; destroying it drops a running look.
class UrlLooker
{
public:
    virtual ~UrlLooker() = default;
    // Starts a look; false while one is running. slow() when it has not
    // ended within request.slowMs, then done() when it has.
    virtual bool look(const UrlLookRequest &request, std::function<void()> slow,
                      std::function<void(const UrlLook &)> done) = 0;
    // Calls done() now for a look that has ended and is held for this call
    // (UrlLookRequest::holdMs); nothing otherwise. Called on the thread
    // that called look().
    virtual void collect() = 0;
};

// The looker from the module beside the program, or where it is installed
// (tests: the module named by setUrlModuleForTesting()); null, with why in
// *problem, when it cannot be loaded. Loading it maps Qt's network module: call it only for a URL.
std::unique_ptr<UrlLooker> loadUrlLooker(QString *problem = nullptr);

// Looks at a school URL as SchoolWatcher looks at a school file: at once
// when told to follow it, then every SchoolWatcher::lookIntervalMs(), riding
// on the countdown's tick (tick()) with a timer of its own a second later
// while no ticks come; reports each look through looked(), and slow() when
// one has not ended within 10 s. Each look after a good one is conditional
// on its validators and reports its bytes' hash as "have"; the looker's
// module is loaded at the first URL followed, never before.
class UrlWatcher : public QObject
{
    Q_OBJECT

public:
    explicit UrlWatcher(QObject *parent = nullptr);
    ~UrlWatcher() override;

    // An empty URL stops looking. copy: the bytes of the copy of this
    // URL's file kept from before, if any (its hash goes with the looks
    // until a good one), and the validators the server gave for them, which
    // make the first look conditional.
    void follow(const QUrl &url, const QString &room, const QByteArray &copy = QByteArray(),
                const QByteArray &etag = QByteArray(), const QByteArray &lastModified = QByteArray());
    QUrl url() const { return m_url; }
    // Starts a look now, unless one is running.
    void lookNow();
    // One tick of the countdown: a look when one is due.
    void tick();
    bool looking() const { return m_looking; }
    // Why the module could not be loaded; empty while it could (or was
    // not needed yet).
    QString moduleProblem() const { return m_moduleProblem; }

signals:
    void looked(const UrlLook &look);
    void slow();

private:
    void finished(quint64 generation, const UrlLook &look);

    QUrl m_url;
    QString m_room;
    QByteArray m_have;
    QByteArray m_etag;
    QByteArray m_lastModified;
    std::unique_ptr<UrlLooker> m_looker;
    QString m_moduleProblem;
    QTimer *m_timer = nullptr;
    int m_ticks = 0; // since the last look was due
    bool m_looking = false;
    quint64 m_generation = 0; // a look for an earlier URL reports nothing
};

// Tests: the module's file, in place of the one beside the program.
void setUrlModuleForTesting(const QString &path);

// What the module exports, by this name: a new looker; the caller owns it.
// The number in the name is that of UrlLooker, UrlLookRequest and UrlLook as
// they stand: raise it with any change to them, so that a module of another
// build left beside the program is not taken (it would call into the wrong
// functions) but counts as missing.
#define KAVREL_CREATE_URL_LOOKER kavrelCreateUrlLooker2
using CreateUrlLooker = UrlLooker *(*)(const char *userAgent);
constexpr char kCreateUrlLookerSymbol[] = QT_STRINGIFY(KAVREL_CREATE_URL_LOOKER);

// What the state line says of a URL followed: the school file's (see
// SchoolState; "cannot be read" also while a look has not answered for 10
// s), what failed last, and whether the looks go unencrypted.
struct SchoolUrlState
{
    SchoolState school;
    bool certificate = false; // the last look met a certificate that does not verify
    bool unencrypted = false; // http, not https
};
QString schoolUrlStateLine(const SchoolUrlState &state);

// "学校课表在网上，请在教务处修改": what 设置 and 日历 say while they show
// a school file on a web server, which nothing here can change.
QString schoolUrlEditNote();

// The owner of a school file on a web server, beside the shared folder's
// (SchoolFile), with its signals: starts on the copy of that URL at once,
// then takes every good look (UrlWatcher) and keeps it as the copy, which
// records the URL it came from and the validators the server gave for its
// bytes, so that the first look after a restart is conditional too. An
// unchanged file (a 304) costs no parse and no write. Never writes to the
// server: an edit of the school file is the office's, on the server.
class SchoolUrl : public SchoolSource
{
    Q_OBJECT

public:
    explicit SchoolUrl(const Clock &clock, QObject *parent = nullptr);

    // url: schoolUrl() of the setting, empty to follow nothing; room:
    // roomName() of the room's setting. The same URL with another room
    // keeps what it holds and reports the new room from the next look on.
    void follow(const QUrl &url, const QString &room);
    QUrl url() const { return m_url; }
    bool following() const override { return !m_url.isEmpty(); }
    // The last good bytes of url(): a good look or its copy; empty with none.
    const QByteArray &bytes() const override { return m_bytes; }
    const SchoolUrlState &state() const { return m_state; }
    const SchoolState &schoolState() const override { return m_state.school; }
    QString stateLine() const override { return schoolUrlStateLine(m_state); }
    Access access() const override;
    bool takesEdits() const override { return false; }
    QString editNote() const override { return following() ? schoolUrlEditNote() : QString(); }
    QString where() const override { return m_url.toDisplayString(); }
    const UrlWatcher *watcher() const { return m_watcher; }

    void lookNow() override { m_watcher->lookNow(); }
    void tick() override { m_watcher->tick(); }
    void readForEdit() override;

private:
    void looked(const UrlLook &look);
    void keepCopy();
    // What the copy records: the URL as set, encoded.
    QString copyRecord() const { return m_url.toString(QUrl::FullyEncoded); }

    const Clock &m_clock;
    QUrl m_url;
    QByteArray m_bytes;
    // The validators of m_bytes as the server gave them, and as the copy
    // records them.
    QByteArray m_etag;
    QByteArray m_lastModified;
    SchoolUrlState m_state;
    bool m_copyRecorded = false;
    bool m_looked = false; // a look of this URL has ended
    UrlWatcher *m_watcher = nullptr;
};
