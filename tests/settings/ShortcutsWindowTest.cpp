/*
 * Drives the shortcut panel as a user would, by clicking its key buttons and sending it key
 * events, then checks the button labels, the note and the stored shortcuts. The fixture starts
 * from cleared defaults and counts change notices in `posted`, so a test can tell how many times a
 * change was announced. The shortcuts are shared state behind the panel: a key given to one
 * command is taken from the command that had it. The last test opens no panel and reads a grid of
 * badges built from the same store.
 */
#include "settings/ShortcutsWindow.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "settings/EditorShortcut.h"
#include "settings/SettingsShortcutKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <gtest/gtest.h>

using namespace ombrel;

namespace {

class ShortcutsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before the panel is built, so its buttons start with the built-in keys and not
        // with what an earlier test stored.
        Defaults::standard().clear();
        Notifications::observe(
            EditorShortcut::didChange, &watcher, [this](const Notice&) { ++posted; });
        ShortcutsWindow::present(nullptr);
        panel = ShortcutsWindow::current();
    }
    void TearDown() override
    {
        // A test may already have closed the panel, in which case current() is null.
        if (ShortcutsWindow* open = ShortcutsWindow::current())
            open->finish();
        Defaults::standard().clear();
    }
    // A key pressed in the panel; true when the panel took it.
    bool press(int code, const QString& text, Qt::KeyboardModifiers held = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, code, held, text);
        // Qt key events start out accepted, so without this an event the panel passed over would
        // still count as taken.
        event.ignore();
        return QApplication::sendEvent(panel, &event) && event.isAccepted();
    }
    // The buttons are indexed by the command's value, so their order has to follow the enum.
    QString keyOf(EditorShortcut::Value command) { return panel->keyButtons()[command]->text(); }

    QObject watcher;
    int posted = 0;
    ShortcutsWindow* panel = nullptr;
};

} // namespace

TEST_F(ShortcutsWindowTest, ClickingAKeyAndPressingAnotherMovesTheKeyAndSaysSo)
{
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->keyButtons().size(), 15);
    EXPECT_EQ(keyOf(EditorShortcut::keys), "?");
    panel->keyButtons()[EditorShortcut::copy]->click();
    EXPECT_EQ(keyOf(EditorShortcut::copy), "Press a key");
    // S belonged to send, so this one press changes two commands yet posts one notice.
    EXPECT_TRUE(press(Qt::Key_S, "s"));
    EXPECT_EQ(panel->note()->text(), "S is now copy. Send to Chat has no key.");
    EXPECT_EQ(keyOf(EditorShortcut::send), "None");
    EXPECT_EQ(keyOf(EditorShortcut::copy), "S");
    EXPECT_EQ(posted, 1);

    // Shift-/ gives "/", shown as "?".
    panel->keyButtons()[EditorShortcut::find]->click();
    press(Qt::Key_Question, "?", Qt::ShiftModifier);
    EXPECT_EQ(EditorShortcut(EditorShortcut::find).key(), QStringLiteral("/"));
    EXPECT_EQ(keyOf(EditorShortcut::find), "?");
    EXPECT_EQ(keyOf(EditorShortcut::keys), "None");

    // Delete takes the key away.
    panel->keyButtons()[EditorShortcut::undo]->click();
    press(Qt::Key_Backspace, "\b");
    EXPECT_EQ(panel->note()->text(), "Undo has no key now.");
    EXPECT_EQ(keyOf(EditorShortcut::undo), "None");
    EXPECT_EQ(posted, 3);
}

TEST_F(ShortcutsWindowTest, RefusedKeysEscapeAndReset)
{
    // Ctrl-K arrives as the control character 0x0b, which is K (0x4b) with its upper bits removed.
    const struct {
        int code;
        const char* text;
        Qt::KeyboardModifiers held;
    } refused[] = {{Qt::Key_5, "5", Qt::NoModifier}, {Qt::Key_K, "\x0b", Qt::ControlModifier},
        {Qt::Key_Minus, "-", Qt::NoModifier}};
    for (const auto& each : refused) {
        panel->keyButtons()[EditorShortcut::redo]->click();
        EXPECT_TRUE(press(each.code, QString::fromLatin1(each.text), each.held));
        EXPECT_EQ(panel->note()->text(), ShortcutsWindow::refusal) << each.text;
        EXPECT_EQ(keyOf(EditorShortcut::redo), "R");
        EXPECT_FALSE(panel->waitingFor()) << "the wait ends with the refusal";
    }
    EXPECT_FALSE(press(Qt::Key_R, "r")) << "idle: keys other than Esc pass on";

    // Escape while waiting only cancels; again, it closes the panel.
    panel->keyButtons()[EditorShortcut::redo]->click();
    EXPECT_TRUE(press(Qt::Key_Escape, "\x1b"));
    EXPECT_EQ(panel->note()->text(), "");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(press(Qt::Key_Escape, "\x1b"));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(ShortcutsWindow::current());
    EXPECT_FALSE(panel->isWatchingKeys());

    ShortcutsWindow::present(nullptr);
    panel = ShortcutsWindow::current();
    EditorShortcut(EditorShortcut::look).setKey("z");
    panel->keyButtons()[EditorShortcut::copy]->click();
    // Counting restarts here, so the single notice expected below is the one from the reset, which
    // also ends the wait on copy.
    posted = 0;
    panel->resetPressed();
    EXPECT_FALSE(panel->waitingFor());
    EXPECT_EQ(keyOf(EditorShortcut::look), "L");
    EXPECT_EQ(keyOf(EditorShortcut::copy), "C");
    EXPECT_EQ(panel->note()->text(), "Every shortcut is back to how it started.");
    EXPECT_EQ(posted, 1);

    // Opening another panel replaces this one.
    ShortcutsWindow* first = panel;
    ShortcutsWindow::present(nullptr);
    EXPECT_NE(ShortcutsWindow::current(), first);
    EXPECT_FALSE(first->isWatchingKeys());
}

TEST(SettingsShortcutKeys, ShowsTheKeysInForceWhenBuilt)
{
    // No fixture prepares this test, so it clears the shared defaults itself, and again at its
    // end.
    Defaults::standard().clear();
    EditorShortcut(EditorShortcut::undo).setKey(std::nullopt);
    SettingsShortcutKeys grid;
    const QList<SettingsKeyBadge*> badges = grid.findChildren<SettingsKeyBadge*>();
    ASSERT_EQ(badges.size(), 15);
    EXPECT_EQ(badges[0]->label()->text(), "S");
    EXPECT_EQ(badges[0]->toolTip(), "Press S in the editor to send to chat");
    // Badges follow the order of the commands: index 0 is send, and undo's value finds the badge
    // for undo.
    SettingsKeyBadge* undo = badges[EditorShortcut::undo];
    EXPECT_EQ(undo->label()->text(), "None");
    EXPECT_EQ(undo->toolTip(), "Undo has no key");
    EXPECT_GT(undo->sizeHint().width(), 28);
    EXPECT_EQ(undo->accessibleName(), "Key None");
    Defaults::standard().clear();
}
