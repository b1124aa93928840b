#include "library/PhoneUploadServer.h"
#include "platform/Sodium.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFuture>
#include <QNetworkInterface>
#include <QPointer>
#include <QPromise>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <sodium.h>
#include <sys/socket.h>

#include <algorithm>
#include <limits>

namespace ombrel {

namespace {

// After a reply that leaves a body unread, what the peer still sends is read and dropped
// for this long, so that closing does not reset the connection before the peer has read
// the reply.
constexpr auto lingerTime = std::chrono::seconds(2);

QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    auto* random = sodium().entry<decltype(::randombytes_buf)>("randombytes_buf");
    if (!sodiumReady() || !random)
        qFatal("The system's secure random source is not available.");
    random(raw.data(), size_t(raw.size()));
    return QString::fromLatin1(raw.toHex().toUpper());
}

// Compares without an early exit, so the time taken says nothing about the token.
bool sameSecret(QStringView given, const QString& secret)
{
    if (given.size() != secret.size())
        return false;
    const QByteArray a = given.toLatin1();
    const QByteArray b = secret.toLatin1();
    auto* compare = sodium().entry<decltype(::sodium_memcmp)>("sodium_memcmp");
    return compare && compare(a.constData(), b.constData(), size_t(a.size())) == 0;
}

struct Reply {
    QByteArray status;
    QByteArray type;
    QByteArray body;
    QByteArray extraHead = {}; // whole header lines, each ending in CR LF
};

Reply badRequest()
{
    return {"400 Bad Request", "text/plain", "Bad request"};
}
Reply notFound()
{
    return {"404 Not Found", "text/plain", "Not found"};
}
Reply tooLarge()
{
    return {"413 Too Large", "text/plain", "Too large"};
}
Reply headTooLarge()
{
    return {"431 Request Header Fields Too Large", "text/plain", "Request head too large"};
}
Reply tooSlow()
{
    return {"408 Request Timeout", "text/plain", "Too slow"};
}
Reply busy()
{
    return {"503 Service Unavailable", "text/plain", "Busy, try again",
        "Retry-After: " + QByteArray::number(PhoneUploadServer::retryAfterSeconds) + "\r\n"};
}
Reply couldNotSave()
{
    return {"500 Error", "text/plain", "Could not save"};
}
Reply saved()
{
    return {"200 OK", "text/plain", "ok"};
}

bool makePrivateFolder(const QString& path)
{
    QDir dir(path);
    if (!dir.exists()) {
        const QString parent = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(parent))
            return false;
        if (!QDir(parent).mkdir(
                QFileInfo(path).fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            && !dir.exists())
            return false;
    }
    return QFileInfo(path).isDir() && QFileInfo(path).isWritable();
}

// Where the head in `buffer` ends: its length (without the line ends of the empty line that
// closes it) and where the body starts. Bare LF line ends are read like CR LF, so such a head
// is answered at once instead of waiting for an end that never comes. `lineStart` is where the
// search resumes, so bytes that trickle in are looked at once.
struct HeadEnd {
    qsizetype headLength;
    qsizetype bodyStart;
};

std::optional<HeadEnd> findHeadEnd(QByteArrayView buffer, qsizetype& lineStart)
{
    for (;;) {
        const qsizetype newline = buffer.indexOf('\n', lineStart);
        if (newline < 0)
            return std::nullopt;
        qsizetype lineEnd = newline;
        if (lineEnd > lineStart && buffer[lineEnd - 1] == '\r')
            --lineEnd;
        if (lineEnd == lineStart && lineStart > 0) {
            qsizetype headLength = lineStart - 1; // the line end before the empty line
            if (headLength > 0 && buffer[headLength - 1] == '\r')
                --headLength;
            return HeadEnd {headLength, newline + 1};
        }
        lineStart = newline + 1;
    }
}

// Calls `use` with every line of a head after the request line, without its line end; `use`
// returns false to stop. False when it was stopped.
template <typename Use> bool forEachFieldLine(QByteArrayView head, Use use)
{
    qsizetype start = head.indexOf('\n');
    while (start >= 0 && start < head.size()) {
        ++start;
        qsizetype end = head.indexOf('\n', start);
        if (end < 0)
            end = head.size();
        QByteArrayView line = head.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!use(line))
            return false;
        start = end;
    }
    return true;
}

// Calls `use` with the lower-cased name and the trimmed value of every header field of a head
// (the lines after the request line). A line with blanks before its colon is no field.
template <typename Use> void forEachField(QByteArrayView head, Use use)
{
    forEachFieldLine(head, [&](QByteArrayView line) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && !line.first(colon).contains(' ') && !line.first(colon).contains('\t')) {
            QByteArrayView value = line.sliced(colon + 1);
            while (!value.isEmpty() && (value.front() == ' ' || value.front() == '\t'))
                value = value.sliced(1);
            while (!value.isEmpty() && (value.back() == ' ' || value.back() == '\t'))
                value.chop(1);
            use(line.first(colon).toByteArray().toLower(), value);
        }
        return true;
    });
}

// Whether every line after the request line is a well-formed header field: a name of visible
// characters without blanks, then a colon. A line that begins with a blank continues the one
// before it (obsolete folding) and a name with a blank before its colon is read differently by
// different servers; either could hide a field such as "Transfer-Encoding" from our checks, so
// such a head is refused rather than read one way.
bool fieldsWellFormed(QByteArrayView head)
{
    return forEachFieldLine(head, [](QByteArrayView line) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return false;
        return std::none_of(
            line.begin(), line.begin() + colon, [](char c) { return c <= ' ' || c == 127; });
    });
}

} // namespace

struct UploadSettings {
    QString token;
    QString inbox;
    PhoneUploadServer::Options options;
    std::function<void(const QString&)> deliver; // called on the worker thread
};

// One request on one socket, from its head to its reply. Lives on the server's thread.
//
// Anyone on the network may connect, so no client can hold a connection for long without
// doing its part: a head must be complete within a fixed time of its first byte however slowly
// it trickles, and once the token is accepted the body must keep up a least rate.
class UploadConnection : public QObject {
public:
    enum class Mode { serve, refuse };

    UploadConnection(QTcpSocket* socket, const UploadSettings& settings, Mode mode, QObject* parent)
        : QObject(parent)
        , m_socket(socket)
        , m_settings(settings)
        , m_peer(socket->peerAddress())
    {
        m_socket->setParent(this);
        // Qt must not buffer more than we are about to read: a head is small, and the body goes
        // to disk as it comes.
        m_socket->setReadBufferSize(PhoneUploadServer::maxHeadLength);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { timeUp(); });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { readAvailable(); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { peerClosed(); });
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (m_state != State::replied)
                drop();
        });
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this](qint64) { replyWritten(); });
        if (mode == Mode::refuse) {
            reply(busy());
            return;
        }
        m_timer.start(m_settings.options.idleTimeout);
        readAvailable();
    }

    ~UploadConnection() override { discardPartialFile(); }

    // Whether the request presented the token; until then the connection may be dropped to make
    // room for another.
    bool proven() const { return m_proven; }
    const QHostAddress& peer() const { return m_peer; }

    // Closes the connection at once, to give its slot to a newer one.
    void evict() { drop(); }

private:
    enum class State { head, body, replied, closed };

    void timeUp()
    {
        switch (m_state) {
        case State::head:
            // Nothing came at all: close quietly. A head begun but not finished in time: say so.
            if (m_buffer.isEmpty())
                return drop();
            return reply(tooSlow());
        case State::body: {
            const qint64 windowMs = m_settings.options.bodyRateWindow.count();
            const qint64 least = m_settings.options.leastBodyRate * windowMs / 1000;
            if (m_windowBytes < std::max<qint64>(1, least)) {
                discardPartialFile();
                return reply(tooSlow());
            }
            m_windowBytes = 0;
            m_timer.start(m_settings.options.bodyRateWindow);
            return;
        }
        case State::replied:
        case State::closed:
            return drop();
        }
    }

    void readAvailable()
    {
        if (m_state == State::closed)
            return;
        while (m_socket->bytesAvailable() > 0 && m_state != State::closed) {
            if (m_state == State::replied) {
                m_socket->read(PhoneUploadServer::maxReadLength); // lingering: drop it
                continue;
            }
            if (m_state == State::head) {
                if (m_buffer.isEmpty())
                    m_timer.start(m_settings.options.headDeadline); // from the first byte
                m_buffer += m_socket->read(PhoneUploadServer::maxHeadLength);
                const auto end = findHeadEnd(m_buffer, m_lineStart);
                if (!end) {
                    // Up to three bytes may still be the start of the empty line.
                    if (m_buffer.size() - 3 > PhoneUploadServer::maxHeadLength)
                        reply(headTooLarge());
                    continue;
                }
                if (end->headLength > PhoneUploadServer::maxHeadLength) {
                    reply(headTooLarge());
                    continue;
                }
                const QByteArray head = m_buffer.left(end->headLength);
                const QByteArray rest = m_buffer.mid(end->bodyStart);
                m_buffer.clear();
                startRequest(head, rest);
                continue;
            }
            const QByteArray chunk
                = m_socket->read(std::min(m_remaining, PhoneUploadServer::maxReadLength));
            writeBody(chunk);
        }
    }

    void startRequest(const QByteArray& head, const QByteArray& rest)
    {
        // The body's framing must be plain: one length, no transfer coding.
        const std::optional<qint64> length = PhoneUploadServer::contentLength(head);
        bool transferCoded = false;
        bool expectsContinue = false;
        forEachField(head, [&](const QByteArray& name, QByteArrayView value) {
            transferCoded = transferCoded || name == "transfer-encoding";
            expectsContinue = expectsContinue
                || (name == "expect" && value.compare("100-continue", Qt::CaseInsensitive) == 0);
        });
        if (!length || transferCoded || !fieldsWellFormed(head))
            return reply(badRequest());

        const qsizetype lineEnd = head.indexOf('\n');
        QList<QByteArray> pieces;
        for (const QByteArray& piece :
            head.left(lineEnd < 0 ? head.size() : lineEnd).trimmed().split(' ')) {
            if (!piece.isEmpty())
                pieces.append(piece);
        }
        if (pieces.size() < 2)
            return reply(badRequest());

        const QUrl target(QString::fromUtf8(pieces[1]), QUrl::StrictMode);
        if (!target.isValid())
            return reply(badRequest());

        const QString path = target.path(QUrl::FullyDecoded);
        const QString& token = m_settings.token;
        const bool tokenPath = path.size() == token.size() + 1 && path.startsWith(QLatin1Char('/'))
            && sameSecret(QStringView(path).mid(1), token);
        const QLatin1String uploadSuffix("/upload");
        const bool uploadPath = path.size() == token.size() + 1 + uploadSuffix.size()
            && path.startsWith(QLatin1Char('/')) && path.endsWith(uploadSuffix)
            && sameSecret(QStringView(path).mid(1, token.size()), token);
        if (!tokenPath && !uploadPath)
            return reply(notFound());
        m_proven = true;

        const QByteArray& method = pieces[0];
        if (method == "GET")
            return reply(
                {"200 OK", "text/html; charset=utf-8", PhoneUploadServer::page().toUtf8()});
        if (method != "POST" || !uploadPath)
            return reply(badRequest());

        if (*length > PhoneUploadServer::maxBodyLength)
            return reply(tooLarge());
        if (*length <= 0)
            return reply(badRequest());

        QString name = QUrlQuery(target).queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
        if (name.isEmpty())
            name = QStringLiteral("upload");
        if (!openPartialFile(PhoneUploadServer::safeName(name)))
            return reply(couldNotSave());

        m_remaining = *length;
        m_state = State::body;
        m_socket->setReadBufferSize(PhoneUploadServer::maxReadLength);
        m_windowBytes = 0;
        m_timer.start(m_settings.options.bodyRateWindow);
        if (expectsContinue)
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        if (!rest.isEmpty())
            writeBody(rest.left(m_remaining));
    }

    bool openPartialFile(const QString& safeName)
    {
        m_finalName = safeName;
        for (int attempt = 0; attempt < 8; ++attempt) {
            // Made again each time: the receiver removes the inbox once it has taken the last
            // file, and may do so between two attempts.
            if (!makePrivateFolder(m_settings.inbox))
                return false;
            m_file.setFileName(m_settings.inbox + QStringLiteral("/.incoming-") + randomHex(8));
            if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                    QFile::ReadOwner | QFile::WriteOwner))
                return true;
        }
        return false;
    }

    void writeBody(const QByteArray& chunk)
    {
        if (m_file.write(chunk) != chunk.size()) {
            discardPartialFile();
            return reply(couldNotSave());
        }
        m_remaining -= chunk.size();
        m_windowBytes += chunk.size();
        if (m_remaining == 0)
            finishBody();
    }

    void finishBody()
    {
        m_file.close();
        if (m_file.error() != QFileDevice::NoError) {
            discardPartialFile();
            return reply(couldNotSave());
        }
        // The random prefix keeps two uploads of one name apart; nothing is ever replaced.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const QString target = m_settings.inbox + QLatin1Char('/') + randomHex(4)
                + QLatin1Char('-') + m_finalName;
            if (!QFile::exists(target) && m_file.rename(target)) {
                m_file.setFileName(QString());
                if (m_settings.deliver)
                    m_settings.deliver(target);
                return reply(saved());
            }
        }
        discardPartialFile();
        reply(couldNotSave());
    }

    void discardPartialFile()
    {
        if (m_file.fileName().isEmpty())
            return;
        m_file.close();
        m_file.remove();
        m_file.setFileName(QString());
    }

    void reply(const Reply& r)
    {
        if (m_state == State::replied || m_state == State::closed)
            return;
        m_state = State::replied;
        m_buffer.clear();
        QByteArray bytes = "HTTP/1.1 " + r.status + "\r\nContent-Type: " + r.type
            + "\r\nContent-Length: " + QByteArray::number(r.body.size()) + "\r\n" + r.extraHead
            + "Connection: close\r\n\r\n" + r.body;
        m_socket->write(bytes);
        m_timer.start(lingerTime);
        replyWritten();
    }

    void replyWritten()
    {
        if (m_state != State::replied || m_socket->bytesToWrite() > 0 || m_halfClosed)
            return;
        m_halfClosed = true;
        // Say we are done sending, then keep dropping what the peer sends until it closes or the
        // linger time ends.
        m_socket->flush();
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    }

    void peerClosed()
    {
        if (m_state == State::replied && m_socket->bytesToWrite() > 0)
            return; // Qt reports the close only once the reply is out; nothing to do
        drop();
    }

    void drop()
    {
        if (m_state == State::closed)
            return;
        m_state = State::closed;
        m_timer.stop();
        discardPartialFile();
        m_socket->abort();
        deleteLater();
    }

    QTcpSocket* m_socket;
    const UploadSettings& m_settings;
    QHostAddress m_peer;
    bool m_proven = false;
    State m_state = State::head;
    QByteArray m_buffer;
    qsizetype m_lineStart = 0; // where the search for the head's end resumes
    qint64 m_remaining = 0;
    qint64 m_windowBytes = 0; // body bytes since the rate was last checked
    QFile m_file;
    QString m_finalName;
    // One timer for whatever the connection waits for: the first byte, the end of the head,
    // the next check of the body's rate, or the end of lingering after the reply.
    QTimer m_timer;
    bool m_halfClosed = false;
};

class PhoneUploadWorker : public QObject {
public:
    explicit PhoneUploadWorker(UploadSettings settings)
        : m_settings(std::move(settings))
    {
    }

    ~PhoneUploadWorker() override
    {
        // The connections tell this worker when they go: they go while it is still whole.
        while (!children().isEmpty())
            delete children().constFirst();
    }

    std::optional<quint16> listen(const QHostAddress& address, QString* error)
    {
        m_server = new QTcpServer(this);
        m_server->setMaxPendingConnections(2 * m_settings.options.maxConnections);
        connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        if (!m_server->listen(address, 0)) {
            *error = m_server->errorString();
            delete m_server;
            m_server = nullptr;
            return std::nullopt;
        }
        return m_server->serverPort();
    }

    void close()
    {
        if (m_server)
            m_server->close();
    }

private:
    // Anyone on the network may open connections without knowing the token, as many as they
    // like and as slowly as they like. So a connection holds its slot for certain only once it
    // has presented the token: when every slot is taken, the oldest connection that has not
    // gives way to the newcomer, and one address holds only a few such slots at a time. Only
    // when every slot is held by a proven request is a newcomer told to come back.
    void accept()
    {
        while (QTcpSocket* socket = m_server ? m_server->nextPendingConnection() : nullptr) {
            const QHostAddress peer = socket->peerAddress();
            if (unprovenFrom(peer) >= m_settings.options.maxUnprovenPerAddress)
                evictOldestUnproven(&peer);
            const int limit = m_settings.options.maxConnections;
            if (int(m_serving.size()) >= limit)
                evictOldestUnproven(nullptr);
            const bool room = int(m_serving.size()) < limit;
            if (!room && m_refusing >= limit) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            if (!room) {
                ++m_refusing;
                auto* connection = new UploadConnection(
                    socket, m_settings, UploadConnection::Mode::refuse, this);
                connect(connection, &QObject::destroyed, this, [this] { --m_refusing; });
                continue;
            }
            auto* connection
                = new UploadConnection(socket, m_settings, UploadConnection::Mode::serve, this);
            m_serving.push_back(connection);
            connect(connection, &QObject::destroyed, this,
                [this, connection] { std::erase(m_serving, connection); });
        }
    }

    int unprovenFrom(const QHostAddress& peer) const
    {
        return int(std::count_if(m_serving.begin(), m_serving.end(),
            [&](UploadConnection* c) { return !c->proven() && c->peer() == peer; }));
    }

    // Drops the oldest connection that has not presented the token (of `peer` only, when
    // given); false when there is none.
    bool evictOldestUnproven(const QHostAddress* peer)
    {
        const auto oldest = std::find_if(m_serving.begin(), m_serving.end(),
            [&](UploadConnection* c) { return !c->proven() && (!peer || c->peer() == *peer); });
        if (oldest == m_serving.end())
            return false;
        UploadConnection* connection = *oldest;
        m_serving.erase(oldest);
        connection->evict();
        return true;
    }

    UploadSettings m_settings;
    QTcpServer* m_server = nullptr;
    // The connections being served, oldest first.
    std::vector<UploadConnection*> m_serving;
    int m_refusing = 0;
};

PhoneUploadServer::PhoneUploadServer(QString inbox, Options options, QObject* parent)
    : QObject(parent)
    , m_token(makeToken())
    , m_inbox(std::move(inbox))
    , m_options(options)
{
    UploadSettings settings;
    settings.token = m_token;
    settings.inbox = m_inbox;
    settings.options = m_options;
    // The server outlives its thread (the destructor waits for it), so the worker may always
    // post to it.
    settings.deliver = [this](const QString& file) {
        QMetaObject::invokeMethod(
            this, [this, file] { deliver(file); }, Qt::QueuedConnection);
    };
    m_worker = new PhoneUploadWorker(std::move(settings));
    m_worker->moveToThread(&m_thread);
    m_thread.setObjectName(QStringLiteral("ombrel.phone-upload"));
    m_thread.start();
}

PhoneUploadServer::~PhoneUploadServer()
{
    m_stopped->store(true);
    // The worker and its connections own timers and sockets of the server's thread: they end
    // there.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // An inbox that holds nothing (no upload came, or the receiver took every file) goes with
    // the server; one that still holds files stays for the receiver.
    QDir().rmdir(m_inbox);
}

QCoro::Task<PhoneUploadServer::StartResult> PhoneUploadServer::start(QHostAddress address)
{
    if (m_started)
        co_return StartResult {std::nullopt, tr("The server was already started.")};
    m_started = true;

    if (address.isNull())
        address = m_options.bindAddress;
    if (address.isNull()) {
        const auto found = localAddress();
        if (!found)
            co_return StartResult {std::nullopt, tr("No network address was found.")};
        address = *found;
    }

    auto result = std::make_shared<StartResult>(
        StartResult {std::nullopt, tr("The server was stopped before it was ready.")});
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> ready = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, stopped = m_stopped, address, result, promise] {
            if (!stopped->load()) {
                QString error;
                if (const auto port = worker->listen(address, &error))
                    *result = StartResult {port, {}};
                else
                    *result = StartResult {std::nullopt, error};
            }
            promise->finish();
        });

    QPointer<PhoneUploadServer> self(this);
    co_await ready;
    if (self && result->port) {
        if (m_stopped->load()) // stopped while the answer travelled back
            co_return StartResult {std::nullopt, tr("The server was stopped before it was ready.")};
        m_port = *result->port;
        m_address = address;
    }
    co_return *result;
}

void PhoneUploadServer::stop()
{
    m_stopped->store(true);
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->close(); });
}

void PhoneUploadServer::deliver(const QString& file)
{
    if (onReceive)
        onReceive(file);
}

QString PhoneUploadServer::defaultInbox()
{
    return QDir::tempPath() + QStringLiteral("/ombrel-phone-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool PhoneUploadServer::isDefaultInbox(const QString& folder)
{
    const QFileInfo info(folder);
    return info.absolutePath() == QFileInfo(QDir::tempPath()).absoluteFilePath()
        && info.fileName().startsWith(QLatin1String("ombrel-phone-"));
}

QString PhoneUploadServer::makeToken()
{
    if (!sodiumReady())
        qFatal("The system's secure random source is not available.");
    return randomHex(16);
}

std::optional<QHostAddress> PhoneUploadServer::localAddress()
{
    std::vector<InterfaceAddress> entries;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        if (!(interface.flags() & QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            entries.push_back({interface.name(), entry.ip()});
    }
    return localAddress(entries);
}

std::optional<QHostAddress> PhoneUploadServer::localAddress(
    const std::vector<InterfaceAddress>& entries)
{
    std::vector<InterfaceAddress> kept;
    for (const InterfaceAddress& entry : entries) {
        const bool networkCard = entry.name.startsWith(QLatin1String("en"))
            || entry.name.startsWith(QLatin1String("eth"))
            || entry.name.startsWith(QLatin1String("wl"));
        if (networkCard && entry.address.protocol() == QAbstractSocket::IPv4Protocol)
            kept.push_back(entry);
    }
    std::stable_sort(
        kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    if (kept.empty())
        return std::nullopt;
    return kept.front().address;
}

std::optional<qint64> PhoneUploadServer::contentLength(QByteArrayView head)
{
    std::optional<qint64> declared;
    bool broken = false;
    forEachField(head, [&](const QByteArray& name, QByteArrayView value) {
        if (name != "content-length")
            return;
        // Digits only: a sign, a list or a second length that differs leaves the body's end in
        // doubt.
        qint64 length = 0;
        bool digits = !value.isEmpty();
        for (const char c : value) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            // Far beyond any accepted body: kept as the largest number, which is too large.
            length = length > (std::numeric_limits<qint64>::max() - 9) / 10
                ? std::numeric_limits<qint64>::max()
                : length * 10 + (c - '0');
        }
        if (!digits || (declared && *declared != length))
            broken = true;
        declared = length;
    });
    if (broken)
        return std::nullopt;
    return declared.value_or(0);
}

QString PhoneUploadServer::safeName(const QString& name)
{
    QString last = name;
    while (last.endsWith(QLatin1Char('/')))
        last.chop(1);
    last = last.section(QLatin1Char('/'), -1);

    auto keep = [](const QString& text) {
        QString kept;
        kept.reserve(text.size());
        for (const char32_t c : text.toUcs4()) {
            const bool allowed
                = QChar::isLetterOrNumber(c) || c == U'.' || c == U'-' || c == U'_' || c == U' ';
            if (allowed)
                kept += QString::fromUcs4(&c, 1);
        }
        qsizetype start = 0;
        qsizetype end = kept.size();
        while (start < end && (kept[start] == QLatin1Char('.') || kept[start] == QLatin1Char(' ')))
            ++start;
        while (
            end > start && (kept[end - 1] == QLatin1Char('.') || kept[end - 1] == QLatin1Char(' ')))
            --end;
        return kept.mid(start, end - start);
    };

    QString kept = keep(last);
    // A name whose stem is only characters we drop ("😀.png") keeps its extension behind a
    // stem of our own, so the file still says what it is.
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        const QString stem = keep(last.left(dot));
        const QString extension = keep(last.mid(dot + 1));
        if (stem.isEmpty() && !extension.isEmpty())
            kept = QStringLiteral("upload.") + extension;
    }
    if (kept.isEmpty())
        return QStringLiteral("upload");

    // Short enough for the file system with our prefix, and room to spare for a number or a
    // new extension later: the stem is shortened, whole characters at a time, and the
    // extension kept.
    if (kept.toUtf8().size() <= maxNameBytes)
        return kept;
    const qsizetype keptDot = kept.lastIndexOf(QLatin1Char('.'));
    QString extension = keptDot > 0 ? kept.mid(keptDot) : QString();
    if (extension.toUtf8().size() > 16)
        extension.clear();
    QList<uint> stem = (extension.isEmpty() ? kept : kept.left(keptDot)).toUcs4();
    const qsizetype budget = maxNameBytes - extension.toUtf8().size();
    qsizetype bytes = 0;
    qsizetype count = 0;
    for (const uint c : stem) {
        const qsizetype size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes + size > budget)
            break;
        bytes += size;
        ++count;
    }
    stem.resize(count);
    QString shortened
        = QString::fromUcs4(reinterpret_cast<const char32_t*>(stem.constData()), stem.size());
    while (shortened.endsWith(QLatin1Char(' ')) || shortened.endsWith(QLatin1Char('.')))
        shortened.chop(1);
    return shortened + extension;
}

} // namespace ombrel
