/*
 * Opens editors on test pictures and checks that a colour choice, a settings change and the guided
 * tour show up where the user would see them. Each test drives the editor through its menus, its
 * setting notices or key events, then reads the result back from the pages' markup, the buttons,
 * the status line and the toasts. The running tour is reached through the static Tour::current(),
 * not through the editor, so it is shared state: it has to be gone before the next test or the
 * next case begins. Setting notices carry only a name, so the new value must be in place before
 * settingChanged() is called.
 */
#include "EditorFixture.h"

#include "editor/CommentLookControls.h"
#include "editor/EditorWindowController.h"
#include "editor/MarkColours.h"
#include "editor/views/GlowButton.h"
#include "markup/MarkStyle.h"
#include "markup/canvas/CanvasView.h"
#include "settings/Tour.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

class EditorLookTest : public EditorFixture {
protected:
    // The tour is finished first and then waited for, because Tour::current() may still return it
    // right after finish(). Only then does the base class take down its part, and the next test
    // starts without a tour.
    void TearDown() override
    {
        if (Tour* tour = Tour::current())
            tour->finish();
        waitUntil([] { return !Tour::current(); });
        EditorFixture::TearDown();
    }
    void open()
    {
        EditorWindowController::Services made = services();
        // Reads the member each time it is asked, so a test can flip pressesEnter while the editor
        // is open.
        made.chat.pressesEnter = [this] { return pressesEnter; };
        editor = std::make_unique<EditorWindowController>(test::picture(),
            QApplication::primaryScreen(), CaptureStyle::miniPanel, QRect(), std::nullopt, made);
    }
    static Markup::Box box(QRectF rect, std::optional<QString> tint = std::nullopt)
    {
        Markup::Box made;
        made.rect = rect;
        made.tint = std::move(tint);
        return made;
    }
    // A separator becomes "-" instead of being skipped, so an index into this list is also the
    // index into menu.actions().
    static QStringList titles(const QMenu& menu)
    {
        QStringList list;
        for (QAction* action : menu.actions())
            list << (action->isSeparator() ? "-" : action->text());
        return list;
    }

    bool pressesEnter = true;
};

} // namespace

TEST_F(EditorLookTest, PinkForEverythingRecoloursEveryPageButNotOwnColours)
{
    open();
    // One box without a tint, which follows the main colour, and one with a tint of its own, which
    // must not.
    editor->canvas().add({box({10, 10, 40, 30}), box({60, 10, 40, 30}, "Green")});
    editor->receiveCapture(test::picture(), std::nullopt);
    toasts.clear(); // "Picture 2 added."
    std::unique_ptr<QMenu> menu = editor->colours().colourMenu();
    EXPECT_EQ(titles(*menu), (QStringList {"Blue", "Cyan", "Green", "Amber", "Pink"}));
    EXPECT_TRUE(menu->actions()[0]->isChecked());

    // With nothing selected the menu holds just the five colours, so index 4 is Pink.
    menu->actions()[4]->trigger();
    const QColor pink = *HighlightPalette::color("Pink");
    EXPECT_EQ(HighlightPalette::currentName(), "Pink");
    // Goes through both pages, since recolouring only the one on show would pass a check on
    // editor->canvas().
    for (const auto& page : editor->pages().pages())
        EXPECT_EQ(page->canvas().markup().color, pink);
    const Markup& first = editor->pages().pages()[0]->canvas().markup();
    // ink() works out the colour a mark is drawn in: the box's own Green wins although the
    // markup's main colour is now pink.
    EXPECT_EQ(first.ink(first.boxes[1].tint), *HighlightPalette::color("Green"));
    EXPECT_EQ(editor->chrome().look.colorButton()->color(), pink);
    EXPECT_EQ(editor->chrome().look.colorButton()->toolTip(), MarkColours::buttonTip("Pink"));
    EXPECT_TRUE(toasts.isEmpty()) << "a colour for everything is not told";

    // The same from the settings window.
    HighlightPalette::setCurrentName("Amber");
    editor->settingChanged("highlightColor");
    EXPECT_EQ(editor->canvas().markup().color, *HighlightPalette::color("Amber"));
}

TEST_F(EditorLookTest, TheSelectionGetsItsOwnColourAsOneUndoStep)
{
    open();
    editor->canvas().add(
        Markup::Drawing {Markup::Drawing::Kind::arrow, {10, 10}, {90, 90}, {}, {}});
    editor->canvas().setSelectedDrawing(0);
    std::unique_ptr<QMenu> menu = editor->colours().colourMenu();
    const QStringList items = titles(*menu);
    // That makes 14 entries: the heading at 0, the arrow's colours at 1 to 5, the way back at 6,
    // one entry at 7, "Everything" at 8 and its colours at 9 to 13.
    ASSERT_EQ(items.size(), 1 + 5 + 1 + 1 + 1 + 5);
    EXPECT_EQ(items[0], "This arrow only");
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_EQ(items[6], "Same as Everything Else");
    EXPECT_EQ(items[8], "Everything");

    // The heading moves the colours down by one, so Pink is at 5 here and not at 4. The same menu
    // is triggered again below, so its actions must go on working after the first choice.
    menu->actions()[5]->trigger(); // Pink
    EXPECT_EQ(editor->canvas().markup().drawings[0].tint, "Pink");
    EXPECT_EQ(toasts, QStringList {"The arrow is now pink."});
    menu->actions()[6]->trigger();
    EXPECT_EQ(editor->canvas().markup().drawings[0].tint, std::nullopt);
    EXPECT_EQ(toasts.last(), "The arrow is back to the main colour.");
    // One undo takes back only the return to the main colour. If it went back two steps, the tint
    // would be nullopt again, as it was before Pink.
    editor->undo();
    EXPECT_EQ(editor->canvas().markup().drawings[0].tint, "Pink");
}

TEST_F(EditorLookTest, SettingsChangesReachTheEditor)
{
    open();
    editor->present();
    QWidget* send = editor->sendTarget().sendButton();
    EXPECT_TRUE(send->toolTip().contains("It pastes and sends. ")) << send->toolTip().toStdString();
    EXPECT_TRUE(send->toolTip().endsWith(" Key: S."));
    // The flag changes before the notice, because the editor asks the service for the value and is
    // told only which setting changed.
    pressesEnter = false;
    editor->settingChanged("pressesEnter");
    EXPECT_TRUE(send->toolTip().contains("It pastes. ")) << send->toolTip().toStdString();
    EXPECT_TRUE(send->toolTip().endsWith(" Key: S.")) << "the new wording keeps its key";
    // Guards against the key hint being added a second time when the tip is worded anew.
    EXPECT_EQ(send->toolTip().count("Key:"), 1);
}

TEST_F(EditorLookTest, TheTourShowsSixStepsAndSaysOnceThatItEnded)
{
    open();
    editor->showMeAround();
    EXPECT_FALSE(Tour::current()) << "no tour over a window that is not shown";
    editor->present();
    editor->showMeAround();
    Tour* tour = Tour::current();
    ASSERT_TRUE(tour);
    EXPECT_EQ(tour->stepCount(), 6);
    EXPECT_EQ(tour->heading()->text(), "Welcome to your picture");
    EXPECT_FALSE(tour->shade()->hole().isEmpty()) << "the picture is lit";
    // Both key presses are delivered directly, with no turn of the event loop between them, so the
    // second one reaches a tour that is already ending. It must not bring a second toast.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(tour, &escape);
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(tour, &again);
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    // The wait above stops at the first toast; this gives a second one time to appear before the
    // list is compared.
    spinEventLoop(std::chrono::milliseconds(300));
    EXPECT_EQ(toasts,
        QStringList {"That's the tour. Show Me Around, in the menu, brings it back any time."});
    EXPECT_EQ(editor->status().text(), "Drag to draw a box.");
}

// The first docked editor of the installed program after the welcome starts the tour by itself,
// a moment after it shows; the next one, and any other editor, does not.
TEST_F(EditorLookTest, TheFirstDockedEditorAfterTheWelcomeStartsTheTourByItself)
{
    // Each later row differs from the first in a single condition: tour seen, welcome not shown,
    // another style, not installed. A tour that starts in one of them therefore points to the
    // condition that is being ignored.
    const struct {
        const char* name;
        CaptureStyle style;
        bool installed;
        bool welcomeShown;
        bool tourSeen;
        bool starts;
    } cases[] = {
        {"the first docked editor", CaptureStyle::miniPanel, true, true, false, true},
        {"the tour already seen", CaptureStyle::miniPanel, true, true, true, false},
        {"the welcome never shown", CaptureStyle::miniPanel, true, false, false, false},
        {"the on-screen editor", CaptureStyle::onScreen, true, true, false, false},
        {"another program's copy", CaptureStyle::miniPanel, false, true, false, false},
    };
    // Builds the editor itself instead of calling open(), which fixes the style and leaves
    // isInstalledProgram alone. The inner lambda copies `installed`, since it is kept by the
    // editor after this call returns.
    const auto present = [this](CaptureStyle style, bool installed) {
        EditorWindowController::Services made = services();
        made.isInstalledProgram = [installed] { return installed; };
        editor = std::make_unique<EditorWindowController>(
            test::picture(), QApplication::primaryScreen(), style, QRect(), std::nullopt, made);
        editor->present();
    };
    const auto noTourStarts = [] {
        // Waits 400 ms longer than the editor's own delay, so that a tour which is merely late is
        // still caught.
        spinEventLoop(std::chrono::milliseconds(EditorWindowController::firstTourDelayMs + 400));
        return Tour::current() == nullptr;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing has to come first, or it would wipe the welcomeShown value set on the next
        // line.
        Defaults::standard().clear();
        Defaults::standard().set(QStringLiteral("welcomeShown"), c.welcomeShown);
        Tour::setHasBeenSeen(c.tourSeen);
        present(c.style, c.installed);
        EXPECT_FALSE(Tour::current()) << "the tour waits for the window to come in";
        if (!c.starts) {
            EXPECT_TRUE(noTourStarts());
            continue;
        }
        ASSERT_TRUE(waitUntil([] { return Tour::current() != nullptr; }));
        EXPECT_EQ(Tour::current()->heading()->text(), "Welcome to your picture");
        // The tour counts as seen while it is still running, not only once it is finished.
        EXPECT_TRUE(Tour::hasBeenSeen());
        Tour::current()->finish();
        ASSERT_TRUE(waitUntil([] { return !Tour::current(); }));
        // The first editor is gone before the second is presented, so a tour found now could only
        // come from the second. The settings are left as they are, because the tour having been
        // seen is what must hold it back.
        editor.reset();
        present(c.style, c.installed);
        EXPECT_TRUE(noTourStarts()) << "the next editor started the tour again";
    }
}
