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
