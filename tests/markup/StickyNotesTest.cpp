#include "markup/MarkupNotes.h"

#include "platform/Defaults.h"

#include "support/MarkupTestSupport.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

Markup::Box noteBox(QRectF rect, QString note = QStringLiteral("A note"), bool hides = false)
{
    Markup::Box b;
    b.rect = rect;
    b.note = note;
    b.hides = hides;
    return b;
}

QString heading(const Markup& markup, int index)
{
    const auto text = marknotes::noteText(markup, markup.boxes[size_t(index)], NoteLook::sticky, 0);
    return text.empty() ? QString() : text.front().runs.front().text;
}

class StickyNotesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Defaults::standard().clear();
        NoteLook::setCurrent(NoteLook::sticky);
    }
};

} // namespace

TEST_F(StickyNotesTest, ListLookPlacesNoNotes)
{
    NoteLook::setCurrent(NoteLook::list);
    Markup markup(test::filledPicture(1000, 700), QImage());
    markup.boxes = {noteBox({100, 100, 100, 100})};
    EXPECT_TRUE(markup.noteFrames().isEmpty());
    EXPECT_FALSE(markup.note({300, 150}));
    EXPECT_FALSE(markup.noteTypingRect(0));
}

TEST_F(StickyNotesTest, NoteGoesRightThenLeftAndTiesKeepTheEarlierPlace)
{
    Markup markup(test::filledPicture(1320, 900), QImage());
    const qreal u = markup.noteUnit();
    ASSERT_EQ(u, 20);
    const qreal width = std::min(1320 * 0.5, std::max(220.0, 13 * u));

    // Room on the right: right of the box, tops aligned, 1.4u away.
    markup.boxes = {noteBox({400, 300, 200, 100})};
    QRectF frame = markup.noteFrames().value(0);
    EXPECT_EQ(frame.topLeft(), QPointF(600 + 1.4 * u, 300));
    EXPECT_EQ(frame.width(), width);
    EXPECT_GE(frame.height(), 6 * u);

    // Touching the right edge: the right place is pushed back over the box and loses to the
    // left of it.
    markup.boxes = {noteBox({1100, 300, 220, 100})};
    frame = markup.noteFrames().value(0);
    EXPECT_EQ(frame.topLeft(), QPointF(1100 - 1.4 * u - width, 300));

    // A full-height box between two thin boxes that cover its right and left places equally
    // (every other place covers the box itself): ties keep the right.
    markup.boxes = {noteBox({500, 0, 100, 900}), noteBox({700, 0, 20, 900}, QString()),
        noteBox({300, 0, 20, 900}, QString())};
    frame = markup.noteFrames().value(0);
    EXPECT_EQ(frame.topLeft(), QPointF(600 + 1.4 * u, 0.5 * u));
    EXPECT_FALSE(markup.noteFrames().contains(1)) << "no note, no frame";
}

TEST_F(StickyNotesTest, DraggedNotesStayPutAndOthersAvoidThem)
{
    Markup markup(test::filledPicture(1320, 900), QImage());
    const qreal u = markup.noteUnit();
    markup.boxes = {noteBox({100, 100, 100, 100}), noteBox({400, 300, 200, 100})};
    markup.boxes[0].notePosition = QPointF(600 + 1.4 * u, 250); // partly over the second's place
    const auto frames = markup.noteFrames();
    EXPECT_EQ(frames.value(0).topLeft(), QPointF(600 + 1.4 * u, 250));
    EXPECT_FALSE(frames.value(1).intersects(frames.value(0)));
    // Placed outside the picture it stays outside.
    markup.boxes[0].notePosition = QPointF(-100, -50);
    EXPECT_EQ(markup.noteFrames().value(0).topLeft(), QPointF(-100, -50));

    // Overlapping notes: the one painted last (higher index) answers.
    markup.boxes[0].notePosition = QPointF(10, 10);
    markup.boxes[1].notePosition = QPointF(60, 60);
    EXPECT_EQ(markup.note({100, 100}), 1);
    EXPECT_EQ(markup.note({20, 20}), 0);
    EXPECT_FALSE(markup.note({1300, 880}));
}

TEST_F(StickyNotesTest, NoteWidthAndUnitFollowTheNoteCount)
{
    Markup markup(test::filledPicture(2640, 1600), QImage());
    EXPECT_EQ(markup.noteUnit(), 40);
    // Six notes: 30 % of the kept width, capped at max(220, 13u).
    for (int i = 0; i < 6; ++i)
        markup.boxes.push_back(noteBox({100.0 + 400 * i, 700, 80, 80}));
    const qreal u = markup.noteUnit();
    EXPECT_NEAR(u, 40 * (1 - 0.07 * 3), 1e-9);
    for (const QRectF& frame : markup.noteFrames())
        EXPECT_EQ(frame.width(), std::min(2640 * 0.3, std::max(220.0, 13 * u)));

    // Blank notes and element-only boxes count toward the unit but get no frame.
    Markup counted(test::filledPicture(1320, 900), QImage());
    counted.boxes = {noteBox({0, 0, 10, 10}), noteBox({20, 0, 10, 10}), noteBox({40, 0, 10, 10}),
        noteBox({60, 0, 10, 10}, QStringLiteral("   ")), noteBox({80, 0, 10, 10}, QString()),
        noteBox({99, 0, 10, 10}, QString(), true)};
    counted.boxes[4].element = QStringLiteral("Link “Home”");
    EXPECT_NEAR(counted.noteUnit(), 20 * (1 - 0.07 * 2), 1e-9);
    EXPECT_EQ(counted.noteFrames().size(), 3);

    // A fixed comment size scales the unit instead.
    MarkStyle::setSizeName(QStringLiteral("Large"));
    EXPECT_NEAR(counted.noteUnit(), 20 * 1.3, 1e-9);
}

TEST_F(StickyNotesTest, EditedEmptyNoteGetsAFrameForTyping)
{
    Markup markup(test::filledPicture(1320, 900), QImage());
    markup.boxes = {noteBox({400, 300, 200, 100}, QString()), noteBox({50, 50, 40, 40}, "x", true)};
    const qreal u = markup.noteUnit();
    EXPECT_TRUE(markup.noteFrames().isEmpty());
    const QRectF frame = markup.noteFrames(0).value(0);
    EXPECT_EQ(frame.height(), 6 * u);
    const auto typing = markup.noteTypingRect(0);
    ASSERT_TRUE(typing);
    EXPECT_EQ(*typing, frame.adjusted(0.76 * u, 0.665 * u, -0.76 * u, -0.665 * u));
    EXPECT_FALSE(markup.noteTypingRect(1)) << "hidden areas never get notes";
    EXPECT_FALSE(markup.noteTypingRect(7));

    NoteLook::setCurrent(NoteLook::glass);
    EXPECT_EQ(markup.noteFrames(0).value(0).height(), 3.2 * u);
    EXPECT_EQ(markup.noteInk(0), QColor(Qt::white));
    NoteLook::setCurrent(NoteLook::sticky);
    markup.boxes[0].paper = 3;
    EXPECT_EQ(markup.noteInk(0), NotePaper::colors()[3].ink);
}

TEST_F(StickyNotesTest, TwinBoxesShareTheFirstNumber)
{
    Markup markup(test::filledPicture(800, 600), QImage());
    markup.boxes = {noteBox({0, 0, 5, 5}, {}, true), noteBox({10, 10, 50, 50}),
        noteBox({100, 100, 30, 30}), noteBox({10, 10, 50, 50})};
    EXPECT_EQ(heading(markup, 1), QStringLiteral("NOTE 1"));
    EXPECT_EQ(heading(markup, 2), QStringLiteral("NOTE 2"));
    EXPECT_EQ(heading(markup, 3), QStringLiteral("NOTE 1"));
}

TEST_F(StickyNotesTest, TiltAndPinFollowTheBoxIndex)
{
    EXPECT_EQ(marknotes::tilt(7), -0.6);
    EXPECT_EQ(marknotes::pin(7), QColor::fromRgbF(0.91f, 0.62f, 0.10f));
    EXPECT_EQ(marknotes::tilt(3), 1.6);
    EXPECT_EQ(marknotes::tilt(0), -1.4);
}

TEST_F(StickyNotesTest, ReadingOrderPutsRowsLeftToRight)
{
    Markup markup(test::filledPicture(1000, 500), QImage()); // tolerance max(20, 30) = 30
    markup.boxes = {noteBox({600, 100, 50, 50}, QStringLiteral("  2)  second   step ")),
        noteBox({10, 10, 30, 30}, QStringLiteral("hidden"), true),
        noteBox({100, 120, 50, 50}, QStringLiteral("first")),
        noteBox({50, 300, 50, 50}, QStringLiteral("3. last"))};
    const auto ordered = markup.organisedBoxes();
    ASSERT_EQ(ordered.size(), 4u);
    EXPECT_TRUE(ordered[0].hides);
    // Within the tolerance the left box comes first although it is lower.
    EXPECT_EQ(ordered[1].note, QStringLiteral("First"));
    EXPECT_EQ(ordered[2].note, QStringLiteral("Second step"));
    EXPECT_EQ(ordered[3].note, QStringLiteral("Last"));
    EXPECT_EQ(ordered[0].note, QStringLiteral("hidden")) << "hidden notes are kept as written";
}

TEST_F(StickyNotesTest, ReadingOrderOfAChainOfRowsIsWellDefined)
{
    // Tops 0, 20, 40 with lefts 100, 50, 0: compared pair by pair, A < C (rows), B < A and
    // C < B (columns), a cycle. The order must still be a permutation, the same every time.
    Markup markup(test::filledPicture(1000, 500), QImage());
    markup.boxes = {noteBox({100, 0, 10, 10}, "A"), noteBox({50, 20, 10, 10}, "B"),
        noteBox({0, 40, 10, 10}, "C")};
    const auto first = markup.organisedBoxes();
    QStringList notes;
    for (const auto& b : first)
        notes << b.note;
    notes.sort();
    EXPECT_EQ(notes, (QStringList {"A", "B", "C"}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(markup.organisedBoxes(), first);
    // Many boxes on a staircase must not upset the sort.
    markup.boxes.clear();
    for (int i = 0; i < 300; ++i)
        markup.boxes.push_back(noteBox({qreal((i * 37) % 900), qreal(i % 40) * 12, 10, 10}));
    EXPECT_EQ(markup.organisedBoxes().size(), 300u);
}
