#include "recording/ScreenRecorder.h"

#include <algorithm>
#include <cmath>

namespace ombrel {

QSize ScreenRecorder::outputSize(QSizeF points, double scale)
{
    const double longSide = std::max(points.width(), points.height());
    if (!(longSide > 0) || !(scale > 0))
        return {};
    const double s = std::min(maxEdge / longSide, scale);
    // A hair of slack, so that 1512 x (2560 / 1512) is 2560 and not 2559.999...
    const auto side = [s](double length) {
        const int whole = int(std::floor(length * s + 1e-6));
        return whole - whole % 2;
    };
    const QSize size(side(points.width()), side(points.height()));
    return size.width() >= 2 && size.height() >= 2 ? size : QSize();
}

} // namespace ombrel
