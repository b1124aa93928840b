// Sending from the library panel on a real X server: the program's own wiring from the panel's
// send button to the chat sender, and the X clipboard as another program sees it.
#include "app/AppDelegate.h"
#include "kit/ActionButton.h"
#include "kit/GlassButton.h"
#include "library/CaptureStore.h"
#include "library/RecentCell.h"
#include "library/RecentPanel.h"
#include "sending/ChatSender.h"
#include "sending/CursorPrompt.h"
#include "support/PlatformTestProcess.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <xcb/xtest.h>

using ombrel::ChatSender;

namespace {

void fake(uint8_t type, uint8_t detail, QPoint at = {})
{
    using namespace ombrel::test::x11;
    xcb_test_fake_input(
        connection(), type, detail, XCB_CURRENT_TIME, root(), int16_t(at.x()), int16_t(at.y()), 0);
    xcb_flush(connection());
}

} // namespace

// Run by the test below in a second process: another program pastes what is on the clipboard.
TEST(SendX11Child, DISABLED_FindsThePictureOnTheClipboard)
{
    QFile expected(qEnvironmentVariable("OMBREL_EXPECTED_PICTURE"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    const QByteArray bytes = expected.readAll();
    ASSERT_TRUE(ombrel::test::waitUntil([&] {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->data(QStringLiteral("image/png")) == bytes;
    }));
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasUrls());
}

TEST(SendX11, TheLibrarysSendButtonLeavesThePictureOnTheClipboardAndAsksForTheChat)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Ombrel Capture"));
    ombrel::CaptureStore::setFolder(root);
    const QString picture = root + QStringLiteral("/day/shot.png");
    QDir().mkpath(root + QStringLiteral("/day"));
    QImage image(120, 80, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200));
    ASSERT_TRUE(image.save(picture));

    ChatSender::resetForTesting();
    std::vector<QString> toasts;
    ChatSender::World world;
    world.toast = [&](const QString& text, const QString& symbol) {
        toasts.push_back(text);
        ChatSender::Standard::toast(text, symbol);
    };
    // Allowed to send, with no chat application seen yet: the user is asked where to.
    world.isTrusted = [] { return true; };
    ChatSender::setWorld(world);
    ombrel::AppDelegate::Services::standard().chatStartTracking();

    ombrel::RecentPanel panel;
    panel.show(nullptr);
    ASSERT_TRUE(
        ombrel::test::waitUntil([&] { return panel.isVisible() && !panel.cells().isEmpty(); }));
    ombrel::test::spinEventLoop(std::chrono::milliseconds(300));
    ombrel::ActionButton* send = nullptr;
    for (auto* button : panel.cells().first()->findChildren<ombrel::ActionButton*>()) {
        if (button->accessibleName() == QLatin1String("Send to Chat"))
            send = button;
    }
    ASSERT_NE(send, nullptr);

    // The pointer goes over the tile, then clicks its send button, as a person would.
    const QPoint at = send->mapToGlobal(send->rect().center());
    fake(XCB_MOTION_NOTIFY, 0, at - QPoint(20, 20));
    ombrel::test::spinEventLoop(std::chrono::milliseconds(100));
    fake(XCB_MOTION_NOTIFY, 0, at);
    ombrel::test::spinEventLoop(std::chrono::milliseconds(100));
    fake(XCB_BUTTON_PRESS, 1);
    fake(XCB_BUTTON_RELEASE, 1);
    // No chat is known, so the prompt asks the user to click into one; the picture waits on
    // the clipboard meanwhile.
    ASSERT_TRUE(ombrel::test::waitUntil([] {
        return ombrel::CursorPrompt::current() && ombrel::CursorPrompt::current()->isVisible();
    }));
    EXPECT_EQ(ombrel::CursorPrompt::current()->heading()->text(), "Click in your chat");
    EXPECT_TRUE(toasts.empty());
    ombrel::test::spinEventLoop(std::chrono::milliseconds(400));
    ombrel::CursorPrompt::current()->grab().save(ombrel::test::outputDir(QStringLiteral("sending"))
        + QStringLiteral("/send-from-recent-prompt.png"));

    auto child = ombrel::test::startSelf(
        QStringLiteral("SendX11Child.DISABLED_FindsThePictureOnTheClipboard"),
        {{QStringLiteral("OMBREL_EXPECTED_PICTURE"), picture}});
    EXPECT_EQ(ombrel::test::finish(*child), 0);
    ombrel::CursorPrompt::current()->secondary()->click();
    EXPECT_EQ(ombrel::CursorPrompt::current(), nullptr);

    ombrel::RecentPanel::onSendToChat = nullptr;
    ChatSender::resetForTesting();
    ombrel::CaptureStore::setFolder({});
}
