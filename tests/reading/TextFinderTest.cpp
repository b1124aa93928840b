#include "reading/TextFinder.h"

#include "reading/TextLineFake.h"

#include <gtest/gtest.h>

namespace ombrel::textfindertest {

using test::fakeLine;

const QSizeF page(1000, 800);

TEST(TextFinder, BoxesGrowByEightAndStayInsideThePicture)
{
    struct Case {
        const char* what;
        QRectF drawn;
        QRectF expected;
    };
    const Case cases[] = {
        {"inside", {100, 200, 300, 20}, {92, 192, 316, 36}},
        {"touching the left edge", {0, 200, 100, 20}, {0, 192, 108, 36}},
        {"touching the top and right edges", {900, 0, 100, 20}, {892, 0, 108, 28}},
        {"touching the bottom edge", {100, 790, 100, 10}, {92, 782, 116, 18}},
    };
    for (const Case& c : cases) {
        const auto line = fakeLine("0123456789", c.drawn, page);
        const auto box = TextFinder::rect({0, 10}, line, page);
        ASSERT_TRUE(box) << c.what;
        EXPECT_EQ(*box, c.expected) << c.what;
    }

    // A range inside the line: the fourth and fifth of ten characters 30 px wide each.
    const auto line = fakeLine("0123456789", {100, 200, 300, 20}, page);
    EXPECT_EQ(TextFinder::rect({3, 2}, line, page), QRectF(182, 192, 76, 36));
    EXPECT_EQ(TextFinder::rect({8, 5}, line, page), std::nullopt); // the recogniser has no box
    EXPECT_EQ(TextFinder::rect({0, 1}, TextFinder::Line {"x", nullptr}, page), std::nullopt);
}

TEST(TextFinder, PlainTextReadsColumnsRowsAndLooseLabelsInOrder)
{
    struct Case {
        const char* what;
        std::vector<TextFinder::Line> lines;
        QString expected;
    };
    const auto line = [](const char* text, double x, double y, double w = 200) {
        return fakeLine(QString::fromUtf8(text), {x, y, w, 20}, page);
    };
    const std::vector<Case> cases = {
        {"two labels side by side and nothing else: one row",
            {line("Right", 400, 100, 80), line("Left", 100, 102, 80)}, "Left  Right"},
        {"two columns of three lines: left column, blank line, right column",
            {line("b1", 500, 100), line("a1", 100, 100), line("a2", 100, 130), line("b2", 500, 130),
                line("a3", 100, 160), line("b3", 500, 160)},
            "a1\na2\na3\n\nb1\nb2\nb3"},
        {"a heading across both columns makes them one: lines side by side share a row",
            {line("Heading", 100, 50, 600), line("a1", 100, 100), line("b1", 500, 100),
                line("a2", 100, 130), line("b2", 500, 130)},
            "Heading\na1  b1\na2  b2"},
        {"a lone caption on a column's row joins that column",
            {line("a1", 100, 100), line("a2", 100, 130), line("a3", 100, 160),
                line("note", 700, 131, 60)},
            "a1\na2  note\na3"},
        {"a lone caption on no column's row reads apart, placed by its left edge",
            {line("b1", 500, 100), line("b2", 500, 130), line("b3", 500, 130 + 30),
                line("aside", 100, 400, 60)},
            "aside\n\nb1\nb2\nb3"},
        {"lines below the least confidence are left out, a line at it is kept",
            {fakeLine("faint", {100, 100, 100, 20}, page, 0.2f),
                fakeLine("kept", {100, 130, 100, 20}, page, 0.25f)},
            "kept"},
        {"no lines", {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextFinder::plainText(c.lines, page), c.expected) << c.what;
}

TEST(TextFinder, WithinKeepsLinesWhoseCentreIsInside)
{
    const std::vector<TextFinder::Line> lines {
        fakeLine("top", {100, 100, 200, 20}, page),
        fakeLine("faint", {100, 300, 200, 20}, page, 0.2f),
        fakeLine("bottom", {100, 500, 200, 20}, page),
    };
    // The first line's grown box is (92, 92, 216, 36): its centre (200, 110).
    EXPECT_EQ(TextFinder::plainText(lines, page, QRectF(0, 0, 1000, 400)), "top");
    EXPECT_EQ(TextFinder::lineRects(lines, page, QRectF(0, 0, 1000, 400)),
        std::vector<QRectF>({{92, 92, 216, 36}, {92, 292, 216, 36}}));
    // Centre on the rectangle's left or top edge is inside, on its right or bottom edge outside.
    EXPECT_EQ(TextFinder::lineRects(lines, page, QRectF(200, 110, 10, 10)).size(), 1u);
    EXPECT_EQ(TextFinder::lineRects(lines, page, QRectF(190, 100, 10, 10)).size(), 0u);
    // A faint line has no place in the text but still has its box.
    EXPECT_EQ(TextFinder::lineRects(lines, page).size(), 3u);
    EXPECT_EQ(TextFinder::plainText(lines, page, QRectF(600, 600, 50, 50)), "");
    EXPECT_TRUE(TextFinder::lineRects(lines, page, QRectF(600, 600, 50, 50)).empty());
}

TEST(TextFinder, OnlyACarefulReadThatFindsNothingTriesTheQuickLevel)
{
    struct Case {
        bool careful;
        bool textInPicture;
        std::vector<bool> passes;
        size_t lines;
    };
    const Case cases[] = {
        {true, false, {true, false}, 0},
        {false, false, {false}, 0},
        {true, true, {true}, 1},
    };
    for (const Case& c : cases) {
        std::vector<bool> passes;
        const auto pass = [&](const QImage&, bool careful) {
            passes.push_back(careful);
            std::vector<TextFinder::Line> lines;
            if (c.textInPicture)
                lines.push_back(fakeLine("text", {0, 0, 10, 10}, page));
            return lines;
        };
        EXPECT_EQ(TextFinder::read(QImage(), c.careful, pass).size(), c.lines);
        EXPECT_EQ(passes, c.passes);
    }
}

TEST(TextFinder, AStoppedReadRunsNoFurtherPass)
{
    struct Case {
        const char* name;
        bool stoppedBefore; // else stopped while the careful pass runs
        std::vector<bool> passes;
    };
    const Case cases[] = {
        {"stopped before it began", true, {}},
        {"stopped during the careful pass", false, {true}},
    };
    for (const Case& c : cases) {
        bool stop = c.stoppedBefore;
        std::vector<bool> passes;
        const auto pass = [&](const QImage&, bool careful) {
            passes.push_back(careful);
            stop = true;
            return std::vector<TextFinder::Line> {};
        };
        EXPECT_TRUE(TextFinder::read(QImage(), true, pass, [&] { return stop; }).empty()) << c.name;
        EXPECT_EQ(passes, c.passes) << c.name;
    }
}

} // namespace ombrel::textfindertest
