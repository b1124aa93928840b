/*
 * Tests what passes between this program and its companion: when the floating button hides or
 * docks, the records left in the shared settings, the one-time states of sign-in links, and which
 * bus notices are believed. The fixture replaces OmbrelBarLink's clock with a fixed time that
 * tests move by hand, so lifetimes are checked without waiting. Tests that need screens, running
 * programs or settings set up a RoomScope first and read the results back through its suite. The
 * last test uses the real session bus and is skipped where there is none.
 */
#include "account/OmbrelBarLink.h"
#include "platform/Notifications.h"
#include "support/RoomTestSupport.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

using test::RoomScope;

// Two screens side by side: the first 1440 x 900, the second 1920 x 1080 to its right.
std::vector<ScreenSpace::Screen> twoScreens()
{
    // The screens meet at x = 1440. A QRect 1440 wide from 0 ends at 1439, so x = 1440 already
    // belongs to the second screen.
    return {{QStringLiteral("DP-1"), QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 870)},
        {QStringLiteral("DP-2"), QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1080)}};
}

class BarLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedClock = OmbrelBarLink::clock;
        savedOwner = OmbrelBarLink::companionBusOwner;
        // Reads the member at each call, so a test moves time by assigning to it. The lambda
        // captures this, so TearDown must restore the old clock before the fixture is destroyed.
        OmbrelBarLink::clock = [this] { return now; };
        OmbrelBarLink::forgetStates();
    }
    void TearDown() override
    {
        OmbrelBarLink::clock = savedClock;
        OmbrelBarLink::companionBusOwner = savedOwner;
        // States made under the test's clock must not remain once the real clock is back.
        OmbrelBarLink::forgetStates();
    }
    static QUrl link(const QString& query)
    {
        // The query is used as it stands, so tests can pass malformed ones.
        return QUrl(QStringLiteral("ombrel-capture://signed-in?") + query);
    }

    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    std::function<QDateTime()> savedClock;
    std::function<QString()> savedOwner;
};

TEST_F(BarLinkTest, HidesTheButtonOnlyWhileTheRunningCompanionHostsIt)
{
    // Start-up asks before it shows the buttons: the running processes (the costly look) are
    // looked through only when the companion's settings would hide them.
    struct Case {
        const char* what;
        bool running;
        // An invalid QVariant means that the key is not set at all. That differs from a stored
        // false: a missing dock value counts as docked, a stored false does not.
        QVariant barOn, hides, docked;
        bool hidden;
        bool looksForCompanion;
    };
    const QVariant none;
    // A companion that is not running is the one case that looks for it and still shows the
    // button. In the other cases that show it, the settings decide and the look is spared.
    const Case cases[] = {
        {"all set, dock missing", true, true, true, none, true, true},
        {"dock stored true", true, true, true, true, true, true},
        {"dock stored false", true, true, true, false, false, false},
        {"dock of another kind counts as docked", true, true, true, QStringLiteral("no"), true,
            true},
        {"companion not running", false, true, true, true, false, true},
        {"bar off", true, false, true, true, false, false},
        {"bar does not hide buttons", true, true, false, true, false, false},
        {"nothing stored", true, none, none, none, false, false},
    };
    for (const Case& c : cases) {
        // A new room for each case, so that a key left unset here is not filled by the case
        // before.
        RoomScope room(twoScreens(),
            c.running ? QStringList {QStringLiteral("com.ombrel.bar")} : QStringList {});
        if (c.barOn.isValid())
            room.set(QStringLiteral("bar.on"), c.barOn);
        if (c.hides.isValid())
            room.set(QStringLiteral("bar.hidesButtons"), c.hides);
        if (c.docked.isValid())
            room.set(QStringLiteral("dock.capture"), c.docked);
        int looks = 0;
        // The current hook is copied and then wrapped, so counting the calls does not change the
        // answer.
        const auto running = OMRoom::applicationRunning;
        OMRoom::applicationRunning = [&](const QString& identifier) {
            ++looks;
            return running(identifier);
        };
        EXPECT_EQ(OmbrelBarLink::shouldHideFloatingButton(), c.hidden) << c.what;
        // Whether it looked at all is what counts, not how often.
        EXPECT_EQ(looks > 0, c.looksForCompanion) << c.what;
    }
}

TEST_F(BarLinkTest, DocksOnlyNearTheRightEdgeOfTheFirstScreenWhereTheBarStands)
{
    RoomScope room(twoScreens(), {QStringLiteral("com.ombrel.bar")});
    room.set(QStringLiteral("bar.on"), true);
    struct Case {
        QPointF point;
        bool docks;
    };
    // The zone includes its left border: 1440 - 40 = 1400 docks and 1399.5 does not. The point
    // (3350, 500) is only 10 from the second screen's right edge at 3360, yet it is refused
    // because the bar stands on the first screen.
    const Case cases[] = {
        {{1400, 450}, true}, // right edge - 40
        {{1399.5, 450}, false}, // right edge - 40.5
        {{1439, 10}, true},
        // The second screen's right edge is far from the bar, and the first screen's edge
        // zone is reached only on the first screen.
        {{3350, 500}, false}, {{1450, 500}, false}, {{-20, 450}, false}, // outside every screen
    };
    for (const Case& c : cases)
        EXPECT_EQ(OmbrelBarLink::shouldDock(c.point), c.docks) << c.point.x();

    // x = 1430 lies well inside the zone, so only the bar being off can refuse it here. The bar is
    // then turned on again, so that the second refusal comes from the missing companion alone.
    room.set(QStringLiteral("bar.on"), false);
    EXPECT_FALSE(OmbrelBarLink::shouldDock({1430, 450}));
    room.set(QStringLiteral("bar.on"), true);
    room.setRunning({});
    EXPECT_FALSE(OmbrelBarLink::shouldDock({1430, 450}));
}

TEST_F(BarLinkTest, DockingStoresTheChoice)
{
    RoomScope room(twoScreens(), {QStringLiteral("com.ombrel.bar")});
    OmbrelBarLink::dock();
    // This is the key that the hiding test sets as its dock value, so docking by hand replaces an
    // earlier stored false.
    EXPECT_EQ(RoomScope::suite().value(QStringLiteral("dock.capture")), QVariant(true));
}

TEST_F(BarLinkTest, ReportReplacesTheWholeRecordAndClampsProgress)
{
    RoomScope room(twoScreens());
    // Reads the settings anew at each call. The map it returns is a copy, so it has to be fetched
    // again after every report.
    auto record = [] { return RoomScope::suite().dictionary(QStringLiteral("status.capture")); };

    // Progress is held between 0 and 1, so 1.7 is stored as 1.0 and the -0.2 further down as 0.0.
    OmbrelBarLink::report(OmbrelBarLink::State::recording, QStringLiteral("Recording"), 1.7);
    QVariantMap stored = record();
    EXPECT_EQ(stored.value(QStringLiteral("state")), QStringLiteral("recording"));
    EXPECT_EQ(stored.value(QStringLiteral("text")), QStringLiteral("Recording"));
    EXPECT_DOUBLE_EQ(stored.value(QStringLiteral("progress")).toDouble(), 1.0);
    EXPECT_EQ(stored.value(QStringLiteral("pid")).toLongLong(), QCoreApplication::applicationPid());
    // The time comes from the fixture's clock, in seconds since 1970, so it can be compared
    // exactly.
    EXPECT_DOUBLE_EQ(stored.value(QStringLiteral("at")).toDouble(), 1'800'000'000.0);

    OmbrelBarLink::report(OmbrelBarLink::State::working, std::nullopt, -0.2);
    stored = record();
    EXPECT_DOUBLE_EQ(stored.value(QStringLiteral("progress")).toDouble(), 0.0);
    EXPECT_FALSE(stored.contains(QStringLiteral("text"))) << "an earlier text must not linger";

    // No progress is given this time. The 0.0 of the report before must disappear with the old
    // record, not stay beside the new state.
    OmbrelBarLink::report(OmbrelBarLink::State::saving);
    stored = record();
    EXPECT_EQ(stored.value(QStringLiteral("state")), QStringLiteral("working"))
        << "the companion knows no saving state";
    EXPECT_FALSE(stored.contains(QStringLiteral("progress")));
}

TEST_F(BarLinkTest, StatesAreThirtyTwoUrlSafeCharactersAndDiffer)
{
    const QString first = OmbrelBarLink::newSignInState();
    const QString second = OmbrelBarLink::newSignInState();
    // These characters need no percent-encoding in a query, so the state comes back from the
    // browser exactly as it was sent.
    static const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]{32}$"));
    EXPECT_TRUE(urlSafe.match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(urlSafe.match(second).hasMatch());
    EXPECT_NE(first, second);
}

TEST_F(BarLinkTest, AStateOpensTheDoorOnceWithinItsLifetime)
{
    const QString fresh = OmbrelBarLink::newSignInState();
    // One second inside the lifetime. The clock then stands still, so the second attempt can fail
    // only because the state has been used.
    now = now.addSecs(599);
    EXPECT_TRUE(OmbrelBarLink::accepts(link(QStringLiteral("state=") + fresh)));
    EXPECT_FALSE(OmbrelBarLink::accepts(link(QStringLiteral("state=") + fresh))) << "reused";

    const QString old = OmbrelBarLink::newSignInState();
    // The age counts from when this state was made, not from the start of the test. At exactly 600
    // seconds it is already too old, so the limit itself is excluded.
    now = now.addSecs(600);
    EXPECT_FALSE(OmbrelBarLink::accepts(link(QStringLiteral("state=") + old))) << "600 s old";

    // Only the first "state" counts.
    const QString live = OmbrelBarLink::newSignInState();
    // The wrong first value is refused without using up the live state behind it, which the next
    // check relies on.
    EXPECT_FALSE(OmbrelBarLink::accepts(link(QStringLiteral("state=wrong&state=") + live)));
    EXPECT_TRUE(
        OmbrelBarLink::accepts(link(QStringLiteral("state=") + live + QStringLiteral("&state=x"))));

    // An empty query, a state without a value and a query with no state: none may match a
    // remembered state.
    for (const char* broken : {"", "state=", "token=abc"})
        EXPECT_FALSE(OmbrelBarLink::accepts(link(QString::fromLatin1(broken)))) << broken;
}

TEST_F(BarLinkTest, QuietMeansExactlyOne)
{
    EXPECT_TRUE(OmbrelBarLink::isQuiet(link(QStringLiteral("a=b&quiet=1&c=d"))));
    // The whole value is compared, so "10" does not pass for starting with 1, and a bare "quiet"
    // is not enough.
    for (const char* query : {"quiet=true", "quiet", "quiet=", "quiet=10"})
        EXPECT_FALSE(OmbrelBarLink::isQuiet(link(QString::fromLatin1(query)))) << query;
}

TEST_F(BarLinkTest, AccountGoesToTheSuiteLowerCasedAndIsRemovedOnSignOut)
{
    RoomScope room(twoScreens());
    OmbrelBarLink::signedIn(QStringLiteral("Ann@Example.COM"));
    EXPECT_EQ(RoomScope::suite().string(QStringLiteral("account.capture")),
        QStringLiteral("ann@example.com"));
    OmbrelBarLink::signedOut();
    // The key itself must be gone; an empty text left under it would still count as contained.
    EXPECT_FALSE(RoomScope::suite().contains(QStringLiteral("account.capture")));
}

TEST_F(BarLinkTest, OnlyTheCompanionsBusConnectionSpeaksForIt)
{
    // The bus gives each connection a unique name such as :1.7 and fills in the sender itself, so
    // comparing the sender with the owner of the companion's name tells its notices from those of
    // other programs.
    OmbrelBarLink::companionBusOwner = [] { return QStringLiteral(":1.7"); };
    Notice notice {QStringLiteral("com.ombrel.bar.dockChanged"), QStringLiteral("capture"), {}, {}};
    notice.sender = QStringLiteral(":1.7");
    EXPECT_TRUE(OmbrelBarLink::isFromCompanion(notice));
    notice.sender = QStringLiteral(":1.9");
    EXPECT_FALSE(OmbrelBarLink::isFromCompanion(notice)) << "another process";
    notice.sender.clear();
    EXPECT_FALSE(OmbrelBarLink::isFromCompanion(notice)) << "no sender";
    // With nobody owning the name, the sender accepted above is refused, so the owner must be
    // asked for anew with each notice.
    OmbrelBarLink::companionBusOwner = [] { return QString(); };
    notice.sender = QStringLiteral(":1.7");
    EXPECT_FALSE(OmbrelBarLink::isFromCompanion(notice)) << "no companion on the bus";
}

TEST_F(BarLinkTest, DockNoticesOnTheBusCountOnlyFromTheCompanionsName)
{
    if (!DistributedNotifications::isAvailable())
        GTEST_SKIP() << "no session bus";
    RoomScope room(twoScreens(), {QStringLiteral("com.ombrel.bar")});
    std::vector<std::optional<QPointF>> drops;
    OmbrelBarLink::start([&](bool, std::optional<QPointF> drop) { drops.push_back(drop); });
    // Drops whatever start may have reported at once, so that only later calls are counted.
    drops.clear();
    const QVariantMap at {{QStringLiteral("x"), 1420.0}, {QStringLiteral("y"), 300.0}};

    // This process does not own the companion's name: its notice is nobody's word.
    DistributedNotifications::post(OmbrelBarLink::dockChanged, QStringLiteral("capture"), at);
    // Gives the notice time to come back over the bus before its absence is checked.
    test::spinEventLoop(std::chrono::milliseconds(300));
    EXPECT_TRUE(drops.empty());

    // Owning the name makes the same notice the companion's.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // From here on this process owns the companion's name, so its own notices carry the owner's
    // connection as their sender.
    ASSERT_TRUE(bus.registerService(OmbrelBarLink::companionID));
    // The two notices that must not yield a point go first. The bus keeps the order of one
    // sender's messages, so they have been delivered by the time the good one arrives.
    DistributedNotifications::post(OmbrelBarLink::dockChanged, QStringLiteral("notes"), at);
    DistributedNotifications::post(OmbrelBarLink::dockChanged, QStringLiteral("capture"),
        {{QStringLiteral("x"), QStringLiteral("left")}, {QStringLiteral("y"), 3.0}});
    DistributedNotifications::post(OmbrelBarLink::dockChanged, QStringLiteral("capture"), at);
    const auto points = [&] {
        return std::count_if(
            drops.begin(), drops.end(), [](const auto& d) { return d.has_value(); });
    };
    const bool arrived = test::waitUntil([&] { return points() >= 1; });
    // The wait above ends at the first point; this one leaves time for a second, unwanted one to
    // show up.
    test::spinEventLoop(std::chrono::milliseconds(100));
    // Released before the assertion, which leaves the test when it fails and would otherwise keep
    // the name taken for later tests.
    bus.unregisterService(OmbrelBarLink::companionID);
    ASSERT_TRUE(arrived);
    // The name's owner coming and going, and the notice without a usable point, tell the
    // callback without a point; another app's notice does not reach it at all.
    EXPECT_EQ(points(), 1);
    const auto point
        = std::find_if(drops.begin(), drops.end(), [](const auto& d) { return d.has_value(); });
    ASSERT_NE(point, drops.end());
    // The first star follows the iterator and the second opens the optional, which find_if has
    // shown to hold a point.
    EXPECT_EQ(**point, QPointF(1420, 300));
    // The callback refers to the local list of drops, so it is replaced before that list goes out
    // of scope.
    OmbrelBarLink::start({});
}

} // namespace
} // namespace ombrel
