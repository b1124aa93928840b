#include "platform/WebRequests.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace ombrel {

namespace webrequests {

QList<QSslCertificate>& extraAuthorities()
{
    static QList<QSslCertificate> authorities;
    return authorities;
}

} // namespace webrequests

bool WebRequests::isSafeHeaderValue(const QByteArray& value)
{
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7e))
            return false;
    }
    return true;
}

QNetworkAccessManager& WebRequests::manager()
{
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
    webrequests::extraAuthorities().clear();
    manager().clearConnectionCache();
}

bool WebRequests::send(const Request& request, std::function<void(const Reply&)> done)
{
    if (!request.url.isValid() || request.url.scheme() != QLatin1String("https")
        || request.url.host().isEmpty())
        return false;
    QNetworkRequest outgoing(request.url);
    for (const auto& [name, value] : request.headers) {
        if (name.isEmpty() || !isSafeHeaderValue(name) || !isSafeHeaderValue(value))
            return false;
        outgoing.setRawHeader(name, value);
    }
    outgoing.setTransferTimeout(request.timeoutMs);
    outgoing.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!webrequests::extraAuthorities().isEmpty())
        tls.addCaCertificates(webrequests::extraAuthorities());
    outgoing.setSslConfiguration(tls);

    QNetworkReply* reply = manager().sendCustomRequest(outgoing, request.method, request.body);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        Reply answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        reply->deleteLater();
        if (done)
            done(answer);
    });
    return true;
}

} // namespace ombrel
