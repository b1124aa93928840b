/*
 * Paints a rounded card from colour tokens. Every paint builds the surface afresh from tone(), so
 * setTone() only stores the value and asks for a repaint; a subclass that overrides tone() must
 * call update() itself when its answer changes.
 */
#include "kit/OMCard.h"

#include <QPainter>

namespace ombrel {

OMCard::OMCard(qreal radius, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
{
    kit::repaintOnAppearanceChange(this);
    update();
}

void OMCard::setTone(Tone tone)
{
    m_tone = tone;
    update();
}

KitSurface OMCard::surface() const
{
    KitSurface surface;
    switch (tone()) {
    case Tone::panel:
        surface.fill = OM::panel();
        break;
    case Tone::raised:
        surface.fill = OM::raised();
        break;
    case Tone::sunken:
        surface.fill = OM::sunken();
        break;
    }
    surface.border = OM::line();
    surface.borderWidth = 1;
    surface.radius = m_radius;
    return surface;
}

void OMCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    surface().paint(painter, rect(), this);
}

} // namespace ombrel
