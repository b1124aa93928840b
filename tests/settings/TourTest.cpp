#include "settings/Tour.h"
#include "kit/GlassButton.h"
#include "kit/OMGlassView.h"
#include "kit/OMLayer.h"
#include "kit/OMMotion.h"
#include "platform/Appearance.h"
#include "platform/Defaults.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

TEST(TourPlacement, BelowAboveOrLeftOfTheHoleAndAlwaysInside)
{
    const QSizeF window(800, 600);
    const QSizeF card(304, 160);
    // Bottom-left origin, y up: the area is (12, 12) to (788, 588).
    const struct {
        const char* name;
        QRectF hole;
        QRectF want;
    } cases[] = {
        // Centred under the hole, 14 below it.
        {"room below", QRectF(300, 400, 200, 40), QRectF(248, 226, 304, 160)},
        // y = 30 - 160 - 14 is below the area: 14 above the hole instead.
        {"near the bottom", QRectF(300, 30, 200, 40), QRectF(248, 84, 304, 160)},
        // Fits neither below (y < 12) nor above (y + h > 588): left of the hole, centred on
        // it, then clamped.
        {"too tall", QRectF(500, 100, 100, 460), QRectF(182, 250, 304, 160)},
        // Forced left at the window's left edge: clamped 12 inside it, over the hole.
        {"left edge", QRectF(0, 100, 80, 460), QRectF(12, 250, 304, 160)},
        // No hole: centred in the window.
        {"no hole", QRectF(), QRectF(248, 220, 304, 160)},
        // Clamped into the area on the right.
        {"right edge", QRectF(700, 400, 100, 40), QRectF(484, 226, 304, 160)},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(Tour::cardFrame(each.hole, window, card), each.want);
    }
    // No hole and a card taller than the window less 24: the left rule applies to the empty
    // rectangle and the clamp puts the card at the area's left.
    const QRectF tall = Tour::cardFrame(QRectF(), window, QSizeF(304, 590));
    EXPECT_EQ(tall.x(), 12);
    EXPECT_EQ(tall.y(), 588 - 590);
}

namespace {

class TourTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Defaults::standard().clear();
        host.resize(800, 600);
        target = new QWidget(&host);
        target->setGeometry(300, 100, 200, 40);
        host.show();
    }
    void TearDown() override
    {
        if (Tour* tour = Tour::current())
            tour->finish();
        waitUntil([] { return !Tour::current(); });
        Defaults::standard().clear();
    }
    std::vector<Tour::Step> steps(int count)
    {
        std::vector<Tour::Step> made;
        for (int i = 0; i < count; ++i)
            made.push_back(
                {QStringLiteral("Step %1").arg(i + 1), "Words", [this] { return target; }});
        return made;
    }
    static void key(Tour* tour, int code)
    {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(tour, &event);
    }

    QWidget host;
    QWidget* target = nullptr;
};

} // namespace

TEST_F(TourTest, StepsThroughAndEndsExactlyOnceAfterItFades)
{
    int ends = 0;
    Tour::start(&host, steps(3), [&] { ++ends; });
    Tour* tour = Tour::current();
    ASSERT_TRUE(tour);
    EXPECT_TRUE(Tour::hasBeenSeen()) << "seen as soon as it starts";
    EXPECT_EQ(tour->counter()->text(), "STEP 1 OF 3");
    EXPECT_EQ(tour->heading()->text(), "Step 1");
    EXPECT_TRUE(tour->skipButton()->isVisibleTo(tour));
    // The hole is the target grown by 8 on every side; the card sits under it.
    EXPECT_EQ(tour->shade()->hole(), QRectF(292, 92, 216, 56));
    EXPECT_EQ(tour->card()->geometry().top(), 148 + 14);

    key(tour, Qt::Key_Return);
    key(tour, Qt::Key_Space);
    EXPECT_EQ(tour->counter()->text(), "STEP 3 OF 3");
    EXPECT_EQ(tour->nextButton()->label(), "Done");
    EXPECT_FALSE(tour->skipButton()->isVisibleTo(tour));

    key(tour, Qt::Key_Escape);
    key(tour, Qt::Key_Escape);
    tour->finish();
    EXPECT_FALSE(Tour::current());
    EXPECT_EQ(ends, 0) << "the end runs after the fade, never inside finish()";
    ASSERT_TRUE(waitUntil([&] { return ends == 1; }));
    spinEventLoop(std::chrono::milliseconds(300));
    EXPECT_EQ(ends, 1);
}

TEST_F(TourTest, AHiddenTargetCentresTheCardAndANewTourEndsTheOldOne)
{
    target->hide();
    int firstEnds = 0;
    int secondEnds = 0;
    Tour::start(&host, steps(1), [&] { ++firstEnds; });
    Tour* first = Tour::current();
    EXPECT_TRUE(first->shade()->hole().isEmpty());
    EXPECT_NEAR(first->card()->geometry().center().x(), 400, 1);
    EXPECT_EQ(first->counter()->text(), "STEP 1 OF 1");
    EXPECT_FALSE(first->skipButton()->isVisibleTo(first));

    Tour::start(&host, steps(2), [&] { ++secondEnds; });
    EXPECT_NE(Tour::current(), first);
    ASSERT_TRUE(waitUntil([&] { return firstEnds == 1; }));
    EXPECT_EQ(secondEnds, 0);

    // The host closing ends the running tour.
    host.close();
    ASSERT_TRUE(waitUntil([&] { return secondEnds == 1; }));
}

// The shade fades in over a quarter second to black at half strength, as the window hands it
// to the screen and in a picture of the window, and fades out when the tour ends.
TEST_F(TourTest, TheShadeFadesInToHalfBlackAndOut)
{
    struct MotionByHand {
        MotionByHand()
        {
            OMMotion::setClock(&clock);
            Appearance::shared().overrideReduceMotion(false);
        }
        ~MotionByHand()
        {
            Appearance::shared().overrideReduceMotion(std::nullopt);
            OMMotion::setClock(nullptr);
        }
        OMTestClock clock;
    } motion;
    OMTestClock& clock = motion.clock;
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, Qt::white);
    host.setPalette(palette);
    ASSERT_TRUE(waitUntil([&] { return !paintedWindow(&host).isNull(); }));
    // Far from the hole and the card.
    const QPoint away(40, 560);
    const auto shown = [&] {
        return std::pair {paintedWindow(&host).pixelColor(away).red(),
            host.grab().toImage().pixelColor(away).red()};
    };
    EXPECT_EQ(shown(), std::pair(255, 255));

    Tour::start(&host, steps(2), {});
    const auto [starting, startingPicture] = shown();
    EXPECT_GT(starting, 240);
    clock.advance(0.12);
    const auto [halfway, halfwayPicture] = shown();
    EXPECT_GT(halfway, 140);
    EXPECT_LT(halfway, 240);
    EXPECT_EQ(halfwayPicture, halfway);
    clock.advance(0.2);
    EXPECT_EQ(shown(), std::pair(127, 127)) << "255 under black at 128 of 255";
    // Stepping on keeps the shade as it is.
    Tour::current()->next();
    clock.advance(0.5);
    EXPECT_EQ(shown(), std::pair(127, 127));

    Tour::current()->finish();
    clock.advance(0.1);
    const auto [ending, endingPicture] = shown();
    EXPECT_GT(ending, 140);
    EXPECT_EQ(endingPicture, ending);
    ASSERT_TRUE(waitUntil([&] { return shown() == std::pair(255, 255); }));
}
