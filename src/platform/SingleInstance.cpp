#include "platform/SingleInstance.h"

#include "platform/PrivateFolder.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ombrel {

namespace singleinstance_detail {

constexpr int startLockTimeoutMs = 5000;
constexpr int connectTimeoutMs = 1000;
constexpr int replyTimeoutMs = 3000;
constexpr int serverReadTimeoutMs = 5000;
const QByteArray acknowledgement = QByteArrayLiteral("ok\n");

std::optional<uid_t> peerUid(int socket)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

bool isSameUser(int socket)
{
    const auto uid = peerUid(socket);
    return uid && *uid == getuid();
}

// The socket address of `path`; none when the path is too long for one.
std::optional<sockaddr_un> addressOf(const QString& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || size_t(name.size()) >= sizeof(address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return address;
}

int newSocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

// Closes a socket when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Runs `attempt` (a call answering 0, or -1 with errno set) until it succeeds, fails for another
// reason than `busy`, or `timeoutMs` has passed, resting a little between tries.
template <class Attempt> bool retryWhileBusy(int busy, int timeoutMs, Attempt attempt)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (attempt() == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != busy || deadline.hasExpired())
            return false;
        ::usleep(5000);
    }
}

// The lock that lets one starter at a time decide who listens, held while the answered file
// stays open; -1 when it cannot be had in time. The kernel lets go of it when its holder ends,
// however it ends, so a lock left by a copy that died never holds up the next start, and
// taking it writes nothing to disk.
int takeStartLock(const QString& path)
{
    Descriptor file(::open(
        QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.get() < 0 || !retryWhileBusy(EWOULDBLOCK, startLockTimeoutMs, [&] {
            return ::flock(file.get(), LOCK_EX | LOCK_NB);
        }))
        return -1;
    return file.release();
}

// Waits until `socket` is ready for `events`; false when `deadline` passes first.
bool waitFor(int socket, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd watched {socket, events, 0};
        const int ready = ::poll(&watched, 1, int(deadline.remainingTime()));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Connects to the running copy's socket: false at once when nobody listens there, or after
// `connectTimeoutMs` when it is too busy to take the connection.
bool connectTo(int socket, const sockaddr_un& address)
{
    // A full backlog (EAGAIN): the listener is there but has not caught up yet.
    return retryWhileBusy(EAGAIN, connectTimeoutMs, [&] {
        return ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    });
}

// One connection of a later start: gathers its message line, hands it to `onLine`, answers
// when the message was taken, and closes. A client that sends too much, or never finishes its
// line, is dropped.
class Connection : public QObject {
public:
    // Whether the line was a message of ours (then it is acknowledged).
    using LineHandler = std::function<bool(const QByteArray& line)>;

    Connection(int socket, LineHandler onLine, QObject* parent)
        : QObject(parent)
        , m_socket(socket)
        , m_onLine(std::move(onLine))
        , m_readable(socket, QSocketNotifier::Read, this)
    {
        connect(&m_readable, &QSocketNotifier::activated, this, [this] { readAvailable(); });
        QTimer::singleShot(serverReadTimeoutMs, this, [this] { finish(); });
    }
    ~Connection() override { ::close(m_socket); }

    void readAvailable()
    {
        char chunk[16384];
        while (!m_finished) {
            const ssize_t got = ::read(m_socket, chunk, sizeof(chunk));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (got <= 0) {
                finish(); // the client left, or the connection broke
                return;
            }
            m_buffer.append(chunk, got);
            const qsizetype end = m_buffer.indexOf('\n');
            if (end >= 0) {
                const bool taken
                    = end < SingleInstance::maxMessageBytes && m_onLine(m_buffer.left(end + 1));
                if (taken) {
                    ::send(m_socket, acknowledgement.constData(), size_t(acknowledgement.size()),
                        MSG_NOSIGNAL);
                }
                finish();
                return;
            }
            if (m_buffer.size() > SingleInstance::maxMessageBytes) {
                finish();
                return;
            }
        }
    }

private:
    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_readable.setEnabled(false);
        deleteLater();
    }

    int m_socket;
    LineHandler m_onLine;
    QSocketNotifier m_readable;
    QByteArray m_buffer;
    bool m_finished = false;
};

} // namespace singleinstance_detail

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
    closeListener();
}

namespace singleinstance_detail {
std::atomic<int> listening {0};
} // namespace singleinstance_detail

bool SingleInstance::heldHere()
{
    return singleinstance_detail::listening.load() > 0;
}

void SingleInstance::closeListener()
{
    if (m_listener < 0)
        return;
    --singleinstance_detail::listening;
    delete m_listening;
    m_listening = nullptr;
    ::close(std::exchange(m_listener, -1));
    ::unlink(QFile::encodeName(socketPath()).constData());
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
    using namespace singleinstance_detail;
    m_ignored = ignored;
    m_overLimit = 0;
    if (m_listener >= 0)
        return Role::primary;
    if (!preparePrivateFolder())
        return Role::unavailable;
    const std::optional<sockaddr_un> address = addressOf(socketPath());
    if (!address)
        return Role::unavailable;

    // One starter at a time decides who listens, so two copies started together cannot both
    // remove the socket and listen.
    Descriptor lock(takeStartLock(m_folder + QStringLiteral("/instance.lock")));
    if (lock.get() < 0)
        return Role::unavailable;

    {
        Descriptor client(newSocket());
        if (client.get() < 0)
            return Role::unavailable;
        if (connectTo(client.get(), *address)) {
            ::close(lock.release()); // others may decide while the running copy answers
            return handOff(client.get(), links);
        }
    }

    // Nobody answers: the socket, if any, was left by a copy that is gone.
    const QByteArray path = QFile::encodeName(socketPath());
    ::unlink(path.constData());
    Descriptor server(newSocket());
    if (server.get() < 0
        || ::bind(server.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address))
            != 0)
        return Role::unavailable;
    if (::chmod(path.constData(), 0600) != 0 || ::listen(server.get(), SOMAXCONN) != 0) {
        ::unlink(path.constData());
        return Role::unavailable;
    }
    m_listener = server.release();
    ++listening;
    m_listening = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    connect(m_listening, &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    return Role::primary;
}

SingleInstance::Role SingleInstance::handOff(int socket, const QStringList& links)
{
    using namespace singleinstance_detail;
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
            ++m_overLimit;
        }
    }
    QJsonObject message {{QStringLiteral("links"), kept}};
    if (m_ignored > 0)
        message.insert(QStringLiteral("ignored"), m_ignored);
    if (m_overLimit > 0)
        message.insert(QStringLiteral("overLimit"), m_overLimit);
    const QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';

    const QDeadlineTimer writing(replyTimeoutMs);
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t sent = ::send(
            socket, bytes.constData() + written, size_t(bytes.size() - written), MSG_NOSIGNAL);
        if (sent > 0)
            written += sent;
        else if (sent < 0 && errno != EINTR
            && !((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(socket, POLLOUT, writing)))
            return Role::unavailable;
    }
    const QDeadlineTimer answering(replyTimeoutMs);
    QByteArray reply;
    while (!reply.endsWith('\n') && reply.size() < 16) {
        char chunk[16];
        const ssize_t got = ::read(socket, chunk, sizeof(chunk));
        if (got > 0)
            reply.append(chunk, got);
        else if (got == 0
            || (errno != EINTR
                && !((errno == EAGAIN || errno == EWOULDBLOCK)
                    && waitFor(socket, POLLIN, answering))))
            break;
    }
    // A running copy that does not confirm is treated as not running properly; the caller runs
    // alone rather than dropping the links.
    return reply == acknowledgement ? Role::handedOff : Role::unavailable;
}

void SingleInstance::acceptConnections()
{
    using namespace singleinstance_detail;
    for (;;) {
        const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket < 0) {
            if (errno == EINTR)
                continue;
            return; // none waiting (or a connection that went away before it was taken)
        }
        if (!isSameUser(socket)) {
            ::close(socket);
            continue;
        }
        auto* connection = new Connection(
            socket,
            [this](const QByteArray& line) {
                QJsonParseError error;
                const QJsonDocument document = QJsonDocument::fromJson(line, &error);
                const QJsonValue value = document.object().value(QStringLiteral("links"));
                if (error.error != QJsonParseError::NoError || !value.isArray())
                    return false;
                QStringList links;
                int overLimit = std::clamp(
                    document.object().value(QStringLiteral("overLimit")).toInt(), 0, 1'000'000);
                for (const QJsonValue& item : value.toArray()) {
                    if (item.isString() && links.size() < maxLinks)
                        links << item.toString();
                    else if (item.isString())
                        ++overLimit;
                }
                const int tooLong = std::clamp(
                    document.object().value(QStringLiteral("ignored")).toInt(), 0, 1'000'000);
                // Told after the answer has gone out, from the event loop.
                QTimer::singleShot(0, this, [this, links, tooLong, overLimit] {
                    if (tooLong > 0 || overLimit > 0)
                        emit linksIgnored(tooLong, overLimit);
                    if (!links.isEmpty() || (tooLong == 0 && overLimit == 0))
                        emit linksReceived(links);
                });
                return true;
            },
            this);
        connection->readAvailable(); // the message may be there already
    }
}

} // namespace ombrel
