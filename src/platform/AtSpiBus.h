#pragma once

#include "platform/AccessibilityBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMutex>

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

    QMutex m_mutex;
    QString m_connectionName;
};

} // namespace ombrel
