#pragma once

#include "kit/OM.h"

#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QTransform>
#include <QVariant>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

class QPainter;
class QWidget;

namespace ombrel {

// Time for kit motion. The real clock follows the monotonic clock and Qt timers; tests install
// OMTestClock and step it, which runs animation frames and delayed steps in order.
class OMClock {
public:
    virtual ~OMClock() = default;
    // Seconds on a monotonic scale.
    virtual double now() const = 0;
    // Runs `step` on the main thread `seconds` from now, unless `context` is gone by then.
    virtual void after(double seconds, QObject* context, std::function<void()> step) = 0;
};

class OMTestClock : public OMClock {
public:
    double now() const override { return m_now; }
    void after(double seconds, QObject* context, std::function<void()> step) override;
    // Moves time forward, running every delayed step that falls due (in time order) and an
    // animation frame at each of those times and at the end.
    void advance(double seconds);
    int pendingSteps() const { return int(m_steps.size()); }

private:
    struct Step {
        double at;
        quint64 order;
        QPointer<QObject> context;
        bool hadContext;
        std::function<void()> step;
    };
    double m_now = 1000.0;
    quint64 m_order = 0;
    std::vector<Step> m_steps;
};

// Timing curves of basic animations.
struct OMTiming {
    enum class Kind { linear, easeIn, easeOut, easeInEaseOut, bezier };
    Kind kind = Kind::linear;
    QPointF c1, c2; // control points of `bezier`

    static OMTiming linear() { return {}; }
    static OMTiming easeIn() { return {Kind::easeIn, {0.42, 0}, {1, 1}}; }
    static OMTiming easeOut() { return {Kind::easeOut, {0, 0}, {0.58, 1}}; }
    static OMTiming easeInEaseOut() { return {Kind::easeInEaseOut, {0.42, 0}, {0.58, 1}}; }
    static OMTiming bezier(qreal x1, qreal y1, qreal x2, qreal y2)
    {
        return {Kind::bezier, {x1, y1}, {x2, y2}};
    }
    // Progress (0..1 in, eased out) of a cubic Bezier from (0,0) to (1,1).
    qreal value(qreal t) const;
    bool operator==(const OMTiming&) const = default;
};

// A damped spring from 0 to 1, released at rest.
struct OMSpring {
    qreal damping = 10;
    qreal stiffness = 100;
    qreal mass = 1;
    // Position at `t` seconds (overshoots 1 when underdamped).
    qreal value(qreal t) const;
    // The time after which the spring stays within a thousandth of its target.
    qreal settlingDuration() const;
    bool operator==(const OMSpring&) const = default;
};

// One animation of one layer property. Property names: "transform" (QTransform, about the
// layer's top-left), "transform.scale" (qreal, about the layer's centre),
// "transform.translation.x" (qreal), "opacity", "strokeStart", "strokeEnd", "position.x"
// (qreal) and "position" (QPointF, the layer's centre).
struct OMAnimation {
    enum class Kind { basic, spring, keyframe, group };
    enum class Fill { removed, forwards, backwards, both };

    Kind kind = Kind::basic;
    QString property;
    QVariant from; // invalid: the layer's model value when added
    QVariant to; // invalid: the layer's model value
    QVariantList values; // keyframe values
    std::vector<qreal> keyTimes; // empty: evenly spaced
    std::vector<OMAnimation> children; // group members (times relative to the group)
    OMSpring spring;
    OMTiming timing;
    double beginTime = 0; // absolute clock time; 0 means "when added"
    double duration = 0.25; // a spring's is its settling duration
    double repeatCount = 1; // infinite repeats forever
    bool autoreverses = false;
    Fill fill = Fill::removed;
    bool removedOnCompletion = true;

    static constexpr double infinite = std::numeric_limits<double>::infinity();

    static OMAnimation basic(QString property, QVariant from, QVariant to, double duration);
    static OMAnimation springing(QString property, QVariant from, QVariant to, OMSpring spring);
    static OMAnimation keyframes(
        QString property, QVariantList values, double duration, std::vector<qreal> keyTimes = {});
    static OMAnimation group(std::vector<OMAnimation> members, double duration);
};

// The animatable state of a kit view (or of a shape, gradient or picture drawn over it): its
// transform, opacity, shadow and running animations. A widget gets its root layer from
// OMMotion::makeLayerBacked;
// it is drawn by a graphics effect that applies the transform, opacity and shadow to whatever
// the widget paints and draws the added layers (working outline, success tick, ...) on top.
class OMLayer : public QObject {
    Q_OBJECT
public:
    enum class Kind { root, shape, gradient, picture };

    explicit OMLayer(Kind kind, QObject* parent = nullptr);
    ~OMLayer() override;

    Kind kind() const { return m_kind; }
    // The view a root layer belongs to; for added layers, the view of their root.
    QWidget* view() const;
    OMLayer* superlayer() const;

    // Model values: what stays when no animation runs.
    QString layerName;
    QRectF frame; // in the superlayer's coordinates (a root: the view's rect)
    // Takes the superlayer's bounds as its frame at every paint (outlines follow resizes).
    bool fillsSuperlayer = false;
    QTransform transform; // about the top-left of the frame
    qreal opacity = 1;
    qreal cornerRadius = 0;
    bool clipsToBounds = true;
    // Shadow, drawn under a root layer's content in the shape of its bounds rounded by
    // `cornerRadius` (kit views set their radius so the shadow follows their outline).
    OMColor shadowColor = OM::shadow();
    qreal shadowOpacity = 0;
    QPointF shadowOffset; // Qt's y-down space
    qreal shadowRadius = 3;
    // Shapes: a fixed path, or one built from the frame's size at paint time.
    QPainterPath path;
    std::function<QPainterPath(const QSizeF&)> pathForSize;
    std::optional<OMColor> fillColor;
    qreal fillAlpha = 1;
    std::optional<OMColor> strokeColor;
    qreal strokeAlpha = 1;
    qreal lineWidth = 1;
    bool roundCaps = false;
    qreal strokeStart = 0;
    qreal strokeEnd = 1;
    // Gradients: colours along the line from `startPoint` to `endPoint` (unit space).
    std::vector<std::pair<OMColor, qreal>> colors; // colour and alpha multiplier
    std::vector<qreal> locations;
    QPointF startPoint {0.5, 0};
    QPointF endPoint {0.5, 1};
    // Pictures.
    QImage picture;

    // Added layers, drawn in order above the content.
    void addSublayer(OMLayer* layer);
    void removeFromSuperlayer();
    QList<OMLayer*> sublayers() const;
    QList<OMLayer*> sublayersNamed(const QString& name) const;
    // A gradient layer whose alpha masks the view's content (shimmering text); null for none.
    void setMask(OMLayer* mask);
    OMLayer* mask() const { return m_mask; }

    // Adds `animation` under `key`, replacing one of the same key (its completion runs as if it
    // had ended). `done` runs once, when it ends or is removed.
    void add(OMAnimation animation, const QString& key, std::function<void()> done = {});
    void removeAnimation(const QString& key);
    void removeAllAnimations();
    const OMAnimation* animation(const QString& key) const;
    QStringList animationKeys() const;
    bool hasRunningAnimations() const;

    // Presentation values: the model as the running animations show it now.
    QTransform presentationTransform() const;
    qreal presentationOpacity() const;
    qreal presentationValue(const QString& property) const;
    QPointF presentationPosition() const;

    // Called by the motion engine on every frame: drops finished animations, runs their
    // completions and asks the view to repaint.
    void tick(double now);
    // Asks the view to repaint. A root layer draws its view through a graphics effect only
    // while it has something to show (an animation, a transform, a fade, a shadow, added
    // layers); at rest the effect goes and the view paints as it is.
    void setNeedsDisplay();
    bool isAtRest() const;

    // Draws this added layer (not a root) with `painter` in its superlayer's coordinates.
    void paint(QPainter& painter, const QWidget* appearanceOf) const;

private:
    struct Running {
        QString key;
        OMAnimation animation;
        std::function<void()> done;
    };
    QVariant valueOf(const QString& property, const QVariant& model) const;
    void dropEffectWhenStill();
    QVariant modelValue(const QString& property) const;

    Kind m_kind;
    std::vector<Running> m_running;
    QList<QPointer<OMLayer>> m_sublayers;
    QPointer<OMLayer> m_mask;
    bool m_dropping = false;
};

} // namespace ombrel
