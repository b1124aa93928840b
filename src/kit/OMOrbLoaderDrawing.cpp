// One frame of the orb: sphere, links with their sparks, dots and the ring.
#include "kit/OMOrbLoader.h"

#include "kit/OM.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <cmath>

namespace ombrel {

namespace {

// Scales the alpha the colour already has instead of replacing it, so 0.5 on a half-transparent
// colour gives 0.25. The clamp keeps the product in the range setAlphaF accepts.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(std::clamp(c.alphaF() * alpha, 0.0, 1.0));
    return c;
}

QColor mix(const QColor& from, const QColor& to, double f)
{
    f = std::clamp(f, 0.0, 1.0);
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * f),
        float(from.greenF() + (to.greenF() - from.greenF()) * f),
        float(from.blueF() + (to.blueF() - from.blueF()) * f),
        float(from.alphaF() + (to.alphaF() - from.alphaF()) * f));
}

// An arc from angle a0 to a1 (radians, increasing = clockwise on a y-down screen), as a polyline
// fine enough to look round at any orb size.
QPainterPath arc(const QPointF& c, double r, double a0, double a1)
{
    QPainterPath path;
    const double span = a1 - a0;
    // One step for every 2 degrees of span, and at least two: a span of 1 radian is 28.6 steps,
    // rounded up to 29. The sign of the span is dropped here only, so an arc may also run
    // backwards.
    const int steps = std::max(2, int(std::ceil(std::abs(span) / (M_PI / 90))));
    for (int i = 0; i <= steps; ++i) {
        const double a = a0 + span * i / steps;
        const QPointF p(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    return path;
}

} // namespace

const QImage* OMOrbLoader::glow()
{
    // The lambda runs on the first call alone, and the static keeps the image until the program
    // ends, so callers may hold the returned pointer but don't own it.
    static const QImage sprite = [] {
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return image;
        image.fill(Qt::transparent);
        QPainter p(&image);
        QRadialGradient g(QPointF(32, 32), 32);
        g.setColorAt(0, QColor::fromRgbF(1, 1, 1, 1));
        g.setColorAt(0.18, QColor::fromRgbF(0.75f, 0.78f, 1.0f, 0.9f));
        g.setColorAt(0.45, QColor::fromRgbF(0.43f, 0.49f, 1.0f, 0.3f));
        g.setColorAt(1.0, QColor::fromRgbF(0.43f, 0.49f, 1.0f, 0.0f));
        p.fillRect(image.rect(), g);
        return image;
    }();
    return sprite.isNull() ? nullptr : &sprite;
}

// Draws from back to front, so dots cover the ends of their links and the ring lies over both.
// Though const, it may refill m_ringCache. The outer save and restore return the painter's state
// to the caller.
void OMOrbLoader::paintFrame(QPainter& p, double t) const
{
    const QRectF bounds(rect());
    const double W = bounds.width();
    const QPointF C = bounds.center();
    const double R = 0.4 * W;
    const Stage s = stage(m_mode, t, m_progress);
    const QColor accent = OM::accent().resolve(this).toRgb();
    // On an accent background the links, small dots and ring track turn white; the coloured arcs
    // keep using the accent.
    const QColor ink = m_onAccent ? QColor(Qt::white) : accent;

    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    // 1. Sphere.
    if (W > 30) {
        // The focal point sits up and to the left of the centre, which lights the sphere from
        // there. The first two stops scale with appear, so the sphere fades in with the points.
        QRadialGradient g(C, 1.05 * R, C + QPointF(-0.35 * R, -0.4 * R), 0.1 * R);
        g.setColorAt(0, QColor::fromRgbF(0.47f, 0.53f, 1.0f, float(0.28 * s.appear)));
        g.setColorAt(0.6, QColor::fromRgbF(0.16f, 0.20f, 0.43f, float(0.22 * s.appear)));
        g.setColorAt(1.0, QColor::fromRgbF(0.04f, 0.05f, 0.09f, 0));
        p.save();
        QPainterPath clip;
        // The clip cuts just inside the gradient's outer radius of 1.05 R. It has a save and
        // restore of its own so that links and dots aren't clipped too.
        clip.addEllipse(C, 1.02 * R, 1.02 * R);
        p.setClipPath(clip);
        p.fillRect(bounds, g);
        p.restore();
    }

    // 2. Projection.
    const std::vector<Projected> pts = project(m_points, m_mode, s, t, bounds);

    // 3. Links, with a spark running along each strong one.
    p.setBrush(Qt::NoBrush);
    // The floor of 0.6 takes over below a width of 100, where the scaled line would get too thin
    // to see.
    const double linkWidth = std::max(0.006 * W, 0.6);
    for (const Link& link : m_links) {
        // Link ends index the projected points directly, so m_links and m_points must come from
        // the same build() call and project() must keep the point order.
        const Projected& a = pts[size_t(link.a)];
        const Projected& b = pts[size_t(link.b)];
        // The less visible end decides, so a link can't show before both of its points have begun
        // to arrive.
        const double strength = std::min(a.k, b.k) * s.linkReveal;
        if (strength <= 0.01)
            continue;
        // Turns the mean depth of the two ends into 0 at the back and 2 at the front. With points
        // at radius 0.82 the real range is 0.18 to 1.82, so a full link's alpha factor runs from
        // about 0.29 to 0.66.
        const double m = (a.depth + b.depth) / 2 + 1;
        p.setPen(QPen(
            withAlpha(ink, (0.225 * m + 0.25) * strength), linkWidth, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(a.position, b.position);
        if (W > 30 && strength > 0.95) {
            // Only the fraction counts, so a spark jumps back to the link's first end after 1 /
            // 0.6, about 1.7 seconds. With phase 0.7 at t = 1 the sum is 1.3 and the spark is 0.3
            // of the way along.
            const double phase = link.phase + 0.6 * t;
            const double f = phase - std::floor(phase);
            const QPointF at = a.position + f * (b.position - a.position);
            const double r = 0.009 * W;
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(Qt::white, (0.3 * m + 0.4) * 0.9));
            p.drawEllipse(at, r, r);
            p.setBrush(Qt::NoBrush);
        }
    }

    // 4. Dots, in point order.
    const QImage* sprite = W > 30 ? glow() : nullptr;
    p.setPen(Qt::NoPen);
    for (const Projected& pt : pts) {
        if (pt.k <= 0.01)
            continue;
        const double n = (pt.depth + 1) / 2;
        // Nearer dots are larger: at width 100 a dot at middle depth gets (0.0045 + 0.007) * 100 =
        // 1.15. Small orbs rest on the 0.8 floor.
        const double r = std::max((0.009 * n + 0.007) * W, 0.8);
        const double alpha = (0.65 * n + 0.35) * std::min(pt.k, 1.0);
        if (sprite) {
            p.setOpacity(alpha);
            // The sprite fades to nothing at its rim, so it is drawn 3.5 radii out each way to
            // leave a bright core about the size of the dot.
            const double side = 7 * r;
            p.drawImage(QRectF(pt.position.x() - side / 2, pt.position.y() - side / 2, side, side),
                *sprite);
            p.setOpacity(1);
        } else {
            // This branch serves small orbs and also a missing sprite. Dots with a depth above 0.2
            // (n above 0.6) turn white to stand out in front.
            p.setBrush(withAlpha(n > 0.6 ? QColor(Qt::white) : ink, alpha));
            p.drawEllipse(pt.position, r, r);
        }
    }

    // 5. Ring.
    if (const std::optional<Ring> ringNow = ring(m_mode, s, t, W)) {
        // At 0.448 of the width the ring leaves room for half of the wide glow stroke below before
        // the view's edge.
        const double Rr = 1.12 * R;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withAlpha(ink, 0.18 * s.ring), std::max(0.005 * W, 0.6)));
        p.drawEllipse(C, Rr, Rr);

        const double segWidth = std::max(0.018 * W, 1.2);
        const int n = ringNow->segments;
        const double sweep = ringNow->sweep;
        // The coloured arcs, drawn with their head at angle 0.
        auto arcs = [&](QPainter& q) {
            const double tail = -sweep;
            const QColor teal = QColor::fromRgbF(0.165f, 0.616f, 0.682f);
            for (int i = 0; i < n; ++i) {
                // f runs from 0 at the tail to just under 1 at the head. Colour goes from teal to
                // accent over the first half, and alpha reaches full at f = 0.625, so the first
                // segment is fully transparent.
                const double f = double(i) / n;
                const QColor c = f < 0.5 ? mix(teal, accent, 2 * f) : accent;
                q.setPen(QPen(
                    withAlpha(c, std::min(1.6 * f, 1.0)), segWidth, Qt::SolidLine, Qt::RoundCap));
                // The extra 0.01 radian makes neighbouring segments overlap, which hides the seams
                // between them.
                q.drawPath(arc(C, Rr, tail + f * sweep, tail + double(i + 1) / n * sweep + 0.01));
            }
            if (W > 30) {
                q.setPen(
                    QPen(withAlpha(accent, 0.35), 3.2 * segWidth, Qt::SolidLine, Qt::RoundCap));
                q.drawPath(arc(C, Rr, -0.35 * sweep, 0));
            }
        };
        // A settled ring only turns, so its arcs are drawn once and then rotated; stroking
        // dozens of round-capped arcs each frame would cost a large orb most of its frame time.
        const bool settled = m_mode == Mode::progress || s.ring >= 1;
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        // In progress mode the image lasts until progress moves. A ring still assembling changes
        // its sweep as it grows, so caching it would mean a new image for each frame.
        if (settled) {
            RingCache& cache = m_ringCache;
            // Whatever the arcs depend on must be part of this key, or a stale ring is shown.
            // Comparing doubles exactly works because equal inputs give the same sweep again.
            if (cache.image.isNull() || cache.sweep != sweep || cache.segments != n
                || cache.width != W || cache.accent != accent.rgba() || cache.dpr != dpr) {
                // The image is sized in device pixels, 240 for a width of 120 at ratio 2. Setting
                // the ratio before the painter opens lets the arcs keep using logical coordinates.
                cache.image
                    = QImage((bounds.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
                cache.image.setDevicePixelRatio(dpr);
                cache.image.fill(Qt::transparent);
                QPainter q(&cache.image);
                q.setRenderHint(QPainter::Antialiasing);
                q.setBrush(Qt::NoBrush);
                arcs(q);
                cache.sweep = sweep;
                cache.segments = n;
                cache.width = W;
                cache.accent = accent.rgba();
                cache.dpr = dpr;
            }
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // Moving the centre to the origin and back makes the turn happen about C. Positive
            // degrees turn clockwise here, matching the direction of head.
            p.translate(C);
            p.rotate(qRadiansToDegrees(ringNow->head));
            p.translate(-C);
            p.drawImage(bounds, cache.image);
            p.restore();
        } else {
            p.save();
            p.translate(C);
            p.rotate(qRadiansToDegrees(ringNow->head));
            p.translate(-C);
            arcs(p);
            p.restore();
        }
    }
    p.restore();
}

} // namespace ombrel
