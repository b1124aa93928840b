/*
 * Holds the button to at least leastWidth, both as the widget's minimum width and in its size
 * hint; the base button decides the height.
 */
#include "editor/views/GlowButton.h"

#include <algorithm>

namespace ombrel {

GlowButton::GlowButton(
    const QString& title, std::function<void()> action, Size size, QWidget* parent)
    : OMButton(title, Kind::primary, size, {}, std::move(action), parent)
{
    setMinimumWidth(leastWidth);
}

QSize GlowButton::sizeHint() const
{
    const QSize own = OMButton::sizeHint();
    return {std::max(own.width(), leastWidth), own.height()};
}

} // namespace ombrel
