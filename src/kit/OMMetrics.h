#pragma once

#include <QtGlobal>

namespace ombrel {

// Corner radii, in device-independent pixels.
namespace OMRadius {
inline constexpr qreal tiny = 6;
inline constexpr qreal control = 8;
inline constexpr qreal small = 10;
inline constexpr qreal card = 14;
inline constexpr qreal dialog = 18;
// The radius that turns a rectangle of `height` into a capsule.
constexpr qreal pill(qreal height)
{
    return height / 2;
}
} // namespace OMRadius

// Spacing steps.
namespace OMSpace {
inline constexpr qreal xs = 4;
inline constexpr qreal s = 8;
inline constexpr qreal m = 12;
inline constexpr qreal l = 16;
inline constexpr qreal xl = 24;
inline constexpr qreal xxl = 32;
} // namespace OMSpace

// Layout widths.
namespace OMLayout {
inline constexpr qreal sidebarWidth = 240;
} // namespace OMLayout

} // namespace ombrel
