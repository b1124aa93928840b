/*
 * Paints a panel's background from colour tokens, building the surface afresh at each paint so
 * that its colours follow the current appearance.
 */
#include "kit/OMGlassView.h"

#include <QPainter>

namespace ombrel {

OMGlassView::OMGlassView(qreal radius, bool, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
{
    kit::repaintOnAppearanceChange(this);
    update();
}

KitSurface OMGlassView::surface() const
{
    KitSurface surface;
    surface.fill = OM::raised();
    surface.radius = m_radius;
    if (m_radius > 0) {
        surface.border = OM::line();
        surface.borderWidth = 1;
    }
    return surface;
}

void OMGlassView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const KitSurface glass = surface();
    // The square fill must come first, because the rounded surface drawn over it leaves the
    // corners uncovered.
    if (kit::fillsWindowCorners(this))
        painter.fillRect(rect(), glass.fill.resolve(this));
    glass.paint(painter, rect(), this);
}

} // namespace ombrel
