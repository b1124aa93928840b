#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>

#include <functional>

namespace ombrel::bench {

// Writes lines of text down what `painter` paints on, in `font` and `colour`: the first line's
// baseline at `first`, the next `spacing` pixels lower, and so on while above `end`. `line(n, y)`
// gives line n's text (n from 0) at the baseline y, once the painter holds the font. Kept in a
// header, as the least programs beside the benchmarks use it without the benchmarks' support.
inline void writeLines(QPainter& painter, const QFont& font, const QColor& colour, QPoint first,
    int spacing, int end, const std::function<QString(int n, int y)>& line)
{
    painter.setFont(font);
    painter.setPen(colour);
    for (int y = first.y(), n = 0; y < end; y += spacing, ++n)
        painter.drawText(first.x(), y, line(n, y));
}

// A font of `family` (the application's when empty) at `pixelSize` pixels.
inline QFont pixelFont(const QString& family, int pixelSize)
{
    QFont font = family.isEmpty() ? QFont() : QFont(family);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace ombrel::bench
