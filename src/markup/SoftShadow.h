#pragma once

#include <QColor>
#include <QPointF>

class QPainter;
class QPainterPath;

namespace ombrel {

// A soft shadow of `shape`, as a drawing state's shadow casts it: the shape's mask blurred with
// a Gaussian of sigma `blur` / 2 and drawn shifted by `offset` in `color`. The mask is made at a
// reduced scale so the blur stays a few pixels wide whatever its size on the picture. Shared by
// the notes and the backdrop, so both cast the same shadows.
void softShadow(QPainter& painter, const QPainterPath& shape, const QPointF& offset, qreal blur,
    const QColor& color);

} // namespace ombrel
