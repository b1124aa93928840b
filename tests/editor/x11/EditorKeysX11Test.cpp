#include "editor/EditorWindowController.h"
#include "markup/canvas/CanvasView.h"
#include "platform/Defaults.h"
#include "platform/X11Desktop.h"
#include "settings/EditorShortcut.h"
#include "settings/ShortcutsWindow.h"
#include "settings/Tour.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

// A screen with words the text finder can read.
QImage wordsPicture()
{
    QImage image(900, 560, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPoint(60, 120), QStringLiteral("Account Settings"));
    painter.drawText(QPoint(60, 260), QStringLiteral("Billing history"));
    return image;
}

} // namespace

// A user finds words with the real text finder from the keyboard, changes a key in the
// shortcuts window and skips the tour, with real keys on a real X server.
TEST(EditorKeysX11, FindShortcutsAndTourFromTheKeyboard)
{
    Defaults::standard().clear();
    X11Desktop* desktop = X11Desktop::instance();
    ASSERT_NE(desktop, nullptr);
    EditorWindowController editor(wordsPicture(), QGuiApplication::primaryScreen(),
        CaptureStyle::miniPanel, QRect(), std::nullopt);
    editor.present();
    QWidget* window = editor.window();
    ASSERT_TRUE(test::waitUntil([&] { return window->isVisible() && window->isActiveWindow(); }));
    test::spinEventLoop(300ms);

    // "f" puts the cursor in the find field; the words go in, Return looks.
    ASSERT_TRUE(desktop->pressKey('f', {}));
    QLineEdit* find = editor.words().findField();
    ASSERT_TRUE(test::waitUntil([&] { return find->hasFocus(); }));
    for (const char c : QByteArray("billing"))
        ASSERT_TRUE(desktop->pressKey(quint32(c), {}));
    ASSERT_TRUE(desktop->pressKey(0xff0d, {}));
    ASSERT_TRUE(test::waitUntil([&] { return editor.canvas().markup().boxes.size() == 1; }, 60s))
        << editor.status().lastMessage().toStdString();
    EXPECT_EQ(editor.status().lastMessage(), "Found 1. Add a comment below.");
    const QRectF found = editor.canvas().markup().boxes[0].rect;
    EXPECT_GT(found.center().y(), 200);
    EXPECT_LT(found.center().y(), 280);
    editor.canvas().finishMotion();
    test::spinEventLoop(200ms);
    window->grab().save(test::outputDir("editor") + "/editor-found.png");

    // Out of the field, "?" opens the shortcuts; clicking copy's key and pressing "s" moves it.
    window->setFocus();
    editor.canvas().setFocus();
    ASSERT_TRUE(desktop->pressKey('?', Qt::ShiftModifier));
    ASSERT_TRUE(test::waitUntil([] { return ShortcutsWindow::current() != nullptr; }));
    ShortcutsWindow* panel = ShortcutsWindow::current();
    ASSERT_TRUE(test::waitUntil([&] { return panel->isVisible() && panel->isActiveWindow(); }));
    test::spinEventLoop(400ms);
    panel->grab().save(test::outputDir("editor") + "/shortcuts-window.png");
    panel->keyButtons()[EditorShortcut::copy]->click();
    ASSERT_TRUE(desktop->pressKey('s', {}));
    ASSERT_TRUE(test::waitUntil(
        [&] { return panel->note()->text() == "S is now copy. Send to Chat has no key."; }));
    EXPECT_EQ(EditorShortcut::action("s"), EditorShortcut::copy);
    ASSERT_TRUE(desktop->pressKey(0xff1b, {}));
    ASSERT_TRUE(test::waitUntil([] { return ShortcutsWindow::current() == nullptr; }));

    // The tour over the editor; Escape ends it once.
    window->activateWindow();
    ASSERT_TRUE(test::waitUntil([&] { return window->isActiveWindow(); }));
    editor.showMeAround();
    ASSERT_TRUE(Tour::current());
    test::spinEventLoop(800ms);
    test::x11::screenArea(window->frameGeometry()).save(test::outputDir("editor") + "/tour.png");
    ASSERT_TRUE(desktop->pressKey(0xff1b, {}));
    ASSERT_TRUE(test::waitUntil([] { return Tour::current() == nullptr; }));
    Defaults::standard().clear();
}
