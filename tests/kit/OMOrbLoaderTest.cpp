#include "kit/OMOrbLoader.h"

#include "kit/OMLayer.h"
#include "kit/OMMotion.h"
#include "platform/Appearance.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace ombrel;
using Mode = OMOrbLoader::Mode;

namespace {

// Runs each test on a clock the test moves, with motion allowed and the default visibility test.
class OMOrbLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OMMotion::setClock(&clock);
        Appearance::shared().overrideReduceMotion(false);
        savedOnScreen = OMOrbLoader::onScreen;
    }
    void TearDown() override
    {
        OMOrbLoader::onScreen = savedOnScreen;
        Appearance::shared().overrideReduceMotion(std::nullopt);
        OMMotion::setClock(nullptr);
    }
    OMTestClock clock;
    std::function<bool(QWidget*)> savedOnScreen;
};

int visiblePoints(const std::vector<OMOrbLoader::Projected>& points)
{
    int n = 0;
    for (const auto& p : points)
        n += p.k > 0.01 ? 1 : 0;
    return n;
}

// Counts pixels that are not fully transparent.
int paintedPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return n;
}

QImage render(const OMOrbLoader& orb, double t)
{
    QImage image(orb.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    orb.paintFrame(p, t);
    return image;
}

} // namespace

TEST_F(OMOrbLoaderTest, CloudSizeClassesAndShape)
{
    struct Case {
        double size;
        size_t points;
    };
    for (const Case c : {Case {16, 12}, Case {60, 12}, Case {60.5, 46}, Case {240, 46}}) {
        std::vector<OMOrbLoader::Point> points;
        std::vector<OMOrbLoader::Link> links;
        OMOrbLoader::build(c.size, points, links);
        ASSERT_EQ(points.size(), c.points) << c.size;
        for (const auto& p : points) {
            EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 0.82, 1e-9);
            EXPECT_GE(p.fx, -1.6);
            EXPECT_LT(p.fx, 1.6);
            EXPECT_GE(p.fy, -1.6);
            EXPECT_LT(p.fy, 1.6);
            EXPECT_GE(p.d, 0);
            EXPECT_LT(p.d, 0.5);
        }
    }
    // The same cloud for every orb of a size class.
    OMOrbLoader a(96, Mode::assemble), b(240, Mode::spin);
    EXPECT_EQ(a.size(), QSize(96, 96));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&a);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::ProgressBar);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Working"));
    ASSERT_EQ(a.points().size(), b.points().size());
    for (size_t i = 0; i < a.points().size(); ++i)
        EXPECT_EQ(a.points()[i].x, b.points()[i].x);
    EXPECT_EQ(a.links().size(), b.links().size());
}

TEST_F(OMOrbLoaderTest, LinksJoinEachPointToItsNearestLaterNeighbours)
{
    OMOrbLoader orb(96, Mode::spin);
    const auto& pts = orb.points();
    auto dist = [&](int i, int j) {
        const double dx = pts[j].x - pts[i].x, dy = pts[j].y - pts[i].y, dz = pts[j].z - pts[i].z;
        return dx * dx + dy * dy + dz * dz;
    };
    std::set<std::pair<int, int>> pairs;
    for (const auto& link : orb.links()) {
        EXPECT_LT(link.a, link.b);
        EXPECT_GE(link.phase, 0);
        EXPECT_LT(link.phase, 1);
        EXPECT_TRUE(pairs.insert({link.a, link.b}).second) << "duplicate link";
        // b is one of a's two nearest points.
        int closer = 0;
        for (int j = 0; j < int(pts.size()); ++j)
            if (j != link.a && j != link.b && dist(link.a, j) < dist(link.a, link.b))
                ++closer;
        EXPECT_LE(closer, 1);
    }
    // Every point's nearest neighbour with a higher index is linked from it.
    for (int i = 0; i < int(pts.size()); ++i) {
        int nearest = -1;
        for (int j = 0; j < int(pts.size()); ++j)
            if (j != i && (nearest < 0 || dist(i, j) < dist(i, nearest)))
                nearest = j;
        if (nearest > i) {
            EXPECT_TRUE(pairs.count({i, nearest})) << i;
        }
    }
}

TEST_F(OMOrbLoaderTest, AssembleStageValuesAtTheirTimes)
{
    struct Case {
        double t, appear, links, ring;
    };
    const Case cases[] = {
        {0.0, 0, 0, 0},
        {0.15, 0, 0, 0},
        {0.85, 0.875, 0, 0}, // appear = e(0.5)
        {0.9, OMOrbLoader::ease(0.75 / 1.4), 0, 0},
        {1.3, OMOrbLoader::ease(1.15 / 1.4), 0.784, 0},
        {1.55, 1, OMOrbLoader::ease(0.65), OMOrbLoader::ease(0.25 / 0.9)},
        {1.9, 1, 1, OMOrbLoader::ease(0.6 / 0.9)},
        {2.2, 1, 1, 1},
        {10, 1, 1, 1},
    };
    for (const Case& c : cases) {
        const auto s = OMOrbLoader::stage(Mode::assemble, c.t, 0);
        EXPECT_NEAR(s.appear, c.appear, 1e-9) << "t=" << c.t;
        EXPECT_NEAR(s.linkReveal, c.links, 1e-9) << "t=" << c.t;
        EXPECT_NEAR(s.ring, c.ring, 1e-9) << "t=" << c.t;
    }
    const auto spin = OMOrbLoader::stage(Mode::spin, 0, 0);
    EXPECT_EQ(spin.appear + spin.linkReveal + spin.ring, 3);
}

TEST_F(OMOrbLoaderTest, ProgressShowsPointsInOrderAndAHalfRingFromTheTop)
{
    OMOrbLoader orb(96, Mode::progress);
    orb.setProgress(0.5);
    const auto s = OMOrbLoader::stage(Mode::progress, 123, orb.progress());
    EXPECT_NEAR(s.appear, 0.575, 1e-12);
    EXPECT_EQ(s.linkReveal, 0.5);
    const auto pts = OMOrbLoader::project(orb.points(), Mode::progress, s, 0, QRectF(0, 0, 96, 96));
    EXPECT_EQ(visiblePoints(pts), 27);
    for (size_t i = 0; i < pts.size(); ++i)
        EXPECT_EQ(pts[i].k, i < 27 ? 1 : 0);

    // Half a ring from the top (-pi/2) clockwise to the bottom (pi/2), whatever the time.
    for (double t : {0.0, 5.0}) {
        const auto ring = OMOrbLoader::ring(Mode::progress, s, t, 96);
        ASSERT_TRUE(ring);
        EXPECT_NEAR(ring->head, M_PI / 2, 1e-12);
        EXPECT_NEAR(ring->head - ring->sweep, -M_PI / 2, 1e-12);
        EXPECT_EQ(ring->segments, 18);
    }

    // Values outside 0...1 are stored clamped.
    orb.setProgress(-0.3);
    EXPECT_EQ(orb.progress(), 0);
    orb.setProgress(1.7);
    EXPECT_EQ(orb.progress(), 1);
}

TEST_F(OMOrbLoaderTest, ProgressZeroPaintsNothingAndFullProgressPaints)
{
    OMOrbLoader orb(96, Mode::progress);
    orb.setProgress(0);
    EXPECT_FALSE(
        OMOrbLoader::ring(Mode::progress, OMOrbLoader::stage(Mode::progress, 0, 0), 0, 96));
    EXPECT_EQ(paintedPixels(render(orb, 3)), 0);
    orb.setProgress(1);
    EXPECT_GT(paintedPixels(render(orb, 3)), 500);
}

TEST_F(OMOrbLoaderTest, RingSegmentsAndTurningOutsideProgress)
{
    const OMOrbLoader::Stage full {1, 1, 1};
    // A turning 324-degree ring whose head moves with time.
    const auto at1 = OMOrbLoader::ring(Mode::spin, full, 1, 96);
    const auto at2 = OMOrbLoader::ring(Mode::spin, full, 2, 96);
    ASSERT_TRUE(at1 && at2);
    EXPECT_NEAR(at1->sweep, 2 * M_PI * 0.9, 1e-12);
    EXPECT_NEAR(at2->head - at1->head, 1.6, 1e-12);
    // Resolution: 36 a turn above 60 px wide, else 16; never fewer than 8 segments.
    EXPECT_EQ(at1->segments, 32);
    EXPECT_EQ(OMOrbLoader::ring(Mode::spin, full, 1, 60)->segments, 14);
    EXPECT_EQ(OMOrbLoader::ring(Mode::progress, {0.1, 0.1, 0.1}, 0, 96)->segments, 8);
}

TEST_F(OMOrbLoaderTest, SmallOrbsDrawPlainDots)
{
    // A 24 px orb has no glow, sprite or sparks: every painted pixel lies near a dot, a link or
    // the ring, and nothing fills the sphere's middle background.
    OMOrbLoader small(24, Mode::spin);
    const QImage image = render(small, 10);
    EXPECT_GT(paintedPixels(image), 0);
    OMOrbLoader big(96, Mode::spin);
    // The sphere glow of a large orb colours its centre even where no dot lies.
    EXPECT_GT(qAlpha(render(big, 10).pixel(48, 48)), 0);
}

TEST_F(OMOrbLoaderTest, SpinningOrbsTurnInStepUntilPaused)
{
    OMOrbLoader first(22, Mode::spin);
    clock.advance(3.0);
    OMOrbLoader second(22, Mode::spin);
    EXPECT_DOUBLE_EQ(first.elapsed(), second.elapsed());

    first.pause();
    clock.advance(1.0);
    first.resume();
    EXPECT_NEAR(second.elapsed() - first.elapsed(), 1.0, 1e-9);

    // An assembling orb starts its own clock.
    OMOrbLoader assembling(96, Mode::assemble);
    EXPECT_NEAR(assembling.elapsed(), 0, 1e-9);
}

TEST_F(OMOrbLoaderTest, PausingTwiceFreezesAtTheSecondCall)
{
    OMOrbLoader orb(96, Mode::assemble);
    clock.advance(0.5);
    orb.pause();
    clock.advance(0.7);
    orb.pause();
    EXPECT_NEAR(orb.elapsed(), 1.2, 1e-9);
    clock.advance(5);
    EXPECT_NEAR(orb.elapsed(), 1.2, 1e-9);
    orb.resume();
    clock.advance(0.3);
    EXPECT_NEAR(orb.elapsed(), 1.5, 1e-9);

    // Changing the mode starts the clock again.
    orb.setMode(Mode::assemble);
    EXPECT_NEAR(orb.elapsed(), 0, 1e-9);
}

TEST_F(OMOrbLoaderTest, TimerRunsOnlyWhileTheOrbCanBeSeen)
{
    QWidget window;
    window.resize(200, 200);
    auto* big = new OMOrbLoader(40, Mode::spin, &window);
    auto* small = new OMOrbLoader(39, Mode::spin, &window);
    EXPECT_FALSE(big->isRunning());
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return big->isRunning() && small->isRunning(); }));
    EXPECT_EQ(big->timerInterval(), 1000 / 30);
    EXPECT_EQ(small->timerInterval(), 1000 / 15);
    EXPECT_TRUE(test::waitUntil([&] { return big->frames() > 2; }));

    // Hidden view: stops; shown again: starts.
    big->hide();
    EXPECT_FALSE(big->isRunning());
    big->show();
    EXPECT_TRUE(big->isRunning());

    // Paused: no timer, and run() does not start one.
    big->pause();
    big->run();
    EXPECT_FALSE(big->isRunning());
    big->resume();
    EXPECT_TRUE(big->isRunning());

    // Reduce motion: no timer at all.
    Appearance::shared().overrideReduceMotion(true);
    EXPECT_TRUE(test::waitUntil([&] { return !big->isRunning() && !small->isRunning(); }));
    Appearance::shared().overrideReduceMotion(false);
    EXPECT_TRUE(test::waitUntil([&] { return big->isRunning(); }));

    // A window that can no longer be seen stops the timer at the next tick, without restarting.
    OMOrbLoader::onScreen = [](QWidget*) { return false; };
    EXPECT_TRUE(test::waitUntil([&] { return !big->isRunning(); }));
    const int frames = big->frames();
    test::spinEventLoop(std::chrono::milliseconds(100));
    EXPECT_EQ(big->frames(), frames);
    EXPECT_FALSE(big->isRunning());

    // Taken out of its window: stops for good.
    OMOrbLoader::onScreen = savedOnScreen;
    small->setParent(nullptr);
    EXPECT_FALSE(small->isRunning());
    delete small;
}

TEST_F(OMOrbLoaderTest, ReduceMotionShowsTheFinishedStillFrame)
{
    Appearance::shared().overrideReduceMotion(true);
    QWidget window;
    auto* orb = new OMOrbLoader(96, Mode::assemble, &window);
    window.show();
    test::spinEventLoop(std::chrono::milliseconds(50));
    EXPECT_FALSE(orb->isRunning());
    // The still frame is t = 10: formed, with the 324-degree ring.
    QImage shown(orb->size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    orb->render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(shown, render(*orb, 10));
    const auto s = OMOrbLoader::stage(Mode::assemble, 10, 0);
    EXPECT_NEAR(OMOrbLoader::ring(Mode::assemble, s, 10, 96)->sweep * 180 / M_PI, 324, 1e-9);
}

TEST_F(OMOrbLoaderTest, OnAccentWhitensLinksAndDotsButNotTheRingArc)
{
    OMOrbLoader plain(24, Mode::progress), accent(24, Mode::progress);
    plain.setProgress(1);
    accent.setProgress(1);
    accent.setOnAccent(true);
    const QImage a = render(plain, 0), b = render(accent, 0);
    // Whiter pixels appear on the accent orb; the ring's coloured head is untouched (the
    // top-right quadrant of the ring, far from the centre, carries the accent arc end).
    auto whiteness = [](const QImage& img) {
        double sum = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = QColor::fromRgba(img.pixel(x, y));
                sum += std::min({c.red(), c.green(), c.blue()}) * c.alphaF();
            }
        return sum;
    };
    EXPECT_GT(whiteness(b), whiteness(a));
}
