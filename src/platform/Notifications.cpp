/*
 * Delivers named notices to callbacks, within the process and over the session bus. Both routes
 * end in a Centre, which keeps observers and runs the matching ones; in-process and bus notices
 * have one each. An in-process post reaches its Centre directly on the main thread and through the
 * event queue from other threads. A bus post sends a signal, and a listener, set up when bus
 * notices are first observed, turns arriving signals back into notices.
 */
#include "platform/Notifications.h"

#include "platform/Defaults.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QPointer>
#include <QThread>

#include <memory>
#include <vector>

namespace ombrel {

namespace {

struct Observer {
    quint64 id = 0;
    QString name;
    QPointer<QObject> owner;
    Notifications::Callback callback;
    QMetaObject::Connection ownerGone;
};

// Observers live on the main thread only, so no lock is needed: other threads hand their
// notices over to it.
class Centre {
public:
    quint64 add(const QString& name, QObject* owner, Notifications::Callback callback)
    {
        auto observer = std::make_shared<Observer>();
        // Ids start at 1, which leaves 0 free to mean that nothing was added.
        observer->id = ++m_lastId;
        observer->name = name;
        observer->owner = owner;
        observer->callback = std::move(callback);
        const quint64 id = observer->id;
        // Removal goes by id, as the owner is already being destroyed when this runs. The
        // connection is kept so that an earlier removal can cut it.
        observer->ownerGone
            = QObject::connect(owner, &QObject::destroyed, [this, id] { remove(id); });
        m_observers.push_back(std::move(observer));
        return id;
    }

    void remove(quint64 id)
    {
        std::erase_if(m_observers, [id](const auto& observer) {
            if (observer->id != id)
                return false;
            QObject::disconnect(observer->ownerGone);
            // A delivery under way holds its own copy of the list, so erasing alone would not stop
            // it; the empty callback does.
            observer->callback = nullptr;
            return true;
        });
    }

    void removeOwned(QObject* owner, const QString& name)
    {
        std::erase_if(m_observers, [&](const auto& observer) {
            if (observer->owner != owner || (!name.isEmpty() && observer->name != name))
                return false;
            QObject::disconnect(observer->ownerGone);
            observer->callback = nullptr;
            return true;
        });
    }

    // Runs matching callbacks one after another in the caller's thread. An observer added by a
    // callback is not in the copied list, so it first hears a later notice.
    void deliver(const Notice& notice)
    {
        // A copy: callbacks may add or remove observers, including themselves.
        const auto observers = m_observers;
        for (const auto& observer : observers) {
            if (!observer->callback || !observer->owner)
                continue;
            if (!observer->name.isEmpty() && observer->name != notice.name)
                continue;
            const auto callback = observer->callback; // survives its own removal
            callback(notice);
        }
    }

private:
    quint64 m_lastId = 0;
    std::vector<std::shared_ptr<Observer>> m_observers;
};

Centre& local()
{
    static Centre centre;
    return centre;
}

// Counts its ids apart from local(), so id 1 may exist in both: an id must be removed through the
// class that returned it.
Centre& distributed()
{
    static Centre centre;
    return centre;
}

bool onMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Sender and listener share these three; a signal whose path, interface or member differs never
// reaches the slot.
const QString busPath = QStringLiteral("/com/ombrel/Notices");
const QString busInterface = QStringLiteral("com.ombrel.Notices");
const QString busMember = QStringLiteral("Notice");

// Receives the bus signal and hands it to the distributed observers.
class BusListener : public QObject {
    Q_OBJECT
public:
    static BusListener* shared()
    {
        // The application owns the listener and deletes it; the pointer then reads null, so a
        // later application gets a new one. Without an application the result is null.
        static QPointer<BusListener> instance;
        if (!instance && QCoreApplication::instance()) {
            instance = new BusListener(QCoreApplication::instance());
            instance->connectBus();
        }
        return instance;
    }

public slots:
    // The first three parameters must keep the order and types that post streams into the signal;
    // QtDBus adds the message, which names the sender. An empty object string becomes an invalid
    // QVariant.
    void received(const QString& name, const QString& object, const QVariantMap& userInfo,
        const QDBusMessage& message)
    {
        QVariantMap info;
        for (auto it = userInfo.begin(); it != userInfo.end(); ++it) {
            QVariant value = it.value();
            if (value.canConvert<QDBusArgument>())
                continue; // nested structures are not part of what notices carry
            info.insert(it.key(), value);
        }
        distributed().deliver(Notice {
            name, object.isEmpty() ? QVariant() : QVariant(object), info, message.service()});
    }

private:
    using QObject::QObject;
    void connectBus()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        // The empty service name accepts the signal from any sender, this process included.
        bus.connect(QString(), busPath, busInterface, busMember, this,
            SLOT(received(QString, QString, QVariantMap, QDBusMessage)));
    }
};

} // namespace

void Notifications::post(const QString& name, const QVariant& object, const QVariantMap& userInfo)
{
    Notice notice {name, object, userInfo, {}};
    if (onMainThread()) {
        local().deliver(notice);
        return;
    }
    // The lambda carries its own copy of the notice, since this call returns before the main loop
    // runs it. Without an application nothing can take it over and it is dropped.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [notice] { local().deliver(notice); }, Qt::QueuedConnection);
}

quint64 Notifications::observe(const QString& name, QObject* owner, Callback callback)
{
    Q_ASSERT(owner && onMainThread());
    if (!owner)
        return 0;
    return local().add(name, owner, std::move(callback));
}

void Notifications::removeObserver(quint64 id)
{
    local().remove(id);
}

void Notifications::removeObservers(QObject* owner, const QString& name)
{
    local().removeOwned(owner, name);
}

bool DistributedNotifications::isAvailable()
{
    return QDBusConnection::sessionBus().isConnected();
}

QString DistributedNotifications::ownerOf(const QString& busName)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return {};
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(busName);
    return owner.isValid() ? owner.value() : QString();
}

bool DistributedNotifications::post(
    const QString& name, const QString& object, const QVariantMap& userInfo)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // A notice often tells other processes to re-read shared settings: they must find the
    // change on disk when it arrives.
    Defaults::synchronizeAll();
    QDBusMessage signal = QDBusMessage::createSignal(busPath, busInterface, busMember);
    signal << name << object << userInfo;
    if (!bus.send(signal))
        return false;
    // Messages leave one connection in order, so once the bus has answered a later call it
    // holds the signal too: a process that quits right after posting loses nothing.
    const QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.Peer"),
        QStringLiteral("Ping"));
    // Blocks the caller for up to 2000 ms.
    bus.call(ping, QDBus::Block, 2000);
    return true;
}

quint64 DistributedNotifications::observe(const QString& name, QObject* owner, Callback callback)
{
    Q_ASSERT(owner && onMainThread());
    if (!owner)
        return 0;
    // Subscribes when something is first observed, so a process that only posts does not listen.
    BusListener::shared();
    return distributed().add(name, owner, std::move(callback));
}

void DistributedNotifications::removeObserver(quint64 id)
{
    distributed().remove(id);
}

} // namespace ombrel

#include "Notifications.moc"
