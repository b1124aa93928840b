/*
 * Checks the motion helpers by what a view's layer shows at chosen moments. Fixture tests install
 * a clock moved by hand, start an effect, advance the time and compare presentation values, which
 * include running animations, with the layer's model values, which are where the view rests. Most
 * effects are tested with motion on and again under reduce motion, where they must jump to their
 * end state or do nothing. Others follow completions, delayed steps and the removal of temporary
 * sublayers, or grab real pixels. One test leaves the hand-moved clock out and waits on real time
 * instead.
 */
#include "kit/OMMotion.h"

#include "platform/Appearance.h"
#include "support/TestSupport.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// Steps motion time by hand and sets reduce motion per test.
class MotionTest : public ::testing::Test {
protected:
    // The clock has to be in place before a test starts any motion, because begin times are taken
    // from it. Reduce motion is forced off so that a setting on the host machine cannot turn the
    // animations into jumps.
    void SetUp() override
    {
        OMMotion::setClock(&clock);
        Appearance::shared().overrideReduceMotion(false);
    }
    // The clock is a member of the fixture and dies with it, so the global pointer to it is
    // cleared here, while it is still alive. Clearing the override as well keeps one test's choice
    // from leaking into the next.
    void TearDown() override
    {
        OMMotion::setClock(nullptr);
        Appearance::shared().overrideReduceMotion(std::nullopt);
    }
    // May be switched in the middle of a test, for example to start an effect with motion on and
    // then stop it with motion reduced.
    void still(bool on) { Appearance::shared().overrideReduceMotion(on); }

    // A small view with a known size.
    std::unique_ptr<QWidget> makeView(QSize size = {100, 40})
    {
        // The view has no parent, so it counts as a window: fading it changes its window opacity
        // and not its layer. Tests that need the layer faded create a child widget instead.
        auto view = std::make_unique<QWidget>();
        view->resize(size);
        return view;
    }

    // Each test gets its own clock, and its time moves only when the test calls advance, so values
    // can be compared to within 1e-9.
    OMTestClock clock;
};

// Compares the scale, shear and translation entries one by one, each with the same absolute
// tolerance. The projective entries are left out, as scales and moves in the plane do not touch
// them.
bool sameTransform(const QTransform& a, const QTransform& b, qreal tolerance = 1e-6)
{
    return std::abs(a.m11() - b.m11()) < tolerance && std::abs(a.m12() - b.m12()) < tolerance
        && std::abs(a.m21() - b.m21()) < tolerance && std::abs(a.m22() - b.m22()) < tolerance
        && std::abs(a.dx() - b.dx()) < tolerance && std::abs(a.dy() - b.dy()) < tolerance;
}

} // namespace

// ---- the engine ------------------------------------------------------------------------------

TEST(MotionTimingTest, BezierCurvesAndSprings)
{
    const OMTiming curves[] = {OMTiming::linear(), OMTiming::easeOut(), OMTiming::easeInEaseOut(),
        OMTiming::bezier(0.2, 0.8, 0.2, 1), OMTiming::bezier(0.4, 0, 1, 1)};
    // Each curve must start at 0, end at 1 and never fall between samples 0.05 apart. The tiny
    // slack when comparing neighbours absorbs rounding on flat stretches.
    for (const OMTiming& curve : curves) {
        EXPECT_NEAR(curve.value(0), 0, 1e-6);
        EXPECT_NEAR(curve.value(1), 1, 1e-6);
        qreal last = 0;
        for (int i = 1; i <= 20; ++i) {
            const qreal v = curve.value(i / 20.0);
            EXPECT_GE(v, last - 1e-9); // these curves never go back
            last = v;
        }
    }
    EXPECT_NEAR(OMTiming::linear().value(0.3), 0.3, 1e-9);
    // (0.2, 0.8)-(0.2, 1) rushes ahead: far past half way at a quarter of the time.
    EXPECT_GT(OMTiming::bezier(0.2, 0.8, 0.2, 1).value(0.25), 0.7);
    // A symmetric curve passes the middle at the middle.
    EXPECT_NEAR(OMTiming::easeInEaseOut().value(0.5), 0.5, 1e-4);

    // The values are damping, stiffness and mass. Critical damping is 2 * sqrt(stiffness * mass):
    // about 36.9 for the first, 37.9 for the second and 34.6 for the third, all above their
    // damping, so these overshoot. For the last it is 20, below its damping of 40.
    const OMSpring springs[] = {{16, 340, 1}, {20, 360, 1}, {12, 300, 1}, {40, 100, 1}};
    for (const OMSpring& s : springs) {
        EXPECT_EQ(s.value(0), 0);
        const qreal settle = s.settlingDuration();
        EXPECT_GT(settle, 0.1);
        EXPECT_LT(settle, 3);
        // Looks at a whole second after the settling time and not at one instant, because a spring
        // that still swings can pass through 1 by chance.
        for (qreal t = settle; t < settle + 1; t += 0.05)
            EXPECT_NEAR(s.value(t), 1, 2e-3) << "damping " << s.damping << " t " << t;
    }
    // An underdamped spring overshoots; an overdamped one does not.
    const OMSpring bouncy {12, 300, 1};
    const OMSpring heavy {40, 100, 1};
    qreal peak = 0;
    // With damping 12 against a critical 34.6, a spring released from rest peaks near 1.31 after
    // about 0.19 s. Steps of 5 ms are fine enough to find a peak well above the 1.05 asked for.
    for (qreal t = 0; t < 1; t += 0.005)
        peak = std::max(peak, bouncy.value(t));
    EXPECT_GT(peak, 1.05);
    for (qreal t = 0; t < 3; t += 0.01)
        EXPECT_LE(heavy.value(t), 1 + 1e-9);
}

TEST_F(MotionTest, AnimationsSampleFillRepeatAndReplaceByKey)
{
    OMLayer layer(OMLayer::Kind::shape);
    layer.opacity = 1;

    // Begins later; fills backwards, so the start value shows during the wait.
    OMAnimation a = OMAnimation::basic("opacity", 0.0, 1.0, 1.0);
    // The wait is part of the animation's own begin time. Advancing 1.0 s later on uses up 0.5 s
    // of waiting and 0.5 s of the one second run, which gives an opacity of 0.5.
    a.beginTime = clock.now() + 0.5;
    a.fill = OMAnimation::Fill::backwards;
    int doneA = 0;
    layer.add(a, "k", [&] { ++doneA; });
    EXPECT_DOUBLE_EQ(layer.presentationOpacity(), 0);
    clock.advance(1.0);
    EXPECT_NEAR(layer.presentationOpacity(), 0.5, 1e-9);

    // The same key again replaces it: the first one's completion runs once, at replacement.
    OMAnimation b = OMAnimation::basic("opacity", 1.0, 0.2, 1.0);
    int doneB = 0;
    layer.add(b, "k", [&] { ++doneB; });
    EXPECT_EQ(doneA, 1);
    EXPECT_EQ(layer.animationKeys(), QStringList {"k"});
    // The replacement starts from its own start value of 1.0, not from the 0.5 the first animation
    // had reached. A plain keyed animation does not pick up from the one it replaces.
    EXPECT_NEAR(layer.presentationOpacity(), 1.0, 1e-9);
    clock.advance(2.0);
    EXPECT_EQ(doneA, 1);
    EXPECT_EQ(doneB, 1);
    EXPECT_TRUE(layer.animationKeys().isEmpty()); // removed on completion
    EXPECT_DOUBLE_EQ(layer.presentationOpacity(), 1); // back to the model value

    // Auto-reversing, repeating: back at the start after each full cycle.
    OMAnimation pulse = OMAnimation::basic("opacity", 1.0, 0.35, 0.9);
    // One leg lasts 0.9 s, so a full cycle takes 1.8 s: the value is 0.35 at the turn and 1.0
    // again at 1.8 s.
    pulse.autoreverses = true;
    pulse.repeatCount = OMAnimation::infinite;
    layer.add(pulse, "p");
    clock.advance(0.9);
    EXPECT_NEAR(layer.presentationOpacity(), 0.35, 1e-6);
    clock.advance(0.9);
    EXPECT_NEAR(layer.presentationOpacity(), 1.0, 1e-6);
    clock.advance(100);
    EXPECT_NE(layer.animation("p"), nullptr); // forever

    // Held after the end when filling forwards and not removed.
    OMAnimation held = OMAnimation::basic("strokeEnd", 0.0, 0.4, 0.3);
    // Both settings are needed here: the forward fill keeps the end value showing, and staying on
    // the layer keeps the animation there to supply it. Without them the value would drop back to
    // the model's 1.
    held.fill = OMAnimation::Fill::forwards;
    held.removedOnCompletion = false;
    layer.add(held, "h");
    clock.advance(1);
    EXPECT_NEAR(layer.presentationValue("strokeEnd"), 0.4, 1e-9);
    EXPECT_EQ(layer.strokeEnd, 1); // the model is untouched
}

TEST_F(MotionTest, DelayedStepsRunInTimeOrderAndSkipDeadContexts)
{
    // The steps are queued out of order, so the result shows that they run by due time and not by
    // the order they were added. The step tied to the deleted object is due together with "a" but
    // must be dropped.
    QStringList order;
    auto gone = std::make_unique<QObject>();
    clock.after(0.3, nullptr, [&] { order << "c"; });
    clock.after(0.1, nullptr, [&] { order << "a"; });
    clock.after(0.1, gone.get(), [&] { order << "dead"; });
    clock.after(0.2, nullptr, [&] { order << "b"; });
    gone.reset();
    clock.advance(0.25);
    EXPECT_EQ(order, (QStringList {"a", "b"}));
    // This brings the total to 0.3 s, the due time of "c": a step due exactly at the new time runs
    // within that advance.
    clock.advance(0.05);
    EXPECT_EQ(order, (QStringList {"a", "b", "c"}));
}

// ---- reduce motion: every function --------------------------------------------------------

TEST_F(MotionTest, UnderReduceMotionEveryFunctionAppliesItsEndStateOrChangesNothing)
{
    // One row per function. The check runs twice, right after the act and again a little later. A
    // failed ASSERT inside it leaves only that lambda, so the remaining rows still run.
    struct Case {
        const char* name;
        std::function<void(QWidget*)> prepare; // before still is set
        std::function<void(QWidget*)> act;
        std::function<void(QWidget*)> check;
    };
    // Accepts two outcomes: the function made no layer at all, or it left a layer that is fully at
    // rest, with no animation, offset, fade, sublayer or mask.
    auto noKeys = [](QWidget* v) {
        OMLayer* l = OMMotion::layer(v);
        if (l) {
            EXPECT_TRUE(l->animationKeys().isEmpty()) << l->animationKeys().join(",").toStdString();
            EXPECT_TRUE(sameTransform(l->presentationTransform(), QTransform()));
            EXPECT_DOUBLE_EQ(l->presentationOpacity(), 1);
            EXPECT_TRUE(l->sublayers().isEmpty());
            EXPECT_EQ(l->mask(), nullptr);
        }
    };
    const Case cases[] = {
        {"scale", {}, [](QWidget* v) { OMMotion::scale(v, 0.5); },
            [](QWidget* v) {
                OMLayer* l = OMMotion::layer(v);
                ASSERT_TRUE(l);
                EXPECT_TRUE(l->animationKeys().isEmpty());
                EXPECT_TRUE(sameTransform(
                    l->presentationTransform(), OMMotion::centreScale(v->size(), 0.5)));
            }},
        {"lift", {}, [](QWidget* v) { OMMotion::lift(v, true); },
            [](QWidget* v) {
                OMLayer* l = OMMotion::layer(v);
                ASSERT_TRUE(l);
                EXPECT_TRUE(l->animationKeys().isEmpty());
                // Scaling the 40 px high view about its centre by 1.03 gives dy = 20 * (1 - 1.03)
                // = -0.6, so the lifted view should have dy = -2.6.
                const QTransform t = l->presentationTransform();
                EXPECT_NEAR(t.m11(), 1.03, 1e-9);
                // 2 px higher on screen than the plain centre scale.
                EXPECT_NEAR(t.dy(), OMMotion::centreScale(v->size(), 1.03).dy() - 2, 1e-9);
            }},
        {"press", {}, [](QWidget* v) { OMMotion::press(v); },
            [](QWidget* v) {
                OMLayer* l = OMMotion::layer(v);
                ASSERT_TRUE(l);
                // The second check comes 0.05 s later and still expects the pressed scale. That
                // holds because the release waits for `fast`, which must therefore stay longer
                // than 0.05 s.
                EXPECT_NEAR(l->presentationTransform().m11(), 0.97, 1e-9);
                EXPECT_TRUE(l->animationKeys().isEmpty());
            }},
        {"popIn", [](QWidget* v) { OMMotion::makeLayerBacked(v)->opacity = 0.3; },
            [](QWidget* v) { OMMotion::popIn(v); },
            [](QWidget* v) {
                // The layer was prepared at opacity 0.3, so reading 1 here shows that popIn puts a
                // half-hidden view into its fully visible end state even though nothing is
                // animated.
                OMLayer* l = OMMotion::layer(v);
                EXPECT_TRUE(l->animationKeys().isEmpty());
                EXPECT_DOUBLE_EQ(l->presentationOpacity(), 1);
            }},
        {"fade (a child view)", {},
            [](QWidget* v) { OMMotion::fade(v->findChild<QWidget*>(), 0.25); },
            [](QWidget* v) {
                // A child is used because a view without a parent is faded through its window
                // opacity, which would leave the layer untouched.
                OMLayer* l = OMMotion::layer(v->findChild<QWidget*>());
                ASSERT_TRUE(l);
                EXPECT_DOUBLE_EQ(l->presentationOpacity(), 0.25);
                EXPECT_TRUE(l->animationKeys().isEmpty());
            }},
        {"working", {}, [](QWidget* v) { OMMotion::working(v); },
            [](QWidget* v) {
                const auto outline = OMMotion::layer(v)->sublayersNamed("om.working");
                // The outline is a pair of layers: the first breathes and the second is the moving
                // trace when motion is on. Under reduce motion both must still be there, or the
                // user would see no sign of work, but neither may animate.
                ASSERT_EQ(outline.size(), 2);
                for (OMLayer* l : outline)
                    EXPECT_TRUE(l->animationKeys().isEmpty());
                EXPECT_DOUBLE_EQ(outline[1]->presentationValue("strokeEnd"), 1); // steady, whole
                EXPECT_DOUBLE_EQ(outline[1]->presentationValue("strokeStart"), 0);
            }},
        {"stopWorking", [](QWidget* v) { OMMotion::working(v); },
            [](QWidget* v) { OMMotion::stopWorking(v); },
            [](QWidget* v) { EXPECT_TRUE(OMMotion::layer(v)->sublayers().isEmpty()); }},
        {"slideIn", {}, [](QWidget* v) { OMMotion::slideIn(v, OMMotion::Edge::left); }, noKeys},
        {"enter", [](QWidget* v) { OMMotion::makeLayerBacked(v); },
            [](QWidget* v) { OMMotion::enter(v); }, noKeys},
        {"stagger", {}, [](QWidget* v) { OMMotion::stagger({v}); }, noKeys},
        {"shake", [](QWidget* v) { OMMotion::makeLayerBacked(v); },
            [](QWidget* v) { OMMotion::shake(v); }, noKeys},
        {"pop", {}, [](QWidget* v) { OMMotion::pop(v); }, noKeys},
        {"shimmer", {}, [](QWidget* v) { OMMotion::shimmer(v, true); }, noKeys},
        {"shimmerText", {}, [](QWidget* v) { OMMotion::shimmerText(v, true); }, noKeys},
        {"pulse", {}, [](QWidget* v) { OMMotion::pulse(v, true); }, noKeys},
        {"fly", {},
            [](QWidget* v) { OMMotion::fly(v->findChild<QWidget*>(), QRectF(0, 0, 10, 10), v); },
            noKeys},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The round before left reduce motion on. It has to be off again while the preparation
        // runs, so that a step such as working really starts its animations before the setting
        // changes.
        still(false);
        auto view = makeView();
        new QWidget(view.get()); // a child for fly
        if (c.prepare)
            c.prepare(view.get());
        still(true);
        c.act(view.get());
        c.check(view.get());
        clock.advance(0.05);
        c.check(view.get()); // and nothing moves afterwards
    }
}

TEST_F(MotionTest, UnderReduceMotionCompletionsRunAtOnceAndDelayedStepsStillHappen)
{
    still(true);
    auto view = makeView();
    int slid = 0, faded = 0;
    // Nothing advances the clock before the counter is read, so the completion must have run
    // inside the call itself.
    OMMotion::slideOut(view.get(), OMMotion::Edge::right, [&] { ++slid; });
    EXPECT_EQ(slid, 1);
    OMMotion::fade(view.get(), 0, OMMotion::quick, [&] { ++faded; });
    EXPECT_EQ(faded, 1);
    // A window fades at once too.
    auto window = makeView();
    OMMotion::fade(window.get(), 0.4, 1.0, [&] { ++faded; });
    // Qt keeps a window's opacity as an 8-bit value, so what is read back can differ slightly from
    // what was set. That is why window opacities are compared more loosely than layer values.
    EXPECT_NEAR(window->windowOpacity(), 0.4, 0.01);
    EXPECT_EQ(faded, 2);

    // press: the release jump still happens after `fast`.
    OMMotion::press(view.get());
    clock.advance(OMMotion::fast);
    EXPECT_TRUE(sameTransform(OMMotion::layer(view.get())->presentationTransform(), QTransform()));

    // success: a still tick that goes after 1.2 s.
    OMMotion::success(view.get());
    OMLayer* root = OMMotion::layer(view.get());
    ASSERT_EQ(root->sublayers().size(), 1);
    EXPECT_TRUE(root->sublayers()[0]->animationKeys().isEmpty());
    // The two advances add up to 1.19 s and then 1.21 s, one just before and one just after the
    // moment the tick is taken away.
    clock.advance(1.19);
    EXPECT_EQ(root->sublayers().size(), 1);
    clock.advance(0.02);
    EXPECT_TRUE(root->sublayers().isEmpty());

    // countUp: the final text at once.
    QLabel label("12 items");
    OMMotion::countUp(&label, 40, [](double v) { return QString::number(v, 'f', 0) + " items"; });
    EXPECT_EQ(label.text(), "40 items");
    // This counts every step waiting on the clock, so it also shows that the earlier press and
    // success steps have been used up and not only that countUp started no timer.
    EXPECT_EQ(clock.pendingSteps(), 0);

    // pulse off removes a running pulse even now.
    still(false);
    // The pulse has to start with motion on, since under reduce motion it would not start at all.
    // Switching it off must work under either setting, or a pulse already running would go on
    // after the user asks for less motion.
    OMMotion::pulse(view.get(), true);
    ASSERT_NE(root->animation("om.pulse"), nullptr);
    still(true);
    OMMotion::pulse(view.get(), false);
    EXPECT_EQ(root->animation("om.pulse"), nullptr);
}

// ---- keyed replacement: every function ------------------------------------------------------

TEST_F(MotionTest, ALaterAnimationOfAKeyReplacesTheEarlier)
{
    struct Case {
        const char* name;
        std::function<void(QWidget*)> act;
        // All the keys the function puts on the layer. The first one also stands for the whole
        // effect when the begin times are compared.
        QStringList keys;
        bool onSublayer = false;
    };
    const Case cases[] = {
        {"scale", [](QWidget* v) { OMMotion::scale(v, 0.9); }, {"om.scale"}},
        {"lift", [](QWidget* v) { OMMotion::lift(v, true); }, {"om.lift"}},
        {"popIn", [](QWidget* v) { OMMotion::popIn(v); }, {"om.popIn", "om.popInFade"}},
        {"slideIn", [](QWidget* v) { OMMotion::slideIn(v, OMMotion::Edge::top); }, {"om.slideIn"}},
        {"slideOut", [](QWidget* v) { OMMotion::slideOut(v, OMMotion::Edge::left); },
            {"om.slideOut"}},
        {"enter", [](QWidget* v) { OMMotion::enter(v); }, {"om.enter", "om.enterFade"}},
        {"stagger", [](QWidget* v) { OMMotion::stagger({v}); }, {"om.stagger", "om.staggerFade"}},
        {"pulse", [](QWidget* v) { OMMotion::pulse(v, true); }, {"om.pulse"}},
        {"shake", [](QWidget* v) { OMMotion::shake(v); }, {"om.shake"}},
        {"pop", [](QWidget* v) { OMMotion::pop(v); }, {"om.pop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView();
        // enter and shake do nothing on a view without a layer, so every view is given one before
        // the function is called.
        OMLayer* layer = OMMotion::makeLayerBacked(view.get());
        c.act(view.get());
        std::vector<const OMAnimation*> first;
        for (const QString& key : c.keys) {
            first.push_back(layer->animation(key));
            ASSERT_NE(first.back(), nullptr) << key.toStdString();
        }
        // Moves time on between the two calls. Without it both animations would carry the same
        // begin time, and a replacement could not be told from the original.
        clock.advance(0.01);
        // The number is copied before the second call because replacing the animation may destroy
        // the object that the stored pointer refers to.
        const double firstBegin = first[0]->beginTime;
        c.act(view.get());
        for (const QString& key : c.keys)
            EXPECT_EQ(layer->animationKeys().count(key), 1) << key.toStdString();
        EXPECT_GT(layer->animation(c.keys[0])->beginTime, firstBegin);
    }
}

TEST_F(MotionTest, ScaleToOneReturnsToIdentityFromWhereTheRunningSpringIs)
{
    auto view = makeView();
    OMMotion::scale(view.get(), 0.97);
    OMLayer* layer = OMMotion::layer(view.get());
    clock.advance(0.03);
    const QTransform midway = layer->presentationTransform();
    EXPECT_LT(midway.m11(), 1);
    // The spring may swing a little past its target, so the lower bound leaves 0.02 of room below
    // 0.97.
    EXPECT_GT(midway.m11(), 0.97 - 0.02);
    OMMotion::scale(view.get(), 1);
    EXPECT_TRUE(layer->transform.isIdentity()); // the model is the identity, not a scale of 1
    // No jump: the new spring starts where the old one was.
    EXPECT_TRUE(sameTransform(layer->presentationTransform(), midway, 1e-9));
    clock.advance(2);
    EXPECT_TRUE(sameTransform(layer->presentationTransform(), QTransform(), 1e-3));
    EXPECT_TRUE(layer->animationKeys().isEmpty());
}

TEST_F(MotionTest, PressGoesInThenBackAfterFast)
{
    auto view = makeView();
    OMMotion::press(view.get());
    OMLayer* layer = OMMotion::layer(view.get());
    // The model takes the pressed scale at once while the spring only moves what is shown. The
    // test therefore reads `transform` to time the release, which it brackets by 1 ms on either
    // side of `fast`.
    EXPECT_TRUE(sameTransform(layer->transform, OMMotion::centreScale(view->size(), 0.97)));
    clock.advance(OMMotion::fast - 0.001);
    EXPECT_FALSE(layer->transform.isIdentity());
    clock.advance(0.002);
    EXPECT_TRUE(layer->transform.isIdentity());
}

TEST_F(MotionTest, PopInShowsItsStartStateDuringTheDelayAndEndsAsTheViewWas)
{
    auto view = makeView({200, 100});
    OMMotion::popIn(view.get(), {0, 0}, 0.5);
    OMLayer* layer = OMMotion::layer(view.get());
    // The delay of 0.5 s has only begun. If the start state did not show during the wait, the view
    // would appear at full size and opacity and then vanish when the animation began.
    EXPECT_DOUBLE_EQ(layer->presentationOpacity(), 0);
    EXPECT_NEAR(layer->presentationTransform().m11(), 0.94, 1e-9);
    // Scaled about the top-left anchor: the origin stays put.
    EXPECT_EQ(layer->presentationTransform().map(QPointF(0, 0)), QPointF(0, 0));
    clock.advance(0.5 + OMMotion::base);
    EXPECT_DOUBLE_EQ(layer->presentationOpacity(), 1);
    // The opacity is done after `base`, but the scale is given two more seconds to settle before
    // the layer is expected to be free of animations.
    clock.advance(2);
    EXPECT_TRUE(layer->animationKeys().isEmpty());
    EXPECT_TRUE(layer->transform.isIdentity());
    EXPECT_EQ(layer->opacity, 1);
}

TEST_F(MotionTest, SlidesMoveTowardsTheirEdgesOnScreen)
{
    const struct {
        OMMotion::Edge edge;
        QPointF offset; // for a 100 x 40 view
    } cases[] = {{OMMotion::Edge::left, {-100, 0}}, {OMMotion::Edge::right, {100, 0}},
        {OMMotion::Edge::top, {0, -40}}, // above: y grows downward on screen
        {OMMotion::Edge::bottom, {0, 40}}};
    for (const auto& c : cases) {
        auto view = makeView();
        OMMotion::slideIn(view.get(), c.edge);
        OMLayer* layer = OMMotion::layer(view.get());
        // Mapping the origin reads the shift directly. With no distance given, the view travels
        // its own width or height, 100 px sideways or 40 px up or down, so it starts just outside
        // its place.
        EXPECT_EQ(layer->presentationTransform().map(QPointF(0, 0)), c.offset);
        clock.advance(OMMotion::slow);
        EXPECT_TRUE(sameTransform(layer->presentationTransform(), QTransform()));

        int done = 0;
        OMMotion::slideOut(view.get(), c.edge, [&] { ++done; });
        // The two advances bracket the end of the slide out, which falls after 0.25 s and no later
        // than 0.26 s.
        clock.advance(0.25);
        EXPECT_EQ(done, 0);
        clock.advance(0.01);
        EXPECT_EQ(done, 1);
        // It stays outside until its owner removes it.
        clock.advance(1);
        EXPECT_EQ(layer->presentationTransform().map(QPointF(0, 0)), c.offset);
        EXPECT_EQ(done, 1);
    }
    // An explicit distance wins.
    auto view = makeView();
    OMMotion::slideIn(view.get(), OMMotion::Edge::bottom, 12.0);
    EXPECT_EQ(
        OMMotion::layer(view.get())->presentationTransform().map(QPointF(0, 0)), QPointF(0, 12));
}

TEST_F(MotionTest, StaggerStartsViewsAStepApartAndSkipsViewsWithoutALayer)
{
    auto a = makeView(), b = makeView(), c = makeView();
    // A widget holds one graphics effect, and setting another deletes the one before. Making a
    // layer here would destroy an effect that belongs to someone else, so the view must be passed
    // over.
    b->setGraphicsEffect(new QGraphicsOpacityEffect); // someone else's effect: no layer
    const double t0 = clock.now();
    OMMotion::stagger({a.get(), b.get(), c.get()}, 8, 0.1);
    EXPECT_EQ(OMMotion::layer(b.get()), nullptr);
    OMLayer* la = OMMotion::layer(a.get());
    OMLayer* lc = OMMotion::layer(c.get());
    EXPECT_NEAR(la->animation("om.stagger")->beginTime - t0, 0.1, 1e-9);
    // The skipped view still uses up its place in the sequence: `c` has index 2 and starts two
    // steps after `a`, not one.
    EXPECT_NEAR(lc->animation("om.stagger")->beginTime - t0, 0.1 + 2 * OMMotion::step, 1e-9);
    // Before it begins, the view waits 8 px lower, invisible.
    EXPECT_EQ(lc->presentationTransform().map(QPointF(0, 0)), QPointF(0, 8));
    EXPECT_DOUBLE_EQ(lc->presentationOpacity(), 0);
    OMMotion::stagger({}); // nothing to do
}

// A view draws through its layer's graphics effect only while the layer has something to show:
// Qt draws an effect nested in another effect's view at the wrong place when a child repaints on
// its own, so a row that has risen in must not keep one.
TEST_F(MotionTest, AViewDrawsThroughItsLayerOnlyWhileItHasSomethingToShow)
{
    auto view = makeView();
    OMMotion::stagger({view.get()}, 8, 0.1);
    OMLayer* layer = OMMotion::layer(view.get());
    ASSERT_NE(layer, nullptr);
    EXPECT_NE(view->graphicsEffect(), nullptr) << "waiting to rise, it draws through its layer";
    clock.advance(2);
    // The effect need not be gone the moment advance returns, so the test lets the event loop run
    // until it is.
    EXPECT_TRUE(test::waitUntil([&] { return view->graphicsEffect() == nullptr; }))
        << "the row keeps its effect at rest";
    EXPECT_EQ(OMMotion::layer(view.get()), layer) << "the layer itself stays";

    // The next animation draws through it again, and lets go again at its end.
    OMMotion::enter(view.get(), 0, -8);
    EXPECT_NE(view->graphicsEffect(), nullptr);
    EXPECT_FALSE(layer->isAtRest());
    clock.advance(2);
    EXPECT_TRUE(test::waitUntil([&] { return view->graphicsEffect() == nullptr; }));

    // A shadow is something to show: its effect stays.
    OMMotion::floating(view.get(), 2);
    clock.advance(2);
    // The test expects that nothing happens, so it gives a late removal of the effect time to show
    // itself before looking.
    test::spinEventLoop(std::chrono::milliseconds(50));
    EXPECT_NE(view->graphicsEffect(), nullptr) << "the shadow went with the effect";
}

TEST_F(MotionTest, EnterAndShakeNeedAnExistingLayer)
{
    auto view = makeView();
    OMMotion::enter(view.get());
    OMMotion::shake(view.get());
    EXPECT_EQ(OMMotion::layer(view.get()), nullptr);
    OMLayer* layer = OMMotion::makeLayerBacked(view.get());
    // The offset counts upwards, opposite to the screen's y axis: -8 takes the centre from y = 20
    // down to y = 28.
    OMMotion::enter(view.get(), 0, -8);
    // The default starts 8 px lower on screen.
    EXPECT_NEAR(layer->presentationTransform().map(QPointF(50, 20)).y(), 28, 1e-9);
    OMMotion::shake(view.get());
    clock.advance(OMMotion::slow / 5);
    // Read by key path, so the vertical shift from enter cannot mix with the sideways one.
    EXPECT_NEAR(layer->presentationValue("transform.translation.x"), -7, 1e-9);
}

TEST_F(MotionTest, PopGoesThroughItsKeyScales)
{
    auto view = makeView();
    OMMotion::pop(view.get());
    OMLayer* layer = OMMotion::layer(view.get());
    EXPECT_NEAR(layer->presentationTransform().m11(), 0.2, 1e-9);
    qreal peak = 0;
    // Covers 0.4 s in steps of 10 ms. A sample can fall just beside the moment of the largest
    // scale, hence the tolerance of 0.02 around 1.25.
    for (int i = 0; i < 40; ++i) {
        clock.advance(0.01);
        peak = std::max(peak, layer->presentationTransform().m11());
    }
    EXPECT_NEAR(peak, 1.25, 0.02);
    EXPECT_TRUE(layer->transform.isIdentity()); // the view's own transform is not changed
}

TEST_F(MotionTest, WorkingTwiceLeavesOneLiveOutline)
{
    auto view = makeView();
    OMMotion::working(view.get());
    OMLayer* root = OMMotion::layer(view.get());
    ASSERT_EQ(root->sublayersNamed("om.working").size(), 2);
    OMLayer* trace = root->sublayersNamed("om.working")[1];
    ASSERT_NE(trace->animation("trace"), nullptr);
    EXPECT_NE(root->sublayersNamed("om.working")[0]->animation("breathe"), nullptr);
    // A fifth of the outline is lit at the start of a lap.
    EXPECT_NEAR(
        trace->presentationValue("strokeEnd") - trace->presentationValue("strokeStart"), 0.2, 1e-9);
    clock.advance(0.9);
    // Half the outline in 0.9 s means a lap takes 1.8 s.
    EXPECT_NEAR(trace->presentationValue("strokeStart"), 0.5, 1e-9);

    OMMotion::working(view.get());
    // The search by name finds only the new pair although four sublayers exist, so the outgoing
    // pair no longer answers to the name. A later stop or restart therefore acts on the live
    // outline alone.
    EXPECT_EQ(root->sublayersNamed("om.working").size(), 2);
    EXPECT_EQ(root->sublayers().size(), 4); // the old pair is fading out
    clock.advance(OMMotion::base + 0.01);
    // `trace` points into the old pair and must not be used after this.
    test::spinEventLoop(std::chrono::milliseconds(1)); // deferred deletion
    EXPECT_EQ(root->sublayers().size(), 2);

    OMMotion::stopWorking(view.get());
    clock.advance(OMMotion::base + 0.01);
    EXPECT_TRUE(root->sublayers().isEmpty());
    OMMotion::stopWorking(view.get()); // nothing to stop
    EXPECT_TRUE(root->animationKeys().isEmpty());

    // A limited number of laps ends by itself.
    OMMotion::working(view.get(), 2);
    OMLayer* limited = root->sublayersNamed("om.working")[1];
    // Two laps of 1.8 s take 3.6 s, so the trace must have ended by now.
    clock.advance(3.7);
    EXPECT_EQ(limited->animation("trace"), nullptr);
}

TEST_F(MotionTest, SuccessPopsDrawsFadesAndGoes)
{
    auto view = makeView({120, 120});
    OMMotion::success(view.get(), 56);
    OMLayer* root = OMMotion::layer(view.get());
    ASSERT_EQ(root->sublayers().size(), 1);
    OMLayer* ring = root->sublayers()[0];
    // Centred in the view: (120 - 56) / 2 = 32 on each side.
    EXPECT_EQ(ring->frame, QRectF(32, 32, 56, 56));
    OMLayer* tick = ring->sublayers()[0];
    EXPECT_NEAR(ring->presentationValue("transform.scale"), 0.4, 1e-9);
    EXPECT_DOUBLE_EQ(tick->presentationValue("strokeEnd"), 0); // waits `fast` to draw
    clock.advance(OMMotion::fast + OMMotion::slow);
    EXPECT_NEAR(tick->presentationValue("strokeEnd"), 1, 1e-9);
    // Subtracts the time already advanced, so the clock now stands at 1.1 s plus `fadeOut` after
    // the start. The mark is invisible by then but stays in the tree until 1.5 s, which the last
    // advance reaches.
    clock.advance(1.1 + OMMotion::fadeOut - OMMotion::fast - OMMotion::slow);
    EXPECT_NEAR(ring->presentationOpacity(), 0, 1e-9);
    EXPECT_EQ(root->sublayers().size(), 1);
    clock.advance(1.5 - 1.1 - OMMotion::fadeOut);
    EXPECT_TRUE(root->sublayers().isEmpty());
}

TEST_F(MotionTest, CountUpEasesToTheExactTargetFromTheNumberShown)
{
    // Covers a count up, an empty label, a count down from a number with a thousands comma, and
    // text without digits. The empty label and the text without digits start from 0.
    const struct {
        QString start;
        double from;
        double target;
    } cases[] = {{"12 items", 12, 40}, {"", 0, 5}, {"1,250 pts", 1250, 1000}, {"n/a", 0, 3}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(OMMotion::countStart(c.start), c.from) << c.start.toStdString();
        QLabel label(c.start);
        std::vector<double> seen;
        OMMotion::countUp(&label, c.target, [&](double v) {
            seen.push_back(v);
            return QString::number(v, 'f', 2);
        });
        // Half of the 0.7 s count. Going from 1250 to 1000, the value must have dropped by at
        // least 125 by now; the test compares distances so that it holds in both directions.
        clock.advance(0.35);
        ASSERT_FALSE(seen.empty());
        // Ease-out: more than half way at half the time, and always between start and target.
        EXPECT_GT(std::abs(seen.back() - c.from), 0.5 * std::abs(c.target - c.from) - 1e-9);
        clock.advance(0.5);
        EXPECT_EQ(label.text(), QString::number(c.target, 'f', 2));
        for (double v : seen) {
            EXPECT_GE(v, std::min(c.from, c.target) - 1e-9);
            EXPECT_LE(v, std::max(c.from, c.target) + 1e-9);
        }
        EXPECT_EQ(clock.pendingSteps(), 0); // the timer stopped
    }
    // A field gone mid-count stops the count quietly.
    auto field = std::make_unique<QLineEdit>("3");
    OMMotion::countUp(field.get(), 9, [](double v) { return QString::number(v); });
    field.reset();
    clock.advance(1);
    EXPECT_EQ(clock.pendingSteps(), 0);
}

TEST_F(MotionTest, FadeAnimatesViewsAndWindowsThenCallsDone)
{
    auto parent = makeView();
    auto* child = new QWidget(parent.get());
    int done = 0;
    OMMotion::fade(child, 0.2, 0.4, [&] { ++done; });
    OMLayer* layer = OMMotion::layer(child);
    // The model holds the target as soon as the call returns; only the presentation travels.
    // Halfway from 1 to 0.2 it shows 1 - 0.8 / 2 = 0.6.
    EXPECT_DOUBLE_EQ(layer->opacity, 0.2);
    clock.advance(0.2);
    EXPECT_NEAR(layer->presentationOpacity(), 0.6, 1e-9);
    EXPECT_EQ(done, 0);
    clock.advance(0.21);
    EXPECT_EQ(done, 1);

    auto window = makeView();
    window->setWindowOpacity(1);
    OMMotion::fade(window.get(), 0, 0.3, [&] { ++done; });
    clock.advance(0.15);
    EXPECT_GT(window->windowOpacity(), 0.3);
    EXPECT_LT(window->windowOpacity(), 0.7);
    clock.advance(0.2);
    EXPECT_NEAR(window->windowOpacity(), 0, 0.01);
    EXPECT_EQ(done, 2);
}

TEST_F(MotionTest, FlyScalesByTheTargetWidthAndNeverBelowAFloor)
{
    auto window = makeView({400, 300});
    auto* view = new QWidget(window.get());
    view->setGeometry(10, 200, 0, 50); // zero width: the divisor becomes 1
    OMMotion::fly(view, QRectF(300, 10, 40, 40), window.get());
    OMLayer* root = OMMotion::layer(window.get());
    ASSERT_EQ(root->sublayers().size(), 1);
    const OMAnimation* fly = root->sublayers()[0]->animation("fly");
    ASSERT_NE(fly, nullptr);
    // The second child of the group carries the scale, the target's width over the view's: 40 / 1
    // = 40.
    EXPECT_DOUBLE_EQ(fly->children[1].to.toDouble(), 40);

    auto* wide = new QWidget(window.get());
    wide->setGeometry(0, 0, 1000, 20);
    OMMotion::fly(wide, QRectF(0, 0, 10, 10), window.get());
    // 10 / 1000 would be 0.01, which is raised to the floor of 0.08. No time has passed, so the
    // first flight is still at index 0 and this one is at index 1.
    EXPECT_DOUBLE_EQ(root->sublayers()[1]->animation("fly")->children[1].to.toDouble(), 0.08);
    clock.advance(0.6);
    EXPECT_TRUE(root->sublayers().isEmpty());
    OMMotion::fly(view, QRectF(), nullptr); // no window: nothing
}

TEST_F(MotionTest, ShimmersAndPulseAddAndRemoveTheirParts)
{
    auto view = makeView();
    OMMotion::shimmer(view.get(), true);
    // Switching it on a second time must not stack another band over the first.
    OMMotion::shimmer(view.get(), true);
    OMLayer* root = OMMotion::layer(view.get());
    ASSERT_EQ(root->sublayersNamed("om.shimmer").size(), 1);
    EXPECT_NE(root->sublayersNamed("om.shimmer")[0]->animation("shimmer"), nullptr);
    OMMotion::shimmer(view.get(), false);
    EXPECT_TRUE(root->sublayersNamed("om.shimmer").isEmpty());

    QLabel label("Working");
    label.resize(80, 20);
    OMMotion::shimmerText(&label, true);
    // The text shimmer works through the layer's mask and not through a sublayer, so this is the
    // part that has to disappear when it is switched off.
    OMLayer* mask = OMMotion::layer(&label)->mask();
    ASSERT_NE(mask, nullptr);
    EXPECT_NE(mask->animation("om.shimmerText"), nullptr);
    OMMotion::shimmerText(&label, false);
    EXPECT_EQ(OMMotion::layer(&label)->mask(), nullptr);

    OMMotion::pulse(view.get(), true);
    EXPECT_NE(root->animation("om.pulse"), nullptr);
    OMMotion::pulse(view.get(), false);
    EXPECT_EQ(root->animation("om.pulse"), nullptr);
}

TEST_F(MotionTest, ShadowsByLevelAndGlowClears)
{
    auto view = makeView();
    OMMotion::floating(view.get(), 2);
    OMLayer* layer = OMMotion::layer(view.get());
    EXPECT_EQ(layer->shadowRadius, 14);
    EXPECT_EQ(layer->shadowOffset, QPointF(0, 6)); // below the view on screen
    EXPECT_EQ(layer->shadowOpacity, 1);
    EXPECT_EQ(layer->shadowColor, OM::shadow());
    OMMotion::floating(view.get(), 3);
    EXPECT_EQ(layer->shadowRadius, 32);
    EXPECT_EQ(layer->shadowOffset, QPointF(0, 18));
    OMMotion::glow(view.get(), OM::ok(), 0.9, 30);
    // glow and floating share the same shadow fields. After a glow the model's opacity is 0, even
    // though floating had set it to 1.
    EXPECT_EQ(layer->shadowOpacity, 0);
}

TEST_F(MotionTest, TheLayerDrawsTheViewWithItsOpacityAndOutline)
{
    QWidget parent;
    parent.resize(60, 60);
    parent.setAutoFillBackground(true);
    parent.setPalette(QPalette(Qt::white));
    auto* child = new QWidget(&parent);
    child->setGeometry(10, 10, 40, 40);
    child->setAutoFillBackground(true);
    child->setPalette(QPalette(Qt::black));

    // A duration of 0 puts the opacity in place without any advance of the clock, so the grab can
    // follow directly.
    OMMotion::fade(child, 0.5, 0);
    QImage shot = parent.grab().toImage();
    const QColor mid = shot.pixelColor(30, 30);
    EXPECT_NEAR(mid.red(), 128, 10); // half black over white

    OMMotion::fade(child, 1, 0);
    OMMotion::working(child);
    shot = parent.grab().toImage();
    shot.save(test::outputDir("kit") + "/motion-working.png");
    EXPECT_EQ(shot.pixelColor(30, 30), QColor(Qt::black)); // the content still shows
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::white)); // nothing spills far outside

    // A larger picture for a person to look at: a floating card with a steady outline and a
    // success tick half drawn.
    QWidget stage;
    stage.resize(240, 160);
    stage.setAutoFillBackground(true);
    // The stage and card colours are resolved with the same fixed flag, so the picture does not
    // depend on the host's appearance.
    stage.setPalette(QPalette(OM::background().resolved(false)));
    auto* card = new QWidget(&stage);
    card->setGeometry(40, 30, 160, 90);
    card->setAutoFillBackground(true);
    card->setPalette(QPalette(OM::panel().resolved(false)));
    // The card ends at y = 120. Its shadow is shifted 6 px down, so the pixel read at y = 124 at
    // the end lies within it.
    OMMotion::floating(card, 2);
    // Reduce motion is on only while the outline is added, which makes it steady and whole. It is
    // off again before success, so that the tick is animated and can be caught partway.
    still(true);
    OMMotion::working(card);
    still(false);
    OMMotion::success(card, 56);
    clock.advance(0.3);
    const QImage staged = stage.grab().toImage();
    staged.save(test::outputDir("kit") + "/motion-card.png");
    // The tick is drawn in the ok colour near the card's middle.
    bool green = false;
    // Scans a 40 px square around the card's centre at (120, 75) and stops at the first clearly
    // green pixel, so the test does not depend on the exact path of the tick.
    for (int x = 100; x < 140 && !green; ++x) {
        for (int y = 55; y < 95 && !green; ++y) {
            const QColor c = staged.pixelColor(x, y);
            green = c.green() > c.red() + 60 && c.green() > c.blue() + 20;
        }
    }
    EXPECT_TRUE(green);
    // The shadow darkens the stage just below the card.
    EXPECT_LT(staged.pixelColor(120, 124).lightness(),
        stage.palette().color(QPalette::Window).lightness());
}

TEST(FirstDescendantTest, DepthFirstPreOrderWithoutTheViewItself)
{
    QWidget root;
    // The root matches too but must never be returned. Clearing the names one at a time then shows
    // the order: the grandchild under the first child comes before the second child.
    root.setObjectName("match");
    auto* first = new QWidget(&root);
    auto* grandchild = new QWidget(first);
    grandchild->setObjectName("match");
    auto* second = new QWidget(&root);
    second->setObjectName("match");
    auto isMatch = [](QWidget* w) { return w->objectName() == "match"; };
    EXPECT_EQ(firstDescendant(&root, isMatch), grandchild);
    grandchild->setObjectName("");
    EXPECT_EQ(firstDescendant(&root, isMatch), second);
    second->setObjectName("");
    EXPECT_EQ(firstDescendant(&root, isMatch), nullptr);
}

TEST(MotionRealClockTest, AnimationsRunAndFinishOnTheRealClock)
{
    // Without the fixture nothing sets up or restores this override, so the test does both itself.
    // The checks in between are EXPECTs, which do not end the test early, so the last line is
    // always reached.
    Appearance::shared().overrideReduceMotion(false);
    QWidget parent;
    parent.resize(50, 50);
    auto* child = new QWidget(&parent);
    child->resize(20, 20);
    int done = 0;
    OMMotion::fade(child, 0.3, 0.1, [&] { ++done; });
    OMMotion::press(child);
    EXPECT_TRUE(test::waitUntil([&] { return done == 1; }, std::chrono::seconds(3)));
    EXPECT_DOUBLE_EQ(OMMotion::layer(child)->presentationOpacity(), 0.3);
    // The press comes back to rest by itself.
    EXPECT_TRUE(test::waitUntil([&] { return OMMotion::layer(child)->animationKeys().isEmpty(); },
        std::chrono::seconds(5)));
    EXPECT_TRUE(OMMotion::layer(child)->transform.isIdentity());
    Appearance::shared().overrideReduceMotion(std::nullopt);
}

TEST_F(MotionTest, OutlineIsColouredAtPaintTimeAndFollowsTheViewsSize)
{
    QWidget parent;
    parent.resize(260, 120);
    auto* view = new QWidget(&parent);
    view->setGeometry(10, 10, 100, 40);
    // A steady outline covers the whole edge, so the pixels read below do not depend on where a
    // moving trace happens to be.
    still(true);
    OMMotion::working(view);
    auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) < 3 && std::abs(a.green() - b.green()) < 3
            && std::abs(a.blue() - b.blue()) < 3;
    };
    // The top edge's middle, one pixel in: the trace's colour for the view's appearance.
    OM::forceAppearance(view, false);
    QImage shot = parent.grab().toImage();
    EXPECT_TRUE(near(shot.pixelColor(60, 11), OM::rgb(0x4F5BFF)))
        << shot.pixelColor(60, 11).name().toStdString();
    // working is not called again after the appearance changes. The new colour can only show if it
    // is looked up while painting and not stored when the outline was made.
    OM::forceAppearance(view, true);
    shot = parent.grab().toImage();
    EXPECT_TRUE(near(shot.pixelColor(60, 11), OM::rgb(0x5560F5)))
        << shot.pixelColor(60, 11).name().toStdString();

    // Grown after the outline was added: the outline runs along the new right edge.
    view->resize(200, 80);
    shot = parent.grab().toImage();
    EXPECT_TRUE(near(shot.pixelColor(10 + 198, 50), OM::rgb(0x5560F5)));
    OM::forceAppearance(view, std::nullopt);
}
