#include "markup/canvas/CanvasZoom.h"
#include "markup/canvas/CanvasMapping.h"
#include "markup/canvas/CanvasPlacement.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

CanvasMapping::Layout layout(
    QSizeF view, QSizeF picture, CanvasInsets insets = {}, bool backdrop = false)
{
    return {view, insets, picture, QRectF(QPointF(0, 0), picture), backdrop};
}

} // namespace

TEST(CanvasMapping, FitsThePictureWholeAndCentred)
{
    // A small picture is enlarged to fill the view.
    const auto small = CanvasMapping::fit(layout({1000, 600}, {200, 100}), 1, std::nullopt);
    EXPECT_DOUBLE_EQ(small.scale, 5);
    EXPECT_EQ(small.origin, QPointF(0, 50));

    // Insets are kept free; the backdrop leaves 7 % of the shorter side, rounded.
    EXPECT_EQ(CanvasMapping::backdropPad({1000, 600}), 42);
    EXPECT_EQ(CanvasMapping::backdropPad({150, 150}), 11); // 10.5 rounds away from zero
    const auto padded = CanvasMapping::fit(
        layout({1000, 600}, {1000, 500}, {16, 16, 16, 16}, true), 1, std::nullopt);
    const double available = 1000 - 32 - 84;
    EXPECT_DOUBLE_EQ(padded.scale, available / 1000);
    EXPECT_DOUBLE_EQ(padded.origin.x(), 16 + 42);

    // A view narrower than its insets still gives a positive scale.
    const auto tiny
        = CanvasMapping::fit(layout({20, 20}, {800, 600}, {16, 16, 16, 16}), 1, std::nullopt);
    EXPECT_GT(tiny.scale, 0);
}

TEST(CanvasMapping, AZoomedPictureKeepsItsFocusInTheMiddleButNeverShowsEmptySpace)
{
    const auto view = layout({1000, 500}, {1000, 500});
    // Zoom 2 about the picture's centre: the centre stays in the middle.
    const auto centred = CanvasMapping::fit(view, 2, QPointF(500, 250));
    EXPECT_EQ(centred.toView({500, 250}), QPointF(500, 250));
    // A focus near the top-left corner would show empty space: the corner is pinned instead.
    const auto corner = CanvasMapping::fit(view, 2, QPointF(10, 10));
    EXPECT_EQ(corner.origin, QPointF(0, 0));
    const auto farCorner = CanvasMapping::fit(view, 2, QPointF(990, 490));
    EXPECT_EQ(farCorner.origin, QPointF(-1000, -500));
}

TEST(CanvasMapping, PointsOutsideThePictureClampToItsEdge)
{
    CanvasMapping mapping;
    mapping.scale = 2;
    mapping.origin = {100, 50};
    mapping.base = QRectF(40, 30, 200, 100); // a crop
    EXPECT_EQ(mapping.imagePoint({0, 0}), QPointF(40, 30));
    EXPECT_EQ(mapping.imagePoint({120, 70}), QPointF(50, 40));
    EXPECT_EQ(mapping.imagePoint({5000, 5000}), QPointF(240, 130));
    EXPECT_EQ(mapping.toView(mapping.toPicture({333, 77})), QPointF(333, 77));
    EXPECT_DOUBLE_EQ(mapping.pixels(8), 4);
}

TEST(CanvasZoom, ZoomStaysBetweenOneAndEight)
{
    CanvasMapping before = CanvasMapping::fit(layout({1000, 500}, {1000, 500}), 1, std::nullopt);
    struct Case {
        double asked;
        double zoom;
        bool focused;
    };
    for (const Case& c : {Case {0.5, 1, false}, Case {1, 1, false}, Case {2, 2, true},
             Case {8, 8, true}, Case {20, 8, true}}) {
        CanvasZoom zoom;
        zoom.setZoom(c.asked, {250, 100}, before);
        EXPECT_EQ(zoom.zoom(), c.zoom) << c.asked;
        EXPECT_EQ(zoom.focus().has_value(), c.focused) << c.asked;
    }
    CanvasZoom zoom;
    zoom.setZoom(3, {250, 100}, before);
    EXPECT_EQ(zoom.focus(), QPointF(250, 100));
    zoom.setZoom(1, {0, 0}, before); // back to 1 by any path drops the focus
    EXPECT_EQ(zoom.focus(), std::nullopt);
}

TEST(CanvasZoom, WheelStepsZoomByTheFactorsOfTheirDevice)
{
    struct Case {
        double delta;
        bool precise;
        double factor;
    };
    const Case cases[] = {
        {12, false, 1.5}, // one notch of a line-stepped wheel
        {-12, false, 0.5},
        {3, false, 1.25},
        {30, true, 1.1}, // a trackpad
        {-30, true, 0.9},
        {-600, true, 0.5},
        {600, true, 1.5},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(CanvasZoom::wheelFactor(c.delta, c.precise), c.factor, 1e-12)
            << c.delta << (c.precise ? " precise" : " lines");
}

TEST(CanvasZoom, PanningNeedsAZoomedPicture)
{
    CanvasMapping before = CanvasMapping::fit(layout({1000, 500}, {1000, 500}), 1, std::nullopt);
    CanvasZoom zoom;
    EXPECT_FALSE(zoom.pan({10, 10}, 1));
    zoom.setZoom(2, {500, 250}, before);
    EXPECT_TRUE(zoom.pan({20, -40}, 2));
    EXPECT_EQ(zoom.focus(), QPointF(490, 270));
}

// A long page opens readable: fitted to the width (never enlarged past its own size) from its
// top, and the wheel scrolls down it; pictures that fit well enough are still shown whole.
TEST(CanvasMapping, ALongPageIsFittedToTheWidthFromItsTop)
{
    struct Case {
        QSizeF view, picture;
        double scale;
        QPointF origin;
    };
    const std::vector<Case> cases = {
        // A long page 900 wide in a full screen: its own size, from the top, centred across.
        {{1920, 1080}, {900, 30000}, 1, {510, 0}},
        // Wider than the view: fitted to the width.
        {{1000, 700}, {2000, 20000}, 0.5, {0, 0}},
        // A screen's picture, and a page a little taller than the view: whole, as before.
        {{1920, 1080}, {1920, 1080}, 1, {0, 0}},
        {{1920, 1080}, {900, 1300}, 1080.0 / 1300, {(1920 - 900 * 1080.0 / 1300) / 2, 0}},
    };
    for (const Case& c : cases) {
        const auto laid = layout(c.view, c.picture);
        const auto mapping = CanvasMapping::fit(laid, 1, std::nullopt);
        EXPECT_DOUBLE_EQ(mapping.scale, c.scale) << c.picture.height();
        EXPECT_NEAR(mapping.origin.x(), c.origin.x(), 1e-9) << c.picture.height();
        EXPECT_NEAR(mapping.origin.y(), c.origin.y(), 1e-9) << c.picture.height();
    }

    // The wheel moves a long page at zoom 1, down and back, never past its ends.
    const auto laid = layout({1920, 1080}, {900, 30000});
    CanvasZoom zoom;
    auto now = CanvasMapping::fit(laid, zoom.zoom(), zoom.focus());
    ASSERT_TRUE(now.overflows(laid));
    const auto from = [&] { return now.toPicture(CanvasMapping::available(laid).center()); };
    ASSERT_TRUE(zoom.pan({0, -600}, now.scale, from()));
    now = CanvasMapping::fit(laid, zoom.zoom(), zoom.focus());
    EXPECT_DOUBLE_EQ(now.origin.y(), -600);
    ASSERT_TRUE(zoom.pan({0, 10000}, now.scale, from()));
    now = CanvasMapping::fit(laid, zoom.zoom(), zoom.focus());
    EXPECT_DOUBLE_EQ(now.origin.y(), 0);
    ASSERT_TRUE(zoom.pan({0, -100000}, now.scale, from()));
    now = CanvasMapping::fit(laid, zoom.zoom(), zoom.focus());
    EXPECT_DOUBLE_EQ(now.origin.y(), 1080 - 30000);

    // A picture that fits takes no scrolling at zoom 1.
    const auto fits = layout({1920, 1080}, {1920, 1080});
    EXPECT_FALSE(CanvasMapping::fit(fits, 1, std::nullopt).overflows(fits));
}

TEST(CanvasPlacement, TheHoveredElementsNameStaysInsideTheShownArea)
{
    const QRectF shown(0, 0, 1000, 800);
    const QSizeF text(120, 20);
    struct Case {
        const char* what;
        QRectF element;
        QRectF label;
    };
    const Case cases[] = {
        {"above, a gap below it", {300, 300, 200, 50}, {300, 268, 132, 26}},
        {"at the top: below instead", {300, 10, 200, 50}, {300, 60, 132, 26}},
        {"near the bottom: kept inside", {300, 10, 200, 790}, {300, 774, 132, 26}},
        {"near the right edge: pushed left", {950, 300, 40, 40}, {868, 268, 132, 26}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CanvasPlacement::hoverLabel(c.element, shown, 1000, text, 6), c.label) << c.what;
    // A label wider than the picture is cut to the picture's width.
    EXPECT_EQ(CanvasPlacement::hoverLabel(
                  {0, 300, 10, 10}, QRectF(0, 0, 100, 800), 100, QSizeF(300, 20), 6)
                  .width(),
        100);
}
