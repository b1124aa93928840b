#include "recording/ZoomPlan.h"
#include "recording/ContentMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace ombrel {
namespace {

using Click = ZoomPlan::Click;
using Sample = ZoomPlan::PointerSample;

// The first frame whose scale has left 1, or -1.
int firstZoomed(const ZoomPlan& plan)
{
    for (size_t i = 0; i < plan.frames.size(); ++i) {
        if (plan.frames[i].scale > 1.0)
            return int(i);
    }
    return -1;
}

// A pointer that moves steadily from `from` to `to` between two times, sampled 20 times a second,
// then rests there until `until`.
std::vector<Sample> glide(QPointF from, QPointF to, double start, double end, double until)
{
    std::vector<Sample> samples;
    for (double t = 0; t <= until + 1e-9; t += 0.05) {
        const double f = std::clamp((t - start) / (end - start), 0.0, 1.0);
        samples.push_back(
            {t, from.x() + (to.x() - from.x()) * f, from.y() + (to.y() - from.y()) * f});
    }
    return samples;
}

TEST(ZoomPlan, LengthOfThePlan)
{
    struct Case {
        const char* name;
        std::vector<Click> clicks;
        std::vector<Sample> pointer;
        std::optional<double> duration;
        size_t frames;
    };
    const std::vector<Case> cases {
        {"nothing recorded", {}, {}, 10.0, 0},
        {"a duration of 10 s", {}, {{1, 0.5, 0.5}}, 10.0, 302},
        {"no duration, last sample at 10 s", {{2, 0.1, 0.1}}, {{10, 0.5, 0.5}}, std::nullopt, 482},
        {"no duration, last click at 10 s", {{10, 0.1, 0.1}}, {{3, 0.5, 0.5}}, std::nullopt, 482},
        {"a negative duration", {}, {{1, 0.5, 0.5}}, -1.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZoomPlan plan(c.clicks, c.pointer, {}, c.duration);
        EXPECT_EQ(plan.frames.size(), c.frames);
        EXPECT_EQ(plan.clicks.size(), c.clicks.size());
    }

    // Without frames every camera is the whole picture.
    const ZoomPlan empty({}, {}, {}, std::nullopt);
    for (double t : {-1.0, 0.0, 3.0}) {
        EXPECT_EQ(empty.camera(t), (ZoomPlan::Camera {1, 0.5, 0.5}));
        EXPECT_EQ(empty.visibleRect(t, QSizeF(1920, 1080)), QRectF(0, 0, 1920, 1080));
    }
}

TEST(ZoomPlan, ClicksScrollsAndDwellingAnchorTheZoom)
{
    const QPointF still(0.3, 0.4);
    struct Case {
        const char* name;
        std::vector<Click> clicks;
        std::vector<Sample> pointer;
        std::vector<double> scrolls;
        int firstZoomed;
    };
    const std::vector<Case> cases {
        // The click is seen 0.15 s ahead: frames 145 and 146 (4.833 s and 4.867 s) anchor.
        {"a click at 5 s", {{5.0, still.x(), still.y()}}, {{0, still.x(), still.y()}}, {}, 145},
        // The first frame whose look-ahead time reaches the scroll: 86 / 30 + 0.15 >= 3.
        {"a scroll at 3 s", {}, {{0, still.x(), still.y()}}, {3.0}, 86},
        {"a pointer that never moved", {}, {{0, still.x(), still.y()}, {8, still.x(), still.y()}},
            {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZoomPlan plan(c.clicks, c.pointer, c.scrolls, 12.0);
        EXPECT_EQ(firstZoomed(plan), c.firstZoomed);
    }

    // After a click the scale eases toward 1.8, holds 4 s past the last anchored frame (146),
    // then falls back toward 1.
    const ZoomPlan plan({{5.0, still.x(), still.y()}}, {{0, still.x(), still.y()}}, {}, 14.0);
    EXPECT_NEAR(plan.frames[146 + 45].scale, 1.8, 0.01);
    EXPECT_NEAR(plan.frames[146 + 119].scale, 1.8, 0.01);
    EXPECT_LT(plan.frames[146 + 120 + 45].scale, 1.01);
    // While the scale is below 1.05 the centre is the pointer; a click on a still pointer keeps
    // the view on it.
    EXPECT_DOUBLE_EQ(plan.frames[100].x, still.x());
    EXPECT_NEAR(plan.frames[200].x, still.x(), 1e-9);
    EXPECT_NEAR(plan.frames[200].y, still.y(), 1e-9);

    // A pointer that slows down after moving anchors on its 11th slow frame.
    const auto samples = glide({0.1, 0.5}, {0.7, 0.5}, 0.0, 1.0, 8.0);
    const ZoomPlan dwelt({}, samples, {}, 8.0);
    int firstSlow = -1;
    for (int i = 0; firstSlow < 0; ++i) {
        const double ahead = i / 30.0 + 0.15;
        const QPointF p = ZoomPlan::position(samples, ahead);
        const QPointF q = ZoomPlan::position(samples, ahead - 0.2);
        if (std::hypot(p.x() - q.x(), p.y() - q.y()) / 0.2 < 0.12)
            firstSlow = i;
    }
    EXPECT_EQ(firstZoomed(dwelt), firstSlow + 10);
}

TEST(ZoomPlan, FastMovementZoomsLess)
{
    // After a click has anchored, the pointer circles at about 1.15 widths a second (measured
    // over the plan's 0.2 s span).
    std::vector<Sample> samples;
    for (double t = 0; t <= 8; t += 0.05) {
        const double angle = std::max(0.0, t - 1) * 4.8;
        samples.push_back({t, 0.5 + 0.25 * std::cos(angle), 0.5 + 0.25 * std::sin(angle)});
    }
    const ZoomPlan plan({{0.9, 0.75, 0.5}}, samples, {}, 8.0);
    EXPECT_NEAR(plan.frames[6 * 30].scale, 1.35, 0.03);
    const ZoomPlan slow({{0.9, 0.1, 0.5}}, {{0, 0.1, 0.5}}, {}, 8.0);
    EXPECT_NEAR(slow.frames[3 * 30].scale, 1.8, 0.02);
}

TEST(ZoomPlan, SamplesInAnyOrderGiveTheSamePlan)
{
    auto samples = glide({0.2, 0.2}, {0.8, 0.6}, 0.5, 2.5, 6.0);
    const std::vector<Click> clicks {{1.0, 0.3, 0.3}, {3.0, 0.8, 0.6}};
    const ZoomPlan ordered(clicks, samples, {2.0}, 6.0);
    // A sample taken before the recording's start time arrives last with a larger time.
    std::swap(samples.front(), samples.back());
    std::swap(samples[5], samples[40]);
    const ZoomPlan shuffled(clicks, samples, {2.0}, 6.0);
    ASSERT_EQ(shuffled.frames.size(), ordered.frames.size());
    for (size_t i = 0; i < ordered.frames.size(); ++i)
        ASSERT_EQ(shuffled.frames[i], ordered.frames[i]) << i;
}

TEST(ZoomPlan, CameraViewAndRipple)
{
    ZoomPlan plan;
    plan.frames = {{1.0, 0.5, 0.5}, {1.8, 0.5, 0.5}, {1.8, 0.95, 0.05}};
    struct Case {
        double time;
        ZoomPlan::Camera camera;
    };
    for (const Case& c : {Case {-2, {1.0, 0.5, 0.5}}, Case {std::nan(""), {1.0, 0.5, 0.5}},
             Case {0.5 / 30, {1.4, 0.5, 0.5}}, Case {1 / 30.0, {1.8, 0.5, 0.5}},
             Case {60, {1.8, 0.95, 0.05}}}) {
        SCOPED_TRACE(c.time);
        const auto camera = plan.camera(c.time);
        EXPECT_NEAR(camera.scale, c.camera.scale, 1e-9);
        EXPECT_NEAR(camera.x, c.camera.x, 1e-9);
        EXPECT_NEAR(camera.y, c.camera.y, 1e-9);
    }
    const QSizeF frame(1920, 1080);
    const QRectF centred = plan.visibleRect(1 / 30.0, frame);
    EXPECT_NEAR(centred.width(), 1066.67, 0.01);
    EXPECT_NEAR(centred.height(), 600, 1e-9);
    EXPECT_NEAR(centred.x(), 960 - 1066.67 / 2, 0.01);
    // Near the top-right corner the view is kept inside (origin at the bottom left).
    const QRectF corner = plan.visibleRect(10, frame);
    EXPECT_NEAR(corner.right(), 1920, 1e-9);
    EXPECT_NEAR(corner.bottom(), 1080, 1e-9);

    // Two clicks 0.3 s apart: 0.4 s after the first, the second's ripple shows.
    plan.clicks = {{1.0, 0.25, 0.2}, {1.3, 0.75, 0.9}};
    const auto ripple = plan.ripple(1.4, frame);
    ASSERT_TRUE(ripple);
    EXPECT_NEAR(ripple->progress, 0.1 / 0.55, 1e-9);
    EXPECT_NEAR(ripple->point.x(), 1440, 1e-9);
    EXPECT_NEAR(ripple->point.y(), 108, 1e-9);
    EXPECT_NEAR(plan.ripple(1.0, frame)->progress, 0, 1e-12);
    EXPECT_FALSE(plan.ripple(0.99, frame));
    EXPECT_FALSE(plan.ripple(1.3 + 0.55, frame));
}

// A map of one sample whose content is the given cells.
ContentMap mapOf(std::initializer_list<std::pair<int, int>> cells)
{
    ContentMap::Cells marked {};
    for (auto [row, column] : cells)
        marked[size_t(row * ContentMap::columns + column)] = true;
    return ContentMap({{0.0, marked}});
}

TEST(ZoomPlan, BlankSpaceSendsTheViewToNearbyContent)
{
    // Content: a 3 x 3 block of cells right of the middle.
    const ContentMap near = mapOf(
        {{10, 30}, {10, 31}, {10, 32}, {11, 30}, {11, 31}, {11, 32}, {12, 30}, {12, 31}, {12, 32}});
    const ZoomPlan toward({}, {{0, 0.5, 0.5}}, {}, 2.0, &near);
    // The focus jumps to the nearest content cell's centre and, unzoomed, the view follows.
    EXPECT_NEAR(toward.frames[0].x, 30.5 / 48, 1e-12);
    EXPECT_NEAR(toward.frames[0].y, 12.5 / 27, 1e-12);

    // Content out of reach: the focus stays, and a pointer that comes to rest over the blank
    // space never zooms (it would without the map).
    const ContentMap far
        = mapOf({{0, 45}, {0, 46}, {0, 47}, {1, 45}, {1, 46}, {1, 47}, {2, 45}, {2, 46}, {2, 47}});
    const auto samples = glide({0.2, 0.5}, {0.4, 0.6}, 1.0, 2.0, 8.0);
    EXPECT_GT(firstZoomed(ZoomPlan({}, samples, {}, 8.0)), 0);
    const ZoomPlan blank({}, samples, {}, 8.0, &far);
    EXPECT_EQ(firstZoomed(blank), -1);
    EXPECT_DOUBLE_EQ(blank.frames[200].x, 0.2); // where the focus was when it started
    EXPECT_DOUBLE_EQ(blank.frames[200].y, 0.5);
}

} // namespace
} // namespace ombrel
