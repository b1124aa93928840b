/*
 * Draws a text label on a rounded fill; the on-state picks both the label's colour and the fill,
 * so setOn changes the one and schedules a repaint for the other.
 */
#include "editor/views/SelectionChip.h"

#include "kit/KitSurface.h"
#include "kit/LabelWrapping.h"
#include "kit/OMMetrics.h"
#include "kit/OMType.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace ombrel {

SelectionChip::SelectionChip(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(text, this))
{
    m_label->setFont(OMType::label());
    wrapsWords(m_label, 0, false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    setMinimumHeight(22);
    // The class constant of 240, which hides QWidget's function of the same name.
    setMaximumWidth(maximumWidth);
    // The size hint is the upper limit, so a layout with spare room leaves the chip at its text's
    // width.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    setToolTip(text);
    setAccessibleName(text);
    kit::setTextColor(m_label, OM::text2());
    kit::repaintOnAppearanceChange(this);
}

void SelectionChip::setOn(bool on)
{
    m_on = on;
    kit::setTextColor(m_label, on ? OM::accentText() : OM::text2());
    update();
}

void SelectionChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    KitSurface surface;
    surface.fill = m_on ? OM::accentSoft() : OM::fill();
    surface.radius = OMRadius::tiny;
    surface.paint(painter, rect(), this);
}

} // namespace ombrel
