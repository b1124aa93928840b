#include "platform/Appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace ombrel {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");

const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
// Desktops publish their animation switch through the same portal under their own group.
const QString gnomeGroup = QStringLiteral("org.gnome.desktop.interface");
const QString gnomeAnimationsKey = QStringLiteral("enable-animations");
const QString kdeGroup = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kdeAnimationKey = QStringLiteral("AnimationDurationFactor");

// The portal wraps values in one or two variants depending on its version.
QVariant unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.typeId() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

Appearance& Appearance::shared()
{
    static Appearance* instance = new Appearance(QCoreApplication::instance());
    return *instance;
}

Appearance::Appearance(QObject* parent)
    : QObject(parent)
{
    m_paletteDark = paletteIsDark();
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
    reload();
}

bool Appearance::isDark() const
{
    if (m_darkOverride)
        return *m_darkOverride;
    if (m_portalDark)
        return *m_portalDark;
    return m_paletteDark;
}

bool Appearance::reducesMotion() const
{
    if (m_reduceOverride)
        return *m_reduceOverride;
    return m_portalReduce.value_or(false);
}

void Appearance::overrideDark(std::optional<bool> dark)
{
    update([&] { m_darkOverride = dark; });
}

void Appearance::overrideReduceMotion(std::optional<bool> reduce)
{
    update([&] { m_reduceOverride = reduce; });
}

void Appearance::update(const std::function<void()>& change)
{
    const bool wasDark = isDark();
    const bool wasReduced = reducesMotion();
    change();
    if (wasDark != isDark() || wasReduced != reducesMotion())
        emit changed();
}

bool Appearance::paletteIsDark() const
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness()
        < palette.color(QPalette::WindowText).lightness();
}

bool Appearance::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance()
        && event->type() == QEvent::ApplicationPaletteChange)
        update([this] { m_paletteDark = paletteIsDark(); });
    return QObject::eventFilter(watched, event);
}

void Appearance::reload()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(portalService, portalPath, portalSettings, QStringLiteral("SettingChanged"), this,
        SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    const std::pair<QString, QString> keys[] = {{appearanceGroup, colorSchemeKey},
        {gnomeGroup, gnomeAnimationsKey}, {kdeGroup, kdeAnimationKey}};
    for (const auto& [group, key] : keys) {
        QDBusMessage read = QDBusMessage::createMethodCall(
            portalService, portalPath, portalSettings, QStringLiteral("Read"));
        read << group << key;
        // Asked without blocking start-up and without starting a portal that is not running;
        // until it answers the palette decides.
        read.setAutoStartService(false);
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 3000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, group, key](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                const QDBusMessage reply = call->reply();
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                    return;
                applyPortalValue(group, key, reply.arguments().constFirst());
            });
    }
}

void Appearance::portalSettingChanged(
    const QString& group, const QString& key, const QDBusVariant& value)
{
    applyPortalValue(group, key, value.variant());
}

void Appearance::applyPortalValue(const QString& group, const QString& key, const QVariant& wrapped)
{
    const QVariant value = unwrap(wrapped);
    if (group == appearanceGroup && key == colorSchemeKey) {
        // 1: prefers dark, 2: prefers light, 0: no preference (the palette decides).
        const uint scheme = value.toUInt();
        update([&] {
            if (scheme == 1)
                m_portalDark = true;
            else if (scheme == 2)
                m_portalDark = false;
            else
                m_portalDark.reset();
        });
    } else if (group == gnomeGroup && key == gnomeAnimationsKey) {
        update([&] { m_portalReduce = !value.toBool(); });
    } else if (group == kdeGroup && key == kdeAnimationKey) {
        update([&] { m_portalReduce = value.toDouble() <= 0.0; });
    }
}

} // namespace ombrel
