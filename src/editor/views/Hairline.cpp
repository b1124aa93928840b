/*
 * Fills its one-pixel strip with the line colour, resolved at each paint, so that a change of
 * appearance needs no more than a repaint.
 */
#include "editor/views/Hairline.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"

#include <QPainter>

namespace ombrel {

Hairline::Hairline(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::repaintOnAppearanceChange(this);
}

void Hairline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), OM::line().resolve(this));
}

} // namespace ombrel
