#include "kit/OMMotion.h"

#include <QGuiApplication>
#include <QWidget>

namespace ombrel {

namespace OMMotion {

bool isStill()
{
    return false;
}

QTransform centreScale(const QSizeF& size, qreal s)
{
    const qreal cx = size.width() / 2;
    const qreal cy = size.height() / 2;
    return QTransform(s, 0, 0, s, cx - s * cx, cy - s * cy);
}

} // namespace OMMotion

QWidget* firstDescendant(const QWidget* view, const std::function<bool(QWidget*)>& match)
{
    if (!view || !match)
        return nullptr;
    for (QObject* child : view->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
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
