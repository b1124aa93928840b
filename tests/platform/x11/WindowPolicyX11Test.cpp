#include "platform/WindowPolicy.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xtest.h>

#include <memory>
#include <vector>

using namespace ombrel;
using namespace ombrel::test::x11;

namespace {

bool hasState(xcb_window_t window, const char* state)
{
    const auto states = property(window, "_NET_WM_STATE", XCB_ATOM_ATOM);
    return std::find(states.begin(), states.end(), atom(state)) != states.end();
}

class ClickCounter : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

void clickAt(QPoint point)
{
    xcb_test_fake_input(connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root(),
        int16_t(point.x()), int16_t(point.y()), 0);
    xcb_test_fake_input(connection(), XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection(), XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection());
}

std::unique_ptr<ClickCounter> shownWindow(const QRect& geometry,
    const WindowPolicy::Options& options,
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint)
{
    auto window = std::make_unique<ClickCounter>(nullptr, flags);
    window->setGeometry(geometry);
    WindowPolicy::apply(window.get(), options);
    window->show();
    EXPECT_TRUE(test::waitUntil([&] { return window->windowHandle()->isExposed(); }));
    return window;
}

} // namespace

TEST(WindowPolicyX11, FloatingPanelPropertiesOnARealWindow)
{
    auto panel = shownWindow({100, 100, 200, 120}, {WindowPolicy::floating, true, true, false});
    const auto id = xcb_window_t(panel->winId());
    // The window manager confirms what was asked by writing the properties itself.
    EXPECT_TRUE(test::waitUntil([&] {
        const auto desktop = property(id, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
        return desktop.size() == 1 && desktop[0] == 0xFFFFFFFFu;
    })) << "on every desktop";
    EXPECT_TRUE(test::waitUntil([&] { return hasState(id, "_NET_WM_STATE_ABOVE"); }));
    // Non-activating: the window tells the window manager it takes no keyboard focus.
    xcb_icccm_wm_hints_t hints {};
    ASSERT_TRUE(xcb_icccm_get_wm_hints_reply(
        connection(), xcb_icccm_get_wm_hints(connection(), id), &hints, nullptr));
    EXPECT_TRUE(hints.flags & XCB_ICCCM_WM_HINT_INPUT);
    EXPECT_EQ(hints.input, 0u);

    // Dropping the level takes the window out of the above layer while it stays shown.
    WindowPolicy::setLevel(panel.get(), WindowPolicy::normal);
    EXPECT_TRUE(test::waitUntil([&] { return !hasState(id, "_NET_WM_STATE_ABOVE"); }));
    EXPECT_TRUE(panel->isVisible());
}

TEST(WindowPolicyX11, ShowingANonActivatingPanelLeavesTheActiveWindow)
{
    auto main = shownWindow({50, 50, 300, 200}, {}, Qt::Window);
    main->activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == main.get(); }));
    // An ordinary window type, which a window manager would otherwise focus when it maps.
    auto panel = shownWindow({400, 50, 200, 120}, {WindowPolicy::floating, true, true, false},
        Qt::Window | Qt::FramelessWindowHint);
    test::spinEventLoop(std::chrono::milliseconds(200));
    EXPECT_EQ(QApplication::activeWindow(), main.get());
}

TEST(WindowPolicyX11, ClicksPassThroughOnlyWhenAsked)
{
    auto below = shownWindow({300, 300, 200, 200}, {WindowPolicy::floating, false, true, false});
    auto above = shownWindow({300, 300, 200, 200}, {WindowPolicy::overlay, false, true, true});
    test::spinEventLoop(std::chrono::milliseconds(100)); // let the level order settle

    clickAt({400, 400});
    ASSERT_TRUE(test::waitUntil([&] { return below->presses + above->presses > 0; }));
    EXPECT_EQ(below->presses, 1);
    EXPECT_EQ(above->presses, 0);

    WindowPolicy::setClickThrough(above.get(), false);
    test::spinEventLoop(std::chrono::milliseconds(100));
    clickAt({410, 410});
    ASSERT_TRUE(test::waitUntil([&] { return above->presses > 0; }));
    EXPECT_EQ(below->presses, 1);
}

TEST(WindowPolicyX11, HigherLevelsStayAboveWindowsShownLater)
{
    auto prompt = shownWindow({200, 200, 300, 200}, {WindowPolicy::popUp, false, true, false});
    auto panel = shownWindow({250, 250, 300, 200}, {WindowPolicy::floating, false, true, false});
    const auto promptId = xcb_window_t(prompt->winId());
    const auto panelId = xcb_window_t(panel->winId());
    // The window manager's stacking list runs bottom to top.
    EXPECT_TRUE(test::waitUntil([&] {
        const auto stack = property(root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
        const auto promptAt = std::find(stack.begin(), stack.end(), promptId);
        const auto panelAt = std::find(stack.begin(), stack.end(), panelId);
        return promptAt != stack.end() && panelAt != stack.end() && panelAt < promptAt;
    }));
    // Where both overlap, a click lands on the prompt.
    clickAt({300, 300});
    ASSERT_TRUE(test::waitUntil([&] { return prompt->presses + panel->presses > 0; }));
    EXPECT_EQ(prompt->presses, 1);
    EXPECT_EQ(panel->presses, 0);
}

// Taking the keyboard waits for the server, and handles none of the events waiting meanwhile:
// a key among them (Escape as the editor comes up) would close the window, and the caller that
// is still showing it, in the middle of the call.
TEST(WindowPolicyX11, TakingTheKeyboardHandlesNoWaitingEvent)
{
    auto other = shownWindow({50, 50, 300, 200}, {}, Qt::Window);
    other->activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == other.get(); }));
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
    window->setGeometry(400, 50, 300, 200);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->show();
    ASSERT_TRUE(test::waitUntil([&] { return window->windowHandle()->isExposed(); }));
    ASSERT_FALSE(window->isActiveWindow());
    bool handled = false;
    QMetaObject::invokeMethod(
        window.get(), [&] { handled = true; }, Qt::QueuedConnection);
    WindowPolicy::takeKeyboard(window.get());
    EXPECT_FALSE(handled);
    EXPECT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
    EXPECT_TRUE(test::waitUntil([&] { return handled; }));
}
