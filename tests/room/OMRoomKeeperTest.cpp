#include "room/OMRoom.h"

#include "platform/Appearance.h"
#include "platform/Notifications.h"
#include "room/OmbrelSpace.h"
#include "support/RoomTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QLockFile>
#include <QWidget>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

// One 1400 x 900 screen, nothing reserved yet; "notes" and the companion run.
class RoomKeeperTest : public ::testing::Test {
protected:
    // Room notices go to every process on the session bus, and the tests run in parallel: one
    // case at a time, so one case's notice never refits another case's window.
    static QLockFile& oneAtATime()
    {
        static QLockFile lock(
            QDir::temp().filePath(QStringLiteral("ombrel-room-keeper-tests.lock")));
        return lock;
    }
    RoomKeeperTest() { oneAtATime().lock(); }
    ~RoomKeeperTest() override { oneAtATime().unlock(); }

    void TearDown() override
    {
        OMRoomKeeper::primaryButtonDown = savedButton;
        Appearance::shared().overrideReduceMotion(std::nullopt);
    }

    static QRectF frame(const QWidget& window) { return ScreenSpace::current().frameOf(&window); }
    // A shown window whose frame (screen space) is `at`, once it has become active.
    static void showAt(QWidget& window, const QRectF& at)
    {
        window.setWindowFlag(Qt::FramelessWindowHint);
        ScreenSpace::current().place(&window, at);
        window.show();
        test::waitUntil([&] { return window.isActiveWindow(); }, 1s);
    }
    static bool postRoomChanged(const char* name = OMRoom::changed)
    {
        return DistributedNotifications::post(QString::fromLatin1(name), QStringLiteral("notes"));
    }

    test::RoomScope room {std::vector<ScreenSpace::Screen> {{QStringLiteral("one"),
                              QRect(0, 0, 1400, 900), QRect(0, 0, 1400, 900)}},
        {"com.ombrel.notes", "com.ombrel.bar", "com.ombrel.capture"}};
    bool buttonDown = false;
    std::function<bool()> savedButton
        = std::exchange(OMRoomKeeper::primaryButtonDown, [this] { return buttonDown; });
};

} // namespace

// The room changes while a kept window sits where the new strip goes: the change notice pushes
// it out, and once the strip is gone it goes back to the frame its user gave it.
TEST_F(RoomKeeperTest, KeptWindowLeavesANewStripAndComesBackWhenItGoes)
{
    if (!DistributedNotifications::isAvailable())
        GTEST_SKIP() << "no session bus";
    struct Case {
        const char* what;
        const char* notice;
        std::function<void()> publish;
        std::function<void()> withdraw;
    };
    const Case cases[] = {
        {"a family app's strip", OMRoom::changed,
            [this] { room.strip(QStringLiteral("notes"), 300, QStringLiteral("right")); },
            [] { test::RoomScope::suite().remove(QStringLiteral("space.notes")); }},
        {"the companion's column", OMRoom::barChanged,
            [this] {
                room.set("bar.on", true);
                room.set("bar.width", 60);
                room.set("bar.column", QVariantMap {{"width", 240}, {"open", true}});
            },
            [this] {
                room.set("bar.column", QVariantMap {{"width", 240}, {"open", false}});
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::RoomScope::suite().clear();
        QWidget window;
        const QRectF wished(1000, 300, 300, 200);
        showAt(window, wished);
        OMRoom::keep(&window, QStringLiteral("capture"));
        EXPECT_TRUE(OMRoom::isKept(&window));
        EXPECT_EQ(frame(window), wished);

        c.publish();
        test::spinEventLoop(50ms);
        EXPECT_EQ(frame(window), wished) << "nothing moves before the notice";
        ASSERT_TRUE(postRoomChanged(c.notice));
        EXPECT_TRUE(test::waitUntil([&] { return frame(window) == QRectF(800, 300, 300, 200); }))
            << frame(window).x();
        // The room's own move is not the user's wish, even once the window manager reports it.
        test::spinEventLoop(300ms);
        EXPECT_EQ(OMRoom::wishedFrame(&window), wished);

        c.withdraw();
        ASSERT_TRUE(postRoomChanged(c.notice));
        EXPECT_TRUE(test::waitUntil([&] { return frame(window) == wished; })) << frame(window).x();
        window.close();
        EXPECT_TRUE(test::waitUntil([&] { return !OMRoom::isKept(&window); }));
        EXPECT_EQ(OMRoom::wishedFrame(&window), std::nullopt);
    }
}

TEST_F(RoomKeeperTest, KeepingTwiceMakesOneKeeperAndKeepsTheWish)
{
    QWidget window;
    const QRectF wished(1000, 300, 300, 200);
    showAt(window, wished);
    OMRoom::keep(&window, QStringLiteral("capture"));
    const OMRoomKeeper* keeper = window.findChild<OMRoomKeeper*>();
    EXPECT_EQ(keeper, nullptr) << "the registry owns the keeper, not the window";

    room.strip(QStringLiteral("notes"), 300, QStringLiteral("right"));
    OMRoom::keep(&window, QStringLiteral("capture")); // a second keep only refits
    EXPECT_EQ(frame(window), QRectF(800, 300, 300, 200));
    test::spinEventLoop(300ms);
    EXPECT_EQ(OMRoom::wishedFrame(&window), wished);
    // Its own strip never counts against a window.
    room.strip(QStringLiteral("capture"), 600, QStringLiteral("left"));
    OMRoom::refit(&window, QStringLiteral("capture"));
    EXPECT_EQ(frame(window), QRectF(800, 300, 300, 200));
    // For another app it does: then the two strips share half the screen, and the window's
    // wish fits again.
    OMRoom::refit(&window, std::nullopt);
    EXPECT_EQ(frame(window), wished);
}

// A move by the user is remembered and checked 0.15 s after the first move of a burst, unless
// the mouse button is still held then.
TEST_F(RoomKeeperTest, DraggingIntoAStripIsUndoneOnlyOnceTheButtonIsUp)
{
    room.strip(QStringLiteral("notes"), 300, QStringLiteral("right"));
    QWidget window;
    showAt(window, {600, 300, 300, 200});
    OMRoom::keep(&window, QStringLiteral("capture"));

    buttonDown = true;
    ScreenSpace::current().place(&window, {1000, 300, 300, 200});
    test::spinEventLoop(400ms);
    EXPECT_EQ(frame(window), QRectF(1000, 300, 300, 200)) << "no check while the button is held";
    EXPECT_EQ(OMRoom::wishedFrame(&window), QRectF(1000, 300, 300, 200));
    buttonDown = false;
    test::spinEventLoop(300ms);
    EXPECT_EQ(frame(window), QRectF(1000, 300, 300, 200)) << "no check was left";

    // The next move, with the button up, is checked.
    ScreenSpace::current().place(&window, {1001, 300, 300, 200});
    EXPECT_EQ(frame(window).x(), 1001);
    EXPECT_TRUE(test::waitUntil([&] { return frame(window) == QRectF(800, 300, 300, 200); }));
}

TEST_F(RoomKeeperTest, ResizingByHandIsFittedWhenTheButtonGoesUp)
{
    room.strip(QStringLiteral("notes"), 300, QStringLiteral("right"));
    QWidget window;
    showAt(window, {700, 300, 300, 200});
    OMRoom::keep(&window, QStringLiteral("capture"));

    buttonDown = true;
    window.resize(500, 200);
    test::spinEventLoop(400ms);
    EXPECT_EQ(frame(window), QRectF(700, 300, 500, 200)) << "nothing during a live resize";
    buttonDown = false;
    EXPECT_TRUE(test::waitUntil([&] { return frame(window) == QRectF(600, 300, 500, 200); }));
    EXPECT_EQ(OMRoom::wishedFrame(&window), QRectF(700, 300, 500, 200));
}

TEST_F(RoomKeeperTest, FullScreenAndGoneWindowsAreLeftAlone)
{
    room.strip(QStringLiteral("notes"), 300, QStringLiteral("right"));
    auto* window = new QWidget;
    showAt(*window, {1000, 300, 300, 200});
    window->setWindowState(Qt::WindowFullScreen);
    const QRectF full = frame(*window);
    OMRoom::keep(window, QStringLiteral("capture"));
    EXPECT_EQ(frame(*window), full);
    delete window;
    EXPECT_FALSE(OMRoom::isKept(window));
    OMRoom::refit(nullptr, std::nullopt);
}

// keepClear only moves sideways, and only what sticks out by more than a point.
TEST_F(RoomKeeperTest, KeepClearMovesSidewaysOnlyBeyondOnePoint)
{
    Appearance::shared().overrideReduceMotion(true);
    room.strip(QStringLiteral("notes"), 600, QStringLiteral("right")); // free: 0 to 800
    room.strip(QStringLiteral("bar"), 100, QStringLiteral("left")); // free: 100 to 800
    struct Case {
        QRectF at, kept;
    };
    const Case cases[] = {
        {{501, 300, 300, 200}, {501, 300, 300, 200}}, // out by 1 point: stays
        {{99, 300, 300, 200}, {99, 300, 300, 200}},
        {{502, 300, 300, 200}, {500, 300, 300, 200}}, // out by 2 points: moves
        {{98, 300, 300, 200}, {100, 300, 300, 200}},
        {{1100, 850, 300, 200}, {500, 850, 300, 200}}, // only sideways, never up or down
        {{300, 300, 800, 400}, {0, 300, 800, 400}}, // wider than the area: flush right, but on
                                                    // the screen
    };
    for (const Case& c : cases) {
        QWidget window;
        showAt(window, c.at);
        OmbrelSpace::keepClear(&window);
        EXPECT_EQ(frame(window), c.kept) << c.at.x() << " " << c.at.width();
    }
    OmbrelSpace::keepClear(nullptr);
    QWidget hidden;
    ScreenSpace::current().place(&hidden, {1100, 300, 300, 200});
    OmbrelSpace::keepClear(&hidden);
    EXPECT_EQ(frame(hidden), QRectF(1100, 300, 300, 200));
}

TEST_F(RoomKeeperTest, KeepClearAnimatesUnlessMotionIsReduced)
{
    Appearance::shared().overrideReduceMotion(false);
    room.strip(QStringLiteral("notes"), 600, QStringLiteral("right"));
    QWidget window;
    showAt(window, {1000, 300, 300, 200});
    OmbrelSpace::keepClear(&window);
    EXPECT_GT(frame(window).x(), 500) << "not there at once";
    EXPECT_TRUE(test::waitUntil([&] { return frame(window) == QRectF(500, 300, 300, 200); }));
}
