/*
 * Checks a capture session that stitches a long page from overlapping window grabs, along with the
 * outline board on which a part of the window is picked. A fake world of callbacks stands in for
 * the screen, pointer, wheel and clock, so the tests push frames through take() and wheel ticks
 * through scrollTick() and then read status, mood and notches. The order that matters is to set up
 * the fake and the window, call make(), then goPressed(), then feed frames; a second goPressed(),
 * finish() or cancelPressed() ends the capture. The session reports back through one callback,
 * which the fixture records in doneCalls and result. The last tests use the board and its frame
 * arithmetic without a session.
 */
#include "kit/OMSegmented.h"
#include "overlays/CaptureOutline.h"
#include "overlays/ScrollCaptureSession.h"
#include "platform/Appearance.h"
#include "platform/ScreenSpace.h"

#include <QCheckBox>
#include <QImage>
#include <gtest/gtest.h>

#include <random>

namespace ombrel {
namespace {

// A page of noise rows and the window's view of it from `offset`, `height` rows high.
QImage page(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The seed is fixed so that repeated runs build the same page, and a failure can be
    // reproduced.
    std::mt19937 random(17);
    std::uniform_int_distribution<int> grey(0, 255);
    for (int y = 0; y < height; ++y) {
        for (int b = 0; b < 16; ++b) {
            const int v = grey(random);
            // Multiplying before dividing lets the 16 blocks cover the width without gaps even
            // when it doesn't divide evenly. At width 200, the first block is columns 0 to 11, the
            // second 12 to 24, and the last ends at 199.
            for (int x = b * width / 16; x < (b + 1) * width / 16; ++x)
                image.setPixel(x, y, qRgb(v, v, v));
        }
    }
    return image;
}

QImage view(const QImage& page, int offset, int height = 400)
{
    // The view must lie inside the page, because QImage::copy fills whatever is outside with blank
    // pixels. For a page 6000 rows high and the default height, the largest usable offset is 5600.
    return page.copy(0, offset, page.width(), height);
}

// The session's world with nothing real in it: grabs fail unless a frame is waiting, timers
// never tick by themselves, and the clock is set by hand.
struct FakeWorld {
    // In seconds, while the intervals below are in milliseconds.
    double now = 1000;
    std::vector<QImage> frames; // the next grabs, front first
    std::vector<QPointF> pointerMoves;
    // Empty until the session first moves the pointer. Tests overwrite it to act as a user who
    // moves the mouse away.
    std::optional<QPointF> pointerAt;
    int notches = 0;
    int activations = 0;
    int kept = 0;
    bool canScroll = true;
    double scale = 1;

    // The callbacks hold a pointer to this object, so it must stay where it is and outlive the
    // session that uses them.
    ScrollCaptureSession::World world()
    {
        ScrollCaptureSession::World w;
        // Nothing is awaited in the body, so a grab finishes in one go. That lets a test queue a
        // frame, press Start and look at the stitched height on the next line.
        w.grab = [this](ScreenSource::Window, QSize) -> QCoro::Task<QImage> {
            // A null image is how a failed grab looks to the session.
            if (frames.empty())
                co_return QImage();
            QImage next = frames.front();
            frames.erase(frames.begin());
            co_return next;
        };
        w.keepWindow = [this](const ScreenSource::Window&) {
            ++kept;
            return std::shared_ptr<void>();
        };
        w.scale = [this](const ScreenSource::Window&) { return scale; };
        w.canScroll = [this] { return canScroll; };
        w.movePointer = [this](QPointF at) {
            pointerMoves.push_back(at);
            pointerAt = at;
        };
        w.pointer = [this] { return pointerAt; };
        w.scrollDown = [this](int n) { notches += n; };
        w.activate = [this](const ScreenSource::Window&) { ++activations; };
        w.now = [this] { return now; };
        // An hour is far longer than a test runs, so frames and wheel ticks come only from the
        // test's own calls and can be counted exactly.
        w.grabIntervalMs = 3600 * 1000;
        w.scrollIntervalMs = 3600 * 1000;
        return w;
    }
};

class ScrollCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Appearance::shared().overrideReduceMotion(true);
        // One screen, 1080 high with 1050 usable. The full height turns y around: a window 50 from
        // the top and 600 high has its bottom at 1080 - 50 - 600 = 430. The usable height is what
        // the panel is placed against.
        ScreenSpace::overrideForTesting(std::vector<ScreenSpace::Screen> {
            {QStringLiteral("one"), QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1050)}});
        window.windowID = 42;
        window.frame = QRect(100, 50, 800, 600);
        window.ownerPID = 4242;
    }
    void TearDown() override
    {
        // The session goes first, while the overrides it was built under still hold. The overrides
        // are shared by the whole process and would leak into later tests if they weren't lifted.
        session.reset();
        ScreenSpace::overrideForTesting(std::nullopt);
        Appearance::shared().overrideReduceMotion(std::nullopt);
    }

    // Changes to the window or the fake that a session should start with must be made before this
    // call. Calling it again replaces the session but keeps doneCalls, result and the fake's
    // counters, so tests that loop over both modes must reset them or compare with an earlier
    // value.
    ScrollCaptureSession& make(bool scrollForMe = false)
    {
        session = std::make_unique<ScrollCaptureSession>(
            window, QStringLiteral("Pages"),
            [this](std::optional<QImage> picture) {
                ++doneCalls;
                result = picture;
            },
            fake.world());
        session->begin();
        if (scrollForMe)
            session->autoScroll()->setChecked(true);
        return *session;
    }

    ScreenSource::Window window;
    // Declared before the session so that it is destroyed after it; the session's callbacks point
    // into it.
    FakeWorld fake;
    std::unique_ptr<ScrollCaptureSession> session;
    int doneCalls = 0;
    // Empty both before the callback and after a callback without a picture. Only doneCalls tells
    // the two apart.
    std::optional<QImage> result;
    const QImage long_ = page(200, 6000);
};

TEST_F(ScrollCaptureTest, StartsWithTheWholeWindowAndTurnsStartIntoDone)
{
    ScrollCaptureSession& s = make();
    EXPECT_EQ(s.heading(), "Capture a long page");
    EXPECT_EQ(
        s.status(), "The outlined window is what gets captured. Press Start, then scroll down.");
    EXPECT_EQ(s.goLabel(), "Start");
    EXPECT_FALSE(s.progressShown());
    // The window (100, 50, 800, 600 from the top) in screen space, y up from the bottom.
    EXPECT_EQ(s.outline()->windowFrame(), QRectF(100, 430, 800, 600));
    EXPECT_EQ(s.outline()->board()->labelText(), "Pages");
    // The panel's lower right corner sits 20 points inside the visible area.
    EXPECT_EQ(s.frameGeometry().right() + 1, 1920 - 20);
    // QRect::bottom() is the last row inside the rectangle, one less than the edge, hence the + 1.
    // The edge is measured from the usable 1050, not the full 1080.
    EXPECT_EQ(s.frameGeometry().bottom() + 1, 1050 - 20);

    // No frame is waiting, so the first grab fails. Capturing starts all the same, and progress
    // reads one screen with nothing stitched.
    s.goPressed();
    EXPECT_TRUE(s.capturing());
    EXPECT_EQ(s.heading(), "Capturing");
    EXPECT_EQ(s.goLabel(), "Done");
    EXPECT_EQ(s.status(), "Start scrolling down.");
    EXPECT_EQ(s.progress(), "Captured so far: 1 screen");
    EXPECT_TRUE(s.choice()->isHidden());
    EXPECT_EQ(s.outline()->board()->labelText(), "Capturing Pages…");
    EXPECT_EQ(fake.kept, 1);
}

TEST_F(ScrollCaptureTest, DoneBeforeAnyFrameHandsOverNothingAndOnlyOnce)
{
    ScrollCaptureSession& s = make();
    s.goPressed();
    // The same button now means Done. With nothing stitched, the callback still comes, but without
    // a picture.
    s.goPressed();
    EXPECT_EQ(doneCalls, 1);
    EXPECT_FALSE(result);
    EXPECT_FALSE(s.isVisible());
    EXPECT_FALSE(s.outline()->isVisible());
    // The session has ended, so neither a late cancel nor a late finish may reach the callback
    // again.
    s.cancelPressed();
    s.finish();
    EXPECT_EQ(doneCalls, 1);
}

TEST_F(ScrollCaptureTest, CancelHandsOverNothingEvenAfterFrames)
{
    ScrollCaptureSession& s = make();
    s.goPressed();
    s.take(view(long_, 0));
    // By now there are 500 rows to hand over, so the empty result below comes from the cancel and
    // not from a lack of frames.
    s.take(view(long_, 100));
    s.cancelPressed();
    EXPECT_EQ(doneCalls, 1);
    EXPECT_FALSE(result);
    EXPECT_FALSE(s.capturing());
}

TEST_F(ScrollCaptureTest, CoachesWhenNothingMovesAfterTheSeventhStillFrame)
{
    for (bool scrollForMe : {false, true}) {
        ScrollCaptureSession& s = make(scrollForMe);
        s.goPressed();
        const QString started
            = scrollForMe ? "Scrolling for you. Keep the pointer still." : "Start scrolling down.";
        EXPECT_EQ(s.status(), started);
        // The first frame has nothing to be compared with, so it doesn't count as still. The count
        // starts with the next one.
        s.take(view(long_, 0));
        for (int still = 1; still <= 6; ++still)
            s.take(view(long_, 0));
        EXPECT_EQ(s.status(), started) << "six still frames";
        s.take(view(long_, 0));
        EXPECT_EQ(s.status(),
            scrollForMe ? "The page isn't moving. Is the pointer over it?"
                        : "Start scrolling down. Nothing has moved yet.");
        EXPECT_EQ(s.mood(), ScrollCaptureSession::Mood::working);
        if (scrollForMe) {
            // The wheel stops turning over a page that does not move.
            const int before = fake.notches;
            // At 15 pixels a tick, 20 ticks would otherwise give 5 notches of 60.
            for (int i = 0; i < 20; ++i)
                s.scrollTick();
            EXPECT_EQ(fake.notches, before);
        }
        // A page that never moved is not taken for one that reached its end, even when scrolling
        // for the user. In the second round this also shows that replacing a running session
        // doesn't call back.
        EXPECT_EQ(doneCalls, 0);
    }
}

TEST_F(ScrollCaptureTest, AfterScrollingStopsItPausesOrFinishesByItself)
{
    for (bool scrollForMe : {false, true}) {
        // The counter outlives the session of the previous round.
        doneCalls = 0;
        ScrollCaptureSession& s = make(scrollForMe);
        s.goPressed();
        s.take(view(long_, 0));
        s.take(view(long_, 100));
        EXPECT_EQ(s.status(),
            scrollForMe ? "Scrolling for you. It stops at the bottom." : "Good speed, keep going.");
        EXPECT_EQ(s.mood(), ScrollCaptureSession::Mood::good);
        for (int still = 1; still <= 5; ++still)
            s.take(view(long_, 100));
        EXPECT_EQ(doneCalls, 0);
        // The sixth still frame decides. Once the page has moved, stillness means the bottom when
        // we turn the wheel, but may be just a rest when the user does.
        s.take(view(long_, 100));
        if (scrollForMe) {
            EXPECT_EQ(doneCalls, 1);
            ASSERT_TRUE(result);
            // The first view gives 400 rows and the second adds the 100 it moved; the still frames
            // add none.
            EXPECT_EQ(result->height(), 500);
        } else {
            EXPECT_EQ(doneCalls, 0);
            EXPECT_EQ(s.status(), "Paused. Keep scrolling, or press Done if that's the end.");
            EXPECT_EQ(s.mood(), ScrollCaptureSession::Mood::quiet);
        }
    }
}

TEST_F(ScrollCaptureTest, ALostFrameKeepsItsMessageForTwoSeconds)
{
    for (bool scrollForMe : {false, true}) {
        ScrollCaptureSession& s = make(scrollForMe);
        s.goPressed();
        s.take(view(long_, 0));
        s.take(view(long_, 380)); // further than nine tenths of the band
        const QString lost = scrollForMe
            ? "Lost its place. Scroll up a little."
            : "Too fast, so a bit was missed. Scroll back up a little, then go slower.";
        EXPECT_EQ(s.status(), lost);
        EXPECT_EQ(s.mood(), ScrollCaptureSession::Mood::problem);
        // Exactly two seconds is still within the hold, so a frame that fits again doesn't replace
        // the message. The extra hundredth below ends it.
        fake.now += 2;
        s.take(view(long_, 100));
        EXPECT_EQ(s.status(), lost) << "a move within two seconds";
        fake.now += 0.01;
        s.take(view(long_, 200));
        EXPECT_EQ(s.mood(), ScrollCaptureSession::Mood::good);
    }
}

TEST_F(ScrollCaptureTest, SpeedMessages)
{
    ScrollCaptureSession& s = make();
    s.goPressed();
    s.take(view(long_, 0));
    s.take(view(long_, 250)); // 250 of 400 rows
    EXPECT_EQ(s.status(), "Slow down a little, you're near the limit.");
    EXPECT_EQ(s.mood(), ScrollCaptureSession::Mood::warning);
    int offset = 250;
    for (int slow = 1; slow <= 4; ++slow) {
        // 15 of 400 rows is 3.75%. It takes five such frames in a row to bring the message, so a
        // short slow stretch passes without remark.
        offset += 15; // under 5% of the band
        s.take(view(long_, offset));
        EXPECT_NE(s.status(), "You can go faster.") << slow;
    }
    offset += 15;
    s.take(view(long_, offset));
    EXPECT_EQ(s.status(), "You can go faster.");
}

TEST_F(ScrollCaptureTest, NeverAsksToGoFasterWhileScrollingForYou)
{
    ScrollCaptureSession& s = make(true);
    s.goPressed();
    s.take(view(long_, 0));
    // Each step is 10 of 400 rows, or 2.5%, and eight of them go well past the five that would
    // prompt a user.
    for (int slow = 1, offset = 0; slow <= 8; ++slow)
        s.take(view(long_, offset += 10));
    EXPECT_EQ(s.status(), "Scrolling for you. Keep the pointer still.");
}

TEST_F(ScrollCaptureTest, OurOwnWheelNearTheLimitTurnsSlowerInsteadOfAskingTheUserToSlowDown)
{
    ScrollCaptureSession& s = make(true);
    s.goPressed();
    // 600 points high: 15 pixels a tick, a notch every fourth tick.
    for (int i = 0; i < 40; ++i)
        s.scrollTick();
    // 40 ticks of 15 pixels make 600, which is 10 notches of 60 with nothing left over to blur the
    // second count.
    EXPECT_EQ(fake.notches, 10);
    s.take(view(long_, 0));
    s.take(view(long_, 250)); // 250 of 400 rows
    EXPECT_EQ(s.status(), "Scrolling for you. It stops at the bottom.");
    EXPECT_EQ(s.mood(), ScrollCaptureSession::Mood::good);
    // Half the speed from now on: 7 pixels a tick.
    for (int i = 0; i < 60; ++i)
        s.scrollTick();
    // 15 halves to 7 in whole pixels, and 60 ticks of 7 make 420, or 7 notches. At the old speed
    // it would have been 15.
    EXPECT_EQ(fake.notches, 10 + 7);
}

TEST_F(ScrollCaptureTest, ShowsProgressInHalfScreens)
{
    struct Case {
        int stitched;
        int screen;
        const char* text;
    };
    // The ratio goes to the nearest half and never below one: 780 / 600 is 1.3 and shows 1.5,
    // while 420 / 600 is 0.7 and shows 1 instead of 0.5. A screen height of zero must also give
    // one screen, not a division by zero.
    const Case cases[] = {
        {600, 600, "Captured so far: 1 screen"},
        {780, 600, "Captured so far: 1.5 screens"}, // 1.3 screens
        {1320, 600, "Captured so far: 2 screens"}, // 2.2 screens
        {420, 600, "Captured so far: 1 screen"}, // under three quarters
        {500, 0, "Captured so far: 1 screen"},
        {1450, 400, "Captured so far: 3.5 screens"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrollCaptureSession::progressText(c.stitched, c.screen), c.text) << c.stitched;
}

TEST_F(ScrollCaptureTest, ScrollStepFollowsTheAreasHeight)
{
    // The step is a fortieth of the height, cut to a whole number and kept between 6 and 40. So
    // 300 gives 7 from 7.5, 100 is raised from 2 to 6, and 2000 is lowered from 50 to 40.
    const std::pair<double, int> cases[] = {{800, 20}, {100, 6}, {2000, 40}, {300, 7}};
    for (const auto& [height, step] : cases)
        EXPECT_EQ(ScrollCaptureSession::scrollStep(height), step) << height;
}

TEST_F(ScrollCaptureTest, ScrollingForYouPutsThePointerOnThePageAndTurnsTheWheelSteadily)
{
    ScrollCaptureSession& s = make(true);
    s.goPressed();
    ASSERT_EQ(fake.pointerMoves.size(), 1u);
    // The middle of the window, in Qt's coordinates.
    EXPECT_EQ(fake.pointerMoves.front(), QPointF(500, 350));
    // 600 points high: 15 pixels a tick, a notch of 60 pixels every fourth tick.
    for (int i = 0; i < 40; ++i)
        s.scrollTick();
    EXPECT_EQ(fake.notches, 10);

    // The pointer leaves the page: no more wheel, and the user is told.
    fake.pointerAt = QPointF(1500, 900);
    // The window ends at x 900 and y 650, so the pointer is well outside. This tick notices it,
    // and the 40 after it would have added 10 notches.
    s.scrollTick();
    for (int i = 0; i < 40; ++i)
        s.scrollTick();
    EXPECT_EQ(fake.notches, 10);
    EXPECT_FALSE(s.scrollsForYou());
    EXPECT_EQ(s.mood(), ScrollCaptureSession::Mood::quiet);
}

TEST_F(ScrollCaptureTest, ScrollForMeIsOffWhereInputCannotBePosted)
{
    // Set before make(), since the session is expected to have the checkbox disabled from the
    // start.
    fake.canScroll = false;
    EXPECT_FALSE(make().autoScrollEnabled());
}

TEST_F(ScrollCaptureTest, AChosenPartIsCutOutOfEveryGrab)
{
    // Two pixels to a point. Here the window's frame and the grabs are in pixels, while the board
    // and the chosen part are in points.
    fake.scale = 2;
    window.frame = QRect(200, 100, 1600, 1200); // 800 x 600 points
    ScrollCaptureSession& s = make();
    s.choice()->select(1, false);
    s.choiceChanged(1);
    EXPECT_EQ(
        s.status(), "Drag a box over the part that scrolls, like the page without its sidebar.");
    OutlineView* board = s.outline()->board();
    ASSERT_TRUE(board->choosing());
    // The board reaches 6 points beyond the window on each side, so the 6 is taken off again to
    // give a part at (100, 50), 300 points each way.
    board->press(QPointF(6 + 100, 6 + 50));
    board->drag(QPointF(6 + 400, 6 + 350));
    board->release();
    ASSERT_EQ(s.part(), QRectF(100, 50, 300, 300));
    EXPECT_EQ(s.status(), "Only the outlined part gets captured. Press Start, then scroll down.");
    EXPECT_EQ(board->labelText(), "This part of Pages");

    QImage frame(1600, 1200, QImage::Format_RGB32);
    frame.fill(Qt::white);
    frame.setPixel(200, 100, qRgb(255, 0, 0)); // the part's top-left pixel
    // Queued before Start, because the first grab is made as soon as it is pressed.
    fake.frames.push_back(frame);
    s.goPressed();
    // 300 points at scale 2 are 600 rows.
    EXPECT_EQ(s.stitcher().height(), 600);
    s.finish();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), QSize(600, 600));
    // The rest of the frame is white, so a cut that is off by a single pixel would miss the red
    // one.
    EXPECT_EQ(result->pixel(0, 0), qRgb(255, 0, 0));
}

TEST_F(ScrollCaptureTest, ATooSmallBoxGoesBackToTheWholeWindow)
{
    ScrollCaptureSession& s = make();
    s.choice()->select(1, false);
    s.choiceChanged(1);
    OutlineView* board = s.outline()->board();
    board->press(QPointF(50, 50));
    // The height alone would do, but both sides have to be large enough.
    board->drag(QPointF(150, 350)); // 100 x 300 points
    board->release();
    EXPECT_FALSE(s.part());
    EXPECT_EQ(s.status(),
        "That box was too small, so it's the whole window. Drag again to choose a part.");
    // The control goes back along with the part, so the panel doesn't claim a choice that was
    // dropped.
    EXPECT_EQ(s.choice()->selected(), 0);
    EXPECT_FALSE(board->choosing());
}

TEST(CaptureOutlineBoard, TakesOnlyBoxesLargerThan120PointsEachWay)
{
    struct Case {
        const char* what;
        // Both ends of the drag are in the board's coordinates, margin included. The expected part
        // is in the window's, 6 less each way.
        QPointF from;
        QPointF to;
        std::optional<QRectF> part;
    };
    // The view is 400 x 500 with the window inset 6 points.
    const Case cases[] = {
        {"a click", {100, 100}, {100, 100}, std::nullopt},
        {"121 by 121", {20, 30}, {141, 151}, QRectF(14, 24, 121, 121)},
        {"120 by 400", {20, 30}, {140, 430}, std::nullopt},
        {"dragged up and left", {300, 300}, {100, 50}, QRectF(94, 44, 200, 250)},
        {"out past the window's edge", {200, 200}, {900, 900}, QRectF(194, 194, 206, 306)},
        {"in the margin only", {1, 1}, {5, 300}, std::nullopt},
    };
    // A drag may run in either direction and is clipped to the window before its size is judged.
    // From (200, 200) to (900, 900) leaves 400 - 194 = 206 by 500 - 194 = 306, while a drag within
    // the margin is left with no width.
    for (const Case& c : cases) {
        OutlineView board(QStringLiteral("Pages"));
        board.resize(412, 512);
        std::vector<std::optional<QRectF>> picked;
        board.onPicked = [&](std::optional<QRectF> part) { picked.push_back(part); };
        board.setChoosing(true);
        board.press(c.from);
        board.drag(c.to);
        board.release();
        // A rejected box is reported too, as an empty part, so the listener hears of each finished
        // drag exactly once.
        ASSERT_EQ(picked.size(), 1u) << c.what;
        EXPECT_EQ(picked.front(), c.part) << c.what;
        EXPECT_EQ(board.part(), c.part) << c.what;
        EXPECT_FALSE(board.choosing()) << c.what;
    }
    // Not choosing: the mouse does nothing.
    OutlineView idle(QStringLiteral("Pages"));
    idle.resize(412, 512);
    int calls = 0;
    idle.onPicked = [&](std::optional<QRectF>) { ++calls; };
    idle.press({20, 20});
    idle.drag({300, 300});
    idle.release();
    EXPECT_EQ(calls, 0);
}

TEST(CaptureOutlineBoard, LabelAndDimmingFollowTheState)
{
    OutlineView board(QStringLiteral("Pages"));
    board.resize(412, 512);
    EXPECT_EQ(board.labelText(), "Pages");
    EXPECT_FALSE(board.dimAlpha());
    EXPECT_EQ(board.target(), QRectF(6, 6, 400, 500));

    board.setChoosing(true);
    EXPECT_EQ(board.labelText(), "Drag a box over the part to capture");
    EXPECT_EQ(board.dimAlpha(), 0.25);
    board.press({50, 60});
    board.drag({250, 260});
    // While dragging: the name, the box outlined, dimmed around it at 0.45.
    EXPECT_EQ(board.labelText(), "Pages");
    EXPECT_EQ(board.dimAlpha(), 0.45);
    EXPECT_EQ(board.target(), QRectF(50, 60, 200, 200));
    // The label sits 12 points in from the box's corner and moves with it.
    EXPECT_EQ(board.pillRect().topLeft(), QPointF(62, 72));
    board.release();
    EXPECT_EQ(board.labelText(), "This part of Pages");
    // The target stays in the board's coordinates, although the part itself is kept relative to
    // the window.
    EXPECT_EQ(board.target(), QRectF(50, 60, 200, 200));

    board.setCapturing(true);
    EXPECT_EQ(board.labelText(), "Capturing Pages…");
    EXPECT_EQ(board.dimAlpha(), 0.45);
    // Without a part, the target is the whole window again, and there is nothing around it to dim.
    board.setPart(std::nullopt);
    EXPECT_FALSE(board.dimAlpha()) << "capturing the whole window dims nothing";
}

TEST(CaptureOutlineFrame, ThePartIsMeasuredFromTheWindowsTopLeft)
{
    // The top edge is at 430 + 600 = 1030, which is where the part's y is counted down from.
    const QRectF window(100, 430, 800, 600); // screen space, y up
    EXPECT_EQ(CaptureOutline::captureFrame(window, std::nullopt), window);
    // 50 points in and 100 down from the top: its bottom lies 100 + 200 below the window's top.
    EXPECT_EQ(CaptureOutline::captureFrame(window, QRectF(50, 100, 300, 200)),
        QRectF(150, 1030 - 300, 300, 200));
}

} // namespace
} // namespace ombrel
