/*
 * Checks where the dark and reduced-motion answers come from: an override first, then the desktop
 * portal, then the application palette. The tests share the one Appearance object, so the fixture
 * clears its overrides before each test and counts its changed signals. FakePortal answers reads
 * and sends change signals on the session bus, and it must be published before Appearance is asked
 * to reload.
 */
#include "platform/Appearance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPalette>
#include <gtest/gtest.h>

#include "support/TestSupport.h"

using namespace ombrel;

namespace {

// Stands in for the desktop portal's settings on the test's private session bus.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QVariantMap values; // "group/key" -> value
    bool wrapTwice = false;

    // The object is registered before the service name, so whoever sees the name appear can
    // already call Read. Gives false when there is no bus, or when the path or the name cannot be
    // taken.
    bool publish()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.isConnected()
            && bus.registerObject(
                "/org/freedesktop/portal/desktop", this, QDBusConnection::ExportAllSlots)
            && bus.registerService("org.freedesktop.portal.Desktop");
    }

    // The name goes first, so it is never left on the bus with no object behind it.
    void withdraw()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService("org.freedesktop.portal.Desktop");
        bus.unregisterObject("/org/freedesktop/portal/desktop");
    }

    // Broadcasts a change without touching `values`, so a later Read still gives the old value.
    // The extra QDBusVariant makes the third argument a D-Bus variant instead of a bare bool or
    // number.
    void announce(const QString& group, const QString& key, const QVariant& value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged");
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        QDBusConnection::sessionBus().send(signal);
    }

public slots:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        const QVariant value = values.value(group + "/" + key);
        if (!value.isValid()) {
            // An unknown setting is an error reply, as the real portal gives.
            sendErrorReply("org.freedesktop.portal.Error.NotFound", "no such setting");
            // sendErrorReply has already answered the call, so this empty value is not sent.
            return {};
        }
        // Older portals wrap the value in a second variant.
        return wrapTwice ? QDBusVariant(QVariant::fromValue(QDBusVariant(value)))
                         : QDBusVariant(value);
    }
};

class AppearanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Overrides are cleared before the counter is connected, so a signal sent while clearing
        // them is not counted.
        Appearance::shared().overrideDark(std::nullopt);
        Appearance::shared().overrideReduceMotion(std::nullopt);
        connection
            = QObject::connect(&Appearance::shared(), &Appearance::changed, [this] { ++changes; });
    }
    void TearDown() override
    {
        // The connected lambda holds `this`, and the shared Appearance outlives the fixture, so
        // the connection must be cut here. An empty palette then undoes whatever the test set.
        QObject::disconnect(connection);
        QApplication::setPalette(QPalette());
    }

    int changes = 0;
    QMetaObject::Connection connection;
};

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 32));
    palette.setColor(QPalette::WindowText, QColor(235, 235, 240));
    return palette;
}

} // namespace

TEST_F(AppearanceTest, OverridesWinAndSignalOnlyRealChanges)
{
    Appearance& appearance = Appearance::shared();
    // Overriding with the opposite of the desktop's answer makes a real change whether the desktop
    // is light or dark.
    const bool desktopDark = appearance.isDark();
    appearance.overrideDark(!desktopDark);
    EXPECT_EQ(appearance.isDark(), !desktopDark);
    EXPECT_EQ(changes, 1);
    appearance.overrideDark(!desktopDark); // the same again: nothing changed
    EXPECT_EQ(changes, 1);
    appearance.overrideDark(std::nullopt);
    EXPECT_EQ(appearance.isDark(), desktopDark);
    EXPECT_EQ(changes, 2);

    appearance.overrideReduceMotion(true);
    EXPECT_TRUE(appearance.reducesMotion());
    appearance.overrideReduceMotion(false);
    EXPECT_FALSE(appearance.reducesMotion());
    // Two signals from the dark override, being set and cleared, plus one each for motion turning
    // on and off.
    EXPECT_EQ(changes, 4);
}

TEST_F(AppearanceTest, FollowsThePaletteWithoutAPortal)
{
    Appearance& appearance = Appearance::shared();
    QApplication::setPalette(QPalette(Qt::white));
    ASSERT_TRUE(test::waitUntil([&] { return !appearance.isDark(); }));
    // The switch to white may or may not have signalled, depending on the starting palette, so
    // counting starts from a settled light state.
    changes = 0;
    QApplication::setPalette(darkPalette());
    ASSERT_TRUE(test::waitUntil([&] { return appearance.isDark(); }));
    EXPECT_EQ(changes, 1);
}

TEST_F(AppearanceTest, ReadsAndFollowsTheDesktopPortal)
{
    FakePortal portal;
    if (!portal.publish())
        GTEST_SKIP() << "no private session bus to stand a portal on";
    Appearance& appearance = Appearance::shared();
    QApplication::setPalette(QPalette(Qt::white)); // the portal's answer must win over this

    struct Case {
        uint scheme;
        bool wrapTwice;
        bool dark;
    };
    // The expected answer flips with each case, dark, light, dark, so a stale answer from the case
    // before cannot pass. Scheme 1 is tried both plain and wrapped twice.
    for (const Case& c : {Case {1, false, true}, Case {2, true, false}, Case {1, true, true}}) {
        portal.values["org.freedesktop.appearance/color-scheme"] = c.scheme;
        portal.wrapTwice = c.wrapTwice;
        appearance.reload();
        EXPECT_TRUE(test::waitUntil([&] { return appearance.isDark() == c.dark; }))
            << "scheme " << c.scheme;
    }

    // Live changes: the scheme, then the desktop turning animations off.
    changes = 0;
    portal.announce("org.freedesktop.appearance", "color-scheme", uint(2));
    ASSERT_TRUE(test::waitUntil([&] { return !appearance.isDark(); }));
    portal.announce("org.gnome.desktop.interface", "enable-animations", false);
    ASSERT_TRUE(test::waitUntil([&] { return appearance.reducesMotion(); }));
    // The loop ended dark, so scheme 2 is one change and the animations setting is the other.
    EXPECT_EQ(changes, 2);
    // "No preference" hands the decision back to the palette.
    QApplication::setPalette(darkPalette());
    // The portal's last word was light, so the dark answer now has to come from the palette.
    portal.announce("org.freedesktop.appearance", "color-scheme", uint(0));
    EXPECT_TRUE(test::waitUntil([&] { return appearance.isDark(); }));
    portal.announce("org.gnome.desktop.interface", "enable-animations", true);
    EXPECT_TRUE(test::waitUntil([&] { return !appearance.reducesMotion(); }));
    portal.withdraw();
}

#include "AppearanceTest.moc"
