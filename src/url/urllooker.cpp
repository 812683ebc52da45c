// SPDX-License-Identifier: MIT
// The module that looks at a school file on a web server (see schoolurl.h):
// a network manager on a thread of its own, one conditional GET at a time.
// Only this module links Qt's network module, so only a program that
// follows a URL loads it.
//
// Each look sends the copy's validators, so a school file that did not
// change costs one request and a 304; reads a changed body whole, within a
// size limit and a time limit; follows redirects only as safe as the first
// request (the same scheme, or http to https); verifies certificates
// against the system's roots, and takes no certificate that does not
// verify. No cookies are kept or sent and nothing is cached.
#include "schoolurl.h"
#include "schedulefile.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSemaphore>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

namespace {

// On the looker's thread: the manager and the look in progress.
class Worker : public QObject
{
public:
    explicit Worker(QByteArray userAgent)
        : m_userAgent(std::move(userAgent)), m_slow(new QTimer(this)), m_giveUp(new QTimer(this))
    {
        m_slow->setSingleShot(true);
        connect(m_slow, &QTimer::timeout, this, [this] {
            if (m_slowCall)
                m_slowCall();
        });
        m_giveUp->setSingleShot(true);
        connect(m_giveUp, &QTimer::timeout, this, [this] {
            stop(UrlLook::Fault::NotAnswering,
                 QStringLiteral("no whole answer within %1 ms").arg(m_request.giveUpMs));
        });
    }

    // Runs one look; report(look) on this thread when it has ended, slow()
    // when it runs long.
    void start(const UrlLookRequest &request, std::function<void()> slow,
               std::function<void(const UrlLook &)> report)
    {
        if (!m_manager) {
            // The system's proxy settings, looked up on this thread.
            QNetworkProxyFactory::setUseSystemConfiguration(true);
            m_manager = new QNetworkAccessManager(this);
            // The default cookie jar would keep what a server sets.
            m_manager->setCookieJar(new RefusingJar);
        }
        m_request = request;
        m_report = std::move(report);
        m_slowCall = std::move(slow);
        m_look = UrlLook {};
        m_body.clear();
        m_redirects = 0;
        m_ended = false;

        const QString scheme = request.url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            m_look.fault = UrlLook::Fault::Scheme;
            end();
            return;
        }
        m_asked = QNetworkRequest(request.url);
        m_asked.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
        if (!request.etag.isEmpty())
            m_asked.setRawHeader("If-None-Match", request.etag);
        else if (!request.lastModified.isEmpty())
            m_asked.setRawHeader("If-Modified-Since", request.lastModified);
        // Redirects are followed here (finished()), by this module's rule.
        m_asked.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        m_asked.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        m_asked.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        m_asked.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        m_asked.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        // Qt would send the desktop's languages; the look says nothing but
        // its query.
        m_asked.setRawHeader("Accept-Language", "*");
        // The file as it is, never packed: Qt takes the end of the
        // connection for the end of an answer it unpacks, so a packed
        // answer cut in the middle would pass for the whole file.
        m_asked.setRawHeader("Accept-Encoding", "identity");
        send(request.url);
        m_slow->start(request.slowMs);
        m_giveUp->start(request.giveUpMs);
    }

    // Drops the look in progress without a report, then the manager with
    // whatever it still holds: the last thing done on this thread before
    // it ends.
    void shutDown()
    {
        drop();
        delete m_manager;
        m_manager = nullptr;
    }

    // Drops the look in progress without a report.
    void drop()
    {
        m_report = nullptr;
        m_slowCall = nullptr;
        if (m_reply) {
            QNetworkReply *reply = m_reply;
            m_reply = nullptr;
            reply->abort();
            reply->deleteLater();
        }
        m_slow->stop();
        m_giveUp->stop();
    }

private:
    class RefusingJar : public QNetworkCookieJar
    {
    public:
        bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    };

    void send(const QUrl &url)
    {
        m_asked.setUrl(url);
        QNetworkReply *reply = m_manager->get(m_asked);
        m_reply = reply;
        connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
            if (reply != m_reply)
                return;
            bool known = false;
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && length > maxBytes() && status(reply) == 200)
                stop(UrlLook::Fault::TooLarge, QStringLiteral("Content-Length %1").arg(length));
        });
        connect(reply, &QIODevice::readyRead, this, [this, reply] {
            if (reply != m_reply)
                return;
            // What a redirect or an error page carries is not the file.
            if (status(reply) != 200) {
                reply->readAll();
                return;
            }
            m_body += reply->read(maxBytes() + 1 - m_body.size());
            if (m_body.size() > maxBytes())
                stop(UrlLook::Fault::TooLarge, QStringLiteral("more than %1 bytes").arg(maxBytes()));
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
    }

    // Where a redirect answer leads, when it may be followed: within the
    // same scheme or from http to https, at most kMaxRedirects times.
    std::optional<QUrl> redirectTarget(QNetworkReply *reply)
    {
        const int code = status(reply);
        if (code != 301 && code != 302 && code != 303 && code != 307 && code != 308)
            return std::nullopt;
        const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (location.isEmpty())
            return std::nullopt;
        const QUrl to = reply->url().resolved(location);
        const QString from = reply->url().scheme().toLower();
        const QString next = to.scheme().toLower();
        if (++m_redirects > UrlLookRequest::kMaxRedirects) {
            m_look.fault = UrlLook::Fault::Redirect;
            m_look.detail = QStringLiteral("more than %1 redirects").arg(UrlLookRequest::kMaxRedirects);
            return std::nullopt;
        }
        if (next != from && !(from == QLatin1String("http") && next == QLatin1String("https"))) {
            m_look.fault = UrlLook::Fault::Redirect;
            m_look.detail = QStringLiteral("redirected to %1").arg(to.toString());
            return std::nullopt;
        }
        return to;
    }

    static int status(QNetworkReply *reply)
    {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    qint64 maxBytes() const { return m_request.maxBytes > 0 ? m_request.maxBytes : kMaxScheduleFileSize; }

    // Ends the look with a fault of its own; the reply's own end reports it.
    void stop(UrlLook::Fault fault, const QString &detail)
    {
        if (m_look.fault != UrlLook::Fault::None || !m_reply)
            return;
        m_look.fault = fault;
        m_look.detail = detail;
        m_reply->abort();
    }

    void finished(QNetworkReply *reply)
    {
        if (reply != m_reply)
            return;
        reply->deleteLater();
        m_reply = nullptr;
        m_look.status = status(reply);
        if (m_look.fault == UrlLook::Fault::None && reply->error() == QNetworkReply::NoError) {
            if (const std::optional<QUrl> to = redirectTarget(reply)) {
                m_body.clear();
                send(*to);
                return;
            }
        }
        if (m_look.fault == UrlLook::Fault::None)
            judge(reply);
        if (m_look.result != UrlLook::Result::Bad)
            m_look.fault = UrlLook::Fault::None;
        end();
    }

    // What the reply's end means, for a look that no fault of its own
    // stopped.
    void judge(QNetworkReply *reply)
    {
        const QNetworkReply::NetworkError error = reply->error();
        const bool conditional = !m_request.etag.isEmpty() || !m_request.lastModified.isEmpty();
        // Below ContentAccessDenied the errors are the connection's (or a
        // proxy's), whatever status an earlier redirect left behind.
        const bool connection = error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
        if (connection)
            m_look.status = 0;
        if (error == QNetworkReply::TooManyRedirectsError || error == QNetworkReply::InsecureRedirectError) {
            m_look.fault = UrlLook::Fault::Redirect;
        } else if (error == QNetworkReply::SslHandshakeFailedError) {
            m_look.fault = UrlLook::Fault::Certificate;
        } else if (error == QNetworkReply::TimeoutError) {
            m_look.fault = UrlLook::Fault::NotAnswering;
        } else if (connection) {
            // No such host, refused, reset before or during the body.
            m_look.fault = UrlLook::Fault::Unreachable;
        } else if (m_look.status == 304 && error == QNetworkReply::NoError && conditional) {
            m_look.result = UrlLook::Result::Unchanged;
        } else if (m_look.status == 200 && error == QNetworkReply::NoError) {
            QByteArray bytes = m_body + reply->readAll();
            bool known = false;
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            const bool chunked = reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
            if (known && !chunked && bytes.size() != length) {
                // Qt can end an answer whose connection broke in its body
                // as if it were whole (seen under load with a reset); the
                // length the server gave says it is not. A chunked answer
                // has no length to go by: one cut between chunks is left to
                // the good-read rule.
                m_look.fault = UrlLook::Fault::Unreachable;
                m_look.detail = QStringLiteral("the answer ended after %1 of its %2 bytes").arg(bytes.size()).arg(length);
            } else if (bytes.size() > maxBytes()) {
                m_look.fault = UrlLook::Fault::TooLarge;
            } else if (m_request.judge && !m_request.judge(bytes)) {
                m_look.fault = UrlLook::Fault::NotSchedule;
            } else {
                m_look.result = UrlLook::Result::Good;
                m_look.bytes = std::move(bytes);
                m_look.etag = reply->rawHeader("ETag");
                m_look.lastModified = reply->rawHeader("Last-Modified");
            }
        } else {
            // 404, 500, a 304 to a request without validators, a redirect
            // without a place to go.
            m_look.fault = UrlLook::Fault::Status;
        }
        if (m_look.result == UrlLook::Result::Bad && m_look.detail.isEmpty())
            m_look.detail = error == QNetworkReply::NoError ? QStringLiteral("HTTP %1").arg(m_look.status)
                                                            : reply->errorString();
    }

    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        m_slow->stop();
        m_giveUp->stop();
        m_slowCall = nullptr;
        m_body.clear();
        if (m_report)
            std::exchange(m_report, nullptr)(m_look);
    }

    const QByteArray m_userAgent;
    QNetworkAccessManager *m_manager = nullptr;
    UrlLookRequest m_request;
    QNetworkRequest m_asked; // the request of each step, redirects and all
    std::function<void(const UrlLook &)> m_report;
    UrlLook m_look;
    QByteArray m_body;
    QNetworkReply *m_reply = nullptr;
    QTimer *m_slow;
    QTimer *m_giveUp;
    std::function<void()> m_slowCall;
    int m_redirects = 0;
    bool m_ended = false;
};

// How long the end of a looker waits for its thread: first to drop the look
// and the manager, then to end. A thread held longer (a system call that
// does not return) is left to the end of the process.
constexpr int kShutDownMs = 1000;

#ifdef Q_OS_WIN
// mingw-w64 frees a thread's thread_local storage before it runs the
// destructors of that thread's thread_local objects, and Qt 6 keeps one for
// its regular expressions, which the network module matches on the looks'
// thread (a cookie's date, a proxy's list of hosts to bypass): such a
// thread meets an access violation as it ends, inside winpthread's key
// clean-up, which leaves winpthread's key lock held. So on Windows the
// looks run on one thread that never ends: started with the first looker,
// idle in its event loop between lookers, ended by the system with the
// process (which leaves without the DLLs' detach, see Kavrel.cpp).
QThread *looksThread()
{
    static QThread *const thread = [] {
        auto *started = new QThread;
        started->setObjectName(QStringLiteral("school URL"));
        started->start();
        return started;
    }();
    return thread;
}
#endif

class ThreadedUrlLooker : public UrlLooker
{
public:
    explicit ThreadedUrlLooker(const char *userAgent)
        : m_worker(new Worker(QByteArray(userAgent))), m_context(new QObject)
    {
        // Qt loads its TLS backend (plugins, and OpenSSL for Qt 5) on first
        // use, listing plugin files through wildcards, that is regular
        // expressions: loaded here, on the caller's thread, which lives as
        // long as the process, rather than on the looks' thread.
        QSslSocket::supportsSsl();
#ifdef Q_OS_WIN
        m_thread = looksThread();
#else
        m_ownThread.reset(new QThread);
        m_ownThread->setObjectName(QStringLiteral("school URL"));
        m_ownThread->start();
        m_thread = m_ownThread.get();
#endif
        m_worker->moveToThread(m_thread);
        m_holdTimer.setSingleShot(true);
        QObject::connect(&m_holdTimer, &QTimer::timeout, m_context.get(), [this] {
            if (std::optional<UrlLook> look = takeEnded(true))
                report(*look);
        });
    }

    ~ThreadedUrlLooker() override
    {
        // The worker posts nothing more once it has dropped its look; what
        // it posted before goes with the context. The worker and its
        // manager end on their thread, then a thread of this looker's own
        // ends, each within a bound.
        *m_alive = false; // read on this thread only, before each callback
        Worker *worker = m_worker;
        auto dropped = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(worker, [worker, dropped] {
            worker->shutDown();
            worker->deleteLater();
            dropped->release();
        }, Qt::QueuedConnection);
        if (!dropped->tryAcquire(1, kShutDownMs)) {
            // Held in a call that does not return: the worker may still
            // post to the context, and the thread still runs; all stay.
            (void)m_context.release();
            (void)m_ownThread.release();
            return;
        }
        m_context.reset();
        if (m_ownThread) {
            // The worker's deferred deletion runs as the thread finishes.
            m_ownThread->quit();
            if (!m_ownThread->wait(QDeadlineTimer(kShutDownMs)))
                (void)m_ownThread.release();
        }
    }

    bool look(const UrlLookRequest &request, std::function<void()> slow,
              std::function<void(const UrlLook &)> done) override
    {
        if (m_running)
            return false;
        m_running = true;
        // Each callback comes back to the caller's thread through the
        // context, which outlives every post, and only while the looker
        // lives (see the destructor).
        QObject *context = m_context.get();
        std::shared_ptr<bool> alive = m_alive;
        auto toCaller = [context, alive](std::function<void()> call) {
            QMetaObject::invokeMethod(context, [alive, call = std::move(call)] {
                if (*alive)
                    call();
            }, Qt::QueuedConnection);
        };
        auto slowHere = [toCaller, slow] {
            toCaller([slow] {
                if (slow)
                    slow();
            });
        };
        // An ended look is held for collect() while the hold lasts, and
        // posted to the caller once it is over.
        m_done = std::move(done);
        {
            QMutexLocker lock(&m_held->mutex);
            m_held->holding = request.holdMs > 0;
            m_held->ended.reset();
        }
        if (request.holdMs > 0)
            m_holdTimer.start(request.holdMs);
        std::shared_ptr<Held> held = m_held;
        auto ended = [toCaller, held, this](const UrlLook &look) {
            {
                QMutexLocker lock(&held->mutex);
                if (held->holding) {
                    held->ended = look;
                    return;
                }
            }
            // Posted through the context, so called only while this
            // looker lives.
            toCaller([this, look] { this->report(look); });
        };
        Worker *worker = m_worker;
        QMetaObject::invokeMethod(worker, [worker, request, slowHere, ended] {
            worker->start(request, slowHere, ended);
        }, Qt::QueuedConnection);
        return true;
    }

    void collect() override
    {
        if (std::optional<UrlLook> look = takeEnded(false))
            report(*look);
    }

private:
    // What the worker and the caller's thread share about a held look.
    struct Held
    {
        QMutex mutex;
        bool holding = false;
        std::optional<UrlLook> ended;
    };

    // The look that ended while held, if any; with over, the hold ends.
    std::optional<UrlLook> takeEnded(bool over)
    {
        QMutexLocker lock(&m_held->mutex);
        if (over)
            m_held->holding = false;
        return std::exchange(m_held->ended, std::nullopt);
    }

    void report(const UrlLook &look)
    {
        m_holdTimer.stop();
        m_running = false;
        if (std::function<void(const UrlLook &)> done = std::exchange(m_done, nullptr))
            done(look);
    }

    QThread *m_thread = nullptr; // where the worker lives
    // That thread when it is this looker's own (not on Windows); left
    // running, and so kept, when it does not end in time.
    std::unique_ptr<QThread> m_ownThread;
    Worker *m_worker;
    std::unique_ptr<QObject> m_context;
    // False once the looker is being destroyed: a callback still on its way
    // (from a thread that did not stop in time) then calls nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_running = false;
    std::function<void(const UrlLook &)> m_done;
    std::shared_ptr<Held> m_held = std::make_shared<Held>();
    // The end of the hold, on the caller's thread.
    QTimer m_holdTimer;
};

} // namespace

extern "C" Q_DECL_EXPORT UrlLooker *KAVREL_CREATE_URL_LOOKER(const char *userAgent)
{
    return new ThreadedUrlLooker(userAgent);
}
