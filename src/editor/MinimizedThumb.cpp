#include "editor/MinimizedThumb.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "platform/ScreenSpace.h"
#include "platform/WindowPolicy.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ombrel {

MinimizedThumbView::MinimizedThumbView(
    const QList<QImage>& images, int current, bool onRight, QWidget* parent)
    : QWidget(parent)
    , m_images(images)
    , m_current(current)
    , m_onRight(onRight)
{
    setFixedSize(int(MinimizedThumb::canvas), int(MinimizedThumb::canvas));
    setToolTip(QStringLiteral("Click to bring it back"));
    setAccessibleName(QStringLiteral("Click to bring it back"));
    setCursor(Qt::PointingHandCursor);
}

QPointF MinimizedThumbView::mainCentre() const
{
    // The circle sits in the bottom corner nearest the anchor; y is measured from the top here.
    const qreal r = restingDiameter;
    return {m_onRight ? width() - r : r, height() - r};
}

std::optional<int> MinimizedThumbView::choice(QPointF point) const
{
    const QPointF d = point - mainCentre();
    if (std::hypot(d.x(), d.y()) <= restingDiameter / 2)
        return m_current;
    return std::nullopt;
}

void MinimizedThumbView::paintEvent(QPaintEvent*)
{
    if (m_current < 0 || m_current >= m_images.size())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal d = restingDiameter;
    const QRectF circle(mainCentre() - QPointF(d / 2, d / 2), QSizeF(d, d));
    painter.setPen(Qt::NoPen);
    painter.setBrush(OM::accent().resolve(this));
    painter.drawEllipse(circle);
    const qreal inset = std::max(0.045 * d, 2.5);
    const QRectF inner = circle.adjusted(inset, inset, -inset, -inset);
    QPainterPath clip;
    clip.addEllipse(inner);
    painter.setClipPath(clip);
    const QImage& image = m_images[m_current];
    const qreal s = std::max(inner.width() / image.width(), inner.height() / image.height());
    const QSizeF drawn(image.width() * s, image.height() * s);
    painter.drawImage(
        QRectF(inner.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), image);
}

void MinimizedThumbView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (const std::optional<int> page = choice(event->position()); page && onChoose)
        onChoose(*page);
}

bool MinimizedThumb::isOnRight(const QRectF& beside, const QRectF& in)
{
    return beside.center().x() > in.center().x();
}

QPointF MinimizedThumb::origin(qreal viewWidth, const QRectF& beside, const QRectF& in)
{
    const qreal resting = MinimizedThumbView::restingDiameter;
    const bool onRight = isOnRight(beside, in);
    const qreal offset = onRight ? viewWidth - resting : resting;
    const qreal x = (onRight ? beside.left() - 48 : beside.right() + 48) - offset;
    // Screen space: a rectangle's y() is its bottom edge.
    const qreal y = beside.y() + 44 - resting;
    return {std::min(std::max(x, in.x()), in.x() + in.width() - canvas),
        std::min(std::max(y, in.y()), in.y() + in.height() - canvas)};
}

MinimizedThumb::MinimizedThumb(const QList<QImage>& images, int current, const QRectF& beside,
    const QRectF& in, std::function<void(int)> onChoose)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
    , m_view(new MinimizedThumbView(images, current, isOnRight(beside, in), this))
{
    m_view->onChoose = std::move(onChoose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, kit::hasCompositor());
    WindowPolicy::apply(this, {WindowPolicy::floating, true, true, false});
    if (!kit::hasCompositor()) {
        // Nothing shows through without a compositor: the window is cut to the circle instead.
        const qreal d = MinimizedThumbView::restingDiameter;
        const QPointF centre = m_view->mainCentre();
        setMask(QRegion(
            QRectF(centre - QPointF(d / 2, d / 2), QSizeF(d, d)).toRect(), QRegion::Ellipse));
    }
    const QPointF at = origin(m_view->width(), beside, in);
    ScreenSpace::current().place(this, QRectF(at, QSizeF(canvas, canvas)));
}

} // namespace ombrel
