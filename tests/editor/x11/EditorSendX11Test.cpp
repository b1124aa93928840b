// Sending from the real editor on a real X11 desktop with its accessibility bus on: the test
// chat application (tests/peers/chat) stands for another program. A note is typed on its card
// with the keyboard, the send button is clicked with the pointer, and the editor's page arrives
// in the peer's message box, saved in the library first.
#include "app/AppDelegate.h"
#include "editor/EditorWindowController.h"
#include "editor/NotesArea.h"
#include "editor/SendTarget.h"
#include "editor/views/GlowButton.h"
#include "editor/views/NoteField.h"
#include "library/CaptureStore.h"
#include "markup/canvas/CanvasView.h"
#include "overlays/FlyingShot.h"
#include "platform/Defaults.h"
#include "platform/ScreenSpace.h"
#include "platform/X11Desktop.h"
#include "sending/ChatDesktop.h"
#include "sending/ChatSender.h"
#include "support/ChatFakes.h"
#include "support/ChatPeer.h"
#include "support/DesktopAccessibility.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QDirIterator>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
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

class EditorSendX11Test : public ombrel::test::DesktopAccessibilitySuite {
protected:
    void SetUp() override
    {
        ombrel::Defaults::standard().clear();
        ombrel::test::watchChatSender(asked, &toasts);
    }
    void TearDown() override
    {
        ChatSender::resetForTesting();
        ombrel::CaptureStore::setFolder({});
        ombrel::Defaults::standard().clear();
    }

    void sendFromTheEditor(const QString& root, int nth, const QString& suffix);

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

    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        CompositingManager compositor;
        if (composited && !compositor.start())
            GTEST_SKIP() << "no compositing manager on this display";
        sendFromTheEditor(root, composited ? 2 : 1, composited ? "-composited" : "-opaque");
        if (HasFatalFailure())
            return;
        if (composited) {
            EXPECT_TRUE(compositor.stop());
        }
    }
}

// One send: the editor opens over the chat, a note is typed on the real keyboard, the send
// button is clicked; the page lands in the chat and in the library (the `nth` picture there),
// and the picture flies from the editor into the lower middle of the chat window.
void EditorSendX11Test::sendFromTheEditor(const QString& root, int nth, const QString& suffix)
{
    using namespace editorsendx11_detail;
    using namespace ombrel::test::x11;
    ombrel::X11Desktop* desktop = ombrel::X11Desktop::instance();
    desktop->activate(peer.window);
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
    ASSERT_TRUE(ombrel::test::waitUntil([&] {
        return editor.canvas().markup().boxes[0].note == "Hi";
    })) << "the note reads \""
        << editor.canvas().markup().boxes[0].note.toStdString() << "\", the card \""
        << card->text().toStdString() << "\", the keyboard is "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "nowhere");
    ombrel::test::spinEventLoop(200ms);
    EXPECT_EQ(card->text(), "Hi");
    const QSize finished = editor.canvas().markup().flattened().size();

    // The picture's flight into the editor is over.
    ASSERT_TRUE(ombrel::test::waitUntil([] { return ombrel::FlyingShot::flights().isEmpty(); }));
    ombrel::GlowButton* send = editor.sendTarget().sendButton();
    pointerTo(send->mapToGlobal(send->rect().center()) - QPoint(20, 0));
    ombrel::test::spinEventLoop(100ms);
    pointerTo(send->mapToGlobal(send->rect().center()));
    ombrel::test::spinEventLoop(100ms);
    fake(XCB_BUTTON_PRESS, 1);
    fake(XCB_BUTTON_RELEASE, 1);

    // The picture flies from the editor to the lower middle of the chat window, and is gone.
    ASSERT_TRUE(ombrel::test::waitUntil([] { return !ombrel::FlyingShot::flights().isEmpty(); }))
        << "no flight into the chat";
    QPointer<QWidget> flight = ombrel::FlyingShot::flights().first();
    const ombrel::ScreenSpace space = ombrel::ScreenSpace::current();
    QRectF landed;
    bool sawItMidway = false;
    EXPECT_TRUE(ombrel::test::waitUntil(
        [&] {
            if (!flight || ombrel::FlyingShot::flights().isEmpty())
                return true;
            landed = space.frameOf(flight);
            if (!sawItMidway && landed.width() < 400 && landed.width() > 200) {
                sawItMidway = true;
                ombrel::test::x11::screenArea(flight->frameGeometry().adjusted(-20, -20, 20, 20))
                    .save(ombrel::test::outputDir("editor") + "/editor-send-flight" + suffix
                        + ".png");
            }
            return false;
        },
        5s))
        << "the flight never ended";
    std::optional<QRectF> chat;
    for (const ombrel::X11Desktop::Window& shown : desktop->windows())
        if (shown.id == peer.window)
            chat = space.fromQt(QRectF(shown.frame));
    ASSERT_TRUE(chat);
    EXPECT_NEAR(landed.x(), chat->center().x() - 60, 2) << landed.y() << " " << landed.width();
    EXPECT_NEAR(landed.y(), chat->y() + 40, 2);
    EXPECT_NEAR(landed.width(), 120, 2);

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
    ASSERT_EQ(pictures.size(), nth);
    for (const QString& picture : pictures)
        EXPECT_EQ(QImageReader(picture).size(), finished);
    QScreen* screen = QGuiApplication::primaryScreen();
    ombrel::test::spinEventLoop(300ms);
    screen->grabWindow(0, peer.frame.x(), peer.frame.y(), peer.frame.width(), peer.frame.height())
        .save(ombrel::test::outputDir("editor") + "/chat-peer-after-editor-send" + suffix + ".png");
}
