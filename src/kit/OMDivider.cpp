/*
 * Draws a hairline that is pinned to one pixel across and left to its layout along its length. The
 * colour is resolved at each paint, so an appearance change needs only a repaint, and mouse events
 * pass through to the widget beneath.
 */
#include "kit/OMDivider.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"

#include <QPainter>

namespace ombrel {

OMDivider::OMDivider(bool vertical, QWidget* parent)
    : QWidget(parent)
    , m_vertical(vertical)
{
    if (vertical) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::repaintOnAppearanceChange(this);
}

void OMDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), OM::line().resolve(this));
}

} // namespace ombrel
