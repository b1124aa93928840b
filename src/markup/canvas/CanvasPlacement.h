#pragma once

#include <QRectF>
#include <QSizeF>

namespace ombrel::CanvasPlacement {

// Where the name of the hovered screen element goes, in picture pixels: above the element
// with a gap, or below it when that would leave the shown area; never past the shown area's
// right edge. `text` is the measured name and `margin` the label's margin, both in pixels.
QRectF hoverLabel(
    const QRectF& element, const QRectF& shown, double pictureWidth, QSizeF text, double margin);

} // namespace ombrel::CanvasPlacement
