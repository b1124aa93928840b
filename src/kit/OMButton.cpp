/*
 * Draws a push button from colour tokens and reports the size it needs. Kind and hover state
 * choose the colours in surface() and inkFor(), while size chooses the measures in metrics() and
 * the font in titleFont(). Mouse enter and leave set m_hovering and drive m_mix, whose value
 * paintEvent() uses to blend the rest look with the hover look. sizeHint() and paintEvent() each
 * add up symbol, gap and text, so a change to one layout has to be made in the other.
 */
#include "kit/OMButton.h"

#include "kit/OMMotion.h"
#include "kit/OMType.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace ombrel {

namespace {

constexpr qreal kSymbolGap = 4;

} // namespace

OMButton::Metrics OMButton::metrics(Size size)
{
    switch (size) {
    case Size::small:
        return {26, 10, 7, 13};
    case Size::regular:
        return {32, 14, 8, 13};
    case Size::large:
        return {40, 18, 10, 14};
    }
    // Reached only by a value outside the enum, which then gets the regular measures; titleFont()
    // falls back the same way.
    return {32, 14, 8, 13};
}

QFont OMButton::titleFont(Size size)
{
    switch (size) {
    case Size::small:
        return OMType::system(12, OMType::Weight::semibold);
    case Size::regular:
        return OMType::button();
    case Size::large:
        return OMType::buttonLarge();
    }
    return OMType::button();
}

OMButton::OMButton(const QString& title, Kind kind, Size size, const QString& symbol,
    std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
    , m_size(size)
    , m_mix(new kit::HoverMix(this))
{
    // A symbol that has no size is dropped here, so sizing and painting need only test m_symbol
    // for emptiness and leave no gap for a missing picture.
    if (!symbol.isEmpty() && !kit::symbolSize(symbol, metrics(size).symbolSize).isEmpty())
        m_symbol = symbol;
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover, true);
    setFont(titleFont(size));
    setFixedHeight(int(metrics(size).height));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action] { action(); });
    kit::repaintOnAppearanceChange(this);
    // Virtual calls in a constructor stay in this class, so a subclass that overrides setTitle()
    // doesn't have its version run for the initial title.
    setTitle(title);
}

void OMButton::setKind(Kind kind)
{
    m_kind = kind;
    paint();
}

void OMButton::setHovering(bool hovering)
{
    m_hovering = hovering;
    m_mix->go(hovering, 0);
}

void OMButton::setTitle(const QString& title)
{
    setText(title);
    // A button that shows only its symbol is named by its tip.
    setAccessibleName(title.isEmpty() ? toolTip() : title);
    // The hint depends on the text, so the surrounding layout must be told to ask for it again.
    updateGeometry();
    paint();
}

OMColor OMButton::inkFor(bool hovering) const
{
    switch (m_kind) {
    case Kind::primary:
        return OM::onAccent();
    case Kind::secondary:
        return OM::text();
    case Kind::quiet:
        // Quiet is the one kind whose ink changes under the pointer; the others show hover through
        // the fill alone.
        return hovering ? OM::text() : OM::text2();
    case Kind::danger:
        return OM::danger();
    }
    return OM::text();
}

OMColor OMButton::ink() const
{
    return inkFor(m_hovering);
}

KitSurface OMButton::surface(bool hovering) const
{
    KitSurface surface;
    surface.radius = metrics(m_size).cornerRadius;
    switch (m_kind) {
    case Kind::primary:
        surface.fill = hovering ? OM::accentHover() : OM::accent();
        break;
    case Kind::secondary:
        surface.fill = hovering ? OM::press() : OM::fill();
        break;
    case Kind::quiet:
        surface.fill = hovering ? OM::hover() : OMColor();
        break;
    case Kind::danger:
        surface.fill = hovering ? OM::danger().withAlpha(0.12) : OMColor();
        break;
    }
    return surface;
}

OMColor OMButton::fill() const
{
    return surface(m_hovering).fill;
}

QSize OMButton::sizeHint() const
{
    const Metrics m = metrics(m_size);
    const QFontMetricsF fontMetrics(titleFont(m_size));
    qreal width = std::ceil(fontMetrics.horizontalAdvance(text()));
    if (!m_symbol.isEmpty())
        width += kit::symbolSize(m_symbol, m.symbolSize).width() + kSymbolGap;
    // Padding counts on both sides: a regular button with text 50.3 px wide and no symbol gives 51
    // + 2 * 14 = 79 by 32.
    return QSize(int(std::ceil(width + 2 * m.padding)), int(m.height));
}

void OMButton::paint()
{
    update();
}

void OMButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(paintedOpacity());
    const qreal t = m_mix->value();
    surface(true).paint(painter, rect(), this, surface(false), t);

    // Both inks are resolved to real colours first and then mixed by the same t as the background,
    // so text and fill change in step.
    const QColor inkColor = kit::mix(inkFor(false).resolve(this), inkFor(true).resolve(this), t);
    const Metrics m = metrics(m_size);
    const QFont font = titleFont(m_size);
    const QFontMetricsF fontMetrics(font);
    const qreal textWidth = fontMetrics.horizontalAdvance(text());
    const QSizeF symbol = m_symbol.isEmpty() ? QSizeF() : kit::symbolSize(m_symbol, m.symbolSize);
    const qreal contentWidth = textWidth + (symbol.isEmpty() ? 0 : symbol.width() + kSymbolGap);
    // Centres symbol and text as one block. In a width of 100, a 13 px symbol, the 4 px gap and 50
    // px of text make 67, so the symbol starts at 16.5 and the text at 33.5.
    qreal x = (width() - contentWidth) / 2;
    if (!symbol.isEmpty()) {
        const QRectF symbolRect(
            x, (height() - symbol.height()) / 2, symbol.width(), symbol.height());
        kit::drawSymbol(
            painter, symbolRect, m_symbol, m.symbolSize, OMType::Weight::semibold, inkColor);
        x += symbol.width() + kSymbolGap;
    }
    painter.setFont(font);
    painter.setPen(inkColor);
    painter.drawText(
        QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        // Keyboard focus shows as a ring outside the fill.
        KitSurface ring;
        ring.border = OM::accent().withAlpha(0.5);
        ring.borderWidth = 2;
        ring.radius = m.cornerRadius;
        ring.paint(painter, rect(), this);
    }
}

void OMButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    if (!isEnabled())
        return;
    m_hovering = true;
    m_mix->go(true, OMMotion::fast);
}

void OMButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    m_mix->go(false, 0);
}

void OMButton::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled())
        return;
    if (event->button() == Qt::LeftButton)
        OMMotion::scale(this, 0.97);
    QAbstractButton::mousePressEvent(event);
}

void OMButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Read before the base handler runs, because that handler clears the down state.
    const bool wasDown = isDown();
    // The base sends the click when the release is inside.
    QAbstractButton::mouseReleaseEvent(event);
    if (wasDown || event->button() == Qt::LeftButton)
        OMMotion::scale(this, 1);
}

bool OMButton::event(QEvent* event)
{
    // Covers a tip set after construction on a button without a title. A name that is already
    // there is kept, and the event still goes on to the base class.
    if (event->type() == QEvent::ToolTipChange && text().isEmpty() && accessibleName().isEmpty())
        setAccessibleName(toolTip());
    return QAbstractButton::event(event);
}

void OMButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The enabled state decides paintedOpacity(), so a change to it needs a repaint.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::StyleChange)
        paint();
}

} // namespace ombrel
