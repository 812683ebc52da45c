// SPDX-License-Identifier: MIT
// The school file on a web server: what a URL setting means, the query each
// look adds, and the looker's module against a real nginx on 127.0.0.1 (a
// configuration of the test's own, with its access log) and, for what
// nginx cannot be made to do (trickle, reset, hang), a small server of the
// test's own.
#include "calendardialog.h"
#include "clock.h"
#include "schedulefile.h"
#include "schedulestore.h"
#include "schoolfile.h"
#include "schoolurl.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>
#include <utility>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif


Q_DECLARE_METATYPE(UrlLook::Fault)
Q_DECLARE_METATYPE(UrlLook)
Q_DECLARE_METATYPE(SchoolSource::Change)

namespace {

// Schedules in UTF-8 (with a BOM), as an office's editor saves them.
const QByteArray kWeek = QByteArrayLiteral("\xEF\xBB\xBF[星期1]\r\n第0节=8:45:00\r\n第1节=9:40:00\r\n");
const QByteArray kOtherWeek
    = QByteArrayLiteral("\xEF\xBB\xBF[星期1]\r\n第0节=8:50:00\r\n第1节=9:45:00\r\n[星期2]\r\n第0节=10:00:00\r\n");

// The nginx that tests/web-server.sh started (a ctest fixture) in the
// folder "web" beside this test: its ports, its files, its access log.
class Nginx
{
public:
    // Empty when it runs, else why not.
    QString find()
    {
        m_root = QCoreApplication::applicationDirPath() + QStringLiteral("/web");
        bool ok = false;
        m_port = readFile(m_root + QStringLiteral("/port")).trimmed().toUShort(&ok);
        if (!ok)
            return QStringLiteral("no web server in %1: run this test through ctest (tests/web-server.sh)").arg(m_root);
        m_httpsPort = readFile(m_root + QStringLiteral("/https-port")).trimmed().toUShort(&ok);
        bool wrongOk = false;
        m_wrongNamePort = readFile(m_root + QStringLiteral("/wrong-name-port")).trimmed().toUShort(&wrongOk);
        return ok && wrongOk ? QString() : QStringLiteral("no https ports in %1").arg(m_root);
    }

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }
    QUrl httpsUrl(const QString &path) const
    {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_httpsPort).arg(path));
    }
    // Served with a certificate of the same authority for another host.
    QUrl wrongNameUrl(const QString &path) const
    {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_wrongNamePort).arg(path));
    }
    QString file(const QString &name) const { return m_root + QStringLiteral("/www/") + name; }
    QByteArray accessLog() const { return readFile(m_root + QStringLiteral("/logs/access.log")); }

private:
    QString m_root;
    quint16 m_port = 0;
    quint16 m_httpsPort = 0;
    quint16 m_wrongNamePort = 0;
};

// A server for what nginx will not do: it accepts, reads the request, and
// answers with what answer() writes to the socket.
class OwnServer : public QTcpServer
{
public:
    std::function<void(QTcpSocket *)> answer;
    QByteArray lastRequest; // the headers of the request answer() answers

    OwnServer()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    if (m_request.contains("\r\n\r\n") && answer) {
                        lastRequest = std::exchange(m_request, QByteArray());
                        answer(socket);
                    }
                });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/school.ini").arg(serverPort())); }

private:
    QByteArray m_request;
};

// Whether the URL module is mapped into this process.
bool urlModuleLoaded()
{
#if defined(Q_OS_WIN)
    return GetModuleHandleW(L"kavrel_url.dll") != nullptr;
#elif defined(Q_OS_LINUX)
    return readFile(QStringLiteral("/proc/self/maps")).contains("kavrel_url");
#else
    return false;
#endif
}

// The access log's requests for path, in order.
QList<QByteArray> requestsFor(const QByteArray &log, const QByteArray &path)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : log.split('\n'))
        if (line.contains(QByteArray("\"GET " + path + "?")))
            lines += line;
    return lines;
}

// Whether the menu shows the line, as one of its visible actions.
bool shows(const QMenu *menu, const QString &line)
{
    for (const QAction *action : menu->actions()) {
        if (action->isVisible() && action->text() == line)
            return true;
    }
    return false;
}

struct Ended
{
    bool done = false;
    bool slow = false;
    UrlLook look;
};

} // namespace

class tst_SchoolUrl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void settings_data();
    void settings();
    void query_data();
    void query();
    void hash();
    void missingModule();
    void watcherLoadsTheModuleOnlyForAUrl();
    void watcherLooksConditionallyEveryInterval();
    void ownerTakesChangesAndKeepsTheCopy();
    void ownerKeepsTheCopyThroughFaults_data();
    void ownerKeepsTheCopyThroughFaults();
    void stateLines_data();
    void stateLines();

    void followsChangesWithConditionalLooks();
    void lastModifiedWhenNoEtag();
    void redirects_data();
    void redirects();
    void faults_data();
    void faults();
    void sizeLimit();
    void ownServerFaults_data();
    void ownServerFaults();
    void untrustedCertificate();
    void trustedCertificates_data();
    void trustedCertificates();
    void oneLookAtATime();
    void heldLookWaitsForCollect();
    void heldLookReportsAfterItsHold();
    void destroyedWhileLooking();

    void copyKeepsItsValidatorsAcrossARestart();
    void programFollowsTheUrlItIsGiven();
    void programSaysWhyAUrlCannotBeFollowed_data();
    void programSaysWhyAUrlCannotBeFollowed();
    void dialogsOnlyShowTheUrlsSchedule_data();
    void dialogsOnlyShowTheUrlsSchedule();

private:
    std::unique_ptr<UrlLooker> looker();
    Ended lookOnce(UrlLooker &looker, UrlLookRequest request, int timeoutMs = 30000);
    UrlLookRequest request(const QUrl &url, const QByteArray &etag = QByteArray()) const;
    // Every look the owner has started has ended.
    static bool lookEnded(const SchoolUrl &owner) { return !owner.watcher()->looking(); }

    QTemporaryDir m_dir;
    std::unique_ptr<Nginx> m_nginx;
};

void tst_SchoolUrl::initTestCase()
{
    qRegisterMetaType<UrlLook>();
    qRegisterMetaType<SchoolSource::Change>();
    setUrlModuleForTesting(QStringLiteral(KAVREL_URL_MODULE));
    cleanup();
    // The looks go straight to 127.0.0.1, whatever proxy the machine has.
    for (const char *name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    QVERIFY(m_dir.isValid());
    m_nginx = std::make_unique<Nginx>();
    const QString problem = m_nginx->find();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void tst_SchoolUrl::cleanup()
{
    // The program's tests leave no settings for the next.
    QFile::remove(iniBesideTest());
}

void tst_SchoolUrl::settings_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("isUrl");
    QTest::addColumn<QString>("url"); // empty: not followed
    QTest::newRow("https") << "https://school.example/kavrel/school.ini" << true
                           << "https://school.example/kavrel/school.ini";
    QTest::newRow("http, port, blanks around") << "  http://10.0.0.5:8080/k.ini " << true << "http://10.0.0.5:8080/k.ini";
    QTest::newRow("scheme in capitals") << "HTTPS://School.Example/k.ini" << true << "https://school.example/k.ini";
    QTest::newRow("spaces and Chinese in the path") << "http://school.example/课 表/k.ini" << true
                                                    << "http://school.example/%E8%AF%BE%20%E8%A1%A8/k.ini";
    QTest::newRow("ftp is refused") << "ftp://school.example/k.ini" << true << "";
    QTest::newRow("file is refused") << "file:///C:/Kavrel/school.ini" << true << "";
    QTest::newRow("no host") << "https:///k.ini" << true << "";
    QTest::newRow("a Windows path") << "C:\\Kavrel\\school.ini" << false << "";
    QTest::newRow("a drive with slashes") << "C://Kavrel/school.ini" << false << "";
    QTest::newRow("a share") << "\\\\office\\share\\school.ini" << false << "";
    QTest::newRow("a relative path") << "school/school.ini" << false << "";
    QTest::newRow("a folder named like an address") << "files/http://k.ini" << false << "";
    QTest::newRow("a scheme with signs is refused") << "svn+ssh://school.example/k.ini" << true << "";
}

void tst_SchoolUrl::settings()
{
    QFETCH(QString, setting);
    QFETCH(bool, isUrl);
    QFETCH(QString, url);
    QCOMPARE(isUrlSetting(setting), isUrl);
    const std::optional<QUrl> followed = schoolUrl(setting);
    QCOMPARE(followed ? followed->toString(QUrl::FullyEncoded) : QString(), url);
    // Only a URL that is not followed has a problem to show.
    QCOMPARE(schoolUrlProblem(setting).isEmpty(), !isUrl || !url.isEmpty());
    if (isUrl && url.isEmpty())
        QVERIFY(schoolUrlProblem(setting).contains(setting.trimmed()));
}

void tst_SchoolUrl::query_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("room");
    QTest::addColumn<QByteArray>("have");
    QTest::addColumn<QString>("asked");
    QTest::newRow("no query") << "https://s.example/k.ini" << "R101" << QByteArray("ab12")
                              << "https://s.example/k.ini?room=R101&have=ab12";
    QTest::newRow("after a query") << "https://s.example/get?file=k.ini" << "R101" << QByteArray("ab12")
                                   << "https://s.example/get?file=k.ini&room=R101&have=ab12";
    QTest::newRow("Chinese room, no copy yet") << "http://s.example/k.ini" << "三年级 2班" << QByteArray()
                                               << "http://s.example/k.ini?room=%E4%B8%89%E5%B9%B4%E7%BA%A7%202%E7%8F%AD&have=";
    QTest::newRow("a room that looks like a query") << "http://s.example/k.ini" << "a&have=x=1" << QByteArray("ff")
                                                    << "http://s.example/k.ini?room=a%26have%3Dx%3D1&have=ff";
}

void tst_SchoolUrl::query()
{
    QFETCH(QString, url);
    QFETCH(QString, room);
    QFETCH(QByteArray, have);
    QFETCH(QString, asked);
    QCOMPARE(lookUrl(QUrl(url), room, have).toString(QUrl::FullyEncoded), asked);
}

void tst_SchoolUrl::hash()
{
    QCOMPARE(copyHash(QByteArray()), QByteArray());
    // What sha256sum prints for the same bytes.
    QCOMPARE(copyHash(QByteArrayLiteral("abc")),
             QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    QVERIFY(!roomName(QString()).isEmpty());
    QCOMPARE(roomName(u" 301 "), QStringLiteral("301"));
}

void tst_SchoolUrl::missingModule()
{
    setUrlModuleForTesting(m_dir.filePath(QStringLiteral("no-such-module")));
    QString problem;
    QVERIFY(!loadUrlLooker(&problem));
    QVERIFY(!problem.isEmpty());
    setUrlModuleForTesting(QStringLiteral(KAVREL_URL_MODULE));
}

void tst_SchoolUrl::watcherLoadsTheModuleOnlyForAUrl()
{
#if !defined(Q_OS_WIN) && !defined(Q_OS_LINUX)
    QSKIP("no way here to tell whether a module is loaded");
#endif
    // Runs before any other test loads the module.
    QVERIFY(!urlModuleLoaded());
    {
        // The program's store, following nothing and then a file: no URL's
        // owner, no module.
        SettableClock clock(QDateTime(QDate(2026, 3, 2), QTime(7, 50)));
        ScheduleStore store(QString(), clock);
        store.readFile();
        store.followSchool(QString());
        store.followSchool(m_dir.filePath(QStringLiteral("Kavrel.ini")));
        for (int tick = 0; tick < 100; ++tick)
            store.tick();
        QVERIFY(!store.schoolUrlOwner());
        QVERIFY(!store.followsUrl());
        QVERIFY(!urlModuleLoaded());
    }
    UrlWatcher watcher;
    QSignalSpy looked(&watcher, &UrlWatcher::looked);
    watcher.follow(QUrl(), QStringLiteral("R7"));
    for (int tick = 0; tick < 100; ++tick)
        watcher.tick();
    QVERIFY(!watcher.looking());
    QVERIFY(looked.isEmpty());
    QVERIFY(!urlModuleLoaded());

    QVERIFY(writeFile(m_nginx->file(QStringLiteral("first.ini")), kWeek));
    watcher.follow(m_nginx->url(QStringLiteral("/first.ini")), QStringLiteral("R7"));
    QVERIFY(urlModuleLoaded());
    QVERIFY(watcher.moduleProblem().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(looked.size(), 1, 30000);
    QCOMPARE(looked.at(0).at(0).value<UrlLook>().result, UrlLook::Result::Good);
}

void tst_SchoolUrl::watcherLooksConditionallyEveryInterval()
{
    UrlWatcher watcher;
    QSignalSpy looked(&watcher, &UrlWatcher::looked);
    const auto last = [&looked] { return looked.last().at(0).value<UrlLook>(); };
    // What is left of an earlier run's copy: its hash goes with the first
    // look, which asks for the whole file.
    const QByteArray copy = QByteArrayLiteral("[星期1]\r\n第0节=7:00:00\r\n");
    QVERIFY(writeFile(m_nginx->file(QStringLiteral("watched.ini")), kWeek));
    watcher.follow(m_nginx->url(QStringLiteral("/watched.ini")), QStringLiteral("三年级2班"), copy);
    QTRY_COMPARE_WITH_TIMEOUT(looked.size(), 1, 30000);
    QCOMPARE(last().result, UrlLook::Result::Good);
    QCOMPARE(last().bytes, kWeek);

    // The next look is due a look interval of ticks later, not before.
    const int interval = SchoolWatcher::lookIntervalMs() / 1000;
    for (int tick = 1; tick < interval; ++tick)
        watcher.tick();
    QVERIFY(!watcher.looking());
    watcher.tick();
    QVERIFY(watcher.looking());
    QTRY_COMPARE_WITH_TIMEOUT(looked.size(), 2, 30000);
    QCOMPARE(last().result, UrlLook::Result::Unchanged);

    // Changed on the server: the next look takes it.
    QVERIFY(writeFile(m_nginx->file(QStringLiteral("watched.ini")), kOtherWeek));
    for (int tick = 0; tick < interval; ++tick)
        watcher.tick();
    QTRY_COMPARE_WITH_TIMEOUT(looked.size(), 3, 30000);
    QCOMPARE(last().result, UrlLook::Result::Good);
    QCOMPARE(last().bytes, kOtherWeek);
    for (int tick = 0; tick < interval; ++tick)
        watcher.tick();
    QTRY_COMPARE_WITH_TIMEOUT(looked.size(), 4, 30000);
    QCOMPARE(last().result, UrlLook::Result::Unchanged);

    // Each look said what the room had: the old copy, then what it took.
    const QList<QByteArray> lines = requestsFor(m_nginx->accessLog(), "/watched.ini");
    QCOMPARE(lines.size(), 4);
    const QByteArray room = "room=%E4%B8%89%E5%B9%B4%E7%BA%A72%E7%8F%AD";
    const QByteArray expected[] = {room + "&have=" + copyHash(copy) + " HTTP/1.1\" 200 ",
                                   room + "&have=" + copyHash(kWeek) + " HTTP/1.1\" 304 ",
                                   room + "&have=" + copyHash(kWeek) + " HTTP/1.1\" 200 ",
                                   room + "&have=" + copyHash(kOtherWeek) + " HTTP/1.1\" 304 "};
    for (int i = 0; i < 4; ++i)
        QVERIFY2(lines.at(i).contains(expected[i]), lines.at(i).constData());

    // Stopped: ticks look no more.
    watcher.follow(QUrl(), QStringLiteral("三年级2班"));
    for (int tick = 0; tick < 3 * interval; ++tick)
        watcher.tick();
    QVERIFY(!watcher.looking());
    QCOMPARE(looked.size(), 4);
}

void tst_SchoolUrl::ownerTakesChangesAndKeepsTheCopy()
{
    QFile::remove(schoolCopyPath());
    const QUrl url = m_nginx->url(QStringLiteral("/owned.ini"));
    QVERIFY(writeFile(m_nginx->file(QStringLiteral("owned.ini")), kWeek));
    SettableClock clock(QDateTime(QDate(2026, 3, 2), QTime(7, 50)));
    SchoolUrl owner(clock);
    QSignalSpy changed(&owner, &SchoolUrl::changed);
    owner.follow(url, QStringLiteral("R9"));
    QCOMPARE(changed.size(), 1); // followed, nothing known yet
    QVERIFY(owner.bytes().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 30000);
    QCOMPARE(changed.last().at(0).value<SchoolSource::Change>(), SchoolSource::Change::Read);
    QCOMPARE(owner.bytes(), kWeek);
    QCOMPARE(schoolUrlStateLine(owner.state()), QStringLiteral("学校课表 03-02 07:50（未加密）"));
    // The copy records the URL it came from (the program's owners compare
    // the record; see the restart below).
    const std::optional<SchoolCopy> copy = readSchoolCopy();
    QVERIFY(copy);
    QCOMPARE(copy->bytes, kWeek);
    QVERIFY(copy->path.contains(QStringLiteral("owned.ini")));

    // Unchanged: a 304, and the copy is not written again (a write renames
    // a new file over it, which changes its status time).
    const auto copyWritten = [] { return QFileInfo(schoolCopyPath()).fileTime(QFileDevice::FileMetadataChangeTime); };
    const QDateTime written = copyWritten();
    clock.set(QDateTime(QDate(2026, 3, 2), QTime(8, 20)));
    const int interval = SchoolWatcher::lookIntervalMs() / 1000;
    QSignalSpy state(&owner, &SchoolUrl::stateChanged);
    for (int tick = 0; tick < interval; ++tick)
        owner.tick();
    QTRY_VERIFY_WITH_TIMEOUT(!state.isEmpty() && !owner.watcher()->looking(), 30000);
    QCOMPARE(changed.size(), 2);
    QVERIFY(!owner.state().school.copyUnwritten);
    QCOMPARE(copyWritten(), written);
    QVERIFY(requestsFor(m_nginx->accessLog(), "/owned.ini").last().contains(" 304 "));

    // Changed on the server: taken within a look interval, and kept.
    QVERIFY(writeFile(m_nginx->file(QStringLiteral("owned.ini")), kOtherWeek));
    for (int tick = 0; tick < interval; ++tick)
        owner.tick();
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 3, 30000);
    QCOMPARE(owner.bytes(), kOtherWeek);
    QCOMPARE(readSchoolCopy()->bytes, kOtherWeek);
    QCOMPARE(schoolUrlStateLine(owner.state()), QStringLiteral("学校课表 03-02 08:20（未加密）"));

    // A new owner (the program started again) starts on the copy of the URL.
    SchoolUrl again(clock);
    again.follow(url, QStringLiteral("R9"));
    QCOMPARE(again.bytes(), kOtherWeek);
    // Not on the copy of another URL.
    SchoolUrl other(clock);
    other.follow(m_nginx->url(QStringLiteral("/other.ini")), QStringLiteral("R9"));
    QVERIFY(other.bytes().isEmpty());
}

void tst_SchoolUrl::ownerKeepsTheCopyThroughFaults_data()
{
    QTest::addColumn<QString>("where"); // a path on nginx, or "https": the untrusted certificate, or "silent"
    QTest::addColumn<QString>("line");
    QTest::newRow("404") << "/gone.ini" << "学校课表无法读取，用 03-02 07:50 的副本（未加密）";
    QTest::newRow("an HTML page") << "/page.html" << "学校课表无法读取，用 03-02 07:50 的副本（未加密）";
    QTest::newRow("an untrusted certificate") << "https" << "学校课表证书无效，用 03-02 07:50 的副本";
    QTest::newRow("no answer") << "silent" << "学校课表无法读取，用 03-02 07:50 的副本（未加密）";
}

void tst_SchoolUrl::ownerKeepsTheCopyThroughFaults()
{
    QFETCH(QString, where);
    QFETCH(QString, line);
    OwnServer silent;
    QUrl url;
    if (where == QLatin1String("https"))
        url = m_nginx->httpsUrl(QStringLiteral("/untrusted.ini"));
    else if (where == QLatin1String("silent"))
        url = silent.url();
    else
        url = m_nginx->url(where);
    QVERIFY(writeFile(m_nginx->file(QStringLiteral("page.html")), "<html><body>Not here</body></html>"));
    const QDateTime taken(QDate(2026, 3, 2), QTime(7, 50));
    writeSchoolCopy(kWeek, taken, url.toString(QUrl::FullyEncoded));
    SettableClock clock(taken.addSecs(3600));
    SchoolUrl owner(clock);
    QSignalSpy state(&owner, &SchoolUrl::stateChanged);
    owner.follow(url, QStringLiteral("R9"));
    QCOMPARE(owner.bytes(), kWeek);
    QVERIFY2(schoolUrlStateLine(owner.state()).startsWith(QStringLiteral("学校课表 03-02 07:50")),
             qPrintable(schoolUrlStateLine(owner.state())));
    // The line changes once a look fails, or has not answered within 10 s
    // (before the look gives up at 20 s).
    QTRY_VERIFY_WITH_TIMEOUT(owner.state().school.failing, 15000);
    QCOMPARE(schoolUrlStateLine(owner.state()), line);
    QCOMPARE(owner.bytes(), kWeek);
    QCOMPARE(readSchoolCopy()->bytes, kWeek);
}

void tst_SchoolUrl::stateLines_data()
{
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<bool>("certificate");
    QTest::addColumn<bool>("unencrypted");
    QTest::addColumn<QString>("line");
    QTest::newRow("https, read") << true << false << false << false << "学校课表 03-02 07:50";
    QTest::newRow("http, read") << true << false << false << true << "学校课表 03-02 07:50（未加密）";
    QTest::newRow("failing, a copy") << true << true << false << false << "学校课表无法读取，用 03-02 07:50 的副本";
    QTest::newRow("certificate, a copy") << true << true << true << false << "学校课表证书无效，用 03-02 07:50 的副本";
    QTest::newRow("certificate, no copy") << false << true << true << false << "学校课表证书无效，用本机课表";
    QTest::newRow("http, no copy") << false << true << false << true << "学校课表无法读取，用本机课表（未加密）";
}

void tst_SchoolUrl::stateLines()
{
    QFETCH(bool, taken);
    QFETCH(bool, failing);
    QFETCH(bool, certificate);
    QFETCH(bool, unencrypted);
    QFETCH(QString, line);
    SchoolUrlState state;
    state.school.following = true;
    state.school.failing = failing;
    if (taken)
        state.school.taken = QDateTime(QDate(2026, 3, 2), QTime(7, 50));
    state.certificate = certificate;
    state.unencrypted = unencrypted;
    QCOMPARE(schoolUrlStateLine(state), line);
    QCOMPARE(schoolUrlStateLine(SchoolUrlState {}), QString());
}

std::unique_ptr<UrlLooker> tst_SchoolUrl::looker()
{
    QString problem;
    std::unique_ptr<UrlLooker> looker = loadUrlLooker(&problem);
    if (!looker)
        qWarning("the URL module did not load: %s", qPrintable(problem));
    return looker;
}

UrlLookRequest tst_SchoolUrl::request(const QUrl &url, const QByteArray &etag) const
{
    UrlLookRequest request;
    request.url = url;
    request.etag = etag;
    request.judge = replacesCopy;
    return request;
}

Ended tst_SchoolUrl::lookOnce(UrlLooker &looker, UrlLookRequest request, int timeoutMs)
{
    auto ended = std::make_shared<Ended>();
    if (!looker.look(
            request, [ended] { ended->slow = true; },
            [ended](const UrlLook &look) {
                ended->look = look;
                ended->done = true;
            })) {
        qWarning("a look did not start");
        return *ended;
    }
    QDeadlineTimer deadline(timeoutMs);
    while (!ended->done && !deadline.hasExpired())
        QTest::qWait(10);
    if (!ended->done)
        qWarning("a look did not end within %d ms", timeoutMs);
    return *ended;
}

void tst_SchoolUrl::followsChangesWithConditionalLooks()
{
    const std::unique_ptr<UrlLooker> urlLooker = looker();
    QVERIFY(urlLooker);
    QVERIFY(writeFile(m_nginx->file(QStringLiteral("school.ini")), kWeek));
    const QUrl school = m_nginx->url(QStringLiteral("/school.ini"));

    // The first look: no copy, no validators.
    Ended first = lookOnce(*urlLooker, request(lookUrl(school, QStringLiteral("三年级2班"), QByteArray())));
    QVERIFY(first.done);
    QCOMPARE(first.look.result, UrlLook::Result::Good);
    QCOMPARE(first.look.bytes, kWeek);
    QVERIFY(!first.look.etag.isEmpty());
    const QByteArray have = copyHash(first.look.bytes);

    // Unchanged: a 304, no body.
    Ended again = lookOnce(*urlLooker, request(lookUrl(school, QStringLiteral("三年级2班"), have), first.look.etag));
    QCOMPARE(again.look.result, UrlLook::Result::Unchanged);
    QVERIFY(again.look.bytes.isEmpty());

    // Changed: the new body, a new ETag.
    QVERIFY(writeFile(m_nginx->file(QStringLiteral("school.ini")), kOtherWeek));
    {
        // A change within the same second keeps the size here; the time
        // tells nginx's ETag apart.
        QFile file(m_nginx->file(QStringLiteral("school.ini")));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(5), QFileDevice::FileModificationTime));
    }
    Ended changed = lookOnce(*urlLooker, request(lookUrl(school, QStringLiteral("三年级2班"), have), first.look.etag));
    QCOMPARE(changed.look.result, UrlLook::Result::Good);
    QCOMPARE(changed.look.bytes, kOtherWeek);
    QVERIFY(changed.look.etag != first.look.etag);

    // The access log: who asked, what each had, and what answered.
    const QByteArray room = "room=%E4%B8%89%E5%B9%B4%E7%BA%A72%E7%8F%AD";
    const QList<QByteArray> lines = m_nginx->accessLog().split('\n');
    QList<QByteArray> ours;
    for (const QByteArray &line : lines)
        if (line.contains(QByteArray("GET /school.ini?" + room)))
            ours += line;
    QCOMPARE(ours.size(), 3);
    QVERIFY2(ours.at(0).contains(QByteArray("&have= HTTP/1.1\" 200 ")), ours.at(0).constData());
    QVERIFY2(ours.at(1).contains(QByteArray("&have=" + have + " HTTP/1.1\" 304 ")), ours.at(1).constData());
    QVERIFY2(ours.at(2).contains(QByteArray("&have=" + have + " HTTP/1.1\" 200 ")), ours.at(2).constData());
    for (const QByteArray &line : ours)
        QVERIFY2(line.endsWith("\"Kavrel/" KAVREL_VERSION "\""), line.constData());
}

void tst_SchoolUrl::lastModifiedWhenNoEtag()
{
    const std::unique_ptr<UrlLooker> urlLooker = looker();
    QVERIFY(urlLooker);
    QVERIFY(writeFile(m_nginx->file(QStringLiteral("noetag/school.ini")), kWeek));
    const QUrl school = lookUrl(m_nginx->url(QStringLiteral("/noetag/school.ini")), QStringLiteral("R1"), QByteArray());
    const Ended first = lookOnce(*urlLooker, request(school));
    QCOMPARE(first.look.result, UrlLook::Result::Good);
    QVERIFY(first.look.etag.isEmpty());
    QVERIFY(!first.look.lastModified.isEmpty());
    UrlLookRequest conditional = request(school);
    conditional.lastModified = first.look.lastModified;
    QCOMPARE(lookOnce(*urlLooker, conditional).look.result, UrlLook::Result::Unchanged);
}

void tst_SchoolUrl::redirects_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<UrlLook::Fault>("fault");
    QTest::newRow("moved on the same server") << "/moved" << UrlLook::Fault::None;
    QTest::newRow("a loop") << "/loop" << UrlLook::Fault::Redirect;
    // Taken, then refused where it leads (nothing listens there).
    QTest::newRow("http to https") << "/tohttps" << UrlLook::Fault::Unreachable;
}

void tst_SchoolUrl::redirects()
{
    QFETCH(QString, path);
    QFETCH(UrlLook::Fault, fault);
    const std::unique_ptr<UrlLooker> urlLooker = looker();
    QVERIFY(urlLooker);
    QVERIFY(writeFile(m_nginx->file(QStringLiteral("school.ini")), kWeek));
    const Ended ended = lookOnce(*urlLooker, request(m_nginx->url(path)));
    QVERIFY(ended.done);
    QVERIFY2(ended.look.fault == fault, qPrintable(ended.look.detail));
    QCOMPARE(ended.look.result, fault == UrlLook::Fault::None ? UrlLook::Result::Good : UrlLook::Result::Bad);
}

void tst_SchoolUrl::faults_data()
{
    QTest::addColumn<QString>("url"); // %1: nginx's port
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<UrlLook::Fault>("fault");
    QTest::addColumn<int>("status");
    QTest::newRow("an HTML error page") << "nginx:/page.html"
                                        << QByteArray("<html><body><h1>Sorry</h1>try later</body></html>")
                                        << UrlLook::Fault::NotSchedule << 200;
    QTest::newRow("a zero-filled file") << "nginx:/zeros.ini" << QByteArray(2048, '\0') << UrlLook::Fault::NotSchedule
                                        << 200;
    QTest::newRow("404") << "nginx:/missing.ini" << QByteArray() << UrlLook::Fault::Status << 404;
    QTest::newRow("500") << "nginx:/error" << QByteArray() << UrlLook::Fault::Status << 500;
    QTest::newRow("refused") << "http://127.0.0.1:1/school.ini" << QByteArray() << UrlLook::Fault::Unreachable << 0;
    QTest::newRow("no such host") << "http://no-such-host.invalid/school.ini" << QByteArray()
                                  << UrlLook::Fault::Unreachable << 0;
    QTest::newRow("not http") << "ftp://127.0.0.1/school.ini" << QByteArray() << UrlLook::Fault::Scheme << 0;
}

void tst_SchoolUrl::faults()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, body);
    QFETCH(UrlLook::Fault, fault);
    QFETCH(int, status);
    const std::unique_ptr<UrlLooker> urlLooker = looker();
    QVERIFY(urlLooker);
    QUrl asked(url);
    if (url.startsWith(QLatin1String("nginx:"))) {
        const QString path = url.mid(6);
        if (!body.isEmpty())
            QVERIFY(writeFile(m_nginx->file(path.mid(1)), body));
        asked = m_nginx->url(path);
    }
    const Ended ended = lookOnce(*urlLooker, request(asked));
    QVERIFY(ended.done);
    QCOMPARE(ended.look.result, UrlLook::Result::Bad);
    QCOMPARE(ended.look.fault, fault);
    QCOMPARE(ended.look.status, status);
    QVERIFY(ended.look.bytes.isEmpty());
}

void tst_SchoolUrl::sizeLimit()
{
    const std::unique_ptr<UrlLooker> urlLooker = looker();
    QVERIFY(urlLooker);
    QByteArray big = kWeek;
    while (big.size() <= 4096)
        big += "; a note that makes the file long\r\n";
    QVERIFY(writeFile(m_nginx->file(QStringLiteral("big.ini")), big));
    UrlLookRequest limited = request(m_nginx->url(QStringLiteral("/big.ini")));
    limited.maxBytes = 4096;
    Ended ended = lookOnce(*urlLooker, limited);
    QCOMPARE(ended.look.fault, UrlLook::Fault::TooLarge);
    limited.maxBytes = big.size();
    ended = lookOnce(*urlLooker, limited);
    QCOMPARE(ended.look.result, UrlLook::Result::Good);
    QCOMPARE(ended.look.bytes, big);
}

void tst_SchoolUrl::ownServerFaults_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<UrlLook::Fault>("fault");
    QTest::addColumn<bool>("slow");
    QTest::newRow("never answers") << "silent" << UrlLook::Fault::NotAnswering << true;
    QTest::newRow("a byte a second") << "trickle" << UrlLook::Fault::NotAnswering << true;
    QTest::newRow("reset in the body") << "reset" << UrlLook::Fault::Unreachable << false;
    // Were it asked for packed, Qt would take the end of the connection for
    // the end of the file.
    QTest::newRow("packed answer cut in the body") << "packed" << UrlLook::Fault::Unreachable << false;
    QTest::newRow("over the limit, no length given") << "endless" << UrlLook::Fault::TooLarge << false;
}

void tst_SchoolUrl::ownServerFaults()
{
    QFETCH(QString, answer);
    QFETCH(UrlLook::Fault, fault);
    QFETCH(bool, slow);
    OwnServer server;
    QVERIFY(server.isListening());
    QTimer trickle;
    server.answer = [&](QTcpSocket *socket) {
        if (answer == QLatin1String("trickle")) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
            QObject::connect(&trickle, &QTimer::timeout, socket, [socket] { socket->write("["); });
            trickle.start(1000);
        } else if (answer == QLatin1String("reset")) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + kWeek);
            socket->flush();
            QTimer::singleShot(100, socket, [socket] { socket->abort(); });
        } else if (answer == QLatin1String("packed")) {
            // Packed as the looker allows: deflate is a zlib stream, which
            // is what qCompress() gives after its length.
            const bool packed = server.lastRequest.toLower().contains("deflate");
            QByteArray body = kWeek.repeated(40);
            if (packed)
                body = qCompress(body).mid(4);
            socket->write("HTTP/1.1 200 OK\r\n" + QByteArray(packed ? "Content-Encoding: deflate\r\n" : "")
                          + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body.left(body.size() / 2));
            socket->flush();
            QTimer::singleShot(100, socket, [socket] { socket->disconnectFromHost(); });
        } else if (answer == QLatin1String("endless")) {
            socket->write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
            auto *more = new QTimer(socket);
            QObject::connect(more, &QTimer::timeout, socket, [socket] {
                if (socket->bytesToWrite() < 65536)
                    socket->write("1000\r\n" + QByteArray(4096, ';') + "\r\n");
            });
            more->start(1);
        }
    };
    const std::unique_ptr<UrlLooker> urlLooker = looker();
    QVERIFY(urlLooker);
    UrlLookRequest asked = request(server.url());
    asked.slowMs = 1000;
    asked.giveUpMs = 3000;
    asked.maxBytes = 256 * 1024;
    QElapsedTimer elapsed;
    elapsed.start();
    const Ended ended = lookOnce(*urlLooker, asked);
    QVERIFY(ended.done);
    QCOMPARE(ended.look.result, UrlLook::Result::Bad);
    QCOMPARE(ended.look.fault, fault);
    QCOMPARE(ended.slow, slow);
    // Qt's coarse timers may fall 5 % early.
    if (fault == UrlLook::Fault::NotAnswering)
        QVERIFY2(elapsed.elapsed() >= 2800 && elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
}

void tst_SchoolUrl::untrustedCertificate()
{
    // Refused, never taken silently, though the body would be a schedule.
    const std::unique_ptr<UrlLooker> urlLooker = looker();
    QVERIFY(urlLooker);
    // A file of its own: the trusted run may look at the same server at
    // the same time.
    QVERIFY(writeFile(m_nginx->file(QStringLiteral("untrusted.ini")), kWeek));
    const Ended ended = lookOnce(*urlLooker, request(m_nginx->httpsUrl(QStringLiteral("/untrusted.ini"))));
    QVERIFY(ended.done);
    QCOMPARE(ended.look.result, UrlLook::Result::Bad);
    QCOMPARE(ended.look.fault, UrlLook::Fault::Certificate);
    QVERIFY(ended.look.bytes.isEmpty());
    // Nothing was asked over the connection it refused.
    QVERIFY(!m_nginx->accessLog().contains("GET /untrusted.ini"));
}

void tst_SchoolUrl::trustedCertificates_data()
{
    QTest::addColumn<bool>("rightName");
    QTest::newRow("the server's own") << true;
    QTest::newRow("another host's") << false;
}

void tst_SchoolUrl::trustedCertificates()
{
    // Run by ctest as tst_schoolurl_trusted, where the test authority is
    // the system's only one (tests/CMakeLists.txt).
    if (qEnvironmentVariable("KAVREL_TEST_CA_TRUSTED") != QLatin1String("1"))
        QSKIP("runs where the test authority is trusted (ctest: tst_schoolurl_trusted)");
    QFETCH(bool, rightName);
    const std::unique_ptr<UrlLooker> urlLooker = looker();
    QVERIFY(urlLooker);
    QVERIFY(writeFile(m_nginx->file(QStringLiteral("tls.ini")), kWeek));
    const QString path = QStringLiteral("/tls.ini");
    const Ended ended = lookOnce(*urlLooker, request(rightName ? m_nginx->httpsUrl(path) : m_nginx->wrongNameUrl(path)));
    QVERIFY(ended.done);
    if (rightName) {
        QVERIFY2(ended.look.result == UrlLook::Result::Good, qPrintable(ended.look.detail));
        QCOMPARE(ended.look.bytes, kWeek);
    } else {
        QCOMPARE(ended.look.result, UrlLook::Result::Bad);
        QCOMPARE(ended.look.fault, UrlLook::Fault::Certificate);
    }
}

void tst_SchoolUrl::oneLookAtATime()
{
    OwnServer server;
    const std::unique_ptr<UrlLooker> urlLooker = looker();
    QVERIFY(urlLooker);
    UrlLookRequest asked = request(server.url());
    asked.giveUpMs = 500;
    bool done = false;
    QVERIFY(urlLooker->look(asked, nullptr, [&done](const UrlLook &) { done = true; }));
    QVERIFY(!urlLooker->look(asked, nullptr, [](const UrlLook &) { QFAIL("a second look ran"); }));
    QTRY_VERIFY(done);
    // Once it ended, the next one starts.
    done = false;
    QVERIFY(urlLooker->look(asked, nullptr, [&done](const UrlLook &) { done = true; }));
    QTRY_VERIFY(done);
}

void tst_SchoolUrl::heldLookWaitsForCollect()
{
    // A look that ends within its hold is reported by collect(), on the
    // caller's thread, and not before.
    const std::unique_ptr<UrlLooker> urlLooker = looker();
    QVERIFY(urlLooker);
    QVERIFY(writeFile(m_nginx->file(QStringLiteral("held.ini")), kWeek));
    UrlLookRequest asked = request(m_nginx->url(QStringLiteral("/held.ini")));
    asked.holdMs = 60000;
    std::optional<UrlLook> ended;
    QVERIFY(urlLooker->look(asked, nullptr, [&ended](const UrlLook &look) {
        QCOMPARE(QThread::currentThread(), qApp->thread());
        ended = look;
    }));
    // Long enough for the server here to have answered.
    QTest::qWait(1000);
    QVERIFY(!ended);
    urlLooker->collect();
    QVERIFY(ended);
    QCOMPARE(ended->result, UrlLook::Result::Good);
    QCOMPARE(ended->bytes, kWeek);
    // Reported once; the next look starts.
    ended.reset();
    urlLooker->collect();
    QVERIFY(!ended);
    QVERIFY(urlLooker->look(asked, nullptr, [&ended](const UrlLook &look) { ended = look; }));
    QTRY_VERIFY_WITH_TIMEOUT((urlLooker->collect(), ended.has_value()), 5000);
}

void tst_SchoolUrl::heldLookReportsAfterItsHold()
{
    // With no collect(): a look that ended within its hold reports when the
    // hold is over; one that outlasts it reports when it ends.
    QVERIFY(writeFile(m_nginx->file(QStringLiteral("held.ini")), kWeek));
    OwnServer silent;
    struct Case
    {
        QUrl url;
        int holdMs;
        int giveUpMs;
        UrlLook::Result result;
        int notBeforeMs;
    };
    const Case cases[] = {
        {m_nginx->url(QStringLiteral("/held.ini")), 700, 20000, UrlLook::Result::Good, 600},
        {silent.url(), 100, 800, UrlLook::Result::Bad, 700},
    };
    for (const Case &c : cases) {
        const std::unique_ptr<UrlLooker> urlLooker = looker();
        QVERIFY(urlLooker);
        UrlLookRequest asked = request(c.url);
        asked.holdMs = c.holdMs;
        asked.giveUpMs = c.giveUpMs;
        std::optional<UrlLook> ended;
        QElapsedTimer clock;
        clock.start();
        qint64 atMs = -1;
        QVERIFY(urlLooker->look(asked, nullptr, [&](const UrlLook &look) {
            ended = look;
            atMs = clock.elapsed();
        }));
        QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 10000);
        QCOMPARE(ended->result, c.result);
        QVERIFY2(atMs >= c.notBeforeMs, qPrintable(QString::number(atMs)));
    }
}

void tst_SchoolUrl::destroyedWhileLooking()
{
    // A looker destroyed mid-look ends at once and calls back nothing.
    OwnServer server;
    bool called = false;
    {
        const std::unique_ptr<UrlLooker> urlLooker = looker();
        QVERIFY(urlLooker);
        QVERIFY(urlLooker->look(request(server.url()), [&called] { called = true; },
                                [&called](const UrlLook &) { called = true; }));
        QTest::qWait(200);
    }
    QTest::qWait(200);
    QVERIFY(!called);
}


// The copy records the server's validators with its bytes: after a restart
// the first look is conditional, and a 304 writes nothing. A record written
// before validators were kept still names its copy, and gains them at the
// next look that finds the same bytes.
void tst_SchoolUrl::copyKeepsItsValidatorsAcrossARestart()
{
    QFile::remove(schoolCopyPath());
    QFile::remove(schoolCopySourcePath());
    const QUrl url = m_nginx->url(QStringLiteral("/restart.ini"));
    QVERIFY(writeFile(m_nginx->file(QStringLiteral("restart.ini")), kWeek));
    SettableClock clock(QDateTime(QDate(2026, 3, 2), QTime(7, 50)));
    const auto lastRequest = [this] { return requestsFor(m_nginx->accessLog(), "/restart.ini").last(); };
    const auto copyWritten = [] { return QFileInfo(schoolCopyPath()).fileTime(QFileDevice::FileMetadataChangeTime); };
    {
        SchoolUrl first(clock);
        QSignalSpy changed(&first, &SchoolUrl::changed);
        first.follow(url, QStringLiteral("R9"));
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 30000);
    }
    const std::optional<SchoolCopy> kept = readSchoolCopy();
    QVERIFY(kept);
    QVERIFY(kept->etag.startsWith('"'));
    QVERIFY(!kept->lastModified.isEmpty());
    // The record names the bytes as every later run computes them: by
    // their SHA-256, with no seed of this process's.
    QCOMPARE(readFile(schoolCopySourcePath()).split('\n').value(1), copyHash(kWeek));
    const QDateTime written = copyWritten();

    {
        SchoolUrl again(clock);
        QSignalSpy changed(&again, &SchoolUrl::changed);
        QSignalSpy state(&again, &SchoolUrl::stateChanged);
        again.follow(url, QStringLiteral("R9"));
        QCOMPARE(again.bytes(), kWeek);
        QTRY_VERIFY_WITH_TIMEOUT(state.size() > 1 && lookEnded(again), 30000);
        QCOMPARE(changed.size(), 1); // followed, on the copy; nothing read
        QVERIFY2(lastRequest().contains(QByteArray("&have=" + copyHash(kWeek) + " HTTP/1.1\" 304 ")), lastRequest().constData());
        QCOMPARE(copyWritten(), written);
        QVERIFY(!again.state().school.failing);
    }

    // A record of the path and digest alone, as older copies have.
    writeSchoolCopy(kWeek, kept->taken, url.toString(QUrl::FullyEncoded));
    QVERIFY(readSchoolCopy()->etag.isEmpty());
    {
        SchoolUrl older(clock);
        QSignalSpy changed(&older, &SchoolUrl::changed);
        QSignalSpy state(&older, &SchoolUrl::stateChanged);
        older.follow(url, QStringLiteral("R9"));
        QCOMPARE(older.bytes(), kWeek);
        QTRY_VERIFY_WITH_TIMEOUT(state.size() > 1 && lookEnded(older), 30000);
        QCOMPARE(changed.size(), 1);
        QVERIFY2(lastRequest().contains(" HTTP/1.1\" 200 "), lastRequest().constData());
    }
    QCOMPARE(readSchoolCopy()->etag, kept->etag);
    QCOMPARE(readSchoolCopy()->taken, kept->taken);
}

// 学校课表=http://… in Kavrel.ini: the program follows the URL and not a
// file, its state line in the menu and the tool tip; a new 教室 is reported
// at the next look, without a restart; a path set after it is followed as a
// file, with the URL let go.
void tst_SchoolUrl::programFollowsTheUrlItIsGiven()
{
    QFile::remove(schoolCopyPath());
    QFile::remove(schoolCopySourcePath());
    const QUrl url = m_nginx->url(QStringLiteral("/program.ini"));
    QVERIFY(writeFile(m_nginx->file(QStringLiteral("program.ini")), kWeek));
    const auto settings = [&url](const QString &room) {
        return (QStringLiteral("[星期1]\r\n第0节=7:00:00\r\n[Kavrel]\r\n学校课表=") + url.toString()
                + QStringLiteral("\r\n教室=") + room + QStringLiteral("\r\n"))
            .toUtf8();
    };
    QVERIFY(writeFile(iniBesideTest(), settings(QStringLiteral("一楼 101"))));
    SettableClock clock(QDateTime(QDate(2026, 3, 2), QTime(7, 50)));
    ScheduleStore store(QString(), clock);
    Program program(store, clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(store.followsUrl());
    QVERIFY(!store.schoolFile().following());
    QTRY_COMPARE_WITH_TIMEOUT(store.endtimes[1][0], QTime(8, 45), 30000);
    const QString line = QStringLiteral("学校课表 03-02 07:50（未加密）");
    QCOMPARE(store.school().stateLine(), line);
    QVERIFY(shows(w.contextMenu(), line));
    QVERIFY(w.dstimer->toolTip().contains(line));
    QVERIFY(requestsFor(m_nginx->accessLog(), "/program.ini").last().contains("room=%E4%B8%80%E6%A5%BC%20101&have="));

    // Another room, written by hand: the next look says so.
    QVERIFY(writeFile(iniBesideTest(), settings(QStringLiteral("R202"))));
    store.local().refresh();
    QTRY_VERIFY_WITH_TIMEOUT(requestsFor(m_nginx->accessLog(), "/program.ini")
                                 .last()
                                 .contains(QByteArray("room=R202&have=" + copyHash(kWeek) + " HTTP/1.1\" 304 ")),
                             30000);
    QCOMPARE(store.endtimes[1][0], QTime(8, 45));

    // A school file on a folder in its place: the URL is let go at once.
    QTemporaryDir share;
    const QString school = share.filePath(QStringLiteral("Kavrel.ini"));
    QVERIFY(writeFile(school, QByteArrayLiteral("[星期1]\r\n第0节=9:10:00\r\n")));
    w.setSchoolFile(school);
    QVERIFY(!store.followsUrl());
    QVERIFY(store.schoolFile().following());
    QVERIFY(!store.schoolUrlOwner()->following());
    QTRY_COMPARE(store.endtimes[1][0], QTime(9, 10));
    QVERIFY(store.school().takesEdits());
}

// A URL written by hand that cannot be followed follows nothing, and the
// menu and tool tip say why, in place of the school file's line; a good
// setting written over it takes the line away.
void tst_SchoolUrl::programSaysWhyAUrlCannotBeFollowed_data()
{
    QTest::addColumn<QString>("setting");
    QTest::newRow("ftp") << QStringLiteral("ftp://school.example/Kavrel.ini");
    QTest::newRow("file") << QStringLiteral("file:///srv/Kavrel.ini");
    QTest::newRow("no host") << QStringLiteral("https:///Kavrel.ini");
}

void tst_SchoolUrl::programSaysWhyAUrlCannotBeFollowed()
{
    QFETCH(QString, setting);
    const auto ini = [](const QString &school) {
        return (QStringLiteral("[星期1]\r\n第0节=7:00:00\r\n[Kavrel]\r\n学校课表=") + school + QStringLiteral("\r\n"))
            .toUtf8();
    };
    QVERIFY(writeFile(iniBesideTest(), ini(setting)));
    SettableClock clock(QDateTime(QDate(2026, 3, 2), QTime(6, 50)));
    ScheduleStore store(QString(), clock);
    Program program(store, clock);
    Tfrm_main &w = program.main;
    w.show();
    QVERIFY(!store.school().following());
    QVERIFY(!store.schoolUrlOwner());
    const QString line = schoolUrlProblem(setting);
    QVERIFY(line.contains(setting));
    QCOMPARE(store.schoolStateLine(), line);
    QVERIFY(shows(w.contextMenu(), line));
    QVERIFY(w.dstimer->toolTip().contains(line));
    QCOMPARE(store.endtimes[1][0], QTime(7, 0));

    // 停用学校课表 takes such a setting away, as it does a followed one.
    QAction *stop = nullptr;
    for (QAction *action : w.contextMenu()->actions()) {
        if (action->text() == QStringLiteral("停用学校课表(&N)"))
            stop = action;
    }
    QVERIFY(stop);
    QVERIFY(stop->isEnabled());
    stop->trigger();
    QCOMPARE(Profile::fromBytes(readFile(iniBesideTest())).value(programSection(), schoolFileKey()), QString());
    QVERIFY(store.schoolStateLine().isEmpty());
    QVERIFY(!w.dstimer->toolTip().contains(line));
    w.contextMenu();
    QVERIFY(!stop->isEnabled());

    // Written by hand once more, then mended by hand: the line goes too.
    QVERIFY(writeFile(iniBesideTest(), ini(setting)));
    store.local().refresh();
    QTRY_COMPARE(store.schoolStateLine(), line);
    QVERIFY(writeFile(iniBesideTest(), ini(QString())));
    store.local().refresh();
    QTRY_VERIFY(store.schoolStateLine().isEmpty());
    QVERIFY(!w.dstimer->toolTip().contains(line));
}

void tst_SchoolUrl::dialogsOnlyShowTheUrlsSchedule_data()
{
    QTest::addColumn<bool>("calendar");
    // What the dialog shows of the URL's file before and after it changes:
    // Monday's first period end, or the calendar's lines.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("设置") << false << "08:45:00" << "08:50:00";
    QTest::newRow("日历") << true << "2026-03-09 星期一　放假" << "2026-03-09 星期一　放假\n2026-03-10 星期二　放假";
}

// While a URL is followed, 设置 and 日历 show its schedule, follow its
// changes and save nothing, with the note where 保存 would be; the menu's
// own values still go to the local file.
void tst_SchoolUrl::dialogsOnlyShowTheUrlsSchedule()
{
    QFETCH(bool, calendar);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFile::remove(schoolCopyPath());
    QFile::remove(schoolCopySourcePath());
    const QUrl url = m_nginx->url(QStringLiteral("/shown.ini"));
    const QByteArray withCalendar = kWeek + "[日历]\r\n2026-03-09=放假\r\n";
    QVERIFY(writeFile(m_nginx->file(QStringLiteral("shown.ini")), withCalendar));
    const QByteArray local = (QStringLiteral("[星期1]\r\n第0节=7:00:00\r\n[Kavrel]\r\n学校课表=") + url.toString()
                              + QStringLiteral("\r\n"))
                                 .toUtf8();
    QVERIFY(writeFile(iniBesideTest(), local));
    SettableClock clock(QDateTime(QDate(2026, 3, 2), QTime(7, 50)));
    ScheduleStore store(QString(), clock);
    Program program(store, clock);
    program.main.show();
    QTRY_COMPARE_WITH_TIMEOUT(store.endtimes[1][0], QTime(8, 45), 30000);
    const auto lookAgain = [&store, &url, this](const QByteArray &bytes) {
        QVERIFY(writeFile(m_nginx->file(QStringLiteral("shown.ini")), bytes));
        store.school().lookNow();
        QTRY_COMPARE_WITH_TIMEOUT(store.school().bytes(), bytes, 30000);
    };

    QString note;
    QString shownBefore;
    QString shownAfter;
    bool saveOff = false;
    QObject scope;
    if (calendar) {
        const auto shown = [](CalendarDialog *d) {
            QStringList texts;
            for (int row = 0; row < d->model->rowCount(); ++row)
                texts += d->model->item(row)->text();
            return texts.join(QLatin1Char('\n'));
        };
        whenModal<CalendarDialog>(&scope, [&](CalendarDialog *d) {
            auto *label = d->findChild<QLabel *>(QStringLiteral("schoolNote"));
            note = label && label->isVisible() ? label->text() : QString();
            // The list still scrolls; nothing applies or saves.
            saveOff = !d->saveButton->isEnabled() && !d->addButton->isEnabled() && !d->removeButton->isEnabled()
                && !d->timetableButton->isEnabled() && !d->time(0)->isEnabled() && d->lines->isEnabled();
            shownBefore = shown(d);
            lookAgain(kOtherWeek + "[日历]\r\n2026-03-09=放假\r\n2026-03-10=放假\r\n");
            shownAfter = shown(d);
            d->save();
            QVERIFY(!d->saving());
            d->done(QDialog::Rejected);
        });
        program.main.editCalendar();
    } else {
        whenModal<Tfrm_sysset>(&scope, [&](Tfrm_sysset *d) {
            d->cb_w->setCurrentIndex(1);
            auto *label = d->findChild<QLabel *>(QStringLiteral("schoolNote"));
            note = label && label->isVisible() ? label->text() : QString();
            // The weekday can still be chosen; the note covers no field.
            saveOff = !d->Button1->isVisible() && !d->t(0)->isEnabled() && d->cb_w->isEnabled() && label
                && label->parentWidget() == d && !label->geometry().intersects(d->GroupBox1->geometry());
            shownBefore = d->t(0)->time().toString(QStringLiteral("HH:mm:ss"));
            // Another size: nginx's ETag is the time to the second and the size.
            lookAgain(kOtherWeek + "\r\n");
            shownAfter = d->t(0)->time().toString(QStringLiteral("HH:mm:ss"));
            d->Button1Click();
            d->done(QDialog::Rejected);
        });
        program.main.BitBtn1Click();
    }
    QCOMPARE(note, QStringLiteral("学校课表在网上，请在教务处修改"));
    QVERIFY(saveOff);
    QCOMPARE(shownBefore, before);
    QCOMPARE(shownAfter, after);
    QCOMPARE(readFile(iniBesideTest()), local);
    bool refused = false;
    try {
        store.save(1);
    } catch (const WriteError &error) {
        refused = error.message() == schoolUrlEditNote();
    }
    QVERIFY(refused);
    QCOMPARE(readFile(iniBesideTest()), local);

    program.main.setBellOffset(30);
    QVERIFY2(readFile(iniBesideTest()).endsWith("\r\n铃声偏移=+30\r\n"), readFile(iniBesideTest()).constData());
}

QTEST_MAIN(tst_SchoolUrl)
#include "tst_schoolurl.moc"
