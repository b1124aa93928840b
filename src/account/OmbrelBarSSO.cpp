/*
 * Obtains an account token from the companion over a local socket and hands it to the hooks given
 * at start, which do the storing. A request is a map that `ask` sends as one line of JSON; the
 * waiting happens on a separate thread pool, and the coroutine then turns the reply into a grant
 * or a fallback reason. Renewal runs at start, on a timer, after waking and when the companion
 * reports a sign-in, unless the user has opted out or the present account does not need it.
 * Accounts that did not come from the companion are neither renewed nor forgotten here. The hooks
 * must be set before a renewal can run.
 */
#include "account/OmbrelBarSSO.h"

#include "account/OmbrelBarLink.h"
#include "account/SignOnWake.h"
#include "kit/OMSignIn.h"
#include "kit/OMTrust.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "platform/PeerCredentials.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDBusConnection>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace ombrel {

namespace ombrelbarsso {

// Empty until `start`; having a value is what `isStarted` reports.
std::optional<OmbrelBarSSO::Hooks>& hooks()
{
    static std::optional<OmbrelBarSSO::Hooks> current;
    return current;
}

// The observers, the wake watcher and the timer live under this object.
QPointer<QObject>& listener()
{
    // Becomes null by itself when the object is deleted, so a later `start` can tell that it must
    // listen again.
    static QPointer<QObject> current;
    return current;
}

// Exchanges wait on sockets; a stalled companion holds one of these threads until its time-out,
// never one of the program's shared workers.
QThreadPool& exchanges()
{
    // Never deleted: the destructor of QThreadPool would wait for exchanges that are still
    // running.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(8);
        return created;
    }();
    return *pool;
}

// Only a real boolean counts; a 1 or the text "true" in a reply does not.
bool isTrue(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

std::optional<QString> text(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// A text of the reply, else the same text of its "me" object.
std::optional<QString> either(
    const QVariantMap& reply, const std::optional<QVariantMap>& me, const QString& key)
{
    // An empty text at the top level still wins; "me" is asked only when the top value is missing
    // or not a text.
    if (auto top = text(reply.value(key)))
        return top;
    return me ? text(me->value(key)) : std::nullopt;
}

// `answer` is taken by value so that it lives in the coroutine's frame while the companion is
// being asked.
QCoro::Task<> tellAccount(std::function<void(std::optional<OMConnectAccount>)> answer)
{
    const auto account = co_await OmbrelBarSSO::barAccount();
    if (!account)
        answer(std::nullopt);
    else
        answer(OMConnectAccount {account->name, account->email});
}

QCoro::Task<> tellContinued(std::function<void(std::optional<QString>)> answer)
{
    const auto outcome = co_await OmbrelBarSSO::continueWithBar();
    if (outcome.kind == OmbrelBarSSO::Outcome::Kind::signedIn)
        answer(outcome.grant.email);
    else
        answer(std::nullopt);
}

// The sign-in view offers the companion's account through these.
void offerToSignInView()
{
    OMSignIn::companion.isStarted = &OmbrelBarSSO::isStarted;
    OMSignIn::companion.account = &tellAccount;
    OMSignIn::companion.continueWith = &tellContinued;
}

// The lambda captures nothing and gets the time as an argument: arguments are copied into the
// coroutine's frame, while captures would be gone with the temporary lambda at the first
// suspension.
void renewInBackground()
{
    // The outcome is not needed: a grant was already handed to the store.
    [](QDateTime now) -> QCoro::Task<> { co_await OmbrelBarSSO::renewIfNeeded(now); }(
                          OmbrelBarSSO::clock());
}

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, because poll takes a negative time-out as "wait for ever".
    return left > 0 ? int(left) : 0;
}

// Waits until the socket is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry {fd, events, 0};
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        // A hang-up or an error also counts as ready: the socket call that follows then meets the
        // failure and reports it.
        if (ready > 0)
            return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
        // An interrupted wait starts again with only the time that is left, so signals cannot
        // stretch the deadline.
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Owns the descriptor and closes it on every way out of an exchange. It is non-blocking, so that
// waiting happens only in `waitFor`, under the deadline; copying is barred because two owners
// would close it twice.
class Socket {
public:
    Socket()
        : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0))
    {
    }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace ombrelbarsso

QString OmbrelBarSSO::app;
std::function<Defaults*()> OmbrelBarSSO::defaults = [] { return &Defaults::standard(); };
std::function<QCoro::Task<std::optional<QVariantMap>>(QVariantMap)> OmbrelBarSSO::ask
    = [](QVariantMap request) { return askSocket(std::move(request), socketPath()); };
// Judges the process at the other end by its process and user number, and requires the companion's
// identifier. `blockingAsk` calls this on a pool thread, so a replacement must be able to run
// there.
std::function<bool(const PeerCredentials&)> OmbrelBarSSO::isBar = [](const PeerCredentials& peer) {
    const auto found = OMTrust::ombrelApp(OMTrust::Caller::peer(peer.processID, peer.userID));
    return found && found->bundleID == barBundleID;
};
std::function<QDateTime()> OmbrelBarSSO::clock = [] { return QDateTime::currentDateTimeUtc(); };
// One allowance for a whole exchange, shared by connecting, sending and reading, not granted to
// each step anew.
int OmbrelBarSSO::timeoutMs = 25'000;

// Hands out a reference, so that the path can be replaced. The folder is worked out at first use:
// the user's runtime folder, else ".cache" in the home folder.
QString& OmbrelBarSSO::socketPath()
{
    static QString path = [] {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (folder.isEmpty())
            folder = QDir::homePath() + QStringLiteral("/.cache");
        return folder + QLatin1Char('/') + socketName;
    }();
    return path;
}

void OmbrelBarSSO::start(const QString& appName, const Hooks& given, bool listen)
{
    using namespace ombrelbarsso;
    // The name and the hooks are set first, because the renewal at the end reads both: the name
    // forms the opt-out key and the hooks say which account is held. A repeated call replaces them
    // without adding a second set of observers.
    app = appName;
    hooks() = given;
    offerToSignInView();
    if (!listen || listener() || !QCoreApplication::instance())
        return;
    auto* owner = new QObject(QCoreApplication::instance());
    listener() = owner;
    // Only the connection that owns the companion's bus name speaks for it.
    DistributedNotifications::observe(signedOutNote, owner, [](const Notice& notice) {
        if (OmbrelBarLink::isFromCompanion(notice))
            barSignedOut();
    });
    DistributedNotifications::observe(barSignedInNote, owner, [](const Notice& notice) {
        if (OmbrelBarLink::isFromCompanion(notice))
            renewInBackground();
    });
    new SignOnWake(&renewInBackground, owner);
    auto* timer = new QTimer(owner);
    timer->setInterval(renewEverySeconds * 1000);
    QObject::connect(timer, &QTimer::timeout, owner, &renewInBackground);
    timer->start();
    renewInBackground();
}

bool OmbrelBarSSO::isStarted()
{
    return ombrelbarsso::hooks().has_value();
}

void OmbrelBarSSO::resetForTesting()
{
    ombrelbarsso::hooks().reset();
    // Takes the observers, the wake watcher and the timer with it, and clears the pointer, so the
    // next `start` can listen again.
    delete ombrelbarsso::listener().data();
    app.clear();
}

void OmbrelBarSSO::barSignedOut()
{
    const auto& current = ombrelbarsso::hooks();
    // An account the user signed in to by another way stays; only one that came from the companion
    // ends with the companion's sign-out.
    if (current && current->fromBar && current->fromBar() && current->forget)
        current->forget();
}

// The order of the questions matters: without a token there is something to fetch whatever the
// source, while a token from elsewhere is left alone even if it is about to expire. A companion
// token of unknown expiry is renewed.
bool OmbrelBarSSO::needsRenewal(const QDateTime& now)
{
    const auto& current = ombrelbarsso::hooks();
    if (!current)
        return true;
    if (!current->token || !current->token())
        return true;
    if (!current->fromBar || !current->fromBar())
        return false;
    const auto expires = current->expires ? current->expires() : std::nullopt;
    if (!expires)
        return true;
    // An expiry already past gives a negative number and so counts as due too.
    return now.msecsTo(*expires) < qint64(renewBefore * 1000);
}

QCoro::Task<std::optional<OmbrelBarSSO::Outcome>> OmbrelBarSSO::renewIfNeeded(QDateTime now)
{
    if (!isStarted() || isOptedOut() || !needsRenewal(now))
        co_return std::nullopt;
    // Not interactive: this runs unasked, in the background.
    const Outcome outcome = co_await requestToken(false);
    const auto& current = ombrelbarsso::hooks();
    // Only these two refusals end the account. A companion that is not running or not ready leaves
    // the present token in place. The source is asked again here because the account may have
    // changed during the wait.
    if (outcome.kind == Outcome::Kind::fallback
        && (outcome.reason == QLatin1String("signedOut")
            || outcome.reason == QLatin1String("notAllowed"))
        && current && current->fromBar && current->fromBar() && current->forget)
        current->forget();
    co_return outcome;
}

bool OmbrelBarSSO::isAcceptableToken(const QString& token)
{
    if (token.size() < shortestToken || token.size() > longestToken)
        return false;
    for (const QChar c : token) {
        const char16_t u = c.unicode();
        // Compared by ASCII ranges, since QChar's letter and digit tests would also accept
        // characters of other scripts.
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')
            || (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (!allowed)
            return false;
    }
    return true;
}

QCoro::Task<OmbrelBarSSO::Outcome> OmbrelBarSSO::requestToken(bool interactive)
{
    using namespace ombrelbarsso;
    QVariantMap request {{QStringLiteral("v"), 1}, {QStringLiteral("op"), QStringLiteral("token")},
        {QStringLiteral("interactive"), interactive}};
    const auto reply = co_await ask(std::move(request));
    // No reply at all and a refusal are kept apart: the first gives `noBar`, the second the
    // companion's own reason, or `notReady` when it names none.
    if (!reply)
        co_return Outcome::fallback(noBar);
    const auto token = text(reply->value(QStringLiteral("token")));
    if (!isTrue(reply->value(QStringLiteral("ok"))) || !token || !isAcceptableToken(*token))
        co_return Outcome::fallback(text(reply->value(QStringLiteral("error"))).value_or(notReady));

    std::optional<QVariantMap> me;
    const QVariant meValue = reply->value(QStringLiteral("me"));
    if (meValue.typeId() == QMetaType::QVariantMap)
        me = meValue.toMap();
    Grant grant;
    grant.token = *token;
    const QVariant expires = reply->value(QStringLiteral("expires"));
    const double seconds = expires.toDouble();
    // The reply counts in seconds since the epoch: 1700000000.5 becomes 1700000000500 ms. If the
    // value is missing, a text or not finite, the token is taken to last `defaultLifetime` seconds
    // from now.
    grant.expires = isNumber(expires) && std::isfinite(seconds)
        ? QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC)
        : clock().addMSecs(qint64(defaultLifetime * 1000));
    grant.email = either(*reply, me, QStringLiteral("email")).value_or(QString());
    grant.name = either(*reply, me, QStringLiteral("name"));
    const auto& current = hooks();
    // Stored before the outcome is returned, so callers need not keep the grant themselves.
    if (current && current->keep)
        current->keep(grant, me);
    co_return Outcome::signedIn(grant);
}

QCoro::Task<std::optional<OmbrelBarSSO::BarAccount>> OmbrelBarSSO::barAccount()
{
    using namespace ombrelbarsso;
    QVariantMap request {
        {QStringLiteral("v"), 1}, {QStringLiteral("op"), QStringLiteral("status")}};
    const auto reply = co_await ask(std::move(request));
    if (!reply || !isTrue(reply->value(QStringLiteral("ok")))
        || !isTrue(reply->value(QStringLiteral("signedIn"))))
        co_return std::nullopt;
    const auto email = text(reply->value(QStringLiteral("email")));
    // An address without "@" counts as no account, so nothing unusable is offered.
    if (!email || !email->contains(QLatin1Char('@')))
        co_return std::nullopt;
    BarAccount account;
    account.email = *email;
    const auto name = text(reply->value(QStringLiteral("name")));
    if (name && !name->isEmpty())
        account.name = name;
    account.silent = isTrue(reply->value(QStringLiteral("silent")));
    co_return account;
}

QCoro::Task<OmbrelBarSSO::Outcome> OmbrelBarSSO::continueWithBar()
{
    // Choosing the companion's account takes back an earlier opt-out. This happens before asking
    // and stays so even if the request fails, so later background renewals may try again.
    setOptedOut(false);
    co_return co_await requestToken(true);
}

QString OmbrelBarSSO::optOutKey(const QString& appName)
{
    return QStringLiteral("sso.optOut.") + appName;
}

bool OmbrelBarSSO::isOptedOut()
{
    Defaults* store = defaults ? defaults() : nullptr;
    return store && store->boolValue(optOutKey(app));
}

void OmbrelBarSSO::setOptedOut(bool optedOut)
{
    Defaults* store = defaults ? defaults() : nullptr;
    if (!store)
        return;
    // Opting in removes the key instead of writing false; an absent key reads as not opted out.
    if (optedOut)
        store->set(optOutKey(app), true);
    else
        store->remove(optOutKey(app));
}

void OmbrelBarSSO::signedOutOfThisApp()
{
    // Without this mark the next renewal would find no token and sign the user in again through
    // the companion.
    setOptedOut(true);
}

QCoro::Task<std::optional<QVariantMap>> OmbrelBarSSO::askSocket(QVariantMap request, QString path)
{
    const QByteArray bytes
        = QJsonDocument(QJsonObject::fromVariantMap(request)).toJson(QJsonDocument::Compact);
    // The check and the time limit are copied here, before the work moves to a pool thread, so a
    // change to the settable members does not reach an exchange under way.
    const auto check = isBar;
    const int limit = timeoutMs;
    const auto reply = co_await QtConcurrent::run(
        &ombrelbarsso::exchanges(), &OmbrelBarSSO::blockingAsk, bytes, path, check, limit);
    if (!reply)
        co_return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*reply, &error);
    // Something did answer, so an unreadable reply is reported as "not ready" and not as an absent
    // companion.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        co_return QVariantMap {{QStringLiteral("ok"), false}, {QStringLiteral("error"), notReady}};
    co_return document.object().toVariantMap();
}

// The blocking half of `askSocket`, run on a pool thread. Nothing is returned when no connection,
// complete send or reply came about in time.
std::optional<QByteArray> OmbrelBarSSO::blockingAsk(const QByteArray& request, const QString& path,
    const std::function<bool(const PeerCredentials&)>& isBarPeer, int limitMs)
{
    using namespace ombrelbarsso;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    Socket socket;
    if (socket.fd() < 0)
        return std::nullopt;

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The path must leave room for the closing zero byte, which the zeroed structure supplies:
    // with the 108 bytes Linux gives, 107 is the longest.
    if (name.isEmpty() || name.size() >= qsizetype(sizeof address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A full backlog on a local socket is a companion that does not answer: not waited for.
        if (errno != EINPROGRESS || !waitFor(socket.fd(), POLLOUT, deadline))
            return std::nullopt;
        // A socket also turns writable when connecting failed, so the real result is read from
        // SO_ERROR.
        int failure = 0;
        socklen_t length = sizeof failure;
        if (getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0)
            return std::nullopt;
    }

    // Nothing goes to a peer that is not proved to be the companion.
    const auto peer = PeerCredentials::ofSocket(socket.fd());
    if (!peer || !isBarPeer || !isBarPeer(*peer))
        return notBarReply;

    // The line feed ends the request. Compact JSON holds no bare line feed, as those inside texts
    // are escaped.
    const QByteArray line = request + '\n';
    qsizetype sent = 0;
    // A send may take only part of the line; the rest goes out in further rounds. MSG_NOSIGNAL
    // turns a closed peer into an error instead of a signal that would end the process.
    while (sent < line.size()) {
        const ssize_t wrote = ::send(
            socket.fd(), line.constData() + sent, size_t(line.size() - sent), MSG_NOSIGNAL);
        if (wrote > 0) {
            sent += wrote;
            continue;
        }
        if (wrote < 0 && (errno == EAGAIN || errno == EINTR)
            && waitFor(socket.fd(), POLLOUT, deadline))
            continue;
        return std::nullopt;
    }

    QByteArray reply;
    char chunk[64 * 1024];
    // Ends at the size cap, at the deadline, at the peer's close or after the first line feed.
    while (reply.size() < replyCap && waitFor(socket.fd(), POLLIN, deadline)) {
        const size_t room
            = size_t(std::min<qsizetype>(qsizetype(sizeof chunk), replyCap - reply.size()));
        // Looks first, so that nothing after the line feed is taken.
        const ssize_t seen = ::recv(socket.fd(), chunk, room, MSG_PEEK);
        if (seen < 0 && errno == EINTR)
            continue;
        if (seen <= 0)
            break;
        const void* feed = std::memchr(chunk, '\n', size_t(seen));
        const size_t take
            = feed ? size_t(static_cast<const char*>(feed) - chunk) + 1 : size_t(seen);
        // Takes only what was looked at: for {"ok":true}, a line feed and more, the feed is at
        // index 11, so 12 bytes are taken and 11 kept.
        const ssize_t got = ::recv(socket.fd(), chunk, take, 0);
        if (got <= 0)
            break;
        if (feed) {
            reply.append(chunk, got - 1);
            break;
        }
        reply.append(chunk, got);
    }
    // A reply that ended without a line feed is still returned; if it was cut short, the JSON
    // parser in `askSocket` rejects it. An empty line counts as no reply.
    if (reply.isEmpty())
        return std::nullopt;
    return reply;
}

SignOnWake::SignOnWake(std::function<void()> onWake, QObject* parent)
    : QObject(parent)
    , m_onWake(std::move(onWake))
{
    // Without a system bus nothing is connected, and renewal relies on the other occasions.
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected())
        bus.connect(QStringLiteral("org.freedesktop.login1"),
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
            this, SLOT(prepareForSleep(bool)));
}

void SignOnWake::prepareForSleep(bool sleeping)
{
    // The login service sends true before sleep and false after waking; only the second calls
    // back.
    if (!sleeping && m_onWake)
        m_onWake();
}

} // namespace ombrel
