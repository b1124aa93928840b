/*
 * Works out how a picture is scaled and placed in the view, and converts points and lengths
 * between the two. fit() takes the free area from available(), the scale from baseScale() and then
 * one offset per axis. The resulting mapping is a plain value, so a change of view size, insets or
 * zoom needs a new fit().
 */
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
    // std::clamp needs its upper bound not to lie below the lower one, which the inner std::max
    // ensures.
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

double CanvasMapping::baseScale(QSizeF available, QSizeF laidOut)
{
    const double whole
        = std::min(available.width() / laidOut.width(), available.height() / laidOut.height());
    // Fitted to the width, never enlarged past its own size unless the whole picture already is.
    const double readable = std::min(available.width() / laidOut.width(), std::max(1.0, whole));
    // With 1000 by 800 available, a 1000 by 4000 picture has whole = 0.2 and readable = 1; 1
    // exceeds 0.3, so it is shown at 1. A 500 by 400 picture has 2 for both and stays whole.
    return readable > tallPage * whole ? readable : whole;
}

QRectF CanvasMapping::available(const Layout& layout)
{
    const double pad = layout.backdrop ? backdropPad(layout.view) : 0;
    // The floor of 1 keeps the size positive when insets and margin use up the view.
    return QRectF(layout.insets.left + pad, layout.insets.top + pad,
        std::max(1.0, layout.view.width() - layout.insets.left - layout.insets.right - 2 * pad),
        std::max(1.0, layout.view.height() - layout.insets.top - layout.insets.bottom - 2 * pad));
}

bool CanvasMapping::overflows(const Layout& layout) const
{
    const QSizeF room = available(layout).size();
    const QSizeF shown = layout.laidOut * scale;
    // Half a point of slack keeps rounding from counting as overflow.
    return shown.width() > room.width() + 0.5 || shown.height() > room.height() + 0.5;
}

CanvasMapping CanvasMapping::fit(const Layout& layout, double zoom, std::optional<QPointF> focus)
{
    const double pad = layout.backdrop ? backdropPad(layout.view) : 0;
    const QRectF room = available(layout);
    const double availableW = room.width();
    const double availableH = room.height();
    const double laidW = std::max(1.0, layout.laidOut.width());
    const double laidH = std::max(1.0, layout.laidOut.height());
    const double scale = baseScale(QSizeF(availableW, availableH), QSizeF(laidW, laidH)) * zoom;
    const double shownW = laidW * scale;
    const double shownH = laidH * scale;

    auto offset = [&](double available, double shown, std::optional<double> f) {
        // Puts the focus in the middle, then stops at the picture's ends. With 800 available, 1600
        // shown, scale 2 and focus 300, the offset is 400 - 600 = -200; focus 50 would give 300
        // and is held at 0.
        if (f && shown > available)
            return std::min(std::max(available / 2 - *f * scale, available - shown), 0.0);
        // A picture taller than the view (a long page at its readable size) starts at its top.
        if (shown > available)
            return 0.0;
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
