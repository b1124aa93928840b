/*
 * Fills the panel colour first and then a one-pixel column at x = 0; in the other order the panel
 * would cover the line.
 */
#include "editor/views/InspectorPanel.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"

#include <QPainter>

namespace ombrel {

InspectorPanel::InspectorPanel(QWidget* parent)
    : QWidget(parent)
{
    kit::repaintOnAppearanceChange(this);
}

void InspectorPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), OM::panel().resolve(this));
    painter.fillRect(QRect(0, 0, 1, height()), OM::line().resolve(this));
}

} // namespace ombrel
