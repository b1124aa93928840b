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
