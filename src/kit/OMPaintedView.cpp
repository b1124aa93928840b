/*
 * Runs a styling closure into a stored layer, which paint events then replay without calling the
 * closure again.
 */
#include "kit/OMPaintedView.h"

#include <QPainter>

namespace ombrel {

OMPaintedView::OMPaintedView(Paint paint, QWidget* parent)
    : QWidget(parent)
    , m_paint(std::move(paint))
{
    kit::repaintOnAppearanceChange(this, [this] { repaint(); });
    repaint();
}

void OMPaintedView::setPaint(Paint paint)
{
    m_paint = std::move(paint);
    repaint();
}

void OMPaintedView::repaint()
{
    // Starting from an empty layer drops what the previous run set, including its drawing step
    // when the new run gives none.
    Layer layer;
    if (m_paint) {
        OM::DrawingScope scope(this);
        m_paint(layer);
    }
    m_layer = std::move(layer);
    update();
}

void OMPaintedView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    OM::DrawingScope scope(this);
    m_layer.surface.paint(painter, rect(), this);
    if (m_layer.draw)
        m_layer.draw(painter, QRectF(rect()));
}

} // namespace ombrel
