/*
 * Fills a one-pixel column of the given height with a line colour resolved at each paint, so it
 * follows the appearance.
 */
#include "editor/views/ToolbarDivider.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"

#include <QPainter>

namespace ombrel {

ToolbarDivider::ToolbarDivider(int height, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(1, height);
    kit::repaintOnAppearanceChange(this);
}

void ToolbarDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), OM::line2().resolve(this));
}

} // namespace ombrel
