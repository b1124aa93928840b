/*
 * Lines up given controls in a fixed-height row and, when sunken, paints a bordered background
 * behind them. The painting is a static function so that another widget can share the look.
 */
#include "editor/views/ToolGroup.h"

#include "kit/KitSurface.h"
#include "kit/OMMetrics.h"

#include <QHBoxLayout>
#include <QPainter>

namespace ombrel {

ToolGroup::ToolGroup(const QList<QWidget*>& views, int spacing, bool sunken, QWidget* parent)
    : QWidget(parent)
    , m_sunken(sunken)
{
    auto* row = new QHBoxLayout(this);
    const int inset = sunken ? 1 : 0;
    row->setContentsMargins(inset, 0, inset, 0);
    row->setSpacing(spacing);
    // Adding a view to the row makes it a child of the group, which then deletes it.
    for (QWidget* view : views)
        row->addWidget(view, 0, Qt::AlignVCenter);
    setFixedHeight(fixedHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    kit::repaintOnAppearanceChange(this);
}

QSize ToolGroup::sizeHint() const
{
    // The width follows the controls; the height stays at 30 whatever they ask for.
    return {QWidget::sizeHint().width(), fixedHeight};
}

void ToolGroup::paintSunken(QPainter& painter, const QRect& rect, const QWidget* appearanceOf)
{
    KitSurface surface;
    surface.fill = OM::sunken();
    surface.border = OM::line();
    surface.borderWidth = 1;
    surface.radius = OMRadius::control;
    surface.paint(painter, rect, appearanceOf);
}

void ToolGroup::paintEvent(QPaintEvent*)
{
    if (!m_sunken)
        return;
    QPainter painter(this);
    paintSunken(painter, rect(), this);
}

} // namespace ombrel
