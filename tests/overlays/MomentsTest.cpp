/*
 * Checks the short-lived windows around a capture: the flying picture, pinned pictures and the
 * corner thumbnail. Geometry tests call the static functions directly, while the others show real
 * widgets and move a test clock to chosen moments. Expected frames are in screen space, where y
 * grows upwards from the bottom of the first screen, unlike Qt's own coordinates. Pins, flights,
 * the toast and the current thumbnail are reached through static functions, so the fixture has to
 * clear them away before it gives back the clock and the screen.
 */
#include "kit/ActionButton.h"
#include "kit/OMLayer.h"
#include "kit/OMMotion.h"
#include "kit/Toast.h"
#include "overlays/FlyingShot.h"
#include "overlays/PinnedShot.h"
#include "overlays/QuickThumb.h"
#include "platform/Appearance.h"
#include "platform/Compositor.h"
#include "platform/ScreenSpace.h"
#include "support/RoomTestSupport.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QVariant>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <vector>

namespace ombrel {
namespace momentstest {

// One screen 1440 x 900 with a 30-point panel at the top: in screen space its visible frame is
// (0, 0, 1440, 870).
const std::vector<ScreenSpace::Screen> oneScreen
    = {{QStringLiteral("main"), QRect(0, 0, 1440, 900), QRect(0, 30, 1440, 870)}};

QImage filled(int width, int height, QColor colour = QColor(40, 120, 200))
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Returns the first label with text, or an empty string when there is no toast.
QString toastText()
{
    QWidget* panel = Toast::panel();
    if (!panel)
        return {};
    const auto labels = panel->findChildren<QLabel*>();
    for (QLabel* label : labels)
        if (!label->text().isEmpty())
            return label->text();
    return {};
}

// Widgets released with deleteLater stay alive until their event is delivered. Sending just those
// events lets a QPointer show at once whether the window was really let go.
void deleteLaterNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Moments run on the test clock, on one known screen, with motion on unless a test says.
class MomentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock, motion setting and screen are replaced before a test shows anything, since
        // frames and timers are worked out from them.
        OMMotion::setClock(&clock);
        Appearance::shared().overrideReduceMotion(false);
        ScreenSpace::overrideForTesting(oneScreen);
    }
    void TearDown() override
    {
        // The order matters: closing starts fades and slides, the clock then runs them to their
        // end, and only after that can the deferred deletes be delivered. The clock is removed
        // last of these, as the animations depend on it.
        for (PinnedShot* panel : PinnedShot::pinned())
            panel->unpin();
        if (QuickThumb* thumb = QuickThumb::current())
            thumb->slideAway();
        clock.advance(10);
        deleteLaterNow();
        Toast::hideNow();
        OMMotion::setClock(nullptr);
        Appearance::shared().overrideReduceMotion(std::nullopt);
        Compositor::shared().override(std::nullopt);
        ScreenSpace::overrideForTesting(std::nullopt);
    }
    void still(bool on) { Appearance::shared().overrideReduceMotion(on); }
    static QRectF frameOf(const QWidget* window) { return ScreenSpace::current().frameOf(window); }

    OMTestClock clock;
};

// ---- flying shot

TEST(FlyingShotGeometry, FittedAndTheChatLandingInScreenSpace)
{
    // The picture is scaled to fit and centred: 200 x 100 becomes 100 x 50 with 25 free above and
    // below. An empty picture has no ratio, so the box itself is returned.
    EXPECT_EQ(FlyingShot::fitted({200, 100}, {0, 0, 100, 100}), QRectF(0, 25, 100, 50));
    EXPECT_EQ(FlyingShot::fitted({100, 400}, {10, 10, 100, 100}), QRectF(47.5, 10, 25, 100));
    EXPECT_EQ(FlyingShot::fitted({0, 100}, {5, 6, 70, 80}), QRectF(5, 6, 70, 80));
    // Left edge 60 left of the chat's middle, bottom 40 above its bottom (y up), aspect kept.
    EXPECT_EQ(FlyingShot::chatTarget({0, 0, 400, 300}, {1000, 100, 600, 800}),
        QRectF(1240, 140, 120, 90));
    // A start narrower than a point counts as one point wide.
    EXPECT_EQ(FlyingShot::chatTarget({0, 0, 0.5, 2}, {0, 0, 200, 200}), QRectF(40, 40, 120, 240));
}

TEST(FlyingShotGeometry, FrontWindowTakesTheFirstOrdinaryLargeWindowOfTheProcess)
{
    const ScreenSpace space(oneScreen);
    auto window = [](qint64 pid, QRect frame, bool normal = true, bool shown = true) {
        X11Desktop::Window w;
        w.processID = pid;
        w.frame = frame;
        w.isNormal = normal;
        w.isOnScreen = shown;
        return w;
    };
    // Each of the first five entries fails one condition. Two windows then qualify, and the one
    // nearer the front is taken although the other is larger.
    const std::vector<X11Desktop::Window> frontToBack = {
        window(7, {0, 0, 900, 700}), // another program
        window(42, {10, 10, 200, 400}), // not wider than 200
        window(42, {10, 10, 400, 150}), // not taller than 150
        window(42, {10, 10, 600, 500}, false), // a menu or palette
        window(42, {10, 10, 600, 500}, true, false), // minimised
        window(42, {100, 50, 800, 600}),
        window(42, {0, 0, 1000, 800}),
    };
    // Top-left (100, 50) on a 900-high first screen: its bottom is 900 - 50 - 600 up.
    EXPECT_EQ(FlyingShot::frontWindow(42, frontToBack, space), QRectF(100, 250, 800, 600));
    EXPECT_EQ(FlyingShot::frontWindow(5, frontToBack, space), std::nullopt);
    // Without a process there is nothing to match, so the result is empty rather than the front
    // window.
    EXPECT_EQ(FlyingShot::frontWindow(std::nullopt, frontToBack, space), std::nullopt);
}

TEST_F(MomentsTest, AFlightUnderReducedMotionOrFromASliverCallsDoneBeforeReturning)
{
    struct Case {
        bool reduce;
        QRectF from;
        // The first case has motion turned off; the others have a start or a target only a few
        // points across. In these cases the callback runs inside fly and no window is left behind.
        QRectF to;
    } cases[] = {
        {true, {0, 0, 300, 200}, {500, 500, 300, 200}},
        {false, {0, 0, 3, 200}, {500, 500, 300, 200}},
        {false, {0, 0, 300, 200}, {500, 500, 4, 2}},
    };
    for (const Case& c : cases) {
        still(c.reduce);
        int done = 0;
        FlyingShot::fly(filled(300, 200), c.from, c.to, 0.5, true, [&] { ++done; });
        EXPECT_EQ(done, 1);
        EXPECT_TRUE(FlyingShot::flights().isEmpty());
    }
}

TEST_F(MomentsTest, AFlightTravelsLandsCallsDoneThenFadesAndGoes)
{
    const QRectF from(100, 100, 300, 200);
    const QRectF to(900, 500, 150, 100);
    int done = 0;
    // The values are read inside the callback because the window starts to fade right after it. -1
    // stands for a flight that was already gone.
    qreal opacityAtDone = -1;
    bool flyingAtDone = false;
    FlyingShot::fly(filled(300, 200), from, to, 0.5, false, [&] {
        ++done;
        flyingAtDone = FlyingShot::flights().size() == 1;
        opacityAtDone
            = FlyingShot::flights().value(0) ? FlyingShot::flights()[0]->windowOpacity() : -1;
    });
    EXPECT_EQ(done, 0);
    ASSERT_EQ(FlyingShot::flights().size(), 1);
    // A QPointer turns null when the window is deleted, which the end of the test relies on.
    QPointer<QWidget> window = FlyingShot::flights().first();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(frameOf(window), from);
    const WindowPolicy::Options policy = WindowPolicy::options(window);
    EXPECT_EQ(policy.level, WindowPolicy::popUp);
    // A picture in flight must not take clicks or the focus from the windows it passes over.
    EXPECT_TRUE(policy.clickThrough);
    EXPECT_TRUE(policy.nonActivating);

    // Halfway in time, the test asks only for the direction of travel and the shrinking, so it
    // does not depend on the easing curve.
    clock.advance(0.25);
    const QRectF midway = frameOf(window);
    EXPECT_GT(midway.x(), from.x());
    EXPECT_LT(midway.width(), from.width());
    EXPECT_EQ(done, 0);
    // Frames come a sixtieth of a second apart: the last one falls just after the half second.
    clock.advance(0.3);
    EXPECT_EQ(done, 1);
    // It lands exactly on the target, still opaque: the caller's window shows under the fade.
    EXPECT_TRUE(flyingAtDone);
    EXPECT_DOUBLE_EQ(opacityAtDone, 1);
    EXPECT_EQ(frameOf(window), to);
    // This runs out the fade. The flight leaves the list first; the widget itself goes with the
    // deferred delete below.
    clock.advance(0.25);
    EXPECT_TRUE(FlyingShot::flights().isEmpty());
    deleteLaterNow();
    EXPECT_FALSE(window);
    EXPECT_EQ(done, 1);
}

// ---- pinned pictures

TEST(PinnedShotGeometry, SizeAndCascadeFromTheFreeAreasTopRight)
{
    // The width is the smallest of the picture's own, 460 and 0.4 of the free width: 0.4 * 1440 =
    // 576 leaves the cap of 460, while 0.4 * 1000 = 400 is below it. The height follows the
    // picture's ratio.
    struct Size {
        QSizeF picture;
        qreal freeWidth;
        QSizeF pinned;
    } sizes[] = {
        {{3000, 1500}, 1440, {460, 230}},
        {{300, 300}, 1440, {300, 300}},
        {{3000, 1500}, 1000, {400, 200}},
    };
    for (const Size& c : sizes)
        EXPECT_EQ(PinnedShot::pinnedSize(c.picture, {0, 0, c.freeWidth, 800}), c.pinned);

    const QRectF free(0, 0, 1440, 870);
    const QRectF first = PinnedShot::pinnedFrame({3000, 1500}, free, 0);
    EXPECT_EQ(first, QRectF(1440 - 460 - 40, 870 - 230 - 40, 460, 230));
    // With y upwards, minus 28 both ways is a step to the left and down. The seventh picture
    // starts again at the first place, so a long row does not wander off the screen.
    EXPECT_EQ(PinnedShot::pinnedFrame({3000, 1500}, free, 1), first.translated(-28, -28));
    EXPECT_EQ(PinnedShot::pinnedFrame({3000, 1500}, free, 6), first);
}

TEST(PinnedShotGeometry, ScrollStepsAndResizingLimits)
{
    struct Scroll {
        qreal dy;
        // These cases fit half a percent for each point, capped at ten: 10 points give 1.05, 20
        // give 1.1 and so do 50. No movement gives no factor, which differs from a factor of 1.
        std::optional<qreal> factor;
    } scrolls[] = {{50, 1.1}, {-50, 0.9}, {0, std::nullopt}, {10, 1.05}, {-10, 0.95}, {20, 1.1}};
    for (const Scroll& c : scrolls) {
        const std::optional<qreal> factor = PinnedShot::scrollFactor(c.dy);
        ASSERT_EQ(factor.has_value(), c.factor.has_value()) << c.dy;
        if (factor) {
            EXPECT_DOUBLE_EQ(*factor, *c.factor) << c.dy;
        }
    }
    // A mouse wheel's notch is one 10 % step.
    const QWheelEvent notch(QPointF(), QPointF(), QPoint(), QPoint(0, 120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    EXPECT_DOUBLE_EQ(*PinnedShot::scrollFactor(PinnedShot::scrollPoints(notch)), 1.1);

    const QRectF frame(100, 100, 400, 200);
    // The second argument is height over width. The centre (300, 200) stays: 440 x 220 around it
    // starts at (80, 90).
    EXPECT_EQ(PinnedShot::resized(frame, 0.5, 1.1, 1440), QRectF(80, 90, 440, 220));
    // The limits apply to the width: at least 120, and at most 0.9 of the screen's width, here
    // 1296. Without a known screen the upper limit is 1800.
    EXPECT_EQ(PinnedShot::resized(frame, 0.5, 0.1, 1440).width(), 120);
    EXPECT_EQ(PinnedShot::resized(frame, 0.5, 5, 1440).width(), 0.9 * 1440);
    EXPECT_EQ(PinnedShot::resized(frame, 0.5, 10, std::nullopt).width(), 1800);
    EXPECT_EQ(PinnedShot::resized(frame, 0.5, 5, 1440).center(), frame.center());

    // Dragging an edge keeps the aspect ratio and the edges across from it (Qt's coordinates).
    struct Edge {
        Qt::Edges edges;
        QPointF moved;
        QRect result;
    } edges[] = {
        {Qt::RightEdge, {100, 0}, {100, 100, 500, 250}},
        {Qt::LeftEdge, {100, 0}, {200, 100, 300, 150}},
        {Qt::TopEdge, {0, -50}, {100, 50, 500, 250}},
        {Qt::BottomEdge | Qt::RightEdge, {-1000, 0}, {100, 100, 120, 60}},
        {Qt::RightEdge, {400, 0}, {100, 100, 600, 300}}, // the widest allowed here
    };
    for (const Edge& c : edges)
        EXPECT_EQ(
            PinnedShot::edgeResized({100, 100, 400, 200}, c.edges, c.moved, 0.5, 600), c.result);
}

TEST_F(MomentsTest, PinningShowsThePanelAtOnceWithoutAStartAndSaysHowToPutItAway)
{
    const int before = PinnedShot::count();
    // A null image pins nothing and must not use up a place in the cascade.
    EXPECT_EQ(PinnedShot::pin(QImage()), nullptr);
    EXPECT_EQ(PinnedShot::count(), before);

    PinnedShot* first = PinnedShot::pin(filled(3000, 1500));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    // The absolute frames in this test hold only if no other picture is pinned beforehand; the
    // fixture's clean-up takes care of that.
    EXPECT_EQ(frameOf(first), QRectF(940, 600, 460, 230));
    EXPECT_EQ(toastText(), PinnedShot::pinnedText);
    const WindowPolicy::Options policy = WindowPolicy::options(first);
    EXPECT_EQ(policy.level, WindowPolicy::floating);
    EXPECT_TRUE(policy.nonActivating);
    EXPECT_TRUE(policy.allDesktops);
    // Unlike a flying picture, a pinned one must receive clicks, scrolling and drags, yet still
    // not take the focus.
    EXPECT_FALSE(policy.clickThrough);
    EXPECT_EQ(first->view()->accessibleName(), "Pinned picture");

    PinnedShot* second = PinnedShot::pin(filled(3000, 1500));
    EXPECT_EQ(frameOf(second), QRectF(912, 572, 460, 230));
    EXPECT_EQ(PinnedShot::count(), before + 2);
}

TEST_F(MomentsTest, ScrollingOverAPinnedPictureResizesItAboutItsCentre)
{
    PinnedShot* panel = PinnedShot::pin(filled(3000, 1500));
    ASSERT_NE(panel, nullptr);
    auto scroll = [&](int dy) {
        // The movement is given in pixels, as a touchpad sends it, with no wheel angle. An angle
        // would be turned into points first.
        QWheelEvent event(QPointF(10, 10), panel->mapToGlobal(QPointF(10, 10)), QPoint(0, dy),
            QPoint(0, 0), Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
        QApplication::sendEvent(panel->view(), &event);
    };
    const QRectF before = frameOf(panel);
    scroll(50);
    // 460 * 1.1 = 506, then 506 * 0.9 = 455.4. Widget geometry is in whole pixels, so a tolerance
    // of 1 is allowed.
    EXPECT_NEAR(frameOf(panel).width(), 506, 1);
    EXPECT_NEAR(frameOf(panel).center().x(), before.center().x(), 1);
    scroll(-50);
    EXPECT_NEAR(frameOf(panel).width(), 455, 1);
    scroll(0);
    EXPECT_NEAR(frameOf(panel).width(), 455, 1);
    // Forty steps of 0.9 would shrink the width to about 7; it stops at 120, and the height keeps
    // the 2:1 ratio at 60.
    for (int i = 0; i < 40; ++i)
        scroll(-50);
    EXPECT_EQ(frameOf(panel).width(), 120);
    EXPECT_EQ(frameOf(panel).height(), 60);
}

TEST_F(MomentsTest, ADoubleClickFadesThePictureOutAndLetsItGo)
{
    QPointer<PinnedShot> panel = PinnedShot::pin(filled(400, 300));
    ASSERT_TRUE(panel);
    const int pinned = PinnedShot::count();
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(20, 20),
        panel->view()->mapToGlobal(QPointF(20, 20)), Qt::LeftButton, Qt::LeftButton,
        Qt::NoModifier);
    QApplication::sendEvent(panel->view(), &twice);
    // A picture counts as pinned until its fade has ended, so the count is checked on both sides
    // of fadeTime.
    clock.advance(PinnedShot::fadeTime - 0.02);
    EXPECT_EQ(PinnedShot::count(), pinned);
    clock.advance(0.05);
    EXPECT_EQ(PinnedShot::count(), pinned - 1);
    deleteLaterNow();
    EXPECT_FALSE(panel) << "a closed pinned picture holds nothing";
}

TEST_F(MomentsTest, APinFliesInAndTheGlassPanelShowsWhenItLands)
{
    // Without a compositor a window cannot be see-through, so the panel has to stay hidden during
    // the flight. Both ways must end alike.
    for (const bool composited : {true, false}) {
        SCOPED_TRACE(composited);
        Compositor::shared().override(composited);
        PinnedShot* panel = PinnedShot::pin(filled(600, 400), QRectF(100, 100, 600, 400));
        ASSERT_NE(panel, nullptr);
        ASSERT_EQ(FlyingShot::flights().size(), 1);
        // See-through until the flight lands; without a compositor that means not shown yet.
        EXPECT_EQ(panel->isVisible(), composited);
        if (composited) {
            EXPECT_EQ(panel->windowOpacity(), 0);
        }
        EXPECT_EQ(toastText(), PinnedShot::pinnedText);
        // Just after landing, the flying picture is still there and covers the panel exactly, so
        // the change from one to the other shows no jump.
        clock.advance(0.53);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->windowOpacity(), 1);
        EXPECT_EQ(frameOf(FlyingShot::flights().value(0)), frameOf(panel));
        clock.advance(0.25);
        EXPECT_TRUE(FlyingShot::flights().isEmpty());
        // The panel is closed and its fade run out within the loop, so the next pass starts with
        // no flight under way and the clipboard of frames unmixed.
        panel->unpin();
        clock.advance(1);
    }
}

TEST_F(MomentsTest, TheCopyButtonPutsThePictureOnTheClipboardAsPNG)
{
    PinnedShot* panel = PinnedShot::pin(filled(64, 48, QColor(200, 30, 30)));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->view()->copyButton()->toolTip(), "Copy this picture");
    EXPECT_EQ(panel->view()->closeButton()->toolTip(), "Unpin");
    panel->view()->copyButton()->click();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // Decoding the clipboard data back proves that it is a real PNG. It has the size of the
    // picture itself, and since PNG is lossless the colour can be compared exactly.
    const QImage copied = QImage::fromData(data->data(QStringLiteral("image/png")), "PNG");
    EXPECT_EQ(copied.size(), QSize(64, 48));
    EXPECT_EQ(copied.pixelColor(5, 5), QColor(200, 30, 30));
    EXPECT_EQ(toastText(), PinnedShot::copiedText);
}

// ---- quick thumbnail

TEST(QuickThumbGeometry, HeightKeptBetween90And160AndRestingAtTheBottomRight)
{
    struct Case {
        QSizeF picture;
        // The card is 220 wide and takes the picture's ratio: 1000 x 500 gives 110. 1000 x 2000
        // would give 440 and is held at 160, and 1000 x 100 would give 22 and is raised to 90.
        qreal height;
    } cases[] = {{{1000, 500}, 110}, {{1000, 2000}, 160}, {{1000, 100}, 90}};
    for (const Case& c : cases)
        EXPECT_EQ(QuickThumb::height(c.picture), c.height);
    // The margin is 16 from the right and from the bottom: x = 1440 - 220 - 16 = 1204.
    EXPECT_EQ(QuickThumb::restingFrame({0, 0, 1440, 870}, 110), QRectF(1204, 16, 220, 110));
    // The width less 8 on either side sets the scale: 204 wide makes 102 high, which is centred
    // with (110 - 102) / 2 = 4 above and below.
    EXPECT_EQ(QuickThumbView::pictureRect({220, 110}, {1000, 500}), QRectF(8, 4, 204, 102));
}

class QuickThumbTest : public MomentsTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, so the clock and the screen are in place before a card can
        // appear.
        MomentsTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("Shot.png"));
        ASSERT_TRUE(filled(1000, 500).save(file));
    }
    void press(QWidget* view, QPointF at, QEvent::Type type)
    {
        // On a release the button is named as the cause but no longer counts among those held, as
        // in real mouse events.
        QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }

    QTemporaryDir dir;
    QString file;
    QStringList opened;
    // The callback notes the paths instead of opening anything, so a test can see which file a
    // click asked for.
    std::function<void(const QString&)> open = [this](const QString& f) { opened << f; };
};

TEST_F(QuickThumbTest, UnderReducedMotionItRestsAtOnceAndGoesAtOnceAfterSixSeconds)
{
    still(true);
    QuickThumb::show(file, open);
    QPointer<QuickThumb> thumb = QuickThumb::current();
    ASSERT_TRUE(thumb);
    EXPECT_TRUE(thumb->isVisible());
    EXPECT_EQ(frameOf(thumb), QRectF(1204, 16, 220, 110));
    EXPECT_EQ(thumb->view()->toolTip(), QuickThumbView::tip);
    // The two steps end just before and just after the stay, which pins the moment down without
    // asking for an exact tie.
    clock.advance(QuickThumb::stay - 0.01);
    EXPECT_EQ(QuickThumb::current(), thumb);
    clock.advance(0.02);
    EXPECT_EQ(QuickThumb::current(), nullptr);
    // The card may already be deleted or only hidden; either is accepted.
    EXPECT_FALSE(thumb && thumb->isVisible());
}

TEST_F(QuickThumbTest, ItSlidesInFromBeyondTheRightEdgeAndSettles)
{
    QuickThumb::show(file, open);
    QuickThumb* thumb = QuickThumb::current();
    ASSERT_NE(thumb, nullptr);
    // The start is 8 points past the right edge of the screen, so no part of the card shows before
    // it moves.
    EXPECT_EQ(frameOf(thumb).x(), 1440 + 8);
    clock.advance(QuickThumb::slideInTime + 0.02);
    EXPECT_EQ(frameOf(thumb), QRectF(1204, 16, 220, 110));
}

TEST_F(QuickThumbTest, HoveringHoldsItAndLeavingRestartsTheFullStay)
{
    QuickThumb::show(file, open);
    QPointer<QuickThumb> thumb = QuickThumb::current();
    ASSERT_TRUE(thumb);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(thumb->view(), &enter);
    EXPECT_TRUE(thumb->view()->closeButton()->isVisible());
    EXPECT_FALSE(thumb->isHidePending());
    // The wait is longer than the whole stay, so a timer that was still running would have closed
    // the card.
    clock.advance(10);
    EXPECT_EQ(QuickThumb::current(), thumb);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(thumb->view(), &leave);
    EXPECT_FALSE(thumb->view()->closeButton()->isVisible());
    // At 5.9 s after leaving the card is still there and at 6.1 s it is gone, so the stay starts
    // afresh and does not resume from what was left.
    clock.advance(5.9);
    EXPECT_EQ(QuickThumb::current(), thumb);
    clock.advance(0.2);
    EXPECT_EQ(QuickThumb::current(), nullptr);
}

TEST_F(QuickThumbTest, AClickOpensAndADragOffersTheFile)
{
    struct Case {
        qreal moved;
        bool dropTaken;
        bool opens;
        bool drags;
        bool staysShowing;
    } cases[] = {
        {3, false, true, false, false},
        {5, false, false, true, true}, // a refused drop leaves the card
        {5, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moved);
        opened.clear();
        QuickThumb::show(file, open);
        QuickThumb* thumb = QuickThumb::current();
        ASSERT_NE(thumb, nullptr);
        int drags = 0;
        // The replacement stands in for a real drag, which would wait for the mouse, and returns
        // whether the drop was accepted.
        thumb->view()->drag = [&] {
            ++drags;
            return c.dropTaken;
        };
        press(thumb->view(), {50, 50}, QEvent::MouseButtonPress);
        press(thumb->view(), {50 + c.moved, 50}, QEvent::MouseMove);
        press(thumb->view(), {50 + c.moved, 50}, QEvent::MouseButtonRelease);
        EXPECT_EQ(opened, c.opens ? QStringList {file} : QStringList {});
        EXPECT_EQ(drags, c.drags ? 1 : 0);
        // current() lets go of a card as soon as it starts to leave, so this can be checked before
        // the slide has ended.
        EXPECT_EQ(QuickThumb::current() == thumb, c.staysShowing);
        clock.advance(1);
    }
}

TEST_F(QuickThumbTest, AFileThatIsNoPictureShowsNothingAndTheOldCardGoes)
{
    QuickThumb::show(file, open);
    QPointer<QuickThumb> old = QuickThumb::current();
    ASSERT_TRUE(old);
    const QString broken = dir.filePath(QStringLiteral("Broken.png"));
    QFile out(broken);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The file starts with a PNG signature but has no image behind it, so it is the decoding that
    // must fail, not the choice of format.
    out.write("\x89PNG\r\n\x1a\n truncated");
    out.close();
    QuickThumb::show(broken, open);
    // The old card is dropped even though nothing takes its place; its window needs slideAwayTime
    // more to leave the screen.
    EXPECT_EQ(QuickThumb::current(), nullptr);
    clock.advance(QuickThumb::slideAwayTime + 0.02);
    EXPECT_FALSE(old && old->isVisible());
}

// The thumbnail and a pinned picture keep to the part of the main screen the maker's other apps
// leave free, our own strip not counting, and a hostile strip never pushes them off the screen.
TEST_F(QuickThumbTest, TheThumbnailAndPinnedPicturesKeepToTheRoomsFreeArea)
{
    // Without motion the card is at its resting place straight after show, so its frame can be
    // compared with no clock step.
    still(true);
    test::RoomScope room(std::nullopt, {"com.ombrel.notes", "com.ombrel.capture"});
    struct Case {
        const char* what;
        QVariantMap strips;
        QRectF free;
    };
    // The width is a QVariant so that a case can also store text where a number is expected.
    const auto strip = [](QVariant width, const char* edge) {
        return QVariant(QVariantMap {{"width", width}, {"edge", edge}});
    };
    // For the strip of 1999 the free width is 720: the picture shrinks to 0.4 * 720 = 288 by 144
    // and sits at x = 720 - 288 - 40 = 392, with the thumbnail at 720 - 220 - 16 = 484.
    const Case cases[] = {
        {"nothing reserved", {}, {0, 0, 1440, 870}},
        {"a strip at the right", {{"space.notes", strip(300, "right")}}, {0, 0, 1140, 870}},
        {"our own strip does not count",
            {{"space.notes", strip(200, "left")}, {"space.capture", strip(300, "right")}},
            {200, 0, 1240, 870}},
        {"a strip of almost 2000 takes half the screen", {{"space.notes", strip(1999, "right")}},
            {0, 0, 720, 870}},
        {"a width that is no number", {{"space.notes", strip("wide", "right")}}, {0, 0, 1440, 870}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Strips from the previous case would otherwise still take space in this one.
        test::RoomScope::suite().clear();
        for (auto it = c.strips.begin(); it != c.strips.end(); ++it)
            room.set(it.key(), it.value());

        QuickThumb::show(file, open);
        QPointer<QuickThumb> thumb = QuickThumb::current();
        ASSERT_TRUE(thumb);
        EXPECT_EQ(frameOf(thumb), QuickThumb::restingFrame(c.free, 110));
        EXPECT_TRUE(c.free.contains(frameOf(thumb)));

        // The number already pinned is the new picture's place in the cascade, so it is read
        // before pinning.
        const int before = PinnedShot::count();
        PinnedShot* pinned = PinnedShot::pin(filled(3000, 1500));
        ASSERT_NE(pinned, nullptr);
        EXPECT_EQ(frameOf(pinned), PinnedShot::pinnedFrame({3000, 1500}, c.free, before));
        EXPECT_TRUE(c.free.contains(frameOf(pinned)));

        pinned->unpin();
        thumb->slideAway();
        // Both windows are finished and deleted before the next case, so the cascade starts from
        // the same place again.
        clock.advance(10);
        deleteLaterNow();
    }
}

} // namespace momentstest
} // namespace ombrel
