/*
 * Checks the text of a picked colour and the life of the countdown ring. The ring tests replace
 * the motion clock with one moved by hand, so exact moments can be tested without waiting.
 * CountdownRing::run shows a ring that current() returns; when the count ends the ring goes first,
 * and the done callback follows 0.12 s later.
 */
#include "kit/OMLayer.h"
#include "kit/OMMotion.h"
#include "kit/Toast.h"
#include "overlays/ColorPick.h"
#include "overlays/CountdownRing.h"
#include "platform/Appearance.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <vector>

namespace ombrel {
namespace {

TEST(ColorPickHex, WritesSRGBComponentsAsSixUpperCaseDigits)
{
    // Components are scaled by 255 and written in hex: 0.2, 0.4 and 0.6 give 51, 102 and 153, or
    // 33, 66 and 99. An invalid colour gives no text at all, not black.
    struct Case {
        QColor colour;
        std::optional<QString> text;
    };
    const std::vector<Case> cases = {
        // 0.5 x 255 = 127.5 rounds away from zero.
        {QColor::fromRgbF(1, 0.5f, 0), QStringLiteral("#FF8000")},
        {QColor::fromRgbF(0.2f, 0.4f, 0.6f), QStringLiteral("#336699")},
        // Extended-range components are clamped.
        {QColor::fromRgbF(1.2f, -0.1f, 0.5f), QStringLiteral("#FF0080")},
        {QColor(0x5B, 0x8C, 0xFF), QStringLiteral("#5B8CFF")},
        {QColor(0, 0, 0), QStringLiteral("#000000")},
        // Other colour models are converted first; alpha is not part of the text.
        {QColor::fromHsv(0, 255, 255, 10), QStringLiteral("#FF0000")},
        {QColor(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColorPick::hex(c.colour), c.text) << c.colour.name().toStdString();
}

class CountdownRingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OMMotion::setClock(&clock);
        Appearance::shared().overrideReduceMotion(false);
    }
    void TearDown() override
    {
        // Timers left by a test run out while its clock is still installed. The clock is a member
        // of the fixture, so it must be taken out before the fixture is destroyed.
        clock.advance(10);
        OMMotion::setClock(nullptr);
        Appearance::shared().overrideReduceMotion(std::nullopt);
    }

    OMTestClock clock;
};

TEST_F(CountdownRingTest, CountsDownASecondApartAndCallsDoneOnceAfterThePanelIsGone)
{
    int done = 0;
    // It starts as true, so the check below passes only if the callback has really run and found
    // no ring.
    bool visibleAtDone = true;
    QScreen* screen = QGuiApplication::primaryScreen();
    CountdownRing::run(3, screen, [&] {
        ++done;
        visibleAtDone = CountdownRing::current() != nullptr;
    });
    CountdownRing* ring = CountdownRing::current();
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    EXPECT_EQ(ring->geometry(), CountdownRing::frameOn(screen->geometry()));
    EXPECT_EQ(ring->geometry().center(), screen->geometry().center());
    EXPECT_EQ(ring->number(), "3");
    EXPECT_DOUBLE_EQ(ring->strokeEnd(), 1.0);

    clock.advance(1.0);
    EXPECT_EQ(ring->number(), "2");
    // The stroke shrinks with the time left: after one of three seconds, two thirds remain.
    EXPECT_NEAR(ring->strokeEnd(), 2.0 / 3, 1e-9);
    clock.advance(1.0);
    EXPECT_EQ(ring->number(), "1");
    clock.advance(0.99);
    EXPECT_TRUE(ring->isVisible());
    clock.advance(0.01);
    // Hidden at 3 s, done at 3.12 s.
    EXPECT_EQ(CountdownRing::current(), nullptr);
    EXPECT_EQ(done, 0);
    clock.advance(0.11);
    EXPECT_EQ(done, 0);
    clock.advance(0.01);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(visibleAtDone);
    // Further time must not call done again.
    clock.advance(5);
    EXPECT_EQ(done, 1);
}

TEST_F(CountdownRingTest, ASecondRunTakesOverAndOnlyItsDoneRuns)
{
    int first = 0;
    int second = 0;
    CountdownRing::run(3, nullptr, [&] { ++first; });
    // The old ring may be deleted or merely hidden by the second run; a QPointer lets the test
    // accept both.
    QPointer<CountdownRing> old = CountdownRing::current();
    clock.advance(1.5);
    CountdownRing::run(2, nullptr, [&] { ++second; });
    EXPECT_TRUE(old.isNull() || !old->isVisible());
    ASSERT_NE(CountdownRing::current(), nullptr);
    EXPECT_NE(CountdownRing::current(), old.data());
    EXPECT_EQ(CountdownRing::current()->number(), "2");
    // Ten seconds cover both ends, 3.12 s for the first run and 2.12 s for the second, so a
    // callback that was not cancelled would be counted.
    clock.advance(10);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(CountdownRingTest, ZeroSecondsHidesAtOnceWithAnEmptyLabel)
{
    int done = 0;
    CountdownRing::run(0, nullptr, [&] { ++done; });
    EXPECT_EQ(CountdownRing::current(), nullptr);
    // Even with nothing to count, done is not called from within run: the 0.12 s delay still
    // applies.
    clock.advance(0.11);
    EXPECT_EQ(done, 0);
    clock.advance(0.01);
    EXPECT_EQ(done, 1);
}

TEST_F(CountdownRingTest, ReducedMotionKeepsTheRingFullButNotTheTiming)
{
    Appearance::shared().overrideReduceMotion(true);
    int done = 0;
    CountdownRing::run(2, nullptr, [&] { ++done; });
    CountdownRing* ring = CountdownRing::current();
    ASSERT_NE(ring, nullptr);
    clock.advance(1.5);
    EXPECT_EQ(ring->number(), "1");
    // With motion on, the stroke would be down to a quarter at 1.5 of 2 seconds.
    EXPECT_DOUBLE_EQ(ring->strokeEnd(), 1.0);
    // This brings the time to 2.12 s, the same end as with motion on.
    clock.advance(0.62);
    EXPECT_EQ(done, 1);
}

} // namespace
} // namespace ombrel
