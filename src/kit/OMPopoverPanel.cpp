/*
 * Makes a frameless tool window filled by one glass surface and shows it at a requested frame. The
 * frame is first moved into the free room of its screen, then the window is shown and raised, and
 * last the surface animates in.
 */
#include "kit/OMPopoverPanel.h"

#include "kit/KitSurface.h"
#include "kit/OMGlassView.h"
#include "kit/OMMotion.h"
#include "platform/ScreenSpace.h"
#include "platform/WindowPolicy.h"
#include "room/OMRoom.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace ombrel {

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

QRect OMPopoverPanel::keptInRoom(const QRect& frame)
{
    const ScreenSpace space = ScreenSpace::current();
    // Without screens there is no area to clamp to, so the frame is returned as it came.
    if (space.screens().empty())
        return frame;
    const std::optional<int> screen = OMRoom::screenOf(screenFor(frame));
    const QRectF placed = OMRoom::clamp(space.fromQt(QRectF(frame)), screen);
    // Only the corner comes from the clamped rectangle; taking the size from the input keeps the
    // coordinate round trip from changing it.
    return QRect(space.toQt(placed).topLeft().toPoint(), frame.size());
}

void OMPopoverPanel::show(const QRect& frame, QPointF from)
{
    // Placed before it is shown, so the panel doesn't flash at its old position.
    setGeometry(keptInRoom(frame));
    QWidget::show();
    WindowPolicy::raise(this);
    OMMotion::popIn(m_surface, from, 0);
}

} // namespace ombrel
