/*
 * Draws widgets through a tree of animated layers and runs the clock that moves them. A root layer
 * is a child of its widget; adding an animation lists the layer with a shared frame driver, whose
 * ticks finish animations and ask for a repaint. The repaint reaches the widget's graphics effect,
 * which samples the running animations at the current time and paints shadow, view and sublayers.
 * The layer's own fields are the model and are not changed by sampling. The effect is installed
 * when there is something to show and removed once the root is at rest.
 */
#include "kit/OMLayer.h"

#include "kit/OMMotion.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGraphicsEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>

namespace ombrel {

namespace {

// ---- clocks and the frame driver ------------------------------------------------------------

class RealClock : public OMClock {
public:
    RealClock() { m_timer.start(); }
    // Time starts at 1000 rather than 0 because OMLayer::add() reads a begin time of zero or less
    // as "not set"; a real time must stay clear of that range.
    double now() const override { return 1000.0 + m_timer.nsecsElapsed() / 1e9; }
    void after(double seconds, QObject* context, std::function<void()> step) override
    {
        // The target decides the life of the step: Qt drops a single shot whose context object is
        // destroyed first. Without a context the step lives as long as the application object.
        QObject* target = context ? context : QCoreApplication::instance();
        QTimer::singleShot(std::max(0, int(std::lround(seconds * 1000))), target, std::move(step));
    }

private:
    QElapsedTimer m_timer;
};

RealClock& realClock()
{
    static RealClock clock;
    return clock;
}

// Null means the real clock. A replaced clock also stops the frame timer from starting, so frames
// then come from whoever advances that clock.
OMClock* g_clock = nullptr;

// Ticks every layer with a running animation once per frame while there is one.
class FrameDriver : public QObject {
public:
    static FrameDriver& shared()
    {
        // Allocated once and not deleted, so its timer is not torn down among the static objects
        // after the application object has gone.
        static FrameDriver* driver = new FrameDriver;
        return *driver;
    }

    void schedule(OMLayer* layer)
    {
        // A layer is listed once, however many animations it starts, so it gets one tick per
        // frame.
        if (!m_layers.contains(layer))
            m_layers.append(layer);
        if (!g_clock && !m_timer.isActive())
            m_timer.start();
    }

    void frame()
    {
        const double now = OMMotion::now();
        // Ticking may add or remove layers; work on a copy.
        const QList<QPointer<OMLayer>> layers = m_layers;
        for (const QPointer<OMLayer>& layer : layers) {
            if (layer)
                layer->tick(now);
        }
        // Pruning comes after the ticks, so a layer whose completion has just started another
        // animation stays listed. Entries of destroyed layers read null and go here too.
        m_layers.removeIf([](const QPointer<OMLayer>& layer) {
            return !layer || !layer->hasRunningAnimations();
        });
        if (m_layers.isEmpty())
            m_timer.stop();
    }

    void stopTimer() { m_timer.stop(); }

private:
    FrameDriver()
    {
        m_timer.setInterval(16);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &FrameDriver::frame);
    }
    QTimer m_timer;
    QList<QPointer<OMLayer>> m_layers;
};

// ---- interpolation --------------------------------------------------------------------------

QTransform lerpTransform(const QTransform& a, const QTransform& b, qreal p)
{
    // Each matrix entry moves on its own. A scale from 1 to 2 is 1.5 at p = 0.5, but a rotation is
    // not followed as an angle.
    auto l = [p](qreal x, qreal y) { return x + (y - x) * p; };
    return QTransform(l(a.m11(), b.m11()), l(a.m12(), b.m12()), l(a.m13(), b.m13()),
        l(a.m21(), b.m21()), l(a.m22(), b.m22()), l(a.m23(), b.m23()), l(a.m31(), b.m31()),
        l(a.m32(), b.m32()), l(a.m33(), b.m33()));
}

QVariant lerp(const QVariant& a, const QVariant& b, qreal p)
{
    // One end of the right type is enough to choose the branch; a missing other end then reads as
    // the identity transform or, below, as the point (0, 0). Progress is not clamped: from 0 to
    // 100 at p = 1.1 gives 110, which is how a spring overshoots.
    if (a.metaType() == QMetaType::fromType<QTransform>()
        || b.metaType() == QMetaType::fromType<QTransform>())
        return QVariant::fromValue(lerpTransform(a.value<QTransform>(), b.value<QTransform>(), p));
    if (a.metaType() == QMetaType::fromType<QPointF>()
        || b.metaType() == QMetaType::fromType<QPointF>()) {
        const QPointF x = a.toPointF();
        const QPointF y = b.toPointF();
        return QPointF(x + (y - x) * p);
    }
    const double x = a.toDouble();
    const double y = b.toDouble();
    return x + (y - x) * p;
}

bool fillsBackwards(OMAnimation::Fill fill)
{
    return fill == OMAnimation::Fill::backwards || fill == OMAnimation::Fill::both;
}

bool fillsForwards(OMAnimation::Fill fill)
{
    return fill == OMAnimation::Fill::forwards || fill == OMAnimation::Fill::both;
}

double activeDuration(const OMAnimation& a)
{
    // A pass of 0.2 seconds that reverses and repeats 3 times lasts 0.2 * 2 * 3 = 1.2 seconds. An
    // infinite repeat count gives infinity, so such an animation is never over and ends only by
    // being removed.
    const double cycle = a.duration * (a.autoreverses ? 2 : 1);
    if (std::isinf(a.repeatCount))
        return std::numeric_limits<double>::infinity();
    return cycle * std::max(0.0, a.repeatCount);
}

QVariant valueAtUnit(const OMAnimation& a, qreal t, const QVariant& model)
{
    // An open end is read from the model at each sample, so it follows the model if that changes
    // during the run.
    const QVariant from = a.from.isValid() ? a.from : model;
    const QVariant to = a.to.isValid() ? a.to : model;
    switch (a.kind) {
    case OMAnimation::Kind::basic:
        return lerp(from, to, a.timing.value(t));
    case OMAnimation::Kind::spring:
        // The spring works in seconds, so the unit time is turned back into seconds here. The
        // timing curve has no part in it.
        return lerp(from, to, a.spring.value(t * a.duration));
    case OMAnimation::Kind::keyframe: {
        if (a.values.isEmpty())
            return model;
        if (a.values.size() == 1)
            return a.values.front();
        const qreal p = a.timing.value(t);
        const int n = int(a.values.size());
        std::vector<qreal> times = a.keyTimes;
        // Key times that do not match the values in number are ignored and the values spread
        // evenly: five values fall at 0, 0.25, 0.5, 0.75 and 1. The single value was answered
        // above, so n - 1 is not zero.
        if (int(times.size()) != n) {
            times.clear();
            for (int i = 0; i < n; ++i)
                times.push_back(qreal(i) / (n - 1));
        }
        if (p <= times.front())
            return a.values.front();
        for (int i = 1; i < n; ++i) {
            if (p <= times[i]) {
                // With key times 0, 0.2 and 1, a progress of 0.6 lies in the second span: (0.6 -
                // 0.2) / 0.8 = 0.5, halfway between the second and third values.
                const qreal span = times[i] - times[i - 1];
                const qreal local = span > 0 ? (p - times[i - 1]) / span : 1;
                return lerp(a.values[i - 1], a.values[i], local);
            }
        }
        return a.values.back();
    }
    case OMAnimation::Kind::group:
        break;
    }
    return model;
}

// Samples `a` at `local` seconds after its begin time into `out` (property -> value).
void sample(const OMAnimation& a, double local,
    const std::function<QVariant(const QString&)>& model, std::map<QString, QVariant>& out)
{
    double unitTime = 0;
    bool active = true;
    // Before its begin time an animation adds nothing to `out`, and the model shows, unless it
    // fills backwards; then it holds its first value.
    if (local < 0) {
        if (!fillsBackwards(a.fill))
            return;
        unitTime = 0;
        local = 0;
    } else {
        const double total = activeDuration(a);
        if (local >= total) {
            if (!fillsForwards(a.fill))
                return;
            active = false;
        }
    }
    // The small floor keeps the divisions below defined for a duration of zero.
    const double d = std::max(a.duration, 1e-9);
    double within = 0; // seconds into the current pass (0 .. d)
    if (active) {
        const double cycle = d * (a.autoreverses ? 2 : 1);
        const double c = std::fmod(local, cycle);
        // The way back is the way out mirrored. With d = 0.2 and reversing, 0.3 seconds in gives 2
        // * 0.2 - 0.3 = 0.1, the same place as 0.1 seconds in.
        within = c <= d ? c : 2 * d - c;
    } else {
        // The end state: a whole number of passes; an auto-reversing pass ends at its start.
        within = a.autoreverses ? 0 : d;
        // A repeat count of 1.5 stops halfway through a pass, so the held value is the one at half
        // the duration, not the last one.
        if (!a.autoreverses && !std::isinf(a.repeatCount)) {
            const double frac = a.repeatCount - std::floor(a.repeatCount);
            if (frac > 0)
                within = frac * d;
        }
    }
    unitTime = within / d;
    if (a.kind == OMAnimation::Kind::group) {
        // A child's begin time counts from the start of the group's pass, unlike the clock time of
        // an animation added directly. Children keep their own fill: when a group is held at its
        // end, a child as long as the group has run out too and shows only if it fills forwards
        // itself.
        for (const OMAnimation& child : a.children)
            sample(child, within - child.beginTime, model, out);
        return;
    }
    // A plain assignment: when two animations drive the same property, the one sampled later wins
    // and the values are not added up.
    out[a.property] = valueAtUnit(a, unitTime, model(a.property));
}

QPainterPath partialPath(const QPainterPath& path, qreal start, qreal end)
{
    start = std::clamp(start, 0.0, 1.0);
    end = std::clamp(end, 0.0, 1.0);
    if (start <= 0 && end >= 1)
        return path;
    QPainterPath part;
    if (end <= start || path.length() <= 0)
        return part;
    // The piece is redrawn as short straight lines, 160 steps for a whole path: the range 0 to 0.5
    // takes 81 points. At least two points are needed, or the division by samples - 1 would fail.
    const int samples = std::max(2, int(std::ceil(160 * (end - start))) + 1);
    for (int i = 0; i < samples; ++i) {
        const qreal p = start + (end - start) * i / (samples - 1);
        const QPointF point = path.pointAtPercent(p);
        if (i == 0)
            part.moveTo(point);
        else
            part.lineTo(point);
    }
    return part;
}

// The content's silhouette in `color`, softened by `radius` and padded by `pad` on every side.
QImage blurredShadow(const QImage& source, const QColor& color, qreal radius, int pad)
{
    QImage tinted(source.size() + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read for the blur. SourceIn keeps
        // the alpha of the drawn picture and replaces its colours, which leaves a silhouette.
        QPainter p(&tinted);
        p.drawImage(pad, pad, source);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), color);
    }
    // A cheap blur: shrink by the radius and grow back smoothly, twice.
    const qreal factor = std::max(1.0, radius / 3);
    const QSize small(
        std::max(1, int(tinted.width() / factor)), std::max(1, int(tinted.height() / factor)));
    QImage blurred = tinted;
    for (int pass = 0; pass < 2; ++pass)
        blurred = blurred.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .scaled(tinted.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return blurred;
}

// Whether a view shown inside `view` is drawn through a graphics effect of its own (a layer).
bool hasLayeredDescendant(const QWidget* view)
{
    const QList<QWidget*> inside = view->findChildren<QWidget*>();
    // Child windows are left out because they paint on a surface of their own, and hidden views
    // because they would not be drawn.
    return std::any_of(inside.begin(), inside.end(), [view](const QWidget* child) {
        const QGraphicsEffect* effect = child->graphicsEffect();
        return effect && effect->isEnabled() && !child->isWindow() && child->isVisibleTo(view);
    });
}

} // namespace

// The graphics effect that draws a view through its root layer.
//
// Qt draws a view with an effect that lies inside another such view only when the outer effect
// hands its painter down: given none, the inner effect opens a second painter on the device the
// outer one is painting, Qt refuses it, and the inner view (a button springing under a press in a
// glass panel) is missing for as long as it keeps its layer. So a view with layered views inside
// paints itself and its children through QWidget::render into a picture of its own, with a
// painter Qt passes on to every effect below.
class OMLayerEffect : public QGraphicsEffect {
public:
    explicit OMLayerEffect(OMLayer* root)
        : m_root(root)
    {
    }

    void changed()
    {
        // Qt keeps the effect's bounds, so they must be announced as changed before the repaint;
        // otherwise a grown transform or shadow would be cut at the old edge.
        updateBoundingRect();
        update();
    }

protected:
    QRectF boundingRectFor(const QRectF& rect) const override
    {
        if (!m_root)
            return rect;
        // Layer transforms count from the view's top left corner, so the rectangle is moved to
        // zero, mapped and moved back. The unmoved rectangle stays in the union.
        const QPointF origin = rect.topLeft();
        QRectF bounds = rect;
        const QTransform t = m_root->presentationTransform();
        bounds |= t.mapRect(rect.translated(-origin)).translated(origin);
        if (m_root->shadowOpacity > 0) {
            // Twice the radius is also the padding drawShadow() gives its picture, so the two must
            // change together.
            const qreal m = 2 * m_root->shadowRadius;
            bounds |= rect.translated(m_root->shadowOffset).adjusted(-m, -m, m, m);
        }
        for (OMLayer* sub : m_root->sublayers())
            bounds |= sub->frame.translated(origin).adjusted(-12, -12, 12, 12);
        return bounds;
    }

    void draw(QPainter* painter) override
    {
        if (!m_root) {
            drawSource(painter);
            return;
        }
        const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
        // The frame is refreshed before anything is sampled: the transform below is built from its
        // size, and sublayers that fill their superlayer measure themselves by it.
        m_root->frame = QRectF(QPointF(0, 0), source.size());
        const QTransform t = m_root->presentationTransform();
        const qreal opacity = m_root->presentationOpacity();
        const QList<OMLayer*> subs = m_root->sublayers();
        QWidget* view = m_root->view();
        if (opacity <= 0)
            return;
        // The common case draws the view straight through, with its shadow under it and any
        // added layers on top, so a large view costs no copy of its pixels.
        const bool nests = view && hasLayeredDescendant(view);
        if (t.isIdentity() && opacity >= 1 && !m_root->mask()
            && (!nests || painter->opacity() >= 1)) {
            // The painter is moved to the view's corner for the shadow only and put back before
            // the view itself is drawn, because the source and the picture are placed by their own
            // coordinates.
            painter->save();
            painter->translate(source.topLeft());
            drawShadow(*painter, source.size(), view);
            painter->restore();
            if (nests) {
                // Into a picture of its own, never straight into this painter: Qt clips each
                // inner effect to the inner view's place within the view being rendered, and
                // applies that clip to the painter's device. On the window's device, with layered
                // views nested more than one deep (the editor window, the tour over it, its card,
                // a pressed button), the place is off and the button was clipped away to nothing.
                QPoint offset;
                const QPixmap pixmap = rendered(view, source, painter, &offset);
                painter->drawPixmap(QPointF(offset), pixmap);
            } else {
                drawSource(painter);
            }
            if (!subs.isEmpty()) {
                painter->save();
                painter->translate(source.topLeft());
                for (OMLayer* sub : subs)
                    sub->paint(*painter, view);
                painter->restore();
            }
            return;
        }
        // The picture is fetched before the painter is transformed. `offset` says where it lies in
        // the source's coordinates, and `at` below restates that from the view's corner.
        QPoint offset;
        const QPixmap pixmap = nests ? rendered(view, source, painter, &offset)
                                     : sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
        const qreal dpr = pixmap.devicePixelRatio();

        painter->save();
        painter->translate(source.topLeft());
        // Combined with the translation rather than replacing it, so the transform acts about the
        // view's top left corner. Shadow, picture and sublayers are drawn under the same transform
        // and opacity and move as one.
        painter->setTransform(t, true);
        painter->setOpacity(painter->opacity() * opacity);
        const QPointF at = QPointF(offset) - source.topLeft();
        drawShadow(*painter, source.size(), view);
        if (OMLayer* mask = m_root->mask()) {
            QImage content = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter p(&content);
            p.scale(dpr, dpr);
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.translate(-at);
            mask->paint(p, view);
            p.end();
            painter->drawImage(at, content);
        } else {
            painter->drawPixmap(at, pixmap);
        }
        for (OMLayer* sub : subs)
            sub->paint(*painter, view);
        painter->restore();
    }

    // The view and its children, as sourcePixmap() gives them, painted with a painter of its own
    // that reaches the effects of the views inside.
    static QPixmap rendered(
        QWidget* view, const QRectF& source, const QPainter* painter, QPoint* offset)
    {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pixmap((source.size() * dpr).toSize());
        // Set before the painter opens, so that painting uses logical units while the pixmap holds
        // the full device resolution. A view of 100 by 40 at a ratio of 2 gets 200 by 80 pixels.
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        // Only the children flag is passed, so Qt does not fill the window background first and
        // the unpainted parts of the pixmap stay transparent.
        view->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        p.end();
        *offset = source.topLeft().toPoint();
        return pixmap;
    }

    // The shadow of the view's rounded bounds (corner radius of the layer), softened and cached
    // until the size, colour or shape changes.
    void drawShadow(QPainter& painter, const QSizeF& size, const QWidget* view)
    {
        if (m_root->shadowOpacity <= 0)
            return;
        // The colour is resolved for the view on each draw and is part of the key, so a change of
        // appearance makes a new shadow. The offset is not in the key, since it only moves the
        // finished picture.
        QColor color = m_root->shadowColor.resolve(view);
        color.setAlphaF(std::clamp(color.alphaF() * m_root->shadowOpacity, 0.0, 1.0));
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const ShadowKey key {size, color, m_root->shadowRadius, m_root->cornerRadius, dpr};
        if (!(key == m_shadowKey)) {
            QImage shape((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            shape.fill(Qt::transparent);
            {
                QPainter p(&shape);
                p.setRenderHint(QPainter::Antialiasing);
                p.scale(dpr, dpr);
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::black);
                p.drawRoundedRect(
                    QRectF(QPointF(0, 0), size), m_root->cornerRadius, m_root->cornerRadius);
            }
            // The pad is in device pixels: a radius of 10 at a ratio of 2 gives 40, so a shape of
            // 200 by 80 becomes a picture of 280 by 160. Dividing by the ratio below brings it
            // back to 20 logical units.
            m_shadowPad = int(std::ceil(2 * m_root->shadowRadius * dpr));
            m_shadow = blurredShadow(shape, color, m_root->shadowRadius * dpr, m_shadowPad);
            m_shadow.setDevicePixelRatio(dpr);
            m_shadowKey = key;
        }
        const qreal pad = m_shadowPad / dpr;
        painter.drawImage(m_root->shadowOffset - QPointF(pad, pad), m_shadow);
    }

private:
    // The layer can go before the effect does; the pointer then reads null and draw() shows the
    // plain view.
    QPointer<OMLayer> m_root;
    struct ShadowKey {
        QSizeF size;
        QColor color;
        qreal radius = 0;
        qreal corner = 0;
        qreal dpr = 0;
        bool operator==(const ShadowKey&) const = default;
    };
    QImage m_shadow;
    // A fresh key has a pixel ratio of 0, which no real device reports, so the first shadow is
    // always rendered.
    ShadowKey m_shadowKey;
    int m_shadowPad = 0;
};

// ---- clocks ---------------------------------------------------------------------------------

void OMTestClock::after(double seconds, QObject* context, std::function<void()> step)
{
    // The running number keeps steps due at the same moment in the order they were asked for. The
    // flag lets advance() skip a step whose context now reads null and still run one that was
    // given no context.
    m_steps.push_back(
        {m_now + std::max(0.0, seconds), m_order++, context, context != nullptr, std::move(step)});
}

void OMTestClock::advance(double seconds)
{
    const double end = m_now + std::max(0.0, seconds);
    for (;;) {
        // The earliest step is looked up afresh on each round because a step may queue others.
        // Advancing by 0.5 from 1.0 runs a step due at 1.2 and also one it queues for 1.3, while
        // one due at 1.6 waits.
        auto next
            = std::min_element(m_steps.begin(), m_steps.end(), [](const Step& a, const Step& b) {
                  return a.at < b.at || (a.at == b.at && a.order < b.order);
              });
        if (next == m_steps.end() || next->at > end)
            break;
        // Taken out of the list before it runs: the step may call after(), which can move the
        // list's storage. The frame comes first, so animations that are over by this time complete
        // before the step sees them.
        Step step = std::move(*next);
        m_steps.erase(next);
        m_now = step.at;
        FrameDriver::shared().frame();
        if (!step.hadContext || step.context)
            step.step();
    }
    m_now = end;
    FrameDriver::shared().frame();
}

namespace OMMotion {

void setClock(OMClock* clock)
{
    // Kept as a bare pointer, so the clock must outlive its use here. Null brings back the real
    // clock, and the frame timer starts again with the next schedule().
    g_clock = clock;
    if (clock)
        FrameDriver::shared().stopTimer();
}

OMClock& clock()
{
    return g_clock ? *g_clock : realClock();
}

double now()
{
    return clock().now();
}

} // namespace OMMotion

// ---- timing ---------------------------------------------------------------------------------

qreal OMTiming::value(qreal t) const
{
    t = std::clamp(t, 0.0, 1.0);
    if (kind == Kind::linear)
        return t;
    // Solve x(u) = t for the curve parameter u, then answer y(u).
    auto bez = [](qreal a, qreal b, qreal u) {
        // One coordinate of a cubic curve from 0 to 1 with control values a and b; the term of the
        // start point is missing because it is zero.
        const qreal v = 1 - u;
        return 3 * v * v * u * a + 3 * v * u * u * b + u * u * u;
    };
    auto dbez = [](qreal a, qreal b, qreal u) {
        const qreal v = 1 - u;
        return 3 * v * v * a + 6 * v * u * (b - a) + 3 * u * u * (1 - b);
    };
    // The time itself is a close first guess. With control points (0.42, 0) and (0.58, 1) and t =
    // 0.5, x(0.5) is already 0.5, and the answer is y(0.5) = 0.5.
    qreal u = t;
    for (int i = 0; i < 8; ++i) {
        const qreal x = bez(c1.x(), c2.x(), u) - t;
        const qreal dx = dbez(c1.x(), c2.x(), u);
        if (std::abs(x) < 1e-7)
            break;
        // A nearly flat curve would throw the next guess far away, so the rest is left to the
        // bisection below, which relies on x growing with u.
        if (std::abs(dx) < 1e-6)
            break;
        u = std::clamp(u - x / dx, 0.0, 1.0);
    }
    // Bisection finishes what Newton's steps could not.
    qreal lo = 0, hi = 1;
    for (int i = 0; i < 40 && std::abs(bez(c1.x(), c2.x(), u) - t) > 1e-7; ++i) {
        u = (lo + hi) / 2;
        if (bez(c1.x(), c2.x(), u) < t)
            lo = u;
        else
            hi = u;
    }
    return bez(c1.y(), c2.y(), u);
}

qreal OMSpring::value(qreal t) const
{
    if (t <= 0)
        return 0;
    // The answer goes from 0 at the start to 1 at rest, beginning without speed. Stiffness 100,
    // mass 1 and damping 10 give w0 = 10 and zeta = 0.5, a spring that passes 1 and peaks near
    // 1.16 before it settles.
    const qreal m = std::max(mass, 1e-6);
    const qreal w0 = std::sqrt(stiffness / m);
    const qreal zeta = damping / (2 * std::sqrt(stiffness * m));
    if (zeta < 1) {
        const qreal wd = w0 * std::sqrt(1 - zeta * zeta);
        const qreal envelope = std::exp(-zeta * w0 * t);
        return 1 - envelope * (std::cos(wd * t) + (zeta * w0 / wd) * std::sin(wd * t));
    }
    // Critical damping needs its own formula: both neighbouring ones would divide by zero here, as
    // wd and r1 - r2 vanish.
    if (zeta == 1)
        return 1 - std::exp(-w0 * t) * (1 + w0 * t);
    const qreal s = w0 * std::sqrt(zeta * zeta - 1);
    const qreal r1 = -zeta * w0 + s;
    const qreal r2 = -zeta * w0 - s;
    // x(t) = 1 + A e^{r1 t} + B e^{r2 t}, x(0) = 0, x'(0) = 0.
    const qreal a = r2 / (r1 - r2);
    const qreal b = -r1 / (r1 - r2);
    return 1 + a * std::exp(r1 * t) + b * std::exp(r2 * t);
}

qreal OMSpring::settlingDuration() const
{
    const qreal m = std::max(mass, 1e-6);
    const qreal w0 = std::sqrt(stiffness / m);
    const qreal zeta = damping / (2 * std::sqrt(stiffness * m));
    // The slowest decay rate of the motion decides when it is within a thousandth.
    qreal rate = zeta * w0;
    if (zeta > 1)
        rate = zeta * w0 - w0 * std::sqrt(zeta * zeta - 1);
    // Without damping the motion never dies down, so the limit of 10 seconds stands in and the
    // division is avoided. With w0 = 10 and zeta = 0.5 the rate is 5 and the answer about 6.9 / 5
    // = 1.38 seconds.
    if (rate <= 0)
        return 10;
    return std::min<qreal>(10, std::log(1000.0) / rate);
}

// ---- animations -----------------------------------------------------------------------------

OMAnimation OMAnimation::basic(QString property, QVariant from, QVariant to, double duration)
{
    OMAnimation a;
    a.kind = Kind::basic;
    a.property = std::move(property);
    a.from = std::move(from);
    a.to = std::move(to);
    a.duration = duration;
    return a;
}

OMAnimation OMAnimation::springing(QString property, QVariant from, QVariant to, OMSpring spring)
{
    OMAnimation a;
    a.kind = Kind::spring;
    a.property = std::move(property);
    a.from = std::move(from);
    a.to = std::move(to);
    a.spring = spring;
    // The duration only says how long the spring is watched. valueAtUnit() turns the unit time
    // back into seconds, so a shorter duration would cut the motion off rather than speed it up.
    a.duration = spring.settlingDuration();
    return a;
}

OMAnimation OMAnimation::keyframes(
    QString property, QVariantList values, double duration, std::vector<qreal> keyTimes)
{
    OMAnimation a;
    a.kind = Kind::keyframe;
    a.property = std::move(property);
    a.values = std::move(values);
    a.duration = duration;
    a.keyTimes = std::move(keyTimes);
    return a;
}

OMAnimation OMAnimation::group(std::vector<OMAnimation> members, double duration)
{
    OMAnimation a;
    a.kind = Kind::group;
    // The group's length is not worked out from its members: one of 0.5 seconds in a group of 0.3
    // is cut at 0.3.
    a.duration = duration;
    // Members without a duration of their own run for the whole group.
    for (OMAnimation& m : members) {
        if (m.duration <= 0)
            m.duration = duration;
    }
    a.children = std::move(members);
    return a;
}

// ---- layers ---------------------------------------------------------------------------------

OMLayer::OMLayer(Kind kind, QObject* parent)
    : QObject(parent)
    , m_kind(kind)
{
}

// Completions still owed are dropped: they would run while the view is being destroyed.
OMLayer::~OMLayer() = default;

QWidget* OMLayer::view() const
{
    const OMLayer* layer = this;
    // Only a chain that ends in a root layer has a view, so a layer not yet attached answers null.
    // Masks are found as well, because setMask() makes the masked layer their parent.
    while (layer->superlayer())
        layer = layer->superlayer();
    return layer->m_kind == Kind::root ? qobject_cast<QWidget*>(layer->parent()) : nullptr;
}

OMLayer* OMLayer::superlayer() const
{
    return qobject_cast<OMLayer*>(parent());
}

void OMLayer::addSublayer(OMLayer* layer)
{
    if (!layer || layer == this)
        return;
    layer->removeFromSuperlayer();
    layer->setParent(this);
    m_sublayers.append(layer);
    if (layer->hasRunningAnimations())
        FrameDriver::shared().schedule(layer);
    setNeedsDisplay();
}

void OMLayer::removeFromSuperlayer()
{
    OMLayer* super = superlayer();
    if (!super)
        return;
    // The repaint is requested through the old superlayer while it is still known. Removal also
    // destroys the layer, but only once control is back in the event loop, so a layer may be
    // removed from its own completion while tick() is still running on it.
    super->m_sublayers.removeAll(QPointer<OMLayer>(this));
    super->setNeedsDisplay();
    setParent(nullptr);
    deleteLater();
}

QList<OMLayer*> OMLayer::sublayers() const
{
    QList<OMLayer*> list;
    // Destroyed layers read null and are left out. The order is the order of adding, which is also
    // the painting order, later ones on top.
    for (const QPointer<OMLayer>& layer : m_sublayers) {
        if (layer)
            list.append(layer);
    }
    return list;
}

QList<OMLayer*> OMLayer::sublayersNamed(const QString& name) const
{
    QList<OMLayer*> list;
    for (OMLayer* layer : sublayers()) {
        if (layer->layerName == name)
            list.append(layer);
    }
    return list;
}

void OMLayer::setMask(OMLayer* mask)
{
    if (m_mask && m_mask != mask)
        m_mask->deleteLater();
    // The mask is owned like a sublayer but not listed as one, so paint() does not draw it as
    // content.
    m_mask = mask;
    if (mask) {
        mask->setParent(this);
        if (mask->hasRunningAnimations())
            FrameDriver::shared().schedule(mask);
    }
    setNeedsDisplay();
}

void OMLayer::add(OMAnimation animation, const QString& key, std::function<void()> done)
{
    const double now = OMMotion::now();
    if (animation.beginTime <= 0)
        animation.beginTime = now;
    // A from value left open starts from what is on screen now.
    if (animation.kind != OMAnimation::Kind::group && !animation.from.isValid()
        && animation.kind != OMAnimation::Kind::keyframe)
        animation.from = valueOf(animation.property, modelValue(animation.property));
    removeAnimation(key);
    m_running.push_back({key, std::move(animation), std::move(done)});
    FrameDriver::shared().schedule(this);
    setNeedsDisplay();
}

void OMLayer::removeAnimation(const QString& key)
{
    auto it = std::find_if(
        m_running.begin(), m_running.end(), [&](const Running& r) { return r.key == key; });
    if (it == m_running.end())
        return;
    // The completion is taken out and the entry erased before it is called, since it may add or
    // remove animations itself. It also runs for an animation that is replaced or cut short, so it
    // means "gone", not "played to the end".
    std::function<void()> done = std::move(it->done);
    m_running.erase(it);
    setNeedsDisplay();
    if (done)
        done();
}

void OMLayer::removeAllAnimations()
{
    // Walks a copy of the keys, because each removal changes the list and its completion may
    // change it further.
    for (const QString& key : animationKeys())
        removeAnimation(key);
}

const OMAnimation* OMLayer::animation(const QString& key) const
{
    // The pointer leads into the list of running animations and holds only until that list next
    // changes.
    for (const Running& r : m_running) {
        if (r.key == key)
            return &r.animation;
    }
    return nullptr;
}

QStringList OMLayer::animationKeys() const
{
    QStringList keys;
    for (const Running& r : m_running)
        keys << r.key;
    return keys;
}

bool OMLayer::hasRunningAnimations() const
{
    const double now = OMMotion::now();
    for (const Running& r : m_running) {
        // An animation still waiting for its begin time counts as running. One that is over counts
        // while its completion is owed, so the driver ticks once more to deliver it. One merely
        // held by its fill does not keep the timer going.
        if (now - r.animation.beginTime < activeDuration(r.animation) || r.done)
            return true;
    }
    return false;
}

QVariant OMLayer::modelValue(const QString& property) const
{
    if (property == QLatin1String("transform"))
        return QVariant::fromValue(transform);
    if (property == QLatin1String("opacity"))
        return opacity;
    if (property == QLatin1String("strokeStart"))
        return strokeStart;
    if (property == QLatin1String("strokeEnd"))
        return strokeEnd;
    // Scale and translation have no field of their own. They come on top of `transform`, so their
    // resting values are the neutral 1 and 0.
    if (property == QLatin1String("transform.scale"))
        return 1.0;
    if (property == QLatin1String("transform.translation.x"))
        return 0.0;
    if (property == QLatin1String("position"))
        return frame.center();
    if (property == QLatin1String("position.x"))
        return frame.center().x();
    if (property == QLatin1String("shadowOpacity"))
        return shadowOpacity;
    return {};
}

QVariant OMLayer::valueOf(const QString& property, const QVariant& model) const
{
    const double now = OMMotion::now();
    std::map<QString, QVariant> values;
    auto modelOf = [this](const QString& p) { return modelValue(p); };
    // The running animations are sampled in list order, so on a shared property the one added last
    // shows. A property none of them touches keeps the model value passed in.
    for (const Running& r : m_running)
        sample(r.animation, now - r.animation.beginTime, modelOf, values);
    auto it = values.find(property);
    return it == values.end() ? model : it->second;
}

QTransform OMLayer::presentationTransform() const
{
    QTransform base
        = valueOf(QStringLiteral("transform"), QVariant::fromValue(transform)).value<QTransform>();
    const qreal s = valueOf(QStringLiteral("transform.scale"), 1.0).toDouble();
    const qreal tx = valueOf(QStringLiteral("transform.translation.x"), 0.0).toDouble();
    if (s != 1 || tx != 0) {
        const QSizeF size = frame.size();
        const QTransform extra = OMMotion::centreScale(size, s) * QTransform::fromTranslate(tx, 0);
        // Qt applies the left factor first, so the animated scale and shift act within the layer's
        // own box and the layer's transform follows.
        base = extra * base;
    }
    return base;
}

qreal OMLayer::presentationOpacity() const
{
    return valueOf(QStringLiteral("opacity"), opacity).toDouble();
}

qreal OMLayer::presentationValue(const QString& property) const
{
    return valueOf(property, modelValue(property)).toDouble();
}

QPointF OMLayer::presentationPosition() const
{
    QPointF centre = valueOf(QStringLiteral("position"), frame.center()).toPointF();
    // An invalid model value shows whether an animation drives x at all. If one does, it replaces
    // only that coordinate: position (50, 20) with an animated x of 80 gives (80, 20).
    const QVariant x = valueOf(QStringLiteral("position.x"), QVariant());
    if (x.isValid())
        centre.setX(x.toDouble());
    return centre;
}

void OMLayer::tick(double now)
{
    // Completions are gathered here and called after the loop, because they may add or remove
    // animations and so break the iteration.
    std::vector<std::function<void()>> finished;
    for (auto it = m_running.begin(); it != m_running.end();) {
        const bool over = now - it->animation.beginTime >= activeDuration(it->animation);
        if (over) {
            if (it->done)
                finished.push_back(std::move(it->done));
            // Cleared so that an animation kept after its end reports completion once and no
            // longer counts as running.
            it->done = nullptr;
            if (it->animation.removedOnCompletion) {
                it = m_running.erase(it);
                continue;
            }
        }
        ++it;
    }
    setNeedsDisplay();
    for (auto& done : finished)
        done();
}

bool OMLayer::isAtRest() const
{
    // An animation held after its end is still in the list, so the view keeps the effect it needs
    // to show the held value.
    return m_kind == Kind::root && m_running.empty() && transform.isIdentity() && opacity >= 1
        && shadowOpacity <= 0 && !m_mask && sublayers().isEmpty();
}

void OMLayer::setNeedsDisplay()
{
    OMLayer* root = this;
    while (root->superlayer())
        root = root->superlayer();
    QWidget* widget = root->view();
    if (!widget)
        return;
    // An effect of another kind on the widget is left in place, and the widget is then simply
    // repainted. With no effect at all, one is made only if the root has something to show, so a
    // still view stays on Qt's direct path.
    auto* effect = dynamic_cast<OMLayerEffect*>(widget->graphicsEffect());
    if (!effect && !widget->graphicsEffect() && !root->isAtRest()) {
        effect = new OMLayerEffect(root);
        widget->setGraphicsEffect(effect);
    }
    if (!effect) {
        widget->update();
        return;
    }
    effect->changed();
    if (root->isAtRest())
        root->dropEffectWhenStill();
}

// A view at rest is drawn as it paints itself. Its effect goes once the layer has nothing left to
// show, after this paint: Qt draws an effect inside another effect's view at the wrong place
// when a child of either repaints on its own (a row whose neighbour grew, a card counting up), so
// no view keeps one for longer than its animation runs.
void OMLayer::dropEffectWhenStill()
{
    // Frames can ask several times before the event loop comes round; one waiting removal is
    // enough.
    if (m_dropping)
        return;
    m_dropping = true;
    QTimer::singleShot(0, this, [this] {
        m_dropping = false;
        QWidget* widget = view();
        // Checked again because an animation may have started since the request, or the widget may
        // have been given an effect of another kind. Clearing the effect deletes it, so this must
        // not happen during its own drawing.
        if (!widget || !isAtRest() || !dynamic_cast<OMLayerEffect*>(widget->graphicsEffect()))
            return;
        widget->setGraphicsEffect(nullptr);
        widget->update();
    });
}

void OMLayer::paint(QPainter& painter, const QWidget* appearanceOf) const
{
    painter.save();
    QRectF rect = frame;
    if (fillsSuperlayer && superlayer())
        rect = QRectF(QPointF(0, 0), superlayer()->frame.size());
    else
        rect.moveCenter(presentationPosition());
    painter.translate(rect.topLeft());
    painter.setTransform(presentationTransform(), true);
    // Opacities multiply down the tree: a sublayer at 0.5 inside a layer at 0.5 is painted at
    // 0.25.
    painter.setOpacity(painter.opacity() * presentationOpacity());
    const QSizeF size = rect.size();
    painter.setRenderHint(QPainter::Antialiasing);

    switch (m_kind) {
    case Kind::shape: {
        const QPainterPath shape = pathForSize ? pathForSize(size) : path;
        if (fillColor) {
            QColor c = fillColor->resolve(appearanceOf);
            c.setAlphaF(std::clamp(c.alphaF() * fillAlpha, 0.0, 1.0));
            painter.fillPath(shape, c);
        }
        if (strokeColor && lineWidth > 0) {
            const QPainterPath part = partialPath(
                shape, presentationValue("strokeStart"), presentationValue("strokeEnd"));
            // A range that has closed to nothing draws no line, and no dot from the round caps
            // either.
            if (!part.isEmpty()) {
                const Qt::PenCapStyle cap = roundCaps ? Qt::RoundCap : Qt::FlatCap;
                if (shadowOpacity > 0 && shadowRadius > 0) {
                    // A soft glow: wider, fainter strokes under the line.
                    QColor glow = shadowColor.resolve(appearanceOf);
                    // The widest stroke goes first. With a line of 2 and a radius of 6 the widths
                    // are 14, 10 and 6, each at 12 percent of the shadow's strength, so the
                    // overlap is densest next to the line.
                    for (int i = 3; i >= 1; --i) {
                        QColor c = glow;
                        c.setAlphaF(std::clamp(glow.alphaF() * shadowOpacity * 0.12, 0.0, 1.0));
                        painter.strokePath(part,
                            QPen(c, lineWidth + shadowRadius * i / 1.5, Qt::SolidLine, cap,
                                Qt::RoundJoin));
                    }
                }
                QColor c = strokeColor->resolve(appearanceOf);
                c.setAlphaF(std::clamp(c.alphaF() * strokeAlpha, 0.0, 1.0));
                painter.strokePath(part,
                    QPen(c, lineWidth, Qt::SolidLine, cap,
                        roundCaps ? Qt::RoundJoin : Qt::MiterJoin));
            }
        }
        break;
    }
    case Kind::gradient: {
        // Start and end points are fractions of the layer's size, so (0, 0) to (0, 1) runs from
        // top to bottom whatever the size.
        QLinearGradient g(QPointF(startPoint.x() * size.width(), startPoint.y() * size.height()),
            QPointF(endPoint.x() * size.width(), endPoint.y() * size.height()));
        for (size_t i = 0; i < colors.size(); ++i) {
            QColor c = colors[i].first.resolve(appearanceOf);
            c.setAlphaF(std::clamp(c.alphaF() * colors[i].second, 0.0, 1.0));
            // A colour without a location of its own gets an even place: three colours fall at 0,
            // 0.5 and 1. A lone colour goes to 0, which avoids dividing by zero.
            const qreal at = i < locations.size()
                ? locations[i]
                : (colors.size() > 1 ? qreal(i) / (colors.size() - 1) : 0);
            g.setColorAt(std::clamp(at, 0.0, 1.0), c);
        }
        painter.fillRect(QRectF(QPointF(0, 0), size), g);
        break;
    }
    case Kind::picture: {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), size), cornerRadius, cornerRadius);
        // The clip stays in force until the restore at the end, so it also cuts the sublayers
        // painted over the picture.
        if (clipsToBounds)
            painter.setClipPath(clip, Qt::IntersectClip);
        painter.drawImage(QRectF(QPointF(0, 0), size), picture);
        break;
    }
    case Kind::root:
        break;
    }
    // Painted before the restore, so sublayers share this layer's position, transform and opacity,
    // and their frames count from its top left corner.
    for (OMLayer* sub : sublayers())
        sub->paint(painter, appearanceOf);
    painter.restore();
}

// Installs the effect that draws a view through its root layer.
OMLayer* attachRootLayer(QWidget* view)
{
    if (!view)
        return nullptr;
    // Looked for before the effect test below, since a view that already has its root may carry
    // this kit's own effect and would otherwise be refused.
    if (auto* existing = view->findChild<OMLayer*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (existing->kind() == OMLayer::Kind::root) {
            // Its effect went when it last came to rest; it draws through one again.
            if (!view->graphicsEffect())
                view->setGraphicsEffect(new OMLayerEffect(existing));
            return existing;
        }
    }
    // A widget holds a single graphics effect, and setting a new one deletes the old. A view that
    // uses an effect for something else is therefore left alone, and callers must expect null.
    if (view->graphicsEffect())
        return nullptr;
    // The view owns the layer as its parent and the effect through Qt, so neither is deleted by
    // the caller. The effect stays on the resting root until the next setNeedsDisplay() finds it
    // still at rest.
    auto* root = new OMLayer(OMLayer::Kind::root, view);
    root->frame = QRectF(QPointF(0, 0), view->size());
    view->setGraphicsEffect(new OMLayerEffect(root));
    return root;
}

} // namespace ombrel
