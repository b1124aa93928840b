#include "reading/ElementMap.h"

namespace ombrel {

std::optional<ScreenElement> ElementMap::element(
    QPointF point, const std::vector<ScreenElement>& elements)
{
    const ScreenElement* best = nullptr;
    double bestArea = 0;
    for (const auto& candidate : elements) {
        const QRectF& r = candidate.rect;
        // Half-open, like every rectangle test of the canvas: a shared edge belongs to one side.
        if (point.x() < r.left() || point.x() >= r.right() || point.y() < r.top()
            || point.y() >= r.bottom())
            continue;
        const double area = r.width() * r.height();
        if (!best || area < bestArea) {
            best = &candidate;
            bestArea = area;
        }
    }
    if (!best)
        return std::nullopt;
    return *best;
}

} // namespace ombrel
