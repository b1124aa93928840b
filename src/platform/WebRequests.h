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
        // Ends the request when no byte moves for this long.
        int timeoutMs = 20000;
        // A reply body over this size, declared or received, ends the request unanswered.
        qint64 largestReply = defaultLargestReply;
    };
    struct Reply {
        int status = 0; // the HTTP status; 0 when no answer came
        QByteArray body;
        bool ok() const { return status >= 200 && status < 300; }
    };

    // A download that goes to its receiver piece by piece as it arrives, never whole in memory.
    struct Download {
        QUrl url;
        // A body declared or grown over this size ends the download.
        qint64 largestBody = 0;
        // Fewer than `stallBytes` in any `stallMs` (no byte at all before the answer starts)
        // ends it as stalled: a trickle holds a download as surely as silence does.
        int stallMs = 30000;
        qint64 stallBytes = 32 * 1024;
    };
    struct Downloaded {
        enum class Outcome {
            complete, // every byte the server sent has been received
            failed, // no answer, or the connection broke
            tooLarge, // declared or grown over the limit, or over its own declared size
            stalled,
            refused, // the receiver refused a piece
        };
        Outcome outcome = Outcome::failed;
        int status = 0;
        qint64 size = 0;
    };

    static constexpr qint64 defaultLargestReply = 1024 * 1024;

    // Whether a header value may be sent as it is: printable ASCII and tabs only.
    static bool isSafeHeaderValue(const QByteArray& value);
    // Sends the request once. `done`, when given, gets the answer on the main thread. Returns
    // false, sending nothing, for an address that is not "https" or an unsafe header.
    static bool send(const Request& request, std::function<void(const Reply&)> done = {});
    // Downloads `download.url` with a GET, handing each piece to `receive` as it arrives (false
    // from it ends the download as refused); `done` gets the outcome once, on the main thread.
    // Returns false, starting nothing, for an address that is not "https".
    static bool fetch(const Download& download, std::function<bool(QByteArrayView piece)> receive,
        std::function<void(const Downloaded&)> done);
    // Adds certificate authorities to the system's for every later request.
    static void trustAlso(const QList<QSslCertificate>& authorities);
    // Back to the system's authorities alone.
    static void resetTrust();
    static QNetworkAccessManager& manager();
};

} // namespace ombrel
