/*
 * Covers HoverTips, which shows tooltips in a panel of its own while the application is not in
 * front and keeps out of the way when it is. The HoverTipsRules tests call the functions for
 * segments, placement and size directly, without a window. The fixture tests build a window,
 * install the watchers on it and send enter, move and leave events, stepping an OMTestClock past
 * the delay before a tip appears. The panel, the clock and the check for an active application are
 * shared by the whole process, so TearDown puts each of them back.
 */
#include "KitControlsSupport.h"

#include "kit/HoverTips.h"
#include "kit/OMMotion.h"
#include "kit/OMSegmented.h"
#include "kit/SegmentTips.h"
#include "support/TestSupport.h"

#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// A visible window with a button that has a tip, while the application is not in front, on a
// clock the test steps.
class HoverTipsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        OMMotion::setClock(&clock);
        // Replaces the real check so that a test can decide with the active flag. The function
        // holds a pointer to this fixture, which is why TearDown must replace it again.
        HoverTips::applicationIsActive = [this] { return active; };
        auto* layout = new QVBoxLayout(&window);
        button = new QPushButton("Camera");
        button->setToolTip("Take a picture");
        tabs = new QTabBar;
        tabs->addTab("Small");
        tabs->addTab("Large");
        // Only the first tab gets a tip of its own; the second has to fall back on the tip of the
        // whole bar.
        tabs->setTabToolTip(0, "Small tiles");
        tabs->setToolTip("Tile size");
        layout->addWidget(button);
        layout->addWidget(tabs);
        window.resize(300, 120);
        window.show();
        // Comes last, when the button and the tabs are already in the window to be found. A
        // control added later needs another install.
        HoverTips::install(&window);
    }
    void TearDown() override
    {
        // Hidden first, so that no tip or pending show from this test reaches the next one.
        HoverTips::hide();
        HoverTips::applicationIsActive
            = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
        OMMotion::setClock(nullptr);
    }
    bool tipShowing() const { return HoverTips::panel()->isVisible(); }

    OMTestClock clock;
    bool active = false;
    QWidget window;
    QPushButton* button = nullptr;
    QTabBar* tabs = nullptr;
};

} // namespace

TEST(HoverTipsRules, SegmentUnderThePointer)
{
    struct Case {
        QList<qreal> widths;
        qreal bounds;
        qreal x;
        int segment;
    };
    // A width of 0 means an equal share of what the fixed widths leave. For 50, 0 and 20 in 100
    // the middle segment gets 30, so the edges lie at 50 and 80 and 84 falls in the last one. A
    // position right on an edge belongs to the segment after it, one past the end counts as the
    // last, and with no segments the answer is -1.
    const Case cases[] = {
        {{0, 0, 0}, 90, 10, 0},
        {{0, 0, 0}, 90, 30, 1},
        {{0, 0, 0}, 90, 89, 2},
        {{0, 0, 0}, 90, 500, 2},
        {{50, 0, 20}, 100, 49.9, 0},
        {{50, 0, 20}, 100, 50, 1},
        {{50, 0, 20}, 100, 84, 2},
        {{}, 100, 10, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HoverTips::segmentAt(c.widths, c.bounds, c.x), c.segment) << c.x;
}

TEST(HoverTipsRules, TipGoesUnderTheViewOrAboveItAndStaysOnScreen)
{
    const QRectF screen(0, 0, 1000, 800);
    const QSizeF size(80, 24);
    struct Case {
        QRectF view;
        QPointF origin;
    };
    // The gap to the view is 6. In the first case the view ends at 120, so the tip starts at 126,
    // and its left edge is 120 - 40 = 80. In the second it would run from 796 to 820, past 800, so
    // it goes above at 770 - 6 - 24 = 740. On the right it is held at 1000 - 80 - 4 = 916.
    const Case cases[] = {
        {{100, 100, 40, 20}, {80, 126}}, // centred under the view
        {{500, 770, 40, 20}, {480, 740}}, // no room below: above it
        {{0, 100, 10, 10}, {4, 116}}, // kept 4 px from the left edge
        {{990, 100, 10, 10}, {916, 116}}, // and from the right edge
        {{500, 0, 40, 800}, {480, 4}}, // no room either way: the top edge holds it
    };
    for (const Case& c : cases)
        EXPECT_EQ(TipPanel::frameFor(size, c.view, screen).topLeft(), c.origin) << c.view.x();
}

TEST(HoverTipsRules, LongTipsWrapAndThePanelStaysNarrow)
{
    const QSizeF shortFit = TipPanel::fittingSize("Copy");
    // The panel adds 10 on the left and right and 6 above and below the text. Text of at most 280
    // therefore gives a panel of at most 300.
    EXPECT_EQ(TipPanel::panelSize(shortFit), QSizeF(shortFit.width() + 20, shortFit.height() + 12));
    const QString longText = QString("Captures the whole screen you are pointing at ").repeated(4);
    const QSizeF longFit = TipPanel::fittingSize(longText);
    EXPECT_LE(longFit.width(), 280);
    EXPECT_GT(longFit.height(), 2 * shortFit.height());
    EXPECT_LE(TipPanel::panelSize(longFit).width(), 300);
    // Even a text size wider than the text limit must not push the panel past 300.
    EXPECT_LE(TipPanel::panelSize(QSizeF(400, 20)).width(), 300);
}

TEST_F(HoverTipsFixture, RestingShowsTheTipAfterTheDelay)
{
    sendEnter(button, {5, 5});
    EXPECT_TRUE(HoverTips::isShowPending());
    // The tip is still away at 0.5 and there at 0.56, so the delay lies between the two.
    clock.advance(0.5);
    EXPECT_FALSE(tipShowing());
    clock.advance(0.06);
    ASSERT_TRUE(tipShowing());
    EXPECT_EQ(HoverTips::panel()->owner(), button);
    EXPECT_EQ(HoverTips::panel()->text(), "Take a picture");
    const QRect tip = HoverTips::panel()->geometry();
    const QRect view(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_NEAR(tip.center().x(), view.center().x(), 2);
    // Either side is accepted, because the room under the button depends on where the window was
    // placed.
    EXPECT_TRUE(tip.top() >= view.bottom() || tip.bottom() <= view.top());
    sendLeave(button);
    EXPECT_FALSE(tipShowing());
    EXPECT_EQ(HoverTips::panel()->owner(), nullptr);
}

TEST_F(HoverTipsFixture, NothingShowsWhenThePointerLeavesOrTheWindowHidesFirst)
{
    sendEnter(button, {5, 5});
    clock.advance(0.3);
    sendLeave(button);
    // Goes well past the delay, so a show that was not cancelled by the leave would appear now.
    clock.advance(1);
    EXPECT_FALSE(tipShowing());

    sendEnter(button, {5, 5});
    clock.advance(0.3);
    // Hiding the window during the wait must cancel the show, even though the test sends no leave
    // event.
    window.hide();
    clock.advance(1);
    EXPECT_FALSE(tipShowing());
}

TEST_F(HoverTipsFixture, StaysAwayWhileTheSystemShowsTips)
{
    sendEnter(button, {5, 5});
    clock.advance(0.6);
    ASSERT_TRUE(tipShowing());
    // The flag alone is not enough here: the window must really be the active one too, and not
    // every platform lets a test do that, hence the skip.
    active = true;
    window.activateWindow();
    if (!waitUntil([&] { return window.isActiveWindow(); }, std::chrono::seconds(2)))
        GTEST_SKIP() << "this platform cannot activate a window";
    // With the application in front, entering neither keeps the old tip nor starts a new wait.
    sendEnter(button, {5, 5});
    EXPECT_FALSE(tipShowing());
    EXPECT_FALSE(HoverTips::isShowPending());
    clock.advance(1);
    EXPECT_FALSE(tipShowing());
}

TEST_F(HoverTipsFixture, TabsShowTheirOwnTipOrTheBarsAndSwitchAtOnce)
{
    const QPoint first = tabs->tabRect(0).center();
    const QPoint second = tabs->tabRect(1).center();
    EXPECT_EQ(HoverTips::words(tabs, first), "Small tiles");
    EXPECT_EQ(HoverTips::words(tabs, second), "Tile size");
    sendEnter(tabs, first);
    clock.advance(0.6);
    ASSERT_TRUE(tipShowing());
    EXPECT_EQ(HoverTips::panel()->text(), "Small tiles");
    // Both tabs belong to one widget, so no enter or leave comes between them; only the move tells
    // that the pointer is on another tab. As a tip is already up, the words change without a new
    // wait.
    QHoverEvent move(
        QEvent::HoverMove, QPointF(second), QPointF(tabs->mapToGlobal(second)), QPointF(first));
    QApplication::sendEvent(tabs, &move);
    EXPECT_FALSE(HoverTips::isShowPending());
    EXPECT_EQ(HoverTips::panel()->text(), "Tile size");
}

TEST_F(HoverTipsFixture, KitSegmentedControlSwitchesTipsAlongItsSegments)
{
    auto* control = new OMSegmented({"Pins", "Glass", "Plain"});
    window.layout()->addWidget(control);
    control->setToolTip("Note look");
    // The second segment has an empty tip and the third none in the list, so the tip of the whole
    // control stands in for the second below.
    tipSegments(control, {"Sticky notes with pins", ""});
    // The control needs its final layout before the centres of its segments mean anything, and a
    // new install because it was added after SetUp.
    window.adjustSize();
    QApplication::processEvents();
    HoverTips::install(&window);
    EXPECT_TRUE(HoverTips::isWatched(control));
    // The buttons inside are not watched one by one. Events on them count for the control, which
    // is why it is the owner of the tip below although the enter goes to a button.
    EXPECT_FALSE(HoverTips::isWatched(control->buttons().first()));

    QWidget* first = control->buttons().at(0);
    QWidget* second = control->buttons().at(1);
    EXPECT_EQ(HoverTips::words(control, first->geometry().center()), "Sticky notes with pins");
    EXPECT_EQ(HoverTips::words(control, second->geometry().center()), "Note look");
    sendEnter(first, {3, 3});
    clock.advance(0.6);
    ASSERT_TRUE(tipShowing());
    EXPECT_EQ(HoverTips::panel()->owner(), control);
    EXPECT_EQ(HoverTips::panel()->text(), "Sticky notes with pins");
    // Moving onto the next segment changes the words at once, without a new wait.
    sendEnter(second, {3, 3});
    EXPECT_FALSE(HoverTips::isShowPending());
    EXPECT_EQ(HoverTips::panel()->text(), "Note look");
    sendLeave(control);
    EXPECT_FALSE(tipShowing());
}

TEST_F(HoverTipsFixture, InstallingTwiceWatchesOnceAndThePanelIsNeverWatchedNorClickable)
{
    // SetUp has installed once already, so this makes three installs for a single watcher on the
    // button.
    HoverTips::install(&window);
    HoverTips::install(&window);
    EXPECT_EQ(button->findChildren<QObject*>("om.tipWatcher").size(), 1);
    EXPECT_TRUE(HoverTips::isWatched(tabs));
    EXPECT_FALSE(HoverTips::isWatched(&window));
    TipPanel* panel = HoverTips::panel();
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    HoverTips::watchWindows();
    // Having a tip and being shown would make another widget worth watching. The panel must be
    // left out, or it could show a tip about itself.
    panel->setToolTip("never");
    panel->show();
    EXPECT_FALSE(HoverTips::isWatched(panel));
    // The panel is shared with the other tests, so it is left without a tip and hidden.
    panel->setToolTip({});
    panel->hide();
}
