#pragma once

#include "recording/VideoTextStyle.h"

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <limits>
#include <optional>

class QPainter;

namespace ombrel::videowords {

// Words wrapped at word boundaries within a width, as one outline, so that measuring, the
// shadow, the stroke and the fill all follow exactly the same glyphs.
struct Outline {
    QPainterPath path; // placed with its first line's top at 0 and lines aligned in `width`
    QSizeF size; // the widest line and the height of all lines, font leading included
};

// With `visibleHeight`, only the lines that start above it get their glyphs (a long note shows
// only its first lines in a picture); `size` is still that of every line.
Outline outline(const QString& text, const QFont& font, double width, Qt::Alignment alignment,
    double visibleHeight = std::numeric_limits<double>::infinity());

// Draws `words` (as `outline` made them) with their top-left corner at `origin`: its shadow,
// then its fill, then its outline when one is given.
void draw(QPainter& painter, const Outline& words, QPointF origin,
    const VideoTextStyle::Attributes& attributes, const std::optional<QColor>& strokeColor = {},
    double strokeWidth = 0);

} // namespace ombrel::videowords
