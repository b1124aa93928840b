/*
 * Draws a square symbol button whose colours come from its state at paint time. The setters and
 * hover events change that state and ask for a repaint; look turns it into a tint, a fill and an
 * opacity, and paintEvent draws with them. A click runs the stored handler.
 */
#include "kit/ActionButton.h"

#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "kit/OMSymbol.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace ombrel {

// Without a hover tint the symbol takes the text colour under the pointer. A size below 28 gets
// the smaller symbol, so 22 gives 13 and 28 gives 15. An empty handler is allowed: a click then
// does nothing.
ActionButton::ActionButton(const QString& symbol, const QString& tip,
    const std::optional<OMColor>& hoverTint, qreal size, std::function<void()> handler,
    QWidget* parent)
    : QAbstractButton(parent)
    , m_handler(std::move(handler))
    , m_hoverTint(hoverTint.value_or(OM::text()))
    , m_symbol(symbol)
    , m_size(size)
    , m_symbolSize(size < 28 ? 13 : 15)
    , m_restTint(OM::text2())
{
    setToolTip(tip);
    setAccessibleName(tip);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(int(size), int(size));
    setAttribute(Qt::WA_Hover);
    // The colours are resolved while painting, so a repaint is enough to follow a new appearance.
    connect(OMAppearanceNotifier::shared(), &OMAppearanceNotifier::changed, this,
        qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_handler)
            m_handler();
    });
}

ActionButton::ActionButton(
    const QString& symbol, const QString& tip, std::function<void()> handler, QWidget* parent)
    : ActionButton(symbol, tip, std::nullopt, 28, std::move(handler), parent)
{
}

ActionButton::Look ActionButton::look() const
{
    // Lit wins over hovering, so a lit button looks the same with the pointer on it. The opacity
    // is set apart from both: a disabled lit button keeps its colours at 0.4.
    Look look {m_restTint, OMColor(Qt::transparent), isEnabled() ? 1.0 : 0.4};
    if (m_lit) {
        look.tint = OM::accentText();
        look.fill = OM::accentSoft();
    } else if (m_hovering) {
        look.tint = m_hoverTint;
        look.fill = OM::hover();
    }
    return look;
}

void ActionButton::setLit(bool lit)
{
    m_lit = lit;
    // Assistive technology reads the on-state as the button's value.
    setAccessibleDescription(lit ? QStringLiteral("true") : QStringLiteral("false"));
    update();
}

void ActionButton::setRestTint(const OMColor& tint)
{
    m_restTint = tint;
    update();
}

void ActionButton::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    update();
}

QSize ActionButton::sizeHint() const
{
    return {int(m_size), int(m_size)};
}

void ActionButton::paintEvent(QPaintEvent*)
{
    const Look now = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(now.opacity);
    const QRectF bounds = rect();
    const QColor fill = now.fill.resolve(this);
    // At rest the fill is transparent and nothing is drawn behind the symbol.
    if (fill.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(bounds, OMRadius::control - 1, OMRadius::control - 1);
        painter.fillPath(path, fill);
    }
    // The ring shows only for keyboard focus, never after a click.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(OM::accent().resolve(this), 2));
        // Inset by 1, so the 2 px stroke, centred on its path, stays inside the widget.
        painter.drawRoundedRect(
            bounds.adjusted(1, 1, -1, -1), OMRadius::control - 1, OMRadius::control - 1);
    }
    const qreal side = m_symbolSize;
    const QRectF symbolRect(
        bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side);
    OMSymbol::paint(painter, symbolRect, m_symbol, now.tint.resolve(this));
}

void ActionButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    // A button that is disabled when the pointer enters gets no hover look, and enabling it under
    // the pointer does not add one until the next entry.
    if (!isEnabled())
        return;
    m_hovering = true;
    update();
}

void ActionButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
}

void ActionButton::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled()) {
        event->accept(); // swallowed
        return;
    }
    OMMotion::scale(this, 0.94);
    QAbstractButton::mousePressEvent(event);
}

void ActionButton::mouseReleaseEvent(QMouseEvent* event)
{
    QAbstractButton::mouseReleaseEvent(event);
    // Undoes the shrink to 0.94 from the press, also when the pointer was released outside the
    // button.
    OMMotion::scale(this, 1);
}

void ActionButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::StyleChange)
        update();
}

} // namespace ombrel
