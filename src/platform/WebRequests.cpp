/*
 * Sends HTTPS requests through one shared network manager and answers through callbacks. send()
 * gathers a reply of limited size and hands it over whole, while fetch() passes a body on in
 * pieces and ends early on size, refusal or stalling. Both build their requests in prepared(),
 * which applies the redirect rule and the added authorities, and both return false without calling
 * `done` when the address is not https. A limit ends a transfer by aborting its reply, whose
 * finished handler then reports the result.
 */
#include "platform/WebRequests.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>
#include <optional>

namespace ombrel {

namespace webrequests {

// Read when a request is built, so a change affects later requests and not those already under
// way.
QList<QSslCertificate>& extraAuthorities()
{
    static QList<QSslCertificate> authorities;
    return authorities;
}

bool isHttps(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// A request with the checks every request gets: the system's authorities and those added by
// configuration, and redirects only to equally safe addresses.
QNetworkRequest prepared(const QUrl& url)
{
    QNetworkRequest outgoing(url);
    outgoing.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!extraAuthorities().isEmpty())
        tls.addCaCertificates(extraAuthorities());
    outgoing.setSslConfiguration(tls);
    return outgoing;
}

// The size the answer's headers declare; -1 when they declare none, or for a redirection, whose
// body is never read.
qint64 declaredSize(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400)
        return -1;
    // A missing header converts to 0 with `known` false; without that flag it would look like a
    // declared empty body.
    bool known = false;
    const qint64 size = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    return known ? size : -1;
}

// One download's progress, shared by its reply's handlers.
struct Fetching {
    WebRequests::Download limits;
    std::function<bool(QByteArrayView)> receive;
    std::function<void(const WebRequests::Downloaded&)> done;
    QNetworkReply* reply = nullptr;
    QTimer* watch = nullptr;
    qint64 size = 0;
    qint64 sinceLastLook = 0;
    // Set when the download is ended on purpose, before the reply reports its end.
    std::optional<WebRequests::Downloaded::Outcome> ending;

    // The first outcome stands. It is stored before abort(), which emits finished before it
    // returns: that handler calls take() and reads `ending`.
    void end(WebRequests::Downloaded::Outcome outcome)
    {
        if (ending)
            return;
        ending = outcome;
        if (!reply->isFinished())
            reply->abort();
    }

    // Takes what has arrived; false once the download has been ended.
    bool take()
    {
        using Outcome = WebRequests::Downloaded::Outcome;
        if (ending)
            return false;
        const qint64 declared = declaredSize(reply);
        while (reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(64 * 1024);
            if (piece.isEmpty())
                break;
            size += piece.size();
            sinceLastLook += piece.size();
            // With 1000 bytes declared, a piece that brings the total to 1001 ends the download
            // and is not given to the receiver.
            if (size > limits.largestBody || (declared >= 0 && size > declared)) {
                end(Outcome::tooLarge);
                return false;
            }
            if (!receive(piece)) {
                end(Outcome::refused);
                return false;
            }
        }
        return true;
    }
};

} // namespace webrequests

bool WebRequests::isSafeHeaderValue(const QByteArray& value)
{
    // A CR or LF in a value could start another header line, so "a\r\nb" fails at 0x0d. Tab is the
    // one control byte let through, and an empty value passes.
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7e))
            return false;
    }
    return true;
}

QNetworkAccessManager& WebRequests::manager()
{
    // Clears itself when the application object deletes its child, so a later call makes a new
    // manager instead of using a dead one.
    static QPointer<QNetworkAccessManager> shared;
    if (!shared)
        shared = new QNetworkAccessManager(QCoreApplication::instance());
    return *shared;
}

void WebRequests::trustAlso(const QList<QSslCertificate>& authorities)
{
    webrequests::extraAuthorities() += authorities;
    // An open connection keeps the trust it was made with.
    manager().clearConnectionCache();
}

void WebRequests::resetTrust()
{
    // Drops only what trustAlso added; the default configuration's authorities stay.
    webrequests::extraAuthorities().clear();
    manager().clearConnectionCache();
}

bool WebRequests::send(const Request& request, std::function<void(const Reply&)> done)
{
    if (!webrequests::isHttps(request.url))
        return false;
    QNetworkRequest outgoing = webrequests::prepared(request.url);
    for (const auto& [name, value] : request.headers) {
        if (name.isEmpty() || !isSafeHeaderValue(name) || !isSafeHeaderValue(value))
            return false;
        outgoing.setRawHeader(name, value);
    }
    outgoing.setTransferTimeout(request.timeoutMs);

    QNetworkReply* reply = manager().sendCustomRequest(outgoing, request.method, request.body);
    // A body over the limit is refused as soon as it is declared or has grown past it, so it is
    // never held whole.
    auto tooLarge = std::make_shared<bool>(false);
    const qint64 largest = request.largestReply;
    const auto overLimit = [reply, tooLarge, largest] {
        if (*tooLarge || reply->isFinished())
            return;
        // The body stays in the reply until the end, so bytesAvailable() is all of it so far. With
        // a limit of 1000, a declared 1001 ends the request at the headers, an undeclared body
        // once more than 1000 bytes wait.
        if (webrequests::declaredSize(reply) > largest || reply->bytesAvailable() > largest) {
            *tooLarge = true;
            // The flag is set first because abort() runs the finished handler before it returns.
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, overLimit);
    QObject::connect(reply, &QIODevice::readyRead, reply, overLimit);
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [reply, tooLarge, done = std::move(done)] {
            // For a reply over the limit this stays as constructed: neither status nor body is
            // filled in.
            Reply answer;
            if (!*tooLarge) {
                answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                answer.body = reply->readAll();
            }
            reply->deleteLater();
            if (done)
                done(answer);
        });
    return true;
}

bool WebRequests::fetch(const Download& download, std::function<bool(QByteArrayView piece)> receive,
    std::function<void(const Downloaded&)> done)
{
    using Outcome = Downloaded::Outcome;
    if (!webrequests::isHttps(download.url))
        return false;
    auto state = std::make_shared<webrequests::Fetching>();
    state->limits = download;
    state->receive = std::move(receive);
    state->done = std::move(done);
    state->reply = manager().get(webrequests::prepared(download.url));
    QNetworkReply* reply = state->reply;
    // What Qt holds between two reads stays small: the rest waits in the connection.
    reply->setReadBufferSize(1024 * 1024);

    state->watch = new QTimer(reply);
    state->watch->setInterval(download.stallMs);
    QObject::connect(state->watch, &QTimer::timeout, reply, [state] {
        // Slow counts as stalled, not just silent: with stallBytes at 1000, an interval that
        // brought 999 bytes ends the download and one that brought 1000 lets it go on.
        if (state->sinceLastLook < state->limits.stallBytes)
            state->end(Outcome::stalled);
        state->sinceLastLook = 0;
    });
    state->watch->start();

    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [state] {
        if (webrequests::declaredSize(state->reply) > state->limits.largestBody)
            state->end(Outcome::tooLarge);
    });
    QObject::connect(reply, &QIODevice::readyRead, reply, [state] { state->take(); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [state] {
        QNetworkReply* ended = state->reply;
        state->watch->stop();
        Downloaded result;
        // Takes the last bytes before the outcome is chosen, since they can still set `ending`,
        // for example by passing the limit.
        const bool tookAll = state->take();
        result.status = ended->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.size = state->size;
        // Checked before the error, because an abort leaves an error on the reply too and would
        // read as failed. A 404 sets no `ending` and comes out as failed with status 404, though
        // pieces of its body may have reached the receiver.
        if (state->ending)
            result.outcome = *state->ending;
        else if (!tookAll || ended->error() != QNetworkReply::NoError)
            result.outcome = Outcome::failed;
        else
            result.outcome = Outcome::complete;
        ended->deleteLater();
        // The handlers hold the state; they go with the reply.
        const auto done = std::move(state->done);
        // Frees what the receiver captured now rather than when the reply is deleted.
        state->receive = nullptr;
        if (done)
            done(result);
    });
    return true;
}

} // namespace ombrel
