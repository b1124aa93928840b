#pragma once

#include <QRectF>
#include <QSizeF>

namespace ombrel {

// Where a side panel goes beside an anchor while staying inside an allowed area (normally the
// free part of a screen). Rectangles are in screen space with y growing upward: a rectangle's
// y() is its bottom edge and y() + height() its top. Pure functions.
class PanelPlacement {
public:
    // Left or right of the anchor, centred on it vertically, at most the area's height − 40
    // high and 20 points clear of the area's top and bottom.
    static QRectF frame(double width, double height, const QRectF& beside, const QRectF& in);
    // Above or below the anchor against the area's edge on the anchor's side; beside it (as
    // `frame`) when neither fits.
    static QRectF dockedFrame(
        QSizeF size, const QRectF& beside, const QRectF& in, double margin = 12);
};

} // namespace ombrel
