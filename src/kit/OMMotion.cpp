/*
 * Animates views through the root OMLayer attached to each, leaving widget geometry alone. A
 * typical call gets the root from makeLayerBacked() or layer(), reads what is on screen if it must
 * continue from there, sets the model value that should remain, and adds an animation under a
 * fixed key so that a repeat replaces the earlier run. Counting text, fading windows and timed
 * removal run as steps on clock() instead. Where motion is reduced, isStill() makes calls jump to
 * the end state, show a still version or do nothing.
 */
#include "kit/OMMotion.h"

#include "platform/Appearance.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace ombrel {

OMLayer* attachRootLayer(QWidget* view); // OMLayer.cpp

namespace OMMotion {

namespace {

// Values are damping, stiffness and mass. Critical damping is 2 * sqrt(stiffness * mass), about
// 36.9 for the first spring, so its 16 is well below and it overshoots before settling. The same
// holds for the others; kSuccessSpring has the lowest ratio (12 against 34.6) and bounces most.
const OMSpring kScaleSpring {16, 340, 1};
const OMSpring kLiftSpring {17, 320, 1};
const OMSpring kPopInSpring {20, 360, 1};
const OMSpring kEnterSpring {20, 300, 1};
const OMSpring kStaggerSpring {20, 320, 1};
const OMSpring kSuccessSpring {12, 300, 1};

QVariant tv(const QTransform& t)
{
    return QVariant::fromValue(t);
}

// The offset that puts a view just past `edge`; y grows downward here, so "top" is negative.
QPointF edgeOffset(Edge edge, qreal distance)
{
    switch (edge) {
    case Edge::left:
        return {-distance, 0};
    case Edge::right:
        return {distance, 0};
    case Edge::top:
        return {0, -distance};
    case Edge::bottom:
        return {0, distance};
    }
    // Reached only by a value outside the four edges; a zero offset leaves the view in place.
    return {};
}

// The view's extent along the direction of travel, so a slide by this distance moves it by exactly
// its own width or height.
qreal edgeDistance(const QWidget* view, Edge edge)
{
    return (edge == Edge::left || edge == Edge::right) ? view->width() : view->height();
}

// Moves the transform to `target` at once and, unless still, springs to it from what is on
// screen under `key`.
void springTransform(
    QWidget* view, const QTransform& target, const OMSpring& spring, const QString& key)
{
    OMLayer* layer = makeLayerBacked(view);
    if (!layer)
        return;
    // Must be read before the model changes: an interrupted motion then continues from where the
    // view appears to be instead of jumping.
    const QTransform onScreen = layer->presentationTransform();
    layer->transform = target;
    if (isStill()) {
        // A spring still running under this key would go on hiding the new model value, so it is
        // dropped. With no animation added, the repaint has to be asked for.
        layer->removeAnimation(key);
        layer->setNeedsDisplay();
        return;
    }
    layer->add(
        OMAnimation::springing(QStringLiteral("transform"), tv(onScreen), tv(target), spring), key);
}

// Shared by both countUp() overloads, which supply `read` and `write` for their widget type. The
// start is parsed from the text once, then each step writes a cubic ease-out value. Counting from
// 10 to 20, halfway in time gives t = 0.5, eased = 1 - 0.125 = 0.875 and a value of 18.75.
void countUpWith(QObject* field, std::function<QString()> read,
    std::function<void(const QString&)> write, double target, std::function<QString(double)> format,
    double duration)
{
    if (!field || !format)
        return;
    if (isStill()) {
        write(format(target));
        return;
    }
    const double start = countStart(read());
    const double startTime = now();
    QPointer<QObject> guard(field);
    // One step a frame on the motion clock, so tests can step it; the chain ends at t = 1.
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [guard, write, format, target, start, startTime, duration, tick] {
        if (!guard)
            return;
        // A zero or negative duration gives t = 1 without dividing, so the first step already
        // writes the target.
        const double t = duration <= 0 ? 1.0 : std::min(1.0, (now() - startTime) / duration);
        const double eased = 1 - std::pow(1 - t, 3);
        write(format(start + (target - start) * eased));
        if (t < 1)
            clock().after(1.0 / 60, guard, *tick);
        else
            *tick = nullptr; // break the self-reference
    };
    clock().after(1.0 / 60, guard, *tick);
}

} // namespace

// Asked afresh by each motion, so a changed setting applies from the next call.
bool isStill()
{
    return Appearance::shared().reducesMotion();
}

// Looks up an existing root without creating one. Use it where a view that has no layer should be
// left as it is, as when stopping an effect.
OMLayer* layer(const QWidget* view)
{
    if (!view)
        return nullptr;
    auto* existing = view->findChild<OMLayer*>(QString(), Qt::FindDirectChildrenOnly);
    return existing && existing->kind() == OMLayer::Kind::root ? existing : nullptr;
}

// Attaches a root if needed and refreshes its frame, so a view resized since the last motion is
// measured anew. The result can be null, and callers then give up or take another route.
OMLayer* makeLayerBacked(QWidget* view)
{
    OMLayer* root = attachRootLayer(view);
    if (root)
        root->frame = QRectF(QPointF(0, 0), view->size());
    return root;
}

// Transforms act about the top-left, so the translation puts the centre back where it was. For 100
// by 40 at 0.97 it is (50 - 48.5, 20 - 19.4) = (1.5, 0.6), and the centre (50, 20) maps to itself.
QTransform centreScale(const QSizeF& size, qreal s)
{
    const qreal cx = size.width() / 2;
    const qreal cy = size.height() / 2;
    return QTransform(s, 0, 0, s, cx - s * cx, cy - s * cy);
}

// `factor` is absolute, not relative to the current scale: 1 returns the view to its normal size.
void scale(QWidget* view, qreal factor)
{
    if (!view)
        return;
    const QTransform target
        = factor == 1 ? QTransform() : centreScale(QSizeF(view->size()), factor);
    springTransform(view, target, kScaleSpring, QStringLiteral("om.scale"));
}

// A complete dip and return; the release is timed, not tied to the pointer. Both halves share the
// "om.scale" key, so the return starts from whatever scale the dip has reached.
void press(QWidget* view)
{
    if (!view)
        return;
    scale(view, 0.97);
    QPointer<QWidget> guard(view);
    // No context object is given, so the step runs even if the view has gone; the guard covers
    // that case.
    clock().after(fast, nullptr, [guard] {
        if (guard)
            scale(guard, 1);
    });
}

void lift(QWidget* view, bool up)
{
    if (!view)
        return;
    QTransform target;
    // Qt applies the left factor first, so the view grows about its centre and then rises 2
    // pixels, unscaled.
    if (up)
        target = centreScale(QSizeF(view->size()), 1.03) * QTransform::fromTranslate(0, -2);
    springTransform(view, target, kLiftSpring, QStringLiteral("om.lift"));
}

// Turns off the root layer's shadow, including one set by floating(). The colour, opacity and
// radius have no effect, and a view without a root layer does not gain one.
void glow(QWidget* view, const OMColor& color, qreal opacity, qreal radius)
{
    Q_UNUSED(color)
    Q_UNUSED(opacity)
    Q_UNUSED(radius)
    if (OMLayer* l = layer(view)) {
        l->shadowOpacity = 0;
        l->setNeedsDisplay();
    }
}

// Sets model values only, so the shadow stays until changed and does not depend on isStill().
// Levels below 3 share the small shadow; 3 and above share the large one.
void floating(QWidget* view, int level)
{
    OMLayer* l = makeLayerBacked(view);
    if (!l)
        return;
    l->clipsToBounds = false;
    l->shadowColor = OM::shadow(); // resolved at paint time under the view's appearance
    l->shadowOpacity = 1;
    // The shadow falls below the view on screen.
    l->shadowOffset = level < 3 ? QPointF(0, 6) : QPointF(0, 18);
    l->shadowRadius = level < 3 ? 14 : 32;
    l->setNeedsDisplay();
}

// `from` is the fixed point of the growth in unit coordinates, so (0.5, 0) grows from the middle
// of the top edge.
void popIn(QWidget* view, QPointF from, double delay)
{
    OMLayer* l = makeLayerBacked(view);
    if (!l || isStill()) {
        if (l) {
            // Without motion the view must still end up visible, even if it was hidden by opacity
            // beforehand. A window that got no layer is shown through its window opacity.
            l->opacity = 1;
            l->setNeedsDisplay();
        } else if (view && view->isWindow()) {
            view->setWindowOpacity(1);
        }
        return;
    }
    const QPointF anchor(view->width() * from.x(), view->height() * from.y());
    // Moves the anchor to the origin, scales, and moves it back. In a view 200 wide with the
    // anchor at x = 100, the left edge starts at (0 - 100) * 0.94 + 100 = 6.
    const QTransform start = QTransform::fromTranslate(-anchor.x(), -anchor.y())
        * QTransform::fromScale(0.94, 0.94) * QTransform::fromTranslate(anchor.x(), anchor.y());
    const double begin = now() + delay;
    OMAnimation spring = OMAnimation::springing(
        QStringLiteral("transform"), tv(start), tv(QTransform()), kPopInSpring);
    spring.beginTime = begin;
    // Holds the start value during `delay`; without it the view would show at full size and then
    // jump back when the spring begins. The fade needs the same.
    spring.fill = OMAnimation::Fill::backwards;
    OMAnimation fade = OMAnimation::basic(QStringLiteral("opacity"), 0.0, 1.0, base);
    fade.beginTime = begin;
    fade.fill = OMAnimation::Fill::backwards;
    l->add(spring, QStringLiteral("om.popIn"));
    l->add(fade, QStringLiteral("om.popInFade"));
}

// The model transform is not touched: the view is already in its final place and only appears to
// arrive from `from`. Without `distance` it starts its own width or height away.
void slideIn(QWidget* view, Edge from, std::optional<qreal> distance, double delay)
{
    OMLayer* l = makeLayerBacked(view);
    if (!l || isStill())
        return;
    const QPointF offset = edgeOffset(from, distance.value_or(edgeDistance(view, from)));
    OMAnimation a = OMAnimation::basic(QStringLiteral("transform"),
        tv(QTransform::fromTranslate(offset.x(), offset.y())), tv(QTransform()), slow);
    a.timing = OMTiming::bezier(0.2, 0.8, 0.2, 1);
    a.beginTime = now() + delay;
    a.fill = OMAnimation::Fill::backwards;
    l->add(a, QStringLiteral("om.slideIn"));
}

// With no layer or no motion, `done` runs before this returns, so callers must be ready for it at
// once.
void slideOut(QWidget* view, Edge to, std::function<void()> done)
{
    OMLayer* l = makeLayerBacked(view);
    if (!l || isStill()) {
        if (done)
            done();
        return;
    }
    const QPointF offset = edgeOffset(to, edgeDistance(view, to));
    // The invalid start value means the layer's model transform at the time of adding.
    OMAnimation a = OMAnimation::basic(QStringLiteral("transform"), QVariant(),
        tv(QTransform::fromTranslate(offset.x(), offset.y())), 0.256);
    a.timing = OMTiming::bezier(0.4, 0, 1, 1);
    // The model transform still says "in place", so the finished animation has to stay and hold
    // its last value, or the view would snap back.
    a.fill = OMAnimation::Fill::forwards;
    a.removedOnCompletion = false;
    l->add(a, QStringLiteral("om.slideOut"), std::move(done));
}

// Works only on a view that already has a root layer, and so refreshes the frame itself. A `dy` of
// 10 starts the view 10 pixels above its place.
void enter(QWidget* view, qreal dx, qreal dy)
{
    if (isStill())
        return;
    OMLayer* l = layer(view);
    if (!l)
        return;
    l->frame = QRectF(QPointF(0, 0), view->size());
    // Callers give dy with up positive; Qt's y grows downward.
    const QTransform start
        = centreScale(QSizeF(view->size()), 0.98) * QTransform::fromTranslate(dx, -dy);
    l->add(OMAnimation::springing(
               QStringLiteral("transform"), tv(start), tv(QTransform()), kEnterSpring),
        QStringLiteral("om.enter"));
    l->add(OMAnimation::basic(QStringLiteral("opacity"), 0.0, 1.0, base),
        QStringLiteral("om.enterFade"));
}

// Each view starts one `step` after the one before it, so the third begins at `delay` + 2 *
// `step`. A positive `rise` starts the views below their places.
void stagger(const QList<QWidget*>& views, qreal rise, double delay)
{
    if (isStill() || views.isEmpty())
        return;
    for (int i = 0; i < views.size(); ++i) {
        OMLayer* l = makeLayerBacked(views[i]);
        if (!l)
            continue; // keeps its index: later views still wait their turn
        const double begin = now() + delay + i * step;
        OMAnimation spring = OMAnimation::springing(QStringLiteral("transform"),
            tv(QTransform::fromTranslate(0, rise)), tv(QTransform()), kStaggerSpring);
        spring.beginTime = begin;
        spring.fill = OMAnimation::Fill::backwards;
        OMAnimation fade = OMAnimation::basic(QStringLiteral("opacity"), 0.0, 1.0, base);
        fade.beginTime = begin;
        fade.fill = OMAnimation::Fill::backwards;
        l->add(spring, QStringLiteral("om.stagger"));
        l->add(fade, QStringLiteral("om.staggerFade"));
    }
}

// Windows are faded by stepping their window opacity, other widgets through their root layer.
// `done` is called on every path, at once when there is no target or nothing to animate.
void fade(QWidget* target, qreal alpha, double duration, std::function<void()> done)
{
    if (!target) {
        if (done)
            done();
        return;
    }
    const double length = isStill() ? 0 : std::max(0.0, duration);
    if (target->isWindow()) {
        const qreal startAlpha = target->windowOpacity();
        QPointer<QWidget> guard(target);
        if (length <= 0) {
            target->setWindowOpacity(alpha);
            if (done)
                done();
            return;
        }
        // Window opacity is the compositor's business: step it on the motion clock.
        const double startTime = now();
        auto tick = std::make_shared<std::function<void()>>();
        *tick = [guard, startAlpha, alpha, startTime, length, done, tick] {
            const double t = std::min(1.0, (now() - startTime) / length);
            if (guard)
                guard->setWindowOpacity(startAlpha + (alpha - startAlpha) * t);
            // If the window is destroyed midway the chain stops here but falls through, so `done`
            // still runs. That is why the steps are scheduled without a context.
            if (t < 1 && guard) {
                clock().after(1.0 / 60, nullptr, *tick);
                return;
            }
            // Some compositors draw an opacity change only with the window's next damage:
            // repaint once so the last step shows rather than the one before it.
            if (guard)
                guard->update();
            if (done)
                done();
            *tick = nullptr;
        };
        // The clock receives a copy of the closure, so clearing the shared one in the last step
        // does not destroy the code being run.
        clock().after(1.0 / 60, nullptr, *tick);
        return;
    }
    OMLayer* l = makeLayerBacked(target);
    if (!l) {
        if (done)
            done();
        return;
    }
    // Read before the model is set, so a fade reversed midway starts from the opacity being shown.
    const qreal onScreen = l->presentationOpacity();
    l->opacity = alpha;
    if (length <= 0) {
        l->removeAnimation(QStringLiteral("om.fade"));
        l->setNeedsDisplay();
        if (done)
            done();
        return;
    }
    l->add(OMAnimation::basic(QStringLiteral("opacity"), onScreen, alpha, length),
        QStringLiteral("om.fade"), std::move(done));
}

void pulse(OMLayer* layer, bool on)
{
    if (!layer)
        return;
    // Removed in every case, so switching on twice restarts the pulse and switching off returns to
    // the model opacity.
    layer->removeAnimation(QStringLiteral("om.pulse"));
    if (!on || isStill())
        return;
    OMAnimation a = OMAnimation::basic(QStringLiteral("opacity"), 1.0, 0.35, 0.9);
    a.autoreverses = true;
    a.repeatCount = OMAnimation::infinite;
    a.timing = OMTiming::easeInEaseOut();
    layer->add(a, QStringLiteral("om.pulse"));
}

void pulse(QWidget* view, bool on)
{
    // Switching off uses the plain lookup, so a view is not given a layer merely to stop a pulse
    // it never had.
    pulse(on ? makeLayerBacked(view) : layer(view), on);
}

// Draws a faint full outline with a bright segment running round it. `times` limits only the
// segment's laps; the outline breathes until stopWorking() takes it away.
void working(QWidget* view, double times, std::optional<qreal> radius)
{
    OMLayer* root = makeLayerBacked(view);
    if (!root)
        return;
    // Retires an earlier outline first. It has been renamed by the time the new one is added, so
    // the two can overlap while the old one fades.
    stopWorking(view);
    const qreal r = radius.value_or(std::max<qreal>(14, root->cornerRadius));
    // The outline follows the view's size at paint time.
    auto outline = [r](const QSizeF& size) {
        QPainterPath path;
        // The inset of 1 is half of the wider, 2-pixel stroke, which keeps the line inside the
        // view's bounds.
        path.addRoundedRect(QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1), r, r);
        return path;
    };
    auto* track = new OMLayer(OMLayer::Kind::shape);
    track->layerName = QStringLiteral("om.working");
    track->frame = root->frame;
    track->fillsSuperlayer = true;
    track->pathForSize = outline;
    track->strokeColor = OM::accentSoft();
    track->lineWidth = 1.5;
    auto* trace = new OMLayer(OMLayer::Kind::shape);
    trace->layerName = QStringLiteral("om.working");
    trace->frame = root->frame;
    trace->fillsSuperlayer = true;
    trace->pathForSize = outline;
    trace->strokeColor = OM::accent();
    trace->lineWidth = 2;
    trace->roundCaps = true;
    trace->shadowColor = OM::accent();
    trace->shadowOpacity = 0.6;
    trace->shadowRadius = 6;
    // Order matters: the trace is added second and so is drawn over the track.
    root->addSublayer(track);
    root->addSublayer(trace);
    if (isStill()) {
        trace->strokeEnd = 1;
        return;
    }
    // The two ends move together 0.2 apart, so a fifth of the outline is lit: at half progress it
    // runs from 0.5 to 0.7. The end value passes 1 so that the length stays constant to the
    // finish.
    OMAnimation end = OMAnimation::basic(QStringLiteral("strokeEnd"), 0.2, 1.2, 0);
    OMAnimation start = OMAnimation::basic(QStringLiteral("strokeStart"), 0.0, 1.0, 0);
    OMAnimation group = OMAnimation::group({end, start}, 1.8);
    group.repeatCount = times;
    trace->add(group, QStringLiteral("trace"));
    OMAnimation breathe = OMAnimation::basic(QStringLiteral("opacity"), 0.55, 1.0, 0.9);
    breathe.autoreverses = true;
    breathe.repeatCount = OMAnimation::infinite;
    track->add(breathe, QStringLiteral("breathe"));
}

void stopWorking(QWidget* view)
{
    OMLayer* root = layer(view);
    if (!root)
        return;
    const QList<OMLayer*> outline = root->sublayersNamed(QStringLiteral("om.working"));
    if (outline.isEmpty())
        return;
    const double length = isStill() ? 0 : base;
    for (OMLayer* l : outline) {
        // Taken off the name so a new outline started now is not confused with this one.
        l->layerName = QStringLiteral("om.working.out");
        if (length <= 0) {
            l->removeFromSuperlayer();
            continue;
        }
        OMAnimation out = OMAnimation::basic(QStringLiteral("opacity"), QVariant(), 0.0, length);
        // Holds the outline at zero opacity until the completion takes the layer off; otherwise it
        // could flash back at its model opacity.
        out.fill = OMAnimation::Fill::forwards;
        out.removedOnCompletion = false;
        QPointer<OMLayer> guard(l);
        l->add(out, QStringLiteral("out"), [guard] {
            if (guard)
                guard->removeFromSuperlayer();
        });
    }
}

// Masks the label so that its text shows at 0.45 alpha with a brighter band passing over it.
// Switching off only needs the mask cleared, which also happens before a new one is set.
void shimmerText(QWidget* label, bool on)
{
    OMLayer* root = makeLayerBacked(label);
    if (!root)
        return;
    root->setMask(nullptr);
    if (!on || isStill())
        return;
    const qreal w = label->width();
    const qreal h = label->height();
    auto* band = new OMLayer(OMLayer::Kind::gradient);
    // Three widths are needed to cover the label all the way. With w = 100 the band's centre runs
    // from -50 to 150, so it spans -200 to 100 at first and 0 to 300 at last. The bright part,
    // stops 0.4 to 0.6, lies at -80 to -20 and then 120 to 180, outside the label both times, so
    // the repeat does not show.
    band->frame = QRectF(-w, 0, 3 * w, h);
    band->colors = {{QColor(Qt::white), 0.45}, {QColor(Qt::white), 1}, {QColor(Qt::white), 0.45}};
    band->locations = {0.4, 0.5, 0.6};
    band->startPoint = {0, 0.5};
    band->endPoint = {1, 0.5};
    root->setMask(band);
    OMAnimation a = OMAnimation::basic(QStringLiteral("position.x"), -0.5 * w, 1.5 * w, 1.6);
    a.repeatCount = OMAnimation::infinite;
    band->add(a, QStringLiteral("om.shimmerText"));
}

// Shows a tick in a disc at the view's centre and takes it away again. The tick is a sublayer of
// the disc, so it follows the disc's pop and fade and goes with it.
void success(QWidget* view, qreal size)
{
    OMLayer* root = makeLayerBacked(view);
    if (!root)
        return;
    const QSizeF bounds = view->size();
    auto* ring = new OMLayer(OMLayer::Kind::shape);
    ring->frame = QRectF((bounds.width() - size) / 2, (bounds.height() - size) / 2, size, size);
    ring->path.addEllipse(QRectF(0, 0, size, size));
    ring->fillColor = OM::ok();
    ring->fillAlpha = 0.14;
    auto* tick = new OMLayer(OMLayer::Kind::shape);
    tick->frame = QRectF(0, 0, size, size);
    // The tick's points are given with y up; flip them into Qt's y-down space.
    tick->path.moveTo(0.30 * size, size - 0.52 * size);
    tick->path.lineTo(0.44 * size, size - 0.38 * size);
    tick->path.lineTo(0.72 * size, size - 0.66 * size);
    tick->strokeColor = OM::ok();
    tick->lineWidth = 0.07 * size;
    tick->roundCaps = true;
    ring->addSublayer(tick);
    root->addSublayer(ring);
    QPointer<OMLayer> guard(ring);
    auto removeRing = [guard] {
        if (guard)
            guard->removeFromSuperlayer();
    };
    if (isStill()) {
        // The still version shows the finished mark for 1.2 seconds, then removes it without a
        // fade.
        clock().after(1.2, nullptr, removeRing);
        return;
    }
    const double t = now();
    ring->add(OMAnimation::springing(QStringLiteral("transform.scale"), 0.4, 1.0, kSuccessSpring),
        QStringLiteral("pop"));
    OMAnimation draw = OMAnimation::basic(QStringLiteral("strokeEnd"), 0.0, 1.0, slow);
    draw.beginTime = t + fast;
    // Keeps the tick undrawn until its start time, `fast` after the disc begins to pop.
    draw.fill = OMAnimation::Fill::backwards;
    draw.timing = OMTiming::bezier(0.2, 0.8, 0.2, 1.0);
    tick->add(draw, QStringLiteral("draw"));
    OMAnimation out = OMAnimation::basic(QStringLiteral("opacity"), 1.0, 0.0, fadeOut);
    out.beginTime = t + 1.1;
    // Once faded, the disc stays invisible until the timed removal at 1.5 seconds.
    out.fill = OMAnimation::Fill::forwards;
    out.removedOnCompletion = false;
    ring->add(out, QStringLiteral("out"));
    clock().after(1.5, nullptr, removeRing);
}

// Keeps number characters and dots and drops the rest, so "1,234.50 kg" is read as 1234.5. Text
// that leaves nothing, or something that does not parse such as "1.2.3", counts from 0.
double countStart(const QString& text)
{
    QString kept;
    for (QChar c : text) {
        if (c.isNumber() || c == QLatin1Char('.'))
            kept.append(c);
    }
    bool ok = false;
    const double value = kept.toDouble(&ok);
    return ok ? value : 0;
}

void countUp(QLabel* label, double target, std::function<QString(double)> format, double duration)
{
    if (!label)
        return;
    QPointer<QLabel> guard(label);
    countUpWith(
        label, [guard] { return guard ? guard->text() : QString(); },
        [guard](const QString& text) {
            if (guard)
                guard->setText(text);
        },
        target, std::move(format), duration);
}

// setText() emits textChanged() but not textEdited(), so slots on the former run as the number
// climbs.
void countUp(
    QLineEdit* field, double target, std::function<QString(double)> format, double duration)
{
    if (!field)
        return;
    QPointer<QLineEdit> guard(field);
    countUpWith(
        field, [guard] { return guard ? guard->text() : QString(); },
        [guard](const QString& text) {
            if (guard)
                guard->setText(text);
        },
        target, std::move(format), duration);
}

// Flies a picture of the view across its window while the view itself stays put. `target` is in
// the coordinates of the top-level widget that contains `window`, and `view` must lie inside that
// widget because mapTo() requires an ancestor.
void fly(QWidget* view, const QRectF& target, QWidget* window)
{
    if (!view || !window || isStill())
        return;
    QWidget* content = window->window();
    OMLayer* root = makeLayerBacked(content);
    if (!root)
        return;
    // An empty view has no picture to show but still flies (and shrinks by the floor rule).
    const QImage picture = view->size().isEmpty() ? QImage() : view->grab().toImage();
    if (picture.isNull() && !view->size().isEmpty())
        return;
    auto* flying = new OMLayer(OMLayer::Kind::picture);
    flying->picture = picture;
    flying->frame = QRectF(view->mapTo(content, QPoint(0, 0)), QSizeF(view->size()));
    flying->cornerRadius = 10;
    flying->clipsToBounds = true;
    root->addSublayer(flying);
    const QRectF start = flying->frame;
    // An arc over the higher of the two rectangles (y grows downward here).
    const QPointF p0 = start.center();
    const QPointF p2 = target.center();
    // The control point of a quadratic curve, midway across and 60 above the higher top edge. With
    // centres at y = 300 and 100 and tops at 280 and 80 it is at y = 20, and the flight's middle
    // sample is at 75 + 10 + 25 = 110.
    const QPointF control((p0.x() + p2.x()) / 2, std::min(start.top(), target.top()) - 60);
    QVariantList points;
    const int samples = 24;
    for (int i = 0; i <= samples; ++i) {
        const qreal u = qreal(i) / samples;
        const qreal v = 1 - u;
        points << QPointF(v * v * p0 + 2 * v * u * control + u * u * p2);
    }
    // The floor keeps the picture from shrinking to nothing: 400 to 20 wide would be 0.05 and
    // becomes 0.08. The divisor is at least 1, so a view without width does not divide by zero.
    const qreal factor = std::max(0.08, target.width() / std::max<qreal>(start.width(), 1));
    OMAnimation path = OMAnimation::keyframes(QStringLiteral("position"), points, 0);
    OMAnimation shrink = OMAnimation::basic(QStringLiteral("transform.scale"), 1.0, factor, 0);
    OMAnimation dim = OMAnimation::basic(QStringLiteral("opacity"), 1.0, 0.2, 0);
    OMAnimation group = OMAnimation::group({path, shrink, dim}, 0.55);
    group.timing = OMTiming::bezier(0.5, 0, 0.2, 1);
    // The group's curve shapes the whole flight: give each member the same curve.
    for (OMAnimation& member : group.children)
        member.timing = group.timing;
    group.fill = OMAnimation::Fill::forwards;
    group.removedOnCompletion = false;
    flying->add(group, QStringLiteral("fly"));
    QPointer<OMLayer> guard(flying);
    // Removal comes 0.05 seconds after the flight's 0.55; until then the forwards fill keeps the
    // picture small and dim at the target.
    clock().after(0.6, nullptr, [guard] {
        if (guard)
            guard->removeFromSuperlayer();
    });
}

void shimmer(QWidget* view, bool on)
{
    OMLayer* root = makeLayerBacked(view);
    if (!root)
        return;
    // Clearing old bands first lets a repeated call replace the band, sized to the view as it is
    // now, rather than stack another.
    for (OMLayer* band : root->sublayersNamed(QStringLiteral("om.shimmer")))
        band->removeFromSuperlayer();
    if (!on || isStill())
        return;
    const qreal w = view->width();
    auto* band = new OMLayer(OMLayer::Kind::gradient);
    band->layerName = QStringLiteral("om.shimmer");
    band->colors = {{QColor(Qt::transparent), 1}, {OM::hover(), 1}, {QColor(Qt::transparent), 1}};
    band->startPoint = {0, 0.5};
    band->endPoint = {1, 0.5};
    band->frame = QRectF(-w, 0, w, view->height());
    root->addSublayer(band);
    // The band is as wide as the view, so its centre goes from fully off the left side to fully
    // off the right and the repeat is not seen.
    OMAnimation a = OMAnimation::basic(QStringLiteral("position.x"), -0.5 * w, 1.5 * w, 1.3);
    a.repeatCount = OMAnimation::infinite;
    band->add(a, QStringLiteral("shimmer"));
}

// Acts only on a view that already has a root layer. The offsets shrink from side to side and end
// at 0, so the view finishes where it began.
void shake(QWidget* view)
{
    if (isStill())
        return;
    OMLayer* l = layer(view);
    if (!l)
        return;
    l->add(OMAnimation::keyframes(
               QStringLiteral("transform.translation.x"), {0.0, -7.0, 6.0, -4.0, 3.0, 0.0}, slow),
        QStringLiteral("om.shake"));
}

void pop(QWidget* view)
{
    OMLayer* l = makeLayerBacked(view);
    if (!l || isStill())
        return;
    const QSizeF size(view->size());
    // Grows from a fifth of the size past full size, dips slightly under and ends at exactly 1,
    // matching the untouched model transform. The size is taken once, at the start.
    OMAnimation a = OMAnimation::keyframes(QStringLiteral("transform"),
        {tv(centreScale(size, 0.2)), tv(centreScale(size, 1.25)), tv(centreScale(size, 0.95)),
            tv(centreScale(size, 1))},
        0.38, {0, 0.5, 0.8, 1});
    a.timing = OMTiming::easeOut();
    l->add(a, QStringLiteral("om.pop"));
}

} // namespace OMMotion

// Searches depth first in child order and does not test `view` itself. A match deep inside the
// first child is therefore found before one that is the second child.
QWidget* firstDescendant(const QWidget* view, const std::function<bool(QWidget*)>& match)
{
    if (!view || !match)
        return nullptr;
    for (QObject* child : view->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Children include layouts and layers as well as widgets; those are passed over.
        if (!widget)
            continue;
        if (match(widget))
            return widget;
        if (QWidget* found = firstDescendant(widget, match))
            return found;
    }
    return nullptr;
}

} // namespace ombrel
