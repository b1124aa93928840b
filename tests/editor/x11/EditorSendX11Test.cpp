// Sending from the real editor on a real X11 desktop with its accessibility bus on: the test
// chat application (tests/peers/chat) stands for another program. A note is typed on its card
// with the keyboard, the send button is clicked with the pointer, and the editor's page arrives
// in the peer's message box, saved in the library first.
#include "app/AppDelegate.h"
#include "app/Permissions.h"
#include "editor/EditorWindowController.h"
#include "editor/NotesArea.h"
#include "editor/SendTarget.h"
#include "editor/views/GlowButton.h"
#include "editor/views/NoteField.h"
#include "library/CaptureStore.h"
#include "markup/canvas/CanvasView.h"
#include "platform/AccessibilityBus.h"
#include "platform/Defaults.h"
#include "platform/X11Desktop.h"
#include "sending/ChatDesktop.h"
#include "sending/ChatSender.h"
#include "support/ChatPeer.h"
#include "support/DesktopAccessibility.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <xcb/xtest.h>

using namespace std::chrono_literals;
using ombrel::ChatSender;

namespace editorsendx11_detail {

QImage chatScreen()
{
    QImage image(480, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(245, 246, 248));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 480, 40), QColor(40, 44, 52));
    painter.fillRect(QRect(30, 80, 200, 36), QColor(79, 91, 255));
    return image;
}

QStringList picturesIn(const QString& root)
{
    QStringList found;
    QDirIterator it(root, {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

} // namespace editorsendx11_detail

class EditorSendX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        wasEnabled = ombrel::AccessibilityBus::current().isEnabled();
        ombrel::Permissions::accessibilityTrusted(true);
    }
    static void TearDownTestSuite()
    {
        if (!wasEnabled)
            ombrel::test::switchDesktopAccessibilityOff();
    }
    void SetUp() override
    {
        ombrel::Defaults::standard().clear();
        ChatSender::resetForTesting();
        ChatSender::World world;
        world.toast = [this](const QString& text, const QString& symbol) {
            toasts.push_back(text);
            ChatSender::Standard::toast(text, symbol);
        };
        world.ask = [this](const ChatSender::Files&, std::function<void(const ChatSender::App&)>) {
            ++asked;
        };
        ChatSender::setWorld(world);
    }
    void TearDown() override
    {
        ChatSender::resetForTesting();
        ombrel::CaptureStore::setFolder({});
        ombrel::Defaults::standard().clear();
    }

    static inline bool wasEnabled = false;
    ombrel::test::ChatPeer peer;
    std::vector<QString> toasts;
    int asked = 0;
};

TEST_F(EditorSendX11Test, TheSendButtonSavesTheMarkedPageAndPastesItIntoTheChat)
{
    using namespace editorsendx11_detail;
    using namespace ombrel::test::x11;
    QTemporaryDir dir;
    const QString root = dir.filePath("Ombrel Capture");
    ombrel::CaptureStore::setFolder(root);

    ombrel::AppDelegate::Services::standard().chatStartTracking();
    ASSERT_TRUE(peer.start());
    ombrel::X11Desktop* desktop = ombrel::X11Desktop::instance();
    ASSERT_NE(desktop, nullptr);
    desktop->activate(peer.window);
    ASSERT_TRUE(ombrel::test::waitUntil(
        [&] { return ChatSender::target() && ChatSender::target()->processID == peer.pid; }, 10s));
    ASSERT_TRUE(ombrel::test::waitUntil(
        [&] {
            return ChatSender::cursorSpot(*ChatSender::target()) == ChatSender::CursorSpot::chatBox;
        },
        15s))
        << "the peer's message box never read as a chat box";

    // The editor opens over the chat with a capture, as after the capture command.
    ombrel::EditorWindowController editor(
        chatScreen(), QGuiApplication::primaryScreen(), ombrel::CaptureStyle::miniPanel, {}, {});
    editor.present();
    QWidget* window = editor.window();
    ASSERT_TRUE(ombrel::test::waitUntil(
        [&] { return window->isVisible() && window->isActiveWindow(); }, 10s));
    ombrel::Markup::Box box;
    box.rect = QRectF(30, 80, 200, 36);
    editor.canvas().add({box});
    editor.canvas().finishMotion();
    ombrel::NoteField* card = editor.notes().noteField(0);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(ombrel::test::waitUntil([&] { return card->hasFocus(); }))
        << "a new mark puts the cursor in its card";

    // Typed on the real keyboard: each key lands in the mark's note at once; Return adds no
    // line.
    for (const quint32 keysym : {quint32('H'), quint32('i'), quint32(0xff0d)})
        ASSERT_TRUE(desktop->pressKey(keysym, {}));
    ASSERT_TRUE(
        ombrel::test::waitUntil([&] { return editor.canvas().markup().boxes[0].note == "Hi"; }));
    ombrel::test::spinEventLoop(200ms);
    EXPECT_EQ(card->text(), "Hi");
    const QSize finished = editor.canvas().markup().flattened().size();

    ombrel::GlowButton* send = editor.sendTarget().sendButton();
    pointerTo(send->mapToGlobal(send->rect().center()) - QPoint(20, 0));
    ombrel::test::spinEventLoop(100ms);
    pointerTo(send->mapToGlobal(send->rect().center()));
    ombrel::test::spinEventLoop(100ms);
    fake(XCB_BUTTON_PRESS, 1);
    fake(XCB_BUTTON_RELEASE, 1);

    const auto pasted = peer.next("pasted", 20s);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->value("kind").toString(), "image");
    EXPECT_EQ(pasted->value("width").toInt(), finished.width());
    EXPECT_EQ(pasted->value("height").toInt(), finished.height());
    const auto sent = peer.next("sent", 10s);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->value("pictures").toInt(), 1);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(window->isVisible()) << "sending ends the editor";

    const QStringList pictures = picturesIn(root);
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(QImageReader(pictures[0]).size(), finished);
    ombrel::test::spinEventLoop(300ms);
    QScreen* screen = QGuiApplication::primaryScreen();
    screen->grabWindow(0, peer.frame.x(), peer.frame.y(), peer.frame.width(), peer.frame.height())
        .save(ombrel::test::outputDir("editor") + "/chat-peer-after-editor-send.png");
}
