/*
 * Checks how ChatSender puts pictures into a chat app by clipboard and keystrokes, and when it
 * must stop, ask the user or leave Return alone. A test scripts a FakeDesk with the app in front,
 * the cursor's spot and successive readings of the message box, starts a send, and lets run()
 * carry it through. It then compares the desk's log, counted sleeps, toasts and recorded sends
 * with exact expectations. ChatSender is reached through static functions and one shared world, so
 * its state outlives a single call, and the order of setup, send and run() matters.
 */
#include "platform/Defaults.h"
#include "sending/ChatSender.h"
#include "support/ChatFakes.h"

#include <gtest/gtest.h>

using ombrel::ChatSender;
using ombrel::Defaults;
using ombrel::test::FakeDesk;
using CursorSpot = ChatSender::CursorSpot;

namespace {

// The two symbols a toast can carry in these tests. Tests compare the symbol together with the
// text, so a message with the right words but the wrong kind of outcome still fails.
const QString warning = QStringLiteral("exclamationmark.triangle.fill");
const QString done = QStringLiteral("checkmark.circle.fill");

// Gives each test a fresh fake desk and a clean Return setting. Tests that go through several
// cases build a local desk for each one, so that logs, sleeps and toasts are not added up across
// cases.
class ChatDeliveryTest : public ::testing::Test {
protected:
    // Runs before the test body, so a setting left behind by a run that ended before its TearDown
    // cannot change the first test here.
    void SetUp() override
    {
        Defaults::standard().remove(QString::fromLatin1(ChatSender::pasteWithoutEnterKey));
    }
    // The setting lives in the standard defaults, not in the desk, so destroying the fixture would
    // not undo what setPressesEnter wrote.
    void TearDown() override
    {
        Defaults::standard().remove(QString::fromLatin1(ChatSender::pasteWithoutEnterKey));
    }

    // Slack is the target, in front, its cursor in the message box, and every paste shows.
    void slackReady()
    {
        // The front app and the remembered target are separate facts: a send goes to the
        // remembered one, and can skip bringing it forward only because it is also in front.
        desk.front = desk.slack;
        ChatSender::remember(desk.slack);
        // Room for three pictures at four readings each: one before the paste, then three polls
        // that see the new count hold. The first picture uses 0, 1, 1, 1, the second 1, 2, 2, 2,
        // the third 2, 3, 3, 3. A test with fewer pictures leaves the rest unread.
        desk.attachmentReadings = {0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3};
    }

    // Names the pictures by letter, so files(3) gives a.png, b.png and c.png and the log shows
    // which one reached the clipboard. Zero gives an empty list; more than 26 would run past the
    // letter z.
    ChatSender::Files files(int n)
    {
        ChatSender::Files list;
        for (int i = 0; i < n; ++i)
            list.append(FakeDesk::file(QString(QChar(u'a' + i)) + QStringLiteral(".png")));
        return list;
    }

    // Building a desk connects it to ChatSender, which is why a test can declare a local one and
    // find the results there. This one is then cut off until install() is called on it.
    FakeDesk desk;
};

} // namespace

TEST_F(ChatDeliveryTest, AnEmptyListIsRefusedWithoutTouchingClipboardOrKeys)
{
    // The desk is ready for a normal send, so the empty list is the only possible cause of the
    // refusal. The whole log is compared, which also rules out a clipboard write or a key press.
    slackReady();
    EXPECT_FALSE(ChatSender::send({}));
    desk.run();
    EXPECT_EQ(desk.log,
        std::vector<QString> {QStringLiteral("toast Nothing to send: no picture was saved.")});
    EXPECT_EQ(desk.toasts.front().second, warning);
}

// The picture is put on the clipboard before the permission is asked about, so the user can still
// paste it by hand. The explanation gets the full count, 3, though only a.png is on the clipboard.
// False tells the caller that no send was started.
TEST_F(ChatDeliveryTest, WithoutPermissionTheFirstPictureWaitsOnTheClipboard)
{
    slackReady();
    desk.trusted = false;
    EXPECT_FALSE(ChatSender::send(files(3)));
    desk.run();
    EXPECT_EQ(desk.log,
        (std::vector<QString> {QStringLiteral("clip a.png"), QStringLiteral("explain 3")}));
}

// The fullest trace of a normal send, with the complete log in order. "press 9+cmd" is the paste
// and "press 36" is Return. a.png is put on the clipboard twice: once as the send begins, as in
// the test without permission, and again right before its paste. The send is recorded before the
// success toast is shown.
TEST_F(ChatDeliveryTest, ChatBoxInFrontPastesAtOnceAndSendsWithOneReturn)
{
    slackReady();
    desk.attachmentReadings = {0, 1, 1, 1, 1, 2, 2, 2};
    EXPECT_TRUE(ChatSender::send(files(2)));
    desk.run();

    // No activation and no further cursor readings before the first paste; each picture goes
    // on the clipboard by itself right before its paste; one Return after the last landing.
    EXPECT_EQ(desk.log,
        (std::vector<QString> {QStringLiteral("clip a.png"), QStringLiteral("clip a.png"),
            QStringLiteral("press 9+cmd"), QStringLiteral("clip b.png"),
            QStringLiteral("press 9+cmd"), QStringLiteral("press 36"),
            QStringLiteral("sent 2 Slack"), QStringLiteral("toast 2 pictures sent to Slack.")}));
    EXPECT_EQ(desk.toasts.back().second, done);
    // 15 ms is the step used while waiting for an app to come to the front. None is expected, as
    // Slack is there already.
    EXPECT_EQ(desk.sleepsOf(15), 0);
    // Landing: 0 before, then 1, 1, 1 for the first picture (three polls); 1 before, then
    // 2, 2, 2 for the second; the last reading is the one before Return.
    EXPECT_EQ(desk.sleepsOf(30), 3 + 3);
}

// A picture counts as landed when the reading differs from the one before the paste and then stays
// the same for two more polls. A single changed reading is not enough, since the box may still be
// changing.
TEST_F(ChatDeliveryTest, LandingNeedsTheNewReadingToHoldOnTwoMorePolls)
{
    struct Case {
        const char* name;
        std::deque<std::optional<qint64>> after; // readings after `before` = 0
        int polls;
        bool sent;
    };
    // For "settles after moving twice", poll 1 reads 1, poll 2 reads 2 and starts the count again,
    // and polls 3 and 4 confirm it, which makes 4. In "falling back starts over", the 0 at poll 3
    // cancels the two 1s before it, so polls 4 to 6 are needed. Without any change the wait ends
    // after 37 polls of 30 ms, or 1110 ms.
    const Case cases[] = {
        {"moves and holds", {1, 1, 1}, 3, true},
        {"holds from the second poll", {0, 1, 1, 1}, 4, true},
        {"settles after moving twice", {1, 2, 2, 2}, 4, true},
        {"unreadable counts as unchanged", {1, std::nullopt, std::nullopt}, 3, true},
        {"falling back starts over", {1, 1, 0, 1, 1, 1}, 6, true},
        {"never moves", {0}, 37, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesk local;
        local.front = local.slack;
        ChatSender::remember(local.slack);
        local.attachmentReadings = c.after;
        // The table lists only what is read after the paste; this puts the reading taken before it
        // at the front.
        local.attachmentReadings.push_front(0);
        // True here means that the send was started, not that the picture arrived: the case that
        // never moves gets it too. The outcome shows only after run(), in the toast and the log.
        ASSERT_TRUE(ChatSender::send({FakeDesk::file(QStringLiteral("a.png"))}));
        local.run();
        EXPECT_EQ(local.sleepsOf(30), c.polls);
        // Return only once the picture was seen to arrive; otherwise it is on the clipboard.
        EXPECT_EQ(local.logOf(QStringLiteral("press 36")).size(), c.sent ? 1u : 0u);
        EXPECT_EQ(local.toasts.back().first,
            c.sent ? QStringLiteral("Picture sent to Slack.")
                   : QStringLiteral("Couldn't see the picture arrive in Slack. It's on the "
                                    "clipboard: paste it with Ctrl+V if it isn't there."));
    }
}

// With no reading before the paste there is nothing to compare with, so polling would be
// pointless. Each picture gets one pause of 1100 ms instead, hence two for two pictures. Both are
// still pasted, but Return is held back because neither was seen to arrive.
TEST_F(ChatDeliveryTest, AnUnreadableMessageBoxGetsAFixedPauseAndNoReturn)
{
    slackReady();
    desk.attachmentReadings = {std::nullopt};
    ChatSender::send(files(2));
    desk.run();
    EXPECT_EQ(desk.sleepsOf(1100), 2);
    EXPECT_EQ(desk.sleepsOf(30), 0);
    EXPECT_EQ(desk.logOf(QStringLiteral("press 9+cmd")).size(), 2u);
    EXPECT_TRUE(desk.logOf(QStringLiteral("press 36")).empty());
    // Nothing was seen to arrive, so nothing is called pasted or recorded as sent.
    EXPECT_EQ(desk.toasts.back(),
        std::make_pair(QStringLiteral("Couldn't see 2 of 2 pictures arrive in Slack. The last one "
                                      "is on the clipboard, and all are in Recent."),
            warning));
    EXPECT_TRUE(desk.sent.empty());
}

TEST_F(ChatDeliveryTest, PaceScalesEverySleepButNotTheNumberOfPolls)
{
    struct Case {
        double pace;
        int slept;
    };
    for (const Case c : {Case {2.0, 60}, Case {0.0001, 1}, Case {0.5, 15}}) {
        FakeDesk local;
        local.front = local.slack;
        ChatSender::remember(local.slack);
        local.attachmentReadings = {0, 0};
        ChatSender::world().pace = c.pace;
        ChatSender::send({FakeDesk::file(QStringLiteral("a.png"))});
        local.run();
        // Comparing the total with the count at the scaled length shows that no other sleep took
        // place, so none could have escaped the scaling.
        EXPECT_EQ(local.sleeps.size(), 37u) << c.pace;
        EXPECT_EQ(local.sleepsOf(c.slept), 37) << c.pace;
    }
}

TEST_F(ChatDeliveryTest, ReturnWaitsForAChatBoxReading)
{
    // The focus is read once more before Return: anything but a chat box leaves the picture
    // pasted and asks the user to press Return themselves.
    for (CursorSpot last : {CursorSpot::unknown, CursorSpot::elsewhere}) {
        // The box readings let the picture land normally, which leaves the third cursor reading as
        // the only thing that can hold Return back.
        FakeDesk local;
        local.front = local.slack;
        ChatSender::remember(local.slack);
        local.attachmentReadings = {0, 1, 1, 1};
        // The check before sending and the one before the paste find the box.
        int readings = 0;
        local.spotOf
            = [&](const FakeDesk::App&) { return ++readings <= 2 ? CursorSpot::chatBox : last; };
        ChatSender::send({FakeDesk::file(QStringLiteral("a.png"))});
        local.run();
        EXPECT_TRUE(local.logOf(QStringLiteral("press 36")).empty());
        EXPECT_EQ(local.toasts.back(),
            std::make_pair(
                QStringLiteral("Picture pasted into Slack. Press Return to send."), done));
    }
}

// An unreadable focus may just need time, so it is read again six times, 60 ms apart. If it is
// still unknown the picture is pasted anyway, without Return and without a prompt. A focus known
// to be elsewhere leads to the prompt instead, as the next test shows.
TEST_F(ChatDeliveryTest, UnknownFocusPastesWithoutReturnAfterSixMoreReadings)
{
    slackReady();
    desk.spot = CursorSpot::unknown;
    ChatSender::send(files(1));
    desk.run();
    EXPECT_EQ(desk.sleepsOf(60), 6);
    EXPECT_EQ(desk.logOf(QStringLiteral("press 9+cmd")).size(), 1u);
    EXPECT_TRUE(desk.logOf(QStringLiteral("press 36")).empty());
    EXPECT_EQ(desk.toasts.back().first,
        QStringLiteral("Picture pasted into Slack. Press Return to send."));
    EXPECT_TRUE(desk.askCallbacks.empty());
}

TEST_F(ChatDeliveryTest, FocusOutsideAMessageBoxOrAnyTerminalAsksInstead)
{
    // A terminal is asked about before any reading: even a focus that reads as a chat box
    // there would run what is pasted.
    struct Case {
        const char* name;
        bool terminal;
        CursorSpot spot;
        int readings;
    };
    // Seven readings are the first one plus the six retries. The terminal cases expect zero, which
    // proves that the kind of app is checked before the cursor and that no retry time is spent
    // there.
    for (const Case& c : {Case {"elsewhere", false, CursorSpot::elsewhere, 7},
             Case {"unknown in a terminal", true, CursorSpot::unknown, 0},
             Case {"a chat box in a terminal", true, CursorSpot::chatBox, 0}}) {
        SCOPED_TRACE(c.name);
        FakeDesk local;
        const FakeDesk::App app = c.terminal ? local.terminal : local.slack;
        local.front = app;
        ChatSender::remember(app);
        local.spot = c.spot;
        ChatSender::send({FakeDesk::file(QStringLiteral("a.png"))});
        local.run();
        EXPECT_EQ(local.cursorReadings, c.readings);
        EXPECT_EQ(local.sleepsOf(60), c.readings > 0 ? 6 : 0);
        EXPECT_EQ(local.log.back(), QStringLiteral("ask 1"));
        EXPECT_TRUE(local.logOf(QStringLiteral("press")).empty());
        if (!c.terminal)
            continue;
        // Picked in the prompt, the terminal gets the paste, but Return stays with the user.
        local.attachmentReadings = {0, 1, 1, 1};
        // The prompt hands over a callback, and calling it with an app stands for the user's pick.
        // The terminal is still in front at this point, so the paste can follow directly.
        ASSERT_EQ(local.askCallbacks.size(), 1u);
        local.askCallbacks[0](app);
        local.run();
        EXPECT_EQ(local.logOf(QStringLiteral("press")),
            std::vector<QString> {QStringLiteral("press 9+cmd")});
        EXPECT_EQ(local.toasts.back().first,
            QStringLiteral("Picture pasted into Terminal. Press Return to send."));
    }
}

TEST_F(ChatDeliveryTest, BringingForwardSparesTheUserButRetriesWhenNobodyHasTheKeyboard)
{
    // While another chat, nothing or this program is in front, the target is activated again
    // (ten times fit the allowance); while the user works in a non-chat app, it is left alone
    // for a hundred passes. Either way the prompt then asks.
    struct Case {
        const char* name;
        std::function<std::optional<FakeDesk::App>(FakeDesk&)> front;
        int reactivations;
        int passes;
    };
    const Case cases[] = {
        {"a non-chat app", [](FakeDesk& d) { return std::optional(d.notes); }, 0, 100},
        {"another chat", [](FakeDesk& d) { return std::optional(d.telegram); }, 10, 10},
        {"nothing", [](FakeDesk&) { return std::optional<FakeDesk::App>(); }, 10, 10},
        {"this program", [](FakeDesk& d) { return std::optional(d.self()); }, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesk local;
        // Marks Notes as an app that is no chat. That alone separates the first case, where the
        // user is left to work, from the Telegram case, where Slack is activated again.
        local.notChats.insert(local.notes.processID);
        local.front = local.slack;
        ChatSender::remember(local.slack);
        // Set only after Slack was remembered, so the target stays Slack while something else
        // holds the front.
        local.front = c.front(local);
        ChatSender::send({FakeDesk::file(QStringLiteral("a.png"))});
        local.run();
        // One activation by the send itself, then the re-activations.
        EXPECT_EQ(int(local.logOf(QStringLiteral("activate Slack")).size()), 1 + c.reactivations);
        // One pass is 20 polls of 15 ms, or 300 ms, and the first activation has a pass of its
        // own. Ten more passes give 220 sleeps, about 3.3 seconds; a hundred give 2020, about 30
        // seconds.
        EXPECT_EQ(local.sleepsOf(15), 20 * (1 + c.passes));
        EXPECT_EQ(local.log.back(), QStringLiteral("ask 1"));
        EXPECT_TRUE(local.toasts.empty());
    }
}

// Slack needs 500 ms to come forward. The first pass ends after 300 ms, so a second activation
// follows, and Slack arrives within that pass. Two activations are therefore expected, and the
// paste then goes ahead as usual.
TEST_F(ChatDeliveryTest, ATargetThatComesForwardLateIsPastedInto)
{
    desk.front = desk.slack;
    ChatSender::remember(desk.slack);
    desk.front = desk.telegram;
    desk.comesForwardAfter[desk.slack.processID] = 500;
    desk.attachmentReadings = {0, 1, 1, 1};
    ChatSender::send(files(1));
    desk.run();
    EXPECT_EQ(desk.logOf(QStringLiteral("activate Slack")).size(), 2u);
    EXPECT_EQ(desk.toasts.back().first, QStringLiteral("Picture sent to Slack."));
}

TEST_F(ChatDeliveryTest, SwitchingAwayMidwayStopsWithTheCountThatWentIn)
{
    // The user switches to Safari after the first of three landings...
    desk.front = desk.slack;
    desk.attachmentReadings = {0, 1, 1, 1};
    // The landing polls end at 30, 60 and 90 ms, so a change at 89 ms is in force when the third
    // one ends. The first picture still counts as landed, and the switch is noticed before the
    // second paste.
    desk.frontChanges.emplace(3 * 30 - 1, desk.safari);
    ChatSender::deliver(files(3), desk.slack, false);
    desk.run();
    EXPECT_EQ(desk.logOf(QStringLiteral("press 9+cmd")).size(), 1u);
    EXPECT_TRUE(desk.logOf(QStringLiteral("press 36")).empty());
    EXPECT_EQ(desk.toasts.back(),
        std::make_pair(QStringLiteral("Stopped: you switched to Safari before it finished. Only 1 "
                                      "of 3 pictures went in, and nothing went into Safari. Your "
                                      "pictures are in Recent."),
            warning));
    EXPECT_EQ(desk.log.back(), QStringLiteral("sent 1 Slack")); // recorded after the toast

    // ...or right after the target was found in front, before anything was pasted: the
    // delivery looks at the front three times before the first paste.
    FakeDesk early;
    early.front = early.slack;
    early.frontAtLook[4] = early.safari;
    ChatSender::deliver(files(3), early.slack, false);
    early.run();
    EXPECT_TRUE(early.logOf(QStringLiteral("press")).empty());
    EXPECT_EQ(early.toasts.back().first,
        QStringLiteral("Stopped: you switched to Safari before it finished. Nothing was pasted, "
                       "and nothing went into Safari. Your pictures are in Recent."));
    EXPECT_TRUE(early.sent.empty());
}

// From 1 ms on nothing is in front, so there is no name to put in the message and it says "another
// app" in both places. The change falls within the first landing, so that picture is counted and
// the second is never pasted.
TEST_F(ChatDeliveryTest, AnUnnamedAppInFrontIsAnotherApp)
{
    FakeDesk::App unnamed = FakeDesk::app(120, QStringLiteral("x.unnamed"), QString());
    desk.front = unnamed;
    desk.frontChanges.emplace(1, std::nullopt);
    ChatSender::deliver(files(2), unnamed, false);
    desk.run();
    EXPECT_EQ(desk.toasts.back().first,
        QStringLiteral("Stopped: you switched to another app before it finished. Only 1 of 2 "
                       "pictures went in, and nothing went into another app. Your pictures are "
                       "in Recent."));
}

// The stored key has the opposite sense of the setter: setPressesEnter(false) stores true under
// pasteWithoutEnterKey. A removed key therefore means that Return is pressed.
TEST_F(ChatDeliveryTest, WithReturnSwitchedOffThePictureIsOnlyPasted)
{
    slackReady();
    ChatSender::setPressesEnter(false);
    EXPECT_TRUE(
        Defaults::standard().boolValue(QString::fromLatin1(ChatSender::pasteWithoutEnterKey)));
    ChatSender::send(files(3));
    desk.run();
    EXPECT_TRUE(desk.logOf(QStringLiteral("press 36")).empty());
    // The record counts pictures that went into the chat, whether or not Return followed, so 3 is
    // expected here although the user still has to press it.
    EXPECT_EQ(desk.sent.back().first, 3);
    EXPECT_EQ(desk.toasts.back(),
        std::make_pair(
            QStringLiteral("3 pictures pasted into Slack. Press Return to send."), done));
}

TEST_F(ChatDeliveryTest, LosingTheFrontDuringTheLastLandingLeavesItUnsent)
{
    slackReady();
    // With polls ending at 30, 60 and 90 ms, Safari comes forward between the second and the
    // third. The landing is still completed and recorded, but Return would now go to Safari, so it
    // is not pressed.
    desk.frontChanges.emplace(80, desk.safari);
    ChatSender::send(files(1));
    desk.run();
    EXPECT_TRUE(desk.logOf(QStringLiteral("press 36")).empty());
    EXPECT_EQ(desk.sent.back().first, 1);
    EXPECT_EQ(desk.toasts.back(),
        std::make_pair(QStringLiteral("Picture pasted into Slack, but you switched away before "
                                      "Return, so it isn't sent yet. Press Return in Slack."),
            warning));
}

// Notes is in front and is no chat, so the user is left alone at first. An unnamed target is
// called "your chat" in the toast, and the prompt then asks about both pictures, since neither was
// pasted.
TEST_F(ChatDeliveryTest, ATargetThatNeverComesForwardIsToldAndAsked)
{
    FakeDesk::App unnamed = FakeDesk::app(121, QStringLiteral("x.chat"), QString());
    desk.front = desk.notes;
    desk.notChats.insert(desk.notes.processID);
    ChatSender::deliver(files(2), unnamed, false);
    desk.run();
    // 600 polls waiting for it to come by itself, then one activation and 234 front polls.
    EXPECT_EQ(desk.sleepsOf(50), 600);
    EXPECT_EQ(desk.sleepsOf(15), 234);
    EXPECT_EQ(desk.logOf(QStringLiteral("activate")).size(), 1u);
    EXPECT_EQ(desk.toasts.back(),
        std::make_pair(QStringLiteral("your chat didn't come to the front, so nothing was pasted. "
                                      "Click in your chat to send it."),
            warning));
    EXPECT_EQ(desk.log.back(), QStringLiteral("ask 2"));
}

// The 50 ms wait spares a user who is working in another kind of app. With Telegram in front there
// is no such work to protect, so Slack is activated without that wait.
TEST_F(ChatDeliveryTest, AnotherChatInFrontEndsTheWaitForTheTargetAtOnce)
{
    desk.front = desk.telegram;
    desk.comesForwardAfter[desk.slack.processID] = 100;
    desk.attachmentReadings = {0, 1, 1, 1};
    ChatSender::deliver(files(1), desk.slack, false);
    desk.run();
    EXPECT_EQ(desk.sleepsOf(50), 0);
    // Came forward after 100 ms of 15 ms polls, then settled for 250 ms.
    EXPECT_EQ(desk.sleepsOf(15), 7);
    EXPECT_EQ(desk.sleepsOf(250), 1);
    EXPECT_EQ(desk.toasts.back().first, QStringLiteral("Picture sent to Slack."));
}

TEST_F(ChatDeliveryTest, WithoutATargetThePromptAsksAndThePickBecomesTheTarget)
{
    // No target at all and a target whose process has ended must come to the same result. Telegram
    // is marked as ended in both rounds, but this matters only in the one that sets it as the
    // target.
    for (const std::optional<FakeDesk::App>& before :
        {std::optional<FakeDesk::App>(), std::optional(desk.telegram)}) {
        FakeDesk local;
        local.ended.insert(local.telegram.processID);
        if (before)
            ChatSender::setTarget(before);
        EXPECT_TRUE(ChatSender::send(files(2)));
        local.run();
        ASSERT_EQ(local.askCallbacks.size(), 1u);
        // The first picture is already on the clipboard when the prompt opens, and no key has been
        // pressed.
        EXPECT_EQ(local.log,
            (std::vector<QString> {QStringLiteral("clip a.png"), QStringLiteral("ask 2")}));

        local.front = local.slack;
        local.attachmentReadings = {0, 1, 1, 1, 1, 2, 2, 2};
        local.askCallbacks[0](local.slack);
        local.run();
        EXPECT_EQ(ChatSender::target(), local.slack);
        EXPECT_EQ(local.toasts.back().first, QStringLiteral("2 pictures sent to Slack."));
    }
}

// Slack is remembered, in front and ready, and a plain send would paste at once. After the
// permission the user must still pick the chat, and the paste starts only from that pick.
TEST_F(ChatDeliveryTest, APendingSendAfterPermissionAsksAgainInsteadOfPasting)
{
    slackReady();
    EXPECT_TRUE(ChatSender::sendAfterPermission(files(2)));
    desk.run();
    EXPECT_EQ(
        desk.log, (std::vector<QString> {QStringLiteral("clip a.png"), QStringLiteral("ask 2")}));
    desk.askCallbacks[0](desk.slack);
    desk.run();
    EXPECT_EQ(desk.toasts.back().first, QStringLiteral("2 pictures sent to Slack."));
}

// With false, the log holds nothing but the prompt: no clipboard write, key or toast. The same
// call with true goes through, so the flag alone makes the difference.
TEST_F(ChatDeliveryTest, APickedWindowThatWasNotReachedIsNotPastedInto)
{
    desk.front = desk.slack;
    desk.attachmentReadings = {0, 1, 1, 1};
    ChatSender::deliverToPicked(files(1), desk.slack, false);
    desk.run();
    EXPECT_EQ(desk.log, std::vector<QString> {QStringLiteral("ask 1")});

    ChatSender::deliverToPicked(files(1), desk.slack, true);
    desk.run();
    EXPECT_EQ(desk.toasts.back().first, QStringLiteral("Picture sent to Slack."));
}

TEST_F(ChatDeliveryTest, TheFocusIsReadBeforeEveryPictureAndAMovedFocusStopsAndAsks)
{
    // The focus as read before the send, then before each paste: it moves after `movesAfter`
    // pastes (the chat put it in its password field, search or terminal pane).
    struct Case {
        const char* name;
        CursorSpot confirmed;
        CursorSpot moved;
        int movesAfter;
        int pasted;
        QString toast;
    };
    // What is tolerated depends on the first reading. After a confirmed chat box, both elsewhere
    // and unknown stop the send. After an unknown focus, a further unknown or a chat box lets it
    // go on, and only elsewhere stops it.
    const Case cases[] = {
        {"a box, then a password field", CursorSpot::chatBox, CursorSpot::elsewhere, 1, 1,
            QStringLiteral("Stopped: the cursor left the message box in Slack. Only 1 of 3 "
                           "pictures went in. Click in your chat to send the rest.")},
        {"a box, then unreadable", CursorSpot::chatBox, CursorSpot::unknown, 2, 2,
            QStringLiteral("Stopped: the cursor left the message box in Slack. Only 2 of 3 "
                           "pictures went in. Click in your chat to send the rest.")},
        {"moved before the first paste", CursorSpot::chatBox, CursorSpot::elsewhere, 0, 0,
            QStringLiteral("Stopped: the cursor left the message box in Slack, so nothing was "
                           "pasted. Click in your chat to send them.")},
        {"unreadable, then elsewhere", CursorSpot::unknown, CursorSpot::elsewhere, 1, 1,
            QStringLiteral("Stopped: the cursor left the message box in Slack. Only 1 of 3 "
                           "pictures went in. Click in your chat to send the rest.")},
        {"unreadable throughout", CursorSpot::unknown, CursorSpot::unknown, 1, 3, {}},
        {"back in a box", CursorSpot::unknown, CursorSpot::chatBox, 1, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesk local;
        local.front = local.slack;
        ChatSender::remember(local.slack);
        local.attachmentReadings = {0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3};
        int readings = 0;
        // The spot follows the number of pastes in the log, so with movesAfter at 2 the focus
        // changes once two pictures are in. Zero cannot be told apart that way, so the first
        // reading confirms the box and later ones show it moved.
        local.spotOf = [&](const FakeDesk::App&) {
            ++readings;
            const bool beforeFirstPaste = local.logOf(QStringLiteral("press")).empty();
            if (c.movesAfter == 0)
                return readings == 1 ? c.confirmed : c.moved;
            return !beforeFirstPaste
                    && int(local.logOf(QStringLiteral("press 9")).size()) >= c.movesAfter
                ? c.moved
                : c.confirmed;
        };
        ASSERT_TRUE(ChatSender::send(files(3)));
        local.run();
        EXPECT_EQ(int(local.logOf(QStringLiteral("press 9+cmd")).size()), c.pasted);
        // An empty toast marks the cases that must run to the end, so there is no prompt and no
        // remainder to send.
        if (c.toast.isEmpty()) {
            EXPECT_TRUE(local.askCallbacks.empty());
            continue;
        }
        EXPECT_TRUE(local.logOf(QStringLiteral("press 36")).empty());
        EXPECT_EQ(local.toasts.back(), std::make_pair(c.toast, warning));
        // The user is asked where the pictures that did not go in should go...
        EXPECT_EQ(local.log.back(), QStringLiteral("ask ") + QString::number(3 - c.pasted));
        // If the focus moved before the first paste, no send is recorded at all, so the empty list
        // stands for zero.
        EXPECT_EQ(local.sent.empty() ? 0 : local.sent.back().first, c.pasted);
        // ...and clicking back into the box sends just those.
        local.spotOf = nullptr;
        local.spot = CursorSpot::chatBox;
        // The box now starts at 10, as landing is judged by a change from the reading before the
        // paste and not by its absolute value. A shorter remainder uses only the first groups.
        local.attachmentReadings = {10, 11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13};
        ASSERT_EQ(local.askCallbacks.size(), 1u);
        local.askCallbacks[0](local.slack);
        local.run();
        // The log still holds the first part, so this is the sum of both: with one picture pasted
        // before the stop, two more follow. A total above 3 would mean that a picture went in
        // twice.
        EXPECT_EQ(int(local.logOf(QStringLiteral("press 9+cmd")).size()), 3);
        EXPECT_EQ(local.sent.back().first, 3 - c.pasted);
    }
}

TEST_F(ChatDeliveryTest, OneSendAtATimeAndASecondRequestIsRefused)
{
    // A double click on Send, or a send from the window list or the permission alert close
    // behind it: the second request touches neither clipboard nor keys.
    const std::pair<const char*, std::function<bool(FakeDesk&, const ChatSender::Files&)>> seconds[]
        = {
            {"send", [](FakeDesk&, const ChatSender::Files& f) { return ChatSender::send(f); }},
            {"deliver",
                [](FakeDesk& d, const ChatSender::Files& f) {
                    // The result of this call is not used. The fixed false only satisfies the
                    // common check below, so for this entry and the next the refusal is proven by
                    // the log growing by a single line.
                    ChatSender::deliver(f, d.slack, true);
                    return false;
                }},
            {"picked window",
                [](FakeDesk& d, const ChatSender::Files& f) {
                    ChatSender::deliverToPicked(f, d.slack, true);
                    return false;
                }},
            {"after the permission",
                [](FakeDesk&, const ChatSender::Files& f) {
                    return ChatSender::sendAfterPermission(f);
                }},
        };
    for (const auto& [name, second] : seconds) {
        SCOPED_TRACE(name);
        FakeDesk local;
        local.front = local.slack;
        ChatSender::remember(local.slack);
        local.attachmentReadings = {0, 1, 1, 1};
        ASSERT_TRUE(ChatSender::send(files(1)));
        // The send has started but run() has not carried it out yet, so the second request arrives
        // while the first is still under way.
        EXPECT_TRUE(ChatSender::isSending());
        const std::size_t logged = local.log.size();
        EXPECT_FALSE(second(local, files(1)));
        EXPECT_EQ(local.log.size(), logged + 1);
        ASSERT_FALSE(local.toasts.empty());
        EXPECT_EQ(local.toasts.back(),
            std::make_pair(
                QStringLiteral("Not sent: another send is still going. Your picture is in Recent."),
                warning));
        local.run();
        // The first send must finish unharmed, with one paste, one Return and one record, as if
        // the second request had never come.
        EXPECT_EQ(local.logOf(QStringLiteral("press 9+cmd")).size(), 1u);
        EXPECT_EQ(local.logOf(QStringLiteral("press 36")).size(), 1u);
        EXPECT_EQ(local.sent.size(), 1u);
        EXPECT_EQ(local.toasts.back().first, QStringLiteral("Picture sent to Slack."));
        // Once it is over, the next send goes.
        EXPECT_FALSE(ChatSender::isSending());
        // The earlier picture is still in the box, so the reading before the next paste is 1 and
        // the landing is a change to 2.
        local.attachmentReadings = {1, 2, 2, 2};
        EXPECT_TRUE(ChatSender::send(files(1)));
        local.run();
        EXPECT_EQ(local.logOf(QStringLiteral("press 9+cmd")).size(), 2u);
    }

    // A send that ends in asking the user holds nothing while the prompt waits.
    desk.install();
    // The desks built in the loop took over ChatSender's world, so the fixture's own desk had to
    // be installed again before this setup could have an effect.
    slackReady();
    desk.spot = CursorSpot::elsewhere;
    ChatSender::send(files(1));
    desk.run();
    EXPECT_EQ(desk.log.back(), QStringLiteral("ask 1"));
    EXPECT_FALSE(ChatSender::isSending());
}

TEST_F(ChatDeliveryTest, PastedIsSaidOnlyOfWhatWasSeenToArrive)
{
    // A key that did not reach the chat, a chat that quit under the send, a box that never
    // changed: the picture is on the clipboard, and neither "pasted" nor Return follows.
    struct Case {
        const char* name;
        std::set<quint16> failing;
        bool quit;
        std::deque<std::optional<qint64>> readings;
        int pressedV;
        bool recorded;
        QString toast;
        QString symbol;
    };
    // Each row expects exactly one paste in the log, as the desk logs the attempt even when the
    // key fails. Only the last row is recorded as sent: its picture was seen to land, and just
    // Return failed, so the user is asked to press it.
    const Case cases[] = {
        {"Ctrl+V not pressed", {ChatSender::keyV}, false, {0, 1, 1, 1}, 1, false,
            QStringLiteral("Couldn't press Ctrl+V in Slack, so nothing was pasted. Your picture "
                           "is on the clipboard: paste it with Ctrl+V."),
            warning},
        {"the chat quit", {}, true, {std::nullopt}, 1, false,
            QStringLiteral("Slack closed before the picture went in. It's on the clipboard: "
                           "paste it with Ctrl+V if it isn't there."),
            warning},
        {"never showed in the box", {}, false, {0}, 1, false,
            QStringLiteral("Couldn't see the picture arrive in Slack. It's on the clipboard: "
                           "paste it with Ctrl+V if it isn't there."),
            warning},
        {"Return not pressed", {ChatSender::keyReturn}, false, {0, 1, 1, 1}, 1, true,
            QStringLiteral("Picture pasted into Slack. Press Return to send."), done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesk local;
        local.front = local.slack;
        local.failingKeys = c.failing;
        local.attachmentReadings = c.readings;
        if (c.quit)
            local.ended.insert(local.slack.processID);
        ChatSender::deliver(files(1), local.slack, false);
        local.run();
        EXPECT_EQ(int(local.logOf(QStringLiteral("press 9+cmd")).size()), c.pressedV);
        EXPECT_EQ(local.sent.size(), c.recorded ? 1u : 0u);
        ASSERT_FALSE(local.toasts.empty());
        EXPECT_EQ(local.toasts.back(), std::make_pair(c.toast, c.symbol));
        EXPECT_FALSE(ChatSender::isSending());
    }

    // Ctrl+V refused for the second of three: the count that went in, and no Return.
    desk.install();
    slackReady();
    int presses = 0;
    ChatSender::World& w = ChatSender::world();
    // The desk's own function is kept before it is replaced, so that the wrapper can still call it
    // and presses stay in the log.
    auto press = w.press;
    w.press = [&](quint16 key, quint64 flags, const FakeDesk::App& app) {
        // The first press raises the count to 1 and succeeds; the second raises it to 2 and
        // reports failure. Delivery ends there, so the third picture is never tried.
        return press(key, flags, app) && ++presses < 2;
    };
    ChatSender::send(files(3));
    desk.run();
    EXPECT_TRUE(desk.logOf(QStringLiteral("press 36")).empty());
    EXPECT_EQ(desk.toasts.back().first,
        QStringLiteral("Couldn't press Ctrl+V in Slack. Only 1 of 3 pictures went in; the next "
                       "is on the clipboard, and all are in Recent."));
    EXPECT_EQ(desk.sent.back().first, 1);
}
