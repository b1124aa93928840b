/*
 * Paints a rounded panel whose look is worked out afresh from tone and radius at each paint, so a
 * change needs nothing but a repaint request. Such requests are counted, starting with one from
 * the constructor.
 */
#include "kit/GlassView.h"

#include <QPainter>

namespace ombrel {

GlassView::GlassView(qreal radius, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
{
    kit::repaintOnAppearanceChange(this, [this] { ++m_paintRequests; });
    paint();
}

void GlassView::setTone(Tone tone)
{
    m_tone = tone;
    paint();
}

void GlassView::paint()
{
    ++m_paintRequests;
    update();
}

KitSurface GlassView::surface() const
{
    KitSurface surface;
    surface.fill = m_tone == Tone::window ? OM::background() : OM::raised();
    surface.radius = m_radius;
    // A radius of 0 means a square backdrop without a rim.
    surface.borderWidth = m_radius > 0 ? 1 : 0;
    surface.border = OM::line();
    return surface;
}

void GlassView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const KitSurface glass = surface();
    // Where the window's corners must be opaque, the fill first covers the full rectangle, under
    // the rounded surface.
    if (kit::fillsWindowCorners(this))
        painter.fillRect(rect(), glass.fill.resolve(this));
    glass.paint(painter, rect(), this);
}

void GlassView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (onInside)
        onInside(true);
}

void GlassView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (onInside)
        onInside(false);
}

} // namespace ombrel
