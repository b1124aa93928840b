/*
 * Keeps the zoom factor and the focus in step, so that later pans start from the point last zoomed
 * about.
 */
#include "markup/canvas/CanvasZoom.h"

#include <algorithm>

namespace ombrel {

void CanvasZoom::setZoom(double zoom, QPointF aroundView, const CanvasMapping& before)
{
    // Inverts the old mapping: view x 300 with origin 100 and scale 2 gives picture x 100.
    const QPointF candidate = (aroundView - before.origin) / before.scale;
    m_zoom = std::clamp(zoom, 1.0, maxZoom);
    if (m_zoom == 1.0)
        m_focus.reset();
    else
        m_focus = candidate;
}

bool CanvasZoom::pan(QPointF delta, double scale, std::optional<QPointF> from)
{
    if (!m_focus && from)
        m_focus = from;
    if ((m_zoom <= 1.0 && !from) || !m_focus)
        return false;
    // The focus itself is not limited: the mapping keeps the picture covering the view.
    *m_focus -= delta / std::max(0.001, scale);
    return true;
}

double CanvasZoom::wheelFactor(double verticalDelta, bool precise)
{
    // For a line-stepped wheel, a delta of 3 gives 1.25, 12 is capped at 1.5 and -12 stops at 0.5.
    const double d = verticalDelta / (precise ? 300.0 : 12.0);
    if (d > 0.5)
        return 1.5;
    return 1.0 + std::max(d, -0.5);
}

} // namespace ombrel
