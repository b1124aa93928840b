/*
 * Publishes this application's activity, docking choice and account address to the companion
 * through the shared suite, and tells one callback whether the floating buttons should hide.
 * Writers store their value first and post the notice afterwards, so a listener that reads on the
 * notice finds the new value. Incoming notices count only after the sender check, and what the
 * callback hears is worked out afresh from settings and running processes each time. Apart from
 * that, the code holds the issued sign-in states in memory: one is added when a sign-in begins and
 * removed when a return link spends it or its time runs out.
 */
#include "account/OmbrelBarLink.h"

#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "platform/ScreenSpace.h"
#include "room/OMRoom.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <array>
#include <cmath>
#include <map>

namespace ombrel {

namespace ombrelbarlink {

// Each issued state with its time of issue. Held in memory only, so a return link that arrives
// after a restart is refused.
std::map<QString, QDateTime>& codes()
{
    static std::map<QString, QDateTime> issued;
    return issued;
}

std::function<void(bool, std::optional<QPointF>)>& onChange()
{
    static std::function<void(bool, std::optional<QPointF>)> callback;
    return callback;
}

// Takes only the drop point from the caller; whether to hide is asked anew here, so a late or
// repeated notice cannot pass on an outdated answer.
void tell(std::optional<QPointF> drop)
{
    // A copy: the callback may replace itself.
    if (const auto callback = onChange())
        callback(OmbrelBarLink::shouldHideFloatingButton(), drop);
}

std::optional<double> number(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

} // namespace ombrelbarlink

std::function<Defaults*()> OmbrelBarLink::suite
    = [] { return &Defaults::suite(QString::fromLatin1(Defaults::sharedSuite)); };
std::function<bool()> OmbrelBarLink::companionRunning
    = [] { return OMRoom::isRunning(QStringLiteral("bar")); };
std::function<QString()> OmbrelBarLink::companionBusOwner
    = [] { return DistributedNotifications::ownerOf(OmbrelBarLink::companionID); };
std::function<QDateTime()> OmbrelBarLink::clock = [] { return QDateTime::currentDateTimeUtc(); };

// Several states may share a text: `saving` is written as "working", so reading the text back
// gives `working`.
QString OmbrelBarLink::rawValue(State state)
{
    switch (state) {
    case State::idle:
        return QStringLiteral("idle");
    case State::working:
    case State::saving:
        return QStringLiteral("working");
    case State::syncing:
        return QStringLiteral("syncing");
    case State::watching:
        return QStringLiteral("watching");
    case State::recording:
        return QStringLiteral("recording");
    case State::attention:
        return QStringLiteral("attention");
    }
    return QStringLiteral("idle");
}

std::optional<OmbrelBarLink::State> OmbrelBarLink::stateFromRawValue(const QString& raw)
{
    // `saving` is left out because "working" already stands for it; an unknown text gives nothing.
    for (State state : {State::idle, State::working, State::syncing, State::watching,
             State::recording, State::attention}) {
        if (rawValue(state) == raw)
            return state;
    }
    return std::nullopt;
}

void OmbrelBarLink::report(
    State state, const std::optional<QString>& text, std::optional<double> progress)
{
    QVariantMap record;
    record.insert(QStringLiteral("state"), rawValue(state));
    record.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    // Seconds since the epoch with a fraction: 1700000000500 ms is written as 1700000000.5.
    record.insert(QStringLiteral("at"), clock().toMSecsSinceEpoch() / 1000.0);
    if (text)
        record.insert(QStringLiteral("text"), *text);
    if (progress) {
        // NaN is caught first, since std::clamp would hand it back unchanged. Otherwise 1.7
        // becomes 1.0 and -0.2 becomes 0.0.
        const double p = std::isnan(*progress) ? 0.0 : std::clamp(*progress, 0.0, 1.0);
        record.insert(QStringLiteral("progress"), p);
    }
    if (Defaults* shared = suite ? suite() : nullptr)
        shared->set(statusKey, record);
    DistributedNotifications::post(statusChanged, appID);
}

void OmbrelBarLink::start(std::function<void(bool, std::optional<QPointF>)> callback)
{
    // A later call still replaces the callback and calls it at once; only the observers below are
    // set up a single time.
    ombrelbarlink::onChange() = std::move(callback);
    ombrelbarlink::tell(std::nullopt);

    static bool observing = false;
    if (observing || !QCoreApplication::instance())
        return;
    // Set only once an application object exists, so a call made too early leaves the way open for
    // a later one to register the observers.
    observing = true;
    QObject* owner = QCoreApplication::instance();
    DistributedNotifications::observe(barChanged, owner, [](const Notice& notice) {
        if (isFromCompanion(notice))
            ombrelbarlink::tell(std::nullopt);
    });
    DistributedNotifications::observe(dockChanged, owner, [](const Notice& notice) {
        // The notice's object names the application whose docking changed; those about other
        // applications are passed over.
        if (!isFromCompanion(notice) || notice.object.toString() != appID)
            return;
        const auto x = ombrelbarlink::number(notice.userInfo.value(QStringLiteral("x")));
        const auto y = ombrelbarlink::number(notice.userInfo.value(QStringLiteral("y")));
        // A point needs both coordinates. With one missing or not a number, the callback still
        // hears of the change, but without a drop point.
        ombrelbarlink::tell(x && y ? std::optional<QPointF>(QPointF(*x, *y)) : std::nullopt);
    });
    // The companion's launch and end: it takes its bus name when it starts and loses it when
    // it ends.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto* watcher = new QDBusServiceWatcher(companionID, bus,
            QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
            owner);
        QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, owner,
            [] { ombrelbarlink::tell(std::nullopt); });
        QObject::connect(watcher, &QDBusServiceWatcher::serviceUnregistered, owner,
            [] { ombrelbarlink::tell(std::nullopt); });
    }
}

bool OmbrelBarLink::shouldHideFloatingButton()
{
    // Looking through the running processes costs most, and start-up asks before it shows the
    // buttons: the companion's settings are read first.
    Defaults* shared = suite ? suite() : nullptr;
    if (!shared)
        return false;
    if (!shared->boolValue(barOnKey) || !shared->boolValue(hidesButtonsKey))
        return false;
    // Missing, or a value of another kind, counts as docked.
    const QVariant docked = shared->value(dockKey);
    if (docked.typeId() == QMetaType::Bool && !docked.toBool())
        return false;
    return companionRunning && companionRunning();
}

bool OmbrelBarLink::shouldDock(QPointF droppedAt)
{
    const ScreenSpace space = ScreenSpace::current();
    if (space.screens().empty())
        return false;
    // The companion's bar stands at the right edge of the first screen, whichever screen the
    // point is on: a drop at the right edge of another screen is nowhere near it.
    if (space.screenContaining(droppedAt) != 0)
        return false;
    if (!companionRunning || !companionRunning())
        return false;
    Defaults* shared = suite ? suite() : nullptr;
    if (!shared || !shared->boolValue(barOnKey))
        return false;
    // With a right edge at 1920 and a reach of 40, a drop at x = 1880 docks and one at 1879 does
    // not.
    return droppedAt.x() >= space.frame(0).right() - dockReach;
}

void OmbrelBarLink::dock()
{
    if (Defaults* shared = suite ? suite() : nullptr)
        shared->set(dockKey, true);
    DistributedNotifications::post(dockChanged, appID, {{QStringLiteral("docked"), true}});
}

QString OmbrelBarLink::newSignInState()
{
    // The system generator reads the kernel's secure source (getrandom); it has no way to fail
    // short of the kernel lacking one, and then Qt stops the process rather than guess.
    std::array<quint32, 6> words {};
    // Six words of 4 bytes make 24 bytes, a multiple of three, so Base64 gives exactly 32
    // characters and needs no padding.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), 24);
    const QString state = QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    ombrelbarlink::codes()[state] = clock();
    return state;
}

bool OmbrelBarLink::accepts(const QUrl& url)
{
    const QDateTime now = clock();
    // Expired states go before the link is looked at, even if the link is then refused. A state
    // issued exactly 600 seconds ago is already too old.
    std::erase_if(ombrelbarlink::codes(), [&](const auto& entry) {
        return entry.second.msecsTo(now) >= qint64(stateLifetime * 1000);
    });
    if (!url.isValid() || !url.hasQuery())
        return false;
    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    for (const auto& [name, value] : items) {
        if (name != QLatin1String("state"))
            continue;
        if (value.isEmpty())
            return false;
        // Erasing is the check itself: it answers 1 for a live state and 0 for an unknown one, so
        // a second use of the same link fails. Later "state" items are not looked at.
        return ombrelbarlink::codes().erase(value) > 0;
    }
    return false;
}

bool OmbrelBarLink::isQuiet(const QUrl& url)
{
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto& [name, value] : items) {
        if (name == QLatin1String("quiet") && value == QLatin1String("1"))
            return true;
    }
    return false;
}

void OmbrelBarLink::signedIn(const QString& email)
{
    // Stored in lower case, so whoever compares the address must do so with a lower-case one.
    if (Defaults* shared = suite ? suite() : nullptr)
        shared->set(accountKey, email.toLower());
}

void OmbrelBarLink::signedOut()
{
    if (Defaults* shared = suite ? suite() : nullptr)
        shared->remove(accountKey);
}

bool OmbrelBarLink::isFromCompanion(const Notice& notice)
{
    if (notice.sender.isEmpty())
        return false;
    // The owner is asked for on every notice, since the bus name may pass to a new connection when
    // the companion restarts. An empty owner means nobody holds the name, and then no notice
    // counts.
    const QString owner = companionBusOwner ? companionBusOwner() : QString();
    return !owner.isEmpty() && owner == notice.sender;
}

void OmbrelBarLink::forgetStates()
{
    ombrelbarlink::codes().clear();
}

} // namespace ombrel
