/*
 * Draws the pill itself and runs its action by two separate routes. The mouse handlers don't call
 * the base class, so a mouse click never emits clicked and the action runs once, from the release.
 * Other presses come through the clicked signal. Hovering drives m_mix, whose value blends the
 * resting and hovered looks in paintEvent.
 */
#include "kit/GlassChip.h"

#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "kit/OMType.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace ombrel {

namespace {
constexpr qreal kSymbolSize = 12;
constexpr qreal kGap = 4;
} // namespace

GlassChip::GlassChip(const QString& title, const QString& symbol, const QString& tip,
    std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_title(title)
    , m_symbol(symbol)
    , m_action(std::move(action))
    , m_mix(new kit::HoverMix(this))
{
    setText(title);
    setToolTip(tip);
    setAccessibleName(title);
    setAccessibleDescription(tip);
    setFont(OMType::label());
    setFixedSize(72, 28);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover, true);
    // Keyboard and accessibility presses arrive as clicks; the mouse is handled below.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    kit::repaintOnAppearanceChange(this);
    update();
}

KitSurface GlassChip::surface(bool hovering) const
{
    KitSurface surface;
    surface.fill = hovering ? OM::accent() : OM::raised();
    surface.border = hovering ? OM::accent() : OM::line2();
    surface.borderWidth = 1;
    surface.radius = OMRadius::pill(28);
    return surface;
}

OMColor GlassChip::ink(bool hovering) const
{
    return hovering ? OM::onAccent() : OM::text();
}

void GlassChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal t = m_mix->value();
    // Surface and ink use the same t, so the background and the text change in step.
    surface(true).paint(painter, rect(), this, surface(false), t);
    const QColor colour = kit::mix(ink(false).resolve(this), ink(true).resolve(this), t);
    const QSizeF symbol = kit::symbolSize(m_symbol, kSymbolSize);
    const QFontMetricsF metrics(font());
    const qreal textWidth = metrics.horizontalAdvance(m_title);
    // Symbol, gap and text are centred as one block: with a 12 px symbol and 30 px of text it is
    // 46 wide, so x starts at 13 and the text at 29. Without a symbol the gap goes too.
    const qreal contentWidth = textWidth + (symbol.isEmpty() ? 0 : symbol.width() + kGap);
    qreal x = (width() - contentWidth) / 2;
    if (!symbol.isEmpty()) {
        kit::drawSymbol(painter,
            QRectF(x, (height() - symbol.height()) / 2, symbol.width(), symbol.height()), m_symbol,
            kSymbolSize, OMType::Weight::medium, colour);
        x += symbol.width() + kGap;
    }
    painter.setPen(colour);
    painter.setFont(font());
    // The extra pixel keeps rounding from clipping the last letter.
    painter.drawText(
        QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
}

void GlassChip::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    m_mix->go(true, OMMotion::fast);
}

void GlassChip::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    // Zero duration: the tint fades in but drops at once when the pointer leaves.
    m_mix->go(false, 0);
}

void GlassChip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Pairs the press with its release; a release without a left press here is ignored.
    m_pressed = true;
    OMMotion::scale(this, 0.97);
    event->accept();
}

void GlassChip::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void GlassChip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        event->ignore();
        return;
    }
    // Cleared before the action runs, so an action that opens a dialog or hides the chip doesn't
    // leave it marked as pressed.
    m_pressed = false;
    event->accept();
    OMMotion::scale(this, 1);
    // Where the pointer was let go does not matter.
    if (m_action)
        m_action();
}

} // namespace ombrel
