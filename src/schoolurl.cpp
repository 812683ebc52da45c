// SPDX-License-Identifier: MIT
// A school file on a web server: the setting, the query each look adds, and
// loading the looker's module.
#include "schoolurl.h"

#include "clock.h"
#include "schedulefile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLibrary>
#include <QStringList>
#include <QSysInfo>
#include <QTimer>

namespace {

QString &urlModuleForTesting()
{
    static QString path;
    return path;
}


// How long an ended look waits for the next tick (tick()) to report: a
// second's tick and a half.
constexpr int kHoldMs = 1500;

} // namespace

bool isUrlSetting(QStringView setting)
{
    // By hand, not with a regular expression: every start asks this, with a
    // URL or not, and the expression engine's pages would stay resident in
    // every program.
    const QStringView text = setting.trimmed();
    const qsizetype end = text.indexOf(QLatin1String("://"));
    if (end < 2)
        return false;
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = text[i].unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'.' || c == u'-';
        if (!letter && (i == 0 || !other))
            return false;
    }
    return true;
}

std::optional<QUrl> schoolUrl(QStringView setting)
{
    if (!isUrlSetting(setting))
        return std::nullopt;
    // Tolerant: a URL typed with spaces or Chinese characters is taken as
    // meant, each encoded.
    const QUrl url(setting.trimmed().toString(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString schoolUrlProblem(QStringView setting)
{
    if (!isUrlSetting(setting) || schoolUrl(setting))
        return QString();
    return QStringLiteral("学校课表的网址只能以 http:// 或 https:// 开头，并写明服务器：%1")
        .arg(setting.trimmed().toString());
}

QString storedSchoolSetting(const QString &given)
{
    const QString setting = given.trimmed();
    if (!isUrlSetting(setting))
        return QDir::toNativeSeparators(setting);
    // Kept encoded: every character of it fits any file's encoding, and it
    // names the same address everywhere.
    const std::optional<QUrl> url = schoolUrl(setting);
    return url ? url->toString(QUrl::FullyEncoded) : setting;
}

QString roomName(QStringView setting)
{
    const QString room = setting.trimmed().toString();
    return room.isEmpty() ? QSysInfo::machineHostName() : room;
}

QByteArray copyHash(const QByteArray &copy)
{
    if (copy.isEmpty())
        return QByteArray();
    return QCryptographicHash::hash(copy, QCryptographicHash::Sha256).toHex();
}

QUrl lookUrl(const QUrl &url, const QString &room, const QByteArray &have)
{
    QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        query += QLatin1Char('&');
    query += QLatin1String("room=") + QString::fromLatin1(QUrl::toPercentEncoding(room))
        + QLatin1String("&have=") + QString::fromLatin1(have);
    QUrl asked = url;
    asked.setQuery(query, QUrl::StrictMode);
    return asked;
}

void setUrlModuleForTesting(const QString &path)
{
    urlModuleForTesting() = path;
}

std::unique_ptr<UrlLooker> loadUrlLooker(QString *problem)
{
    QStringList paths;
    if (!urlModuleForTesting().isEmpty()) {
        paths += urlModuleForTesting();
    } else {
        const QDir folder(QCoreApplication::applicationDirPath());
        paths += folder.filePath(QStringLiteral("kavrel_url"));
        paths += QDir::cleanPath(folder.filePath(QStringLiteral(KAVREL_INSTALLED_MODULE_DIR "/kavrel_url")));
    }
    CreateUrlLooker create = nullptr;
    QStringList errors;
    for (const QString &path : paths) {
        // Never unloaded: the looker's thread and Qt's network module stay
        // until the program ends.
        QLibrary library(path);
        create = reinterpret_cast<CreateUrlLooker>(library.resolve(kCreateUrlLookerSymbol));
        if (create)
            break;
        errors += library.errorString();
    }
    if (!create) {
        if (problem)
            *problem = errors.join(QLatin1Char('\n'));
        return nullptr;
    }
    const QByteArray userAgent = QByteArrayLiteral("Kavrel/") + QByteArrayLiteral(KAVREL_VERSION);
    return std::unique_ptr<UrlLooker>(create(userAgent.constData()));
}

UrlWatcher::UrlWatcher(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setTimerType(Qt::VeryCoarseTimer);
    m_timer->setInterval(SchoolWatcher::lookIntervalMs() + 1000);
    connect(m_timer, &QTimer::timeout, this, &UrlWatcher::lookNow);
}

UrlWatcher::~UrlWatcher() = default;

void UrlWatcher::follow(const QUrl &url, const QString &room, const QByteArray &copy, const QByteArray &etag,
                        const QByteArray &lastModified)
{
    if (url == m_url && room == m_room && (url.isEmpty() || m_timer->isActive()))
        return;
    const bool sameUrl = url == m_url;
    m_url = url;
    m_room = room;
    ++m_generation;
    if (!sameUrl) {
        // A copy of this URL counts until the first good look, with the
        // validators it was kept with.
        m_have = copyHash(copy);
        m_etag = copy.isEmpty() ? QByteArray() : etag;
        m_lastModified = copy.isEmpty() ? QByteArray() : lastModified;
    }
    if (url.isEmpty()) {
        m_timer->stop();
        return;
    }
    if (!m_looker) {
        m_looker = loadUrlLooker(&m_moduleProblem);
        if (m_looker)
            m_moduleProblem.clear();
    }
    lookNow();
}

void UrlWatcher::tick()
{
    if (m_url.isEmpty())
        return;
    // A look that ended since the last tick reports on this one, with no
    // wake-up of its own.
    if (m_looker)
        m_looker->collect();
    if (++m_ticks * 1000 >= SchoolWatcher::lookIntervalMs())
        lookNow();
}

void UrlWatcher::lookNow()
{
    if (m_url.isEmpty())
        return;
    m_ticks = 0;
    m_timer->start();
    if (m_looking)
        return;
    if (!m_looker) {
        // A module that could not be loaded fails every look alike.
        UrlLook look;
        look.detail = m_moduleProblem;
        emit looked(look);
        return;
    }
    UrlLookRequest request;
    request.url = lookUrl(m_url, m_room, m_have);
    request.etag = m_etag;
    request.lastModified = m_lastModified;
    request.judge = replacesCopy;
    // Ticks come each second: a look that ends before the second tick
    // reports on a tick.
    request.holdMs = kHoldMs;
    const quint64 generation = m_generation;
    m_looking = m_looker->look(
        request, [this, generation] {
            if (generation == m_generation)
                emit slow();
        },
        [this, generation](const UrlLook &look) { finished(generation, look); });
}

void UrlWatcher::finished(quint64 generation, const UrlLook &look)
{
    m_looking = false;
    if (generation != m_generation) {
        // The URL changed while this look ran: the new one is looked at now.
        lookNow();
        return;
    }
    if (look.result == UrlLook::Result::Good) {
        m_have = copyHash(look.bytes);
        m_etag = look.etag;
        m_lastModified = look.lastModified;
    }
    emit looked(look);
}

QString schoolUrlStateLine(const SchoolUrlState &state)
{
    QString line = schoolStateLine(state.school);
    if (line.isEmpty())
        return line;
    if (state.certificate && state.school.failing)
        line.replace(QStringLiteral("学校课表无法读取"), QStringLiteral("学校课表证书无效"));
    return state.unencrypted ? line + QStringLiteral("（未加密）") : line;
}

QString schoolUrlEditNote()
{
    return QStringLiteral("学校课表在网上，请在教务处修改");
}

SchoolUrl::SchoolUrl(const Clock &clock, QObject *parent)
    : SchoolSource(parent), m_clock(clock), m_watcher(new UrlWatcher(this))
{
    connect(m_watcher, &UrlWatcher::looked, this, &SchoolUrl::looked);
    connect(m_watcher, &UrlWatcher::slow, this, [this] {
        if (m_state.school.failing)
            return;
        m_state.school.failing = true;
        emit stateChanged();
    });
}

void SchoolUrl::follow(const QUrl &url, const QString &room)
{
    if (url == m_url) {
        m_watcher->follow(url, room, m_bytes);
        return;
    }
    m_url = url;
    m_bytes.clear();
    m_etag.clear();
    m_lastModified.clear();
    m_state = SchoolUrlState {};
    m_state.school.following = following();
    m_state.unencrypted = url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
    m_copyRecorded = false;
    m_looked = false;
    if (following()) {
        if (const std::optional<SchoolCopy> copy = readSchoolCopyOf(copyRecord())) {
            m_bytes = copy->bytes;
            m_state.school.taken = copy->taken;
            m_copyRecorded = !copy->path.isEmpty();
            if (m_copyRecorded) {
                m_etag = copy->etag;
                m_lastModified = copy->lastModified;
            }
        }
    }
    m_watcher->follow(url, room, m_bytes, m_etag, m_lastModified);
    emit changed(Change::Followed);
    emit stateChanged();
}

void SchoolUrl::looked(const UrlLook &look)
{
    if (!following())
        return;
    m_looked = true;
    m_state.school.failing = look.result == UrlLook::Result::Bad;
    m_state.certificate = look.fault == UrlLook::Fault::Certificate;
    bool validatorsChanged = false;
    if (look.result == UrlLook::Result::Good) {
        validatorsChanged = look.etag != m_etag || look.lastModified != m_lastModified;
        m_etag = look.etag;
        m_lastModified = look.lastModified;
    }
    if (look.result == UrlLook::Result::Good && look.bytes != m_bytes) {
        m_bytes = look.bytes;
        m_state.school.taken = m_clock.now();
        keepCopy();
        emit changed(Change::Read);
        emit stateChanged();
        return;
    }
    // A copy that could not be written, does not yet record this URL, or
    // records other validators for the same bytes (a copy kept before the
    // server gave any), is written again at a look that finds the file as
    // followed.
    if (!m_state.school.failing && !m_bytes.isEmpty()
        && (m_state.school.copyUnwritten || !m_copyRecorded || validatorsChanged))
        keepCopy();
    emit stateChanged();
}

void SchoolUrl::keepCopy()
{
    try {
        writeSchoolCopy(m_bytes, m_state.school.taken, copyRecord(), m_etag, m_lastModified);
        m_state.school.copyUnwritten = false;
        m_copyRecorded = true;
    } catch (const WriteError &) {
        m_state.school.copyUnwritten = true;
    }
}

SchoolSource::Access SchoolUrl::access() const
{
    if (!following())
        return Access::None;
    if (!m_bytes.isEmpty())
        return Access::Known;
    if (!m_looked || m_watcher->looking())
        return Access::Reading;
    return Access::Unreadable;
}

void SchoolUrl::readForEdit()
{
    if (!following() || !m_bytes.isEmpty())
        return;
    m_watcher->lookNow();
    emit stateChanged();
}
