#pragma once

#include <QRectF>

namespace ombrel {

// The part of the main screen the moments' floating windows may use, in screen space (y up
// from the bottom of the first screen): its visible frame, without the desktop's panels. A
// rectangle at the origin 1280 by 800 when there is no screen at all.
QRectF mainFreeArea();

} // namespace ombrel
