/*
 * Checks how ChatSender judges, from the roles and words of accessible elements, whether the
 * cursor is in a chat box, and how it counts what surrounds that box. The table tests call the
 * rules directly. The fixture tests install a world with the real readers in it, while the
 * questions beneath them are answered from the fixture's own fields, so a test sets the focus or
 * edits an element and then reads again.
 */
#include "sending/ChatSender.h"
#include "support/ChatFakes.h"

#include <gtest/gtest.h>

using ombrel::ChatElement;
using ombrel::ChatSender;
using ombrel::test::FakeDesk;
using ombrel::test::FakeElement;
using CursorSpot = ChatSender::CursorSpot;
using Text = ChatElement::Text;

namespace {

// A null pointer becomes no value at all, while "" becomes a present but empty string, so the
// tables can tell a missing role from an empty one.
std::optional<QString> opt(const char* text)
{
    return text ? std::optional(QString::fromUtf8(text)) : std::nullopt;
}

// Reads go through the real readers, against a made-up focused element.
class ChatReadingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        desk.front = desk.slack;
        ChatSender::World w = desk.world();
        w.cursorSpot = ChatSender::readCursorSpot;
        w.attachments = ChatSender::readAttachments;
        w.wake = ChatSender::wakeReading;
        // Reads the member when called, not when installed, so assigning focus later in a test is
        // enough to change the answer. Recording the time-out also shows whether a question was
        // asked at all.
        w.focusedElement = [this](const FakeDesk::App&, int timeoutMs) {
            timeouts.push_back(timeoutMs);
            return focus;
        };
        w.turnOnReading = [this](const FakeDesk::App& app, bool enhanced) {
            turnedOn.emplace_back(app.processID, enhanced);
        };
        ChatSender::setWorld(w);
    }

    // The element gets the desk's clock as well, since readCostMs has to count against the same
    // time the readers measure. Elements further down a tree do not get it from here.
    void focusOn(const std::shared_ptr<FakeElement>& element)
    {
        focus = {ChatSender::Focus::Status::found, element};
        element->clock = &desk.clock;
    }

    FakeDesk desk;
    ChatSender::Focus focus;
    std::vector<int> timeouts;
    std::vector<std::pair<qint32, bool>> turnedOn;
};

} // namespace

TEST(ChatClassifyTest, OnlyPlainMessageFieldsAreChatBoxes)
{
    struct Case {
        const char* role;
        const char* subrole;
        const char* words;
        bool editable;
        CursorSpot spot;
    };
    // A text role is enough for a chat box, but words can overrule it: "Type a uRl here" shows
    // that the match ignores case, and "Search Slack" that being editable does not help. With no
    // role, editable decides: elsewhere when false, chatBox when true.
    const Case cases[] = {
        {"AXTextArea", nullptr, "Message #general", false, CursorSpot::chatBox},
        {"AXTextField", nullptr, "", false, CursorSpot::chatBox},
        {"AXComboBox", nullptr, "", false, CursorSpot::chatBox},
        {"AXTextField", "AXSearchField", "", false, CursorSpot::elsewhere},
        {"AXTextField", nullptr, "Enter URL", false, CursorSpot::elsewhere},
        {"AXTextField", nullptr, "Type a uRl here", false, CursorSpot::elsewhere},
        {"AXTextField", nullptr, "main-address-bar", false, CursorSpot::elsewhere},
        {"AXTextArea", nullptr, "Find in conversation", false, CursorSpot::elsewhere},
        {"AXTextArea", nullptr, "Search Slack", true, CursorSpot::elsewhere},
        {"AXWebArea", nullptr, "", true, CursorSpot::chatBox},
        {"AXButton", nullptr, "Send", false, CursorSpot::elsewhere},
        {nullptr, nullptr, "", false, CursorSpot::elsewhere},
        {nullptr, nullptr, "", true, CursorSpot::chatBox},
        // A password field is never a chat box, however it is labelled.
        {"AXTextField", "AXSecureTextField", "Message", true, CursorSpot::elsewhere},
        {"AXSecureTextField", nullptr, "", true, CursorSpot::elsewhere},
        // Whatever lands in a terminal may run as a command.
        {"AXTerminal", nullptr, "", true, CursorSpot::elsewhere},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChatSender::classify(
                      opt(c.role), opt(c.subrole), QString::fromUtf8(c.words), c.editable),
            c.spot)
            << (c.role ? c.role : "(none)") << " " << c.words;
    }
}

TEST(ChatClassifyTest, AMessageBoxToFocusMayMentionSearchingButIsNeverASecret)
{
    // Takes the same four facts as classify, but the words weigh less here: "Search or type a
    // message" passes when editable and fails when not. A secure subrole or a terminal role is
    // refused even when editable.
    const auto box = [](const char* role, const char* subrole, const char* words, bool editable) {
        return ChatSender::isMessageBox(
            opt(role), opt(subrole), QString::fromUtf8(words), editable);
    };
    EXPECT_TRUE(box("AXTextArea", nullptr, "Message", false));
    EXPECT_TRUE(box("AXTextArea", nullptr, "Search or type a message", true));
    EXPECT_FALSE(box("AXTextArea", nullptr, "Search or type a message", false));
    EXPECT_FALSE(box("AXTextArea", "AXSecureTextField", "", true));
    EXPECT_FALSE(box("AXTerminal", nullptr, "", true));
    EXPECT_FALSE(box("AXButton", nullptr, "", false));
}

TEST_F(ChatReadingTest, TheFocusedElementIsReadWithAShortTimeOut)
{
    auto field = FakeElement::make(ChatElement::textField);
    // The description is present but empty, so the reader has to go on to the placeholder to find
    // "Search".
    field->texts[Text::description] = QString();
    field->texts[Text::placeholder] = QStringLiteral("Search messages");
    focusOn(field);
    EXPECT_EQ(ChatSender::readCursorSpot(desk.slack), CursorSpot::elsewhere);

    field->texts[Text::placeholder] = QStringLiteral("Message Ann");
    EXPECT_EQ(ChatSender::readCursorSpot(desk.slack), CursorSpot::chatBox);
    EXPECT_EQ(timeouts, (std::vector<int> {250, 250}));

    auto password = FakeElement::make(ChatElement::textField, ChatElement::secureTextField);
    password->editableAncestor = true;
    focusOn(password);
    EXPECT_EQ(ChatSender::readCursorSpot(desk.slack), CursorSpot::elsewhere);
}

TEST_F(ChatReadingTest, MissingFailedSlowAndForbiddenReadings)
{
    // No focus, or a found status without an element, counts as elsewhere, while a failed question
    // gives unknown. The difference matters because canSendStraightAway refuses elsewhere but
    // accepts unknown.
    focus = {ChatSender::Focus::Status::none, nullptr};
    EXPECT_EQ(ChatSender::readCursorSpot(desk.slack), CursorSpot::elsewhere);
    focus = {ChatSender::Focus::Status::found, nullptr};
    EXPECT_EQ(ChatSender::readCursorSpot(desk.slack), CursorSpot::elsewhere);
    focus = {ChatSender::Focus::Status::failed, nullptr};
    EXPECT_EQ(ChatSender::readCursorSpot(desk.slack), CursorSpot::unknown);

    // An application that answers every request just inside its time-out is still too slow.
    auto box = FakeElement::make(ChatElement::textArea);
    focusOn(box);
    // 120 ms is well below the 250 ms limit of the focus question, so no single answer is late; it
    // is their sum that makes the result unknown.
    box->readCostMs = 120;
    EXPECT_EQ(ChatSender::readCursorSpot(desk.slack), CursorSpot::unknown);
    box->readCostMs = 0;
    EXPECT_EQ(ChatSender::readCursorSpot(desk.slack), CursorSpot::chatBox);

    desk.trusted = false;
    // Cleared so that the empty check below covers just the three calls made without permission:
    // none of them may ask for the focus.
    timeouts.clear();
    EXPECT_EQ(ChatSender::readCursorSpot(desk.slack), CursorSpot::unknown);
    EXPECT_EQ(ChatSender::readAttachments(desk.slack), std::nullopt);
    ChatSender::wakeReading(desk.slack);
    EXPECT_TRUE(timeouts.empty());
    EXPECT_TRUE(turnedOn.empty());
}

TEST_F(ChatReadingTest, AttachmentsCountTheNodesAroundTheMessageBox)
{
    // A lone element: one node plus its characters.
    auto lone = FakeElement::make(ChatElement::textArea);
    lone->characters = 12;
    focusOn(lone);
    EXPECT_EQ(ChatSender::readAttachments(desk.slack), 1 * 10000 + 12);
    EXPECT_EQ(timeouts.back(), 100);

    // The count starts five parents up and goes eight levels down from there.
    std::vector<std::shared_ptr<FakeElement>> chain {FakeElement::make(ChatElement::window)};
    // The chain has 13 elements, so from chain[7] the two above the root and the three below
    // chain[9] stay uncounted, which tests both limits at once.
    for (int depth = 1; depth <= 12; ++depth)
        chain.push_back(chain.back()->add(FakeElement::make(QStringLiteral("AXGroup"))));
    focusOn(chain[7]);
    // Root is chain[2]; depths 0 to 7 are chain[2] to chain[9].
    EXPECT_EQ(ChatSender::readAttachments(desk.slack), 8 * 10000);

    // A wide tree is cut at 500 nodes.
    auto wide = FakeElement::make(ChatElement::window);
    // 1 + 30 + 900 = 931 nodes, well over the limit.
    for (int i = 0; i < 30; ++i) {
        auto row = wide->add(FakeElement::make(QStringLiteral("AXGroup")));
        for (int j = 0; j < 30; ++j)
            row->add(FakeElement::make(QStringLiteral("AXStaticText")));
    }
    focusOn(wide);
    EXPECT_EQ(ChatSender::readAttachments(desk.slack), 500 * 10000);

    // A walk that runs out of time says nothing rather than a number that looks like a change.
    for (const auto& row : wide->kids) {
        // focusOn gave the clock to the window alone, so each row needs it set here for its cost
        // to count. 20 ms is less than the 100 ms time-out, so the walk ends on the total.
        row->clock = &desk.clock;
        row->readCostMs = 20;
    }
    EXPECT_EQ(ChatSender::readAttachments(desk.slack), std::nullopt);
}

TEST_F(ChatReadingTest, WakingTurnsReadingOnOncePerProcess)
{
    const FakeDesk::App chrome
        = FakeDesk::app(130, QStringLiteral("com.google.Chrome"), QStringLiteral("Chrome"));
    const FakeDesk::App firefox
        = FakeDesk::app(131, QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"));
    FakeDesk::App chromeAgain = chrome;
    chromeAgain.startTime += 1; // the number reused by a new process
    for (const FakeDesk::App& app : {chrome, chrome, firefox, chromeAgain})
        ChatSender::wakeReading(app);
    // Four calls leave three entries, since the second Chrome call is for the same process.
    EXPECT_EQ(
        turnedOn, (std::vector<std::pair<qint32, bool>> {{130, true}, {131, false}, {130, true}}));
}

TEST_F(ChatReadingTest, AReadingInFrontIsRememberedUntilTheAppComesBack)
{
    auto box = FakeElement::make(ChatElement::textArea);
    focusOn(box);
    desk.front = desk.telegram;
    EXPECT_EQ(ChatSender::knownSpot(desk.slack), std::nullopt);

    desk.front = desk.slack;
    EXPECT_EQ(ChatSender::knownSpot(desk.slack), CursorSpot::chatBox);
    desk.front = desk.safari;
    // "Find" would turn a fresh reading into elsewhere, so getting chatBox back proves that the
    // kept one was used.
    box->texts[Text::title] = QStringLiteral("Find");
    EXPECT_EQ(ChatSender::knownSpot(desk.slack), CursorSpot::chatBox); // remembered, not read

    // A reading of another application does not replace it unless taken in front.
    ChatSender::cursorSpot(desk.telegram);
    EXPECT_EQ(ChatSender::lastSeen()->app, desk.slack);

    ChatSender::remember(desk.telegram); // another app: keeps Slack's reading
    EXPECT_EQ(ChatSender::lastSeen()->app, desk.slack);
    ChatSender::remember(desk.slack); // Slack in front again: its old reading is stale
    EXPECT_EQ(ChatSender::lastSeen(), std::nullopt);
    EXPECT_EQ(ChatSender::knownSpot(desk.slack), std::nullopt);
}
