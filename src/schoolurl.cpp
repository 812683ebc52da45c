// SPDX-License-Identifier: MIT
// A school file on a web server: the setting, the query each look adds, and
// loading the looker's module.
#include "schoolurl.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLibrary>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>

namespace {

QString &urlModuleForTesting()
{
    static QString path;
    return path;
}

} // namespace

bool isUrlSetting(QStringView setting)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+://"));
    return scheme.match(setting.trimmed().toString()).hasMatch();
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
