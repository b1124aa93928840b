/*
 * Lays pictures out on cards in a grid and returns the sheet with the rectangle each picture
 * takes. A first pass finds the height of every row, which must be known before the image can be
 * allocated; a second draws cards and pictures row by row. No tiles, one null tile or a failed
 * allocation gives nullopt for the whole sheet.
 */
#include "markup/TileSheet.h"

#include "markup/MarkColors.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ombrel {

namespace {

constexpr qreal gutter = 28;
// Equals `widest` plus a border on both sides; change one and the others must follow.
constexpr qreal cardWidth = 780;
constexpr qreal border = 20;
constexpr qreal widest = 740;
constexpr qreal tallest = 620;

// Fits the width without ever enlarging: 1480 wide gives 0.5, 300 wide gives 1. The width must not
// be 0, which render() ensures by turning null images away first.
qreal shrink(const QImage& image)
{
    return std::min(widest / image.width(), 1.0);
}

} // namespace

std::optional<TileSheet::Sheet> TileSheet::render(const std::vector<Tile>& tiles)
{
    if (tiles.empty())
        return std::nullopt;
    for (const Tile& tile : tiles) {
        if (tile.image.isNull())
            return std::nullopt;
    }
    const int count = int(tiles.size());
    // Five tiles make three columns and, rounded up, two rows.
    const int columns = count == 1 ? 1 : count <= 4 ? 2 : 3;
    const int rows = (count + columns - 1) / columns;
    std::vector<qreal> rowHeights(size_t(rows), 0);
    for (int i = 0; i < count; ++i) {
        const QImage& image = tiles[size_t(i)].image;
        const qreal cell = std::min(image.height() * shrink(image), tallest) + 2 * border;
        // The tallest cell sets the height of all cards in its row.
        rowHeights[size_t(i / columns)] = std::max(rowHeights[size_t(i / columns)], cell);
    }
    qreal height = gutter * (rows + 1);
    for (qreal row : rowHeights)
        height += row;
    const int sheetWidth = int(columns * (cardWidth + gutter) + gutter);
    QImage image(sheetWidth, int(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.fill(markcolors::onAccent());

    Sheet sheet;
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    qreal y = gutter;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int index = row * columns + column;
            if (index >= count)
                break;
            const QImage& picture = tiles[size_t(index)].image;
            const qreal x = gutter + (cardWidth + gutter) * column;
            QPainterPath card;
            card.addRoundedRect(QRectF(x, y, cardWidth, rowHeights[size_t(row)]), 20, 20);
            painter.fillPath(card, markcolors::panel2Dark());

            const qreal s = shrink(picture);
            QSizeF size(picture.width() * s, picture.height() * s);
            // Tall pictures shrink a second time with their proportions kept: 740 by 1240 becomes
            // 370 by 620.
            if (size.height() > tallest)
                size = QSizeF(size.width() * tallest / size.height(), tallest);
            const QRectF place(QPointF(x + border, y + border), size);
            QPainterPath rounded;
            rounded.addRoundedRect(place, 10, 10);
            painter.save();
            painter.setClipPath(rounded);
            painter.drawImage(place, picture);
            painter.restore();
            // In the order of the tiles and in sheet pixels, so places[i] belongs to tiles[i].
            sheet.places.push_back(place);
        }
        y += rowHeights[size_t(row)] + gutter;
    }
    painter.end();
    sheet.image = image;
    return sheet;
}

} // namespace ombrel
