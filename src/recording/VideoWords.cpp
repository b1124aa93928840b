#include "recording/VideoWords.h"

#include "markup/SoftShadow.h"

#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <cmath>

namespace ombrel::videowords {

namespace {

// Glyph outlines already asked for: a long text uses a few dozen glyphs over and over, and
// each outline costs FreeType a run of the font's hinting program. One cache a thread, as
// fonts may be used only on the thread that made them.
class GlyphOutlines {
public:
    const QPainterPath& of(const QRawFont& font, quint32 glyph)
    {
        const Key key {font, glyph};
        auto found = m_paths.constFind(key);
        if (found != m_paths.constEnd())
            return *found;
        if (m_paths.size() >= limit)
            m_paths.clear();
        return *m_paths.insert(key, font.pathForGlyph(glyph));
    }

private:
    static constexpr qsizetype limit = 4096;
    struct Key {
        QRawFont font;
        quint32 glyph = 0;
        bool operator==(const Key& other) const
        {
            return glyph == other.glyph && font == other.font;
        }
    };
    friend size_t qHash(const Key& key, size_t seed = 0)
    {
        return qHashMulti(seed, key.font, key.glyph);
    }
    QHash<Key, QPainterPath> m_paths;
};

} // namespace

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
    double shownHeight = 0;
    std::vector<std::pair<int, int>> shown; // the text of the lines that start above the foot
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setLeadingIncluded(true);
        line.setPosition(QPointF(0, y));
        if (y < visibleHeight) {
            shown.emplace_back(line.textStart(), line.textLength());
            shownHeight = y + line.height();
        }
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    Outline result;
    result.size = QSizeF(widest, y);
    result.placed = QRectF(0, 0, widest, shownHeight);
    // Lines were aligned within `width`; the glyphs are moved so the widest line starts at 0.
    const QPointF shift(alignment & Qt::AlignHCenter ? (width - widest) / 2 : 0, 0);
    for (const auto& [start, length] : shown) {
        for (QGlyphRun run : layout.glyphRuns(start, length)) {
            QList<QPointF> positions = run.positions();
            for (QPointF& at : positions)
                at -= shift;
            run.setPositions(positions);
            result.runs.push_back(std::move(run));
        }
    }
    return result;
}

QPainterPath Outline::path() const
{
    thread_local GlyphOutlines outlines;
    QPainterPath whole;
    for (const QGlyphRun& run : runs) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i)
            whole.addPath(outlines.of(raw, glyphs[i]).translated(positions[i]));
    }
    return whole;
}

void draw(QPainter& painter, const Outline& words, QPointF origin,
    const VideoTextStyle::Attributes& attributes, const std::optional<QColor>& strokeColor,
    double strokeWidth)
{
    // Glyphs are drawn as glyphs (from the painter's cache of them), not as outlines filled:
    // a long note's thousands of glyphs then cost a few milliseconds, not a repaint's worth.
    auto glyphs = [&words](QPainter& on) {
        for (const QGlyphRun& run : words.runs)
            on.drawGlyphRun(QPointF(), run);
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(origin);
    if (attributes.shadow) {
        softShadow(
            painter, words.placed,
            [&glyphs](QPainter& mask) {
                mask.setPen(Qt::black);
                glyphs(mask);
            },
            attributes.shadow->offset, attributes.shadow->blur, attributes.shadow->color);
    }
    painter.setPen(attributes.color);
    glyphs(painter);
    if (strokeColor && strokeWidth > 0)
        painter.strokePath(words.path(), QPen(*strokeColor, strokeWidth));
    painter.restore();
}

} // namespace ombrel::videowords
