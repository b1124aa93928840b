#include "platform/Notifications.h"

#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include "support/TestSupport.h"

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
    self = Notifications::observe("N", &owner, [&](const Notice&) {
        ++first;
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
    Notifications::removeObservers(&owner, "A");
    Notifications::post("A");
    Notifications::post("B");
    Notifications::removeObservers(&owner);
    Notifications::post("B");
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}
