#pragma once

#include "recording/VideoTextStyle.h"

#include <QGlyphRun>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <limits>
#include <optional>
#include <vector>

class QPainter;

namespace ombrel::videowords {

// Words wrapped at word boundaries within a width, as glyphs placed line by line, so that
// measuring, the shadow, the outline and the fill all follow exactly the same glyphs.
struct Outline {
    // Placed with the first line's top at 0 and lines aligned in `width`.
    std::vector<QGlyphRun> runs;
    QSizeF size; // the widest line and the height of all lines, font leading included
    QRectF placed; // where the lines that have glyphs lie

    // The glyphs' outlines, as one shape.
    QPainterPath path() const;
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
