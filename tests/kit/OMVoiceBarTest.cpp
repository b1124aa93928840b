/*
 * Checks the recording bar: turning loudness into levels, writing the time, laying out the bars,
 * and running the clock. Levels enter through push() at the right end and move older ones left,
 * and layoutFor() turns them into rectangles in the space before the clock label. start() resets
 * both the levels and the time, and the stop and done buttons end the clock and call their
 * callbacks. Tests that replace the clock or the motion setting restore them, since both are
 * shared.
 */
#include "kit/OMVoiceBar.h"

#include "kit/OMButton.h"
#include "kit/OMIconButton.h"
#include "kit/OMLayer.h"
#include "kit/OMMotion.h"
#include "platform/Appearance.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace ombrel;

TEST(OMVoiceBar, LevelFromDecibels)
{
    // The level is (dB + 50) / 50, held between 0 and 1. For -10 dB that is 40 / 50 = 0.8.
    const std::pair<float, double> cases[] = {
        {-60, 0},
        {-50, 0},
        {-25, 0.5},
        {-10, 0.8},
        {0, 1},
        {6, 1},
    };
    for (const auto& [db, level] : cases)
        EXPECT_NEAR(OMVoiceBar::level(db), level, 1e-6) << db;
}

TEST(OMVoiceBar, ClockText)
{
    // Fractions of a second are cut off and not rounded, so 9.9 reads 0:09. Minutes run on past 59
    // without an hours part: 4500 / 60 = 75.
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},
        {9.9, "0:09"},
        {65, "1:05"},
        {750, "12:30"},
        {3600, "60:00"},
        {4500, "75:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(OMVoiceBar::clockText(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(OMVoiceBar, BarsGrowFromTheMiddleAndFadeTowardsTheOldest)
{
    // The last level is the newest. A bar is 26 px high times its level and centred on y = 20, so
    // 0.5 gives 13 px starting at 20 - 6.5 = 13.5. The quiet 0.04 would give 1.04 px and is raised
    // to 3.
    std::vector<double> levels(4, 0.04);
    levels[3] = 1.0;
    levels[2] = 0.5;
    const auto layout = OMVoiceBar::layoutFor(QRectF(0, 0, 300, 40), 158, levels);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->dot, QRectF(12, 16, 8, 8));
    // right = 146, step = (146 - 26) / 4 = 30, width 15.
    ASSERT_EQ(layout->bars.size(), 4u);
    EXPECT_EQ(layout->bars[0], QRectF(26, 18.5, 15, 3)); // at least 3 high
    EXPECT_EQ(layout->bars[2], QRectF(86, 13.5, 15, 13));
    EXPECT_EQ(layout->bars[3], QRectF(116, 7, 15, 26));
    EXPECT_NEAR(layout->opacities[0], 0.35, 1e-12);
    EXPECT_NEAR(layout->opacities[3], 1.0, 1e-12);
    // Thin steps keep bars 2 px wide.
    EXPECT_EQ(OMVoiceBar::layoutFor(QRectF(0, 0, 300, 40), 60, std::vector<double>(30, 0.5))
                  ->bars[0]
                  .width(),
        2);
    // No room left of the clock: nothing is laid out.
    EXPECT_FALSE(OMVoiceBar::layoutFor(QRectF(0, 0, 300, 40), 38, levels));
    EXPECT_TRUE(OMVoiceBar::layoutFor(QRectF(0, 0, 300, 40), 38.5, levels));
}

TEST(OMVoiceBar, PushScrollsLeftAndClampsLevels)
{
    OMVoiceBar bar(4);
    bar.resize(320, 40);
    bar.push(0.7);
    bar.push(5);
    bar.push(-1);
    // Three pushes into four places keep one of the starting values of 0.04. 5 is cut to 1.0, and
    // -1 is raised to 0.04, the same floor that silence has.
    EXPECT_EQ(bar.levels(), (std::vector<double> {0.04, 0.7, 1.0, 0.04}));
    EXPECT_EQ(bar.height(), 40);
}

TEST(OMVoiceBar, ButtonsReportAndStopTheClock)
{
    OMVoiceBar plain(28);
    // Without a title for it the done button does not exist, so callers have to check for null.
    EXPECT_EQ(plain.doneButton(), nullptr);
    EXPECT_EQ(plain.stopButton()->diameter(), 28);

    OMVoiceBar bar(32, QStringLiteral("Done"));
    ASSERT_NE(bar.doneButton(), nullptr);
    EXPECT_EQ(bar.doneButton()->text(), QStringLiteral("Done"));
    bar.resize(360, 40);
    bar.show();
    int stops = 0, dones = 0;
    bar.onStop = [&] { ++stops; };
    bar.onDone = [&] { ++dones; };
    bar.start();
    EXPECT_TRUE(bar.isClockRunning());
    bar.stopButton()->click();
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(bar.isClockRunning());
    bar.start();
    bar.doneButton()->click();
    EXPECT_EQ(dones, 1);
    EXPECT_FALSE(bar.isClockRunning());
    // Controls sit at the trailing edge, the clock 10 px before them.
    EXPECT_EQ(bar.doneButton()->parentWidget()->geometry().right(), 360 - 6 - 1);
    EXPECT_EQ(bar.clockLabel()->geometry().right() + 1 + 10,
        bar.doneButton()->parentWidget()->geometry().left());
}

TEST(OMVoiceBar, ClockRunsFromStartAndPulsesTheDot)
{
    OMTestClock clock;
    OMMotion::setClock(&clock);
    Appearance::shared().overrideReduceMotion(false);
    {
        OMVoiceBar bar(28);
        bar.resize(320, 40);
        bar.show();
        bar.push(0.9);
        bar.start();
        // The level of 0.9 pushed before start() must be gone, or a new recording would open with
        // bars of the previous one.
        EXPECT_EQ(bar.levels(), std::vector<double>(28, 0.04));
        EXPECT_EQ(bar.clockLabel()->text(), QStringLiteral("0:00"));
        OMLayer* dot = OMMotion::layer(bar.dot());
        ASSERT_NE(dot, nullptr);
        EXPECT_TRUE(dot->animationKeys().contains(QStringLiteral("om.pulse")));
        // Moving the test clock does not repaint the label by itself, so the next line waits for
        // the bar to pick up the time. 65.2 seconds read as 1:05.
        clock.advance(65.2);
        EXPECT_TRUE(test::waitUntil([&] { return bar.clockLabel()->text() == "1:05"; }));
        bar.finishClock();
        EXPECT_FALSE(dot->animationKeys().contains(QStringLiteral("om.pulse")));
        // A fresh start resets the clock.
        bar.start();
        EXPECT_EQ(bar.clockLabel()->text(), QStringLiteral("0:00"));
    }
    Appearance::shared().overrideReduceMotion(std::nullopt);
    OMMotion::setClock(nullptr);
}

TEST(OMVoiceBar, ReduceMotionMovesBarsAtOnceAndKeepsTheDotSteady)
{
    Appearance::shared().overrideReduceMotion(true);
    OMVoiceBar bar(4);
    bar.resize(320, 40);
    bar.show();
    bar.start();
    const OMLayer* dot = OMMotion::layer(bar.dot());
    // A dot without a layer counts as steady too, because no animation can then be attached to it.
    EXPECT_TRUE(!dot || !dot->animationKeys().contains(QStringLiteral("om.pulse")));
    bar.push(1.0);
    // Computes the final layout from the bar's own size, clock position and levels. Equal frames
    // straight after push() show that nothing is still on its way.
    const auto expected
        = OMVoiceBar::layoutFor(QRectF(bar.rect()), bar.clockLabel()->geometry().x(), bar.levels());
    ASSERT_TRUE(expected);
    EXPECT_EQ(bar.barFrames(), expected->bars);
    Appearance::shared().overrideReduceMotion(std::nullopt);
}
