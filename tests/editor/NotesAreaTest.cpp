/*
 * Exercises the comment cards of the editor and the typing that links them with the canvas and the
 * page's markup. Boxes added through the canvas must bring up cards, and keys sent to a field must
 * end up in the markup. Cards are looked up by the box's index in the markup, while the number on
 * a card counts only boxes that do not hide, so a hidden area shifts one against the other.
 * Selection and keyboard focus influence each other, so tests set both before a step that depends
 * on them.
 */
#include "EditorFixture.h"

#include "editor/EditorWindowController.h"
#include "editor/NoteTyping.h"
#include "editor/NotesArea.h"
#include "editor/views/NoteCard.h"
#include "editor/views/NoteField.h"
#include "editor/views/SelectionChip.h"
#include "kit/ActionButton.h"
#include "markup/MarkStyle.h"
#include "markup/canvas/CanvasTextField.h"
#include "markup/canvas/CanvasView.h"
#include "platform/Appearance.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Keys as the keyboard gives them to the field that has the focus.
void keyClick(QWidget* to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
    const QString& text = {})
{
    // sendEvent() delivers straight to the given widget and returns when it is handled, so a test
    // can check the effect on its next line.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(to, &release);
}

void keyClicks(QWidget* to, const QString& text)
{
    // Meant for plain letters and spaces: 'c' becomes Key_A + 2, which is Key_C. Other characters
    // go out as Key_Space, and the text argument carries the real character, including upper case,
    // without a Shift modifier.
    for (const QChar c : text)
        keyClick(to, c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : Qt::Key_Space,
            Qt::NoModifier, QString(c));
}

// A box that hides gets no card and no number; an element gives the card a chip with that text.
Markup::Box mark(QRectF rect, bool hides = false, std::optional<QString> element = std::nullopt)
{
    Markup::Box box;
    box.rect = rect;
    box.hides = hides;
    box.element = std::move(element);
    return box;
}

class NotesAreaTest : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Tests run with reduced motion unless they override it again, as the one about removing a
        // mark does.
        Appearance::shared().overrideReduceMotion(true);
    }
    void TearDown() override
    {
        // Appearance is one shared object, so an override left in place would reach the next test.
        // Clearing both here also covers a test that stops early at a failed assertion.
        EditorFixture::TearDown();
        Appearance::shared().overrideReduceMotion(std::nullopt);
        Appearance::shared().overrideDark(std::nullopt);
    }

    void open(CaptureStyle style = CaptureStyle::miniPanel, QSize size = {400, 300})
    {
        // The assignment builds the new editor before it destroys the old one. Tests that open
        // several in a loop therefore reset the editor at the end of each round, so that two never
        // exist together.
        editor = std::make_unique<EditorWindowController>(test::picture(size),
            QGuiApplication::primaryScreen(), style, QRect(), std::nullopt, services());
        editor->present();
        QApplication::setActiveWindow(editor->window());
    }

    NotesArea& notes() { return editor->notes(); }
    CanvasView& canvas() { return editor->canvas(); }
    // Reads the number from each card's badge, so it checks what is shown and not what the index
    // would suggest.
    QList<int> badgeNumbers()
    {
        QList<int> numbers;
        for (const auto& [index, row] : notes().boxRows())
            numbers << row->findChild<NumberBadge*>()->number();
        return numbers;
    }
    // Lets the deferred fitting run.
    void settle() { spinEventLoop(std::chrono::milliseconds(30)); }
};

} // namespace

TEST_F(NotesAreaTest, CardsAreNumberedAsTheBoxesAndHiddenAreasTakeNone)
{
    open();
    EXPECT_EQ(notes().marksLabel()->text(), "Comments");
    // Box 1 hides, so the cards sit at indexes 0, 2 and 3 and show the numbers 1, 2 and 3. Only
    // the first box has an element, hence the single chip.
    canvas().add({mark({10, 10, 40, 30}, false, QString("Sign in")), mark({60, 10, 30, 30}, true),
        mark({10, 60, 40, 30}), mark({60, 60, 40, 30})});
    ASSERT_EQ(notes().boxFields().size(), 3u);
    EXPECT_EQ(badgeNumbers(), (QList<int> {1, 2, 3}));
    // The second card carries its box's own index, past the hidden area.
    EXPECT_EQ(notes().noteField(2)->tag(), 2);
    // A hidden area has no field and the lookup gives null, so a caller walking the box indexes
    // has to check for it.
    EXPECT_EQ(notes().noteField(1), nullptr);
    EXPECT_EQ(notes().noteField(0)->placeholderText(), "Your comment");
    EXPECT_EQ(notes().noteField(2)->placeholderText(), "Comment on mark 2");
    ASSERT_EQ(notes().chipViews().size(), 1u);
    EXPECT_EQ(notes().chipViews().at(0)->label()->text(), "Sign in");
    EXPECT_EQ(notes().marksLabel()->text(), "3 marks");
    // Docked: the cards, then the comment row last.
    EXPECT_EQ(notes().rows().back(), notes().commentRowView());

    // The canvas selected the last box it added: that card is lit, with its field focused.
    EXPECT_TRUE(notes().boxRows().at(3)->isActive());
    EXPECT_FALSE(notes().boxRows().at(0)->isActive());
    EXPECT_EQ(editor->window()->focusWidget(), notes().noteField(3));
    canvas().setSelected(0);
    EXPECT_TRUE(notes().chipViews().at(0)->isOn());
    EXPECT_EQ(notes().boxRows().at(0)->borderWidth(), 1.5);
    EXPECT_EQ(editor->window()->focusWidget(), notes().noteField(0));

    // Pointing at a card lights its box on the picture; leaving clears the halo.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // The halo is separate from the selection: box 2 gets it while box 0 stays selected and its
    // card stays lit.
    QApplication::sendEvent(notes().boxRows().at(2), &enter);
    EXPECT_EQ(canvas().haloBox(), 2);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(notes().boxRows().at(2), &leave);
    EXPECT_EQ(canvas().haloBox(), std::nullopt);

    // A lit card stays lit, with its chip, when the desktop switches to dark.
    Appearance::shared().overrideDark(true);
    EXPECT_TRUE(notes().boxRows().at(0)->isActive());
    EXPECT_TRUE(notes().chipViews().at(0)->isOn());

    const struct {
        std::vector<Markup::Box> boxes;
        const char* heading;
    } headings[] = {
        {{mark({5, 5, 20, 20}, true)}, "Comments"},
        {{mark({5, 5, 20, 20})}, "1 mark"},
    };
    for (const auto& c : headings) {
        // Earlier marks are cleared so that the heading counts this case's alone. A hidden area by
        // itself leaves the plain heading.
        canvas().clearMarks();
        canvas().add(c.boxes);
        EXPECT_EQ(notes().marksLabel()->text(), c.heading);
    }
}

TEST_F(NotesAreaTest, TypingWritesTheNoteLiveAndNeverRebuildsTheCards)
{
    open();
    canvas().add({mark({10, 10, 40, 30}), mark({10, 60, 40, 30})});
    NoteCard* row = notes().boxRows().at(0);
    NoteField* field = notes().noteField(0);
    field->setFocus();
    EXPECT_EQ(canvas().selected(), 0) << "going into a card selects its box";
    // The signature and both widget pointers are kept to show that typing rebuilds nothing. A
    // rebuild would replace the field under the cursor and interrupt the typing.
    const QString signature = notes().lastSignature();
    keyClicks(field, "Cl");
    EXPECT_EQ(canvas().markup().boxes[0].note, "Cl");
    keyClicks(field, "ick here");
    EXPECT_EQ(canvas().markup().boxes[0].note, "Click here");
    EXPECT_EQ(notes().boxRows().at(0), row);
    EXPECT_EQ(notes().noteField(0), field);
    EXPECT_EQ(notes().lastSignature(), signature);
    // The one step comes from add(); the ten characters of the note add none.
    EXPECT_EQ(canvas().undoCount(), 1) << "a typed note is no undo step";

    // The comment field writes the whole picture's comment and lights its row while typed in.
    notes().commentField()->setFocus();
    EXPECT_EQ(canvas().selected(), std::nullopt);
    EXPECT_TRUE(notes().commentRowView()->isActive());
    keyClicks(notes().commentField(), "Two steps");
    EXPECT_EQ(canvas().markup().comment, "Two steps");
    field->setFocus();
    EXPECT_FALSE(notes().commentRowView()->isActive());

    // A field being typed in keeps its text when the page's notes are synced; an idle one
    // takes the note.
    canvas().updateMarkup([](Markup& markup) {
        markup.boxes[0].note = "from elsewhere";
        markup.boxes[1].note = "dictated";
    });
    // Field 0 has the focus and keeps its text although the markup now differs, since replacing it
    // would pull words from under the cursor. Field 1 is idle and takes the new note.
    notes().syncNotes(false);
    EXPECT_EQ(field->text(), "Click here");
    EXPECT_EQ(notes().noteField(1)->text(), "dictated");
}

TEST_F(NotesAreaTest, ReturnMovesOnAndNeverBreaksALine)
{
    open();
    canvas().add({mark({10, 10, 40, 30}), mark({60, 60, 20, 20}, true), mark({10, 60, 40, 30})});
    NoteField* first = notes().noteField(0);
    NoteField* last = notes().noteField(2);
    // Return goes from card 0 to card 2, past the hidden area at 1, and Shift changes nothing.
    // From the last card or the comment the focus stays where it is, still without a line break.
    const struct {
        NoteField* field;
        Qt::KeyboardModifiers modifiers;
        QWidget* focusAfter;
    } cases[] = {
        {first, Qt::NoModifier, last},
        {first, Qt::ShiftModifier, last},
        {last, Qt::NoModifier, last},
        {notes().commentField(), Qt::NoModifier, notes().commentField()},
    };
    for (const auto& c : cases) {
        c.field->setFocus();
        keyClicks(c.field, "word");
        keyClick(c.field, Qt::Key_Return, c.modifiers);
        EXPECT_FALSE(c.field->text().contains('\n')) << c.field->text().toStdString();
        EXPECT_EQ(editor->window()->focusWidget(), c.focusAfter);
    }
    // The first two cases both type into box 0, so the word stands there twice with nothing from
    // the Return in between.
    EXPECT_EQ(canvas().markup().boxes[0].note, "wordword");

    // Escape gives the keyboard back to the picture and keeps the selection.
    first->setFocus();
    keyClick(first, Qt::Key_Escape);
    EXPECT_EQ(editor->window()->focusWidget(), &canvas());
    EXPECT_EQ(canvas().selected(), 0);
}

TEST_F(NotesAreaTest, TabWalksTheCardsInBoxOrderThenTheCommentAndWraps)
{
    open();
    // Boxes 1, 3 and 4 hide, which leaves 0, 2 and 5. Two hidden areas in a row check that one
    // step can skip more than one box.
    canvas().add({mark({5, 5, 20, 20}), mark({30, 5, 20, 20}, true), mark({60, 5, 20, 20}),
        mark({5, 40, 20, 20}, true), mark({30, 40, 20, 20}, true), mark({60, 40, 20, 20})});
    // Gives the index of the box whose field has the focus, -1 for the comment field, and no value
    // when the focus is elsewhere, such as on the canvas.
    const auto where = [&]() -> std::optional<int> {
        QWidget* focus = editor->window()->focusWidget();
        if (focus == notes().commentField())
            return -1;
        for (const auto& [index, field] : notes().boxFields()) {
            if (focus == field)
                return index;
        }
        return std::nullopt;
    };
    canvas().setSelected(std::nullopt);
    canvas().setFocus();
    std::vector<std::optional<int>> forward;
    // There are four stops, so the fifth step shows the wrap to box 0. The selection must follow
    // each time: the box's index on a card, none in the comment.
    for (int i = 0; i < 5; ++i) {
        editor->typing().moveBetweenComments(1);
        forward.push_back(where());
        EXPECT_EQ(canvas().selected(), forward.back() == -1 ? std::nullopt : forward.back());
    }
    EXPECT_EQ(forward, (std::vector<std::optional<int>> {0, 2, 5, -1, 0}));

    canvas().setSelected(std::nullopt);
    canvas().setFocus();
    editor->typing().moveBetweenComments(-1);
    EXPECT_EQ(where(), -1);
    // The keys themselves, from inside the comment field.
    keyClick(notes().commentField(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(where(), 5);
    keyClick(notes().noteField(5), Qt::Key_Tab);
    EXPECT_EQ(where(), -1);
    EXPECT_TRUE(notes().commentField()->text().isEmpty()) << "Tab typed into the comment";
}

TEST_F(NotesAreaTest, TheAreaGrowsWithItsCardsUpToItsLimitThenScrolls)
{
    open(CaptureStyle::onScreen);
    // How a note wraps depends on the width, so the window gets a fixed size before heights are
    // compared.
    editor->window()->resize(520, 700);
    settle();
    EXPECT_EQ(notes().notesHeight(), NotesArea::smallestArea) << "the comment row alone";
    canvas().add({mark({5, 5, 20, 20})});
    settle();
    // A card of 46, a gap of 5 and the comment row of 46 make 97. The scroll view is just as high,
    // so nothing scrolls yet.
    EXPECT_EQ(notes().notesHeight(), 46 + 5 + 46);
    EXPECT_EQ(notes().notesScroll()->height(), 46 + 5 + 46);

    // A long note wraps: its card grows, and past four lines the note steps down a size.
    NoteField* field = notes().noteField(0);
    field->setFocus();
    keyClicks(field, QString("wrapping words ").repeated(60));
    const int grown = notes().rowSize(field)->rowHeight();
    EXPECT_GT(grown, 46);
    EXPECT_EQ(notes().boxRows().at(0)->height(), grown);
    // A QFont set in points reports -1 as its pixel size, so the check takes whichever of the two
    // sizes is in use.
    EXPECT_EQ(
        field->font().pixelSize() > 0 ? field->font().pixelSize() : field->font().pointSize(), 12);

    std::vector<Markup::Box> many;
    // With the first card this makes thirteen cards and the comment row. Fourteen rows of at least
    // 46 need 644 even before the gaps, and the area must stop at its limit.
    for (int i = 0; i < 12; ++i)
        many.push_back(mark({5.0 + i * 10, 100, 8, 8}));
    canvas().add(many);
    settle();
    EXPECT_EQ(notes().notesHeight(), NotesArea::largestArea);
    EXPECT_EQ(notes().notesScroll()->height(), NotesArea::largestArea);
}

TEST_F(NotesAreaTest, OnScreenStickyNotesKeepTheirCardsOutOfTheArea)
{
    // The look is chosen before open(), so the editor is built with it.
    NoteLook::setCurrent(NoteLook::sticky);
    open(CaptureStyle::onScreen);
    canvas().add({mark({5, 5, 40, 40}), mark({60, 5, 40, 40})});
    EXPECT_EQ(notes().boxFields().size(), 2u);
    EXPECT_EQ(notes().rows(), QList<QWidget*> {notes().commentRowView()});
    // The selected box's note is typed in place over the picture, and writes its card too.
    ASSERT_EQ(canvas().editingNote(), 1);
    // Adding the boxes left box 1 selected, which opens its note without a click. Comment commands
    // must then find this field over the picture and not the card's field for the same box.
    CanvasTextField* inPlace = canvas().noteField();
    EXPECT_EQ(editor->typing().currentCommentField(), inPlace);
    keyClicks(inPlace, "Here");
    EXPECT_EQ(canvas().markup().boxes[1].note, "Here");
    EXPECT_EQ(notes().noteField(1)->text(), "Here");
    // Return in the last note ends typing in place and goes to the comment.
    keyClick(inPlace, Qt::Key_Return);
    // Return in the last docked card stays put, but here the field in place closes, so the focus
    // has to move on and the selection goes with it.
    EXPECT_EQ(canvas().editingNote(), std::nullopt);
    EXPECT_EQ(canvas().selected(), std::nullopt);
    EXPECT_EQ(editor->window()->focusWidget(), notes().commentField());
}

TEST_F(NotesAreaTest, ADoubleClickOnRemoveRemovesOneMark)
{
    for (const bool still : {false, true}) {
        SCOPED_TRACE(still ? "reduced motion" : "with motion");
        Appearance::shared().overrideReduceMotion(still);
        open();
        canvas().add({mark({5, 5, 20, 20}), mark({40, 5, 20, 20}), mark({80, 5, 20, 20})});
        // A copy taken at index 2, so the box can be recognised once the removal has moved it to
        // index 1.
        const Markup::Box third = canvas().markup().boxes[2];
        ActionButton* remove = nullptr;
        for (auto* button : notes().boxRows().at(1)->findChildren<ActionButton*>()) {
            if (button->toolTip() == "Remove this mark (Delete)")
                remove = button;
        }
        ASSERT_NE(remove, nullptr);
        remove->click();
        // The same pointer is clicked again, so the button must outlive its first click. The
        // second click must not take the mark that moves up into index 1 either.
        remove->click();
        ASSERT_TRUE(waitUntil([&] { return canvas().markup().boxes.size() == 2; }));
        // The wait above ends as soon as two marks are left, so a late second removal would go
        // unnoticed without this pause.
        spinEventLoop(std::chrono::milliseconds(400));
        ASSERT_EQ(canvas().markup().boxes.size(), 2u);
        EXPECT_EQ(canvas().markup().boxes[1], third);
        EXPECT_EQ(badgeNumbers(), (QList<int> {1, 2}));
        // The last box left is selected, with the cursor in its note.
        EXPECT_EQ(canvas().selected(), 1);
        EXPECT_EQ(editor->window()->focusWidget(), notes().noteField(1));
        editor.reset();
    }
}

TEST_F(NotesAreaTest, CloseUpsAreCutFromThePlainPictureAndFollowAResizedBox)
{
    const QImage picture = test::picture({240, 160});
    // The small box gets a margin of 12 on each side: 10 + 24 = 34. At the corner the left and top
    // margins are cut off, leaving 100 + 15 = 115 by 40 + 12 = 52, so the longer side has the
    // larger margin.
    const struct {
        QRectF box;
        QSize closeUp;
    } cuts[] = {
        {{100, 100, 10, 10}, {34, 34}},
        {{0, 0, 100, 40}, {115, 52}}, // clipped at the picture's corner
        {{300, 300, 10, 10}, {}}, // outside: none
    };
    for (const auto& c : cuts) {
        // A missing part becomes QSize(), which is -1 by -1 and matches the empty braces in the
        // table. An empty image would measure 0 by 0 and not pass as none.
        const std::optional<QImage> part = NotesArea::closeUp(picture, c.box);
        EXPECT_EQ(part ? part->size() : QSize(), c.closeUp);
    }

    open();
    canvas().add({mark({20, 20, 30, 30})});
    // Looks the view up afresh at each call, so it measures what the card shows now. The box gives
    // 30 + 24 = 54 each way; at a width of 60 that becomes 84 by 54.
    const auto shownSize
        = [&] { return notes().boxRows().at(0)->findChild<CloseUpView*>()->image().size(); };
    EXPECT_EQ(shownSize(), QSize(54, 54));
    // Resizing by the far edges keeps the box's origin; the close-up is cut again all the same.
    canvas().updateMarkup([](Markup& markup) { markup.boxes[0].rect.setSize({60, 30}); });
    notes().syncNotes(false);
    EXPECT_EQ(shownSize(), QSize(84, 54));
}

TEST_F(NotesAreaTest, PicturesOfTheEditorWithThreeCards)
{
    // Saves a picture of the editor in each appearance and asserts nothing. The appearance is set
    // before open(), so the editor is built in it.
    for (const bool dark : {false, true}) {
        Appearance::shared().overrideDark(dark);
        open(CaptureStyle::miniPanel, {640, 400});
        editor->window()->resize(900, 700);
        // Four boxes give three cards, as box 1 hides. Box 3 gets no note below, so one card is
        // pictured empty.
        canvas().add({mark({40, 40, 120, 60}, false, QString("Sign in")),
            mark({200, 60, 80, 80}, true), mark({320, 40, 140, 70}), mark({60, 200, 200, 90})});
        canvas().updateMarkup([](Markup& markup) {
            markup.boxes[0].note = "Press here first";
            markup.boxes[2].note = "Then pick your account from the list that opens below";
            markup.comment = "Signing in takes two steps";
        });
        notes().syncNotes(false);
        // Motion is finished and the deferred fitting has run before the grab, so the picture does
        // not catch a half-way state.
        canvas().finishMotion();
        settle();
        editor->window()->grab().save(outputDir("editor")
            + (dark ? QStringLiteral("/editor-three-cards-dark.png")
                    : QStringLiteral("/editor-three-cards-light.png")));
        editor.reset();
    }
}

TEST_F(NotesAreaTest, CommentCommandsWorkOnTheFieldTypedInElseTheSelectedNoteElseTheComment)
{
    open();
    canvas().add({mark({5, 5, 20, 20}), mark({40, 5, 20, 20})});
    NoteTyping& typing = editor->typing();
    // Box 1 is still selected from add(). With the focus on the canvas, the selection alone picks
    // the card; a field that has the focus comes before it.
    canvas().setFocus();
    EXPECT_EQ(typing.currentCommentField(), notes().noteField(1)) << "the selected box's card";
    notes().noteField(0)->setFocus();
    EXPECT_EQ(typing.currentCommentField(), notes().noteField(0)) << "the field typed in";
    canvas().setSelected(std::nullopt);
    canvas().setFocus();
    EXPECT_EQ(typing.currentCommentField(), notes().commentField());

    // A worded or dictated text goes into the note as if typed, and into its card.
    typing.setNote("Reworded", notes().noteField(1));
    // Nothing is selected at this point, so the field passed in decides which note is written.
    // Markup and card must both change, or they would disagree until the next sync.
    EXPECT_EQ(canvas().markup().boxes[1].note, "Reworded");
    EXPECT_EQ(notes().noteField(1)->text(), "Reworded");
    typing.setNote("About this page", notes().commentField());
    EXPECT_EQ(canvas().markup().comment, "About this page");
}
