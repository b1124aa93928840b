/*
 * Sends key presses into a docked editor window built on fake readers and checks what they change:
 * the tool, the marks, the zoom, a field's text, the shortcuts panel and the tips. A press travels
 * through the widget that would hold the focus, and its accepted flag tells whether something took
 * it or let it pass on. Shortcut keys live in the shared settings, which the base fixture clears
 * before and after, so a key reassigned in one test does not reach the next.
 */
#include "EditorFixture.h"

#include "editor/EditorKeys.h"
#include "editor/EditorWindowController.h"
#include "editor/SendTarget.h"
#include "editor/ZoomControl.h"
#include "editor/views/GlowButton.h"
#include "editor/views/KeyCap.h"
#include "editor/views/SendSplit.h"
#include "editor/views/ToolStrip.h"
#include "kit/OMButton.h"
#include "markup/canvas/CanvasView.h"
#include "platform/Notifications.h"
#include "settings/EditorShortcut.h"
#include "settings/ShortcutsWindow.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

class EditorKeysTest : public EditorFixture {
protected:
    void SetUp() override
    {
        // Runs first because it clears the settings: the editor must be built with the default
        // keys.
        EditorFixture::SetUp();
        editor = std::make_unique<EditorWindowController>(test::picture(),
            QApplication::primaryScreen(), CaptureStyle::miniPanel, QRect(), std::nullopt,
            services());
        editor->present();
        // Wide enough for the whole toolbar: a narrow window puts the find field away.
        editor->window()->resize(1500, 700);
        // Qt reports a focus widget only inside the active window, so without this the presses
        // would miss the widget a test has focused.
        QApplication::setActiveWindow(editor->window());
        editor->window()->setFocus();
    }
    void TearDown() override
    {
        // The panel is reached through a static call and not held by the fixture, so one left open
        // would carry over into the next test. It is finished while the editor still exists, as
        // the base class then destroys the editor.
        if (ShortcutsWindow* panel = ShortcutsWindow::current())
            panel->finish();
        EditorFixture::TearDown();
    }

    // A key press as X11 delivers it to the widget with the keyboard focus (the window when
    // none has it); true when something took it.
    bool press(int key, Qt::KeyboardModifiers held = Qt::NoModifier, const QString& text = {},
        QWidget* to = nullptr)
    {
        QWidget* target = to ? to : QApplication::focusWidget();
        if (!target)
            target = editor->window();
        QKeyEvent event(QEvent::KeyPress, key, held, text);
        // A new key event starts out accepted. Clearing the flag first means that a true result
        // comes from a widget or filter that took the key.
        event.ignore();
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    // Adds one box as a single undoable step, which the tests use as a witness: one box left means
    // no undo ran, none means it did.
    void addBox()
    {
        Markup::Box box;
        box.rect = QRectF(20, 20, 60, 40);
        editor->canvas().add({box});
        editor->canvas().finishMotion();
        // A new mark puts the cursor in its card; the keys below are the picture's.
        editor->canvas().setFocus();
    }
    QString zoomRead() { return editor->chrome().zoom.zoomLabel()->text(); }
};

} // namespace

TEST_F(EditorKeysTest, SingleKeysPickToolsAndRunCommandsWhateverTheLockKeys)
{
    // Starts from the other segment, so that key 1 has a visible change to make.
    editor->chrome().tools.modeControl()->buttons()[1]->click();
    ASSERT_EQ(editor->canvas().tool(), CanvasView::Tool::select);
    // Caps Lock never reaches the modifiers; the keypad flag is dropped like it.
    press(Qt::Key_1, Qt::KeypadModifier, "1");
    EXPECT_EQ(editor->canvas().tool(), CanvasView::Tool::mark);
    EXPECT_EQ(editor->chrome().tools.modeControl()->selectedSegment(), 0);
    press(Qt::Key_6, Qt::NoModifier, "6");
    EXPECT_EQ(editor->canvas().tool(), CanvasView::Tool::text);
    EXPECT_EQ(editor->status().text(), "Click where the label goes, type, then press Return.");

    // With Caps Lock on, U types "U": still the undo key.
    addBox();
    press(Qt::Key_U, Qt::NoModifier, "U");
    EXPECT_TRUE(editor->canvas().markup().boxes.empty());
    press(Qt::Key_R, Qt::NoModifier, "r");
    EXPECT_EQ(editor->canvas().markup().boxes.size(), 1u);

    // 7 is no command's key until a user gives it one.
    EXPECT_FALSE(press(Qt::Key_7, Qt::NoModifier, "7"));
    // No change is posted after this write, yet the next press must already undo. The redo above
    // brought the box back, so there is something to remove.
    EditorShortcut(EditorShortcut::undo).setKey("7");
    EXPECT_TRUE(press(Qt::Key_7, Qt::NoModifier, "7"));
    EXPECT_TRUE(editor->canvas().markup().boxes.empty());
    // Alt and Super combinations are never the editor's.
    EXPECT_FALSE(press(Qt::Key_R, Qt::AltModifier, "r"));
    // The undo by 7 left the box ready to be redone, so a plain R would have had work to do here.
    EXPECT_FALSE(press(Qt::Key_R, Qt::MetaModifier, "r"));
}

TEST_F(EditorKeysTest, ZoomKeysReadOutWholePercentagesAndCtrlZeroGoesBackTo100)
{
    // The steps build on each other, so their order matters. Each step in multiplies by 1.4: 100,
    // 140, then 1.4 x 1.4 = 196; one step out divides again, back to 140. At the lower limit the
    // key is still taken, though the zoom stays.
    const struct {
        int key;
        Qt::KeyboardModifiers held;
        const char* text;
        const char* reads;
    } steps[] = {
        {Qt::Key_Minus, Qt::ControlModifier, "-", "100%"}, // already as small as it goes
        {Qt::Key_Equal, Qt::ControlModifier, "=", "140%"},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, "+", "196%"},
        {Qt::Key_Minus, Qt::ControlModifier, "-", "140%"},
    };
    for (const auto& step : steps) {
        EXPECT_TRUE(press(step.key, step.held, QString::fromLatin1(step.text)));
        EXPECT_EQ(zoomRead(), step.reads) << step.text;
    }
    editor->canvas().setZoom(2.8);
    EXPECT_TRUE(press(Qt::Key_0, Qt::ControlModifier, "0"));
    EXPECT_EQ(zoomRead(), "100%");
    // The label shows whole percentages and would hide a small remainder, so the zoom itself is
    // checked too.
    EXPECT_NEAR(editor->canvas().zoom(), 1.0, 1e-9);
}

TEST_F(EditorKeysTest, DeleteRemovesTheSelectedArrowBeforeTheSelectedBox)
{
    addBox();
    editor->canvas().add(
        Markup::Drawing {Markup::Drawing::Kind::arrow, {10, 10}, {90, 90}, {}, {}});
    editor->canvas().setSelected(0);
    editor->canvas().setSelectedDrawing(0);
    editor->canvas().setFocus();
    // The box must still be selected beside the arrow, or the next press would not show which of
    // the two goes first.
    ASSERT_TRUE(editor->canvas().selected());
    EXPECT_TRUE(press(Qt::Key_Backspace, Qt::NoModifier, "\b"));
    EXPECT_TRUE(editor->canvas().markup().drawings.empty());
    EXPECT_EQ(editor->canvas().markup().boxes.size(), 1u);
    // Selects the box afresh, so this half does not depend on what removing the arrow did to the
    // selection.
    editor->canvas().setSelected(0);
    editor->canvas().setFocus();
    EXPECT_TRUE(press(Qt::Key_Delete));
    EXPECT_TRUE(editor->canvas().markup().boxes.empty());
    EXPECT_FALSE(press(Qt::Key_Delete)) << "nothing selected: the key passes on";
}

TEST_F(EditorKeysTest, TypingKeepsItsKeysExceptDictationSendAndTab)
{
    addBox();
    QLineEdit* find = editor->words().findField();
    find->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), find);
    press(Qt::Key_U, Qt::NoModifier, "u");
    EXPECT_EQ(find->text(), "u");
    EXPECT_EQ(editor->canvas().markup().boxes.size(), 1u) << "u undid while typing";
    // Control with Z, the 26th letter, gives the character 0x1a as its text.
    press(Qt::Key_Z, Qt::ControlModifier, "\x1a");
    EXPECT_EQ(find->text(), "") << "Ctrl-Z in a field is the field's own undo";
    EXPECT_EQ(editor->canvas().markup().boxes.size(), 1u);

    // Keys of another window of the program, or under a dialog, are never touched.
    QWidget other;
    other.show();
    EXPECT_FALSE(press(Qt::Key_U, Qt::NoModifier, "u", &other));
    // Being on the stack, the dialog goes at the end of the test, before TearDown destroys its
    // parent window, so it is not deleted twice.
    QDialog sheet(editor->window());
    sheet.setModal(true);
    sheet.show();
    EXPECT_FALSE(press(Qt::Key_U, Qt::NoModifier, "u", editor->window()));
    EXPECT_EQ(editor->canvas().markup().boxes.size(), 1u);
}

TEST_F(EditorKeysTest, QuestionMarkAndSlashOpenTheShortcutsPanel)
{
    const struct {
        int key;
        Qt::KeyboardModifiers held;
        const char* text;
    } keys[] = {{Qt::Key_Question, Qt::ShiftModifier, "?"}, {Qt::Key_Slash, Qt::NoModifier, "/"}};
    for (const auto& each : keys) {
        // Without this the second key would find the panel the first one opened, and the checks
        // below would pass whatever the key did.
        if (ShortcutsWindow* open = ShortcutsWindow::current())
            open->finish();
        // Aimed at the editor window by name, since the focus may lie elsewhere after a panel was
        // open.
        EXPECT_TRUE(press(each.key, each.held, QString::fromLatin1(each.text), editor->window()));
        ASSERT_TRUE(ShortcutsWindow::current()) << each.text;
        EXPECT_TRUE(ShortcutsWindow::current()->isVisible());
    }
}

TEST_F(EditorKeysTest, TipsNameTheKeyOnceAndFollowEveryChange)
{
    OMButton* copy = editor->chrome().actions.copyButton();
    const QString plain = *editor->keys().plainTip(copy);
    EXPECT_EQ(copy->toolTip(), plain + " Key: C.");
    KeyCap* cap = editor->sendTarget().sendSplit()->keyCap();
    EXPECT_EQ(cap->text(), "S");

    // As the shortcuts panel does: write the key, then post the change.
    EditorShortcut(EditorShortcut::copy).setKey("s");
    EditorShortcut::changed();
    // The labels may follow only once the event loop has run, hence the wait. The checks after it
    // rely on the same relabelling.
    ASSERT_TRUE(waitUntil([&] { return copy->toolTip() == plain + " Key: S."; }));
    EXPECT_EQ(cap->text(), "") << "send lost its key: an empty cap";
    EXPECT_EQ(editor->sendTarget().sendButton()->toolTip(),
        *editor->keys().plainTip(editor->sendTarget().sendButton()))
        << "no key, no suffix";
    EditorShortcut::resetAll();
    EditorShortcut::changed();
    ASSERT_TRUE(waitUntil([&] { return cap->text() == "S"; }));
    // The suffix has to be put on the plain tip, not on the current one, which would give "Key: S.
    // Key: C." after two changes.
    EXPECT_EQ(copy->toolTip(), plain + " Key: C.") << "relabelling stacked the key";
}
