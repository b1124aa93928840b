#include "markup/canvas/CanvasMapping.h"

#include <algorithm>
#include <cmath>

namespace ombrel {

QRectF CanvasMapping::toView(const QRectF& picture) const
{
    return {toView(picture.topLeft()), picture.size() * scale};
}

QPointF CanvasMapping::imagePoint(QPointF view) const
{
    const QPointF q = toPicture(view);
    return {std::clamp(q.x(), base.left(), std::max(base.left(), base.right())),
        std::clamp(q.y(), base.top(), std::max(base.top(), base.bottom()))};
}

double CanvasMapping::pixels(double points) const
{
    return points / std::max(0.001, scale);
}

double CanvasMapping::backdropPad(QSizeF view)
{
    // std::round rounds halves away from zero.
    return std::round(std::min(view.width(), view.height()) * 0.07);
}

CanvasMapping CanvasMapping::fit(const Layout& layout, double zoom, std::optional<QPointF> focus)
{
    const double pad = layout.backdrop ? backdropPad(layout.view) : 0;
    const double availableW
        = std::max(1.0, layout.view.width() - layout.insets.left - layout.insets.right - 2 * pad);
    const double availableH
        = std::max(1.0, layout.view.height() - layout.insets.top - layout.insets.bottom - 2 * pad);
    const double laidW = std::max(1.0, layout.laidOut.width());
    const double laidH = std::max(1.0, layout.laidOut.height());
    const double scale = std::min(availableW / laidW, availableH / laidH) * zoom;
    const double shownW = laidW * scale;
    const double shownH = laidH * scale;

    auto offset = [&](double available, double shown, std::optional<double> f) {
        if (f && shown > available)
            return std::min(std::max(available / 2 - *f * scale, available - shown), 0.0);
        return (available - shown) / 2;
    };
    const double dx = offset(availableW, shownW, focus ? std::optional(focus->x()) : std::nullopt);
    const double dy = offset(availableH, shownH, focus ? std::optional(focus->y()) : std::nullopt);

    CanvasMapping mapping;
    mapping.scale = scale;
    mapping.origin = {layout.insets.left + pad + dx, layout.insets.top + pad + dy};
    mapping.base = layout.base;
    return mapping;
}

} // namespace ombrel
