// The toast and the orb loader on a real X server with a window manager: stacking above normal
// windows, clicks passing through, focus left alone, and the orb's timer following minimising.
#include "kit/OMOrbLoader.h"
#include "kit/OMToastCard.h"
#include "kit/Toast.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <memory>
#include <vector>

using namespace ombrel;

namespace {

// Null when Qt runs on another platform than X11. The helpers below pass the result straight to
// xcb, so a test must check it first, as the first test does.
xcb_connection_t* connection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

// The top-level (child of the root) that holds `window`: its frame under a window manager.
xcb_window_t frameOf(xcb_window_t window)
{
    const xcb_window_t root = rootWindow();
    // Climbs one parent at a time. With a window inside a frame that is a child of the root, the
    // first round moves to the frame and the second finds the root as its parent and returns the
    // frame. A failed query ends the climb at the window reached so far. Replies come from malloc,
    // hence free as the deleter.
    for (;;) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
            xcb_query_tree_reply(connection(), xcb_query_tree(connection(), window), nullptr),
            &free);
        if (!tree || tree->parent == root || tree->parent == XCB_NONE)
            return window;
        window = tree->parent;
    }
}

// Root's children from bottom to top.
std::vector<xcb_window_t> stacking()
{
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
        xcb_query_tree_reply(connection(), xcb_query_tree(connection(), rootWindow()), nullptr),
        &free);
    if (!tree)
        return {};
    // The children lie inside the reply's own memory, so they are copied into the vector before
    // the reply is freed.
    xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
}

// Stacking order is only comparable among children of the root, so both widgets are first traced
// to their frames. With the order {10, 20, 30}, an upper frame 30 and a lower frame 10 give true.
// Both must be found: an absent upper one would yield end(), which compares greater than any found
// place.
bool isAbove(QWidget* upper, QWidget* lower)
{
    const xcb_window_t up = frameOf(xcb_window_t(upper->winId()));
    const xcb_window_t down = frameOf(xcb_window_t(lower->winId()));
    const auto order = stacking();
    const auto u = std::find(order.begin(), order.end(), up);
    const auto d = std::find(order.begin(), order.end(), down);
    return u != order.end() && d != order.end() && u > d;
}

// The events enter through the X server, which picks the window under the pointer itself; an event
// sent through Qt would go straight to a chosen widget and prove nothing about clicks passing
// through. The coordinates are used as X pixels unchanged, so they fit a scale factor of 1.
void click(QPoint global)
{
    xcb_connection_t* c = connection();
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, rootWindow(),
        int16_t(global.x()), int16_t(global.y()), 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // xcb keeps requests in a buffer; without the flush the click could stay there while the test
    // waits for it.
    xcb_flush(c);
}

// A plain application window that counts the clicks it gets.
class ClickTarget : public QWidget {
public:
    int presses = 0;
    QPoint lastPress;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        // Kept in screen coordinates so it can be compared with the point given to click().
        lastPress = event->globalPosition().toPoint();
    }
};

} // namespace

TEST(ToastX11, StaysAboveNormalWindowsLetsClicksThroughAndTakesNoFocus)
{
    ASSERT_NE(connection(), nullptr);
    ClickTarget window;
    window.setWindowTitle(QStringLiteral("Under the toast"));
    window.setGeometry(200, 200, 700, 500);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(test::waitUntil(
        [&] { return window.isActiveWindow() && window.windowHandle()->isExposed(); }));

    Toast::show(QStringLiteral("Copied to the clipboard"), Toast::defaultSymbol, &window);
    QWidget* panel = Toast::panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::waitUntil(
        [&] { return panel->windowHandle() && panel->windowHandle()->isExposed(); }));
    // Mapping and stacking are done by the server and the window manager in their own time, so the
    // order is polled and not read once.
    ASSERT_TRUE(test::waitUntil([&] { return isAbove(panel, &window); }));

    // Raising the normal window again leaves the toast on top.
    window.raise();
    window.activateWindow();
    // The toast is on top already, so waiting for that would succeed at once. A fixed pause gives
    // the raise time to take effect before the order is read again.
    test::spinEventLoop(std::chrono::milliseconds(200));
    EXPECT_TRUE(isAbove(panel, &window));
    // The application window keeps the keyboard.
    EXPECT_TRUE(window.isActiveWindow());
    EXPECT_NE(QApplication::activeWindow(), panel);

    // A click on the card reaches the window underneath.
    QWidget* card = OMToast::card(panel);
    ASSERT_NE(card, nullptr);
    const QPoint onCard = card->mapToGlobal(card->rect().center());
    // The click point must lie over the window as well as the card, or a press could not arrive
    // there.
    ASSERT_TRUE(window.frameGeometry().contains(onCard));
    click(onCard);
    ASSERT_TRUE(test::waitUntil([&] { return window.presses == 1; }));
    EXPECT_LE((window.lastPress - onCard).manhattanLength(), 2);

    // A picture of the screen for a person to look at.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen->grabWindow(0).save(test::outputDir("kit") + "/toast-x11.png");

    // It goes by itself after its stay.
    QPointer<QWidget> held(panel);
    // The panel may be hidden or deleted when its stay ends; the guarded pointer turns null on
    // deletion, so both count.
    EXPECT_TRUE(
        test::waitUntil([&] { return !held || !held->isVisible(); }, std::chrono::seconds(5)));
}

TEST(ToastX11, ScreenToastSitsNearTheBottomOfTheScreen)
{
    Toast::show(QStringLiteral("Recording saved"));
    QWidget* panel = Toast::panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return panel->isVisible(); }));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget* card = OMToast::card(panel);
    ASSERT_NE(card, nullptr);
    const QRect onScreen(card->mapToGlobal(QPoint(0, 0)), card->size());
    // QRect::bottom() is the last row inside, so adding 1 gives the edge. On an area of rows 0 to
    // 1079 the card must end at 1080 - 90 = 990.
    EXPECT_EQ(onScreen.bottom() + 1, area.bottom() + 1 - 90);
    EXPECT_NEAR(onScreen.center().x(), area.center().x(), 2);
    Toast::hideNow();
}

TEST(OMOrbLoaderX11, MinimisingTheWindowStopsTheTimerAndRestoringStartsIt)
{
    QWidget window;
    window.setGeometry(100, 100, 300, 300);
    auto* orb = new OMOrbLoader(96, OMOrbLoader::Mode::spin, &window);
    orb->move(20, 20);
    window.show();
    // The states are waited for because the window manager reports minimising and restoring later.
    // Hiding at the end is a second way to stop the timer, tested from a running state.
    ASSERT_TRUE(test::waitUntil([&] { return orb->isRunning(); }));
    window.showMinimized();
    EXPECT_TRUE(test::waitUntil([&] { return !orb->isRunning(); }));
    window.showNormal();
    window.activateWindow();
    EXPECT_TRUE(test::waitUntil([&] { return orb->isRunning(); }));
    window.hide();
    EXPECT_TRUE(test::waitUntil([&] { return !orb->isRunning(); }));
}
