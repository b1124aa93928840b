#include "library/PhoneUploadServer.h"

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

namespace ombrel {

namespace {

constexpr QByteArrayView headEnd("\r\n\r\n");
// After a reply that leaves a body unread, what the peer still sends is read and dropped
// for this long, so that closing does not reset the connection before the peer has read
// the reply.
constexpr auto lingerTime = std::chrono::seconds(2);

QString randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    return QString::fromLatin1(raw.toHex().toUpper());
}

bool ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Compares without an early exit, so the time taken says nothing about the token.
bool sameSecret(QStringView given, const QString& secret)
{
    if (given.size() != secret.size())
        return false;
    const QByteArray a = given.toLatin1();
    const QByteArray b = secret.toLatin1();
    return sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

struct Reply {
    QByteArray status;
    QByteArray type;
    QByteArray body;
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

} // namespace

struct UploadSettings {
    QString token;
    QString inbox;
    PhoneUploadServer::Options options;
    std::function<void(const QString&)> deliver; // called on the worker thread
};

// One request on one socket, from its head to its reply. Lives on the server's thread.
class UploadConnection : public QObject {
public:
    UploadConnection(QTcpSocket* socket, const UploadSettings& settings, QObject* parent)
        : QObject(parent)
        , m_socket(socket)
        , m_settings(settings)
    {
        m_socket->setParent(this);
        // Qt must not buffer more than we are about to read: the body goes to disk as it comes.
        m_socket->setReadBufferSize(PhoneUploadServer::maxReadLength);
        m_idle.setSingleShot(true);
        m_idle.setInterval(m_settings.options.idleTimeout);
        connect(&m_idle, &QTimer::timeout, this, [this] { drop(); });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { readAvailable(); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { peerClosed(); });
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (m_state != State::replied)
                drop();
        });
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this](qint64) { replyWritten(); });
        m_idle.start();
        readAvailable();
    }

    ~UploadConnection() override { discardPartialFile(); }

private:
    enum class State { head, body, replied, closed };

    void readAvailable()
    {
        if (m_state == State::closed)
            return;
        m_idle.start();
        while (m_socket->bytesAvailable() > 0 && m_state != State::closed) {
            if (m_state == State::replied) {
                m_socket->read(PhoneUploadServer::maxReadLength); // lingering: drop it
                continue;
            }
            if (m_state == State::head) {
                const qsizetype searchFrom = std::max<qsizetype>(0, m_buffer.size() - 3);
                m_buffer += m_socket->read(PhoneUploadServer::maxReadLength);
                const qsizetype end = QByteArrayView(m_buffer).indexOf(headEnd, searchFrom);
                if (end < 0) {
                    if (m_buffer.size() > PhoneUploadServer::maxHeadLength)
                        drop();
                    continue;
                }
                const QByteArray head = m_buffer.left(end);
                const QByteArray rest = m_buffer.mid(end + headEnd.size());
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
        const QList<QByteArray> lines = head.split('\n');
        QList<QByteArray> pieces;
        for (const QByteArray& piece : lines.value(0).trimmed().split(' ')) {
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

        const QByteArray& method = pieces[0];
        if (method == "GET")
            return reply(
                {"200 OK", "text/html; charset=utf-8", PhoneUploadServer::page().toUtf8()});
        if (method != "POST" || !uploadPath)
            return reply(badRequest());

        const qint64 length = PhoneUploadServer::contentLength(head);
        if (length > PhoneUploadServer::maxBodyLength)
            return reply(tooLarge());
        if (length <= 0)
            return reply(badRequest());

        QString name = QUrlQuery(target).queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
        if (name.isEmpty())
            name = QStringLiteral("upload");
        if (!openPartialFile(PhoneUploadServer::safeName(name)))
            return reply(couldNotSave());

        m_remaining = length;
        m_state = State::body;
        if (head.toLower().contains("\r\nexpect: 100-continue"))
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        if (!rest.isEmpty())
            writeBody(rest.left(m_remaining));
    }

    bool openPartialFile(const QString& safeName)
    {
        if (!makePrivateFolder(m_settings.inbox))
            return false;
        m_finalName = safeName;
        for (int attempt = 0; attempt < 8; ++attempt) {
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
        QByteArray bytes = "HTTP/1.1 " + r.status + "\r\nContent-Type: " + r.type
            + "\r\nContent-Length: " + QByteArray::number(r.body.size())
            + "\r\nConnection: close\r\n\r\n" + r.body;
        m_socket->write(bytes);
        m_idle.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(lingerTime));
        m_idle.start();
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
        m_idle.stop();
        discardPartialFile();
        m_socket->abort();
        deleteLater();
    }

    QTcpSocket* m_socket;
    const UploadSettings& m_settings;
    State m_state = State::head;
    QByteArray m_buffer;
    qint64 m_remaining = 0;
    QFile m_file;
    QString m_finalName;
    QTimer m_idle;
    bool m_halfClosed = false;
};

class PhoneUploadWorker : public QObject {
public:
    explicit PhoneUploadWorker(UploadSettings settings)
        : m_settings(std::move(settings))
    {
    }

    std::optional<quint16> listen(const QHostAddress& address, QString* error)
    {
        m_server = new QTcpServer(this);
        m_server->setMaxPendingConnections(m_settings.options.maxConnections);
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
    void accept()
    {
        while (QTcpSocket* socket = m_server ? m_server->nextPendingConnection() : nullptr) {
            if (m_active >= m_settings.options.maxConnections) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            ++m_active;
            auto* connection = new UploadConnection(socket, m_settings, this);
            connect(connection, &QObject::destroyed, this, [this] { --m_active; });
        }
    }

    UploadSettings m_settings;
    QTcpServer* m_server = nullptr;
    int m_active = 0;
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

QString PhoneUploadServer::makeToken()
{
    if (!ensureSodium())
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

qint64 PhoneUploadServer::contentLength(QByteArrayView head)
{
    static constexpr QByteArrayView name("content-length:");
    for (QByteArrayView line : QByteArray::fromRawData(head.data(), head.size()).split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() < name.size()
            || line.first(name.size()).toByteArray().toLower() != name.toByteArray())
            continue;
        QByteArrayView value = line.sliced(name.size());
        while (!value.isEmpty() && (value.front() == ' ' || value.front() == '\t'))
            value = value.sliced(1);
        while (!value.isEmpty() && (value.back() == ' ' || value.back() == '\t'))
            value.chop(1);
        bool ok = false;
        const qint64 length = value.toByteArray().toLongLong(&ok, 10);
        // Only digits with an optional sign; toLongLong alone would also take spaces.
        if (!ok || value.isEmpty() || value.contains(' ') || value.contains('\t'))
            return 0;
        return length;
    }
    return 0;
}

QString PhoneUploadServer::safeName(const QString& name)
{
    QString last = name;
    while (last.endsWith(QLatin1Char('/')))
        last.chop(1);
    last = last.section(QLatin1Char('/'), -1);

    QString kept;
    kept.reserve(last.size());
    for (const char32_t c : last.toUcs4()) {
        const bool allowed
            = QChar::isLetterOrNumber(c) || c == U'.' || c == U'-' || c == U'_' || c == U' ';
        if (allowed)
            kept += QString::fromUcs4(&c, 1);
    }
    qsizetype start = 0;
    qsizetype end = kept.size();
    while (start < end && (kept[start] == QLatin1Char('.') || kept[start] == QLatin1Char(' ')))
        ++start;
    while (end > start && (kept[end - 1] == QLatin1Char('.') || kept[end - 1] == QLatin1Char(' ')))
        --end;
    kept = kept.mid(start, end - start);
    return kept.isEmpty() ? QStringLiteral("upload") : kept;
}

} // namespace ombrel
