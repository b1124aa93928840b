/*
 * Paints rounded surfaces and symbols, blends colours, and keeps widgets in step with changes of
 * appearance and compositing. Painting resolves colour tokens at the last moment, then hands plain
 * colours to one shared drawing routine. The watching parts are child objects of the widget they
 * serve, or connections with it as context, so they end with it. A glass window has one follower
 * holding its shape and cutting rule; these are stored before the mode is applied, because
 * applying it also sets or clears the mask.
 */
#include "kit/KitSurface.h"

#include "kit/OMMotion.h"
#include "kit/OMSymbol.h"
#include "platform/Compositor.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace ombrel {

namespace kitsurface_detail {

// Reaches QWidget's protected destroy(): the only way Qt offers to make a widget's native
// window again with another visual (a translucent window needs one with an alpha channel).
struct NativeWindow : QWidget {
    // Naming destroy() through the derived class passes the protected check, while the resulting
    // pointer is still a QWidget member, so it can be applied to any widget.
    static void destroyOf(QWidget* widget) { (widget->*(&NativeWindow::destroy))(true, true); }
};

// Keeps a glass window's mode in step with the compositing manager.
class GlassWindowFollower : public QObject {
public:
    explicit GlassWindowFollower(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        connect(&Compositor::shared(), &Compositor::changed, this,
            [this](bool running) { follow(running); });
    }

    void setShape(std::function<QRegion()> shape, kit::GlassShape cut)
    {
        m_shape = std::move(shape);
        m_cut = cut;
    }

    void reshape()
    {
        // The attribute tells which mode the window is in, so follow() sets it before calling
        // this.
        if (cutsTo(m_window->testAttribute(Qt::WA_TranslucentBackground)))
            m_window->setMask(m_shape());
    }

    void follow(bool translucent)
    {
        QWidget* window = m_window;
        // A widget inside another window has no native window of its own to make again.
        const bool remake = window->isWindow() && window->testAttribute(Qt::WA_WState_Created)
            && window->testAttribute(Qt::WA_TranslucentBackground) != translucent;
        // Both are read before the window is hidden and destroyed, so the new one gets the same
        // place and is shown only if the old one was.
        const bool shown = window->isVisible();
        const QRect geometry = window->geometry();
        if (remake) {
            if (shown)
                window->hide();
            NativeWindow::destroyOf(window);
        }
        // The alpha channel is settled when the native window is created, so the attribute changes
        // after the old one is destroyed and before the new one is shown.
        window->setAttribute(Qt::WA_TranslucentBackground, translucent);
        window->setAttribute(Qt::WA_NoSystemBackground, translucent);
        window->setAutoFillBackground(false);
        if (m_shape && !cutsTo(translucent))
            window->clearMask();
        reshape();
        if (remake && shown) {
            window->setGeometry(geometry);
            window->show();
        }
        window->update();
    }

private:
    // With a shape set, whileOpaque cuts an opaque window and leaves a translucent one whole,
    // while always cuts both. With no shape nothing is cut, which also keeps reshape() from
    // calling an empty function.
    bool cutsTo(bool translucent) const
    {
        return m_shape && (!translucent || m_cut == kit::GlassShape::always);
    }

    QWidget* m_window;
    std::function<QRegion()> m_shape;
    kit::GlassShape m_cut = kit::GlassShape::whileOpaque;
};

// The window's follower, if it has one. (It has no meta-object of its own to be found by.)
GlassWindowFollower* followerOf(QWidget* window)
{
    for (QObject* child : window->children()) {
        if (auto* follower = dynamic_cast<GlassWindowFollower*>(child))
            return follower;
    }
    return nullptr;
}

} // namespace kitsurface_detail

namespace {

void paintResolved(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& border,
    qreal borderWidth, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Half the shorter side is the largest radius that fits: a 40 by 20 rect with radius 99 is
    // drawn with 10, a capsule.
    const qreal r = std::min(radius, std::min(rect.width(), rect.height()) / 2);
    if (fill.isValid() && fill.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(rect, r, r);
        painter.fillPath(path, fill);
    }
    if (borderWidth > 0 && border.isValid() && border.alpha() > 0) {
        // The border lies inside the bounds, as a layer border does.
        const qreal half = borderWidth / 2;
        // A pen is centred on its path, so the path moves in by half the width. With width 2 and
        // radius 10 it is inset by 1 and has radius 9, which puts the stroke's outer edge back on
        // the fill's curve.
        const QRectF inner = rect.adjusted(half, half, -half, -half);
        const qreal ri = std::max<qreal>(0, r - half);
        QPen pen(border, borderWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inner, ri, ri);
    }
    painter.restore();
}

QColor resolveOrClear(const OMColor& token, const QWidget* widget)
{
    if (kit::isClear(token))
        return {};
    return widget ? token.resolve(widget) : token.resolve();
}

} // namespace

void KitSurface::paint(QPainter& painter, const QRectF& rect, const QWidget* appearanceOf) const
{
    paintResolved(painter, rect, resolveOrClear(fill, appearanceOf),
        resolveOrClear(border, appearanceOf), borderWidth, radius);
}

void KitSurface::paint(QPainter& painter, const QRectF& rect, const QWidget* appearanceOf,
    const KitSurface& from, qreal t) const
{
    // At either end one surface is painted as it is. In between, every part is interpolated: a
    // border going from 0 to 2 wide is 0.5 wide at t 0.25.
    if (t >= 1 || from == *this) {
        paint(painter, rect, appearanceOf);
        return;
    }
    if (t <= 0) {
        from.paint(painter, rect, appearanceOf);
        return;
    }
    const QColor fillColor
        = kit::mix(resolveOrClear(from.fill, appearanceOf), resolveOrClear(fill, appearanceOf), t);
    const QColor borderColor = kit::mix(
        resolveOrClear(from.border, appearanceOf), resolveOrClear(border, appearanceOf), t);
    paintResolved(painter, rect, fillColor, borderColor,
        from.borderWidth + (borderWidth - from.borderWidth) * t,
        from.radius + (radius - from.radius) * t);
}

namespace kit {

QColor mix(const QColor& from, const QColor& to, qreal t)
{
    if (!from.isValid() && !to.isValid())
        return {};
    // A missing colour borrows the other's red, green and blue with alpha 0, so the fade changes
    // opacity alone: nothing to opaque red at t 0.5 is red at half alpha, not a darker red.
    QColor a = from.isValid() ? from : QColor(to.red(), to.green(), to.blue(), 0);
    QColor b = to.isValid() ? to : QColor(from.red(), from.green(), from.blue(), 0);
    t = std::clamp<qreal>(t, 0, 1);
    const auto lerp = [t](qreal x, qreal y) { return x + (y - x) * t; };
    return QColor::fromRgbF(float(lerp(a.redF(), b.redF())), float(lerp(a.greenF(), b.greenF())),
        float(lerp(a.blueF(), b.blueF())), float(lerp(a.alphaF(), b.alphaF())));
}

void setTextColor(QWidget* widget, const OMColor& token)
{
    const auto apply = [widget, token] {
        QPalette palette = widget->palette();
        const QColor colour = token.resolve(widget);
        palette.setColor(QPalette::WindowText, colour);
        palette.setColor(QPalette::Text, colour);
        palette.setColor(QPalette::ButtonText, colour);
        widget->setPalette(palette);
    };
    apply();
    // Only the latest token counts when the colour is set again.
    for (QObject* old :
        widget->findChildren<QObject*>(QStringLiteral("om.textColour"), Qt::FindDirectChildrenOnly))
        delete old;
    // The name lets the loop above find this anchor next time; deleting it also deletes the holder
    // and its observation, so an old token is not applied again.
    auto* anchor = new QObject(widget);
    anchor->setObjectName(QStringLiteral("om.textColour"));
    struct Holder : QObject {
        std::unique_ptr<OM::Observation> observation;
    };
    auto* holder = new Holder;
    holder->observation = OM::onAppearanceChange(apply);
    holder->setParent(anchor);
}

void repaintOnAppearanceChange(QWidget* view, std::function<void()> repaint)
{
    QPointer<QWidget> guard(view);
    auto observation = OM::onAppearanceChange([guard, repaint] {
        if (!guard)
            return;
        // The callback runs before the repaint is requested, so what it refreshes is in place when
        // the view paints.
        if (repaint)
            repaint();
        guard->update();
    });
    // The observation lives as long as the view: a child object owns it.
    struct Holder : QObject {
        std::unique_ptr<OM::Observation> observation;
    };
    auto* holder = new Holder;
    holder->observation = std::move(observation);
    holder->setParent(view);
}

HoverMix::HoverMix(QWidget* view)
    : QObject(view)
    , m_view(view)
{
}

// A running animation is dropped first and the new one starts from the value reached so far: a
// pointer leaving at 0.4 fades from 0.4 to 0 without a jump. The full duration is used however
// short the remaining way is.
void HoverMix::go(bool on, double seconds)
{
    const qreal target = on ? 1 : 0;
    if (m_animation) {
        m_animation->stop();
        m_animation->deleteLater();
        m_animation = nullptr;
    }
    if (seconds <= 0 || OMMotion::isStill() || m_value == target) {
        m_value = target;
        m_view->update();
        return;
    }
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(target);
    m_animation->setDuration(int(seconds * 1000));
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_value = value.toReal();
        m_view->update();
    });
    m_animation->start();
}

bool paintsOpaque(const QWidget* view)
{
    return !view->window()->testAttribute(Qt::WA_TranslucentBackground);
}

bool fillsWindowCorners(const QWidget* view)
{
    const QWidget* window = view->window();
    if (!paintsOpaque(window))
        return false;
    // The view is either the window itself or a child at the window's origin with the same size; a
    // smaller child gets false.
    return view->isWindow()
        || (view->mapTo(window, QPoint(0, 0)) == QPoint(0, 0) && view->size() == window->size());
}

void makeGlassWindow(QWidget* window, std::function<QRegion()> opaqueShape, GlassShape cut)
{
    // One follower per window; a second call only replaces the shape.
    auto* follower = kitsurface_detail::followerOf(window);
    if (!follower)
        follower = new kitsurface_detail::GlassWindowFollower(window);
    follower->setShape(std::move(opaqueShape), cut);
    follower->follow(Compositor::shared().isRunning());
}

void updateGlassShape(QWidget* window)
{
    if (auto* follower = kitsurface_detail::followerOf(window))
        follower->reshape();
}

void repaintOnCompositorChange(QWidget* view)
{
    QObject::connect(&Compositor::shared(), &Compositor::changed, view, [view] { view->update(); });
}

} // namespace kit

} // namespace ombrel

namespace ombrel::kit {

QSizeF symbolSize(const QString& name, qreal pointSize)
{
    // The image only tells whether the name is known; the size comes from the point size alone.
    if (!OMSymbol::image(name, pointSize))
        return {};
    return QSizeF(pointSize, pointSize);
}

void drawSymbol(QPainter& painter, const QRectF& rect, const QString& name, qreal pointSize,
    OMType::Weight weight, const QColor& color)
{
    const std::optional<OMSymbolImage> symbol = OMSymbol::image(name, pointSize, weight);
    if (!symbol)
        return;
    symbol->paint(painter, rect, color);
}

} // namespace ombrel::kit
