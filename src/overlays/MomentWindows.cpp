/*
 * Sets up, moves and paints the moments' floating windows. makeMomentWindow() joins a window with
 * its content, policy and rounded shape, and paintCard() is the matching painting for that
 * content. glideWindow() moves a window in steps that arm themselves again on the motion clock,
 * each placed by interpolated(). A glide keeps its state in its own closures, so nothing is shared
 * between windows.
 */
#include "overlays/MomentWindows.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "platform/ScreenSpace.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace ombrel {

// From x 100 to x 300, t = 0.5 gives 200 and t = 1.1 gives 320. Past 1 a shrinking side can turn
// negative: 100 to 5 at 1.1 gives -4.5, which is why glideWindow() sets a floor.
QRectF interpolated(const QRectF& from, const QRectF& to, qreal t)
{
    const auto lerp = [t](qreal a, qreal b) { return a + (b - a) * t; };
    return {lerp(from.x(), to.x()), lerp(from.y(), to.y()), lerp(from.width(), to.width()),
        lerp(from.height(), to.height())};
}

// A null window ends the call without `done`. The callbacks are copied into the step, so they live
// as long as the glide does.
void glideWindow(QWidget* window, const QRectF& from, const QRectF& to, double duration,
    const OMTiming& timing, std::function<void()> done, std::function<void(qreal)> step)
{
    QPointer<QWidget> guard(window);
    if (!window)
        return;
    const auto place = [guard](const QRectF& frame) {
        // A window is never made smaller than a pixel, even where an overshoot would.
        if (guard)
            ScreenSpace::current().place(guard,
                QRectF(frame.topLeft(),
                    QSizeF(std::max<qreal>(1, frame.width()), std::max<qreal>(1, frame.height()))));
    };
    // Finishes inside the call, and keeps a zero duration out of the division below.
    if (duration <= 0) {
        place(to);
        if (step)
            step(1);
        if (done)
            done();
        return;
    }
    // Puts the window at its start now, not at the first step a sixtieth of a second later.
    place(from);
    const double start = OMMotion::now();
    // The step holds a shared pointer to itself so that it can hand itself to the clock again.
    // That cycle is broken by clearing `*tick` on each way out of the glide; a new way out needs
    // the same.
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [=] {
        if (!guard) {
            *tick = nullptr;
            return;
        }
        // Progress follows elapsed time, not a count of frames: 0.2 s into a 0.5 s glide is t =
        // 0.4 however many steps were late. At the end exactly 1 is used in place of the curve's
        // value, so the window lands on `to`.
        const double t = std::min(1.0, (OMMotion::now() - start) / duration);
        const qreal progress = t >= 1 ? 1 : timing.value(t);
        place(interpolated(from, to, progress));
        if (step)
            step(progress);
        if (t < 1) {
            OMMotion::clock().after(1.0 / 60, nullptr, *tick);
            return;
        }
        if (done)
            done();
        *tick = nullptr;
    };
    // No context: the step runs even when the window has gone, so it can let go of itself.
    OMMotion::clock().after(1.0 / 60, nullptr, *tick);
}

// A region is made of whole pixels, so the curve is flattened to a polygon with integer points and
// the cut edge is not smoothed.
QRegion roundedRegion(const QSize& size, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

namespace momentwindows_detail {

// Cuts an opaque moment window to its card again whenever it changes size.
class ShapeFollower : public QObject {
public:
    using QObject::QObject;

protected:
    // Returns false so that the window still handles the event itself. The cast relies on the
    // filter being installed on widgets only, as makeMomentWindow() does.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            kit::updateGlassShape(static_cast<QWidget*>(watched));
        return false;
    }
};

// Paints only the raised background; the buttons are children laid out on top of it.
class ButtonChip : public QWidget {
public:
    explicit ButtonChip(QWidget* parent)
        : QWidget(parent)
    {
        kit::repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const KitSurface surface {OM::raised(), OM::line(), 1, OMRadius::control};
        surface.paint(painter, QRectF(rect()), this);
    }
};

} // namespace momentwindows_detail

// With no margins the content is as large as the window, so a card painted by paintCard() with the
// same radius meets the cut edge.
void makeMomentWindow(
    QWidget* window, QWidget* content, const WindowPolicy::Options& policy, qreal radius)
{
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    WindowPolicy::apply(window, policy);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    // The shape is worked out from the window's size at each call, so the filter below only has to
    // ask for it again. The filter is the window's child and goes with it.
    kit::makeGlassWindow(
        window, [window, radius] { return roundedRegion(window->size(), radius); });
    window->installEventFilter(new momentwindows_detail::ShapeFollower(window));
}

QWidget* makeButtonChip(QWidget* parent, const QList<QWidget*>& buttons)
{
    auto* chip = new momentwindows_detail::ButtonChip(parent);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(4);
    for (QWidget* button : buttons)
        row->addWidget(button);
    // Takes its size from the row of buttons. The explicit hide() keeps the chip hidden when its
    // parent is shown.
    chip->adjustSize();
    chip->hide();
    return chip;
}

void paintCard(QWidget* view, qreal radius, const std::function<void(QPainter&)>& content)
{
    QPainter painter(view);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(view->rect());
    // At most half the shorter side: a view 200 by 16 with radius 12 is drawn with radius 8.
    radius = std::min(radius, std::min(bounds.width(), bounds.height()) / 2);
    if (!kit::paintsOpaque(view)) {
        QPainterPath card;
        card.addRoundedRect(bounds, radius, radius);
        painter.setClipPath(card);
    }
    content(painter);
    // The border is drawn with the clip off, so the clip's edge cannot thin it; the half-point
    // inset keeps the whole line inside the view.
    painter.setClipping(false);
    painter.setPen(QPen(OM::line2().resolve(view), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

} // namespace ombrel
