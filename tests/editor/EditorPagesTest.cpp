/*
 * Checks how the editor's set of pages removes, crops and organises, and how one undo and redo
 * serve both the set and the marks on a page. The fixture gives each test three pages with the
 * last one showing, and the tests act on the page that shows. A mark made after a change to the
 * set is undone before that change, and the message returned, or its absence, tells which kind of
 * step was taken.
 */
#include "EditorFakes.h"

#include "editor/EditorPages.h"
#include "markup/canvas/CanvasView.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// A box with hides set is a blurred area, which gets no tile when the page is cropped; without it
// the box is a highlight.
Markup::Box box(QRectF rect, bool hides = false, const QString& note = {})
{
    Markup::Box made;
    made.rect = rect;
    made.hides = hides;
    made.note = note;
    return made;
}

class EditorPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pages.onShown = [this](int index) { shownLog.push_back(index); };
        for (int i = 0; i < 3; ++i)
            pages.add(test::picture(), std::nullopt, true, false);
    }

    CapturePage* at(int index) { return pages.pages()[size_t(index)].get(); }

    std::shared_ptr<FakeReading> reading = std::make_shared<FakeReading>();
    FakeLibrary library;
    EditorPages pages {library.services(reading->readers()), false};
    std::vector<int> shownLog;
};

} // namespace

TEST_F(EditorPagesTest, RemovingTheLastOfThreeAndUndoBringsItBackThird)
{
    // The pointer is taken before the removal, since index 2 stops existing until undo; comparing
    // addresses later shows that the same page object returns, not a copy.
    CapturePage* third = at(2);
    ASSERT_EQ(pages.currentIndex(), 2);
    EXPECT_EQ(pages.removeCurrentPage(), "Screen removed. Undo brings it back.");
    EXPECT_EQ(pages.count(), 2);
    EXPECT_EQ(pages.currentIndex(), 1) << "the new last page is shown";
    EXPECT_FALSE(third->isInSet());
    EXPECT_TRUE(pages.canUndo());

    EXPECT_EQ(pages.undo(), std::nullopt) << "bringing a page back says nothing";
    ASSERT_EQ(pages.count(), 3);
    EXPECT_EQ(at(2), third);
    EXPECT_EQ(pages.currentIndex(), 2);
    EXPECT_TRUE(third->isInSet());
    EXPECT_FALSE(pages.removedPage());
}

TEST_F(EditorPagesTest, AMarkAfterRemovingIsUndoneBeforeThePageComesBack)
{
    pages.show(0);
    pages.removeCurrentPage();
    ASSERT_EQ(pages.count(), 2);
    // The mark goes on the page that took the removed one's place. It is now the newest step, so
    // the single undo below takes it back and leaves the count at 2.
    pages.canvas().add({box(QRectF(10, 10, 40, 30))});
    EXPECT_FALSE(pages.canBringBackPage());
    pages.undo();
    EXPECT_TRUE(pages.canvas().markup().boxes.empty());
    EXPECT_EQ(pages.count(), 2) << "the removed page stays removed";
}

TEST_F(EditorPagesTest, TheOnlyPageIsNeverRemoved)
{
    EditorPages single {library.services(reading->readers()), false};
    single.add(test::picture(), std::nullopt, true, false);
    EXPECT_EQ(single.removeCurrentPage(), std::nullopt);
    EXPECT_EQ(single.count(), 1);
    EXPECT_FALSE(single.removedPage());
}

TEST_F(EditorPagesTest, CropIntoTilesUndoAndRedo)
{
    pages.show(1);
    CapturePage* marked = at(1);
    // The blurred area stands between the two highlights, so a tile made for it, or notes shifted
    // by one, would show: three boxes must give two tiles, noted First and Second.
    marked->canvas().add({box(QRectF(10, 10, 60, 40), false, "First"),
        box(QRectF(100, 60, 50, 40), true), box(QRectF(120, 20, 80, 50), false, "Second")});
    marked->canvas().updateMarkup([](Markup& markup) {
        markup.comment = "How to sign in";
        markup.links = {{"https://example.org", true}};
    });

    EXPECT_EQ(pages.cropSelections(), "Cropped into tiles. Undo takes you back to your marks.");
    ASSERT_EQ(pages.count(), 4);
    EXPECT_EQ(pages.currentIndex(), 3);
    CapturePage& sheet = pages.page();
    EXPECT_EQ(sheet.tilesSource.get(), marked);
    EXPECT_FALSE(sheet.readsElements);
    EXPECT_FALSE(marked->isIncluded) << "the sheet goes out instead of the marked page";
    const Markup& tiles = sheet.canvas().markup();
    ASSERT_EQ(tiles.boxes.size(), 2u) << "one box per highlight box, none for the blur";
    EXPECT_EQ(tiles.boxes[0].note, "First");
    EXPECT_EQ(tiles.boxes[1].note, "Second");
    EXPECT_FALSE(tiles.boxes[0].hides);
    EXPECT_EQ(tiles.comment, "How to sign in");
    EXPECT_EQ(tiles.links, marked->canvas().markup().links);
    // With an undo step of its own, the sheet would lose a box on the first undo instead of giving
    // way to the marked page.
    EXPECT_EQ(sheet.canvas().undoCount(), 0) << "the sheet's boxes are no undo step";
    EXPECT_TRUE(pages.canUndo());

    EXPECT_EQ(pages.undo(), "Back to your marks. Redo makes the tiles again.");
    EXPECT_EQ(pages.count(), 3);
    EXPECT_EQ(&pages.page(), marked);
    EXPECT_TRUE(marked->isIncluded);
    EXPECT_TRUE(pages.canRedo());

    EXPECT_EQ(pages.redo(), "Cropped into tiles. Undo takes you back to your marks.");
    EXPECT_EQ(pages.count(), 4);
    EXPECT_EQ(pages.currentIndex(), 3) << "the new sheet goes at the end";
    EXPECT_EQ(pages.page().tilesSource.get(), marked);
    EXPECT_FALSE(marked->isIncluded);
    EXPECT_FALSE(pages.untiled());
}

TEST_F(EditorPagesTest, UndoOnAMarkedSheetUndoesTheMark)
{
    pages.canvas().add({box(QRectF(10, 10, 60, 40))});
    pages.cropSelections();
    CapturePage& sheet = pages.page();
    const size_t boxes = sheet.canvas().markup().boxes.size();
    sheet.canvas().add({box(QRectF(5, 5, 30, 30))});
    // The sheet has a mark of its own now, so undo has to take that back before the sheet itself
    // can go.
    EXPECT_FALSE(pages.canUntile());
    EXPECT_EQ(pages.undo(), std::nullopt);
    EXPECT_EQ(&pages.page(), &sheet) << "the sheet stays";
    EXPECT_EQ(sheet.canvas().markup().boxes.size(), boxes);
    EXPECT_EQ(pages.count(), 4);
}

TEST_F(EditorPagesTest, CropWithOnlyBlurredAreasDoesNothing)
{
    pages.canvas().add({box(QRectF(10, 10, 60, 40), true)});
    EXPECT_EQ(pages.cropSelections(), std::nullopt);
    EXPECT_EQ(pages.count(), 3);
    EXPECT_TRUE(pages.page().isIncluded);
}

TEST_F(EditorPagesTest, RemovingASheetSendsItsMarkedPageAgainAndUndoLeavesItOutAgain)
{
    CapturePage* marked = at(2);
    pages.canvas().add({box(QRectF(10, 10, 60, 40))});
    pages.cropSelections();
    ASSERT_FALSE(marked->isIncluded);
    // Cropping moved to the sheet, so this removes the sheet and not the page it came from. Undo
    // then has to do two things: bring back the sheet and leave the marked page out again.
    pages.removeCurrentPage();
    EXPECT_TRUE(marked->isIncluded);
    pages.undo();
    EXPECT_FALSE(marked->isIncluded);
    EXPECT_EQ(pages.page().tilesSource.get(), marked);
}

TEST_F(EditorPagesTest, OrganiseIsOneUndoStep)
{
    // The lower box is added first, at y 100, so the box at y 10 comes to the front only if they
    // are really sorted.
    pages.canvas().add({box(QRectF(100, 100, 20, 20)), box(QRectF(10, 10, 20, 20))});
    const int before = pages.canvas().undoCount();
    EXPECT_EQ(pages.organiseSteps(), "Organised top to bottom and renumbered. Undo puts it back.");
    EXPECT_EQ(pages.canvas().markup().boxes.front().rect, QRectF(10, 10, 20, 20));
    EXPECT_EQ(pages.canvas().undoCount(), before + 1);
}
