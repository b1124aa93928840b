/*
 * Describes itself as a KitSurface, built afresh from the stored colour, radius and border for
 * each paint, and lets that surface do the drawing.
 */
#include "kit/OMTintedView.h"

#include <QPainter>

namespace ombrel {

OMTintedView::OMTintedView(
    const OMColor& color, qreal radius, std::optional<OMColor> border, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
    , m_border(std::move(border))
    , m_radius(radius)
{
    kit::repaintOnAppearanceChange(this);
    update();
}

void OMTintedView::setColor(const OMColor& color)
{
    m_color = color;
    update();
}

KitSurface OMTintedView::surface() const
{
    KitSurface surface;
    surface.fill = m_color;
    surface.radius = m_radius;
    // Without a border the surface keeps its default border and width.
    if (m_border) {
        surface.border = *m_border;
        surface.borderWidth = 1;
    }
    return surface;
}

void OMTintedView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    surface().paint(painter, rect(), this);
}

} // namespace ombrel
