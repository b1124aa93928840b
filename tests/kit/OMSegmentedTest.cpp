/*
 * Checks how a segmented control keeps its selected index, its chosen button and its sliding pill
 * together. Most checks go through shownControl, because the pill has no rectangle until the
 * control has been laid out. A click goes on to onChange, while select() with an index moves the
 * pill, animated or not as its second argument and the reduced motion setting allow.
 */
#include "kit/OMSegmented.h"

#include "kit/OMMotion.h"
#include "platform/Appearance.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// Fixes the motion setting, so that the sliding tests do not depend on the desktop's own
// preference. The override is shared by the process, and std::nullopt lifts it after each test.
class OMSegmentedTest : public ::testing::Test {
protected:
    void SetUp() override { Appearance::shared().overrideReduceMotion(false); }
    void TearDown() override { Appearance::shared().overrideReduceMotion(std::nullopt); }
};

// A control laid out and shown, so segments have their places.
std::unique_ptr<OMSegmented> shownControl(const QStringList& titles, int selected = 0)
{
    auto control = std::make_unique<OMSegmented>(titles, std::nullopt, selected);
    control->resize(300, 30);
    control->show();
    // Layout may need the event loop to run, so this waits for the pill's first rectangle, which
    // later comparisons take as their start.
    test::waitUntil([&] { return !control->pillRect().isNull(); });
    return control;
}

} // namespace

TEST_F(OMSegmentedTest, ClickingASegmentSelectsItAndCallsOnChange)
{
    auto control = shownControl({"Small", "Medium", "Large"});
    std::vector<int> calls;
    control->onChange = [&](int index) { calls.push_back(index); };

    control->buttons()[2]->click();
    EXPECT_EQ(control->selected(), 2);
    // Clicking the chosen segment still reports it.
    control->buttons()[2]->click();
    EXPECT_EQ(calls, (std::vector<int> {2, 2}));
    // The tags run like the indexes, so exactly the button with tag 2 may be checked. The second
    // click must not have unchecked it.
    for (auto* button : control->buttons())
        EXPECT_EQ(button->isChecked(), button->tag() == 2);

    // Choosing in code moves the pill but does not call onChange.
    control->select(0, false);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(control->pillRect(), QRectF(control->buttons()[0]->geometry()));
}

TEST_F(OMSegmentedTest, PillSlidesWithOvershootUnlessMotionIsReduced)
{
    auto control = shownControl({"One", "Two"});
    const QRectF first = control->pillRect();
    EXPECT_EQ(first, QRectF(control->buttons()[0]->geometry()));
    // The pill sits inside the 2 px inset of the track.
    EXPECT_EQ(first.topLeft(), QPointF(2, 2));

    control->select(1, true);
    EXPECT_TRUE(control->isPillMoving());
    // Right after select() no frame of the animation has run: the pill is still at its old place
    // while pillTarget() already gives the new one.
    EXPECT_EQ(control->pillRect(), first);
    const QRectF target(control->buttons()[1]->geometry());
    EXPECT_EQ(control->pillTarget(), target);
    EXPECT_TRUE(test::waitUntil([&] { return !control->isPillMoving(); }));
    EXPECT_EQ(control->pillRect(), target);
    // The timing curve passes its end before settling.
    const QEasingCurve curve = OMSegmented::pillCurve();
    // Samples the curve at 101 points. A peak above 1 proves the overshoot, and the value of 1 at
    // the end proves that the pill still lands on its target.
    double peak = 0;
    for (int i = 0; i <= 100; ++i)
        peak = std::max(peak, curve.valueForProgress(i / 100.0));
    EXPECT_GT(peak, 1.0);
    EXPECT_NEAR(curve.valueForProgress(1.0), 1.0, 1e-9);

    Appearance::shared().overrideReduceMotion(true);
    control->select(0, true);
    EXPECT_FALSE(control->isPillMoving());
    EXPECT_EQ(control->pillRect(), first);
}

TEST_F(OMSegmentedTest, TitlesArePaddedOnceAndSymbolsAreOptional)
{
    OMSegmented control(
        {" Plain ", "Pin"}, std::vector<std::optional<QString>> {std::nullopt, "pin.fill"});
    // The title already has one space at each end and gets one more, which makes two. Selecting
    // away and back must not add further spaces.
    EXPECT_EQ(control.buttons()[0]->shownTitle(), QStringLiteral("  Plain  "));
    control.select(1, false);
    control.select(0, false);
    EXPECT_EQ(control.buttons()[0]->shownTitle(), QStringLiteral("  Plain  "));
    // A symbol widens its segment.
    OMSegmented textOnly({"Pin"});
    EXPECT_GT(control.buttons()[1]->sizeHint().width(), textOnly.buttons()[0]->sizeHint().width());
    EXPECT_EQ(control.height(), 30);
    // The 30 px track less its inset of 2 px above and below leaves 26.
    EXPECT_EQ(control.buttons()[0]->height(), 26);
}

TEST_F(OMSegmentedTest, AnIndexOutsideTheSegmentsLeavesThePillAndChoosesNone)
{
    auto control = shownControl({"A", "B"}, 1);
    const QRectF pill = control->pillRect();
    // With two segments the valid indexes are 0 and 1, so -1 and 2 are the nearest wrong ones on
    // each side.
    for (int bad : {-1, 2}) {
        control->select(bad, true);
        EXPECT_EQ(control->pillRect(), pill);
        for (auto* button : control->buttons())
            EXPECT_FALSE(button->isChosen());
    }
    // Setting the index directly neither moves the pill nor repaints the titles.
    control->select(1, false);
    // After this call selected() and the visible choice may differ, so code that wants the control
    // to show the new index has to use select().
    control->setSelected(0);
    EXPECT_EQ(control->pillRect(), pill);
    EXPECT_TRUE(control->buttons()[1]->isChosen());
}

TEST_F(OMSegmentedTest, PillFollowsResizingWithoutAnimating)
{
    auto control = shownControl({"A", "B", "C"}, 2);
    // The wider control gives the third segment a new place, and the pill has to jump there with
    // the layout instead of sliding after it.
    control->resize(450, 30);
    EXPECT_TRUE(test::waitUntil(
        [&] { return control->pillRect() == QRectF(control->buttons()[2]->geometry()); }));
    EXPECT_FALSE(control->isPillMoving());
}
