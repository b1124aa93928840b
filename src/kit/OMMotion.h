#pragma once

#include "kit/OM.h"
#include "kit/OMLayer.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QWidget;

namespace ombrel {

// The kit's small movements. Every function asks isStill() first, at every call; under reduce
// motion it applies its end state at once or leaves the view as it is (said per function).
// Animations live on the view's OMLayer under fixed keys ("om.scale", ...): a later animation
// of a key replaces the earlier one. Main thread only.
namespace OMMotion {

// Durations in seconds.
inline constexpr double fast = 0.12;
inline constexpr double base = 0.2;
inline constexpr double slow = 0.32;
inline constexpr double quick = 0.18;
inline constexpr double glowTime = 0.22;
inline constexpr double fadeOut = 0.28;
inline constexpr double step = 0.035;

enum class Edge { left, right, top, bottom };

// The desktop's reduce-motion setting, read afresh at every call.
bool isStill();

// The clock every animation and delayed step runs on; nullptr restores the real one.
void setClock(OMClock* clock);
OMClock& clock();
double now();

// The view's layer, or null when it has none yet.
OMLayer* layer(const QWidget* view);
// Gives the view a layer (a graphics effect that draws it). Null when the view already has a
// graphics effect of another kind, which the kit leaves alone.
OMLayer* makeLayerBacked(QWidget* view);

// Scale by `s` about the centre of a `size` rectangle whose origin is its top-left.
QTransform centreScale(const QSizeF& size, qreal s);

// Springs the view to a centre scale ("om.scale"); exactly 1 gives the identity. Still: jumps.
void scale(QWidget* view, qreal factor);
// Scale to 0.97, and back to 1 after `fast`. Still: the same two jumps.
void press(QWidget* view);
// Up: 1.03 and 2 px higher on screen; down: identity ("om.lift"). Still: jumps.
void lift(QWidget* view, bool up);
// Clears any glow: the shadow's opacity goes to 0. The other arguments have no effect.
void glow(
    QWidget* view, const OMColor& color = OM::accent(), qreal opacity = 0.5, qreal radius = 12);
// A floating shadow by elevation (below 3: 6 px down, radius 14; else 18 down, radius 32).
// Not an animation: the same when still. (Named `floating` since `float` is a C++ keyword.)
void floating(QWidget* view, int level = 2);
// Pops in from 0.94 about the anchor `from` (fractions of the size), fading in, after `delay`
// ("om.popIn", "om.popInFade"). Still: opacity 1 at once.
void popIn(QWidget* view, QPointF from = {0.5, 0.5}, double delay = 0);
// Slides in from an edge over `slow` ("om.slideIn"). Still: nothing.
void slideIn(
    QWidget* view, Edge from, std::optional<qreal> distance = std::nullopt, double delay = 0);
// Slides out to an edge and stays there, then runs `done` ("om.slideOut"). Still: `done` at
// once.
void slideOut(QWidget* view, Edge to, std::function<void()> done = {});
// Enters from a 0.98 scale moved by (dx, dy) ("om.enter", "om.enterFade"). As the callers
// write it, positive dy is up on screen, so the default -8 starts 8 px lower. Only a view that
// already has a layer. Still: nothing.
void enter(QWidget* view, qreal dx = 0, qreal dy = -8);
// Views rise `rise` px into place one `step` apart after `delay` ("om.stagger",
// "om.staggerFade"); a view without a layer is skipped but keeps its index. Still: nothing.
void stagger(const QList<QWidget*>& views, qreal rise = 8, double delay = 0);
// Animates a window's opacity, or a child view's layer opacity, to `alpha` over `duration`
// (0 when still), then runs `done`.
void fade(
    QWidget* viewOrWindow, qreal alpha, double duration = quick, std::function<void()> done = {});
// Starts or stops a slow opacity pulse ("om.pulse"); an old pulse is always removed first.
// Still: no new pulse.
void pulse(OMLayer* layer, bool on);
void pulse(QWidget* view, bool on);
// A light that runs round the view's outline: two added layers named "om.working" (track and
// trace; keys "trace", "breathe"). Still: a steady full outline.
void working(QWidget* view, double times = OMAnimation::infinite,
    std::optional<qreal> radius = std::nullopt);
// Fades the working outline out over `base` (at once when still) and removes it.
void stopWorking(QWidget* view);
// Sweeps a light band across a label's text ("om.shimmerText"). Still: nothing.
void shimmerText(QWidget* label, bool on);
// A green tick in a circle over the view ("pop", "draw", "out"), removed after 1.5 s. Still: a
// still tick, removed after 1.2 s.
void success(QWidget* view, qreal size = 56);
// Counts the number in the field's text up (or down) to `target` over `duration`, eased out;
// the last text is exactly format(target). Still: the final text at once.
void countUp(
    QLabel* label, double target, std::function<QString(double)> format, double duration = 0.7);
void countUp(
    QLineEdit* field, double target, std::function<QString(double)> format, double duration = 0.7);
// The number a count-up starts from: the text's number characters and dots, else 0.
double countStart(const QString& text);
// Flies a picture of the view along an arc into `target` (in `window`'s coordinates),
// shrinking and fading ("fly"); removed after 0.6 s. Still, or no window: nothing.
void fly(QWidget* view, const QRectF& target, QWidget* window);
// Sweeps a soft band across the view (added layer "om.shimmer", key "shimmer"). Still: none.
void shimmer(QWidget* view, bool on);
// A short horizontal shake ("om.shake"). Only a view that already has a layer. Still: nothing.
void shake(QWidget* view);
// A bouncy pop: 0.2, 1.25, 0.95, 1 ("om.pop"). Still: nothing.
void pop(QWidget* view);

} // namespace OMMotion

// The first descendant of `view` (depth first, pre-order, `view` itself excluded) for which
// `match` holds; null when none does.
QWidget* firstDescendant(const QWidget* view, const std::function<bool(QWidget*)>& match);

} // namespace ombrel
