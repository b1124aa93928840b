/*
 * Shows the pictures of a minimized editor as a round thumbnail in a small floating window, with
 * others fanning out while the pointer is near. Pointer events set m_hovering, and a timer moves
 * m_growth towards 1 or 0. Painting, hit testing and the window's shape compute the fan from that
 * same m_growth, so they agree at each moment. A click is turned into a page index and handed to
 * onChoose. Inside the view y grows downwards, while the window is placed in screen space, where y
 * grows upwards.
 */
#include "editor/MinimizedThumb.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMType.h"
#include "platform/ScreenSpace.h"
#include "platform/WindowPolicy.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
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
    const QString tip = images.size() >= 2
        ? QStringLiteral("%1 pictures. Point to see them, and click one to open it.")
              .arg(images.size())
        : QStringLiteral("Click to bring it back");
    setToolTip(tip);
    setAccessibleName(tip);
    setCursor(Qt::PointingHandCursor);
    // Without tracking, Qt sends moves only while a button is held, and the fan could not follow
    // the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

QPointF MinimizedThumbView::mainCentre() const
{
    // The circle sits in the bottom corner nearest the anchor; y is measured from the top here.
    const qreal r = restingDiameter;
    // The centre is a whole resting diameter in from both edges, not half of one.
    // MinimizedThumb::origin relies on the same inset, so the two must change together.
    return {m_onRight ? width() - r : r, height() - r};
}

QList<int> MinimizedThumbView::others() const
{
    QList<int> pages;
    // The limit counts pages taken, not pages visited, so skipping the current one costs no place.
    // The lowest page numbers win.
    for (int i = 0; i < m_images.size() && pages.size() < mostFanned; ++i) {
        if (i != m_current)
            pages.append(i);
    }
    return pages;
}

QList<QPointF> MinimizedThumbView::fanCenters(int count, QPointF around, bool onRight, qreal spread)
{
    QList<QPointF> centres;
    for (int i = 0; i < count; ++i) {
        // A lone picture takes the middle of the arc, which also avoids dividing by zero. Three on
        // the right stand at 95, 135 and 175 degrees, and on the left at 85, 45 and 5. A spread of
        // 0 puts them all on the centre.
        const qreal t = count == 1 ? 0.5 : qreal(i) / (count - 1);
        const qreal degrees = onRight ? 95 + 80 * t : 85 - 80 * t;
        const qreal a = degrees * M_PI / 180;
        // Angles turn upwards; the view's y grows downwards.
        centres.append(around + QPointF(std::cos(a), -std::sin(a)) * fanRadius * spread);
    }
    return centres;
}

std::optional<int> MinimizedThumbView::choice(QPointF point) const
{
    // The main circle is tested first, so it wins wherever a fanned picture overlaps it.
    const QPointF d = point - mainCentre();
    if (std::hypot(d.x(), d.y()) <= currentDiameter() / 2)
        return m_current;
    // Fanned pictures take clicks only once the fan is more than half open.
    if (m_growth > 0.5) {
        const QList<int> fanned = others();
        const QList<QPointF> centres
            = fanCenters(int(fanned.size()), mainCentre(), m_onRight, m_growth);
        for (int i = 0; i < fanned.size(); ++i) {
            const QPointF e = point - centres[i];
            if (std::hypot(e.x(), e.y()) <= fannedDiameter * m_growth / 2)
                return fanned[i];
        }
    }
    return std::nullopt;
}

QRegion MinimizedThumbView::drawnShape() const
{
    const auto circle = [](QPointF centre, qreal d) {
        // Rounding outwards to whole pixels keeps the circle's edge from being cut off.
        return QRegion(
            QRectF(centre - QPointF(d / 2, d / 2), QSizeF(d, d)).toAlignedRect(), QRegion::Ellipse);
    };
    QRegion shape = circle(mainCentre(), currentDiameter());
    const QList<int> fanned = others();
    const QList<QPointF> centres
        = fanCenters(int(fanned.size()), mainCentre(), m_onRight, m_growth);
    for (const QPointF& centre : centres) {
        if (fannedDiameter * m_growth > 1)
            shape += circle(centre, fannedDiameter * m_growth);
    }
    if (m_images.size() >= 2) {
        QPainterPath pill;
        pill.addRoundedRect(badgeRect(), 12, 12);
        shape += QRegion(pill.toFillPolygon().toPolygon());
    }
    return shape;
}

QRectF MinimizedThumbView::badgeRect() const
{
    const QFont font = OMType::number(12, OMType::Weight::bold);
    // At least as wide as its height of 24, so a short number gets a full circle: text 7 wide asks
    // for 19 and gets 24, while text 20 wide gets 32.
    const qreal w = std::max(
        QFontMetricsF(font).horizontalAdvance(QString::number(m_images.size())) + 12, 24.0);
    // On the circle's upper edge, towards the fan.
    const qreal k = 0.72 * currentDiameter() / 2;
    const QPointF at = mainCentre() + QPointF(m_onRight ? -k : k, -k);
    return QRectF(at - QPointF(w / 2, 12), QSizeF(w, 24));
}

void MinimizedThumbView::pointerAt(std::optional<QPointF> point)
{
    // No point closes the fan. Otherwise it opens only within the resting circle and closes only
    // beyond 215 from the centre, so it does not flicker at the circle's edge.
    if (!point) {
        m_hovering = false;
    } else {
        const QPointF d = *point - mainCentre();
        const qreal distance = std::hypot(d.x(), d.y());
        // Once open, the fan stays open while the pointer travels over it.
        m_hovering = m_hovering ? distance <= 215 : distance <= restingDiameter / 2;
    }
    // The timer is made on first use and started again by pointer events. It stops itself in
    // step() once the growth settles.
    if (!m_tick) {
        m_tick = new QTimer(this);
        m_tick->setInterval(1000 / 60);
        m_tick->setTimerType(Qt::PreciseTimer);
        connect(m_tick, &QTimer::timeout, this, &MinimizedThumbView::step);
    }
    if (!m_tick->isActive())
        m_tick->start();
}

void MinimizedThumbView::step()
{
    const qreal target = m_hovering ? 1 : 0;
    // Each tick covers 22% of what is left: 0, 0.22, 0.39, 0.53 and so on. Opening fully takes 23
    // ticks of 16 ms, about 370 ms.
    m_growth += (target - m_growth) * 0.22;
    // The steps shrink without ever arriving, so the value is snapped to its target near the end.
    // Otherwise the timer would keep running.
    if (std::abs(target - m_growth) < 0.004) {
        m_growth = target;
        if (m_tick)
            m_tick->stop();
    }
    update();
    // The window's shape is taken from drawnShape(), so it has to be refreshed whenever the growth
    // changes.
    if (QWidget* panel = window(); panel != this)
        kit::updateGlassShape(panel);
}

void MinimizedThumbView::finishGrowing()
{
    // Jumps straight to the end state, with no ticks in between.
    m_growth = m_hovering ? 1 : 0;
    if (m_tick)
        m_tick->stop();
    update();
    if (QWidget* panel = window(); panel != this)
        kit::updateGlassShape(panel);
}

namespace minimizedthumb_detail {

// A page drawn as a round picture in a ring.
void drawPage(QPainter& painter, const QImage& image, QPointF centre, qreal d, const QColor& ring,
    const QColor& shadow, bool withShadow)
{
    const QRectF circle(centre - QPointF(d / 2, d / 2), QSizeF(d, d));
    // The clip set below must not reach later drawing, so the painter's state is saved here and
    // restored at the end.
    painter.save();
    if (withShadow) {
        // A soft shadow 3 below, in a few widening rings.
        for (int i = 4; i >= 1; --i) {
            // The rings reach 10, 7.5, 5 and 2.5 beyond the circle, each with 12% of the shadow's
            // opacity. They overlap towards the middle, so the shadow darkens inwards.
            QColor shade = shadow;
            shade.setAlphaF(shadow.alphaF() * 0.12);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shade);
            painter.drawEllipse(
                circle.translated(0, 3).adjusted(-i * 2.5, -i * 2.5, i * 2.5, i * 2.5));
        }
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(ring);
    painter.drawEllipse(circle);
    // The ring is 4.5% of the diameter wide, 4.5 for a diameter of 100, but never thinner than
    // 2.5.
    const qreal inset = std::max(0.045 * d, 2.5);
    const QRectF inner = circle.adjusted(inset, inset, -inset, -inset);
    QPainterPath clip;
    clip.addEllipse(inner);
    painter.setClipPath(clip);
    if (!image.isNull()) {
        // The larger scale fills the circle and lets the clip cut the excess. A 200 by 100 image
        // in a circle of 50 is drawn 100 by 50, losing 25 on either side. A null image leaves just
        // the ring-coloured disc.
        const qreal s = std::max(inner.width() / image.width(), inner.height() / image.height());
        const QSizeF drawn(image.width() * s, image.height() * s);
        painter.drawImage(
            QRectF(inner.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), image);
    }
    painter.restore();
}

} // namespace minimizedthumb_detail

void MinimizedThumbView::paintEvent(QPaintEvent*)
{
    if (m_current < 0 || m_current >= m_images.size())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor shadow = OM::shadow().resolve(this);
    const QList<int> fanned = others();
    const QList<QPointF> centres
        = fanCenters(int(fanned.size()), mainCentre(), m_onRight, m_growth);
    const qreal small = fannedDiameter * m_growth;
    // The fan is painted before the main circle, so its pictures slide out from beneath it. The
    // badge comes last, on top of both.
    if (small > 1) {
        for (int i = 0; i < fanned.size(); ++i)
            minimizedthumb_detail::drawPage(painter, m_images[fanned[i]], centres[i], small,
                OM::raised().resolve(this), shadow, true);
    }
    const qreal d = currentDiameter();
    const QColor accent = OM::accent().resolve(this);
    if (d > 1)
        minimizedthumb_detail::drawPage(
            painter, m_images[m_current], mainCentre(), d, accent, shadow, false);
    if (m_images.size() >= 2) {
        const QString count = QString::number(m_images.size());
        painter.setFont(OMType::number(12, OMType::Weight::bold));
        const QRectF pill = badgeRect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawRoundedRect(pill, 12, 12);
        painter.setPen(OM::onAccent().resolve(this));
        painter.drawText(pill, Qt::AlignCenter, count);
    }
}

void MinimizedThumbView::mouseMoveEvent(QMouseEvent* event)
{
    pointerAt(event->position());
}

void MinimizedThumbView::enterEvent(QEnterEvent* event)
{
    pointerAt(event->position());
}

void MinimizedThumbView::leaveEvent(QEvent*)
{
    pointerAt(std::nullopt);
}

void MinimizedThumbView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A release that hits no picture is ignored.
    if (const std::optional<int> page = choice(event->position()); page && onChoose)
        onChoose(*page);
}

bool MinimizedThumb::isOnRight(const QRectF& beside, const QRectF& in)
{
    // An anchor centred exactly in the area counts as left.
    return beside.center().x() > in.center().x();
}

QPointF MinimizedThumb::origin(qreal viewWidth, const QRectF& beside, const QRectF& in)
{
    const qreal resting = MinimizedThumbView::restingDiameter;
    const bool onRight = isOnRight(beside, in);
    // The distance from the window's left edge to the circle's centre, matching mainCentre(). For
    // a view 400 wide, a resting diameter of 100 and an anchor on the right whose left edge is at
    // 1500, the offset is 300 and x is 1152, so the centre lands at 1452, 48 clear of the anchor.
    const qreal offset = onRight ? viewWidth - resting : resting;
    const qreal x = (onRight ? beside.left() - 48 : beside.right() + 48) - offset;
    // Screen space: a rectangle's y() is its bottom edge.
    const qreal y = beside.y() + 44 - resting;
    // Keeps the whole window inside the area. The upper limit is applied last, so it wins if the
    // area is smaller than the window.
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
    // Showing the thumbnail must not take the keyboard from the window in use.
    setAttribute(Qt::WA_ShowWithoutActivating);
    WindowPolicy::apply(this, {WindowPolicy::floating, true, true, false});
    // Nothing shows through without a compositor: the window is then cut to the circle instead,
    // and follows one starting or stopping.
    kit::makeGlassWindow(this, [this] { return m_view->drawnShape(); });
    // The view fixed its own size in its constructor, so its width is already right before any
    // layout has run.
    const QPointF at = origin(m_view->width(), beside, in);
    ScreenSpace::current().place(this, QRectF(at, QSizeF(canvas, canvas)));
}

} // namespace ombrel
