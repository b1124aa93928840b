#include "editor/EditorRows.h"
#include "editor/EditorWindowController.h"
#include "editor/MinimizedThumb.h"
#include "markup/canvas/CanvasView.h"
#include "platform/Defaults.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace editorwindowsx11_detail {

// A captured screen with a title bar, a button and lines of text.
QImage screen(QColor accent)
{
    QImage image(1600, 900, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(245, 246, 248));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 1600, 60), QColor(40, 44, 52));
    painter.fillRect(QRect(80, 140, 360, 56), accent);
    for (int y = 240; y < 800; y += 40)
        painter.fillRect(QRect(80, y, 900 - (y % 120), 18), QColor(200, 204, 212));
    return image;
}

void look(QWidget* window, const QString& name)
{
    const QString faults = test::x11::lookAt(window, QStringLiteral("editor"), name);
    EXPECT_TRUE(faults.isEmpty()) << name.toStdString() << ": " << faults.toStdString();
}

void markBox(CanvasView& canvas)
{
    canvas.updateMarkup([](Markup& markup) {
        Markup::Box box;
        box.rect = QRectF(80, 140, 360, 56);
        box.note = QStringLiteral("Press this first");
        markup.boxes.push_back(box);
    });
    canvas.finishMotion();
}

} // namespace editorwindowsx11_detail

using namespace editorwindowsx11_detail;

// The editor's windows in both layouts, with a second page in the strip, and the minimised
// editor with its pages fanned out, each as the screen shows it.
TEST(EditorWindowsX11, BothLayoutsThePageStripAndTheFan)
{
    Defaults::standard().clear();
    QScreen* primary = QGuiApplication::primaryScreen();
    const QRect buttons(1840, 420, 60, 200);
    {
        EditorWindowController editor(
            screen(QColor(79, 91, 255)), primary, CaptureStyle::onScreen, buttons, std::nullopt);
        editor.present();
        markBox(editor.canvas());
        editor.receiveCapture(screen(QColor(255, 120, 80)), std::nullopt);
        ASSERT_TRUE(test::waitUntil([&] { return editor.window()->isActiveWindow(); }));
        EXPECT_FALSE(editor.rows().pageRow()->isHidden());
        look(editor.window(), QStringLiteral("editor-on-screen"));
        editor.window()->close();
    }
    {
        EditorWindowController editor(
            screen(QColor(79, 91, 255)), primary, CaptureStyle::miniPanel, buttons, std::nullopt);
        editor.present();
        markBox(editor.canvas());
        editor.receiveCapture(screen(QColor(255, 120, 80)), std::nullopt);
        ASSERT_TRUE(test::waitUntil([&] { return editor.window()->windowOpacity() == 1.0; }));
        look(editor.window(), QStringLiteral("editor-docked"));
        editor.applySize(3);
        look(editor.window(), QStringLiteral("editor-docked-extra-large"));

        editor.receiveCapture(screen(QColor(60, 200, 120)), std::nullopt);
        editor.minimize();
        MinimizedThumb* thumb = editor.minimizedThumb();
        ASSERT_NE(thumb, nullptr);
        thumb->view()->pointerAt(thumb->view()->mainCentre());
        thumb->view()->finishGrowing();
        look(thumb, QStringLiteral("editor-minimised-fan"));
        editor.restore(std::nullopt);
        editor.window()->close();
        test::spinEventLoop(100ms);
    }
    Defaults::standard().clear();
}

// On screen, the panel floats over the picture: clicking and drawing on the picture never
// buries it, without a compositing manager and with one started while the editor is open (the
// glass panel then turns see-through).
TEST(EditorWindowsX11, OnScreenThePanelStaysAboveThePictureWhenThePictureIsClicked)
{
    Defaults::standard().clear();
    QScreen* primary = QGuiApplication::primaryScreen();
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        EditorWindowController editor(screen(QColor(79, 91, 255)), primary, CaptureStyle::onScreen,
            QRect(1840, 420, 60, 200), std::nullopt);
        editor.present();
        QWidget* panel = editor.window();
        ASSERT_TRUE(test::waitUntil([&] { return panel->isActiveWindow(); }));
        test::x11::CompositingManager compositor;
        if (composited && !compositor.start())
            GTEST_SKIP() << "no compositing manager on this display";
        test::spinEventLoop(300ms);
        // What the screen shows where the panel is, is the panel.
        const auto above
            = [&] { return panel->isVisible() && test::x11::paintFaults(panel).isEmpty(); };
        ASSERT_TRUE(test::waitUntil(above)) << "the panel came up under the picture";

        // A click on the picture, then a box drawn on it, both away from the panel.
        const QRect beside = panel->frameGeometry();
        const QPoint spot(beside.left() > 700 ? 200 : beside.right() + 200, 500);
        test::x11::click(spot);
        test::spinEventLoop(300ms);
        EXPECT_TRUE(test::waitUntil(above)) << "a click on the picture buried the panel";
        test::x11::drag(spot, spot + QPoint(180, 120), 6);
        test::spinEventLoop(200ms);
        EXPECT_TRUE(test::waitUntil(above)) << "drawing on the picture buried the panel";
        EXPECT_EQ(editor.canvas().markup().boxes.size(), 1u);
        EXPECT_EQ(test::x11::paintFaults(panel).toStdString(), "");
        look(panel, QStringLiteral("editor-on-screen-after-click"));
        editor.window()->close();
        test::spinEventLoop(200ms);
        if (composited) {
            EXPECT_TRUE(compositor.stop());
        }
    }
    Defaults::standard().clear();
}
