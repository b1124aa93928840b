/*
 * Checks which application ChatSender takes as its target, when a change of target is announced,
 * and what the editor, the library panel and the clipboard get. FakeDesk plays the desktop: tests
 * set who is in front, where the cursor is or which process has ended, then ask the static
 * functions. Two tests install a world of their own over the desk's, one to catch the callback
 * that reports activations and one to run the standard desktop under Wayland.
 */
#include "sending/ChatSender.h"
#include "app/AppDelegate.h"
#include "library/RecentPanel.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "support/ChatFakes.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using ombrel::ChatSender;
using ombrel::Defaults;
using ombrel::Notifications;
using ombrel::test::FakeDesk;
using CursorSpot = ChatSender::CursorSpot;

namespace {

class ChatSenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Counts from the start of each test, so the numbers expected below are running totals.
        Notifications::observe(QString::fromLatin1(ChatSender::didChangeTarget), &owner,
            [this](const ombrel::Notice&) { ++notices; });
    }

    FakeDesk desk;
    QObject owner;
    int notices = 0;
};

} // namespace

TEST_F(ChatSenderTest, TheTargetNoticeIsPostedOnlyWhenTheProcessChanges)
{
    ChatSender::setTarget(std::nullopt);
    EXPECT_EQ(notices, 0);
    ChatSender::setTarget(desk.slack);
    EXPECT_EQ(notices, 1);
    // A process is told apart by its number and start time, so a new name alone posts nothing.
    FakeDesk::App renamed = desk.slack;
    renamed.name = QStringLiteral("Slack (2)");
    ChatSender::setTarget(renamed);
    EXPECT_EQ(notices, 1);
    FakeDesk::App reused = desk.slack;
    reused.startTime += 7; // the same number, a new process
    ChatSender::setTarget(reused);
    EXPECT_EQ(notices, 2);
    ChatSender::forget();
    EXPECT_EQ(notices, 3);
    // With no target left, forgetting changes nothing and the total stays at 3.
    ChatSender::forget();
    EXPECT_EQ(notices, 3);
}

TEST_F(ChatSenderTest, OnlyChatsComingToTheFrontBecomeTheTarget)
{
    std::function<void(const std::optional<FakeDesk::App>&)> activated;
    ChatSender::World w = desk.world();
    // The real chat rule is needed here, because it has to turn away the file manager, the dock
    // and the password prompts. watchFront only stores the callback, and the test then calls it in
    // place of the desktop.
    w.isChat = ChatSender::isChatApp;
    w.watchFront = [&](auto onActivate) { activated = std::move(onActivate); };
    ChatSender::setWorld(w);
    desk.front = desk.slack;
    // Tracking hands its callback to the world installed at that moment, so setWorld has to come
    // first. It also takes the application already in front as the target, without waiting for an
    // activation.
    ChatSender::startTracking();
    ASSERT_TRUE(activated);
    EXPECT_EQ(ChatSender::target(), desk.slack);

    FakeDesk::App accessory
        = FakeDesk::app(140, QStringLiteral("org.example.helper"), QStringLiteral("Helper"));
    accessory.isRegular = false;
    const std::optional<FakeDesk::App> passing[] = {
        std::nullopt,
        desk.self(),
        accessory,
        FakeDesk::app(141, QString(), QStringLiteral("No identity")),
        FakeDesk::app(142, QStringLiteral("org.gnome.Nautilus"), QStringLiteral("Files")),
        FakeDesk::app(143, QStringLiteral("polkit-gnome-authentication-agent-1"),
            QStringLiteral("Authenticate")),
        FakeDesk::app(144, QStringLiteral("gcr-prompter"), QStringLiteral("Unlock")),
        FakeDesk::app(145, QStringLiteral("plasmashell"), QStringLiteral("Plasma")),
        FakeDesk::app(146, QStringLiteral("xfce4-notifyd"), QStringLiteral("Notifications")),
        FakeDesk::app(147, QStringLiteral("xscreensaver"), QStringLiteral("Screensaver")),
        FakeDesk::app(148, QStringLiteral("com.apple.dock"), QStringLiteral("Dock")),
    };
    for (const auto& app : passing) {
        activated(app);
        EXPECT_EQ(ChatSender::target(), desk.slack) << (app ? app->name.toStdString() : "none");
    }
    activated(desk.telegram);
    EXPECT_EQ(ChatSender::target(), desk.telegram);
    // One notice for Slack at the start and one for Telegram; the eleven activations between them
    // posted none.
    EXPECT_EQ(notices, 2);
}

TEST_F(ChatSenderTest, ReturnIsOnUnlessTheUserTurnedItOff)
{
    const QString key = QString::fromLatin1(ChatSender::pasteWithoutEnterKey);
    // The stored value is the reverse of the question: true means no Enter, and a missing key
    // counts as Enter on. The key is removed before and after, so that no value leaks into or out
    // of this test.
    Defaults::standard().remove(key);
    EXPECT_TRUE(ChatSender::pressesEnter());
    ChatSender::setPressesEnter(false);
    EXPECT_EQ(Defaults::standard().value(key), QVariant(true));
    EXPECT_FALSE(ChatSender::pressesEnter());
    ChatSender::setPressesEnter(true);
    EXPECT_EQ(Defaults::standard().value(key), QVariant(false));
    Defaults::standard().remove(key);
}

TEST_F(ChatSenderTest, WhatTheEditorIsToldAboutTheTarget)
{
    EXPECT_FALSE(ChatSender::canSendStraightAway());
    EXPECT_EQ(ChatSender::chatWithCursor(), std::nullopt);

    // A live target not in front, never read: send straight away, but no cursor is known.
    desk.front = desk.safari;
    ChatSender::setTarget(desk.slack);
    EXPECT_TRUE(ChatSender::canSendStraightAway());
    EXPECT_EQ(ChatSender::chatWithCursor(), std::nullopt);

    desk.front = desk.slack;
    desk.spot = CursorSpot::chatBox;
    EXPECT_EQ(ChatSender::chatWithCursor(), QStringLiteral("Slack"));
    // elsewhere blocks sending straight away while unknown does not, since a failed reading is no
    // proof that the cursor is in the wrong place.
    desk.spot = CursorSpot::elsewhere;
    EXPECT_FALSE(ChatSender::canSendStraightAway());
    desk.spot = CursorSpot::unknown;
    EXPECT_TRUE(ChatSender::canSendStraightAway());

    // An empty name must not reach the editor's text, so a general phrase takes its place.
    FakeDesk::App unnamed = FakeDesk::app(150, QStringLiteral("x.chat"), QString());
    desk.front = unnamed;
    ChatSender::setTarget(unnamed);
    desk.spot = CursorSpot::chatBox;
    EXPECT_EQ(ChatSender::chatWithCursor(), QStringLiteral("your chat"));
    EXPECT_EQ(ChatSender::chatBoxInFront(), unnamed);

    // A target that has quit is no target.
    desk.ended.insert(unnamed.processID);
    EXPECT_EQ(ChatSender::chatWithCursor(), std::nullopt);
    EXPECT_FALSE(ChatSender::canSendStraightAway());
}

TEST_F(ChatSenderTest, AWorldGivenOnlyAPaceKeepsEveryOtherDefault)
{
    const ChatSender::World w {.pace = 0.25};
    EXPECT_EQ(w.pace, 0.25);
    using Frontmost = std::optional<ChatSender::App> (*)();
    using IsChat = bool (*)(const ChatSender::App&);
    using Ask = void (*)(const ChatSender::Files&, std::function<void(const ChatSender::App&)>);
    // std::function::target returns null unless the stored type is exactly the one asked for, so
    // the aliases above must spell out each signature in full. Comparing pointers then shows that
    // setting pace alone left these defaults in place.
    ASSERT_NE(w.frontmost.target<Frontmost>(), nullptr);
    EXPECT_EQ(*w.frontmost.target<Frontmost>(), &ChatSender::Standard::frontmost);
    EXPECT_EQ(*w.isChat.target<IsChat>(), &ChatSender::isChatApp);
    EXPECT_EQ(*w.ask.target<Ask>(), &ChatSender::Standard::ask);
    EXPECT_TRUE(w.now && w.after && w.windows && w.watchClicks);
}

TEST_F(ChatSenderTest, TheClipboardFollowsTheLibrarysSingleFileRule)
{
    QTemporaryDir dir;
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QString png = dir.filePath(QStringLiteral("a.png"));
    const QString gif = dir.filePath(QStringLiteral("b.gif"));
    const QString mp4 = dir.filePath(QStringLiteral("c.mp4"));
    ASSERT_TRUE(image.save(png));
    QFile gifFile(gif);
    ASSERT_TRUE(gifFile.open(QIODevice::WriteOnly));
    gifFile.write(QByteArray::fromHex("4749463839610100010080000000ffffff0000002c00000000010001"
                                      "0000020244010021f90401000000003b"));
    gifFile.close();
    QFile video(mp4);
    ASSERT_TRUE(video.open(QIODevice::WriteOnly));
    // Not a playable movie, yet a URL is still expected, so the choice cannot depend on decoding
    // it.
    video.write("not really a movie");
    video.close();

    // The returned data belongs to the clipboard and may become invalid when the contents change,
    // so a pointer from an earlier put must not be used after the next one.
    const auto put = [](const QStringList& paths) {
        ChatSender::Files files;
        for (const QString& path : paths)
            files.append(QUrl::fromLocalFile(path));
        ChatSender::Standard::putOnClipboard(files);
        return QGuiApplication::clipboard()->mimeData();
    };
    const QMimeData* data = put({png});
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasFormat(QStringLiteral("image/png")));
    EXPECT_FALSE(data->hasUrls());

    data = put({gif});
    EXPECT_TRUE(data->hasFormat(QStringLiteral("image/gif")));
    EXPECT_FALSE(data->hasFormat(QStringLiteral("image/png")));

    data = put({mp4});
    EXPECT_TRUE(data->hasUrls());
    EXPECT_FALSE(data->hasFormat(QStringLiteral("image/png")));

    // A picture that goes as image data when alone goes as a URL when there are two, and the same
    // path given twice stays two entries.
    data = put({png, png});
    EXPECT_EQ(data->urls().size(), 2);
}

TEST_F(ChatSenderTest, TheLibraryPanelsSendReachesTheSender)
{
    // Cleared first, so that finding it set below proves that chatStartTracking did it.
    ombrel::RecentPanel::onSendToChat = nullptr;
    ombrel::AppDelegate::Services::standard().chatStartTracking();
    desk.install(); // tracking installed nothing of the real desktop's into the fake
    ASSERT_TRUE(ombrel::RecentPanel::onSendToChat);
    ombrel::RecentPanel::onSendToChat({QStringLiteral("/pictures/a.png")});
    EXPECT_EQ(
        desk.log, (std::vector<QString> {QStringLiteral("clip a.png"), QStringLiteral("ask 1")}));
    // The hook is static and would outlive this test.
    ombrel::RecentPanel::onSendToChat = nullptr;
}

TEST_F(ChatSenderTest, UnderWaylandTheStandardDesktopPressesNothingAndSaysSendingNeedsX11)
{
    // Other programs' windows and keys are out of reach under a Wayland compositor.
    const QByteArray before = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-test");
    // A default world uses the standard desktop's functions. Three are replaced, so the clipboard
    // and keyboard stay untouched, while isTrusted remains the standard one being tested.
    ChatSender::World w;
    std::vector<QString> toasts;
    int pressed = 0;
    w.toast = [&](const QString& text, const QString&) { toasts.push_back(text); };
    w.putOnClipboard = [](const ChatSender::Files&) {};
    w.press = [&](quint16, quint64, const ChatSender::App&) {
        pressed += 1;
        return true;
    };
    ChatSender::setWorld(w);
    EXPECT_FALSE(ChatSender::world().isTrusted());
    EXPECT_FALSE(ChatSender::send({QUrl::fromLocalFile(QStringLiteral("/pictures/a.png"))}));
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_TRUE(
        toasts[0].startsWith(QStringLiteral("Sending straight into a chat needs an X11 session.")));
    EXPECT_TRUE(toasts[0].contains(QStringLiteral("Your picture is on the clipboard")));
    EXPECT_EQ(pressed, 0);
    // qgetenv gives an empty result for both an unset and an empty variable, so either one ends up
    // unset.
    if (before.isEmpty())
        qunsetenv("WAYLAND_DISPLAY");
    else
        qputenv("WAYLAND_DISPLAY", before);
}
