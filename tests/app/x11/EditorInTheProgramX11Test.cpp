// The editor as a person meets it in the program: opened with the capture key or from the
// picker, driven with the keyboard and the pointer through XTest, and looked at on the screen,
// without and with a compositing manager.
#include "app/AppDelegate.h"
#include "app/CaptureEditor.h"
#include "app/FloatingButton.h"
#include "app/FloatingButtonPanel.h"
#include "editor/views/ChevronButton.h"
#include "kit/ActionButton.h"
#include "kit/GlassButton.h"
#include "kit/OMButton.h"
#include "kit/SendingPill.h"
#include "library/RecentCell.h"
#include "library/RecentPanel.h"
#include "library/ThumbnailView.h"
#include "markup/canvas/CanvasView.h"
#include "overlays/CapturePicker.h"
#include "overlays/PickerChoiceViews.h"
#include "overlays/QuickThumb.h"
#include "overlays/ScrollCaptureSession.h"
#include "platform/AccessibilityBus.h"
#include "platform/AtSpiBus.h"
#include "platform/Compositor.h"
#include "platform/X11Desktop.h"
#include "recording/VideoEditorWindow.h"
#include "sending/ChatSender.h"
#include "sending/CursorPrompt.h"
#include "sending/Permissions.h"
#include "sending/SendList.h"
#include "settings/SettingsWindow.h"
#include "support/AccessibleControls.h"
#include "support/CaptureX11Pattern.h"
#include "support/ChatPeer.h"
#include "support/DelegateFixture.h"
#include "support/DesktopAccessibility.h"
#include "support/LibraryTestSupport.h"
#include "support/TestMovie.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScopeGuard>
#include <QScreen>
#include <QStyleHints>
#include <QWindow>

#include <algorithm>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace editorintheprogramx11_detail {

constexpr quint32 escapeKey = 0xff1b;

class EditorInTheProgramX11 : public test::ProgramFixture {
protected:
    // Sending reads the chat through the desktop's accessibility: on for the suite, as after
    // the user agreed, and off again after it unless it was on before.
    static void SetUpTestSuite()
    {
        wasReadable = AccessibilityBus::current().isEnabled();
        Permissions::accessibilityTrusted(true);
    }
    static void TearDownTestSuite()
    {
        if (!wasReadable)
            test::switchDesktopAccessibilityOff();
    }
    static inline bool wasReadable = false;

    // The capture key, as a person presses it, until the editor shows (a press made while the
    // program still registers the key is lost).
    void captureWithTheKey()
    {
        ASSERT_TRUE(test::waitUntil(
            [this] {
                if (!editorOpen())
                    X11Desktop::instance()->pressKey('2', Qt::ShiftModifier | Qt::ControlModifier);
                return test::waitUntil(
                    [this] { return editorOpen() && panel()->isActiveWindow(); }, 4s);
            },
            20s))
            << "no editor after the capture key";
        test::spinEventLoop(600ms); // the panel's entry
    }

    QWidget* panel() const { return delegate->editor() ? delegate->editor()->window() : nullptr; }
    bool editorOpen() const { return panel() && panel()->isVisible(); }

    // The editor's shown control whose accessible name or tip begins with `words`.
    template <typename T> T* control(const QString& words) const
    {
        if (!panel())
            return nullptr;
        for (T* each : panel()->findChildren<T*>())
            if (each->isVisible()
                && (each->accessibleName().startsWith(words) || each->toolTip().startsWith(words)))
                return each;
        return nullptr;
    }

    static void press(quint32 keysym)
    {
        X11Desktop::instance()->pressKey(keysym, {});
        test::spinEventLoop(200ms);
    }

    // The shown canvas of the open editor.
    static CanvasView* shownCanvas() { return test::x11::shownInWindows<CanvasView>(); }

    static void picture(const QRect& area, const QString& name)
    {
        test::x11::screenArea(area).save(test::outputDir(QStringLiteral("app")) + QLatin1Char('/')
            + name + (Compositor::shared().isRunning() ? "-composited" : "-opaque") + ".png");
    }
};

// How many points of a grid over `area` of the screen show the pattern window's colours, the
// window's top-left corner at `origin` on the screen.
double patternShare(const QRect& area, QPoint origin)
{
    const QImage seen = test::x11::screenArea(area).convertToFormat(QImage::Format_RGB32);
    int points = 0;
    int alike = 0;
    for (int y = 2; y < seen.height(); y += 7) {
        for (int x = 2; x < seen.width(); x += 9) {
            ++points;
            const QColor want
                = test::PatternWindow::expectedAt(area.topLeft() + QPoint(x, y) - origin);
            const QColor got = seen.pixelColor(x, y);
            alike += std::abs(got.red() - want.red()) + std::abs(got.green() - want.green())
                    + std::abs(got.blue() - want.blue())
                < 24;
        }
    }
    return points ? double(alike) / points : 0;
}

} // namespace editorintheprogramx11_detail

using editorintheprogramx11_detail::EditorInTheProgramX11;
using editorintheprogramx11_detail::escapeKey;
using editorintheprogramx11_detail::patternShare;

// With the send list or the Share menu open over the on-screen editor, Escape closes the list or
// the menu alone; the next Escape closes the editor.
TEST_F(EditorInTheProgramX11, EscapeClosesTheListOrTheMenuBeforeTheEditor)
{
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        test::x11::CompositingManager compositor;
        if (composited && !compositor.start())
            GTEST_SKIP() << "no compositing manager here";

        captureWithTheKey();
        // What opens over the editor: its button, and the window it opens while it is open.
        struct Opened {
            const char* what;
            std::function<QAbstractButton*()> button;
            QString picture;
            std::function<QWidget*()> shown;
        };
        const Opened opened[] = {
            {"the send list",
                [this] { return control<ChevronButton>(QStringLiteral("Pick which open chat")); },
                QStringLiteral("escape-send-list"),
                []() -> QWidget* {
                    SendList* list = SendList::current();
                    return list && list->isVisible() ? list : nullptr;
                }},
            {"the Share menu", [this] { return control<OMButton>(QStringLiteral("Share")); },
                QStringLiteral("escape-share-menu"),
                []() -> QWidget* {
                    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
                }},
        };
        for (const Opened& each : opened) {
            SCOPED_TRACE(each.what);
            QAbstractButton* button = each.button();
            ASSERT_NE(button, nullptr);
            test::x11::click(button->mapToGlobal(button->rect().center()));
            ASSERT_TRUE(test::waitUntil([&] { return each.shown() != nullptr; }, 5s))
                << "it never opened";
            EXPECT_TRUE(editorOpen()) << "the editor went when it opened";
            test::spinEventLoop(300ms);
            picture(panel()->frameGeometry().united(each.shown()->frameGeometry()), each.picture);
            press(escapeKey);
            EXPECT_TRUE(test::waitUntil([&] { return each.shown() == nullptr; }, 3s))
                << "Escape left it open";
            test::spinEventLoop(500ms);
            EXPECT_TRUE(editorOpen()) << "one Escape closed it and the editor";
        }

        press(escapeKey);
        EXPECT_TRUE(test::waitUntil([this] { return !editorOpen(); }, 5s))
            << "the next Escape did not close the editor";
        ASSERT_TRUE(settle());
    }
}

// A window picked in the picker opens in the editor at its own size, its pixels one for one on
// the screen; reopened from Recent, the picture opens the same way.
TEST_F(EditorInTheProgramX11, AWindowCaptureAndAReopenedPictureShowAtTheirOwnSize)
{
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        test::x11::CompositingManager compositor;
        if (composited && !compositor.start())
            GTEST_SKIP() << "no compositing manager here";
        // A terminal-sized window of another program.
        test::PatternWindow window(QRect(60, 60, 730, 460), true);
        ASSERT_TRUE(test::waitUntil([&] { return window.frame().width() == 730; }));
        test::spinEventLoop(300ms);

        // A copy's thumbnail by the buttons from before is gone first.
        ASSERT_TRUE(
            test::waitUntil([] { return test::x11::shownWindow<QuickThumb>() == nullptr; }, 15s));
        FloatingButton* camera = delegate->buttonPanel()->cameraButton();
        test::x11::pointerTo(camera->mapToGlobal(camera->rect().center()));
        CapturePicker* picker = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            picker = delegate->picker();
            return picker && picker->isVisible() && picker->windowHandle()->isExposed();
        })) << "no picker";
        PickerRow* row = nullptr;
        for (PickerChoiceView* view : picker->choiceViews())
            if (view->accessibleName().startsWith(QLatin1String("Capture Known pattern")))
                row = qobject_cast<PickerRow*>(view);
        ASSERT_NE(row, nullptr);
        test::spinEventLoop(300ms);
        test::x11::click(row->mapToGlobal(row->rect().center()));

        for (const bool reopened : {false, true}) {
            SCOPED_TRACE(reopened ? "reopened from Recent" : "captured");
            CanvasView* canvas = nullptr;
            ASSERT_TRUE(test::waitUntil(
                [&] { return (canvas = shownCanvas()) != nullptr && panel()->isVisible(); }, 10s))
                << "no editor";
            test::spinEventLoop(1200ms); // the picture's flight in
            EXPECT_EQ(canvas->markup().image().size(), QSize(730, 460));
            EXPECT_NEAR(canvas->fit().scale, 1, 0.01)
                << "the picture shows at " << int(canvas->fit().scale * 100) << "%";
            const QPoint origin = canvas->mapToGlobal(canvas->fit().origin.toPoint());
            const QRect shown(origin, QSize(730, 460));
            picture(panel()->frameGeometry(),
                QStringLiteral("editor-own-size") + (reopened ? "-reopened" : ""));
            EXPECT_GT(patternShare(shown.adjusted(20, 20, -20, -20), origin), 0.95)
                << "the screen does not show the window's pixels one for one";
            EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(
                panel()->frameGeometry()));
            if (reopened)
                break;

            // Copied ("c"), then reopened from its tile in Recent.
            press('c');
            ASSERT_TRUE(test::waitUntil([this] { return !editorOpen(); }, 10s));
            delegate->toggleRecent();
            ThumbnailView* tile = nullptr;
            ASSERT_TRUE(
                test::waitUntil([&] { return (tile = test::shownRecentTile()) != nullptr; }, 10s))
                << "no tile in Recent";
            test::spinEventLoop(500ms);
            test::x11::click(tile->mapToGlobal(tile->rect().center()));
        }
        press(escapeKey);
        ASSERT_TRUE(test::waitUntil([this] { return !editorOpen(); }, 5s));
        ASSERT_TRUE(settle());
    }
}

// Two clicks on a send button `apart` ms from each other, at the middle of `button`; answers
// how many pictures reached the chat and how many times it sent, once the send is over.
std::pair<int, int> clickTwice(
    test::ChatPeer& peer, QWidget* button, int apart, const QString& picture = {})
{
    const QPoint at = button->mapToGlobal(button->rect().center());
    const QRect around(at - QPoint(160, 60), QSize(320, 120));
    test::x11::pointerTo(at);
    test::spinEventLoop(100ms);
    const size_t before = peer.events().size();
    test::x11::fake(XCB_BUTTON_PRESS, 1, at);
    test::x11::fake(XCB_BUTTON_RELEASE, 1, at);
    QElapsedTimer since;
    since.start();
    if (!picture.isEmpty()) {
        // What stands under the pointer before the second click: the stand-in, once drawn (it
        // draws when the program has written the picture; it may have gone again by then).
        // With a compositing manager the screen shows it a little after it is drawn (it fades
        // in): the screen's pixel inside its left end has to match its own.
        const auto drawn = [] {
            SendingPill* pill = SendingPill::current();
            if (!pill || !pill->isVisible() || !test::x11::paintFaults(pill).isEmpty())
                return false;
            const QPoint inside(pill->width() / 8, pill->height() / 2);
            const QColor own = pill->grab().toImage().pixelColor(inside);
            const QColor shown
                = test::x11::screenArea(QRect(pill->mapToGlobal(inside), QSize(1, 1)))
                      .pixelColor(0, 0);
            return std::abs(own.red() - shown.red()) + std::abs(own.green() - shown.green())
                + std::abs(own.blue() - shown.blue())
                < 30;
        };
        if (test::waitUntil(drawn, std::chrono::milliseconds(apart - 50))) {
            test::x11::screenArea(around).save(test::outputDir(QStringLiteral("app"))
                + QLatin1Char('/') + picture
                + (Compositor::shared().isRunning() ? "-composited" : "-opaque") + ".png");
        }
    }
    test::spinEventLoop(std::chrono::milliseconds(std::max<qint64>(0, apart - since.elapsed())));
    test::x11::fake(XCB_BUTTON_PRESS, 1, at);
    test::x11::fake(XCB_BUTTON_RELEASE, 1, at);
    // The send is over when the sender lets go; what lands in the chat is reported soon after.
    test::waitUntil([] { return !ChatSender::isSending(); }, 20s);
    test::spinEventLoop(1500ms);
    int pasted = 0;
    int sent = 0;
    for (size_t i = before; i < peer.events().size(); ++i) {
        const QString event = peer.events()[i].value(QStringLiteral("event")).toString();
        pasted += event == QLatin1String("pasted");
        sent += event == QLatin1String("sent");
    }
    return {pasted, sent};
}

// Within the desktop's double-click time the second click sends nothing: one picture, sent,
// and its message. Later it is a click of its own, ignored while the first send still brings
// the chat forward: either way every picture that lands is sent, and each send says so.
void expectOneSendPerPaste(int apart, int pasted, int sent, const std::vector<QString>& toasts)
{
    const bool doubleClick = apart < QGuiApplication::styleHints()->mouseDoubleClickInterval();
    if (doubleClick) {
        EXPECT_EQ(pasted, 1);
    } else {
        EXPECT_TRUE(pasted == 1 || pasted == 2) << pasted;
    }
    // A machine too busy for the chat to answer the program's readings within the landing wait
    // hides the picture's arrival: the program then leaves Return to the user and says so, the
    // honest end of a send it could not watch. Any other picture that landed is sent, and says so.
    const QString sentText = QStringLiteral("Picture sent to Test Chat.");
    const QString unseenText = QStringLiteral("Couldn't see the picture arrive in Test Chat. It's "
                                              "on the clipboard: paste it with Ctrl+V if it isn't "
                                              "there.");
    const auto said
        = [&](const QString& text) { return int(std::count(toasts.begin(), toasts.end(), text)); };
    EXPECT_EQ(int(toasts.size()), std::max(pasted, 1))
        << QStringList(toasts.begin(), toasts.end()).join(" | ").toStdString();
    EXPECT_EQ(said(sentText) + said(unseenText), int(toasts.size()))
        << QStringList(toasts.begin(), toasts.end()).join(" | ").toStdString();
    EXPECT_EQ(sent, said(sentText)) << "a picture landed in the chat and was left unsent";
}

// Puts the chat in front with its message box holding the keyboard, as a person's click does,
// and waits until the sender reads it as a chat box.
bool chatReady(test::ChatPeer& peer)
{
    X11Desktop::instance()->activate(peer.window);
    if (!peer.focus(QStringLiteral("message")))
        return false;
    test::x11::click(peer.messageBox.center());
    return test::waitUntil(
        [&] {
            return ChatSender::target() && ChatSender::target()->processID == peer.pid
                && ChatSender::cursorSpot(*ChatSender::target()) == ChatSender::CursorSpot::chatBox;
        },
        15s);
}

// The editor's send button and a Recent tile's, each clicked twice as far apart as a person's
// double click or a little more: one picture goes into the chat, once, and a message says so.
TEST_F(EditorInTheProgramX11, TwoClicksOnSendSendOnce)
{
    std::vector<QString> toasts;
    // The next tests toast through the standard toast again, not into this test's list.
    const auto restore
        = qScopeGuard([] { ChatSender::world().toast = ChatSender::Standard::toast; });
    ChatSender::world().toast = [&toasts](const QString& text, const QString& symbol) {
        toasts.push_back(text);
        ChatSender::Standard::toast(text, symbol);
    };
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        test::x11::CompositingManager compositor;
        if (composited && !compositor.start())
            GTEST_SKIP() << "no compositing manager here";
        test::ChatPeer peer;
        ASSERT_TRUE(peer.start());
        for (const int apart : {60, 120, 200, 300, 400, 600}) {
            SCOPED_TRACE(QStringLiteral("from the editor, %1 ms apart").arg(apart).toStdString());
            ASSERT_TRUE(chatReady(peer)) << "the chat's message box never read as a chat box";
            captureWithTheKey();
            // The button names the chat: "Send to Test Chat".
            QAbstractButton* send = control<QAbstractButton>(QStringLiteral("Send to "));
            ASSERT_NE(send, nullptr);
            toasts.clear();
            const auto [pasted, sent] = clickTwice(
                peer, send, apart, apart == 600 ? QStringLiteral("send-second-click") : QString());
            expectOneSendPerPaste(apart, pasted, sent, toasts);
            EXPECT_FALSE(editorOpen());
            ASSERT_TRUE(settle());
        }

        // The same from a tile in Recent, found afresh each time: the panel rebuilds its tiles
        // as the library grows.
        const auto tileSend = []() -> QWidget* {
            for (QWidget* top : QApplication::topLevelWidgets())
                for (RecentCell* cell : top->findChildren<RecentCell*>()) {
                    QWidget* button = cell->sendButton();
                    const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
                    if (button->isVisible() && top->frameGeometry().contains(at))
                        return button;
                }
            return nullptr;
        };
        delegate->toggleRecent();
        ASSERT_TRUE(test::waitUntil([&] { return tileSend() != nullptr; }, 10s))
            << "no tile in Recent";
        QPointer<QWidget> recent = tileSend()->window();
        for (const int apart : {60, 120, 200, 300, 400, 600}) {
            SCOPED_TRACE(QStringLiteral("from Recent, %1 ms apart").arg(apart).toStdString());
            ASSERT_TRUE(chatReady(peer)) << "the chat's message box never read as a chat box";
            if (!recent->isVisible())
                delegate->toggleRecent();
            ASSERT_TRUE(test::waitUntil([&] { return recent->isVisible(); }));
            test::spinEventLoop(600ms);
            QWidget* send = tileSend();
            ASSERT_NE(send, nullptr);
            toasts.clear();
            const auto [pasted, sent] = clickTwice(peer, send, apart);
            expectOneSendPerPaste(apart, pasted, sent, toasts);
        }
        if (recent->isVisible())
            delegate->toggleRecent();
    }
}

// With the chat's keyboard in its search field, sending asks to click into the message box: the
// prompt stands beside the chat, covering none of it, whole on the screen; a click into the
// message box and Send put the picture there and send it.
TEST_F(EditorInTheProgramX11, TheCursorPromptStandsBesideTheChat)
{
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        test::x11::CompositingManager compositor;
        if (composited && !compositor.start())
            GTEST_SKIP() << "no compositing manager here";
        test::ChatPeer peer;
        ASSERT_TRUE(peer.start());
        X11Desktop::instance()->activate(peer.window);
        ASSERT_TRUE(peer.focus(QStringLiteral("search")));
        ASSERT_TRUE(test::waitUntil(
            [&] { return ChatSender::target() && ChatSender::target()->processID == peer.pid; },
            10s));
        captureWithTheKey();

        // Send; where it opens the list of chats, "Click in your chat, then Send to Chat.".
        QAbstractButton* send = control<QAbstractButton>(QStringLiteral("Send to"));
        ASSERT_NE(send, nullptr);
        test::x11::click(send->mapToGlobal(send->rect().center()));
        ASSERT_TRUE(test::waitUntil(
            [] {
                return (SendList::current() && SendList::current()->isVisible())
                    || (CursorPrompt::current() && CursorPrompt::current()->isVisible());
            },
            15s))
            << "Send neither asked where nor asked for a click";
        if (SendList::current()) {
            test::spinEventLoop(400ms);
            QWidget* byClicking = SendList::current()->rows().front();
            test::x11::click(byClicking->mapToGlobal(byClicking->rect().center()));
        }
        ASSERT_TRUE(test::waitUntil(
            [] { return CursorPrompt::current() && CursorPrompt::current()->isVisible(); }, 15s))
            << "no prompt";
        test::spinEventLoop(600ms);
        CursorPrompt* prompt = CursorPrompt::current();
        const QRect frame = prompt->frameGeometry();
        EXPECT_FALSE(frame.intersects(peer.frame)) << "the prompt covers the chat";
        EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(frame));
        picture(frame.united(peer.frame).adjusted(-20, -40, 20, 20),
            QStringLiteral("cursor-prompt-beside-the-chat"));

        // A click into the message box, then Send: the picture lands there.
        test::x11::click(peer.messageBox.center());
        ASSERT_TRUE(test::waitUntil(
            [] {
                return CursorPrompt::current()
                    && CursorPrompt::current()->heading()->text() == "I see your cursor";
            },
            10s));
        test::x11::click(prompt->primary()->mapToGlobal(prompt->primary()->rect().center()));
        EXPECT_TRUE(peer.next(QStringLiteral("pasted"), 20s).has_value());
        const auto sent = peer.next(QStringLiteral("sent"), 20s);
        ASSERT_TRUE(sent.has_value()) << "pasted but never sent";
        EXPECT_EQ(sent->value(QStringLiteral("pictures")).toInt(), 1);
        ASSERT_TRUE(settle());
    }
}

// Every button, check box and menu item of every window of the program carries a name, as a
// screen reader or an automation tool reads it: the floating buttons, the picker, the editor
// over the screen and docked, the send list and the Share menu, Recent, the settings, the video
// editor and the long page.
TEST_F(EditorInTheProgramX11, EveryControlOfEveryWindowHasAName)
{
    AtSpiBus bus;
    const qint64 us = QCoreApplication::applicationPid();
    QStringList faults;
    const auto walk = [&](const QString& window) {
        test::spinEventLoop(600ms);
        for (const QString& nameless : test::namelessControls(bus, us))
            faults << window + QStringLiteral(": ") + nameless;
    };
    walk(QStringLiteral("floating buttons"));

    // The picker, over another program's window.
    test::PatternWindow window(QRect(60, 60, 730, 460), true);
    ASSERT_TRUE(test::waitUntil([&] { return window.frame().width() == 730; }));
    FloatingButton* camera = delegate->buttonPanel()->cameraButton();
    test::x11::pointerTo(camera->mapToGlobal(camera->rect().center()));
    ASSERT_TRUE(test::waitUntil([&] {
        return delegate->picker() && delegate->picker()->isVisible()
            && delegate->picker()->hasKeyboard();
    }));
    walk(QStringLiteral("picker"));

    // The docked editor of the window picked there.
    PickerRow* row = nullptr;
    for (PickerChoiceView* view : delegate->picker()->choiceViews())
        if (view->accessibleName().startsWith(QLatin1String("Capture Known pattern")))
            row = qobject_cast<PickerRow*>(view);
    ASSERT_NE(row, nullptr);
    test::x11::click(row->mapToGlobal(row->rect().center()));
    ASSERT_TRUE(test::waitUntil([this] { return editorOpen(); }, 10s));
    walk(QStringLiteral("docked editor"));
    press(escapeKey);
    ASSERT_TRUE(test::waitUntil([this] { return !editorOpen(); }, 5s));
    ASSERT_TRUE(settle());

    // The editor over the screen, its send list and its Share menu.
    captureWithTheKey();
    walk(QStringLiteral("editor"));
    ChevronButton* chevron = control<ChevronButton>(QStringLiteral("Pick which open chat"));
    ASSERT_NE(chevron, nullptr);
    test::x11::click(chevron->mapToGlobal(chevron->rect().center()));
    ASSERT_TRUE(test::waitUntil([] { return SendList::current() != nullptr; }, 5s));
    walk(QStringLiteral("send list"));
    press(escapeKey);
    OMButton* share = control<OMButton>(QStringLiteral("Share"));
    ASSERT_NE(share, nullptr);
    test::x11::click(share->mapToGlobal(share->rect().center()));
    ASSERT_TRUE(test::waitUntil([] { return QApplication::activePopupWidget() != nullptr; }, 5s));
    walk(QStringLiteral("Share menu"));
    press(escapeKey);
    press(escapeKey);
    ASSERT_TRUE(test::waitUntil([this] { return !editorOpen(); }, 5s));
    ASSERT_TRUE(settle());

    // Recent, with a picture and a video in it; the video editor of that video.
    const QString movie = folder.filePath(QStringLiteral("library/day/Ombrel Capture Video.mp4"));
    QDir().mkpath(QFileInfo(movie).absolutePath());
    ASSERT_FALSE(test::TestMovie {}.write(movie).has_value());
    delegate->toggleRecent();
    test::spinEventLoop(1s);
    walk(QStringLiteral("Recent"));
    delegate->toggleRecent();
    RecentPanel::onOpenVideo(movie);
    ASSERT_TRUE(test::waitUntil(
        [] { return test::x11::shownWindow<VideoEditorWindow>() != nullptr; }, 15s));
    walk(QStringLiteral("video editor"));
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<VideoEditorWindow*>(top))
            top->close();

    // The settings.
    delegate->showSettings();
    ASSERT_TRUE(
        test::waitUntil([] { return test::x11::shownWindow<SettingsWindow>() != nullptr; }));
    walk(QStringLiteral("settings"));
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<SettingsWindow*>(top))
            top->close();

    // The long page's panel, for the window of another program in front.
    test::x11::PeerWindow peer;
    ASSERT_TRUE(peer.start(QPoint(200, 120)));
    ASSERT_TRUE(peer.bringToFront());
    ASSERT_TRUE(test::waitUntil(
        [&] { return ChatSender::target() && ChatSender::target()->processID > 0; }, 10s));
    delegate->startScrollCapture();
    ASSERT_TRUE(test::waitUntil(
        [this] { return delegate->scrollCapture() && delegate->scrollCapture()->isVisible(); }));
    walk(QStringLiteral("long page"));
    delegate->scrollCapture()->cancelButton()->click();

    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}
