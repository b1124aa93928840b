/*
 * Animates view backgrounds, flashes rims and passes flat buttons on for their effects when a
 * window becomes active. A background lives in a child object of the view, found again by name,
 * that paints from an event filter; a flash is a child widget laid over the view that removes
 * itself. A background has two colours to ask for: the one it is heading to, which changes at
 * once, and the one on screen now. Scale, glow, entry and the stillness check are passed on to
 * OMMotion.
 */
#include "kit/Motion.h"

#include "kit/ButtonLife.h"
#include "kit/KitSurface.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVariantAnimation>
#include <QWidget>

namespace ombrel {

namespace {

const char* const kFadeName = "motion.fade";
const char* const kFlashName = "motion.flash";

qreal cornerRadiusOf(const QWidget* view)
{
    const QVariant radius = view->property("cornerRadius");
    return radius.isValid() ? radius.toReal() : 0;
}

// The animated background of a view: painted under the view's own painting, the way a layer's
// background colour shows under its content.
class Backdrop : public QObject {
public:
    explicit Backdrop(QWidget* view)
        : QObject(view)
        , m_view(view)
    {
        setObjectName(QString::fromLatin1(kFadeName));
        view->installEventFilter(this);
    }

    static Backdrop* of(const QWidget* view)
    {
        return view->findChild<Backdrop*>(
            QString::fromLatin1(kFadeName), Qt::FindDirectChildrenOnly);
    }

    std::optional<QColor> model() const { return m_model; }
    std::optional<QColor> presented() const
    {
        if (!m_animation)
            return m_model;
        // A missing end counts as transparent in the mix, so a fade from nothing to an opaque
        // colour shows that colour at alpha 0.25 a quarter of the way through. Both ends missing
        // gives no colour.
        const QColor colour
            = kit::mix(m_from.value_or(QColor()), m_model.value_or(QColor()), m_progress);
        if (!colour.isValid())
            return std::nullopt;
        return colour;
    }

    void fadeTo(std::optional<QColor> target, double seconds)
    {
        // The colour on screen has to be read before stop(), which drops the starting colour and
        // sets the progress to 1; read afterwards, an interrupted fade would jump to its old
        // target.
        const std::optional<QColor> start = presented();
        stop();
        m_model = target;
        if (seconds > 0) {
            m_from = start;
            m_progress = 0;
            m_animation = new QVariantAnimation(this);
            m_animation->setStartValue(0.0);
            m_animation->setEndValue(1.0);
            m_animation->setDuration(int(seconds * 1000));
            connect(
                m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                    m_progress = value.toReal();
                    m_view->update();
                });
            connect(m_animation, &QVariantAnimation::finished, this, [this] { stop(); });
            m_animation->start();
        }
        m_view->update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter runs before the view handles its own paint event, so the background lands
        // underneath; returning false lets the view paint on top.
        if (watched == m_view && event->type() == QEvent::Paint) {
            if (const auto colour = presented(); colour && colour->alpha() > 0) {
                QPainter painter(m_view);
                painter.setRenderHint(QPainter::Antialiasing);
                const qreal r = cornerRadiusOf(m_view);
                QPainterPath path;
                path.addRoundedRect(QRectF(m_view->rect()), r, r);
                painter.fillPath(path, *colour);
            }
        }
        return false;
    }

private:
    void stop()
    {
        if (m_animation) {
            m_animation->disconnect(this);
            m_animation->stop();
            // stop() also runs from the animation's own finished signal, so the animation is
            // deleted later rather than while it is still emitting.
            m_animation->deleteLater();
            m_animation = nullptr;
        }
        m_from.reset();
        m_progress = 1;
    }

    QWidget* m_view;
    std::optional<QColor> m_model;
    std::optional<QColor> m_from;
    qreal m_progress = 1;
    QVariantAnimation* m_animation = nullptr;
};

// A rim drawn over a view for the length of a flash, fading from the flash colour to nothing
// so the view's own rim shows again.
class RimFlash : public QWidget {
public:
    RimFlash(QWidget* view, const QColor& colour)
        : QWidget(view)
        , m_colour(colour)
    {
        setObjectName(QString::fromLatin1(kFlashName));
        // The overlay covers the whole view, so without this it would take the view's clicks for
        // as long as the flash lasts.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(view->rect());
        view->installEventFilter(this);
        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(1.0);
        animation->setEndValue(0.0);
        animation->setDuration(900);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_strength = v.toReal();
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, [this] { deleteLater(); });
        animation->start();
        // A child made after its parent is on screen stays hidden until shown; raising it puts the
        // rim above its siblings.
        show();
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = m_colour;
        // The flash colour's own alpha is scaled: 0.8 at strength 0.5 draws at 0.4.
        colour.setAlphaF(float(colour.alphaF() * m_strength));
        const qreal r = cornerRadiusOf(parentWidget());
        painter.setPen(QPen(colour, 1));
        painter.setBrush(Qt::NoBrush);
        // The one pixel pen is centred on the path, so moving in by half a pixel keeps the line
        // from being clipped at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
            std::max<qreal>(0, r - 0.5), std::max<qreal>(0, r - 0.5));
    }

private:
    QColor m_colour;
    qreal m_strength = 1;
};

class KeyWindowWatcher : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            // Child widgets are told of the activation too; taking the window alone avoids walking
            // parts of the tree again for them.
            if (widget->isWindow())
                Motion::enlivenButtons(widget);
        }
        return false;
    }
};

} // namespace

namespace Motion {

bool isStill()
{
    return OMMotion::isStill();
}

void scale(QWidget* view, qreal factor)
{
    OMMotion::scale(view, factor);
}

void fade(QWidget* view, const std::optional<OMColor>& color, double duration)
{
    if (!view)
        return;
    Backdrop* backdrop = Backdrop::of(view);
    if (!backdrop)
        backdrop = new Backdrop(view);
    // No colour and a clear token both leave the target empty, which fades the background out. The
    // token is resolved once, here, so the backdrop holds a plain colour.
    std::optional<QColor> target;
    if (color && !kit::isClear(*color))
        target = color->resolve(view);
    backdrop->fadeTo(target, OMMotion::isStill() ? 0 : duration);
}

void glow(QWidget* view, const OMColor& color, qreal opacity, qreal radius)
{
    OMMotion::glow(view, color, opacity, radius);
}

void enter(QWidget* view)
{
    OMMotion::popIn(view, QPointF(0.5, 0.5), 0);
}

void flash(QWidget* view, const OMColor& color)
{
    if (!view || OMMotion::isStill())
        return;
    if (auto* old
        = view->findChild<RimFlash*>(QString::fromLatin1(kFlashName), Qt::FindDirectChildrenOnly))
        delete old;
    new RimFlash(view, color.resolve(view));
}

void enlivenButtons(QWidget* view)
{
    if (!view)
        return;
    // The view itself is checked as well as its descendants. The walk repeats at each activation,
    // so buttons added since are reached, and one button can be handed to attach() more than once.
    if (auto* button = qobject_cast<QPushButton*>(view); button && button->isFlat())
        ButtonLife::attach(button);
    for (QObject* child : view->children()) {
        if (child->isWidgetType())
            enlivenButtons(static_cast<QWidget*>(child));
    }
}

void watchWindows()
{
    // Without an application nothing is remembered, so a later call can still install the watcher;
    // after that, further calls do nothing.
    static KeyWindowWatcher* watcher = nullptr;
    if (watcher || !qApp)
        return;
    watcher = new KeyWindowWatcher;
    watcher->setParent(qApp);
    qApp->installEventFilter(watcher);
}

std::optional<QColor> background(const QWidget* view)
{
    const Backdrop* backdrop = view ? Backdrop::of(view) : nullptr;
    return backdrop ? backdrop->model() : std::nullopt;
}

std::optional<QColor> presentedBackground(const QWidget* view)
{
    const Backdrop* backdrop = view ? Backdrop::of(view) : nullptr;
    return backdrop ? backdrop->presented() : std::nullopt;
}

bool isFlashing(const QWidget* view)
{
    return view
        && view->findChild<QWidget*>(QString::fromLatin1(kFlashName), Qt::FindDirectChildrenOnly);
}

} // namespace Motion

} // namespace ombrel
