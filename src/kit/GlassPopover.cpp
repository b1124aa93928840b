/*
 * Shows a glass panel in a frameless window and reports when its entrance is over. present()
 * places and shows the window, then starts the chosen entrance; finishPresenting() emits
 * presented(), reached directly, from a timer or from hiding. m_presenting limits that to one
 * signal per showing, and m_showing tells a late timer that its showing has passed.
 */
#include "kit/GlassPopover.h"

#include "kit/GlassView.h"
#include "kit/KitSurface.h"
#include "kit/OMMotion.h"
#include "platform/WindowPolicy.h"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace ombrel {

namespace {

// The pop-in's spring (damping 20, stiffness 360) settles in this time; the fade is shorter.
double popInDuration()
{
    return OMSpring {20, 360, 1}.settlingDuration();
}

} // namespace

GlassPopover::GlassPopover(qreal radius, bool passesClicksThrough, QWidget* parent)
    : QWidget(parent,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
            | Qt::NoDropShadowWindowHint)
    , m_glass(new GlassView(radius))
    , m_passesClicksThrough(passesClicksThrough)
{
    // Closing only hides the panel, so the same one can be presented again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    // Floats on every desktop over other applications' windows, never takes the keyboard.
    WindowPolicy::apply(this, {floatingLevel, true, true, passesClicksThrough});
    kit::makeGlassWindow(this);
    resize(320, 200);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_glass);
    setLevel(floatingLevel);
}

void GlassPopover::setLevel(int level)
{
    m_level = level;
    WindowPolicy::setLevel(this, level);
}

void GlassPopover::present(const QRect& frame, QPointF anchor)
{
    // Read before show(), which would make it true. A panel already on screen is just moved and
    // raised, with no new entrance or signal.
    const bool wasVisible = isVisible();
    setGeometry(frame);
    setWindowOpacity(1);
    show();
    WindowPolicy::raise(this);
    if (wasVisible)
        return;
    const quint64 showing = ++m_showing;
    m_presenting = true;
    if (m_entrance == Entrance::fadeInPlace) {
        setWindowOpacity(OMMotion::isStill() ? 1 : 0);
        OMMotion::fade(this, 1, OMMotion::base);
    } else if (m_entrance == Entrance::popIn) {
        OMMotion::popIn(m_glass, anchor, 0);
    }
    // Here presented() fires before present() returns, so listeners must be connected beforehand.
    if (OMMotion::isStill() || m_entrance == Entrance::atOnce) {
        finishPresenting();
        return;
    }
    // If showing 1 is hidden and showing 2 begins before this fires, 1 no longer equals m_showing
    // and the newer entrance is left to its own timer.
    OMMotion::clock().after(popInDuration(), this, [this, showing] {
        if (showing == m_showing)
            finishPresenting();
    });
}

void GlassPopover::finishPresenting()
{
    if (!m_presenting)
        return;
    // Cleared before the signal, so a slot that hides the panel can't cause a second one.
    m_presenting = false;
    emit presented();
}

void GlassPopover::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    finishPresenting();
}

void GlassPopover::mousePressEvent(QMouseEvent* event)
{
    if (!m_movableByBackground || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Keeps the grabbed point under the pointer: a window at (100, 100) pressed at (130, 110)
    // stores (30, 10), and a move to (200, 150) puts it at (170, 140).
    m_dragFrom = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void GlassPopover::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_movableByBackground || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    move(event->globalPosition().toPoint() - m_dragFrom);
    event->accept();
}

} // namespace ombrel
