/*
 * Works out where the band behind a hovered element's name goes, as arithmetic on rectangles
 * alone.
 */
#include "markup/canvas/CanvasPlacement.h"

#include <algorithm>

namespace ombrel::CanvasPlacement {

QRectF hoverLabel(
    const QRectF& element, const QRectF& shown, double pictureWidth, QSizeF text, double margin)
{
    const double p = margin;
    // Text 20 high with margin 6 over an element at 50 gives y 18; the band ends at 44, a gap of
    // 6.
    double y = element.top() - text.height() - 2 * p;
    if (y < shown.top())
        y = std::min(shown.bottom() - text.height() - p, element.bottom());
    const double width = std::min(pictureWidth, text.width() + 2 * p);
    const double x = std::min(shown.right() - width, element.left());
    return {x, y, width, text.height() + p};
}

} // namespace ombrel::CanvasPlacement
