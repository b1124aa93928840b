#include "app/FloatingButton.h"
#include "app/FloatingButtonPanel.h"

#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace ombrel;
using namespace ombrel::test::x11;

// The panel floats above on every desktop and showing it leaves the focus where it was; a real
// pointer clicks its buttons with a small move and drags the panel with a larger one.
TEST(FloatingButtonPanelX11, FloatsWithoutFocusAndDragsByItsButtons)
{
    QWidget other;
    other.setWindowTitle("focused window");
    other.setGeometry(100, 100, 300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &other; }));

    QMenu menu;
    FloatingButtonPanel panel(&menu);
    int clicks = 0;
    std::vector<QPointF> drops;
    panel.cameraButton()->onClick = [&] { ++clicks; };
    panel.cameraButton()->onDrop = [&](QPointF p) { drops.push_back(p); };
    panel.refreshButtonsShown();
    ASSERT_TRUE(test::waitUntil([&] { return panel.isVisible() && panel.windowHandle(); }));
    const xcb_window_t id = xcb_window_t(panel.winId());
    ASSERT_TRUE(test::waitUntil([&] {
        const auto desktop = property(id, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
        return !desktop.empty() && desktop[0] == 0xFFFFFFFFu;
    }));
    const auto states = property(id, "_NET_WM_STATE", XCB_ATOM_ATOM);
    EXPECT_NE(std::find(states.begin(), states.end(), atom("_NET_WM_STATE_ABOVE")), states.end());
    test::spinEventLoop(std::chrono::milliseconds(200));
    EXPECT_EQ(QApplication::activeWindow(), &other);

    // A click: press and release with a 2-pixel wobble.
    const QPoint camera = panel.cameraButton()->mapToGlobal(QPoint(28, 28));
    pointerTo(camera);
    fake(XCB_BUTTON_PRESS, 1);
    pointerTo(camera + QPoint(2, 0));
    fake(XCB_BUTTON_RELEASE, 1);
    ASSERT_TRUE(test::waitUntil([&] { return clicks == 1; }));
    EXPECT_TRUE(drops.empty());

    // A drag moves the whole panel and reports a drop, never a click.
    const QPoint before = panel.pos();
    pointerTo(camera);
    fake(XCB_BUTTON_PRESS, 1);
    for (int step = 1; step <= 5; ++step)
        pointerTo(camera - QPoint(12 * step, 10 * step));
    fake(XCB_BUTTON_RELEASE, 1);
    ASSERT_TRUE(test::waitUntil([&] { return drops.size() == 1; }));
    EXPECT_EQ(clicks, 1);
    ASSERT_TRUE(test::waitUntil([&] { return panel.pos() == before - QPoint(60, 50); }))
        << panel.pos().x() << "," << panel.pos().y();
    EXPECT_EQ(QApplication::activeWindow(), &other);
}
