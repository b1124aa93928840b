#include "platform/SingleInstance.h"

#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <optional>

#include <sys/socket.h>
#include <unistd.h>

namespace ombrel {

namespace {

constexpr int connectTimeoutMs = 1000;
constexpr int replyTimeoutMs = 3000;
constexpr int serverReadTimeoutMs = 5000;
const QByteArray acknowledgement = QByteArrayLiteral("ok\n");

std::optional<uid_t> peerUid(const QLocalSocket& socket)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length)
        != 0)
        return std::nullopt;
    return credentials.uid;
}

bool isSameUser(const QLocalSocket& socket)
{
    const auto uid = peerUid(socket);
    return uid && *uid == getuid();
}

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : SingleInstance(defaultFolder(), parent)
{
}

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_folder(folder)
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

QString SingleInstance::defaultFolder()
{
    return PrivateFolder::root();
}

QString SingleInstance::socketPath() const
{
    return m_folder + QStringLiteral("/instance.sock");
}

bool SingleInstance::preparePrivateFolder() const
{
    // A folder planted by someone else (a shared /tmp) is refused rather than used.
    return PrivateFolder::prepare(m_folder);
}

SingleInstance::Role SingleInstance::start(const QStringList& links, int ignored)
{
    m_ignored = ignored;
    if (m_server)
        return Role::primary;
    if (!preparePrivateFolder())
        return Role::unavailable;

    // One starter at a time decides who listens, so two copies started together cannot both
    // remove the socket and listen.
    QLockFile lock(m_folder + QStringLiteral("/instance.lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000))
        return Role::unavailable;

    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (socket.waitForConnected(connectTimeoutMs)) {
        lock.unlock();
        return handOff(socket, links);
    }

    // Nobody answers: the socket, if any, was left by a copy that is gone.
    QLocalServer::removeServer(socketPath());
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath())) {
        delete server;
        return Role::unavailable;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return Role::primary;
}

SingleInstance::Role SingleInstance::handOff(QLocalSocket& socket, const QStringList& links)
{
    if (!isSameUser(socket))
        return Role::unavailable;
    // As many links as fit, in order; the rest are left out and counted, so that a start with
    // huge links still hands over and ends instead of running as a second copy.
    QJsonArray kept;
    qsizetype size = 64; // the message around the links, with room to spare
    for (const QString& link : links) {
        const qsizetype linkSize
            = QJsonDocument(QJsonArray {link}).toJson(QJsonDocument::Compact).size();
        if (kept.size() < maxLinks && size + linkSize <= maxMessageBytes) {
            kept.append(link);
            size += linkSize;
        } else {
            ++m_ignored;
        }
    }
    QJsonObject message {{QStringLiteral("links"), kept}};
    if (m_ignored > 0)
        message.insert(QStringLiteral("ignored"), m_ignored);
    const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
    socket.write(bytes);
    if (!socket.waitForBytesWritten(replyTimeoutMs))
        return Role::unavailable;
    QByteArray reply;
    while (!reply.endsWith('\n') && reply.size() < 16) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(replyTimeoutMs))
            break;
        reply += socket.read(16);
    }
    socket.disconnectFromServer();
    // A running copy that does not confirm is treated as not running properly; the caller runs
    // alone rather than dropping the links.
    return reply == acknowledgement ? Role::handedOff : Role::unavailable;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!isSameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A client that never finishes its message is dropped after a while.
        QTimer::singleShot(serverReadTimeoutMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxMessageBytes) {
            socket->abort();
            socket->deleteLater();
        }
        return;
    }
    const QByteArray line = socket->readLine(maxMessageBytes + 1);
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    const QJsonValue value = document.object().value(QStringLiteral("links"));
    if (error.error != QJsonParseError::NoError || !value.isArray()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    QStringList links;
    for (const QJsonValue& item : value.toArray()) {
        if (item.isString() && links.size() < maxLinks)
            links << item.toString();
    }
    const int ignored
        = std::clamp(document.object().value(QStringLiteral("ignored")).toInt(), 0, 1'000'000);
    socket->write(acknowledgement);
    socket->flush();
    socket->disconnectFromServer();
    if (ignored > 0)
        emit linksIgnored(ignored);
    if (!links.isEmpty() || ignored == 0)
        emit linksReceived(links);
}

} // namespace ombrel
