#pragma once

#include <QByteArrayView>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QThread>

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

class PhoneUploadWorker;

struct PhoneUploadOptions {
    // The address to listen on. Null: the address the upload link shows.
    QHostAddress bindAddress;
    // A connection that sends nothing for this long is closed.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(10);
    // A request head must be complete this long after its first byte, however it trickles.
    std::chrono::milliseconds headDeadline = std::chrono::seconds(5);
    // Once the token is accepted, the body must come at this many bytes a second or more,
    // measured over each `bodyRateWindow`.
    qint64 leastBodyRate = 4096;
    std::chrono::milliseconds bodyRateWindow = std::chrono::seconds(10);
    // Connections served at once. When all are taken, the oldest that has not yet presented
    // the token is closed to make room; when every one has, as many again are answered "503"
    // with a time to come back, and any further ones are closed unanswered.
    int maxConnections = 48;
    // Connections from one address that have not yet presented the token; a newer one closes
    // the oldest.
    int maxUnprovenPerAddress = 4;
};

// A small HTTP/1.1 server that lets a phone on the same network send files in through its
// browser. It answers only under one random path ("/TOKEN") and its upload path
// ("/TOKEN/upload"): GET serves the upload page, POST stores the raw body as one file in a
// private inbox folder and hands the file to `onReceive` on the main thread. One request per
// connection; every reply closes the connection.
//
// Anyone on the same network can reach it, so it is strict: the token is checked (in constant
// time) with the method and path as soon as the request head is complete, a head or body whose
// framing is in doubt is refused, bodies stream to disk and never into memory, the number of
// connections is bounded, and slow or idle clients are closed after fixed times.
class PhoneUploadServer : public QObject {
    Q_OBJECT
public:
    // Largest declared body accepted (500 MiB).
    static constexpr qint64 maxBodyLength = 524'288'000;
    // Most bytes held while the end of a request head has not been found.
    static constexpr qsizetype maxHeadLength = 65'536;
    // Most bytes read from a connection in one go.
    static constexpr qint64 maxReadLength = 1'048'576;
    // Longest saved name in UTF-8 bytes: with our prefix, a number and a new extension it
    // still fits the file system's 255.
    static constexpr qsizetype maxNameBytes = 200;
    // What a busy server asks a client to wait before it tries again.
    static constexpr int retryAfterSeconds = 2;

    using Options = PhoneUploadOptions;

    struct StartResult {
        std::optional<quint16> port;
        QString error; // a sentence for the user when `port` is empty
    };

    // A network interface's name and one of its IPv4 addresses, as `localAddress` sees them.
    struct InterfaceAddress {
        QString name;
        QHostAddress address;
    };

    explicit PhoneUploadServer(
        QString inbox = defaultInbox(), Options options = {}, QObject* parent = nullptr);
    ~PhoneUploadServer() override;

    const QString& token() const { return m_token; }
    const QString& inbox() const { return m_inbox; }
    // The port the listener got; 0 until `start` has succeeded.
    quint16 port() const { return m_port; }
    // The address the server listens on (valid after `start` has succeeded).
    QHostAddress address() const { return m_address; }

    // Starts listening on a port the system picks, on `address` (null: the options' address,
    // else the one the upload link shows). Ends with an error when the listener cannot be made
    // or `stop` comes first. Called once per server.
    QCoro::Task<StartResult> start(QHostAddress address = {});
    // Stops taking new connections. Connections already accepted run to their end.
    void stop();

    // Called on the main thread with the path of every file saved.
    std::function<void(const QString& file)> onReceive;

    // The page the phone's browser gets.
    static const QString& page();
    // A new inbox folder path in the temporary directory (not created yet).
    static QString defaultInbox();
    // Whether `folder` is one that `defaultInbox` names.
    static bool isDefaultInbox(const QString& folder);
    // The IPv4 address for the upload link: of the interfaces named like wired or wireless
    // network cards ("en*", "eth*", "wl*"), the first by name.
    static std::optional<QHostAddress> localAddress();
    static std::optional<QHostAddress> localAddress(const std::vector<InterfaceAddress>& entries);
    // The body length a request head declares in its "Content-Length:" fields: 0 when there is
    // none; none when a value is not plain digits or two values differ. A number too large to
    // hold reads as the largest one.
    static std::optional<qint64> contentLength(QByteArrayView head);
    // A file name sent by the phone turned into a safe one: the last path component, letters,
    // numbers, ".", "-", "_" and space only, no leading or trailing dots or spaces, else "upload";
    // a stem of dropped characters only becomes "upload" before the extension, and a name
    // longer than `maxNameBytes` is shortened keeping its extension.
    static QString safeName(const QString& name);
    // A new random token: 32 upper-case hexadecimal digits from the system's secure source.
    static QString makeToken();

private:
    void deliver(const QString& file);

    QString m_token;
    QString m_inbox;
    Options m_options;
    quint16 m_port = 0;
    QHostAddress m_address;
    bool m_started = false;
    std::shared_ptr<std::atomic_bool> m_stopped = std::make_shared<std::atomic_bool>(false);
    QThread m_thread;
    PhoneUploadWorker* m_worker = nullptr; // lives on m_thread
};

} // namespace ombrel
