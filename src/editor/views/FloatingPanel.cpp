#include "editor/views/FloatingPanel.h"

#include <QCloseEvent>
#include <QKeyEvent>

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

} // namespace ombrel
