#include "sending/CursorPrompt.h"
#include "kit/GlassButton.h"
#include "kit/GlassView.h"
#include "kit/Motion.h"
#include "support/ChatFakes.h"

#include <QLabel>
#include <gtest/gtest.h>

using ombrel::ChatSender;
using ombrel::CursorPrompt;
using ombrel::test::FakeDesk;
using CursorSpot = ChatSender::CursorSpot;

namespace {

// The prompt's clock and its 0.4 s ticks run on the fake desk's virtual clock: `desk.run(1)`
// plays one tick.
class CursorPromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        desk.notChats.insert(desk.notes.processID);
        desk.front = desk.notes;
        desk.spotOf = [this](const FakeDesk::App& app) {
            return chatBoxOf && app.sameProcess(*chatBoxOf) ? CursorSpot::chatBox
                                                            : CursorSpot::elsewhere;
        };
        ChatSender::world().watchDesktops = [this](std::function<void()> onChange) {
            desktopChanged = std::move(onChange);
            ++watching;
            return ChatSender::StopWatching([this] { --watching; });
        };
    }
    void TearDown() override
    {
        if (CursorPrompt::current())
            CursorPrompt::current()->dismiss();
    }

    void ask()
    {
        CursorPrompt::ask({FakeDesk::file("a.png")}, [this](const FakeDesk::App& app) {
            sentTo.push_back(app);
            // The prompt has closed before the callback runs.
            closedBeforeSend = CursorPrompt::current() == nullptr;
        });
    }
    static QString heading() { return CursorPrompt::current()->heading()->text(); }
    static QString detail() { return CursorPrompt::current()->detail()->text(); }
    static QString button() { return CursorPrompt::current()->primary()->text(); }

    FakeDesk desk;
    std::optional<FakeDesk::App> chatBoxOf;
    std::vector<FakeDesk::App> sentTo;
    bool closedBeforeSend = false;
    std::function<void()> desktopChanged;
    int watching = 0;
};

} // namespace

TEST_F(CursorPromptTest, FlipsToISeeYourCursorOnTheNextTickAndFollowsTheApp)
{
    ask();
    ASSERT_NE(CursorPrompt::current(), nullptr);
    EXPECT_EQ(heading(), "Click in your chat");
    EXPECT_EQ(detail(),
        "I can't see a cursor in a chat box. Click in your chat's message box. Your picture is "
        "waiting.");
    EXPECT_EQ(button(), "Send Anyway");
    EXPECT_EQ(CursorPrompt::current()->primary()->toolTip(), "Paste into the app you're in now.");
    EXPECT_FALSE(CursorPrompt::current()->primary()->isMain());

    // The user clicks into Slack's message box; the next tick, 0.4 s later, sees it.
    desk.front = desk.slack;
    chatBoxOf = desk.slack;
    desk.run(1);
    EXPECT_EQ(desk.clock, 400);
    EXPECT_EQ(heading(), "I see your cursor");
    EXPECT_EQ(detail(), "It's in Slack's chat box. Press Send when you're ready.");
    EXPECT_EQ(button(), "Send");
    EXPECT_TRUE(CursorPrompt::current()->primary()->isMain());
    EXPECT_TRUE(ombrel::Motion::isFlashing(CursorPrompt::current()->glass()));

    // Straight into Telegram's box: the name follows the app that will get the picture.
    desk.front = desk.telegram;
    chatBoxOf = desk.telegram;
    desk.run(1);
    EXPECT_EQ(detail(), "It's in Telegram's chat box. Press Send when you're ready.");

    // A search field of the chat is not its message box.
    chatBoxOf.reset();
    desk.run(1);
    EXPECT_EQ(heading(), "Click in your chat");

    chatBoxOf = desk.telegram;
    desk.run(1);
    CursorPrompt::current()->sendPressed();
    ASSERT_EQ(sentTo.size(), 1u);
    EXPECT_EQ(sentTo[0], desk.telegram);
    EXPECT_TRUE(closedBeforeSend);
    EXPECT_EQ(watching, 0);
}

TEST_F(CursorPromptTest, AfterThreeMinutesItClosesWithoutSending)
{
    ask();
    desk.run();
    EXPECT_EQ(CursorPrompt::current(), nullptr);
    EXPECT_TRUE(sentTo.empty());
    EXPECT_GT(desk.clock, CursorPrompt::limitMs);
    EXPECT_LE(desk.clock, CursorPrompt::limitMs + CursorPrompt::refreshMs);
    ASSERT_EQ(desk.toasts.size(), 1u);
    EXPECT_EQ(desk.toasts[0].first,
        "Not sent: no chat was picked in 3 minutes. Your picture is in Recent.");
    EXPECT_EQ(desk.toasts[0].second, "exclamationmark.triangle.fill");
    EXPECT_EQ(watching, 0);
}

TEST_F(CursorPromptTest, SendAnywayGoesToTheTargetOrWaitsForAChat)
{
    ask();
    CursorPrompt::current()->sendPressed();
    EXPECT_TRUE(sentTo.empty());
    ASSERT_NE(CursorPrompt::current(), nullptr);
    ASSERT_EQ(desk.toasts.size(), 1u);
    EXPECT_EQ(desk.toasts[0].first,
        "Not sent yet: click in your chat's message box first. Your picture is waiting.");

    ChatSender::remember(desk.slack);
    desk.front = desk.notes;
    CursorPrompt::current()->sendPressed();
    ASSERT_EQ(sentTo.size(), 1u);
    EXPECT_EQ(sentTo[0], desk.slack);
    EXPECT_EQ(CursorPrompt::current(), nullptr);
}

TEST_F(CursorPromptTest, ANewAskReplacesTheOpenPromptAndCancelSendsNothing)
{
    std::vector<int> first;
    CursorPrompt::ask({FakeDesk::file("a.png")}, [&](const FakeDesk::App&) { first.push_back(1); });
    CursorPrompt* old = CursorPrompt::current();
    ask();
    EXPECT_NE(CursorPrompt::current(), old);
    EXPECT_EQ(watching, 1);

    // A change of desktop brings the prompt forward and reads again.
    desk.front = desk.slack;
    chatBoxOf = desk.slack;
    desktopChanged();
    EXPECT_EQ(heading(), "I see your cursor");

    CursorPrompt::current()->secondary()->click();
    EXPECT_EQ(CursorPrompt::current(), nullptr);
    desk.run();
    EXPECT_TRUE(first.empty());
    EXPECT_TRUE(sentTo.empty());
    EXPECT_TRUE(desk.toasts.empty());
}

TEST_F(CursorPromptTest, ASendWithoutAKnownChatAsksThroughThePromptAndDelivers)
{
    ChatSender::world().ask = ChatSender::Standard::ask;
    EXPECT_TRUE(ChatSender::send({FakeDesk::file("a.png")}));
    ASSERT_NE(CursorPrompt::current(), nullptr);
    desk.front = desk.slack;
    chatBoxOf = desk.slack;
    desk.run(1);
    CursorPrompt::current()->primary()->click();
    desk.run();
    EXPECT_EQ(ChatSender::target(), desk.slack);
    EXPECT_FALSE(desk.logOf("press 9+cmd").empty());
}

// The prompt stands beside the chat it asks about, where it covers none of it, or near the
// pointer when the chat leaves no room; always whole on the screen.
TEST(CursorPromptPlacement, BesideTheChatElseNearThePointerAlwaysOnTheScreen)
{
    const QRect screen(0, 0, 1920, 1040);
    const QSize size(560, 300);
    struct Case {
        const char* name;
        std::optional<QRect> chat;
        QPoint pointer;
        QRect want;
    };
    const Case cases[] = {
        // A chat in the middle: right of it, centred on it.
        {"right of the chat", QRect(640, 300, 640, 480), {900, 700},
            QRect(QPoint(1296, 390), size)},
        // A chat on the right: left of it.
        {"left of the chat", QRect(1200, 300, 700, 480), {1500, 700},
            QRect(QPoint(624, 390), size)},
        // A chat as wide as the screen, in its upper half: below it.
        {"below the chat", QRect(0, 0, 1920, 600), {900, 500}, QRect(QPoint(680, 616), size)},
        // A chat at the bottom, as wide as the screen: above it.
        {"above the chat", QRect(0, 500, 1920, 540), {900, 900}, QRect(QPoint(680, 184), size)},
        // A chat near the top edge: beside it, slid down onto the screen.
        {"slid onto the screen", QRect(200, 0, 640, 200), {300, 150}, QRect(QPoint(856, 0), size)},
        // A chat over the whole screen: near the pointer, below and right of it.
        {"a full-screen chat", QRect(0, 0, 1920, 1040), {300, 400}, QRect(QPoint(316, 416), size)},
        // ... or above and left of it near the screen's lower right corner.
        {"near the corner", QRect(0, 0, 1920, 1040), {1800, 1000},
            QRect(QPoint(1800 - 16 - 560, 1000 - 16 - 300), size)},
        // No window known: near the pointer.
        {"no window", std::nullopt, {100, 100}, QRect(QPoint(116, 116), size)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect frame = CursorPrompt::placement(size, c.chat, c.pointer, screen);
        EXPECT_EQ(frame, c.want);
        EXPECT_TRUE(screen.contains(frame));
        if (c.chat && !c.chat->contains(screen)) {
            EXPECT_FALSE(frame.intersects(*c.chat)) << "it covers the chat";
        }
        EXPECT_FALSE(frame.contains(c.pointer)) << "it covers the pointer";
    }
}
