/*
 * Draws a symbol button whose look is derived from three pieces of state: lit, hovering and tint.
 * The setters and the enter, leave and enabled events change that state and ask for a repaint;
 * paintEvent then takes the colours from fill() and ink(). Clicks reach the given action through
 * the ordinary clicked signal, and press and release only add a scale effect.
 */
#include "kit/OMIconButton.h"

#include "kit/OMMotion.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace ombrel {

OMIconButton::OMIconButton(const QString& symbol, const QString& label, qreal diameter,
    std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_label(label)
    , m_diameter(diameter)
{
    setToolTip(label);
    setAccessibleName(label);
    // Checkable so that the lit state can be exposed as checked; nextCheckState is empty, so a
    // click leaves it alone.
    setCheckable(true);
    setChecked(false);
    // Tab focus only: clicking does not bring up the focus ring.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover, true);
    setFixedSize(int(std::lround(diameter)), int(std::lround(diameter)));
    // Calling an empty std::function throws, so the signal is connected only when there is
    // something to call.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action] { action(); });
    kit::repaintOnAppearanceChange(this);
    paint();
}

qreal OMIconButton::symbolPointSize() const
{
    // The default diameter of 28 gives 15.12, so 15 points.
    return std::round(0.54 * m_diameter);
}

qreal OMIconButton::cornerRadius() const
{
    return m_diameter < 32 ? 7 : 9;
}

void OMIconButton::setHovering(bool hovering)
{
    m_hovering = hovering;
    paint();
}

void OMIconButton::setTint(const OMColor& tint)
{
    m_tint = tint;
    paint();
}

void OMIconButton::setLit(bool lit)
{
    // Painting reads m_lit and accessibility reads the checked state, so both must change
    // together.
    m_lit = lit;
    setChecked(lit);
    paint();
}

OMColor OMIconButton::ink() const
{
    // Lit is tested before hovering, here and in fill(), so the pointer cannot change a lit
    // button's colours.
    if (m_lit)
        return OM::accentText();
    if (m_hovering)
        return OM::text();
    return m_tint;
}

OMColor OMIconButton::fill() const
{
    if (m_lit)
        return OM::accentSoft();
    if (m_hovering)
        return OM::hover();
    return {};
}

QSize OMIconButton::sizeHint() const
{
    return QSize(int(std::lround(m_diameter)), int(std::lround(m_diameter)));
}

void OMIconButton::paint()
{
    update();
}

void OMIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(paintedOpacity());
    KitSurface surface;
    surface.fill = fill();
    surface.radius = cornerRadius();
    surface.paint(painter, rect(), this);
    kit::drawSymbol(
        painter, rect(), m_symbol, symbolPointSize(), OMType::Weight::regular, ink().resolve(this));
    if (hasFocus()) {
        KitSurface ring;
        ring.border = OM::accent().withAlpha(0.5);
        ring.borderWidth = 2;
        ring.radius = cornerRadius();
        ring.paint(painter, rect(), this);
    }
}

void OMIconButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    // A disabled button takes no hover look, but leaving always clears it.
    if (!isEnabled())
        return;
    setHovering(true);
}

void OMIconButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setHovering(false);
}

void OMIconButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OMMotion::scale(this, 0.94);
    QAbstractButton::mousePressEvent(event);
}

void OMIconButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class emits clicked in here, so the action runs before the button scales back to
    // full size.
    QAbstractButton::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        OMMotion::scale(this, 1);
}

void OMIconButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        paint();
}

} // namespace ombrel
