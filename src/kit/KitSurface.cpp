#include "kit/KitSurface.h"

#include "kit/OMMotion.h"
#include "kit/OMSymbol.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <optional>

namespace ombrel {

namespace {

void paintResolved(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& border,
    qreal borderWidth, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const qreal r = std::min(radius, std::min(rect.width(), rect.height()) / 2);
    if (fill.isValid() && fill.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(rect, r, r);
        painter.fillPath(path, fill);
    }
    if (borderWidth > 0 && border.isValid() && border.alpha() > 0) {
        // The border lies inside the bounds, as a layer border does.
        const qreal half = borderWidth / 2;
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

std::optional<bool> g_compositorOverride;

} // namespace

void KitSurface::paint(QPainter& painter, const QRectF& rect, const QWidget* appearanceOf) const
{
    paintResolved(painter, rect, resolveOrClear(fill, appearanceOf),
        resolveOrClear(border, appearanceOf), borderWidth, radius);
}

void KitSurface::paint(QPainter& painter, const QRectF& rect, const QWidget* appearanceOf,
    const KitSurface& from, qreal t) const
{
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

bool hasCompositor()
{
    if (g_compositorOverride)
        return *g_compositorOverride;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t* connection = x11->connection();
    static const char name[] = "_NET_WM_CM_S0";
    auto cookie = xcb_intern_atom(connection, 1, sizeof(name) - 1, name);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    auto ownerCookie = xcb_get_selection_owner(connection, selection);
    xcb_get_selection_owner_reply_t* owner
        = xcb_get_selection_owner_reply(connection, ownerCookie, nullptr);
    if (!owner)
        return false;
    const bool running = owner->owner != XCB_NONE;
    free(owner);
    return running;
}

void overrideCompositor(std::optional<bool> running)
{
    g_compositorOverride = running;
}

bool fillsWindowCorners(const QWidget* view)
{
    const QWidget* window = view->window();
    if (window->testAttribute(Qt::WA_TranslucentBackground))
        return false;
    return view->isWindow()
        || (view->mapTo(window, QPoint(0, 0)) == QPoint(0, 0) && view->size() == window->size());
}

void makeGlassWindow(QWidget* window)
{
    const bool translucent = hasCompositor();
    window->setAttribute(Qt::WA_TranslucentBackground, translucent);
    window->setAttribute(Qt::WA_NoSystemBackground, translucent);
    window->setAutoFillBackground(false);
}

} // namespace kit

} // namespace ombrel

namespace ombrel::kit {

QSizeF symbolSize(const QString& name, qreal pointSize)
{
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
