#include "kit/OMPopoverPanel.h"

#include "kit/KitSurface.h"
#include "kit/OMGlassView.h"
#include "kit/OMMotion.h"
#include "platform/WindowPolicy.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace ombrel {

std::function<QRect(QScreen*)> OMPopoverPanel::freeArea
    = [](QScreen* screen) { return screen ? screen->availableGeometry() : QRect(); };

OMPopoverPanel::OMPopoverPanel(const QSize& size, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    // Shown without taking focus from the application in front; a click inside may still
    // give it the keyboard, so fields in it work.
    WindowPolicy::apply(this, {WindowPolicy::popUp, false, false, false});
    setAttribute(Qt::WA_ShowWithoutActivating);
    kit::makeGlassWindow(this);
    resize(size);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    m_surface = new OMGlassView(14, false, this);
    fill->addWidget(m_surface);
}

QScreen* OMPopoverPanel::screenFor(const QRect& frame)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().intersects(frame))
            return screen;
    return QGuiApplication::primaryScreen();
}

QRect OMPopoverPanel::clamp(const QRect& frame, const QRect& free)
{
    constexpr int margin = 8;
    const int maxX = free.x() + free.width() - frame.width() - margin;
    const int maxY = free.y() + free.height() - frame.height() - margin;
    // Qt's y grows downward: the lower bound wins so the top edge stays on screen, as the
    // upper bound does where y grows upward.
    const int x = std::min(std::max(frame.x(), free.x() + margin), maxX);
    const int y = std::max(std::min(frame.y(), maxY), free.y() + margin);
    return {QPoint(x, y), frame.size()};
}

void OMPopoverPanel::show(const QRect& frame, QPointF from)
{
    QScreen* screen = screenFor(frame);
    const QRect placed = screen ? clamp(frame, freeArea(screen)) : frame;
    setGeometry(placed);
    QWidget::show();
    WindowPolicy::raise(this);
    OMMotion::popIn(m_surface, from, 0);
}

} // namespace ombrel
