/*
 * Turns raw window events into the owner's callbacks and lets a frameless panel be resized and
 * moved with the mouse. As a window of its own the panel hands both gestures to the window system.
 * As a widget inside another window it can only be moved, and does so itself: the press stores the
 * grabbed point, moves follow it, and the release clears it.
 */
#include "editor/views/FloatingPanel.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <algorithm>

namespace ombrel {

FloatingPanel::FloatingPanel(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    setFocusPolicy(Qt::StrongFocus);
}

void FloatingPanel::performClose()
{
    // close() delivers closeEvent() before it returns, so the flag is up just for that call and
    // the next ordinary close asks again. onWillClose must not delete the panel outright, because
    // the flag is written afterwards.
    m_forced = true;
    close();
    m_forced = false;
}

void FloatingPanel::keyPressEvent(QKeyEvent* event)
{
    // Only Escape without modifiers is taken. It is accepted even when onEscape is empty, so it
    // does not travel on to a parent.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (onEscape)
            onEscape();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FloatingPanel::closeEvent(QCloseEvent* event)
{
    if (!m_forced && shouldClose && !shouldClose()) {
        // Ignoring the event is what keeps the window open.
        event->ignore();
        return;
    }
    event->accept();
    // Runs inside the close event, before Qt hides the panel.
    if (onWillClose)
        onWillClose();
}

void FloatingPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (onResized)
        onResized();
}

void FloatingPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Qt sends this event both when the window gains activation and when it loses it;
    // isActiveWindow() keeps the gains.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && onActivated)
        onActivated();
}

Qt::Edges FloatingPanel::edgesAt(QPoint point) const
{
    constexpr int grip = 6;
    Qt::Edges edges;
    if (!resizable)
        return edges;
    // In a panel 200 wide, x from 0 to 5 is the left edge and from 194 to 199 the right. Near a
    // corner two edges combine: (2, 3) gives left and top.
    if (point.x() < grip)
        edges |= Qt::LeftEdge;
    if (point.x() >= width() - grip)
        edges |= Qt::RightEdge;
    if (point.y() < grip)
        edges |= Qt::TopEdge;
    if (point.y() >= height() - grip)
        edges |= Qt::BottomEdge;
    return edges;
}

void FloatingPanel::mousePressEvent(QMouseEvent* event)
{
    // Presses that no control took land here: the panel's edges and background.
    if (event->button() == Qt::LeftButton && !isWindow() && movableByBackground) {
        m_grabbedAt = event->position().toPoint();
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && isWindow() && windowHandle()) {
        // Edges are tried before the background move; otherwise a movable panel could not be
        // resized.
        if (const Qt::Edges edges = edgesAt(event->position().toPoint()); edges) {
            windowHandle()->startSystemResize(edges);
            event->accept();
            return;
        }
        if (movableByBackground) {
            windowHandle()->startSystemMove();
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void FloatingPanel::mouseMoveEvent(QMouseEvent* event)
{
    const QWidget* outer = parentWidget();
    if (!m_grabbedAt || !outer || isWindow()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // The panel follows the pointer and stays whole inside the window it lies in.
    const QPoint wanted = mapToParent(event->position().toPoint()) - *m_grabbedAt;
    // Grabbed at (20, 10) with its corner at (100, 50), the panel moves to (105, 50) when the
    // pointer reaches (25, 10) in it. The inner max() keeps the upper bound from falling below 0,
    // which std::clamp does not allow; a panel larger than the window stays at 0.
    move(std::clamp(wanted.x(), 0, std::max(0, outer->width() - width())),
        std::clamp(wanted.y(), 0, std::max(0, outer->height() - height())));
    event->accept();
}

void FloatingPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button does not end the move.
    if (m_grabbedAt && event->button() == Qt::LeftButton) {
        m_grabbedAt.reset();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace ombrel
