#pragma once

#include "platform/AccessibilityBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>

namespace ombrel {

// The desktop's accessibility bus through AT-SPI2's D-Bus interfaces, over a connection of its
// own (QtDBus connections may be used from any thread). The bus's address comes from
// AT_SPI_BUS_ADDRESS or from the session bus's "org.a11y.Bus".
class AtSpiBus final : public AccessibilityBus {
public:
    AtSpiBus() = default;
    ~AtSpiBus() override;

    bool isEnabled() override;
    void enable() override;

    std::optional<Node> application(qint64 processID, const Limits& limits) override;
    std::optional<QString> role(const Node& node, const Limits& limits) override;
    std::optional<QString> text(const Node& node, Text which, const Limits& limits) override;
    std::optional<QRectF> frame(const Node& node, const Limits& limits) override;
    std::optional<bool> hasState(const Node& node, State state, const Limits& limits) override;
    std::optional<std::vector<Node>> children(const Node& node, const Limits& limits) override;
    std::optional<Node> parent(const Node& node, const Limits& limits) override;
    bool grabFocus(const Node& node, const Limits& limits) override;
    void followFocus() override;
    std::optional<Node> reportedFocus(const QString& service) override;

    // The connection to the accessibility bus, opened on first use and again after it was
    // lost; none when the desktop has no such bus. Readers that watch events (focus changes)
    // subscribe to their signals on it.
    std::optional<QDBusConnection> connection(const Limits& limits);

    // The process behind a program's name on the accessibility bus.
    std::optional<qint64> processID(const QString& service, const Limits& limits);

private:
    // One method call on the accessibility bus, waiting at most what `limits` allow; nothing
    // when it fails or is not answered in time.
    std::optional<QDBusMessage> call(const QDBusMessage& message, const Limits& limits);
    std::optional<QVariant> property(
        const Node& node, const QString& interface, const QString& name, const Limits& limits);
    std::optional<QString> attribute(
        const Node& node, const QString& interface, const QStringList& keys, const Limits& limits);

    // Takes one "focused" state change reported by a program.
    void focusChanged(const QString& service, const QString& path, bool gained);

    QMutex m_mutex;
    QString m_connectionName;
    // The object that receives the programs' reports on the main thread, while following; it
    // is made again when the connection was lost and opened anew.
    QPointer<QObject> m_focusListener;
    int m_connectionCount = 0; // connections opened so far
    int m_followedConnection = -1; // the one the listener is subscribed on
    QMutex m_focusMutex;
    std::map<QString, QString> m_focused; // program's name on the bus -> object path
};

// Receives the programs' reports of state changes for `AtSpiBus`, on the thread it lives in.
class AtSpiStateListener final : public QObject {
    Q_OBJECT
public:
    explicit AtSpiStateListener(std::function<void(const QDBusMessage&)> onReport)
        : m_onReport(std::move(onReport))
    {
    }

public Q_SLOTS:
    void stateChanged(const QDBusMessage& message) { m_onReport(message); }

private:
    std::function<void(const QDBusMessage&)> m_onReport;
};

} // namespace ombrel
