#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QSslCertificate;

namespace ombrel {

// Requests to the maker's website. Only "https" addresses are sent, always with Qt's certificate
// checks; nothing here ever ignores a TLS error. Certificate authorities beyond the system's
// come only from configuration (`trustAlso`), as a test's own authority does. Header values are
// refused when they hold a line break or another control character, so outside text cannot add
// a header. Main thread only.
class WebRequests {
public:
    struct Request {
        QUrl url;
        QByteArray method = "GET";
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int timeoutMs = 20000;
    };
    struct Reply {
        int status = 0; // the HTTP status; 0 when no answer came
        QByteArray body;
        bool ok() const { return status >= 200 && status < 300; }
    };

    // Whether a header value may be sent as it is: printable ASCII and tabs only.
    static bool isSafeHeaderValue(const QByteArray& value);
    // Sends the request once. `done`, when given, gets the answer on the main thread. Returns
    // false, sending nothing, for an address that is not "https" or an unsafe header.
    static bool send(const Request& request, std::function<void(const Reply&)> done = {});
    // Adds certificate authorities to the system's for every later request.
    static void trustAlso(const QList<QSslCertificate>& authorities);
    // Back to the system's authorities alone.
    static void resetTrust();
    static QNetworkAccessManager& manager();
};

} // namespace ombrel
