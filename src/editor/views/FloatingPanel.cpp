#include "editor/views/FloatingPanel.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

namespace ombrel {

FloatingPanel::FloatingPanel(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    setFocusPolicy(Qt::StrongFocus);
}

void FloatingPanel::performClose()
{
    m_forced = true;
    close();
    m_forced = false;
}

void FloatingPanel::keyPressEvent(QKeyEvent* event)
{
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
        event->ignore();
        return;
    }
    event->accept();
    if (onWillClose)
        onWillClose();
}

void FloatingPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (onResized)
        onResized();
}

void FloatingPanel::showEvent(QShowEvent* event)
{
    // Sent before the native window maps.
    QWidget::showEvent(event);
    if (keptAbove && windowHandle()) {
        keptAbove->winId();
        windowHandle()->setTransientParent(keptAbove->windowHandle());
    }
}

void FloatingPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && onActivated)
        onActivated();
}

Qt::Edges FloatingPanel::edgesAt(QPoint point) const
{
    constexpr int grip = 6;
    Qt::Edges edges;
    if (!resizable)
        return edges;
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
    if (event->button() == Qt::LeftButton && windowHandle()) {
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

} // namespace ombrel
