/*
 * Checks where the floating buttons go and when they show, first through the panel's static layout
 * functions and then on real panels placed on a made-up screen. Two coordinate systems meet here:
 * layout(), keptInside() and buttonsFrame() count y upwards from the bottom, while the buttons'
 * geometry() counts down from the panel's top, with toTopLeft() converting between them. The
 * fixture installs the made-up screen before a test builds its panel, since the panel's first
 * position comes from the free room.
 */
#include "app/FloatingButtonPanel.h"
#include "app/FloatingButton.h"

#include "platform/Defaults.h"
#include "platform/ScreenSpace.h"

#include <QMenu>

#include <gtest/gtest.h>

using namespace ombrel;
using Panel = FloatingButtonPanel;

namespace {

class FloatingButtonPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One 1920 x 1080 screen with a 40-pixel panel at the top: in screen space (y up) the
        // free room is (0, 0, 1920, 1040).
        ScreenSpace::overrideForTesting(std::vector<ScreenSpace::Screen> {
            {"one", QRect(0, 0, 1920, 1080), QRect(0, 40, 1920, 1040)}});
    }
    void TearDown() override { ScreenSpace::overrideForTesting(std::nullopt); }

    static void setSideBySide(bool on)
    {
        Defaults::standard().set(QString::fromLatin1(Panel::sideBySideKey), on);
    }
    // Belongs to the fixture, so it outlives the panels that the tests build with a pointer to it.
    QMenu menu;
};

} // namespace

TEST(FloatingButtonPanelLayout, FramesForBothLayoutsWithAndWithoutTheTimeLabel)
{
    struct Case {
        bool sideBySide, time;
        Panel::Layout expected;
    };
    // Frames in order: camera, recent, record, time label, whole size. Stacked, the gaps are 6:
    // recent starts at 56 + 6 = 62, record at 62 + 32 + 6 = 100, and the height is 132. The time
    // label adds 20 to the height; stacked, only record moves up to make room, while side by side
    // the whole row is raised above the label.
    const Case cases[] = {
        {false, false,
            {QRectF(0, 0, 56, 56), QRectF(12, 62, 32, 32), QRectF(12, 100, 32, 32),
                QRectF(1, 81, 54, 17), QSizeF(56, 132)}},
        {false, true,
            {QRectF(0, 0, 56, 56), QRectF(12, 62, 32, 32), QRectF(12, 120, 32, 32),
                QRectF(1, 101, 54, 17), QSizeF(56, 152)}},
        {true, false,
            {QRectF(0, 0, 56, 56), QRectF(62, 12, 32, 32), QRectF(100, 12, 32, 32),
                QRectF(1, 1, 130, 17), QSizeF(132, 56)}},
        {true, true,
            {QRectF(0, 20, 56, 56), QRectF(62, 32, 32, 32), QRectF(100, 32, 32, 32),
                QRectF(1, 1, 130, 17), QSizeF(132, 76)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Panel::layout(c.sideBySide, c.time), c.expected) << c.sideBySide << c.time;

    // Bottom-left content frames become Qt child frames: the camera sits at the bottom.
    EXPECT_EQ(Panel::toTopLeft(QRectF(0, 0, 56, 56), 132), QRect(0, 76, 56, 56));
    // The flip is height - (y + h): 132 - (100 + 32) = 0, so record ends up at the top.
    EXPECT_EQ(Panel::toTopLeft(QRectF(12, 100, 32, 32), 132), QRect(12, 0, 32, 32));
}

TEST(FloatingButtonPanelLayout, KeptInsideTheRoomWithTheUpperBoundWinning)
{
    const QRectF room(100, 50, 800, 600);
    struct Case {
        QPointF origin;
        QSizeF size;
        QPointF expected;
    };
    // The room spans x 100 to 900 and y 50 to 650. At the top right, x becomes 900 - 56 = 844 and
    // y 650 - 132 = 518. For the oversized panel the lower bounds would give (100, 50), but the
    // upper ones win: 900 - 1000 = -100 and 650 - 700 = -50.
    const Case cases[] = {
        {{300, 300}, {56, 132}, {300, 300}}, {{0, 0}, {56, 132}, {100, 50}},
        {{880, 600}, {56, 132}, {844, 518}}, // right and top edges pull it back in
        {{850, 300}, {132, 56}, {768, 300}}, // a wider layout at the right edge moves left
        {{0, 0}, {1000, 700}, {-100, -50}}, // larger than the room: right and top edges align
    };
    for (const Case& c : cases)
        EXPECT_EQ(Panel::keptInside(c.origin, c.size, room), c.expected);
    // A margin of 24 from the right and bottom edges: 1920 - 56 - 24 = 1840.
    EXPECT_EQ(Panel::firstFrame(QRectF(0, 0, 1920, 1040)), QRectF(1840, 24, 56, 132));
}

TEST(FloatingButtonPanelLayout, CameraTipFollowsStyleAndShortcut)
{
    // An empty shortcut leaves out the last sentence of the tip.
    EXPECT_EQ(Panel::cameraTip(CaptureStyle::onScreen, {}),
        "Click to capture your whole screen, then carry on in marking it on screen. Hover to "
        "pick a window or another screen.");
    EXPECT_EQ(Panel::cameraTip(CaptureStyle::miniPanel, "Ctrl+Shift+2"),
        "Click to capture your whole screen, then carry on in a Mini Panel beside your work. "
        "Hover to pick a window or another screen. Shortcut: Ctrl+Shift+2.");
}

// Hiding the buttons names the ways back that are there; with none, they stay.
TEST(FloatingButtonPanelLayout, HidingTheButtonsNamesTheWayBack)
{
    EXPECT_EQ(Panel::hiddenMessage(true, "Ctrl+Shift+2"),
        "Floating buttons hidden. To bring them back, click the Ombrel Capture icon in the tray "
        "and choose Show Floating Buttons. Ctrl+Shift+2 still captures.");
    EXPECT_EQ(Panel::hiddenMessage(true, {}),
        "Floating buttons hidden. To bring them back, click the Ombrel Capture icon in the tray "
        "and choose Show Floating Buttons.");
    // Without a tray icon, starting the program again is the way back, but it is offered only
    // together with a shortcut.
    EXPECT_EQ(Panel::hiddenMessage(false, "Ctrl+Shift+2"),
        "Floating buttons hidden. Ctrl+Shift+2 still captures; start Ombrel Capture again to "
        "bring them back.");
    EXPECT_EQ(Panel::hiddenMessage(false, {}), std::nullopt);
}

TEST_F(FloatingButtonPanelTest, FirstShownAtTheBottomRightOfTheFreeRoomWithItsButtons)
{
    Panel panel(&menu);
    panel.refreshButtonsShown();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.buttonsFrame(), QRectF(1840, 24, 56, 132));
    EXPECT_TRUE(panel.cameraButton()->isMain());
    EXPECT_FALSE(panel.recentButton()->isMain());
    // The camera is at the bottom, which in child coordinates is 132 - 56 = 76 from the top.
    EXPECT_EQ(panel.cameraButton()->geometry(), QRect(0, 76, 56, 56));
    EXPECT_EQ(panel.recordButton()->geometry(), QRect(12, 0, 32, 32));
    for (FloatingButton* b : {panel.cameraButton(), panel.recentButton(), panel.recordButton()})
        EXPECT_EQ(b->menu(), &menu);
    EXPECT_EQ(panel.recordButton()->accessibleLabel(), "Record your screen");
    EXPECT_EQ(panel.cameraButton()->spokenName(), "Capture screen");
    // Neither showing the panel nor clicking it should take the keyboard from the program the user
    // is working in.
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST_F(FloatingButtonPanelTest, SideBySideAtTheRightEdgeStaysInsideButDockedNeverMoves)
{
    Panel panel(&menu);
    panel.refreshButtonsShown();
    setSideBySide(true);
    panel.layOutButtons();
    // Left at x 1840, a panel 132 wide would end at 1972, beyond the screen, so it moves left to
    // 1788.
    EXPECT_EQ(panel.buttonsFrame(), QRectF(1920 - 132, 24, 132, 56));

    // Docked: the size follows the layout but the panel is not pulled back into the room.
    ScreenSpace::current().place(&panel, QRectF(1900, 24, 132, 56));
    panel.setDockedInBar(true);
    setSideBySide(false);
    panel.layOutButtons();
    // Still at x 1900 and so reaching to 1956, past the edge at 1920: while docked, the size
    // changes and the origin does not.
    EXPECT_EQ(panel.buttonsFrame(), QRectF(1900, 24, 56, 132));
}

TEST_F(FloatingButtonPanelTest, TimeLabelMovesRecordUpAndSitsBetweenRecentAndRecord)
{
    Panel panel(&menu);
    const QRectF before = panel.buttonsFrame();
    const int recordTop = panel.recordButton()->geometry().top();
    const int recentBottom = panel.recentButton()->geometry().bottom();
    panel.setTimeShowing(true);
    // isVisibleTo() asks about the label's own state, so the answer does not depend on the panel
    // being on screen.
    EXPECT_TRUE(panel.timeLabel()->isVisibleTo(&panel));
    EXPECT_EQ(panel.buttonsFrame().height(), before.height() + 20);
    // With y counted upwards, topLeft() holds the smallest y, which is the bottom edge on screen;
    // it stays while the height grows.
    EXPECT_EQ(panel.buttonsFrame().topLeft(), before.topLeft()); // grows upwards
    // From the panel's bottom the Record button is 20 points higher; from its top unchanged.
    EXPECT_EQ(panel.recordButton()->geometry().top(), recordTop);
    // 32 is the button's height, so this is the distance from the panel's bottom to the button's
    // lower edge, the same 120 as in the layout table.
    EXPECT_EQ(panel.height() - panel.recordButton()->geometry().top() - 32, 120);
    const QRect label = panel.timeLabel()->geometry();
    EXPECT_GT(label.top(), panel.recordButton()->geometry().bottom());
    EXPECT_LT(label.bottom(), panel.recentButton()->geometry().top());
    // Recent has not moved on screen; its child coordinate grows by 20 because the panel's top
    // rose by 20.
    EXPECT_EQ(panel.recentButton()->geometry().bottom(), recentBottom + 20);
    panel.setTimeShowing(false);
    EXPECT_FALSE(panel.timeLabel()->isVisibleTo(&panel));
    EXPECT_EQ(panel.buttonsFrame(), before);
}

TEST_F(FloatingButtonPanelTest, HiddenFromTheMenuOrDockedKeepsThePanelOut)
{
    Panel panel(&menu);
    panel.refreshButtonsShown();
    EXPECT_TRUE(panel.isVisible());
    panel.toggleFloatingButtons();
    EXPECT_TRUE(Panel::hiddenByUser());
    EXPECT_FALSE(panel.isVisible());

    // Being hidden by the user and being docked are separate reasons to stay out of sight, and the
    // panel shows when neither holds. Undocking is followed by refreshButtonsShown() before
    // visibility is checked.
    panel.setDockedInBar(true);
    panel.toggleFloatingButtons(); // shown again by the user, but still docked
    EXPECT_FALSE(Panel::hiddenByUser());
    EXPECT_FALSE(panel.isVisible());
    panel.setDockedInBar(false);
    panel.refreshButtonsShown();
    EXPECT_TRUE(panel.isVisible());
}
