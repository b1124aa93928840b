/*
 * Turns the session's accessibility on for a whole suite and restores it afterwards. The first
 * state is kept in a static shared by all suites of this class, so they must run one after
 * another, as they do in one test program.
 */
#include "support/DesktopAccessibility.h"

#include "platform/AccessibilityBus.h"
#include "sending/Permissions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

namespace ombrel::test {

void switchDesktopAccessibilityOff()
{
    QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
        QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
        << QVariant::fromValue(QDBusVariant(false));
    QDBusConnection::sessionBus().call(set, QDBus::Block, 2000);
}

void DesktopAccessibilitySuite::SetUpTestSuite()
{
    // Must be read before the next line asks for accessibility, or the teardown could not tell who
    // switched it on.
    wasEnabled = AccessibilityBus::current().isEnabled();
    Permissions::accessibilityTrusted(true);
}

void DesktopAccessibilitySuite::TearDownTestSuite()
{
    if (!wasEnabled)
        switchDesktopAccessibilityOff();
}

} // namespace ombrel::test
