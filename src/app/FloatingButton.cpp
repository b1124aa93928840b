/*
 * Draws a round floating button and turns mouse events into clicks, window drags or a menu. A
 * press records where the window was grabbed, moves past a threshold make it a drag, and the
 * release decides between onDrop and onClick. Setters change one piece of state and ask for a
 * repaint; paintEvent() derives all colours from the alert, main and hover flags. Assistive tools
 * reach the same click through an accessible interface whose texts come from the spoken name and
 * the tooltip.
 */
#include "app/FloatingButton.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMMotion.h"
#include "kit/OMOrbLoader.h"
#include "kit/OMSymbol.h"
#include "kit/OMType.h"
#include "platform/ScreenSpace.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ombrel {

namespace {

// Speaks for the button to assistive tools: a button whose press runs its click.
class FloatingButtonAccessible final : public QAccessibleWidget {
public:
    explicit FloatingButtonAccessible(FloatingButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const auto* button = static_cast<const FloatingButton*>(widget());
        switch (t) {
        case QAccessible::Name:
            return button->accessibleLabel();
        case QAccessible::Help:
        case QAccessible::Description:
            return button->accessibleHelp();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& name) override
    {
        if (name == pressAction())
            static_cast<FloatingButton*>(widget())->accessibilityPress();
    }
};

QAccessibleInterface* accessibleFactory(const QString& className, QObject* object)
{
    // Returning null for other classes lets Qt go on to its remaining factories. The cast relies
    // on the class name matching.
    if (className == QLatin1String("ombrel::FloatingButton") && object && object->isWidgetType())
        return new FloatingButtonAccessible(static_cast<FloatingButton*>(object));
    return nullptr;
}

int roundedPoints(qreal value)
{
    return int(std::round(value)); // halves away from zero
}

} // namespace

FloatingButton::FloatingButton(
    const QRect& frame, const QString& symbol, qreal symbolSize, QWidget* parent)
    : QWidget(parent)
    , m_symbolName(symbol)
    , m_symbolSize(symbolSize)
    , m_isMain(frame.width() >= mainWidth)
{
    // Installed once per process, at the first button, by way of the static's initialiser; later
    // buttons skip it.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled)
    setGeometry(frame);
    setAttribute(Qt::WA_Hover);
    // Without tracking, move events come only while a mouse button is held, which is all that
    // dragging needs.
    setMouseTracking(false);
    OMMotion::makeLayerBacked(this);
    connect(
        OMAppearanceNotifier::shared(), &OMAppearanceNotifier::changed, this, [this] { update(); });
}

FloatingButton::~FloatingButton() = default;

void FloatingButton::setSpokenName(const QString& name)
{
    m_spokenName = name;
    refreshAccessibility();
}

// The tooltip stands in as the name when no spoken name is set. accessibleHelp() is empty in that
// case, so the same text is not given twice.
QString FloatingButton::accessibleLabel() const
{
    return m_spokenName.isEmpty() ? toolTip() : m_spokenName;
}

QString FloatingButton::accessibleHelp() const
{
    return m_spokenName.isEmpty() ? QString() : toolTip();
}

void FloatingButton::accessibilityPress()
{
    if (onClick)
        onClick();
}

void FloatingButton::refreshAccessibility()
{
    setAccessibleName(accessibleLabel());
    setAccessibleDescription(accessibleHelp());
}

void FloatingButton::setSymbolName(const QString& name)
{
    if (name == m_symbolName)
        return;
    m_symbolName = name;
    update();
}

void FloatingButton::setAlert(bool alert)
{
    if (alert == m_isAlert)
        return;
    m_isAlert = alert;
    update();
}

void FloatingButton::setBadge(std::optional<QString> badge)
{
    m_badge = std::move(badge);
    // Where the panel is cut to its buttons, the cut follows the badge.
    kit::updateGlassShape(window());
    update();
}

void FloatingButton::setWorking(bool working)
{
    if (working == m_isWorking)
        return;
    // Any earlier spinner is deleted before a new one is made. While the flag is set, paintEvent()
    // leaves the symbol out and the spinner takes its place in the middle.
    m_isWorking = working;
    if (m_orb)
        delete m_orb.data();
    if (working) {
        auto* orb = new OMOrbLoader(22, OMOrbLoader::Mode::spin, this);
        orb->setToolTip(toolTip());
        orb->move((width() - orb->width()) / 2, (height() - orb->height()) / 2);
        // The spinner covers the middle of the button; letting mouse events through keeps presses
        // there going to the button.
        orb->setAttribute(Qt::WA_TransparentForMouseEvents);
        orb->show();
        m_orb = orb;
    }
    update();
}

// Despite its name this is a setter, and it hides QWidget's getter. The widget itself stays
// enabled, so hovering, dragging and the menu go on working; only a left click is held back, at
// the release, and the button is painted at 0.6 opacity.
void FloatingButton::isEnabled(bool enabled)
{
    if (enabled == m_clicksEnabled)
        return;
    m_clicksEnabled = enabled;
    m_alpha = enabled ? 1.0 : 0.6;
    update();
}

void FloatingButton::setMenu(QMenu* menu)
{
    m_menu = menu;
}

QMenu* FloatingButton::menu() const
{
    return m_menu;
}

void FloatingButton::startPulsing()
{
    OMMotion::pulse(static_cast<QWidget*>(this), true);
}

void FloatingButton::stopPulsing()
{
    OMMotion::pulse(static_cast<QWidget*>(this), false);
}

bool FloatingButton::isPulsing() const
{
    // No flag is kept for pulsing: the layer is asked for the animation by name, and a button
    // without a layer counts as not pulsing.
    const OMLayer* layer = OMMotion::layer(this);
    return layer && layer->animation(QStringLiteral("om.pulse"));
}

// A main button 56 wide gets 5.6, rounded to 6; another 40 wide gets 4.8, rounded to 5, which
// leaves a disc 30 across.
int FloatingButton::inset(int width, bool isMain)
{
    return roundedPoints(width * (isMain ? 0.10 : 0.12));
}

QRectF FloatingButton::discRect(const QSize& size, bool isMain)
{
    const int i = inset(size.width(), isMain);
    return QRectF(QPointF(0, 0), QSizeF(size)).adjusted(i, i, -i, -i);
}

QRectF FloatingButton::badgeRect(const QSize& size)
{
    // A button 40 wide gives 13.6, rounded to 14, so the badge starts at x = 25 and ends one point
    // before the right edge.
    const int d = roundedPoints(size.width() * 0.34);
    // Top-right corner, one point in from both edges.
    return QRectF(size.width() - d - 1, 1, d, d);
}

void FloatingButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_alpha);
    const QRectF disc = discRect(size(), m_isMain);

    QColor fill;
    // Alert wins over main, and main over the plain look; an alert button does not change its fill
    // on hover.
    if (m_isAlert)
        fill = OM::record().resolve(this);
    else if (m_isMain)
        fill = (m_hovering ? OM::accentHover() : OM::accent()).resolve(this);
    else
        fill = OM::raised().resolve(this);

    if (kit::paintsOpaque(this)) {
        // The window is cut to the disc: the disc's colour reaches the cut, and nothing is
        // left see-through (no shadow, no clear corners).
        painter.fillRect(rect(), fill);
    } else {
        // The disc's shadow: a few soft rings below it, for this fill alone.
        painter.save();
        const qreal blur = m_isMain ? 6 : 4;
        QColor shadow = OM::shadow().resolve(this);
        const int steps = 4;
        // Largest ring first, each with a quarter of the shadow's alpha, so the overlaps grow
        // darker towards the disc. For the main button the rings reach 3, 2.25, 1.5 and 0.75
        // beyond it, all shifted 2 down.
        for (int step = steps; step >= 1; --step) {
            QColor ring = shadow;
            ring.setAlphaF(shadow.alphaF() / steps);
            const qreal grow = blur * step / steps / 2;
            painter.setPen(Qt::NoPen);
            painter.setBrush(ring);
            painter.drawEllipse(disc.translated(0, 2).adjusted(-grow, -grow, grow, grow));
        }
        painter.restore();
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(disc);

    if (!m_isMain && !m_isAlert) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen((m_hovering ? OM::line2() : OM::line()).resolve(this), 1));
        // Moved in by half the pen's width, so the whole one-point line lies inside the disc's
        // edge.
        painter.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    }

    if (m_badge) {
        const QRectF square = badgeRect(size());
        painter.setPen(Qt::NoPen);
        painter.setBrush(OM::raised().resolve(this));
        // A rim 1.5 wide in the raised colour sets the badge off from the disc beneath it.
        painter.drawEllipse(square.adjusted(-1.5, -1.5, 1.5, 1.5));
        painter.setBrush(OM::accent().resolve(this));
        painter.drawEllipse(square);
        painter.setFont(OMType::number(0.62 * square.height(), OMType::Weight::bold));
        painter.setPen(OM::onAccent().resolve(this));
        painter.drawText(square, Qt::AlignCenter, *m_badge);
    }

    if (!m_isWorking) {
        QColor tint;
        if (m_isMain || m_isAlert)
            tint = OM::onAccent().resolve(this);
        else
            tint = (m_hovering ? OM::accentText() : OM::text2()).resolve(this);
        // An unknown symbol draws nothing. A known one is centred: 16 in a button of 40 starts at
        // 12, 12.
        if (const auto symbol = OMSymbol::image(m_symbolName, m_symbolSize)) {
            const QRectF area(QPointF(width() - m_symbolSize, height() - m_symbolSize) / 2,
                QSizeF(m_symbolSize, m_symbolSize));
            symbol->paint(painter, area, tint);
        }
    }
}

void FloatingButton::enterEvent(QEnterEvent*)
{
    m_hovering = true;
    update();
    OMMotion::lift(this, true);
    if (onHover)
        onHover(true);
}

void FloatingButton::leaveEvent(QEvent*)
{
    m_hovering = false;
    update();
    // While the button is held, as in a drag, it stays lifted even if the pointer leaves; the
    // release then settles it by m_hovering.
    if (!m_isPressed)
        OMMotion::lift(this, false);
    if (onHover)
        onHover(false);
}

void FloatingButton::mousePressEvent(QMouseEvent* event)
{
    // A right click is this desktop's control-click: it offers the menu, never a click.
    m_menuPress = event->button() == Qt::RightButton;
    if (m_menuPress && m_menu) {
        const QPoint at = event->globalPosition().toPoint();
        if (popUpMenu)
            popUpMenu(m_menu, at);
        else
            m_menu->popup(at);
        // m_isPressed is not set on this path, so the moves and the release that follow are
        // ignored.
        return;
    }
    // A right press without a menu still goes on and shows as pressed, but it neither drags nor
    // clicks.
    if (event->button() != Qt::LeftButton && !m_menuPress)
        return;
    // Keeps the window under the same spot of the pointer: grabbed at x = 510 with the window at
    // 500, the offset is 10, and a pointer at 530 puts the window at 520.
    m_grabOffset = event->globalPosition() - QPointF(window()->pos());
    m_didDrag = false;
    m_isPressed = true;
    OMMotion::scale(this, 0.94);
}

void FloatingButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_isPressed || m_menuPress)
        return;
    QWidget* holder = window();
    const QPointF target = event->globalPosition() - m_grabOffset;
    const QPointF delta = target - QPointF(holder->pos());
    // Until the threshold is passed the window stands still, so small jitters remain a click. Once
    // set, the flag lasts until the next press, even if the pointer comes back to where it began.
    if (std::hypot(delta.x(), delta.y()) > dragThreshold)
        m_didDrag = true;
    if (m_didDrag)
        holder->move(target.toPoint());
}

void FloatingButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_isPressed)
        return;
    m_isPressed = false;
    OMMotion::scale(this, 1);
    OMMotion::lift(this, m_hovering);
    // A drag ends in onDrop with the pointer's place, not the window's, converted from Qt's
    // coordinates, and does not count as a click, whether clicks are enabled or not.
    if (m_didDrag) {
        if (onDrop)
            onDrop(ScreenSpace::current().fromQt(event->globalPosition()));
        return;
    }
    if (m_menuPress || !m_clicksEnabled)
        return;
    if (onClick)
        onClick();
}

void FloatingButton::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept(); // the menu was offered at the press
}

bool FloatingButton::event(QEvent* event)
{
    // Name and help are both derived from the tooltip, so they are worked out again when it
    // changes, and a running spinner gets the new text as well.
    if (event->type() == QEvent::ToolTipChange) {
        refreshAccessibility();
        if (m_orb)
            m_orb->setToolTip(toolTip());
    }
    return QWidget::event(event);
}

} // namespace ombrel
