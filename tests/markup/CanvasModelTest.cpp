/*
 * Drives a CanvasModel with no widget around it: the tests call its pointer, editing and label
 * methods, then read back the markup, the selections and the undo count. The fixture holds one
 * model over a blank picture, and the model asks it for the time and for reduced motion through
 * callbacks, so a test moves time by changing a variable and calling step. Points are given in
 * picture pixels together with a scale in view points per pixel. Some limits count pixels and
 * others view points, so the same gesture can count at one scale and not at another.
 */
#include "markup/canvas/CanvasModel.h"
#include "markup/canvas/CanvasHitTest.h"

#include "markup/MarkStyle.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ombrel;
using Tool = CanvasModel::Tool;

namespace {

Markup::Box highlight(QRectF rect, QString note = {})
{
    Markup::Box b;
    b.rect = rect;
    b.note = note;
    return b;
}

Markup::Box hidden(QRectF rect)
{
    Markup::Box b = highlight(rect);
    b.hides = true;
    return b;
}

Markup::Drawing arrow(QPointF from, QPointF to, QString words = {})
{
    Markup::Drawing d;
    d.kind = Markup::Drawing::Kind::arrow;
    d.start = from;
    d.end = to;
    d.text = words;
    return d;
}

Markup::Drawing label(QPointF at, QString words)
{
    Markup::Drawing d;
    d.kind = Markup::Drawing::Kind::text;
    d.start = at;
    // A text drawing has no extent of its own, so both ends are the same point, just as the label
    // field leaves them.
    d.end = at;
    d.text = words;
    return d;
}

// A canvas model over an 800 x 600 picture, with a clock the test moves and motion on unless
// a test turns it off. Counts the callbacks it gets.
class CanvasModelTest : public ::testing::Test {
protected:
    CanvasModelTest()
        : model(makeMarkup())
    {
        // The callbacks read the fixture's members at each call, so a test that later sets still
        // or adds to clock changes what the model sees without installing anything again.
        model.clock = [this] { return clock; };
        model.isStill = [this] { return still; };
        model.onSelect = [this] { ++selects; };
        model.onCrop = [this] { ++crops; };
        model.onChange = [this](std::optional<QRectF>) { ++changes; };
    }

    static Markup makeMarkup()
    {
        QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels, so it is filled before use.
        image.fill(Qt::white);
        return Markup(image, QImage());
    }

    // A whole press-drag-release at `scale` view points per pixel.
    void drag(QPointF from, QPointF to, double scale = 1)
    {
        model.press(from, scale);
        // One move halfway and one at the end: from (100, 100) to (300, 250) the model sees (200,
        // 175), then (300, 250), then the release at that same point.
        model.drag(from + (to - from) / 2, scale);
        model.drag(to, scale);
        model.release(to, scale);
    }
    void click(QPointF at, double scale = 1)
    {
        model.press(at, scale);
        model.release(at, scale);
    }
    // Ends the grow-in that add starts, so that a test which looks at repaint areas sees only
    // those of its own gesture.
    void settle() { model.finishMotion(); }

    // The model's time in seconds. Tests set it only relative to its present value, so the
    // starting number has no effect on them.
    double clock = 100;
    bool still = false;
    int selects = 0;
    int crops = 0;
    int changes = 0;
    // Declared last, so it is built after the clock and counters its callbacks use, and destroyed
    // before them.
    CanvasModel model;
};

} // namespace

// ---- undo and redo

TEST_F(CanvasModelTest, DraggingWithTheMarkToolMakesABoxThatUndoAndRedoTakeAndGiveBack)
{
    drag({100, 100}, {300, 250});
    ASSERT_EQ(model.markup().boxes.size(), 1u);
    // A copy, not a reference: the undo below empties the list, and the box is still needed to
    // compare with what redo gives back.
    const auto made = model.markup().boxes[0];
    EXPECT_EQ(made.rect, QRectF(100, 100, 200, 150));
    EXPECT_FALSE(made.hides);
    EXPECT_EQ(model.selected(), 0);
    // The helper sends two moves, yet the whole gesture from press to release is one step.
    EXPECT_EQ(model.undoCount(), 1);

    model.undo();
    EXPECT_TRUE(model.markup().boxes.empty());
    EXPECT_EQ(model.selected(), std::nullopt);
    EXPECT_TRUE(model.canRedo());

    model.redo();
    ASSERT_EQ(model.markup().boxes.size(), 1u);
    EXPECT_EQ(model.markup().boxes[0], made);
    // Redo gives back the selection along with the box.
    EXPECT_EQ(model.selected(), 0);
    EXPECT_FALSE(model.canRedo());
}

TEST_F(CanvasModelTest, DrawingBackwardsMakesTheSameBoxAndTheHideToolMakesAHiddenArea)
{
    model.setHideMode(true);
    drag({300, 250}, {100, 100});
    ASSERT_EQ(model.markup().boxes.size(), 1u);
    // The rectangle is normalised: pressed at (300, 250) and released at (100, 100), it still has
    // its origin at the smaller corner and a positive size of 200 x 150.
    EXPECT_EQ(model.markup().boxes[0].rect, QRectF(100, 100, 200, 150));
    EXPECT_TRUE(model.markup().boxes[0].hides);
    EXPECT_EQ(model.selected(), std::nullopt);
}

TEST_F(CanvasModelTest, ADragTooSmallToCountMakesNoBoxAndNoUndoStep)
{
    // Exactly 8 pixels wide is still too small, whatever the zoom.
    for (const double scale : {0.25, 1.0, 8.0}) {
        // One short side is enough to drop the box: this drag is 8 x 100 pixels and the next 100 x
        // 5. At scale 8 those 8 pixels are 64 view points and still too few, so this limit counts
        // picture pixels, unlike the one for moves.
        drag({100, 100}, {108, 200}, scale);
        drag({100, 100}, {200, 105}, scale);
    }
    EXPECT_TRUE(model.markup().boxes.empty());
    EXPECT_EQ(model.undoCount(), 0);
}

TEST_F(CanvasModelTest, ATooSmallDragActsAsAClickAtThePress)
{
    model.add({highlight({50, 50, 100, 100}), highlight({400, 50, 100, 100})});
    // add leaves box 1 selected. Clearing that makes the selection of box 0 below the work of the
    // drag alone.
    model.setSelected(std::nullopt);
    const int steps = model.undoCount();
    drag({60, 60}, {65, 64});
    EXPECT_EQ(model.selected(), 0);
    EXPECT_EQ(model.undoCount(), steps);
}

TEST_F(CanvasModelTest, ANoteSurvivesUndoOfAnotherBoxsMove)
{
    model.add({highlight({50, 50, 100, 100}), highlight({400, 300, 100, 100})});
    // add leaves the second box selected, and the mark tool moves only a selected box. With the
    // select tool the first one can be dragged as it is.
    model.setTool(Tool::select);
    drag({100, 100}, {200, 150}); // moves the first box by (100, 50)
    ASSERT_EQ(model.markup().boxes[0].rect, QRectF(150, 100, 100, 100));
    // updateMarkup records no undo step, so the undo below still reaches the move. It puts back
    // the moved box only and leaves the note of the other box alone.
    model.updateMarkup([](Markup& m) { m.boxes[1].note = "Typed after the move"; });

    model.undo();
    EXPECT_EQ(model.markup().boxes[0].rect, QRectF(50, 50, 100, 100));
    EXPECT_EQ(model.markup().boxes[1].note, "Typed after the move");
    model.redo();
    EXPECT_EQ(model.markup().boxes[0].rect, QRectF(150, 100, 100, 100));
    EXPECT_EQ(model.markup().boxes[1].note, "Typed after the move");
}

TEST_F(CanvasModelTest, UndoingAResizeGivesBackTheRectangleWithTheNoteItHadThen)
{
    model.add({highlight({100, 100, 200, 200}, "before")});
    // The right edge's middle handle of the selected box.
    drag({300, 200}, {350, 200});
    ASSERT_EQ(model.markup().boxes[0].rect, QRectF(100, 100, 250, 200));
    model.updateMarkup([](Markup& m) { m.boxes[0].note = "after"; });
    model.undo();
    EXPECT_EQ(model.markup().boxes[0].rect, QRectF(100, 100, 200, 200));
    // Undo gives back the resized box whole, so a note typed on that same box after the resize
    // goes too. A note on another box would stay.
    EXPECT_EQ(model.markup().boxes[0].note, "before");
}

TEST_F(CanvasModelTest, AMoveOfThreeViewPointsOrLessIsNoMove)
{
    model.add({highlight({100, 100, 200, 200})});
    const int steps = model.undoCount();
    // At zoom 2, 1.5 pixels are 3 view points: still a click.
    drag({200, 200}, {201.5, 200}, 2);
    EXPECT_EQ(model.markup().boxes[0].rect, QRectF(100, 100, 200, 200));
    EXPECT_EQ(model.undoCount(), steps);
    // Each drag past the threshold is one step however many moves it has.
    model.press({200, 200}, 2);
    // The moves are 5 pixels apart, 10 view points at this scale, so the first is already past the
    // threshold. Each offset counts from the press and is not added to the one before: the box
    // ends 50 pixels further right, not 5 + 10 + ... + 50.
    for (int i = 1; i <= 10; ++i)
        model.drag({200.0 + i * 5, 200}, 2);
    model.release({250, 200}, 2);
    EXPECT_EQ(model.markup().boxes[0].rect, QRectF(150, 100, 200, 200));
    EXPECT_EQ(model.undoCount(), steps + 1);
}

TEST_F(CanvasModelTest, StacksAreUnlimitedAndANewStepEmptiesRedo)
{
    for (int i = 0; i < 150; ++i)
        model.add({highlight({double(i), 0, 20, 20})});
    EXPECT_EQ(model.undoCount(), 150);
    for (int i = 0; i < 150; ++i)
        model.undo();
    EXPECT_TRUE(model.markup().boxes.empty());
    EXPECT_FALSE(model.canUndo());
    model.undo(); // nothing left: no change, no crash
    model.redo();
    // One redo out of 150 leaves 149 still waiting. A fresh step drops them all, because they
    // would no longer follow from the present marks.
    model.add({highlight({0, 0, 20, 20})});
    EXPECT_FALSE(model.canRedo());
}

// ---- editing operations

TEST_F(CanvasModelTest, AddingSelectsTheLastHighlightBoxOrNothingAfterAHiddenArea)
{
    // The type is spelled out because add also takes a drawing, which bare braces would fit as
    // well. An empty list makes no step and does not call onSelect.
    model.add(std::vector<Markup::Box> {});
    EXPECT_EQ(model.undoCount(), 0);
    EXPECT_EQ(selects, 0);

    model.add({highlight({0, 0, 20, 20})});
    EXPECT_EQ(model.selected(), 0);
    model.add({hidden({40, 0, 20, 20})});
    EXPECT_EQ(model.selected(), std::nullopt);
    // Two boxes exist already, so these get the indexes 2, 3 and 4, and the last highlight among
    // them is 4.
    model.add({highlight({80, 0, 20, 20}), hidden({120, 0, 20, 20}), highlight({160, 0, 20, 20})});
    EXPECT_EQ(model.selected(), 4);
}

TEST_F(CanvasModelTest, RemovingSelectsTheLastRemainingHighlightBox)
{
    model.add({hidden({0, 0, 20, 20}), highlight({40, 0, 20, 20}), hidden({80, 0, 20, 20})});
    model.remove(7); // out of range: nothing
    EXPECT_EQ(model.undoCount(), 1);
    // Takes away the one highlight box. The two hidden areas left over cannot take the selection,
    // so it ends empty instead of passing to the box that now has index 1.
    model.remove(1);
    EXPECT_EQ(model.markup().boxes.size(), 2u);
    EXPECT_EQ(model.selected(), std::nullopt);
    EXPECT_EQ(model.undoCount(), 2);
}

TEST_F(CanvasModelTest, UndoOfACropRemovesItButLeavesTheMarkTool)
{
    model.setTool(Tool::crop);
    drag({10, 20}, {410, 320});
    EXPECT_EQ(model.markup().crop, QRectF(10, 20, 400, 300));
    // Finishing a crop switches the tool to mark by itself and calls onCrop once. Undo takes back
    // the crop but not that switch.
    EXPECT_EQ(model.tool(), Tool::mark);
    EXPECT_EQ(crops, 1);
    model.undo();
    EXPECT_EQ(model.markup().crop, std::nullopt);
    EXPECT_EQ(model.tool(), Tool::mark);
}

TEST_F(CanvasModelTest, ClearingMarksKeepsCommentAndCropAndNeedsMarks)
{
    model.updateMarkup([](Markup& m) { m.comment = "Hello"; });
    // A comment is not a mark, so there is nothing to clear and no step is made.
    model.clearMarks();
    EXPECT_EQ(model.undoCount(), 0);

    model.setCrop({0, 0, 400, 300});
    model.add({highlight({0, 0, 20, 20})});
    model.add(arrow({10, 10}, {100, 100}));
    // A box and a drawing are both selected here, so clearing has two selections to drop. Either
    // one left over would be an index into an empty list.
    model.setSelectedDrawing(0);
    model.clearMarks();
    EXPECT_TRUE(model.markup().boxes.empty());
    EXPECT_TRUE(model.markup().drawings.empty());
    EXPECT_EQ(model.markup().comment, "Hello");
    EXPECT_EQ(model.markup().crop, QRectF(0, 0, 400, 300));
    EXPECT_EQ(model.selected(), std::nullopt);
    EXPECT_EQ(model.selectedDrawing(), std::nullopt);
}

TEST_F(CanvasModelTest, TintingPrefersTheSelectedDrawingAndNamesWhatWasTinted)
{
    model.add({highlight({0, 0, 20, 20}), hidden({40, 0, 20, 20}), highlight({80, 0, 20, 20})});
    model.add(arrow({10, 10}, {100, 100}));
    EXPECT_EQ(model.selected(), 2);
    // The name counts highlight boxes only: the box at index 2 is the second of them, since the
    // hidden area at index 1 is skipped.
    EXPECT_EQ(model.selectionName(), "Mark 2");

    model.setSelectedDrawing(0);
    EXPECT_EQ(model.selectionName(), "This arrow");
    EXPECT_EQ(model.tintSelection(QString("Pink")), "arrow");
    EXPECT_EQ(model.markup().drawings[0].tint, "Pink");
    EXPECT_EQ(model.markup().boxes[2].tint, std::nullopt);

    // Selecting a drawing through this setter left the box selection in place underneath, so once
    // the drawing is dropped the tint goes to box 2 again.
    model.setSelectedDrawing(std::nullopt);
    EXPECT_EQ(model.tintSelection(QString("Green")), "mark 2");
    EXPECT_EQ(model.markup().boxes[2].tint, "Green");

    const int steps = model.undoCount();
    model.setSelected(1); // a hidden area: neither tinted nor named
    EXPECT_EQ(model.tintSelection(QString("Green")), std::nullopt);
    EXPECT_EQ(model.selectionName(), std::nullopt);
    // The setter takes an index past the end as it is. Tinting then finds no box, returns nothing
    // and records no step.
    model.setSelected(9);
    EXPECT_EQ(model.tintSelection(std::nullopt), std::nullopt);
    EXPECT_EQ(model.undoCount(), steps);
}

TEST_F(CanvasModelTest, SelectionCallbacksAndOnlyRealChangesOfHaloAndEditedNote)
{
    model.setSelected(std::nullopt);
    model.setSelected(std::nullopt);
    // onSelect is called on each set, even when the selection stays the same. The halo and the
    // edited note below report only a real change.
    EXPECT_EQ(selects, 2);

    const int before = changes;
    model.setHaloBox(std::nullopt);
    EXPECT_FALSE(model.setEditingNote(std::nullopt));
    EXPECT_EQ(changes, before);
    // No box exists yet, and index 0 still counts as a change: the value is compared with the old
    // one, not with the list.
    model.setHaloBox(0);
    EXPECT_TRUE(model.setEditingNote(0));
    EXPECT_EQ(changes, before + 2);
}

TEST_F(CanvasModelTest, HideModeSwitchesBetweenHideAndMark)
{
    model.setTool(Tool::arrow);
    EXPECT_FALSE(model.hideMode());
    model.setHideMode(false);
    // Leaving hide mode goes to the mark tool whatever tool was active, so the arrow tool chosen
    // above is not kept.
    EXPECT_EQ(model.tool(), Tool::mark);
    model.setHideMode(true);
    EXPECT_EQ(model.tool(), Tool::hide);
}

TEST_F(CanvasModelTest, RemovingTheSelectedDrawingIsOneStep)
{
    model.add(arrow({10, 10}, {100, 100}));
    // add does not select the drawing it adds, unlike a highlight box, so this call finds nothing
    // to remove.
    model.removeSelectedDrawing(); // nothing selected
    EXPECT_EQ(model.markup().drawings.size(), 1u);
    model.setSelectedDrawing(0);
    model.removeSelectedDrawing();
    EXPECT_TRUE(model.markup().drawings.empty());
    EXPECT_EQ(model.selectedDrawing(), std::nullopt);
    model.undo();
    EXPECT_EQ(model.markup().drawings.size(), 1u);
}

// ---- the pointer

TEST_F(CanvasModelTest, ArrowsTooShortOnScreenAreDroppedAndKeptOnesAskForWords)
{
    model.setTool(Tool::arrow);
    // 10 pixels: 10 view points at zoom 1, dropped; 20 view points at zoom 2, kept.
    drag({100, 100}, {110, 100}, 1);
    // The arrow is 6 across and 8 down, so 10 pixels long, and 10 times 1.2 is 12. An arrow has to
    // be longer than that to stay.
    drag({100, 100}, {106, 108}, 1.2); // exactly 12 view points: dropped
    EXPECT_TRUE(model.markup().drawings.empty());
    EXPECT_EQ(model.undoCount(), 0);

    drag({100, 100}, {110, 100}, 2);
    ASSERT_EQ(model.markup().drawings.size(), 1u);
    const auto& made = model.markup().drawings[0];
    EXPECT_EQ(made.kind, Markup::Drawing::Kind::arrow);
    EXPECT_EQ(made.start, QPointF(100, 100));
    EXPECT_EQ(made.end, QPointF(110, 100));
    ASSERT_TRUE(model.label());
    // editingWords is the index of the drawing whose words are being typed. Opening the field adds
    // no step of its own, as the undo count below shows.
    EXPECT_EQ(model.label()->editingWords, 0);
    EXPECT_EQ(model.undoCount(), 1);
}

TEST_F(CanvasModelTest, TheSelectToolMarksAScreenElementWithOneClick)
{
    model.setTool(Tool::select);
    using Kind = ScreenElement::Kind;
    model.setElements({{Kind::section, "", {0, 0, 800, 400}},
        {Kind::button, "Send", {300, 200, 120, 40}}, {Kind::image, "", {600, 500, 100, 80}}});
    // Hovering names the smallest element under the pointer.
    model.pointerMoved({320, 210}, 1);
    ASSERT_TRUE(model.hoveredElement());
    EXPECT_EQ(model.hoveredElement()->hoverName(), QString::fromUtf8("Button \u201CSend\u201D"));

    click({320, 210});
    ASSERT_EQ(model.markup().boxes.size(), 1u);
    // This reference is good only until the next click, which adds a second box and may move the
    // list's storage.
    const auto& made = model.markup().boxes[0];
    EXPECT_EQ(made.rect, QRectF(300, 200, 120, 40));
    EXPECT_EQ(made.element, QString::fromUtf8("Button \u201CSend\u201D"));
    EXPECT_FALSE(made.hides);
    EXPECT_EQ(model.selected(), 0);
    EXPECT_EQ(model.hoveredElement(), std::nullopt);

    // An unnamed element still gives a box, without a label; a click on nothing deselects.
    click({650, 550});
    EXPECT_EQ(model.markup().boxes.back().element, std::nullopt);
    EXPECT_EQ(model.selected(), 1);
    model.setElements({});
    // With no elements and no box at this point the click has nothing to mark, so it clears the
    // selection and the box count stays at 2.
    click({50, 550});
    EXPECT_EQ(model.selected(), std::nullopt);
    EXPECT_EQ(model.markup().boxes.size(), 2u);
}

TEST_F(CanvasModelTest, AClickSelectsTheSmallerOfOverlappingBoxesAndNeverAHiddenArea)
{
    model.add({highlight({0, 0, 400, 400}), highlight({100, 100, 50, 50}),
        highlight({100, 100, 50, 50}), hidden({500, 0, 100, 100})});
    model.setSelected(std::nullopt);
    // Boxes 0, 1 and 2 all hold this point. The two small ones tie in size, and the earlier one,
    // index 1, is taken. Between overlapping arrows it is the later one that wins.
    click({120, 120});
    EXPECT_EQ(model.selected(), 1);
    click({300, 300});
    EXPECT_EQ(model.selected(), 0);
    click({550, 50});
    EXPECT_EQ(model.selected(), std::nullopt);

    // Hidden areas do not move either, with any tool.
    model.setTool(Tool::select);
    drag({550, 50}, {650, 150});
    EXPECT_EQ(model.markup().boxes[3].rect, QRectF(500, 0, 100, 100));
}

TEST_F(CanvasModelTest, TheMarkToolMovesOnlyTheSelectedBox)
{
    model.add({highlight({100, 100, 100, 100}), highlight({400, 100, 100, 100})});
    ASSERT_EQ(model.selected(), 1);
    const int steps = model.undoCount();
    // A press inside the unselected box starts nothing; a short drag there draws nothing.
    model.press({150, 150}, 1);
    model.release({150, 150}, 1);
    // The press alone did not move or draw, and the release then selected the box, which makes it
    // movable in the next drag.
    EXPECT_EQ(model.selected(), 0);
    EXPECT_EQ(model.undoCount(), steps);
    // Now selected, it moves, stopped by the picture's edge.
    drag({150, 150}, {-500, 150});
    EXPECT_EQ(model.markup().boxes[0].rect, QRectF(0, 100, 100, 100));
}

TEST_F(CanvasModelTest, ResizingKeepsTwelvePixelsAndAFarSidePressMoves)
{
    model.add({highlight({100, 100, 300, 300})});
    // Left-middle handle dragged far right: the box stays 12 pixels wide at its right edge.
    drag({100, 250}, {700, 250});
    EXPECT_EQ(model.markup().boxes[0].rect, QRectF(388, 100, 12, 300));
    model.undo();
    // A press on the left side far from its middle is inside the box: it moves.
    drag({105, 120}, {125, 120});
    EXPECT_EQ(model.markup().boxes[0].rect, QRectF(120, 100, 300, 300));
}

TEST(CanvasHitTest, HandlesKeepTheirSizeInViewPoints)
{
    using E = BoxEdges;
    const QRectF r(100, 100, 300, 300);
    struct Case {
        QPointF point;
        // View points per pixel. A distance in pixels times this gives the distance that is
        // compared with the handle's size.
        double scale;
        std::optional<BoxEdges> edges;
    };
    const Case cases[] = {
        {{92, 92}, 1, E(E::left | E::top)}, // 8 points outside a corner
        {{92, 92}, 2, std::nullopt}, // the same 8 pixels are 16 points at zoom 2
        {{84, 84}, 0.5, E(E::left | E::top)}, // 16 pixels are 8 points at zoom 0.5
        {{400, 250}, 1, E(E::right)}, // the middle of a side
        {{400, 150}, 1, std::nullopt}, // far from the middle of a long side
        {{250, 405}, 1, E(E::bottom)}, {{250, 250}, 1, std::nullopt}, // inside, no edge
    };
    for (const auto& c : cases)
        EXPECT_EQ(CanvasHitTest::handleEdges(c.point, r, c.scale), c.edges)
            << c.point.x() << "," << c.point.y() << " at " << c.scale;

    // A side shorter than six handle tolerances is a handle along its whole length.
    const QRectF flat(100, 100, 300, 40);
    // At scale 1 the point is 10.5 points below the top edge, too far for it, so only the left
    // edge is named.
    EXPECT_EQ(CanvasHitTest::handleEdges({100, 110.5}, flat, 1), E(E::left));
    // At scale 0.1 those 10.5 pixels are about 1 point, so the top is in reach as well. The
    // bottom, 29.5 pixels or about 3 points away, is also near, but the answer names top, not
    // both.
    EXPECT_EQ(CanvasHitTest::handleEdges({100, 110.5}, flat, 0.1), E(E::left | E::top));
}

TEST(CanvasHitTest, ArrowsAreHitNearTheirLineAndLabelsOnlyThroughTheirWords)
{
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    Markup markup(image, QImage());
    markup.drawings = {arrow({100, 100}, {300, 100}), label({500, 500}, "")};
    // Tolerance 8 points plus 4 pixels: 12 pixels at zoom 1, 8 at zoom 2.
    EXPECT_EQ(CanvasHitTest::drawing(markup, {200, 112}, 1), 0);
    EXPECT_EQ(CanvasHitTest::drawing(markup, {200, 112.5}, 1), std::nullopt);
    EXPECT_EQ(CanvasHitTest::drawing(markup, {200, 108}, 2), 0);
    EXPECT_EQ(CanvasHitTest::drawing(markup, {200, 109}, 2), std::nullopt);
    // Beyond the head the distance is to the end point.
    EXPECT_EQ(CanvasHitTest::drawing(markup, {311, 100}, 1), 0);
    EXPECT_EQ(CanvasHitTest::drawing(markup, {313, 100}, 1), std::nullopt);
    // A label without words has nothing to hit; the later of two overlapping arrows wins.
    EXPECT_EQ(CanvasHitTest::drawing(markup, {500, 500}, 1), std::nullopt);
    // Crosses the first arrow at (200, 100). It gets index 2 because the empty label holds index
    // 1.
    markup.drawings.push_back(arrow({200, 50}, {200, 150}));
    EXPECT_EQ(CanvasHitTest::drawing(markup, {200, 100}, 1), 2);
}

TEST_F(CanvasModelTest, TheCursorTellsWhatAPressWouldDo)
{
    model.add({highlight({100, 100, 300, 300})});
    model.add(arrow({500, 500}, {700, 500}));
    using C = CanvasModel::Cursor;
    EXPECT_EQ(model.cursorAt({600, 500}, 1), C::openHand); // a drawing
    EXPECT_EQ(model.cursorAt({100, 250}, 1), C::resizeLeftRight);
    EXPECT_EQ(model.cursorAt({250, 400}, 1), C::resizeUpDown);
    // handleEdges names two edges at a corner, and for such a pair the cursor is the crosshair
    // instead of one of the two straight resize shapes.
    EXPECT_EQ(model.cursorAt({100, 100}, 1), C::crosshair); // a corner
    EXPECT_EQ(model.cursorAt({250, 250}, 1), C::openHand); // the selected box moves
    model.setSelected(std::nullopt);
    EXPECT_EQ(model.cursorAt({250, 250}, 1), C::crosshair); // others only with select
    model.setTool(Tool::select);
    EXPECT_EQ(model.cursorAt({250, 250}, 1), C::openHand);
}

TEST_F(CanvasModelTest, DrawingsMoveAsOneStepAndAClickOnOneSelectsIt)
{
    model.add(arrow({100, 100}, {300, 100}));
    model.add({highlight({500, 400, 100, 100})});
    const int steps = model.undoCount();
    // The point is 4 pixels off the line, well within the 12 that count at zoom 1. Selecting a
    // drawing by click also drops the selected box and adds no step.
    click({200, 104});
    EXPECT_EQ(model.selectedDrawing(), 0);
    EXPECT_EQ(model.selected(), std::nullopt);
    EXPECT_EQ(model.undoCount(), steps);

    // Both ends move by the drag's offset of (50, 50), so the arrow keeps its length and
    // direction.
    drag({200, 104}, {250, 154});
    EXPECT_EQ(model.markup().drawings[0].start, QPointF(150, 150));
    EXPECT_EQ(model.markup().drawings[0].end, QPointF(350, 150));
    EXPECT_EQ(model.undoCount(), steps + 1);
    model.undo();
    EXPECT_EQ(model.markup().drawings[0].start, QPointF(100, 100));

    // A press elsewhere drops the drawing selection.
    click({700, 50});
    EXPECT_EQ(model.selectedDrawing(), std::nullopt);
}

TEST_F(CanvasModelTest, ADoubleClickOnADrawingOpensItsWords)
{
    model.add(arrow({100, 100}, {300, 100}, "Here"));
    // The last argument is the click count: 2 makes this press the second of a double click, which
    // opens the field filled with the drawing's present words.
    model.press({200, 100}, 1, 2);
    model.release({200, 100}, 1);
    ASSERT_TRUE(model.label());
    EXPECT_EQ(model.label()->editingWords, 0);
    EXPECT_EQ(model.label()->text, "Here");
}

TEST_F(CanvasModelTest, TheDraggedPartIsTheOnlyAreaADragRepaints)
{
    model.add({highlight({100, 100, 100, 100})});
    settle();
    std::vector<std::optional<QRectF>> areas;
    // An area names the part to repaint, and nullopt stands for the whole view.
    model.onChange = [&](std::optional<QRectF> area) { areas.push_back(area); };
    model.press({150, 150}, 1);
    model.drag({160, 160}, 1);
    model.drag({170, 170}, 1);
    ASSERT_FALSE(areas.empty());
    for (const auto& area : areas) {
        ASSERT_TRUE(area);
        // After the first move the box spans 110 to 210, yet an area reported then must already
        // hold 120 to 220, so the areas need at least 10 pixels of margin around the box.
        EXPECT_TRUE(area->contains(QRectF(120, 120, 100, 100)));
        EXPECT_LT(area->width() * area->height(), 800 * 600 / 8);
    }
    model.release({170, 170}, 1);
    EXPECT_EQ(areas.back(), std::nullopt); // the release repaints everything once
}

TEST_F(CanvasModelTest, ADragRepaintsTheStickyNoteThatMovesWithItsBox)
{
    NoteLook::setCurrent(NoteLook::sticky);
    model.add({highlight({100, 100, 100, 100}, "A sticky note beside the box")});
    settle();
    // Looked up by box index. A box with no note frame would give an empty rectangle, which the
    // next check stops on.
    const auto before = model.markup().noteFrames().value(0);
    ASSERT_FALSE(before.isEmpty());
    QRectF repainted;
    model.onChange = [&](std::optional<QRectF> area) {
        // A failed ASSERT returns from the lambda only, not from the test, and compiles here
        // because the lambda returns nothing.
        ASSERT_TRUE(area);
        repainted = repainted.united(*area);
    };
    model.press({150, 150}, 1);
    model.drag({250, 200}, 1);
    const auto after = model.markup().noteFrames().value(0);
    EXPECT_NE(after, before);
    EXPECT_TRUE(repainted.contains(before));
    EXPECT_TRUE(repainted.contains(after));
    // The release reports a whole repaint, which comes without an area and would fail the check in
    // the callback, so the callback is taken away first.
    model.onChange = nullptr;
    model.release({250, 200}, 1);
}

// ---- the label field

TEST_F(CanvasModelTest, NewLabelsNeedWordsAndAreOneStep)
{
    model.setTool(Tool::text);
    struct Case {
        QString typed;
        bool kept;
    };
    // The order matters: drawings add up over the loop, so the one case that keeps its label has
    // to come last for the earlier ones to expect 0.
    for (const Case& c : {Case {"", false}, Case {"  \n\t ", false}, Case {"  Hello \n", true}}) {
        click({200, 150});
        ASSERT_TRUE(model.label());
        model.setLabelText(c.typed);
        model.finishLabel();
        EXPECT_FALSE(model.label());
        EXPECT_EQ(model.markup().drawings.size(), c.kept ? 1u : 0u) << c.typed.toStdString();
    }
    EXPECT_EQ(model.undoCount(), 1);
    const auto& made = model.markup().drawings[0];
    EXPECT_EQ(made.kind, Markup::Drawing::Kind::text);
    EXPECT_EQ(made.text, "Hello");
    EXPECT_EQ(made.start, QPointF(200, 150));
    // The label sits where the press was, and the spaces and line breaks around the words are gone
    // by the time it is stored.
    EXPECT_EQ(made.end, made.start);
}

// Escape leaves the label field as Return does: what was typed is kept, a new label and
// changed words alike, and with no field open the key goes on.
TEST_F(CanvasModelTest, EscapeLeavesTheLabelFieldKeepingWhatWasTyped)
{
    model.setTool(Tool::text);
    click({200, 150});
    model.setLabelText("Half typed");
    // Returns true when a field was open and has now been closed, so the caller can tell whether
    // Escape has been used up.
    EXPECT_TRUE(model.leaveLabel());
    ASSERT_EQ(model.markup().drawings.size(), 1u);
    EXPECT_EQ(model.markup().drawings[0].text, "Half typed");
    EXPECT_FALSE(model.label());
    EXPECT_FALSE(model.leaveLabel()); // no field: Escape goes on

    // The label made above holds index 0, so this arrow is drawing 1.
    model.add(arrow({300, 300}, {500, 500}, "Caption"));
    const int steps = model.undoCount();
    model.editWords(1);
    model.setLabelText("Total is wrong");
    EXPECT_TRUE(model.leaveLabel());
    EXPECT_EQ(model.markup().drawings[1].text, "Total is wrong");
    EXPECT_EQ(model.undoCount(), steps + 1);
    model.undo();
    EXPECT_EQ(model.markup().drawings[1].text, "Caption");
}

TEST_F(CanvasModelTest, ChangingWordsToTheSameWordsIsNoStep)
{
    model.add(arrow({300, 300}, {500, 500}, "Caption"));
    const int steps = model.undoCount();
    model.editWords(0);
    // The words are compared after trimming, so the added spaces make no difference and no step is
    // recorded.
    model.setLabelText(" Caption ");
    model.finishLabel();
    EXPECT_EQ(model.undoCount(), steps);
    model.editWords(0);
    model.setLabelText("New words");
    // Opening another label applies the one being typed first.
    model.beginLabel({10, 10});
    EXPECT_EQ(model.markup().drawings[0].text, "New words");
    EXPECT_EQ(model.undoCount(), steps + 1);
    // A new label has no drawing yet and so no index. The field for existing words holds the index
    // of its drawing.
    EXPECT_EQ(model.label()->editingWords, std::nullopt);
}

// ---- animation

TEST_F(CanvasModelTest, BoxesAddedTogetherGrowInOneAfterAnother)
{
    model.add(
        {highlight({0, 0, 50, 50}), highlight({100, 0, 50, 50}), highlight({200, 0, 50, 50})});
    EXPECT_TRUE(model.tickerRunning());
    // The -1 is the default for a missing entry. An entry of 0.0 means the box is waiting or just
    // starting, while no entry means it is fully shown.
    EXPECT_EQ(model.markup().growth.value(0, -1), 0.0);
    EXPECT_EQ(model.markup().growth.value(2, -1), 0.0);

    struct Moment {
        double after;
        std::vector<double> growth; // -1: no entry, fully shown
    };
    // Each box starts 0.035 s after the one before and grows for 0.42 s, so at 0.2 s the three
    // have been growing for 0.2, 0.165 and 0.13 s.
    const double e1 = CanvasModel::growProgress(0.2);
    const double e2 = CanvasModel::growProgress(0.2 - 0.035);
    const double e3 = CanvasModel::growProgress(0.2 - 0.07);
    // At 0.02 s the second box has not begun. The boxes finish at 0.42, 0.035 + 0.42 = 0.455 and
    // 0.07 + 0.42 = 0.49 s, and a finished box loses its entry instead of staying at 1.
    const std::vector<Moment> moments = {
        {0.02, {CanvasModel::growProgress(0.02), 0, 0}},
        {0.2, {e1, e2, e3}},
        {0.4199,
            {CanvasModel::growProgress(0.4199), CanvasModel::growProgress(0.3849),
                CanvasModel::growProgress(0.3499)}},
        {0.42, {-1, CanvasModel::growProgress(0.385), CanvasModel::growProgress(0.35)}},
        {0.455, {-1, -1, CanvasModel::growProgress(0.385)}},
        {0.49, {-1, -1, -1}},
    };
    const double start = clock;
    for (const auto& m : moments) {
        clock = start + m.after;
        model.step();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(model.markup().growth.value(i, -1), m.growth[i], 1e-9)
                << "box " << i << " at " << m.after;
    }
    EXPECT_FALSE(model.tickerRunning());
}

TEST_F(CanvasModelTest, GrowProgressEasesOutCubically)
{
    EXPECT_EQ(CanvasModel::growProgress(-0.1), 0.0);
    EXPECT_EQ(CanvasModel::growProgress(0), 0.0);
    // Halfway through the 0.42 s half of the way remains, and 1 - 0.5 cubed is 0.875. Times before
    // the start and after the end are held at 0 and 1.
    EXPECT_NEAR(CanvasModel::growProgress(0.21), 1 - 0.125, 1e-12);
    EXPECT_EQ(CanvasModel::growProgress(0.42), 1.0);
    EXPECT_EQ(CanvasModel::growProgress(3), 1.0);
}

TEST_F(CanvasModelTest, DrawingsGrowInAndUndoShowsEverythingAtOnce)
{
    model.add(arrow({0, 0}, {100, 100}));
    EXPECT_EQ(model.markup().drawingGrowth.value(0, -1), 0.0);
    clock += 0.21;
    model.step();
    EXPECT_NEAR(model.markup().drawingGrowth.value(0, -1), 0.875, 1e-9);
    model.add({highlight({0, 0, 50, 50})});
    // Undoing the box also ends the arrow's grow-in, which was only halfway. The ticker is checked
    // after one more step, which finds nothing left to move.
    model.undo();
    EXPECT_TRUE(model.markup().growth.isEmpty());
    EXPECT_TRUE(model.markup().drawingGrowth.isEmpty());
    model.step();
    EXPECT_FALSE(model.tickerRunning());
}

TEST_F(CanvasModelTest, ReducedMotionShowsMarksAtOnceAndLightsNothing)
{
    // Set before the marks are added, since the model then creates no growth entries and has
    // nothing to tick for.
    still = true;
    model.add({highlight({0, 0, 50, 50})});
    model.add(arrow({0, 0}, {100, 100}));
    model.light({QRectF(0, 0, 10, 10)});
    EXPECT_FALSE(model.tickerRunning());
    EXPECT_TRUE(model.markup().growth.isEmpty());
    EXPECT_TRUE(model.markup().drawingGrowth.isEmpty());
    EXPECT_TRUE(model.litRects().empty());
}

TEST_F(CanvasModelTest, LightingLastsOnePointFourSecondsFromTheLatestLight)
{
    model.light({});
    EXPECT_FALSE(model.tickerRunning());
    model.light({QRectF(0, 0, 10, 10)});
    EXPECT_TRUE(model.tickerRunning());
    clock += 1.0;
    model.light({QRectF(20, 0, 10, 10)}); // restarts the time
    clock += 1.0;
    model.step();
    // This is 2 s after the first light but only 1 s after the second. One rectangle is left
    // because the second call replaced the first list and did not add to it.
    ASSERT_EQ(model.litRects().size(), 1u);
    EXPECT_EQ(model.litRects()[0], QRectF(20, 0, 10, 10));
    // Brings the time since the second light to 1.41 s, just past the limit of 1.4.
    clock += 0.41;
    model.step();
    EXPECT_TRUE(model.litRects().empty());
    EXPECT_FALSE(model.tickerRunning());
}

TEST_F(CanvasModelTest, FinishingMotionDuringAGrowInShowsEverythingAndStopsTheTicker)
{
    model.add({highlight({0, 0, 50, 50})});
    model.light({QRectF(0, 0, 10, 10)});
    clock += 0.1;
    model.step();
    // Only 0.1 s has passed, so both the grow-in and the light are still running. Unlike undo,
    // this stops the ticker itself, with no further step.
    model.finishMotion();
    EXPECT_TRUE(model.markup().growth.isEmpty());
    EXPECT_TRUE(model.litRects().empty());
    EXPECT_FALSE(model.tickerRunning());
}
