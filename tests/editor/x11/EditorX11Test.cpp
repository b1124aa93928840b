/*
 * Drives one editor window through a short user session, injecting pointer moves and button events
 * into the X server, with direct calls only to size, settle and minimise it. Two small helpers
 * turn a widget into a screen point and click there, and after a click the test waits for the
 * editor's state to follow. The steps build on one another: a box must be drawn before undo has
 * something to take back, and the window must be minimised before its thumbnail can be clicked.
 */
#include "../EditorFakes.h"

#include "editor/EditorWindowController.h"
#include "editor/MinimizedThumb.h"
#include "editor/views/ToolStrip.h"
#include "kit/ActionButton.h"
#include "markup/canvas/CanvasView.h"
#include "platform/Defaults.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace ombrel;
using namespace ombrel::test::x11;
using namespace std::chrono_literals;

namespace {

// Takes global screen coordinates, because the X server and not Qt delivers the click. The event
// loop runs for 30 ms while the button is down, so the press can be handled before the release
// arrives, and for 60 ms afterwards for the release itself.
void clickAt(QPoint at)
{
    pointerTo(at);
    fake(XCB_BUTTON_PRESS, 1);
    test::spinEventLoop(30ms);
    fake(XCB_BUTTON_RELEASE, 1);
    test::spinEventLoop(60ms);
}

QPoint centreOf(QWidget* view)
{
    return view->mapToGlobal(view->rect().center());
}

} // namespace

// A user picks tools, zooms, draws a box and takes it back, minimises the editor and clicks its
// thumbnail to bring it back, with a real pointer on a real X server.
TEST(EditorX11, ToolsZoomUndoAndMinimiseWithARealPointer)
{
    Defaults::standard().clear();
    EditorWindowController editor(test::screenshotPicture(), QGuiApplication::primaryScreen(),
        CaptureStyle::miniPanel, QRect(1840, 420, 60, 200), std::nullopt);
    editor.present();
    QWidget* window = editor.window();
    ASSERT_TRUE(test::waitUntil([&] { return window->isVisible() && window->isActiveWindow(); }));
    editor.applySize(3); // wide enough for every toolbar group
    test::spinEventLoop(300ms);

    ToolStrip* strip = editor.chrome().tools.modeControl();
    clickAt(centreOf(strip->buttons()[2]));
    ASSERT_TRUE(test::waitUntil([&] { return editor.canvas().tool() == CanvasView::Tool::hide; }));
    EXPECT_EQ(editor.status().text(), "Drag over anything private to blur it.");

    clickAt(centreOf(editor.chrome().zoom.zoomInButton()));
    ASSERT_TRUE(
        test::waitUntil([&] { return editor.chrome().zoom.zoomLabel()->text() == "140%"; }));
    clickAt(centreOf(editor.chrome().zoom.zoomOutButton()));
    ASSERT_TRUE(
        test::waitUntil([&] { return editor.chrome().zoom.zoomLabel()->text() == "100%"; }));

    clickAt(centreOf(strip->buttons()[0]));
    ASSERT_TRUE(test::waitUntil([&] { return editor.canvas().tool() == CanvasView::Tool::mark; }));
    // The drag goes from 120 left of and 60 above the canvas centre to 40 right of and 20 below
    // it, a span of 160 by 80 screen pixels around the middle of the canvas.
    const QPoint canvas = centreOf(&editor.canvas());
    drag(canvas - QPoint(120, 60), canvas + QPoint(40, 20), 8);
    ASSERT_TRUE(test::waitUntil([&] { return editor.canvas().markup().boxes.size() == 1; }));
    ActionButton* undo = editor.chrome().pageCommands.undoButton();
    EXPECT_TRUE(undo->isEnabled());
    editor.canvas().finishMotion();
    test::spinEventLoop(200ms);
    window->grab().save(test::outputDir("editor") + "/editor-window.png");

    // The box was the only change made so far, so taking it back must also leave the undo button
    // disabled.
    clickAt(centreOf(undo));
    ASSERT_TRUE(test::waitUntil([&] { return editor.canvas().markup().boxes.empty(); }));
    EXPECT_FALSE(undo->isEnabled());

    editor.minimize();
    MinimizedThumb* thumb = editor.minimizedThumb();
    ASSERT_NE(thumb, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return thumb->isVisible() && !window->isVisible(); }));
    test::spinEventLoop(200ms);
    thumb->grab().save(test::outputDir("editor") + "/minimised-thumb.png");
    clickAt(thumb->view()->mapToGlobal(thumb->view()->mainCentre().toPoint()));
    ASSERT_TRUE(test::waitUntil([&] { return window->isVisible() && !editor.isMinimized(); }));
    Defaults::standard().clear();
}
