#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <functional>

class QPainter;
class QPainterPath;

namespace ombrel {

// A soft shadow of `shape`, as a drawing state's shadow casts it: the shape's mask blurred with
// a Gaussian of sigma `blur` / 2 and drawn shifted by `offset` in `color`. The mask is made at a
// reduced scale so the blur stays a few pixels wide whatever its size on the picture. Shared by
// the notes and the backdrop, so both cast the same shadows.
void softShadow(QPainter& painter, const QPainterPath& shape, const QPointF& offset, qreal blur,
    const QColor& color);
// The same for a shape that `drawShape` draws (in black, antialiased) within `bounds`: text
// drawn as glyphs, say, which is far quicker than filling their outlines.
void softShadow(QPainter& painter, const QRectF& bounds,
    const std::function<void(QPainter&)>& drawShape, const QPointF& offset, qreal blur,
    const QColor& color);

} // namespace ombrel
