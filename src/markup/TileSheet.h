#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace ombrel {

// Lays the cut-outs of a page's highlight boxes on one sheet of cards.
class TileSheet {
public:
    struct Tile {
        QImage image; // the cut-out, in pixels
        int number = 0; // the box's badge number
        std::optional<QString> title; // the box's screen-element name
        QString note; // the box's note as written
    };

    struct Sheet {
        QImage image;
        // For each tile in order, where its picture sits on the sheet (sheet pixels, top-left
        // origin), so the caller can mark each tile on the new page.
        std::vector<QRectF> places;
    };

    // Nothing for no tiles or when the bitmap cannot be made.
    static std::optional<Sheet> render(const std::vector<Tile>& tiles);
};

} // namespace ombrel
