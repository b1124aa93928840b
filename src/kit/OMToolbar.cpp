/*
 * Lays out two groups of widgets at either end of a fixed-height bar and hands a left press on the
 * bar to the window system as a window move. The constructor fills both groups and creates the
 * hairline, which stays outside the layout and gets its place in resizeEvent.
 */
#include "kit/OMToolbar.h"

#include "kit/KitAccessibility.h"
#include "kit/OMDivider.h"
#include "kit/OMWindow.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QWindow>

namespace ombrel {

OMToolbar::OMToolbar(const QList<QWidget*>& leading, const QList<QWidget*>& trailing,
    bool trafficLights, QWidget* parent)
    : QWidget(parent)
{
    // A static initialiser registers the role once per process, however many toolbars are made.
    static const bool role = [] {
        kit::setAccessibleRole("ombrel::OMToolbar", QAccessible::ToolBar);
        return true;
    }();
    Q_UNUSED(role);

    setFixedHeight(int(OMWindow::toolbarHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // The 1 px at the bottom keeps the controls clear of the hairline.
    row->setContentsMargins(trafficLights ? 80 : 16, 0, 12, 1);
    // The leading group ends at least 12 px before the trailing one begins.
    row->setSpacing(12);
    m_leading = new QHBoxLayout;
    m_trailing = new QHBoxLayout;
    for (QHBoxLayout* group : {m_leading, m_trailing}) {
        group->setContentsMargins(0, 0, 0, 0);
        group->setSpacing(8);
    }
    for (QWidget* view : leading)
        m_leading->addWidget(view, 0, Qt::AlignVCenter);
    for (QWidget* view : trailing)
        m_trailing->addWidget(view, 0, Qt::AlignVCenter);
    row->addLayout(m_leading);
    // The stretch takes the spare width and so pushes the groups apart.
    row->addStretch(1);
    row->addLayout(m_trailing);

    m_line = new OMDivider(false, this);
}

void OMToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_line->setGeometry(0, height() - 1, width(), 1);
    m_line->raise();
}

void OMToolbar::mousePressEvent(QMouseEvent* event)
{
    // windowHandle() is null until the window has a native counterpart; such a press takes the
    // default path.
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        window()->windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace ombrel
