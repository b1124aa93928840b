#include "platform/ScreenSpace.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// A 1920 x 1080 first screen with a 30-pixel top panel, and a taller 2560 x 1440 screen to its
// right, top edges aligned (as X11 lays them out by default).
ScreenSpace twoScreens()
{
    return ScreenSpace({{"first", QRect(0, 0, 1920, 1080), QRect(0, 30, 1920, 1050)},
        {"second", QRect(1920, 0, 2560, 1440), QRect(1920, 0, 2560, 1440)}});
}

} // namespace

TEST(ScreenSpace, FramesOfScreensOfDifferentHeights)
{
    const ScreenSpace space = twoScreens();
    EXPECT_DOUBLE_EQ(space.firstScreenHeight(), 1080);
    EXPECT_EQ(space.frame(0), QRectF(0, 0, 1920, 1080));
    // The taller screen reaches 360 below the first screen's bottom edge.
    EXPECT_EQ(space.frame(1), QRectF(1920, -360, 2560, 1440));
    // The top panel comes off the top of the visible frame, which keeps its bottom at 0.
    EXPECT_EQ(space.visibleFrame(0), QRectF(0, 0, 1920, 1050));
    EXPECT_EQ(space.frame(2), QRectF());
}

TEST(ScreenSpace, PointsAndRectanglesConvertBothWays)
{
    const ScreenSpace space = twoScreens();
    struct Case {
        QPointF screen;
        QPointF qt;
    };
    const Case cases[] = {
        {{0, 0}, {0, 1080}}, // bottom-left of the first screen
        {{0, 1080}, {0, 0}}, // its top-left
        {{1920, -360}, {1920, 1440}}, // bottom-left of the taller screen
        {{2000, 1000}, {2000, 80}},
        {{10.5, 20.25}, {10.5, 1059.75}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(space.toQt(c.screen), c.qt) << c.screen.x() << "," << c.screen.y();
        EXPECT_EQ(space.fromQt(c.qt), c.screen) << c.qt.x() << "," << c.qt.y();
    }

    // A 300 x 200 window with its bottom-left corner 40 above the first screen's bottom edge.
    const QRectF placed(100, 40, 300, 200);
    EXPECT_EQ(space.toQt(placed), QRectF(100, 840, 300, 200));
    EXPECT_EQ(space.fromQt(space.toQt(placed)), placed);
    // The same window on the taller screen, near its bottom edge.
    EXPECT_EQ(space.toQt(QRectF(2000, -350, 300, 200)), QRectF(2000, 1230, 300, 200));
}

TEST(ScreenSpace, FirstScreenNotAtTheOrigin)
{
    // The primary screen sits right of and lower than another screen: screen space stays
    // anchored at the primary's bottom-left corner.
    const ScreenSpace space(
        {{"primary", QRect(1280, 200, 1920, 1080), QRect(1280, 200, 1920, 1080)},
            {"left", QRect(0, 0, 1280, 1024), QRect(0, 0, 1280, 1024)}});
    EXPECT_EQ(space.frame(0), QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(space.frame(1), QRectF(-1280, 256, 1280, 1024));
    EXPECT_EQ(space.toQt(QPointF(0, 0)), QPointF(1280, 1280));
    EXPECT_EQ(space.fromQt(QPointF(0, 0)), QPointF(-1280, 1280));
}

TEST(ScreenSpace, FlipRuleMatchesItsWorkedForm)
{
    // y = H - the frame's maximum y, width and height unchanged; applying it twice gives the
    // rectangle back.
    const QRectF window(100, 50, 300, 200);
    EXPECT_EQ(ScreenSpace::flipped(window, 1080), QRectF(100, 830, 300, 200));
    EXPECT_EQ(ScreenSpace::flipped(ScreenSpace::flipped(window, 1080), 1080), window);
    // The second screen's Qt frame as a top-left-origin frame on the first screen's height.
    const ScreenSpace space = twoScreens();
    EXPECT_EQ(ScreenSpace::flipped(space.frame(1), space.firstScreenHeight()),
        QRectF(1920, 0, 2560, 1440));
}

TEST(ScreenSpace, ScreenLookup)
{
    const ScreenSpace space = twoScreens();
    struct Case {
        QPointF point;
        std::optional<int> screen;
    };
    const Case cases[] = {
        {{0, 0}, 0},
        {{1919.5, 1079}, 0},
        {{1920, 0}, 1}, // a shared edge belongs to the screen on its far side
        {{2000, -300}, 1},
        {{100, -1}, std::nullopt}, // below the first screen, beside the taller one
        {{5000, 0}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(space.screenContaining(c.point), c.screen) << c.point.x() << "," << c.point.y();
    EXPECT_EQ(space.screenIntersecting(QRectF(1900, 500, 100, 100)), 0);
    EXPECT_EQ(space.screenIntersecting(QRectF(1930, -300, 10, 10)), 1);
    EXPECT_EQ(space.screenIntersecting(QRectF(-500, -500, 10, 10)), std::nullopt);
}

TEST(ScreenSpace, NoScreensAndOverride)
{
    const ScreenSpace empty({});
    EXPECT_DOUBLE_EQ(empty.firstScreenHeight(), 0);
    EXPECT_EQ(empty.toQt(QPointF(5, 7)), QPointF(5, -7));
    EXPECT_EQ(empty.screenContaining({0, 0}), std::nullopt);

    ScreenSpace::overrideForTesting(twoScreens().screens());
    EXPECT_EQ(ScreenSpace::current().screens(), twoScreens().screens());
    ScreenSpace::overrideForTesting(std::nullopt);
    EXPECT_FALSE(ScreenSpace::current().screens().empty()); // the offscreen platform's screen
}

TEST(ScreenSpace, PlacesAWindowByItsFrame)
{
    const ScreenSpace space = twoScreens();
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    // A panel 24 above the bottom of the taller screen, which lies below the first screen.
    space.place(&window, QRectF(2000, -336, 340.4, 340.6));
    // Its bottom edge at Qt y 1440 - 24 = 1416; its top 340.6 higher, rounded.
    EXPECT_EQ(window.geometry(), QRect(2000, 1075, 340, 341));
    EXPECT_EQ(space.frameOf(&window), QRectF(2000, -336, 340, 341));
}

// A panel drawn inside a window is placed and read by where it lies on the screen, whatever the
// window's own place.
TEST(ScreenSpace, PlacesAWidgetInsideAWindowByItsPlaceOnTheScreen)
{
    const ScreenSpace space = twoScreens();
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window.setGeometry(1920, 0, 2560, 1440);
    auto* panel = new QWidget(&window);
    // 100 right of the second screen's left edge, its bottom 40 above that screen's bottom.
    space.place(panel, QRectF(2020, -320, 600, 400));
    EXPECT_EQ(panel->geometry(), QRect(100, 1000, 600, 400));
    EXPECT_EQ(space.frameOf(panel), QRectF(2020, -320, 600, 400));
}
