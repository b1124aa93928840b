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
    // The margin left for the backdrop preview in a view of this size.
    static double backdropPad(QSizeF view);
};

} // namespace ombrel
