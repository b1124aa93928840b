#pragma once

#include "markup/Markup.h"

#include <QPointF>
#include <QRectF>

#include <optional>

namespace ombrel {

// Where a press lands on a picture's marks. Points and rectangles are picture pixels; the
// tolerances are given in view points and turned into pixels with the current scale, so they
// keep their on-screen size at every zoom.
namespace CanvasHitTest {

// Half-open: a point on the right or bottom edge is outside.
bool contains(const QRectF& rect, QPointF point);

// The topmost arrow or label under the point: its words (grown by half the tolerance), or for
// an arrow its line within the tolerance plus 4 pixels.
std::optional<int> drawing(const Markup& markup, QPointF point, double scale);

// The smallest highlight box containing the point; the earliest among equal areas. Hidden
// areas are never hit.
std::optional<int> smallestBox(const Markup& markup, QPointF point);

// The edges a press at the point would drag: four corners and four mid-side handles; a side
// shorter than six handle tolerances is a handle along its whole length.
std::optional<BoxEdges> handleEdges(QPointF point, const QRectF& rect, double scale);

// A drawing's line rectangle: the rectangle spanned by its start and end.
QRectF lineRect(const Markup::Drawing& drawing);

inline constexpr double drawingTolerance = 8; // view points
inline constexpr double handleTolerance = 9; // view points
inline constexpr double moveThreshold = 3; // view points before a press becomes a move
inline constexpr double shortestArrow = 12; // view points
inline constexpr double smallestBoxSide = 8; // picture pixels, not scaled

} // namespace CanvasHitTest

} // namespace ombrel
