#include "recording/VideoWords.h"

#include "markup/SoftShadow.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>

namespace ombrel::videowords {

Outline outline(const QString& text, const QFont& font, double width, Qt::Alignment alignment,
    double visibleHeight)
{
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // Measured at 72 dots an inch, so a point is a pixel of the picture or a point of the view,
    // whatever the screen's resolution.
    thread_local QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        return image;
    }();
    QTextLayout layout(lines, font, &device);
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    double y = 0;
    double widest = 0;
    int shownEnd = 0; // the text of the lines that start above `visibleHeight`
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setLeadingIncluded(true);
        line.setPosition(QPointF(0, y));
        if (y < visibleHeight)
            shownEnd = line.textStart() + line.textLength();
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    Outline result;
    result.size = QSizeF(widest, y);
    // Lines were aligned within `width`; the outline is moved so the widest line starts at 0.
    const double shift = alignment & Qt::AlignHCenter ? (width - widest) / 2 : 0;
    for (const QGlyphRun& run : layout.glyphRuns(0, shownEnd)) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            QPainterPath glyph = raw.pathForGlyph(glyphs[i]);
            glyph.translate(positions[i] - QPointF(shift, 0));
            result.path.addPath(glyph);
        }
    }
    return result;
}

void draw(QPainter& painter, const Outline& words, QPointF origin,
    const VideoTextStyle::Attributes& attributes, const std::optional<QColor>& strokeColor,
    double strokeWidth)
{
    const QPainterPath path = words.path.translated(origin);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (attributes.shadow) {
        softShadow(painter, path, attributes.shadow->offset, attributes.shadow->blur,
            attributes.shadow->color);
    }
    painter.fillPath(path, attributes.color);
    if (strokeColor && strokeWidth > 0)
        painter.strokePath(path, QPen(*strokeColor, strokeWidth));
    painter.restore();
}

} // namespace ombrel::videowords
