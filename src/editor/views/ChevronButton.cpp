/*
 * Draws a button of fixed width with a symbol, and fills it with the hover colour while the
 * pointer is over it. The enter and leave events set one flag and ask for a repaint, and
 * paintEvent() reads that flag. The fill's shape also depends on the parent, which can announce
 * rounded ends through its "capsuleRadius" property.
 */
#include "editor/views/ChevronButton.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"

#include <QPainter>
#include <QPainterPath>

namespace ombrel {

ChevronButton::ChevronButton(
    const QString& symbol, const QString& tip, std::function<void()> handler, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_handler(std::move(handler))
{
    setToolTip(tip);
    setAccessibleName(tip);
    // Tab reaches the button, but a click does not take the focus away from where it was.
    setFocusPolicy(Qt::TabFocus);
    setFixedWidth(fixedWidth);
    // The width is fixed, while the height may be stretched by a layout to match its neighbours.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_handler)
            m_handler();
    });
}

QSize ChevronButton::sizeHint() const
{
    return {fixedWidth, 30};
}

void ChevronButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hovering) {
        // Inside a rounded capsule the fill keeps to the capsule's outline, so the corners it
        // shares with the capsule stay round.
        QPainterPath clip;
        clip.addRect(rect());
        // Without a parent or the property the variant is invalid, and the fill covers the whole
        // rectangle.
        const QVariant radius
            = parentWidget() ? parentWidget()->property("capsuleRadius") : QVariant();
        if (radius.isValid()) {
            QPainterPath capsule;
            // This is the parent's whole outline in the button's own coordinates. For a button at
            // x 100 in a parent 130 wide it runs from -100 to 30, so just the right-hand corners
            // cut into the fill.
            const QRectF outline(mapFromParent(QPoint(0, 0)), parentWidget()->size());
            capsule.addRoundedRect(outline, radius.toReal(), radius.toReal());
            clip = clip.intersected(capsule);
        }
        painter.fillPath(clip, OM::accentHover().resolve(this));
    }
    kit::drawSymbol(
        painter, rect(), m_symbol, 12, OMType::Weight::semibold, OM::onAccent().resolve(this));
}

void ChevronButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    update();
}

void ChevronButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
}

} // namespace ombrel
