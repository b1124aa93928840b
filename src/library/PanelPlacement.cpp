#include "library/PanelPlacement.h"

#include <algorithm>

namespace ombrel {

namespace {

double top(const QRectF& r)
{
    return r.y() + r.height();
}

} // namespace

QRectF PanelPlacement::frame(double width, double height, const QRectF& beside, const QRectF& in)
{
    const double h = std::min(in.height() - 40, height);
    double x = beside.center().x() > in.center().x() ? beside.x() - width - 12
                                                     : beside.x() + beside.width() + 12;
    double y = beside.center().y() - h / 2;
    // The upper limit wins when the area is too short for both.
    y = std::max(y, in.y() + 20);
    y = std::min(y, top(in) - h - 20);
    // The right limit wins when the window is wider than the area.
    x = std::max(x, in.x());
    x = std::min(x, in.x() + in.width() - width);
    return {x, y, width, h};
}

QRectF PanelPlacement::dockedFrame(
    QSizeF size, const QRectF& beside, const QRectF& in, double margin)
{
    const double w = std::min(in.width() - 2 * margin, size.width());
    const double h = std::min(in.height() - 2 * margin, size.height());
    const double x = beside.center().x() > in.center().x() ? in.x() + in.width() - w - margin
                                                           : in.x() + margin;
    if (top(in) >= top(beside) + margin + h)
        return {x, top(beside) + margin, w, h};
    if (beside.y() - margin - h >= in.y())
        return {x, beside.y() - margin - h, w, h};
    return frame(w, h, beside, in);
}

} // namespace ombrel
