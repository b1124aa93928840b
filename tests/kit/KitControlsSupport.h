#pragma once

#include "kit/OM.h"
#include "platform/Appearance.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <optional>

namespace ombrel::test {

// Forces light or dark (and reduce motion) for one test and puts the desktop's values back.
class AppearanceScope {
public:
    explicit AppearanceScope(bool dark, std::optional<bool> still = std::nullopt)
    {
        Appearance::shared().overrideDark(dark);
        Appearance::shared().overrideReduceMotion(still);
    }
    ~AppearanceScope()
    {
        Appearance::shared().overrideDark(std::nullopt);
        Appearance::shared().overrideReduceMotion(std::nullopt);
    }
    void setDark(bool dark) { Appearance::shared().overrideDark(dark); }
};

// The colour a view shows at a point when it paints itself (and its children) over white.
inline QColor pixelAt(QWidget* view, QPoint point)
{
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(point);
}

// A resolved token composed over an opaque backdrop, as it shows on screen.
inline QColor over(const QColor& top, const QColor& backdrop)
{
    const qreal a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + backdrop.redF() * (1 - a)),
        float(top.greenF() * a + backdrop.greenF() * (1 - a)),
        float(top.blueF() * a + backdrop.blueF() * (1 - a)));
}

// Whether two colours match within a small rounding tolerance per channel.
inline bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace ombrel::test

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>

namespace ombrel::test {

inline void sendEnter(QWidget* view, QPointF at = {2, 2})
{
    QEnterEvent event(at, view->mapTo(view->window(), at), view->mapToGlobal(at));
    QApplication::sendEvent(view, &event);
}

inline void sendLeave(QWidget* view)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(view, &event);
}

inline void sendMouse(QWidget* view, QEvent::Type type, QPointF at)
{
    const Qt::MouseButtons buttons
        = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}

// A press and a release at the given points (view coordinates).
inline void click(QWidget* view, QPointF down, std::optional<QPointF> up = std::nullopt)
{
    sendMouse(view, QEvent::MouseButtonPress, down);
    sendMouse(view, QEvent::MouseButtonRelease, up.value_or(down));
}

} // namespace ombrel::test
