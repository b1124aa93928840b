#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace ombrel {

// Space kept free around the picture, in view points.
struct CanvasInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const CanvasInsets&) const = default;
};

// The one mapping between picture pixels and the canvas's view points. Painting, the pointer
// and the text fields all go through it, so they always agree.
struct CanvasMapping {
    double scale = 1; // view points per picture pixel
    QPointF origin; // where `base.topLeft()` lands in the view
    QRectF base; // the picture rectangle shown (the kept area, or the whole picture)

    QPointF toView(QPointF picture) const { return origin + (picture - base.topLeft()) * scale; }
    QRectF toView(const QRectF& picture) const;
    QPointF toPicture(QPointF view) const { return (view - origin) / scale + base.topLeft(); }
    // The picture point under a view point, clamped into `base`: drags never leave the picture.
    QPointF imagePoint(QPointF view) const;
    // A length in view points as picture pixels, so that tolerances and handles keep their
    // on-screen size at every zoom.
    double pixels(double points) const;

    // Everything the mapping depends on, read afresh at each use.
    struct Layout {
        QSizeF view;
        CanvasInsets insets;
        QSizeF laidOut; // the kept area with its comment strip, or the whole picture
        QRectF base;
        bool backdrop = false; // room is left around the picture for the backdrop preview
    };
    static CanvasMapping fit(const Layout& layout, double zoom, std::optional<QPointF> focus);
    // The scale at zoom 1: the whole picture fitted into the available size, except for a
    // picture so much taller than the view (a long page) that, whole, it would show at less
    // than 1 / `tallPage` of the size it has fitted to the width; that one is fitted to the
    // width (at most its own size) and scrolls down from its top.
    static double baseScale(QSizeF available, QSizeF laidOut);
    static constexpr double tallPage = 1.5;
    // The area the picture is fitted into, in view points: the view less its insets and the
    // backdrop's margin.
    static QRectF available(const Layout& layout);
    // Whether the picture at this mapping reaches past that area, so the wheel moves it.
    bool overflows(const Layout& layout) const;
    // The margin left for the backdrop preview in a view of this size.
    static double backdropPad(QSizeF view);
};

} // namespace ombrel
