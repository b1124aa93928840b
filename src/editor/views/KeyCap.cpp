/*
 * Sizes itself to its text and paints it on a small rounded surface, either translucent white for
 * an accent ground or filled and bordered. setText changes the text, visibility and size together
 * and asks for a repaint.
 */
#include "editor/views/KeyCap.h"

#include "kit/KitSurface.h"
#include "kit/OMMetrics.h"
#include "kit/OMType.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ombrel {

KeyCap::KeyCap(const QString& text, bool onAccent, QWidget* parent)
    : QWidget(parent)
    , m_onAccent(onAccent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Set before setText below, because the size is measured with this font.
    setFont(OMType::mono(11));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    kit::repaintOnAppearanceChange(this);
    setText(text);
}

void KeyCap::setText(const QString& text)
{
    m_text = text;
    setVisible(!text.isEmpty());
    updateGeometry();
    resize(sizeHint());
    update();
}

QSize KeyCap::sizeHint() const
{
    const qreal width = QFontMetricsF(font()).horizontalAdvance(m_text);
    // With 8 px of side room, an advance of 13.2 gives 22; one of 7 gives 15, raised to 18 so that
    // the cap is square.
    return {std::max(int(std::ceil(width + 8)), fixedHeight), fixedHeight};
}

void KeyCap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    KitSurface surface;
    surface.radius = OMRadius::tiny - 2;
    if (m_onAccent) {
        surface.fill = OMColor(QColor(255, 255, 255, 51));
    } else {
        surface.fill = OM::fill();
        surface.border = OM::line2();
        surface.borderWidth = 1;
    }
    surface.paint(painter, rect(), this);
    painter.setPen((m_onAccent ? OM::onAccent() : OM::text2()).resolve(this));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace ombrel
