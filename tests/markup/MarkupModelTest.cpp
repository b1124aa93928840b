/*
 * Tests the parts of a markup that can be checked as plain values, then the blurred copy that
 * covers hidden areas. The first group covers box numbers, what counts as a mark, the page
 * address, colours and the dragging of box edges. The second follows the copy from the choice of
 * block size, through the cache of area copies, to the pixels, which are compared with a slow
 * reference built inside the test. Sharing is checked through QImage::cacheKey(), which is equal
 * when two images share the same data.
 */
#include "markup/HiddenAreaCopy.h"
#include "markup/Markup.h"

#include "support/MarkupTestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace ombrel;

namespace {

} // namespace

TEST(MarkupModel, NumbersCountHighlightBoxesOnly)
{
    Markup markup(test::filledPicture(200, 100), QImage());
    markup.boxes = {test::markBox({0, 0, 10, 10}), test::markBox({0, 0, 10, 10}, true),
        test::markBox({0, 0, 10, 10}), test::markBox({0, 0, 10, 10}),
        test::markBox({5, 5, 10, 10}, true)};
    std::vector<int> numbers;
    for (int i = 0; i < int(markup.boxes.size()); ++i)
        numbers.push_back(markup.number(i));
    // A hidden box takes no number of its own but reports the count of highlights before it:
    // highlight 1, hidden 1, highlights 2 and 3, hidden 3.
    EXPECT_EQ(numbers, (std::vector<int> {1, 1, 2, 3, 3}));
}

TEST(MarkupModel, WhatCountsAsMarked)
{
    Markup markup(test::filledPicture(50, 50), QImage());
    EXPECT_FALSE(markup.hasAnnotations());
    markup.links = {{QStringLiteral("https://example.org"), true}};
    EXPECT_FALSE(markup.hasAnnotations()) << "a page link alone is not a mark";
    markup.comment = QStringLiteral("  \n\t ");
    EXPECT_FALSE(markup.hasAnnotations()) << "blank comment";
    markup.crop = QRectF(1, 1, 10, 10);
    EXPECT_TRUE(markup.hasAnnotations()) << "a crop alone is a mark";
    // The crop counts as a mark by itself, so it must go before the arrow can be tested alone.
    markup.crop.reset();
    markup.drawings.push_back({Markup::Drawing::Kind::arrow, {0, 0}, {5, 5}, {}, {}});
    EXPECT_TRUE(markup.hasAnnotations());
}

TEST(MarkupModel, AddressIsFirstIncludedLink)
{
    Markup markup;
    markup.links
        = {{QStringLiteral("a"), false}, {QStringLiteral("b"), true}, {QStringLiteral("c"), true}};
    // "a" comes first but is not included, so it is passed over.
    EXPECT_EQ(markup.address(), QStringLiteral("b"));
    // Setting an address replaces the whole list, including the links that were not included.
    // Setting nullopt empties it.
    markup.setAddress(QStringLiteral("c"));
    ASSERT_EQ(markup.links.size(), 1u);
    EXPECT_EQ(markup.links[0], (Markup::PageLink {QStringLiteral("c"), true}));
    markup.setAddress(std::nullopt);
    EXPECT_TRUE(markup.links.empty());
    EXPECT_EQ(markup.address(), std::nullopt);
}

TEST(MarkupModel, KeptRectIsCropOrWholePicture)
{
    Markup markup(test::filledPicture(300, 200), QImage());
    EXPECT_EQ(markup.keptRect(), QRectF(0, 0, 300, 200));
    markup.crop = QRectF(10, 20, 30, 40);
    EXPECT_EQ(markup.keptRect(), QRectF(10, 20, 30, 40));
}

TEST(MarkupModel, TintFallsBackToMarkupColour)
{
    Markup markup;
    markup.color = QColor(1, 2, 3);
    EXPECT_EQ(markup.ink(std::nullopt), QColor(1, 2, 3));
    // A tint name the palette does not know acts like no tint at all.
    EXPECT_EQ(markup.ink(QStringLiteral("Mauve")), QColor(1, 2, 3));
    EXPECT_EQ(markup.ink(QStringLiteral("Green")), HighlightPalette::color("Green"));
}

TEST(BoxEdgesTest, DragsKeepBoundsAndMinimumSize)
{
    const QRectF bounds(0, 0, 500, 400);
    struct Case {
        const char* what;
        int edges;
        QRectF rect;
        qreal dx, dy;
        QRectF expected;
    };
    // An edges value of 0 moves the whole box and keeps its size. In the first case the left edge
    // would go to 195, but the right edge stays at 200 and 12 must remain, so it stops at 188. A
    // box 600 wide in bounds of 500 ends at 500 - 600 = -100. In the last case the minimum width
    // takes the right edge to 507, past the bounds at 500.
    const Case cases[] = {
        {"left edge past the right keeps 12", BoxEdges::left, {100, 100, 100, 50}, 95, 0,
            {188, 100, 12, 50}},
        {"right edge past the left keeps 12", BoxEdges::right, {100, 100, 100, 50}, -200, 0,
            {100, 100, 12, 50}},
        {"top edge stops at the bounds", BoxEdges::top, {100, 100, 100, 50}, 0, -300,
            {100, 0, 100, 150}},
        {"bottom edge stops at the bounds", BoxEdges::bottom, {100, 100, 100, 50}, 0, 900,
            {100, 100, 100, 300}},
        {"corner moves two edges", BoxEdges::right | BoxEdges::bottom, {100, 100, 100, 50}, 10, 20,
            {100, 100, 110, 70}},
        {"move stops at the left bounds", 0, {100, 100, 100, 50}, -500, 0, {0, 100, 100, 50}},
        {"move stops at the bottom right", 0, {100, 100, 100, 50}, 900, 900, {400, 350, 100, 50}},
        {"box wider than the bounds aligns right", 0, {0, 0, 600, 50}, -10, 0, {-100, 0, 600, 50}},
        {"minimum wins over the bounds", BoxEdges::right, {495, 0, 5, 50}, -10, 0,
            {495, 0, 12, 50}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BoxEdges::apply(BoxEdges(c.edges), c.rect, c.dx, c.dy, bounds), c.expected)
            << c.what;
    }
}

TEST(HiddenAreaCopyTest, BlockSizeFollowsWidth)
{
    // Both results fit a seventieth of the width with a floor of 18: 1000 / 70 is about 14.3 and
    // gives 18, while 2100 / 70 gives 30.
    EXPECT_DOUBLE_EQ(hiddenarea::blockSize(1000), 18.0);
    EXPECT_DOUBLE_EQ(hiddenarea::blockSize(2100), 30.0);
    EXPECT_DOUBLE_EQ(0.6 * hiddenarea::blockSize(2100), 18.0);
}

// An area fitted around large text gets blocks of half its shorter side; small areas keep the
// picture's own block, which is already larger than their text.
TEST(HiddenAreaCopyTest, LargeAreasTakeBlocksFromTheirOwnSize)
{
    struct Case {
        int width;
        QRectF area;
        qreal block;
    };
    // The larger of the two blocks wins. For 300x20 half the shorter side is 10, so the picture's
    // 18 stays; for 320x150 it is 75 and replaces the picture's block. The 90x600 case shows that
    // the shorter side may be the width.
    const Case cases[] = {
        {1000, {0, 0, 300, 20}, 18.0},
        {2100, {50, 50, 400, 40}, 30.0},
        {1800, {10, 10, 320, 150}, 75.0},
        {800, {0, 0, 90, 600}, 45.0},
        {3000, {0, 0, 1000, 240}, 120.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(hiddenarea::blockSize(c.width, c.area), c.block)
            << c.width << " " << c.area.width() << "x" << c.area.height();
}

// An area's own copy is made once and shared by every copy of the markup, cut to the picture,
// and holds only the area's own colours.
TEST(HiddenAreaCopyTest, AreaCopiesAreMadeOnceFromTheAreaAlone)
{
    QImage picture = test::filledPicture(400, 300, QColor(200, 20, 20));
    {
        // The inner scope ends the painter before the picture is read.
        QPainter painter(&picture);
        painter.fillRect(QRect(100, 100, 150, 120), QColor(20, 20, 200));
    }
    hiddenarea::AreaCopies copies;
    // The area runs from 100.4 to 249.6 across and is brought to the whole pixels 100 to 250,
    // hence a width of 150.
    const QImage first = copies.copy(picture, QRectF(100.4, 100, 149.2, 120));
    ASSERT_EQ(first.size(), QSize(150, 120));
    EXPECT_EQ(first.pixelColor(0, 0), QColor(20, 20, 200)) << "nothing from outside the area";
    // The same whole pixels must find the copy already made, although the fractional rectangle was
    // different.
    EXPECT_EQ(copies.copy(picture, QRectF(100, 100, 150, 120)).cacheKey(), first.cacheKey());
    // Only 50 pixels are left to the right of 350 and below 250 in a 400x300 picture. An area
    // wholly outside gives a null image.
    EXPECT_EQ(copies.copy(picture, QRectF(350, 250, 200, 200)).size(), QSize(50, 50));
    EXPECT_TRUE(copies.copy(picture, QRectF(500, 500, 80, 80)).isNull());
}

TEST(HiddenAreaCopyTest, HidesDetailAndKeepsSize)
{
    // A one-pixel checkerboard: any detail that survives shows as neighbouring pixels that
    // differ; a flat colour stays that colour.
    QImage checker(240, 160, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < checker.height(); ++y)
        for (int x = 0; x < checker.width(); ++x)
            checker.setPixel(x, y, (x + y) % 2 ? 0xFF000000 : 0xFFFFFFFF);
    const QImage blurred = hiddenarea::make(checker);
    ASSERT_EQ(blurred.size(), checker.size());
    // Black and white in equal parts average 127.5. The corners are included because a blur that
    // took in clear pixels from beyond the edge would lower the alpha there.
    for (QPoint p : {QPoint(0, 0), QPoint(120, 80), QPoint(239, 159), QPoint(17, 3)}) {
        const QColor c = blurred.pixelColor(p);
        EXPECT_NEAR(c.red(), 127, 2) << p.x() << "," << p.y();
        EXPECT_EQ(c.alpha(), 255);
    }
    const QImage flat = hiddenarea::make(test::filledPicture(100, 70, QColor(10, 200, 30)));
    EXPECT_EQ(flat.pixelColor(50, 35), QColor(10, 200, 30));
    EXPECT_EQ(flat.pixelColor(0, 69), QColor(10, 200, 30));
    EXPECT_TRUE(hiddenarea::make(QImage()).isNull());
}

// The copy against the plain way of making it: the mean of every block, then a Gaussian of
// 0.6 blocks with the edges repeating, in double precision. Sharp colour bars, a half-clear
// corner and a width that leaves a last pixel outside the vector steps.
TEST(HiddenAreaCopyTest, MatchesPlainPixellationAndGaussianBlur)
{
    const int width = 301, height = 203;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int alpha = x < 90 && y < 70 ? 120 : 255;
            const QColor colour = QColor::fromHsv((x / 7 * 40 + y / 11 * 25) % 360, 230, 250);
            // setPixel() stores the value as it is in this format, so the colour has to be
            // premultiplied first.
            image.setPixel(
                x, y, qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), alpha)));
        }
    }
    const QImage copy = hiddenarea::make(image);
    ASSERT_EQ(copy.size(), image.size());

    const double block = hiddenarea::blockSize(width);
    const double sigma = 0.6 * block;
    const int columns = int(std::ceil(width / block)), rows = int(std::ceil(height / block));
    // A pixel belongs to the block that holds its centre. With blocks of 18, pixel 17 gives 17.5 /
    // 18 and falls in block 0, and pixel 18 falls in block 1. The upper limit keeps the index
    // inside the sums.
    auto blockOf
        = [block](int p, int blocks) { return std::min(int((p + 0.5) / block), blocks - 1); };
    std::vector<double> sums(size_t(columns * rows * 4)), counts(size_t(columns * rows));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int b = blockOf(y, rows) * columns + blockOf(x, columns);
            // The channels are averaged in premultiplied form, so clear pixels weigh less in the
            // colour.
            const QRgb px = image.pixel(x, y);
            const int channels[] = {qRed(px), qGreen(px), qBlue(px), qAlpha(px)};
            for (int c = 0; c < 4; ++c)
                sums[size_t(b * 4 + c)] += channels[c];
            counts[size_t(b)] += 1;
        }
    }
    // Coordinates beyond the picture read the nearest edge pixel, which is how the edges repeat.
    auto pixellated = [&](int x, int y, int c) {
        const int b = blockOf(std::clamp(y, 0, height - 1), rows) * columns
            + blockOf(std::clamp(x, 0, width - 1), columns);
        return sums[size_t(b * 4 + c)] / counts[size_t(b)];
    };
    // Four sigma on either side leaves out a negligible part of the curve. A block of 18 gives a
    // sigma of 10.8, a reach of 44 and 89 weights.
    const int reach = int(std::ceil(4 * sigma));
    std::vector<double> kernel(size_t(2 * reach + 1));
    double total = 0;
    for (int d = -reach; d <= reach; ++d)
        total += kernel[size_t(d + reach)] = std::exp(-d * d / (2 * sigma * sigma));
    // The weights must add up to 1, or the blur would brighten or darken flat colour.
    for (double& k : kernel)
        k /= total;
    // A Gaussian can be applied along rows and then along columns with the same result as in two
    // dimensions. The first pass is kept unrounded so that the comparison below carries a single
    // rounding.
    std::vector<double> across(size_t(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                double v = 0;
                for (int d = -reach; d <= reach; ++d)
                    v += kernel[size_t(d + reach)] * pixellated(x + d, y, c);
                across[size_t((y * width + x) * 4 + c)] = v;
            }
    int worst = 0;
    QPoint worstAt;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb px = copy.pixel(x, y);
            const int got[] = {qRed(px), qGreen(px), qBlue(px), qAlpha(px)};
            for (int c = 0; c < 4; ++c) {
                double v = 0;
                for (int d = -reach; d <= reach; ++d)
                    v += kernel[size_t(d + reach)]
                        * across[size_t((std::clamp(y + d, 0, height - 1) * width + x) * 4 + c)];
                // Just the largest difference is kept, so a mismatch gives one message with its
                // place instead of one for each pixel.
                const int off = std::abs(got[c] - int(std::lround(v)));
                if (off > worst) {
                    worst = off;
                    worstAt = QPoint(x, y);
                }
            }
            // In a premultiplied image a colour channel may not exceed alpha, and rounding the
            // channels separately could break that in the half-clear corner.
            EXPECT_LE(qRed(px), qAlpha(px));
        }
    EXPECT_LE(worst, 2) << "at " << worstAt.x() << "," << worstAt.y();
}

TEST(HiddenAreaCopyTest, CopiesOfAMarkupShareOneBlurredPicture)
{
    const Markup markup(test::filledPicture(120, 80));
    ASSERT_FALSE(markup.blurred().isNull());
    const Markup copy = markup;
    // Equal keys show that copying a markup shares the blurred picture instead of making another.
    EXPECT_EQ(copy.blurred().cacheKey(), markup.blurred().cacheKey());
}
