/*
 * Checks the list of windows a picture can be sent to, the menu built from it, and a send into one
 * chosen window. ChatTargets asks ChatSender's shared world about the desktop, so the tests swap
 * single functions of the installed world and then call open, menu or send. A send sets the target
 * at once; its later steps are checked after desk.run() has played them.
 */
#include "sending/ChatTargets.h"
#include "support/ChatFakes.h"

#include <QCoreApplication>
#include <QMenu>
#include <gtest/gtest.h>

using ombrel::ChatElement;
using ombrel::ChatSender;
using ombrel::ChatTargets;
using ombrel::test::FakeDesk;
using ombrel::test::FakeElement;
using Entry = ChatSender::WindowEntry;
using Text = ChatElement::Text;

namespace {

// The default bounds of 800 by 600 clear the size limit, so a test about something else does not
// lose its windows.
Entry entry(quint32 id, const FakeDesk::App& owner, const QString& title,
    QRect bounds = QRect(10, 20, 800, 600))
{
    Entry e;
    e.windowID = id;
    e.ownerPID = owner.processID;
    e.owner = owner;
    e.title = title;
    e.bounds = bounds;
    return e;
}

std::vector<QString> titles(const std::vector<ChatTargets::Window>& windows)
{
    std::vector<QString> out;
    for (const auto& w : windows)
        out.push_back(w.appName() + QStringLiteral(": ") + w.title);
    return out;
}

class ChatTargetsTest : public ::testing::Test {
protected:
    // The list is in front-to-back order, which decides both which of two windows with the same
    // title is kept and how one application's windows are sorted.
    void show(std::vector<Entry> list)
    {
        ChatSender::world().windows = [list] { return list; };
    }
    FakeDesk desk;
};

} // namespace

TEST(ChatTargetsTitleTest, TrailingAppAndBrowserNamesComeOff)
{
    struct Case {
        const char* title;
        const char* app;
        const char* expected;
    };
    // An ending comes off only after a spaced separator, so "Plan-Slack" and a bare "Slack" stay
    // whole. Browser names go whatever the application is, and the stripping repeats: "Launch plan
    // · Claude - Google Chrome" loses two endings. "Bear" goes only when the application is Bear.
    const Case cases[] = {
        {"Inbox - Slack", "Slack", "Inbox"},
        {"Pricing \u2013 Google Chrome", "Firefox", "Pricing"},
        {"Launch plan \u00B7 Claude - Google Chrome", "Google Chrome", "Launch plan"},
        {"Slack", "Slack", "Slack"},
        {"Chat | Codex", "Terminal", "Chat"},
        {"Notes \u2014 Bear", "Bear", "Notes"},
        {"Notes \u2014 Bear", "Text Editor", "Notes \u2014 Bear"},
        {"  Plan - Slack \n", "", "Plan"},
        {"Plan-Slack", "Slack", "Plan-Slack"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChatTargets::cleanTitle(QString::fromUtf8(c.title), QString::fromUtf8(c.app)),
            QString::fromUtf8(c.expected))
            << c.title;
    }
}

TEST_F(ChatTargetsTest, WindowsAtMostThreeHundredByTwoHundredAreLeftOut)
{
    // Either side at its limit is enough to drop a window: 300 by 600 and 800 by 200 both go, and
    // 301 by 201 stays.
    show({entry(1, desk.slack, "Exactly wide - Slack", QRect(0, 0, 300, 600)),
        entry(2, desk.slack, "Exactly high - Slack", QRect(0, 0, 800, 200)),
        entry(3, desk.slack, "Just big enough - Slack", QRect(0, 0, 301, 201))});
    EXPECT_EQ(titles(ChatTargets::open()), std::vector<QString> {"Slack: Just big enough"});
}

TEST_F(ChatTargetsTest, ChatsComeFirstTarnelAheadThenByNameThenFrontToBack)
{
    const FakeDesk::App lower = FakeDesk::app(120, "org.example.lower", "aardvark");
    show({entry(1, desk.notes, "notes.txt"), entry(2, desk.slack, "general - Slack"),
        entry(3, lower, "lower"), entry(4, desk.safari, "Docs"), entry(5, desk.tarnel, "Team"),
        entry(6, desk.slack, "random - Slack"), entry(7, desk.tarnel, "Ideas")});
    // Safari and Slack count as chats and so come before the Text Editor. Names are compared with
    // case, which puts a capital T before a small a.
    EXPECT_EQ(titles(ChatTargets::open()),
        (std::vector<QString> {"Tarnel: Team", "Tarnel: Ideas", "Safari: Docs", "Slack: general",
            "Slack: random", "Text Editor: notes.txt", "aardvark: lower"}));
}

TEST_F(ChatTargetsTest, TitlesAreMergedAndUntitledWindowsNamedAfterTheirChat)
{
    FakeDesk::App self = desk.self();
    // A second running copy has a process number of its own, yet its window is left out too.
    FakeDesk::App otherCopy = FakeDesk::app(130, "com.ombrel.capture", "Ombrel Capture");
    Entry menu = entry(9, desk.telegram, "Menu");
    menu.isNormal = false;
    // Ten entries become three. 1 and 2 both clean to "general" and merge, the three untitled
    // Telegram windows become one, and the untitled Text Editor window is dropped because it
    // belongs to no chat application. The menu, which is not a normal window, and this program's
    // own two go as well.
    show({entry(1, desk.slack, "general - Slack"), entry(2, desk.slack, "general"),
        entry(3, desk.telegram, ""), entry(4, desk.telegram, ""), entry(5, desk.telegram, ""),
        entry(6, desk.notes, ""), entry(7, desk.notes, "todo.md"), entry(8, self, "Editor"), menu,
        entry(10, otherCopy, "Recent")});
    const auto windows = ChatTargets::open();
    EXPECT_EQ(titles(windows),
        (std::vector<QString> {"Slack: general", "Telegram: Telegram", "Text Editor: todo.md"}));
    EXPECT_EQ(windows[0].windowID, 1u); // the frontmost of the two wins
    EXPECT_EQ(windows[1].windowID, 3u);
    EXPECT_TRUE(windows[1].isChatApp);
    EXPECT_FALSE(windows[2].isChatApp);
}

TEST_F(ChatTargetsTest, AWindowTitledOnlyWithItsAppShowsThePageInside)
{
    auto window = FakeElement::make(ChatElement::window);
    window->box = QRectF(11, 21, 801, 300); // within 2 px; the height is not compared
    auto group = window->add(FakeElement::make("AXGroup"));
    auto web = group->add(FakeElement::make(ChatElement::webArea));
    web->texts[Text::title] = "Quarterly review";
    // The window that fits comes second, so it has to be found by its position and not by being
    // first. Safari's entry at 10, 20 with width 800 is 1 px off in each of the three.
    ChatSender::world().appWindows = [&](const FakeDesk::App&) {
        return std::optional(
            std::vector<ombrel::ChatElementRef> {FakeElement::make(ChatElement::window), window});
    };
    show({entry(1, desk.safari, "Safari"),
        entry(2, desk.slack, "Slack", QRect(400, 400, 900, 700))});
    // Safari's page is read; Slack's window matches no accessible window of two, so its
    // untitled form is its name.
    EXPECT_EQ(titles(ChatTargets::open()),
        (std::vector<QString> {"Safari: Quarterly review", "Slack: Slack"}));
}

TEST_F(ChatTargetsTest, SendingRaisesTheWindowFocusesItsBoxAndPastes)
{
    desk.front = desk.notes;
    // Three checks 15 ms apart cover these 45 ms, which is what sleepsOf(15) counts below.
    desk.comesForwardAfter[desk.slack.processID] = 45;
    const Entry general = entry(7, desk.slack, "general - Slack");
    show({general});
    std::vector<quint32> raised;
    ChatSender::world().raiseWindow = [&](const Entry& e) {
        raised.push_back(e.windowID);
        return true;
    };
    auto window = FakeElement::make(ChatElement::window);
    // The search field comes first in the tree and is editable too, so taking the first editable
    // field would put the picture in the wrong place.
    auto search = window->add(FakeElement::make(ChatElement::textField));
    search->texts[Text::description] = "Search";
    search->editableAncestor = true;
    auto box = window->add(FakeElement::make(ChatElement::textArea));
    box->editableAncestor = true;
    box->texts[Text::description] = "Message #general";
    ChatSender::world().focusedWindow = [&](const FakeDesk::App&) { return window; };

    const auto windows = ChatTargets::open();
    ASSERT_EQ(windows.size(), 1u);
    ChatTargets::send({FakeDesk::file("a.png")}, windows[0]);
    EXPECT_EQ(ChatSender::target(), desk.slack);
    desk.run();
    EXPECT_EQ(raised, std::vector<quint32> {7});
    EXPECT_TRUE(box->focused);
    EXPECT_FALSE(search->focused);
    EXPECT_EQ(desk.logOf("activate").front(), "activate Slack");
    EXPECT_EQ(desk.sleepsOf(15), 3); // checked every 15 ms until Slack came forward
    EXPECT_EQ(desk.sleepsOf(80), 1);
    EXPECT_EQ(desk.sleepsOf(40), 1);
    EXPECT_FALSE(desk.logOf("press 9+cmd").empty());
    EXPECT_TRUE(desk.logOf("ask").empty());
}

TEST_F(ChatTargetsTest, AClosedWindowIsNotPastedIntoBlindly)
{
    desk.front = desk.slack;
    auto other = FakeElement::make(ChatElement::window);
    other->texts[Text::title] = "random - Slack";
    // Neither window is titled "general", and there are two of them, so the wanted one cannot be
    // settled by title or by being the only one.
    ChatSender::world().appWindows = [&](const FakeDesk::App&) {
        return std::optional(std::vector<ombrel::ChatElementRef> {other, other});
    };
    ChatTargets::send({FakeDesk::file("a.png")},
        ChatTargets::Window {desk.slack, QStringLiteral("general"), 7, true});
    desk.run();
    EXPECT_FALSE(other->raised);
    EXPECT_EQ(desk.sleepsOf(15), 0); // already in front: no wait
    // With the window gone, the send ends in a question instead of key presses into whatever is in
    // front.
    EXPECT_TRUE(desk.logOf("press").empty());
    EXPECT_EQ(desk.logOf("ask"), std::vector<QString> {"ask 1"});
}

TEST_F(ChatTargetsTest, TheMenuGroupsWindowsUnderTheirApp)
{
    show({});
    std::unique_ptr<QMenu> empty(ChatTargets::menu({}));
    ASSERT_EQ(empty->actions().size(), 1);
    EXPECT_EQ(empty->actions()[0]->text(), "No open chat windows");

    show({entry(1, desk.slack, "general - Slack"), entry(2, desk.safari, "Docs")});
    std::optional<quint32> picked;
    std::unique_ptr<QMenu> menu(
        ChatTargets::menu([&](const ChatTargets::Window& w) { picked = w.windowID; }));
    QStringList texts;
    for (QAction* a : menu->actions())
        texts.append(a->isSeparator() ? "-" : a->text().trimmed());
    EXPECT_EQ(texts, (QStringList {"Safari", "Docs", "-", "Slack", "general"}));
    // Headings and separators are actions too, so index 4 is "general", after Safari, Docs, the
    // separator and Slack.
    menu->actions()[4]->trigger();
    EXPECT_EQ(picked, 1u);
    EXPECT_EQ(menu->actions()[4]->toolTip(), "Send to general in Slack");
}

TEST_F(ChatTargetsTest, APickWhileASendIsPastingIsRefusedBeforeAnyWindowMoves)
{
    desk.front = desk.slack;
    ChatSender::remember(desk.slack);
    desk.attachmentReadings = {0, 1, 1, 1};
    int raises = 0;
    ChatSender::world().raiseWindow = [&](const Entry&) {
        raises += 1;
        return true;
    };
    // This send stays unfinished until desk.run(), so the pick below arrives in the middle of it.
    ASSERT_TRUE(ChatSender::send({FakeDesk::file("a.png")}));
    ChatTargets::send({FakeDesk::file("b.png")},
        ChatTargets::Window {desk.telegram, QStringLiteral("family"), 9, true});
    // The refusal is shown at once, before any waiting step has run.
    EXPECT_EQ(desk.toasts.back().first,
        "Not sent: another send is still going. Your picture is in Recent.");
    desk.run();
    EXPECT_EQ(raises, 0);
    EXPECT_TRUE(desk.logOf("activate").empty());
    // Both entries are a.png: the refused picture did not replace the one still being pasted.
    EXPECT_EQ(desk.logOf("clip"), (std::vector<QString> {"clip a.png", "clip a.png"}));
    EXPECT_EQ(ChatSender::target(), desk.slack);
    EXPECT_EQ(desk.toasts.back().first, "Picture sent to Slack.");
}
