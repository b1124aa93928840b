/*
 * Keeps a symbol's name, size, weight and tint and looks the picture up again at every paint,
 * leaving the caching to OMSymbol.
 */
#include "kit/OMSymbolView.h"

#include "kit/KitSurface.h"
#include "kit/OMSymbol.h"

#include <QPainter>

namespace ombrel {

OMSymbolView::OMSymbolView(const QString& symbol, qreal pointSize, OMType::Weight weight,
    const OMColor& tint, QSize size, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_pointSize(pointSize)
    , m_weight(weight)
    , m_tint(tint)
{
    setFixedSize(size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::repaintOnAppearanceChange(this);
}

void OMSymbolView::setTint(const OMColor& tint)
{
    m_tint = tint;
    update();
}

void OMSymbolView::paintEvent(QPaintEvent*)
{
    OM::DrawingScope scope(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The point size is an upper limit: paint() caps it at the widget's smaller side and centres
    // the symbol in the rest.
    if (const auto image = OMSymbol::image(m_symbol, m_pointSize, m_weight))
        image->paint(p, QRectF(rect()), m_tint.resolve(this));
}

} // namespace ombrel
