/*
 * Checks notices inside one process, matched by name and tied to an owner QObject, and notices
 * carried between processes over the session bus. The in-process tests count callbacks right after
 * posting, since a post from the main thread reaches its observers before it returns; a post from
 * another thread, like a notice over the bus, needs the event loop to run first. Tests that need a
 * second process start this same binary again to run one DISABLED_ test, pass its input in
 * environment variables and judge it by its exit code.
 */
#include "platform/Notifications.h"

#include <QObject>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "support/PlatformTestProcess.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <cstdlib>

#include <memory>

using namespace ombrel;

TEST(Notifications, DeliversByNameWithObjectAndUserInfo)
{
    QObject owner;
    std::vector<Notice> seen;
    Notifications::observe(
        "CaptureStoreDidChange", &owner, [&](const Notice& n) { seen.push_back(n); });
    Notifications::post("OmbrelSettingsChanged", QStringLiteral("shutter"));
    Notifications::post("CaptureStoreDidChange", QStringLiteral("x"), {{"count", 3}});
    // Stops the test on failure, because the lines below index seen[0]. The first post has another
    // name and must not be counted.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, "CaptureStoreDidChange");
    EXPECT_EQ(seen[0].object.toString(), "x");
    EXPECT_EQ(seen[0].userInfo.value("count").toInt(), 3);
}

TEST(Notifications, ObserverGoesWithItsOwner)
{
    int calls = 0;
    {
        QObject owner;
        Notifications::observe("N", &owner, [&](const Notice&) { ++calls; });
        Notifications::post("N");
    }
    // The owner died at the closing brace above, so this post finds nobody and the count stays at
    // 1.
    Notifications::post("N");
    EXPECT_EQ(calls, 1);
}

TEST(Notifications, RemovalDuringDeliveryIsSafe)
{
    // One observer deletes another's owner and removes itself while a notice is delivered.
    auto victim = std::make_unique<QObject>();
    QObject owner;
    int first = 0, second = 0;
    quint64 self = 0;
    // The lambda captures self by reference: the number is assigned only when observe() returns,
    // which is still before the first post.
    self = Notifications::observe("N", &owner, [&](const Notice&) {
        ++first;
        // Destroys the second observer's owner halfway through the delivery. That observer is next
        // in line for the same notice and must be skipped, and the second post finds neither of
        // them, hence 1 and 0.
        victim.reset();
        Notifications::removeObserver(self);
    });
    Notifications::observe("N", victim.get(), [&](const Notice&) { ++second; });
    Notifications::post("N");
    Notifications::post("N");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST(Notifications, PostFromWorkerThreadArrivesOnMainThread)
{
    QObject owner;
    QThread* deliveredOn = nullptr;
    Notifications::observe(
        "N", &owner, [&](const Notice&) { deliveredOn = QThread::currentThread(); });
    std::unique_ptr<QThread> worker(QThread::create([] { Notifications::post("N"); }));
    worker->start();
    // The worker has posted by the time this returns, while the main thread was blocked, so
    // delivery is left to the event loop that waitUntil runs.
    worker->wait();
    ASSERT_TRUE(test::waitUntil([&] { return deliveredOn != nullptr; }));
    EXPECT_EQ(deliveredOn, QThread::currentThread());
}

TEST(Notifications, RemoveObserversByOwnerAndName)
{
    QObject owner;
    int a = 0, b = 0;
    Notifications::observe("A", &owner, [&](const Notice&) { ++a; });
    Notifications::observe("B", &owner, [&](const Notice&) { ++b; });
    // With a name, only this owner's observers of that name go; without one, further down, the
    // rest go too. So "B" counts the first post and misses the second.
    Notifications::removeObservers(&owner, "A");
    Notifications::post("A");
    Notifications::post("B");
    Notifications::removeObservers(&owner);
    Notifications::post("B");
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

// The second process of the distributed test: posts one notice and quits at once.
TEST(DistributedChild, DISABLED_PostsAndQuits)
{
    ASSERT_TRUE(DistributedNotifications::post(qEnvironmentVariable("OMBREL_TEST_NOTICE"),
        QStringLiteral("capture"), {{"docked", true}, {"x", 12.5}, {"n", 3}}));
    // Reached only after a successful post: a failed ASSERT_TRUE returns from the test first, and
    // the process then ends with a failure code that the parent sees.
    std::_Exit(0); // no orderly shutdown that could flush the bus by chance
}

TEST(DistributedNotifications, NoticeFromAnotherProcessArrives)
{
    if (!DistributedNotifications::isAvailable())
        GTEST_SKIP() << "no session bus";
    // The process number keeps test runs that share a bus from receiving each other's notices.
    const QString name
        = QStringLiteral("com.ombrel.test.notice%1").arg(QCoreApplication::applicationPid());
    QObject owner;
    std::vector<Notice> seen;
    DistributedNotifications::observe(name, &owner, [&](const Notice& n) { seen.push_back(n); });
    // Feeds the same list under another name, so a notice delivered to the wrong observer would
    // make the count 2.
    DistributedNotifications::observe(
        "com.ombrel.other", &owner, [&](const Notice& n) { seen.push_back(n); });

    auto child = test::startSelf(
        "DistributedChild.DISABLED_PostsAndQuits", {{"OMBREL_TEST_NOTICE", name}});
    ASSERT_EQ(test::finish(*child), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !seen.empty(); }));
    // Gives a duplicate or misdirected delivery time to show up before the count is checked.
    test::spinEventLoop(std::chrono::milliseconds(50));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, name);
    EXPECT_EQ(seen[0].object.toString(), "capture");
    EXPECT_EQ(seen[0].userInfo.value("docked"), QVariant(true));
    EXPECT_DOUBLE_EQ(seen[0].userInfo.value("x").toDouble(), 12.5);
    EXPECT_EQ(seen[0].userInfo.value("n").toInt(), 3);
}

TEST(DistributedNotifications, OwnNoticeArrivesAndObserverGoesWithOwner)
{
    if (!DistributedNotifications::isAvailable())
        GTEST_SKIP() << "no session bus";
    int kept = 0, gone = 0;
    QObject owner;
    DistributedNotifications::observe("com.ombrel.test.self", &owner, [&](const Notice& n) {
        ++kept;
        EXPECT_FALSE(n.object.isValid()); // posted without an object
    });
    {
        QObject shortLived;
        DistributedNotifications::observe(
            "com.ombrel.test.self", &shortLived, [&](const Notice&) { ++gone; });
    }
    ASSERT_TRUE(DistributedNotifications::post("com.ombrel.test.self"));
    // Once the kept observer has been called, the notice has made its trip, and only then does a
    // zero for the other one mean anything.
    ASSERT_TRUE(test::waitUntil([&] { return kept == 1; }));
    EXPECT_EQ(gone, 0);
}

// Run without a reachable session bus.
TEST(DistributedChild, DISABLED_WithoutABusNothingHappens)
{
    ASSERT_FALSE(DistributedNotifications::isAvailable());
    QObject owner;
    int calls = 0;
    DistributedNotifications::observe(
        "com.ombrel.bar.changed", &owner, [&](const Notice&) { ++calls; });
    EXPECT_FALSE(DistributedNotifications::post("com.ombrel.bar.changed", "capture"));
    test::spinEventLoop(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 0);
}

TEST(DistributedNotifications, QuietWithoutABus)
{
    QTemporaryDir dir;
    // The address names a socket that does not exist in a fresh folder, so the child cannot
    // connect. Setting it for the child alone leaves this process's own bus connection as it is.
    auto child = test::startSelf("DistributedChild.DISABLED_WithoutABusNothingHappens",
        {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.path() + "/no-bus"}});
    EXPECT_EQ(test::finish(*child), 0);
}
