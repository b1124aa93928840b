#include "platform/AtSpiBus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>
#include <QMutexLocker>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

namespace ombrel {

namespace atspibus_detail {

const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString nullPath = QStringLiteral("/org/a11y/atspi/null");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString componentInterface = QStringLiteral("org.a11y.atspi.Component");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
const QString documentInterface = QStringLiteral("org.a11y.atspi.Document");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString statusService = QStringLiteral("org.a11y.Bus");
const QString statusPath = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString connectionName = QStringLiteral("ombrel-accessibility-bus");
const QString registryPath = QStringLiteral("/org/a11y/atspi/registry");
const QString registryInterface = QStringLiteral("org.a11y.atspi.Registry");
const QString objectEventInterface = QStringLiteral("org.a11y.atspi.Event.Object");
// Programs keep the focus to themselves unless a listener asked the registry for these.
const QString focusEvent = QStringLiteral("object:state-changed:focused");
// More programs than anyone runs at once; past it the reports start afresh.
constexpr size_t maxFollowedPrograms = 256;
// AT-SPI's screen coordinates, as opposed to window-relative ones.
constexpr uint screenCoordinates = 0;

// The state's bit in AT-SPI's state set.
int stateBit(AccessibilityBus::State state)
{
    switch (state) {
    case AccessibilityBus::State::active:
        return 1;
    case AccessibilityBus::State::focused:
        return 12;
    case AccessibilityBus::State::showing:
        return 25;
    case AccessibilityBus::State::editable:
        return 7;
    case AccessibilityBus::State::multiLine:
        return 17;
    }
    return 0;
}

QDBusMessage methodCall(
    const AccessibilityBus::Node& node, const QString& interface, const QString& method)
{
    return QDBusMessage::createMethodCall(node.service, node.path, interface, method);
}

// The first argument of a reply whose signature is `signature`, as a D-Bus argument to read.
std::optional<QDBusArgument> firstArgument(const QDBusMessage& reply, const QString& signature)
{
    if (reply.signature() != signature || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant first = reply.arguments().constFirst();
    if (!first.canConvert<QDBusArgument>())
        return std::nullopt;
    return first.value<QDBusArgument>();
}

// A list of object references, a(so), without the null object.
std::vector<AccessibilityBus::Node> readNodes(const QDBusArgument& argument)
{
    std::vector<AccessibilityBus::Node> nodes;
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        if (!service.isEmpty() && path.path() != nullPath)
            nodes.push_back({service, path.path()});
    }
    argument.endArray();
    return nodes;
}

QMap<QString, QString> readStringMap(const QDBusArgument& argument)
{
    QMap<QString, QString> map;
    argument.beginMap();
    while (!argument.atEnd()) {
        QString key;
        QString value;
        argument.beginMapEntry();
        argument >> key >> value;
        argument.endMapEntry();
        map.insert(key, value);
    }
    argument.endMap();
    return map;
}

} // namespace atspibus_detail

AtSpiBus::~AtSpiBus()
{
    delete m_focusListener.data();
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

bool AtSpiBus::isEnabled()
{
    using namespace atspibus_detail;
    QDBusMessage get = QDBusMessage::createMethodCall(
        statusService, statusPath, propertiesInterface, QStringLiteral("Get"));
    get << statusInterface << QStringLiteral("IsEnabled");
    // Asking must not start the desktop's accessibility service where nothing runs it.
    get.setAutoStartService(false);
    const QDBusMessage reply
        = QDBusConnection::sessionBus().call(get, QDBus::Block, int(Limits().perCall.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

void AtSpiBus::enable()
{
    using namespace atspibus_detail;
    QDBusMessage set = QDBusMessage::createMethodCall(
        statusService, statusPath, propertiesInterface, QStringLiteral("Set"));
    set << statusInterface << QStringLiteral("IsEnabled")
        << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().call(set, QDBus::Block, 2000);
}

std::optional<QDBusConnection> AtSpiBus::connection(const Limits& limits)
{
    using namespace atspibus_detail;
    QMutexLocker lock(&m_mutex);
    if (!m_connectionName.isEmpty()) {
        QDBusConnection open(m_connectionName);
        if (open.isConnected())
            return open;
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_connectionName.clear();
    }
    QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (address.isEmpty()) {
        const auto wait = limits.wait();
        if (wait.count() <= 0)
            return std::nullopt;
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(
                statusService, statusPath, statusService, QStringLiteral("GetAddress")),
            QDBus::Block, int(wait.count()));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("s"))
            return std::nullopt;
        address = reply.arguments().constFirst().toString();
    }
    if (address.isEmpty())
        return std::nullopt;
    QDBusConnection opened = QDBusConnection::connectToBus(address, connectionName);
    if (!opened.isConnected()) {
        QDBusConnection::disconnectFromBus(connectionName);
        return std::nullopt;
    }
    m_connectionName = connectionName;
    m_connectionCount += 1;
    return opened;
}

std::optional<QDBusMessage> AtSpiBus::call(const QDBusMessage& message, const Limits& limits)
{
    std::optional<QDBusConnection> bus = connection(limits);
    const auto wait = limits.wait();
    if (!bus || wait.count() <= 0)
        return std::nullopt;
    QDBusMessage reply = bus->call(message, QDBus::Block, int(wait.count()));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return reply;
}

std::optional<qint64> AtSpiBus::processID(const QString& service, const Limits& limits)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("GetConnectionUnixProcessID"));
    ask << service;
    const auto reply = call(ask, limits);
    if (!reply || reply->signature() != QLatin1String("u"))
        return std::nullopt;
    return qint64(reply->arguments().constFirst().toUInt());
}

std::optional<AccessibilityBus::Node> AtSpiBus::application(qint64 processID, const Limits& limits)
{
    using namespace atspibus_detail;
    const auto apps = children({registryService, rootPath}, limits);
    if (!apps)
        return std::nullopt;
    for (const Node& app : *apps) {
        if (limits.expired())
            return std::nullopt;
        if (this->processID(app.service, limits) == processID)
            return app;
    }
    return std::nullopt;
}

std::optional<QString> AtSpiBus::role(const Node& node, const Limits& limits)
{
    using namespace atspibus_detail;
    const auto reply
        = call(methodCall(node, accessibleInterface, QStringLiteral("GetRoleName")), limits);
    if (!reply || reply->signature() != QLatin1String("s"))
        return std::nullopt;
    return reply->arguments().constFirst().toString();
}

std::optional<QVariant> AtSpiBus::property(
    const Node& node, const QString& interface, const QString& name, const Limits& limits)
{
    using namespace atspibus_detail;
    QDBusMessage get = methodCall(node, propertiesInterface, QStringLiteral("Get"));
    get << interface << name;
    const auto reply = call(get, limits);
    if (!reply || reply->signature() != QLatin1String("v"))
        return std::nullopt;
    return reply->arguments().constFirst().value<QDBusVariant>().variant();
}

std::optional<QString> AtSpiBus::attribute(
    const Node& node, const QString& interface, const QStringList& keys, const Limits& limits)
{
    using namespace atspibus_detail;
    const auto reply = call(methodCall(node, interface, QStringLiteral("GetAttributes")), limits);
    if (!reply)
        return std::nullopt;
    const auto argument = firstArgument(*reply, QStringLiteral("a{ss}"));
    if (!argument)
        return std::nullopt;
    const QMap<QString, QString> attributes = readStringMap(*argument);
    for (const QString& key : keys) {
        const auto found = attributes.constFind(key);
        if (found != attributes.constEnd())
            return *found;
    }
    return std::nullopt;
}

std::optional<QString> AtSpiBus::text(const Node& node, Text which, const Limits& limits)
{
    using namespace atspibus_detail;
    std::optional<QVariant> value;
    switch (which) {
    case Text::name:
        value = property(node, accessibleInterface, QStringLiteral("Name"), limits);
        break;
    case Text::description:
        value = property(node, accessibleInterface, QStringLiteral("Description"), limits);
        break;
    case Text::help:
        value = property(node, accessibleInterface, QStringLiteral("HelpText"), limits);
        break;
    case Text::identifier:
        value = property(node, accessibleInterface, QStringLiteral("AccessibleId"), limits);
        break;
    case Text::content: {
        QDBusMessage get = methodCall(node, textInterface, QStringLiteral("GetText"));
        get << 0 << -1;
        const auto reply = call(get, limits);
        if (!reply || reply->signature() != QLatin1String("s"))
            return std::nullopt;
        return reply->arguments().constFirst().toString();
    }
    case Text::placeholder:
        return attribute(node, accessibleInterface, {QStringLiteral("placeholder-text")}, limits);
    case Text::documentAddress:
        return attribute(node, documentInterface,
            {QStringLiteral("DocURL"), QStringLiteral("URI"), QStringLiteral("URL")}, limits);
    }
    if (!value || value->typeId() != QMetaType::QString)
        return std::nullopt;
    return value->toString();
}

std::optional<QRectF> AtSpiBus::frame(const Node& node, const Limits& limits)
{
    using namespace atspibus_detail;
    QDBusMessage get = methodCall(node, componentInterface, QStringLiteral("GetExtents"));
    get << screenCoordinates;
    const auto reply = call(get, limits);
    if (!reply)
        return std::nullopt;
    const auto argument = firstArgument(*reply, QStringLiteral("(iiii)"));
    if (!argument)
        return std::nullopt;
    int x = 0, y = 0, width = 0, height = 0;
    argument->beginStructure();
    *argument >> x >> y >> width >> height;
    argument->endStructure();
    return QRectF(x, y, width, height);
}

std::optional<bool> AtSpiBus::hasState(const Node& node, State state, const Limits& limits)
{
    using namespace atspibus_detail;
    const auto reply
        = call(methodCall(node, accessibleInterface, QStringLiteral("GetState")), limits);
    if (!reply)
        return std::nullopt;
    const auto argument = firstArgument(*reply, QStringLiteral("au"));
    if (!argument)
        return std::nullopt;
    QList<uint> words;
    *argument >> words;
    const int bit = stateBit(state);
    if (words.size() <= bit / 32)
        return false;
    return (words[bit / 32] >> (bit % 32)) & 1u;
}

std::optional<std::vector<AccessibilityBus::Node>> AtSpiBus::children(
    const Node& node, const Limits& limits)
{
    using namespace atspibus_detail;
    const auto reply
        = call(methodCall(node, accessibleInterface, QStringLiteral("GetChildren")), limits);
    if (!reply)
        return std::nullopt;
    const auto argument = firstArgument(*reply, QStringLiteral("a(so)"));
    if (!argument)
        return std::nullopt;
    return readNodes(*argument);
}

std::optional<AccessibilityBus::Node> AtSpiBus::parent(const Node& node, const Limits& limits)
{
    using namespace atspibus_detail;
    // An application's root is its top; its parent would be the registry's.
    if (node.path == rootPath)
        return std::nullopt;
    const auto value = property(node, accessibleInterface, QStringLiteral("Parent"), limits);
    if (!value || !value->canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value->value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("(so)"))
        return std::nullopt;
    QString service;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    if (service.isEmpty() || path.path() == nullPath)
        return std::nullopt;
    return Node {service, path.path()};
}

bool AtSpiBus::grabFocus(const Node& node, const Limits& limits)
{
    using namespace atspibus_detail;
    const auto reply
        = call(methodCall(node, componentInterface, QStringLiteral("GrabFocus")), limits);
    return reply && reply->signature() == QLatin1String("b")
        && reply->arguments().constFirst().toBool();
}

void AtSpiBus::followFocus()
{
    using namespace atspibus_detail;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return; // nothing would deliver the reports
    std::optional<QDBusConnection> bus = connection(Limits());
    if (!bus)
        return;
    {
        QMutexLocker lock(&m_mutex);
        // A connection opened anew lost the old subscription: subscribe on the new one.
        if (m_followedConnection == m_connectionCount && m_focusListener)
            return;
        m_followedConnection = m_connectionCount;
        if (m_focusListener)
            m_focusListener->deleteLater();
        auto* listener = new AtSpiStateListener([this](const QDBusMessage& report) {
            const QVariantList arguments = report.arguments();
            if (arguments.size() < 2 || arguments.at(0).toString() != QLatin1String("focused"))
                return;
            focusChanged(report.service(), report.path(), arguments.at(1).toInt() != 0);
        });
        // Reports are delivered on the listener's thread, which must run an event loop.
        listener->moveToThread(application->thread());
        m_focusListener = listener;
        bus->connect(QString(), QString(), objectEventInterface, QStringLiteral("StateChanged"),
            listener, SLOT(stateChanged(QDBusMessage)));
    }
    QDBusMessage subscribe = QDBusMessage::createMethodCall(
        registryService, registryPath, registryInterface, QStringLiteral("RegisterEvent"));
    subscribe << focusEvent;
    bus->asyncCall(subscribe);
}

void AtSpiBus::focusChanged(const QString& service, const QString& path, bool gained)
{
    if (service.isEmpty() || path.isEmpty())
        return;
    QMutexLocker lock(&m_focusMutex);
    if (gained) {
        if (m_focused.size() >= atspibus_detail::maxFollowedPrograms)
            m_focused.clear();
        m_focused[service] = path;
        return;
    }
    const auto found = m_focused.find(service);
    if (found != m_focused.end() && found->second == path)
        m_focused.erase(found);
}

std::optional<AccessibilityBus::Node> AtSpiBus::reportedFocus(const QString& service)
{
    QMutexLocker lock(&m_focusMutex);
    const auto found = m_focused.find(service);
    if (found == m_focused.end())
        return std::nullopt;
    return Node {service, found->second};
}

} // namespace ombrel
