// The sending windows on a real X server: each answers keys typed as a person types them, and
// each is pictured in light and dark, with and without a compositing manager, for a person to
// look at under build/test-output/sending/.
#include "kit/GlassButton.h"
#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "platform/Compositor.h"
#include "sending/ChatSender.h"
#include "sending/CompanyLogo.h"
#include "sending/CursorPrompt.h"
#include "sending/SendChoiceWindow.h"
#include "sending/SendFlow.h"
#include "sending/SendList.h"
#include "sending/ShareMenu.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <xcb/xtest.h>

using namespace ombrel;

namespace {

// Standard X keycodes of the virtual display's keymap.
constexpr uint8_t keyEscape = 9;
// On the usual layout these are the kernel's key codes plus 8: the digit 1 has code 2 and arrives
// as 10, the digit 2 as 11.
constexpr uint8_t keyOne = 10;
constexpr uint8_t keyTwo = 11;

// Presses and releases one key through the XTEST extension. The server treats it as real input and
// gives it to whichever window holds the focus, so a caller must first wait until its window is
// active, and must afterwards wait for the effect, which arrives through the event loop.
void type(uint8_t keycode)
{
    using namespace ombrel::test::x11;
    xcb_test_fake_input(connection(), XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, root(), 0, 0, 0);
    xcb_test_fake_input(connection(), XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, root(), 0, 0, 0);
    // xcb buffers requests, so without the flush the key could stay in this process while the test
    // waits for its effect.
    xcb_flush(connection());
}

// A plain coloured picture with a white block, so that thumbnails can be told apart and their
// scaling seen. The block follows the size: 480 by 300 gives 160 by 60, and 300 by 420 gives 100
// by 84.
QImage picture(QColor colour, int w = 480, int h = 300)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    QPainter p(&image);
    p.fillRect(QRect(20, 20, w / 3, h / 5), Qt::white);
    return image;
}

// What is on screen around a window, compositor effects included.
void saveScreen(const QRect& frame, const QString& name)
{
    // The margin keeps what a compositor draws outside the frame, such as a shadow. A 100 by 50
    // window gives a 132 by 82 picture.
    const QRect area = frame.adjusted(-16, -16, 16, 16);
    // Window 0 means the whole screen, so the grab holds what is really displayed there, where
    // QWidget::grab would only have the widget draw itself again.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
        0, area.x(), area.y(), area.width(), area.height());
    shot.save(test::outputDir(QStringLiteral("sending")) + QLatin1Char('/') + name
        + QStringLiteral(".png"));
}

// An editor-like window with the send button the list hangs from.
struct Editor {
    QWidget window;
    // Adding the button to the layout makes it a child of window, which deletes it; the pointer is
    // good only as long as the Editor lives.
    QPushButton* send;
    Editor()
    {
        window.setWindowTitle(QStringLiteral("Editor"));
        auto* layout = new QVBoxLayout(&window);
        // The stretch pushes the button to the bottom of the window, which leaves space above it
        // for the list.
        layout->addStretch();
        send = new QPushButton(QStringLiteral("Send to Chat"));
        layout->addWidget(send, 0, Qt::AlignRight);
        // The lower edge lies at 560 + 360 = 920, so a list that opens upward from the button has
        // most of that height to use.
        window.setGeometry(600, 560, 520, 360);
        window.show();
    }
};

// Covers the cases worth seeing together: two windows of one application, one of them with a long
// title, and two applications with a single window each.
std::vector<SendList::Entry> someWindows()
{
    const auto e = [](qint32 app, const char* name, const char* title) {
        SendList::Entry entry;
        entry.appID = app;
        entry.appName = QString::fromUtf8(name);
        // The icon is looked up by the name, so appName has to be filled in before this line.
        entry.icon = CompanyLogo::icon(entry.appName);
        entry.title = QString::fromUtf8(title);
        return entry;
    };
    return {e(1, "Slack", "general"), e(1, "Slack", "design-review with a longer channel name"),
        e(2, "Firefox", "Quarterly numbers"), e(3, "Telegram", "Family")};
}

// The settings window's stand-in: a plain window in the kit's background colour.
class SettingsWindow : public QWidget {
protected:
    // The colour is resolved at each paint and not kept, so the window follows the look that is
    // applied when it is drawn.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), OM::background().resolve(this));
    }
};

// Runs picom as long as the object lives. Both ends wait until Compositor has noticed the change,
// so code after start() sees a composited screen and code after the destructor sees a plain one.
class PicomProcess {
public:
    // Gives false when the program cannot be started within 3 seconds, or when no compositing
    // manager is noticed within 5 seconds after that.
    bool start()
    {
        // The empty configuration keeps the settings of whoever runs the test out of the pictures,
        // and the xrender backend draws without OpenGL, which a virtual display may lack.
        m_process.start(QStringLiteral("picom"),
            {QStringLiteral("--config"), QStringLiteral("/dev/null"), QStringLiteral("--backend"),
                QStringLiteral("xrender")});
        if (!m_process.waitForStarted(3000))
            return false;
        // A started process has not yet taken over the screen, so waiting for the process alone
        // would let pictures be taken too early.
        return test::waitUntil(
            [] { return ombrel::Compositor::shared().isRunning(); }, std::chrono::seconds(5));
    }
    ~PicomProcess()
    {
        // The object is also destroyed when start() was not called or failed, and then there is
        // nothing to stop. Otherwise picom gets 3 seconds to leave by itself before it is killed.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(1000);
        }
        // The end of the process reaches Compositor through events, so the loop has to run until
        // it is noticed; the next user of the screen would otherwise still find it composited.
        test::waitUntil(
            [] { return !ombrel::Compositor::shared().isRunning(); }, std::chrono::seconds(3));
    }

private:
    QProcess m_process;
};

} // namespace

TEST(SendViewsX11, TheChoiceAndTheListTakeTheKeysTheUserTypes)
{
    ChatSender::resetForTesting();
    Editor editor;
    ASSERT_TRUE(test::waitUntil([&] { return editor.send->isVisible(); }));

    // Collects each answer in order: false for this picture only, true for all of them. Both
    // windows append here, so the size also tells how many have answered.
    std::vector<bool> answers;
    SendChoiceWindow::ask(QStringLiteral("Send"), picture(Qt::darkCyan),
        {picture(Qt::darkCyan), picture(Qt::darkMagenta)}, 2,
        [&](bool all) { answers.push_back(all); });
    // The typed key goes to the focused window, so being shown is not enough; the window must be
    // active first.
    ASSERT_TRUE(test::waitUntil([] {
        return SendChoiceWindow::current() && SendChoiceWindow::current()->isActiveWindow();
    }));
    type(keyOne);
    ASSERT_TRUE(test::waitUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, std::vector<bool> {false});

    // One picture is passed with the number 2 here, so that number need not match the length of
    // the list.
    SendChoiceWindow::ask(QStringLiteral("Copy"), picture(Qt::darkCyan), {picture(Qt::darkCyan)}, 2,
        [&](bool all) { answers.push_back(all); });
    ASSERT_TRUE(test::waitUntil([] {
        return SendChoiceWindow::current() && SendChoiceWindow::current()->isActiveWindow();
    }));
    type(keyTwo);
    // The size is asserted before answers[1] is read, which would otherwise reach past the end.
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 2; }));
    EXPECT_TRUE(answers[1]);

    SendList::show(someWindows(), editor.send, QStringLiteral("Slack"), {}, {});
    ASSERT_TRUE(test::waitUntil(
        [] { return SendList::current() && SendList::current()->isActiveWindow(); }));
    // The list sits above the button, right edges in line.
    const QRect list = SendList::current()->frameGeometry();
    // The button's own position is relative to its parent, while frameGeometry() is in screen
    // coordinates, so it is mapped before the two are compared.
    const QRect button(editor.send->mapToGlobal(QPoint(0, 0)), editor.send->size());
    EXPECT_LE(list.bottom(), button.top());
    // QRect edges are inclusive, right being left + width - 1, so equal values mean that both end
    // on the same pixel column.
    EXPECT_EQ(list.right(), button.right());
    type(keyEscape);
    ASSERT_TRUE(test::waitUntil([] { return SendList::current() == nullptr; }));
}

TEST(SendViewsX11, PicturesOfEveryWindowInLightAndDarkWithAndWithoutACompositor)
{
    ChatSender::resetForTesting();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(picture(QColor(40, 120, 200)).save(file));
    // desktop() hands out the shared object, which the next lines change in place; this copy is
    // put back at the end of the test.
    ShareMenu::Desktop saved = ShareMenu::desktop();
    ShareMenu::desktop().drives = [] {
        return std::optional(
            std::vector<CloudDrive> {{QStringLiteral("Dropbox"), QStringLiteral("/d")},
                {QStringLiteral("Google Drive (Work)"), QStringLiteral("/g")}});
    };
    // Fixed drives and a fixed mail program make the menu the same on every machine, whatever is
    // installed there.
    ShareMenu::desktop().mailProgram = [] { return QStringLiteral("/usr/bin/xdg-email"); };

    // The compositor is declared inside the loop body, so it is stopped at the end of each pass,
    // after the windows of that pass are gone.
    for (const bool composited : {false, true}) {
        PicomProcess compositor;
        // The plain pass does not call start() at all. A failed start is recorded and skipped with
        // continue, so the restoring lines after the loop still run.
        if (composited && !compositor.start()) {
            ADD_FAILURE() << "picom did not start";
            continue;
        }
        // In the plain pass this also catches a compositing manager that was already running on
        // the display, which would make the "-plain" pictures wrong.
        EXPECT_EQ(ombrel::Compositor::shared().isRunning(), composited);
        for (const bool dark : {false, true}) {
            OM::apply(dark ? OM::Look::dark : OM::Look::light);
            // Gives for example "-dark-composited", so the list's picture becomes
            // send-list-dark-composited.png and no pass overwrites another's.
            const QString suffix = QString::fromLatin1(dark ? "-dark" : "-light")
                + QString::fromLatin1(composited ? "-composited" : "-plain");
            Editor editor;
            ASSERT_TRUE(test::waitUntil([&] { return editor.window.isVisible(); }));

            // The cursor prompt, waiting and then seeing a chat box.
            ChatSender::World world;
            bool inChat = false;
            ChatSender::App slack;
            slack.processID = 4242;
            slack.identifier = QStringLiteral("com.tinyspeck.slackmacgap");
            slack.name = QStringLiteral("Slack");
            world.frontmost = [&]() -> std::optional<ChatSender::App> {
                return inChat ? std::optional(slack) : std::nullopt;
            };
            world.cursorSpot = [&](const ChatSender::App&) {
                return inChat ? ChatSender::CursorSpot::chatBox : ChatSender::CursorSpot::unknown;
            };
            world.isRunning = [](const ChatSender::App&) { return true; };
            ChatSender::setWorld(world);
            CursorPrompt::ask({QUrl::fromLocalFile(file), QUrl::fromLocalFile(file)}, {});
            ASSERT_TRUE(test::waitUntil([] { return CursorPrompt::current()->isVisible(); }));
            // Keeps the event loop running for a fixed time so that drawing and movement can go on
            // before the picture is taken.
            test::spinEventLoop(std::chrono::milliseconds(500));
            saveScreen(CursorPrompt::current()->frameGeometry(), "cursor-prompt-waiting" + suffix);
            inChat = true;
            ASSERT_TRUE(test::waitUntil(
                [] { return CursorPrompt::current()->heading()->text() == "I see your cursor"; }));
            test::spinEventLoop(std::chrono::milliseconds(900));
            saveScreen(CursorPrompt::current()->frameGeometry(), "cursor-prompt-found" + suffix);
            CursorPrompt::current()->secondary()->click();
            // The world's functions refer to inChat and slack, which are locals of this pass, so
            // they are replaced before those go away.
            ChatSender::resetForTesting();

            // The send list above the editor's send button.
            SendList::show(someWindows(), editor.send, QStringLiteral("Slack"), {}, {});
            ASSERT_TRUE(test::waitUntil([] { return SendList::current() != nullptr; }));
            test::spinEventLoop(std::chrono::milliseconds(1500));
            saveScreen(SendList::current()->frameGeometry(), "send-list" + suffix);
            SendList::current()->dismiss();
            // No windows and no application: this pictures the list's empty state.
            SendList::show({}, editor.send, std::nullopt, {}, {});
            test::spinEventLoop(std::chrono::milliseconds(700));
            saveScreen(SendList::current()->frameGeometry(), "send-list-empty" + suffix);
            SendList::current()->dismiss();

            // The choice between this picture and all of them.
            SendChoiceWindow::ask(QStringLiteral("Send"), picture(QColor(40, 120, 200)),
                {picture(QColor(40, 120, 200)), picture(QColor(200, 90, 60), 300, 420),
                    picture(QColor(60, 160, 90))},
                3, {});
            ASSERT_TRUE(test::waitUntil([] { return SendChoiceWindow::current() != nullptr; }));
            test::spinEventLoop(std::chrono::milliseconds(700));
            saveScreen(SendChoiceWindow::current()->frameGeometry(), "send-choice" + suffix);
            SendChoiceWindow::current()->cancelPressed();

            // The share menu at the library's share button.
            QMenu* menu = ShareMenu::make({file}, editor.send);
            // popup() returns at once, whereas exec() would block until the menu closed and leave
            // no chance to take the picture.
            menu->popup(editor.send->mapToGlobal(QPoint(0, editor.send->height() + 4)));
            ASSERT_TRUE(test::waitUntil([&] { return menu->isVisible(); }));
            test::spinEventLoop(std::chrono::milliseconds(400));
            saveScreen(menu->frameGeometry(), "share-menu" + suffix);
            menu->close();
            delete menu;

            // The settings card of the week's sends.
            SettingsWindow settings;
            settings.setWindowTitle(QStringLiteral("Settings"));
            auto* layout = new QVBoxLayout(&settings);
            layout->setContentsMargins(24, 24, 24, 24);
            // The layout makes the card a child of settings, which deletes it at the end of the
            // pass.
            auto* card = new SendFlowCard(std::vector<std::pair<QString, qint64>> {
                {"Claude", 14}, {"ChatGPT", 6}, {"WhatsApp", 3}, {"Slack", 9}, {"Other", 1}});
            layout->addWidget(card);
            settings.setGeometry(200, 120, 620, 380);
            settings.show();
            ASSERT_TRUE(test::waitUntil([&] { return card->played(); }));
            test::spinEventLoop(std::chrono::milliseconds(1800));
            saveScreen(settings.geometry(), "send-flow-card" + suffix);
            // Tells the chart directly where the pointer is, without moving the real one. The
            // place is counted from the right edge: a chart 500 wide gets the point (330, 24).
            card->flow()->pointerAt(QPointF(card->flow()->width() - 170, 24));
            test::spinEventLoop(std::chrono::milliseconds(100));
            saveScreen(settings.geometry(), "send-flow-card-hover" + suffix);
        }
    }
    OM::apply(OM::Look::system);
    ShareMenu::desktop() = saved;
}
