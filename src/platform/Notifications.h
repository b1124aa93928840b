#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

namespace ombrel {

// One posted notice: its name, an optional object (often a key string) and user info.
struct Notice {
    QString name;
    QVariant object;
    QVariantMap userInfo;
    // For a notice from the session bus: the unique bus name of the connection that sent it
    // (":1.42"), so that a receiver can tell who posted it. Empty for in-process notices.
    QString sender;
};

// The in-process notification centre. Notices are matched by name and delivered synchronously,
// in the order observers were added, when posted on the main thread; a notice posted on another
// thread is delivered on the main thread. An observer is removed when its owner is destroyed,
// so callbacks never reach a dead owner.
class Notifications {
public:
    using Callback = std::function<void(const Notice&)>;

    static void post(
        const QString& name, const QVariant& object = {}, const QVariantMap& userInfo = {});
    // Calls `callback` for every notice named `name` until `owner` is destroyed or the returned
    // id is removed. An empty name observes every notice. `owner` must not be null.
    static quint64 observe(const QString& name, QObject* owner, Callback callback);
    static void removeObserver(quint64 id);
    // Removes every observer that `owner` added (of one name, or all when the name is empty).
    static void removeObservers(QObject* owner, const QString& name = {});
};

// Notices between processes of the same user session, carried as signals on the D-Bus session
// bus: name, object (a string) and user info. Observers in this process receive its own notices
// too. Without a session bus nothing is sent and nothing arrives, quietly. A posted notice has
// reached the bus when post returns, so a process may quit right after posting.
class DistributedNotifications {
public:
    using Callback = std::function<void(const Notice&)>;

    // Returns whether the notice reached the bus.
    static bool post(
        const QString& name, const QString& object = {}, const QVariantMap& userInfo = {});
    // Observes notices named `name` from any process until `owner` is destroyed.
    static quint64 observe(const QString& name, QObject* owner, Callback callback);
    static void removeObserver(quint64 id);
    static bool isAvailable();
    // The unique bus name that now owns the well-known name `busName`; empty when nobody does
    // or there is no bus.
    static QString ownerOf(const QString& busName);
};

} // namespace ombrel
