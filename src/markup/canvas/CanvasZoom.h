#pragma once

#include "markup/canvas/CanvasMapping.h"

#include <optional>

namespace ombrel {

// The zoom of a canvas: a factor from 1 to `maxZoom` and, while zoomed, the picture point kept
// in the middle of the view. Pinch, Ctrl/Alt-scroll, panning and the editor's zoom control all
// change it here.
class CanvasZoom {
public:
    static constexpr double maxZoom = 8.0;

    double zoom() const { return m_zoom; }
    // Measured from the base rectangle's origin, in picture pixels.
    std::optional<QPointF> focus() const { return m_focus; }

    // Zooms about a view point, taken with the mapping before the change. Reaching zoom 1 drops
    // the focus so the picture is centred again.
    void setZoom(double zoom, QPointF aroundView, const CanvasMapping& before);

    // Moves the focus by a scroll delta in view points. False (and nothing changes) when the
    // picture is not zoomed, so the scroll can go on to an enclosing view. `from`: where a
    // picture that reaches past the view at zoom 1 (a long page) is kept in the middle now; such
    // a picture moves with the wheel too.
    bool pan(QPointF delta, double scale, std::optional<QPointF> from = std::nullopt);

    // The zoom factor of one zoom-scroll step. `verticalDelta` is in the units of the device:
    // pixels for precise devices (trackpads), twelfths of a wheel notch for line-stepped wheels.
    static double wheelFactor(double verticalDelta, bool precise);

private:
    double m_zoom = 1.0;
    std::optional<QPointF> m_focus;
};

} // namespace ombrel
