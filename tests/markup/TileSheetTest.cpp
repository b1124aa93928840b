/*
 * Renders sheets from plain coloured tiles and checks the image size and picture rectangles
 * against sums done by hand. The sums share one layout: 28 pixels around and between the cards,
 * and 20 pixels of card around a picture. A column step is therefore 740 + 40 + 28 = 808, and the
 * first picture starts at 28 + 20 = 48 both ways.
 */
#include "markup/TileSheet.h"

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

TileSheet::Tile tile(int width, int height, QColor color = Qt::red)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return TileSheet::Tile {image, 1, std::nullopt, {}};
}

} // namespace

TEST(TileSheetTest, OneTileWorkedExample)
{
    // The width limit of 740 decides here: the scale is 0.74, so 300 becomes 222. The sheet is
    // then 28 + 808 = 836 wide and 28 + 262 + 28 = 318 high.
    const auto sheet = TileSheet::render({tile(1000, 300)});
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->image.size(), QSize(836, 318));
    ASSERT_EQ(sheet->places.size(), 1u);
    EXPECT_EQ(sheet->places[0], QRectF(48, 48, 740, 222));
    EXPECT_EQ(sheet->image.pixelColor(400, 150), QColor(Qt::red));
    // The card's border around the picture, and the sheet around the card.
    EXPECT_NE(sheet->image.pixelColor(38, 150), QColor(Qt::red));
    EXPECT_NE(sheet->image.pixelColor(38, 150), sheet->image.pixelColor(10, 150));
}

TEST(TileSheetTest, TallPicturesAreCappedAndSmallOnesNeverEnlarged)
{
    const auto sheet = TileSheet::render({tile(400, 1500), tile(100, 50)});
    ASSERT_TRUE(sheet);
    EXPECT_NEAR(sheet->places[0].width(), 400 * 620.0 / 1500, 1e-9);
    EXPECT_EQ(sheet->places[0].height(), 620);
    // The small picture keeps its own size and sits at the top left of its cell instead of being
    // centred in it.
    EXPECT_EQ(sheet->places[1], QRectF(28 + 808 + 20, 48, 100, 50));
    // One row as tall as the tall cell (660), two columns.
    EXPECT_EQ(sheet->image.size(), QSize(2 * 808 + 28, 28 * 2 + 660));
}

TEST(TileSheetTest, ColumnsAndRowsFollowTheTileCount)
{
    struct Case {
        int tiles;
        QSize size; // of 100 x 100 tiles: cells 140 high
        QPointF lastPlace;
    };
    // Five tiles need three columns, so the fifth is second in the second row: x = 28 + 808 + 20 =
    // 856, y = 28 + 140 + 28 + 20 = 216.
    const Case cases[] = {
        {2, {2 * 808 + 28, 28 * 2 + 140}, {28 + 808 + 20, 48}},
        {3, {2 * 808 + 28, 28 * 3 + 280}, {48, 28 + 140 + 28 + 20}},
        {4, {2 * 808 + 28, 28 * 3 + 280}, {28 + 808 + 20, 28 + 140 + 28 + 20}},
        {5, {3 * 808 + 28, 28 * 3 + 280}, {28 + 808 + 20, 28 + 140 + 28 + 20}},
    };
    for (const Case& c : cases) {
        const auto sheet = TileSheet::render(std::vector<TileSheet::Tile>(c.tiles, tile(100, 100)));
        ASSERT_TRUE(sheet) << c.tiles;
        EXPECT_EQ(sheet->image.size(), c.size) << c.tiles;
        ASSERT_EQ(int(sheet->places.size()), c.tiles);
        EXPECT_EQ(sheet->places.back().topLeft(), c.lastPlace) << c.tiles;
    }
    EXPECT_FALSE(TileSheet::render({}));
    EXPECT_FALSE(TileSheet::render({TileSheet::Tile {}})) << "a tile without a picture";
}
