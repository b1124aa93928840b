#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>

namespace ombrel {

class GlassPopover;

// The one enlarged preview of a page chip, shown above the chip (below it when there is no
// room) while the pointer rests on the chip. Lives for the rest of the run once made.
class ChipPreview {
public:
    static constexpr double width = 420;

    struct Placement {
        QRectF frame; // screen space (y up)
        bool above = true;
        bool operator==(const Placement&) const = default;
    };
    // Where the preview of a picture of that size goes for a chip at `chip` in the free area
    // `area` (both screen space): 420 wide, its height the picture's at that width within 120 to
    // 420, above the chip when the area has room, else below and never lower than 8 above the
    // area's bottom; kept 8 inside the area's sides.
    static Placement placement(QSizeF imageSize, const QRectF& chip, const QRectF& area);

    // `chip` in Qt's global coordinates; `level`: the level of the chip's window.
    static void show(const QImage& image, const QRect& chip, int level);
    static void hide();
    // The panel, once made; for tests.
    static GlassPopover* panel();
};

} // namespace ombrel
