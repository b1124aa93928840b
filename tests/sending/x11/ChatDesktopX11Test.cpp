// The chat sender on a real X11 desktop with its accessibility bus on: the test chat application
// (tests/peers/chat) stands for another program, and the program's own wiring sends to it.
#include "app/AppDelegate.h"
#include "kit/ActionButton.h"
#include "kit/Toast.h"
#include "library/CaptureStore.h"
#include "library/RecentCell.h"
#include "library/RecentPanel.h"
#include "platform/AccessibilityBus.h"
#include "platform/ProcessInfo.h"
#include "platform/X11Desktop.h"
#include "sending/ChatDesktop.h"
#include "sending/ChatSender.h"
#include "support/ChatFakes.h"
#include "support/ChatPeer.h"
#include "support/DesktopAccessibility.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <xcb/xtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

using namespace std::chrono_literals;
using ombrel::ChatDesktop;
using ombrel::ChatSender;
using ombrel::test::ChatPeer;

namespace chatdesktopx11_detail {

// Sends input through the X server's XTEST extension, so it reaches whatever window is there, like
// real hardware. For motion, a detail of 0 means that `at` is an absolute position; for buttons,
// detail is the button number. xcb buffers requests, so without the flush the event could stay in
// this process.
void fakeInput(uint8_t type, uint8_t detail, QPoint at = {})
{
    using namespace ombrel::test::x11;
    xcb_test_fake_input(
        connection(), type, detail, XCB_CURRENT_TIME, root(), int16_t(at.x()), int16_t(at.y()), 0);
    xcb_flush(connection());
}

// Comes from 20 pixels up and left, for (200, 100) from (180, 80), so the pointer really moves
// even if it already rested on the target. The event loop runs after each move to let this
// program's windows take in the pointer before the press. Nothing is waited for after the release:
// callers wait for the effect.
void clickAt(QPoint at)
{
    fakeInput(XCB_MOTION_NOTIFY, 0, at - QPoint(20, 20));
    ombrel::test::spinEventLoop(100ms);
    fakeInput(XCB_MOTION_NOTIFY, 0, at);
    ombrel::test::spinEventLoop(100ms);
    fakeInput(XCB_BUTTON_PRESS, 1);
    fakeInput(XCB_BUTTON_RELEASE, 1);
}

// Gives the path of the saved picture, or an empty string if saving failed. The file name is
// fixed, so a second call with the same root overwrites the first picture; two pictures need two
// roots.
QString pictureIn(const QString& root, QSize size)
{
    const QString picture = root + QStringLiteral("/day/shot.png");
    QDir().mkpath(root + QStringLiteral("/day"));
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200));
    return image.save(picture) ? picture : QString();
}

// The desktop's accessibility bus as the sender sees it, with its reads of children counted
// and, for a sandboxed program, without finding programs by their process.
class SeenThroughBus final : public ombrel::AccessibilityBus {
public:
    // Holds a reference, so the real bus must outlive this one.
    explicit SeenThroughBus(AccessibilityBus& real)
        : m_real(real)
    {
    }

    // Both are atomic, so that they stay correct if the bus is read on another thread than the one
    // that sets or checks them.
    std::atomic<bool> hidesProcesses {false};
    std::atomic<int> childrenReads {0};

    bool isEnabled() override { return m_real.isEnabled(); }
    void enable() override { m_real.enable(); }
    std::optional<Node> application(qint64 processID, const Limits& limits) override
    {
        // Answers as if no program with this process number were on the bus, while the other calls
        // still reach the real one. What the sender finds then must have come by another way.
        return hidesProcesses ? std::nullopt : m_real.application(processID, limits);
    }
    std::optional<QString> role(const Node& node, const Limits& limits) override
    {
        return m_real.role(node, limits);
    }
    std::optional<QString> text(const Node& node, Text which, const Limits& limits) override
    {
        return m_real.text(node, which, limits);
    }
    std::optional<QRectF> frame(const Node& node, const Limits& limits) override
    {
        return m_real.frame(node, limits);
    }
    std::optional<bool> hasState(const Node& node, State state, const Limits& limits) override
    {
        return m_real.hasState(node, state, limits);
    }
    std::optional<std::vector<Node>> children(const Node& node, const Limits& limits) override
    {
        // Counts calls, not nodes: listing a window with fifty children adds one.
        childrenReads += 1;
        return m_real.children(node, limits);
    }
    std::optional<Node> parent(const Node& node, const Limits& limits) override
    {
        return m_real.parent(node, limits);
    }
    bool grabFocus(const Node& node, const Limits& limits) override
    {
        return m_real.grabFocus(node, limits);
    }
    void followFocus() override { m_real.followFocus(); }
    std::optional<Node> reportedFocus(const QString& service) override
    {
        return m_real.reportedFocus(service);
    }

private:
    AccessibilityBus& m_real;
};

} // namespace chatdesktopx11_detail

// Holds one peer and records what the user would be told: `toasts` keeps the messages in order,
// `asked` counts the cursor prompts. The helpers bring the peer to the front and wait until its
// focus is readable, as the sender's decisions rest on both.
class ChatDesktopX11Test : public ombrel::test::DesktopAccessibilitySuite {
protected:
    void SetUp() override
    {
        // The cursor prompt stands aside: the tests see that it was asked for.
        ombrel::test::watchChatSender(asked, &toasts);
    }

    void TearDown() override
    {
        // The panel's hook, the sender's state and the library folder are static and would outlast
        // the test, so each is put back before the next one runs.
        ombrel::RecentPanel::onSendToChat = nullptr;
        ChatSender::resetForTesting();
        ombrel::CaptureStore::setFolder({});
    }

    // Starts the peer, brings it to the front and waits until its focus can be read.
    bool startPeer()
    {
        if (!peer.start())
            return false;
        ombrel::X11Desktop* desktop = ombrel::X11Desktop::instance();
        if (!desktop)
            return false;
        // Activation is a request to the window manager that takes effect later, hence the wait
        // for the active window that follows.
        desktop->activate(peer.window);
        const bool front
            = ombrel::test::waitUntil([&] { return desktop->activeWindow() == peer.window; }, 10s);
        EXPECT_TRUE(front) << "the peer never became the active window";
        const bool readable = ombrel::test::waitUntil(
            [&] {
                // The front application is looked up anew in each round. The first half guards the
                // dereference: peerApp() is empty as long as another window is in front.
                return peerApp()
                    && ChatSender::readCursorSpot(*peerApp()) == ChatSender::CursorSpot::chatBox;
            },
            15s);
        EXPECT_TRUE(readable) << "the peer's message box never read as a chat box";
        return front && readable;
    }

    // A library of one 120 x 80 picture in `root`, the peer as the chat, and the Recent panel
    // shown over it, as when the user opens it: gives the picture's "Send to Chat" button, or
    // null when a step fails.
    ombrel::ActionButton* sendButtonOverPeer(const QString& root, ombrel::RecentPanel& panel)
    {
        // The folder is set before the picture is made and the panel shown, so the panel lists
        // this one picture instead of the user's own library.
        ombrel::CaptureStore::setFolder(root);
        if (chatdesktopx11_detail::pictureIn(root, QSize(120, 80)).isEmpty())
            return nullptr;
        // Tracking begins before the peer comes to the front, so that the switch to the peer is
        // seen and makes it the target. Once the panel is up, the target is what still names the
        // chat.
        ombrel::AppDelegate::Services::standard().chatStartTracking();
        if (!startPeer() || !ombrel::test::waitUntil([&] {
                return ChatSender::target() && ChatSender::target()->processID == peer.pid;
            }))
            return nullptr;
        panel.show(nullptr);
        if (!ombrel::test::waitUntil([&] { return panel.isVisible() && !panel.cells().isEmpty(); }))
            return nullptr;
        ombrel::test::spinEventLoop(300ms);
        // The button belongs to its cell, so the pointer is valid no longer than the panel and
        // that cell. The callers therefore declare the panel themselves and keep it until the test
        // ends.
        for (auto* button : panel.cells().first()->findChildren<ombrel::ActionButton*>()) {
            if (button->accessibleName() == QLatin1String("Send to Chat"))
                return button;
        }
        return nullptr;
    }

    // Gives the peer as the sender sees it, or nothing while another program is in front. Tests
    // that dereference it directly do so right after startPeer() has succeeded.
    std::optional<ChatSender::App> peerApp()
    {
        const auto front = ChatDesktop::frontmost();
        return front && front->processID == peer.pid ? front : std::nullopt;
    }

    // The focused control's role as the sender's rules see it, for failure messages.
    static QString focusedRole(const ChatSender::App& app)
    {
        const ChatSender::Focus focus = ChatDesktop::focusedElement(app, 250);
        // With no element to describe, the status number shows why the read failed.
        if (!focus.element)
            return QStringLiteral("nothing (%1)").arg(int(focus.status));
        using Text = ombrel::ChatElement::Text;
        // Reads as "role/subrole title", with "?" for a missing role and "-" for a missing
        // subrole.
        return focus.element->text(Text::role).value_or(QStringLiteral("?")) + QLatin1Char('/')
            + focus.element->text(Text::subrole).value_or(QStringLiteral("-")) + QLatin1Char(' ')
            + focus.element->text(Text::title).value_or(QString());
    }

    ChatPeer peer;
    std::vector<QString> toasts;
    int asked = 0;
};

TEST_F(ChatDesktopX11Test, FollowsThePeerAsTheChatAndReadsWhereItsFocusIs)
{
    ChatSender::startTracking();
    ASSERT_TRUE(startPeer());
    ASSERT_TRUE(ombrel::test::waitUntil(
        [] { return ChatSender::target() && ChatSender::target()->processID > 0; }));
    const ChatSender::App app = *ChatSender::target();
    EXPECT_EQ(app.processID, peer.pid);
    // The process with its start time, so a reused process number is another application.
    EXPECT_EQ(app.startTime, ombrel::ProcessInfo::startTime(peer.pid).value_or(-1));
    EXPECT_FALSE(app.identifier.isEmpty());
    EXPECT_TRUE(ChatSender::isRunning(app));
    // Same process number, start time off by one: this must count as a different application that
    // isn't running.
    ChatSender::App reused = app;
    reused.startTime += 1;
    EXPECT_FALSE(ChatSender::isRunning(reused));

    // The peer starts with its message box focused, so the first case already needs a change.
    // Returning to "message" at the end shows that a refusal isn't kept once the cursor is back.
    const struct {
        const char* field;
        ChatSender::CursorSpot spot;
    } cases[] = {
        {"search", ChatSender::CursorSpot::elsewhere},
        {"password", ChatSender::CursorSpot::elsewhere},
        {"terminal", ChatSender::CursorSpot::elsewhere},
        {"message", ChatSender::CursorSpot::chatBox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        ASSERT_TRUE(peer.focus(QString::fromLatin1(c.field)));
        EXPECT_TRUE(
            ombrel::test::waitUntil([&] { return ChatSender::readCursorSpot(app) == c.spot; }, 3s))
            << "focused: " << focusedRole(app).toStdString();
    }
}

TEST_F(ChatDesktopX11Test, KeysGoOnlyToTheApplicationAskedForAndTypeAnyCharacter)
{
    ASSERT_TRUE(startPeer());
    const ChatSender::App app = *peerApp();
    // This test program stands in as the wrong recipient: it is running, with its true start time,
    // but the peer is in front. The key press must be refused, and the peer must not get the
    // Return either.
    ChatSender::App other = app;
    other.processID = qint32(QCoreApplication::applicationPid());
    other.startTime = ombrel::ProcessInfo::startTime(other.processID).value_or(0);
    EXPECT_FALSE(ChatDesktop::press(ChatSender::keyReturn, 0, other));
    ombrel::test::spinEventLoop(300ms);
    EXPECT_FALSE(peer.next(QStringLiteral("sent"), 10ms));

    // A character no key of the keyboard carries goes in through a borrowed key code.
    ombrel::X11Desktop* desktop = ombrel::X11Desktop::instance();
    // X11 numbers the key symbols of Unicode characters as 0x1000000 plus the code point.
    ASSERT_TRUE(desktop->pressKey(0x1000000 + 0x263a, {})); // U+263A, a smiling face
    // Gives the peer time to take in the character, as the Return that follows sends whatever the
    // box holds by then.
    ombrel::test::spinEventLoop(300ms);
    ASSERT_TRUE(ChatDesktop::press(ChatSender::keyReturn, 0, app));
    const auto sent = peer.next(QStringLiteral("sent"));
    ASSERT_TRUE(sent);
    // The text must be this one character and nothing else, so a stray key from the refused press
    // would show here as well.
    EXPECT_EQ(sent->value(QStringLiteral("text")).toString(), QString(QChar(0x263a)));
}

TEST_F(ChatDesktopX11Test, TheLibrarysSendButtonPastesIntoThePeersMessageBoxAndSends)
{
    using namespace chatdesktopx11_detail;
    QTemporaryDir dir;
    ombrel::RecentPanel panel;
    ombrel::ActionButton* send
        = sendButtonOverPeer(dir.filePath(QStringLiteral("Ombrel Capture")), panel);
    ASSERT_NE(send, nullptr);
    // A click through the X server also covers what happens when the library's panel takes the
    // mouse while the chat waits behind it; calling the button's slot would skip that.
    clickAt(send->mapToGlobal(send->rect().center()));

    const auto pasted = peer.next(QStringLiteral("pasted"), 15s);
    ASSERT_TRUE(pasted);
    // 120 x 80 is the size of the library's one picture, so the kind and size together show that
    // this picture arrived, as an image.
    EXPECT_EQ(pasted->value(QStringLiteral("kind")).toString(), QStringLiteral("image"));
    EXPECT_EQ(pasted->value(QStringLiteral("width")).toInt(), 120);
    EXPECT_EQ(pasted->value(QStringLiteral("height")).toInt(), 80);
    const auto sent = peer.next(QStringLiteral("sent"), 10s);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->value(QStringLiteral("pictures")).toInt(), 1);
    // The toast may come after the peer has already reported the message, so it is waited for on
    // its own.
    ASSERT_TRUE(ombrel::test::waitUntil([&] { return !toasts.empty(); }));
    EXPECT_TRUE(toasts.back().startsWith(QStringLiteral("Picture sent to ")))
        << toasts.back().toStdString();
    EXPECT_EQ(asked, 0);
    // Return went to the message box and nowhere else.
    for (const QJsonObject& event : peer.events())
        EXPECT_NE(event.value(QStringLiteral("event")).toString(), QStringLiteral("return"));

    // Leaves time for the peer to redraw, then saves a picture of its window for a person to look
    // at. The result of saving isn't checked, so it can't fail the test.
    ombrel::test::spinEventLoop(400ms);
    QScreen* screen = QGuiApplication::primaryScreen();
    screen->grabWindow(0, peer.frame.x(), peer.frame.y(), peer.frame.width(), peer.frame.height())
        .save(ombrel::test::outputDir(QStringLiteral("sending"))
            + QStringLiteral("/chat-peer-after-send.png"));
}

TEST_F(ChatDesktopX11Test, WithTheFocusInSearchNothingIsPastedAndTheUserIsAsked)
{
    using namespace chatdesktopx11_detail;
    QTemporaryDir dir;
    const QString picture = pictureIn(dir.path(), QSize(60, 40));
    ChatSender::startTracking();
    ASSERT_TRUE(startPeer());
    // The focus is moved before sending, so the sender meets the search field at its very first
    // look.
    ASSERT_TRUE(peer.focus(QStringLiteral("search")));
    ASSERT_TRUE(ombrel::test::waitUntil(
        [&] { return ChatSender::target() && ChatSender::target()->processID == peer.pid; }));
    // True here means that the send was taken on; how it ended shows later through the prompt or a
    // toast.
    ASSERT_TRUE(ChatSender::send({QUrl::fromLocalFile(picture)}));
    ASSERT_TRUE(ombrel::test::waitUntil([&] { return asked > 0; }, 10s));
    // Being asked could still be followed by a late paste or Return, so the peer gets time to
    // report one before both are ruled out.
    ombrel::test::spinEventLoop(300ms);
    EXPECT_FALSE(peer.next(QStringLiteral("pasted"), 10ms));
    EXPECT_FALSE(peer.next(QStringLiteral("return"), 10ms));
}

TEST_F(ChatDesktopX11Test, TheWindowListShowsThePeerWithItsTitle)
{
    ASSERT_TRUE(startPeer());
    const std::vector<ChatSender::WindowEntry> windows = ChatDesktop::windows();
    // Found by window number, since titles needn't be unique.
    const auto entry = std::find_if(windows.begin(), windows.end(),
        [&](const ChatSender::WindowEntry& w) { return w.windowID == peer.window; });
    ASSERT_NE(entry, windows.end());
    // The dash is outside ASCII, so this also checks that the title is decoded properly.
    EXPECT_EQ(entry->title, QStringLiteral("Test Chat — General"));
    EXPECT_EQ(entry->ownerPID, peer.pid);
    ASSERT_TRUE(entry->owner);
    EXPECT_EQ(entry->owner->processID, peer.pid);
    EXPECT_TRUE(entry->isNormal);
    EXPECT_TRUE(entry->isOnScreen);
    // Just the size is compared; the position is left out.
    EXPECT_EQ(entry->bounds.size(), peer.frame.size());
    // The test program's own windows must be missing from the list, whichever of them are open.
    for (const ChatSender::WindowEntry& w : windows)
        EXPECT_NE(w.ownerPID, qint32(QCoreApplication::applicationPid()));
}

TEST_F(ChatDesktopX11Test, TheClickMonitorSeesAClickOnTheDesktopUntilStopped)
{
    using namespace chatdesktopx11_detail;
    int clicks = 0;
    ChatSender::StopWatching stop = ChatDesktop::watchClicks([&] { clicks += 1; });
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Three pixels in from the lower left corner, where no window is expected. QRect's bottom() is
    // the last row inside, so a 1920 x 1080 screen at the origin gives (3, 1076).
    const QPoint empty(screen.left() + 3, screen.bottom() - 3);
    clickAt(empty);
    // Has to stay a check that doesn't leave the test: the callback refers to the local counter,
    // so stop() must be reached before that goes away.
    EXPECT_TRUE(ombrel::test::waitUntil([&] { return clicks >= 1; }, 20s));
    stop();
    // The count is taken after stopping, so a report that came in before then isn't held against
    // the second click.
    const int seen = clicks;
    clickAt(empty);
    ombrel::test::spinEventLoop(300ms);
    EXPECT_EQ(clicks, seen);
}

TEST_F(ChatDesktopX11Test, AHungChatLeavesTheProgramResponsive)
{
    using namespace chatdesktopx11_detail;
    QTemporaryDir dir;
    const QString picture = pictureIn(dir.path(), QSize(60, 40));
    ChatSender::startTracking();
    ASSERT_TRUE(startPeer());
    ASSERT_TRUE(ombrel::test::waitUntil(
        [&] { return ChatSender::target() && ChatSender::target()->processID == peer.pid; }));
    // Paused after it has become the target, because the peer must still answer while startPeer()
    // reads its focus.
    peer.pause();

    // The longest the event loop went without running a 10 ms timer.
    QElapsedTimer clock;
    clock.start();
    // Counting from the clock's start means that a standstill before the first tick is measured
    // too.
    qint64 last = 0;
    qint64 longest = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        // The timer shares the event loop with the sender, so a blocking read delays its tick.
        // Ticks at 10, 20 and 770 ms give gaps of 10, 10 and 750, and `longest` ends at 750.
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    beat.start(10);
    // Called with the timer already running, so the time spent inside send() itself counts as
    // well.
    ASSERT_TRUE(ChatSender::send({QUrl::fromLocalFile(picture)}));
    const bool told = ombrel::test::waitUntil([&] { return !toasts.empty() || asked > 0; }, 15s);
    beat.stop();
    peer.resume();
    EXPECT_TRUE(told);
    // Every read of the hung program gives up after its time-out: the program keeps answering.
    EXPECT_LT(longest, 1200) << "the event loop stood still for " << longest << " ms";
    // The user hears of it exactly once, by a prompt or by a toast, not by both.
    EXPECT_EQ(asked + int(toasts.size()), 1);
}

// Programs tell where their focus went once someone listens: the sender then checks that one
// control instead of searching the window for it.
TEST_F(ChatDesktopX11Test, TheChatsOwnFocusReportsSpareSearchingItsWindow)
{
    using namespace chatdesktopx11_detail;
    ombrel::AccessibilityBus& real = ombrel::AccessibilityBus::current();
    // Switched on before the peer starts, so its first focus changes are already listened to.
    real.followFocus();
    ASSERT_TRUE(startPeer());
    const ChatSender::App app = *peerApp();
    const auto root = real.application(peer.pid, {});
    ASSERT_TRUE(root);

    std::optional<ombrel::AccessibilityBus::Node> searchField;
    for (const char* field : {"search", "message"}) {
        SCOPED_TRACE(field);
        // The last report stays readable, so a new one is told apart by comparing with the one
        // from before the move. An empty `before` works too: whatever report comes then differs
        // from it.
        const auto before = real.reportedFocus(root->service);
        ASSERT_TRUE(peer.focus(QString::fromLatin1(field)));
        ASSERT_TRUE(ombrel::test::waitUntil(
            [&] {
                const auto now = real.reportedFocus(root->service);
                return now && now != before;
            },
            3s))
            << "no focus report came";
        // Filled in the first round and then kept, so it holds the search field.
        if (!searchField)
            searchField = real.reportedFocus(root->service);
    }
    // The report must have moved on to the message box; a bus that kept the first report would
    // fail here.
    EXPECT_NE(real.reportedFocus(root->service), searchField);

    SeenThroughBus counting(real);
    // The counting bus is a local object, so it has to be taken out again before the test can
    // return. That is why the results are first stored and the assertions come after
    // setCurrent(nullptr).
    ombrel::AccessibilityBus::setCurrent(&counting);
    const ChatSender::Focus focus = ChatDesktop::focusedElement(app, 250);
    // Read before readCursorSpot(), whose own reads would otherwise be added to the count.
    const int childrenReads = counting.childrenReads;
    const ChatSender::CursorSpot spot = ChatSender::readCursorSpot(app);
    ombrel::AccessibilityBus::setCurrent(nullptr);
    ASSERT_EQ(focus.status, ChatSender::Focus::Status::found);
    EXPECT_EQ(spot, ChatSender::CursorSpot::chatBox);
    // Only the application's windows were listed, to see that one is active.
    EXPECT_LE(childrenReads, 1);
}

// A sandboxed program reports another process number on the bus than its window has: it is
// found by its name and its window's frame.
TEST_F(ChatDesktopX11Test, ASandboxedChatIsFoundByItsNameAndWindowFrame)
{
    using namespace chatdesktopx11_detail;
    SeenThroughBus sandboxed(ombrel::AccessibilityBus::current());
    // Set before the peer starts, so not one lookup by process number succeeds while startPeer()
    // waits for the message box to be readable.
    sandboxed.hidesProcesses = true;
    ombrel::AccessibilityBus::setCurrent(&sandboxed);
    const bool started = startPeer();
    // Taken out before the check, as `sandboxed` is gone by the time TearDown runs.
    ombrel::AccessibilityBus::setCurrent(nullptr);
    EXPECT_TRUE(started) << "the message box was not read through the name and frame";
}

// Sends that must not go wrong when the chat moves its focus, the user clicks twice, or the
// chat goes away or cannot be read. Run with and without a compositing manager.
class ChatSendSafetyX11 : public ChatDesktopX11Test {
protected:
    // Starts a chat with these arguments, brings it to the front and makes it the target.
    std::optional<ChatSender::App> startChat(
        ChatPeer& chat, const QStringList& arguments, bool readable)
    {
        // Gives nothing if the chat doesn't start, doesn't come to the front in 10 seconds or,
        // when `readable` is asked for, doesn't show its message box in 15. Pass false for a chat
        // that hides its controls: the last wait could not succeed there.
        if (!chat.start(arguments))
            return std::nullopt;
        ombrel::X11Desktop* desktop = ombrel::X11Desktop::instance();
        desktop->activate(chat.window);
        std::optional<ChatSender::App> app;
        const bool front = ombrel::test::waitUntil(
            [&] {
                app = ChatDesktop::frontmost();
                return app && app->processID == chat.pid;
            },
            10s);
        if (!front)
            return std::nullopt;
        if (readable
            && !ombrel::test::waitUntil(
                [&] { return ChatSender::readCursorSpot(*app) == ChatSender::CursorSpot::chatBox; },
                15s))
            return std::nullopt;
        // Set directly instead of by tracking, so the send goes to this chat whichever windows
        // were in front before.
        ChatSender::setTarget(app);
        return app;
    }

    // Counts over everything the chat has reported since it started, so a test that sends
    // repeatedly compares with an earlier count. An empty `kind` matches all: after one paste as
    // "image" and one as "elsewhere", "pasted" gives 2 without a kind and 1 with "image".
    static int eventsOf(ChatPeer& chat, const QString& event, const QString& kind = {})
    {
        int count = 0;
        for (const QJsonObject& e : chat.events()) {
            if (e.value(QStringLiteral("event")).toString() == event
                && (kind.isEmpty() || e.value(QStringLiteral("kind")).toString() == kind))
                count += 1;
        }
        return count;
    }
};

TEST_F(ChatSendSafetyX11, AFocusThatMovesAfterTheFirstPictureStopsTheRestAndAsks)
{
    using namespace chatdesktopx11_detail;
    QTemporaryDir dir;
    // Separate roots, because pictureIn() uses one file name; the differing sizes keep the two
    // pictures distinct.
    const QString first = pictureIn(dir.filePath(QStringLiteral("one")), QSize(60, 40));
    const QString second = pictureIn(dir.filePath(QStringLiteral("two")), QSize(70, 50));
    const std::optional<ChatSender::App> app = startChat(peer, {}, true);
    ASSERT_TRUE(app);

    for (const char* field : {"password", "search", "terminal"}) {
        SCOPED_TRACE(field);
        // The previous round left the focus in another field, and a send must start from the
        // message box.
        ASSERT_TRUE(peer.focus(QStringLiteral("message")));
        ASSERT_TRUE(ombrel::test::waitUntil(
            [&] { return ChatSender::readCursorSpot(*app) == ChatSender::CursorSpot::chatBox; },
            5s));
        // One peer serves all three rounds, so its image count grows: the second round starts at 1
        // and must end at 2. The counts expected to be 0 need no such start value, as they must
        // stay 0 throughout.
        const int images = eventsOf(peer, QStringLiteral("pasted"), QStringLiteral("image"));
        toasts.clear();
        asked = 0;
        // The chat moves its own focus as soon as the first picture is in.
        peer.command(QStringLiteral("after-paste ") + QString::fromLatin1(field));
        ASSERT_TRUE(ChatSender::send({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}));
        ASSERT_TRUE(ombrel::test::waitUntil([&] { return !toasts.empty(); }, 20s));
        // The toast is no proof that the sender has stopped, so a second paste gets time to show.
        ombrel::test::spinEventLoop(500ms);
        EXPECT_EQ(eventsOf(peer, QStringLiteral("pasted"), QStringLiteral("image")), images + 1);
        EXPECT_EQ(eventsOf(peer, QStringLiteral("pasted"), QStringLiteral("elsewhere")), 0)
            << "the second picture went into the " << field;
        EXPECT_EQ(eventsOf(peer, QStringLiteral("return")), 0);
        EXPECT_EQ(eventsOf(peer, QStringLiteral("sent")), 0);
        // The whole text is compared, so the count of pictures that went in and the advice for the
        // rest are both fixed.
        EXPECT_EQ(toasts.back(),
            QStringLiteral("Stopped: the cursor left the message box in ") + app->name
                + QStringLiteral(". Only 1 of 2 pictures went in. Click in your chat to send the "
                                 "rest."));
        // The prompt comes along with the toast, once, so the user can point out where the
        // remaining picture belongs.
        EXPECT_EQ(asked, 1);
        EXPECT_FALSE(ChatSender::isSending());
    }
}

TEST_F(ChatSendSafetyX11, ADoubleClickOnSendPastesThePictureOnce)
{
    using namespace chatdesktopx11_detail;
    QTemporaryDir dir;
    ombrel::RecentPanel panel;
    ombrel::ActionButton* send
        = sendButtonOverPeer(dir.filePath(QStringLiteral("Ombrel Capture")), panel);
    ASSERT_NE(send, nullptr);
    // Taken before the clicks, since the target could change once they bring the library forward.
    const QString name = ChatSender::target()->name;
    // Two clicks as fast as a double click, both on the button.
    clickAt(send->mapToGlobal(send->rect().center()));
    // The pointer is still on the button, so the second click needs no move; clickAt() would add
    // 200 ms and make it too slow for a double click.
    ombrel::test::spinEventLoop(60ms);
    fakeInput(XCB_BUTTON_PRESS, 1);
    fakeInput(XCB_BUTTON_RELEASE, 1);

    // Lists the toasts and then the peer's events, one per line. It is streamed into the
    // assertions and so runs just when one of them fails, with what is known at that moment.
    const auto told = [&] {
        QStringList lines;
        for (const QString& toast : toasts)
            lines << QStringLiteral("toast: ") + toast;
        for (const QJsonObject& e : peer.events())
            lines << QString::fromUtf8(QJsonDocument(e).toJson(QJsonDocument::Compact));
        return lines.join(QLatin1Char('\n')).toStdString();
    };
    ASSERT_TRUE(peer.next(QStringLiteral("pasted"), 20s)) << told();
    ASSERT_TRUE(ombrel::test::waitUntil([&] { return !ChatSender::isSending(); }, 10s));
    // Long enough for a second paste and its Return to show, were there one.
    ombrel::test::spinEventLoop(2500ms);
    // Counted without a kind, so a second paste into any field would be found too.
    EXPECT_EQ(eventsOf(peer, QStringLiteral("pasted")), 1) << told();
    EXPECT_EQ(eventsOf(peer, QStringLiteral("return")), 0) << told();
    // The second click may take the keyboard back to the library before Return: then the
    // picture waits in the box unsent, and the last toast tells of that one picture. Either
    // way no empty Return followed.
    EXPECT_LE(eventsOf(peer, QStringLiteral("sent")), 1) << told();
    for (const QJsonObject& e : peer.events()) {
        if (e.value(QStringLiteral("event")).toString() == QLatin1String("sent")) {
            EXPECT_EQ(e.value(QStringLiteral("pictures")).toInt(), 1) << told();
        }
    }
    // The second click of a double click is no second send: the one toast tells the outcome.
    ASSERT_EQ(toasts.size(), 1u) << told();
    EXPECT_TRUE(toasts.back().contains(name)) << told();
    // The plural appears when a message counts several pictures, as in "1 of 2 pictures"; here it
    // would mean that the second click had joined the send.
    EXPECT_FALSE(toasts.back().contains(QStringLiteral("pictures"))) << told();
    EXPECT_EQ(asked, 0);
}

TEST_F(ChatSendSafetyX11, NothingIsCalledPastedThatWasNotSeenToArrive)
{
    using namespace chatdesktopx11_detail;
    QTemporaryDir dir;
    const QString picture = pictureIn(dir.path(), QSize(60, 40));
    // `readable` is handed to startChat(), and `field` is where the cursor stands when the send
    // begins. An empty `afterName` leaves the exact wording open, and the general checks on the
    // toast still apply.
    struct Case {
        const char* name;
        QStringList arguments;
        bool readable;
        const char* field;
        // What the toast starts with, after the chat's name.
        QString afterName;
    };
    const Case cases[] = {
        {"the chat quits as the paste arrives", {"--swallow-paste", "quit"}, true, "message",
            QStringLiteral(" closed before the picture went in.")},
        {"its window closes as the paste arrives", {"--swallow-paste", "hide"}, true, "message",
            {}},
        {"an unreadable program named like a chat, its terminal focused",
            {"--class", "slack", "--no-reading"}, false, "terminal", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new chat for each case, because the one before may have quit or hidden its window.
        ChatPeer chat;
        const std::optional<ChatSender::App> app = startChat(chat, c.arguments, c.readable);
        ASSERT_TRUE(app);
        ASSERT_TRUE(chat.focus(QString::fromLatin1(c.field)));
        toasts.clear();
        asked = 0;
        ASSERT_TRUE(ChatSender::send({QUrl::fromLocalFile(picture)}));
        ASSERT_TRUE(ombrel::test::waitUntil([&] { return !toasts.empty() || asked > 0; }, 20s));
        // A prompt alone isn't enough: even if `asked` ended the wait, there must be one toast by
        // now that tells where the picture is.
        ASSERT_EQ(toasts.size(), 1u);
        const QString& said = toasts.back();
        EXPECT_FALSE(said.contains(QStringLiteral("pasted into"))) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("sent to"))) << said.toStdString();
        // The paste failed, so the toast has to tell the user that the picture can still be pasted
        // by hand.
        EXPECT_TRUE(said.contains(QStringLiteral("It's on the clipboard"))) << said.toStdString();
        if (!c.afterName.isEmpty()) {
            // Compares the beginning of the toast, cut to the length of the name plus the expected
            // words, so whatever follows may vary.
            EXPECT_EQ(said.left(app->name.size() + c.afterName.size()), app->name + c.afterName);
        }
        EXPECT_EQ(eventsOf(chat, QStringLiteral("sent")), 0);
        // The peer's own record has to agree with the toast: no image arrived and no message went
        // out.
        EXPECT_EQ(eventsOf(chat, QStringLiteral("pasted"), QStringLiteral("image")), 0);
        EXPECT_FALSE(ChatSender::isSending());
    }
}
