/*
 * Lays out, paints and renders video captions. `layout` turns a text, a style and a rectangle into
 * fixed geometry and word attributes; `paint` draws that result, and `picture` runs both to make a
 * bitmap of the box alone. Sizes derive from the rectangle's width and the resulting font size,
 * which keeps proportions alike at different scales. The presets and position names are tables
 * built on first use, while the last chosen style is shared mutable state.
 */
#include "recording/CaptionPainter.h"

#include "recording/VideoWords.h"

#include <QPainter>

#include <cmath>

namespace ombrel {

namespace captionpainter {

CaptionStyle preset(
    const char* look, bool fullWidth, const char* font, const char* color, const char* background)
{
    return {QString::fromLatin1(look), fullWidth, QStringLiteral("Bottom"),
        {QString::fromLatin1(font), 1.0, QString::fromLatin1(color),
            QString::fromLatin1(background)}};
}

// Limits lines to 84% of the rectangle, leaving 8% free on each side even under a full-width bar.
double wrapWidth(const QRectF& rect)
{
    return rect.width() * 0.84;
}

} // namespace captionpainter

// Starts with the member defaults, which match the first preset in `looks`.
CaptionStyle CaptionStyle::last;

const std::vector<CaptionStyle>& CaptionStyle::looks()
{
    using captionpainter::preset;
    static const std::vector<CaptionStyle> table {
        preset("TV Bar", true, "System", "White", "Black"),
        preset("Clean Subtitle", false, "System", "White", "None"),
        preset("Soft Pill", false, "Rounded", "White", "Black"),
        preset("Ombrel Blue", true, "Rounded", "White", "Ombrel"),
        preset("Yellow Classic", false, "System", "Yellow", "None"),
        preset("Paper Card", false, "Serif", "Black", "White"),
    };
    return table;
}

// `layout` compares these strings literally. "Bottom" is its fallback, so an unknown position also
// lands at the bottom.
const std::vector<QString>& CaptionStyle::positions()
{
    static const std::vector<QString> table {
        QStringLiteral("Bottom"), QStringLiteral("Middle"), QStringLiteral("Top")};
    return table;
}

double CaptionPainter::pointSize(double width)
{
    // The floor of 13 applies below a width of 442 (13 × 34); a rectangle 1920 wide gives about
    // 56.5.
    return std::max(width / 34, 13.0);
}

CaptionPainter::Layout CaptionPainter::layout(
    const QString& text, const CaptionStyle& style, const QRectF& rect)
{
    const double p = pointSize(rect.width());
    Layout result;
    result.words.text = text;
    result.words.attributes = style.text.attributes(p);
    // Only exact opaque black gets a white shade; other colours get black.
    if (!style.text.backgroundColor()) {
        // Words straight on the picture: a strong shadow and an outline in the opposite shade.
        const bool black = result.words.attributes.color == QColor(Qt::black);
        const QColor shade = black ? QColor(Qt::white) : QColor(Qt::black);
        result.words.attributes.shadow = VideoTextStyle::Shadow {shade, p * 0.28, QPointF(0, 0)};
        QColor outline = shade;
        outline.setAlphaF(0.85f);
        const double fontSize = result.words.attributes.font.pointSizeF();
        result.words.stroke = Stroke {outline, fontSize * 0.015};
    }
    const QSizeF measured = videowords::outline(
        text, result.words.attributes.font, captionpainter::wrapWidth(rect), Qt::AlignHCenter)
                                .size;
    const double w = std::ceil(measured.width());
    const double h = std::ceil(measured.height());
    // The box is measured in units of the font's point size, so the font must be sized in points:
    // Qt returns -1 here for one sized in pixels.
    const double f = result.words.attributes.font.pointSizeF();
    const double pad = f * 0.45;
    double boxWidth = rect.width();
    double margin = 0;
    // With a 40-point font, words 300 by 48 and a 1280 by 720 rectangle, pad is 18, the box 354 by
    // 84 with radius 22, and the bottom margin 36, so y is 600. A full-width bar keeps margin and
    // radius at 0 and touches the edge.
    if (!style.fullWidth) {
        boxWidth = std::min(w + 3 * pad, rect.width());
        margin = rect.height() * 0.05;
        result.radius = f * 0.55;
    }
    const double boxHeight = h + 2 * pad;
    double y = rect.bottom() - boxHeight - margin;
    if (style.position == QLatin1String("Top"))
        y = rect.top() + margin;
    else if (style.position == QLatin1String("Middle"))
        y = rect.center().y() - boxHeight / 2;
    result.box = QRectF(rect.center().x() - boxWidth / 2, y, boxWidth, boxHeight);
    // `paint` lays the words out again at this width, so the extra 2 points keep rounding from
    // breaking a line that fitted when measured.
    result.textRect = QRectF(rect.center().x() - w / 2 - 1, y + pad, w + 2, h + 1);
    return result;
}

// Needs the same style that `layout` was given: the fill is read from the style, but the stroke
// and shadow that replace it come from the layout.
void CaptionPainter::paint(QPainter& painter, const Layout& layout, const CaptionStyle& style)
{
    if (const auto fill = style.text.backgroundColor()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*fill);
        painter.drawRoundedRect(layout.box, layout.radius, layout.radius);
        painter.restore();
    }
    // The layout holds the text and its attributes, not its outlines, so these are built again
    // here with the same font and alignment.
    const auto words = videowords::outline(
        layout.words.text, layout.words.attributes.font, layout.textRect.width(), Qt::AlignHCenter);
    // The text rectangle is one point wider on each side than the words.
    const QPointF origin(
        layout.textRect.center().x() - words.size.width() / 2, layout.textRect.top());
    std::optional<QColor> strokeColor;
    double strokeWidth = 0;
    if (layout.words.stroke) {
        strokeColor = layout.words.stroke->color;
        strokeWidth = layout.words.stroke->width;
    }
    videowords::draw(painter, words, origin, layout.words.attributes, strokeColor, strokeWidth);
}

std::optional<CaptionPainter::Picture> CaptionPainter::picture(
    const QString& text, const CaptionStyle& style, const QSize& videoSize)
{
    if (videoSize.isEmpty())
        return std::nullopt;
    const Layout laid = layout(text, style, QRectF(QPointF(0, 0), QSizeF(videoSize)));
    // Rounding up gives a fractional box its full extent: a height of 84.3 needs 85 rows. The
    // returned box keeps the unrounded size.
    const int width = int(std::ceil(laid.box.width()));
    const int height = int(std::ceil(laid.box.height()));
    if (width <= 0 || height <= 0)
        return std::nullopt;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    // A new QImage has undefined pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Layout coordinates are those of the video; this shift puts the box's corner at pixel (0, 0).
    // Whatever is painted beyond the bitmap is cut off.
    painter.translate(-laid.box.topLeft());
    paint(painter, laid, style);
    // The painter has to let go of the image before it is moved into the result.
    painter.end();
    return Picture {std::move(image), laid.box};
}

} // namespace ombrel
