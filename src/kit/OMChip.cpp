/*
 * Draws a small pill-shaped toggle and reports its size. A click runs the action given at
 * construction but leaves the state alone; the action's owner calls setOn(), which stores the
 * state, mirrors it into the checked property and repaints. ink() and fill() turn the on and hover
 * states into tokens, with on taking precedence over hover.
 */
#include "kit/OMChip.h"

#include "kit/OMMotion.h"
#include "kit/OMType.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace ombrel {

namespace {
constexpr qreal kSymbolSize = 11;
constexpr qreal kGap = 4;
constexpr qreal kHeight = 26;
} // namespace

OMChip::OMChip(
    const QString& title, const QString& symbol, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
{
    // A symbol without a size is not stored, so the chip is laid out as text only.
    if (!symbol.isEmpty() && !kit::symbolSize(symbol, kSymbolSize).isEmpty())
        m_symbol = symbol;
    setText(title);
    setAccessibleName(title);
    // Being checkable lets setChecked() take effect; the empty nextCheckState() keeps clicks from
    // flipping it.
    setCheckable(true);
    setFont(OMType::label());
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover, true);
    setFixedHeight(int(kHeight));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action] { action(); });
    kit::repaintOnAppearanceChange(this);
    update();
}

void OMChip::setOn(bool on)
{
    m_on = on;
    // This can emit toggled() but not clicked(), so calling setOn() from inside the action does
    // not run the action again.
    setChecked(on);
    update();
}

OMColor OMChip::ink() const
{
    if (m_on)
        return OM::accentText();
    return m_hovering ? OM::text() : OM::text2();
}

OMColor OMChip::fill() const
{
    if (m_on)
        return OM::accentSoft();
    return m_hovering ? OM::hover() : OM::fill();
}

QSize OMChip::sizeHint() const
{
    const QFontMetricsF metrics(OMType::label());
    qreal own = std::ceil(metrics.horizontalAdvance(text()));
    if (!m_symbol.isEmpty())
        own += kit::symbolSize(m_symbol, kSymbolSize).width() + kGap;
    // The side room is 22 px in total for text alone and 34 with a symbol. Text 40 px wide gives
    // 62; with an 11 px symbol and the 4 px gap it gives 40 + 15 + 34 = 89.
    return QSize(int(std::ceil(own + (m_symbol.isEmpty() ? 22 : 34))), int(kHeight));
}

void OMChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    KitSurface surface;
    surface.fill = fill();
    // Half of kHeight, which makes the ends full half circles; the focus ring below uses the same
    // radius, so all three change together.
    surface.radius = 13;
    surface.paint(painter, rect(), this);
    const QColor colour = ink().resolve(this);
    const QFontMetricsF metrics(font());
    const qreal textWidth = metrics.horizontalAdvance(text());
    const QSizeF symbol = m_symbol.isEmpty() ? QSizeF() : kit::symbolSize(m_symbol, kSymbolSize);
    const qreal contentWidth = textWidth + (symbol.isEmpty() ? 0 : symbol.width() + kGap);
    qreal x = (width() - contentWidth) / 2;
    if (!symbol.isEmpty()) {
        kit::drawSymbol(painter,
            QRectF(x, (height() - symbol.height()) / 2, symbol.width(), symbol.height()), m_symbol,
            kSymbolSize, OMType::Weight::semibold, colour);
        x += symbol.width() + kGap;
    }
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(
        QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) {
        KitSurface ring;
        ring.border = OM::accent().withAlpha(0.5);
        ring.borderWidth = 2;
        ring.radius = 13;
        ring.paint(painter, rect(), this);
    }
}

void OMChip::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    update();
}

void OMChip::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    update();
}

void OMChip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OMMotion::scale(this, 0.96);
    QAbstractButton::mousePressEvent(event);
}

void OMChip::mouseReleaseEvent(QMouseEvent* event)
{
    QAbstractButton::mouseReleaseEvent(event);
    // Back to full size wherever the button was let go.
    if (event->button() == Qt::LeftButton)
        OMMotion::scale(this, 1);
}

} // namespace ombrel
