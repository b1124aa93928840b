/*
 * Holds a picture together with its marks and answers questions about their size, numbering and
 * colour. Sizes start from keptRect, so a crop carries through to the canvas. Moving and resizing
 * boxes goes through BoxEdges::apply, which works on plain rectangles and touches no Markup.
 */
#include "markup/Markup.h"

#include "markup/HiddenAreaCopy.h"

#include <algorithm>

namespace ombrel {

QRectF BoxEdges::apply(
    BoxEdges edges, const QRectF& rect, qreal dx, qreal dy, const QRectF& bounds, qreal minimum)
{
    qreal minX = rect.left();
    qreal maxX = rect.left() + rect.width();
    qreal minY = rect.top();
    qreal maxY = rect.top() + rect.height();
    const qreal boundsMaxX = bounds.left() + bounds.width();
    const qreal boundsMaxY = bounds.top() + bounds.height();
    // With no edge held, the whole box moves and keeps its size. A box from 10 to 30 within bounds
    // 0 to 100, moved by 90, stops at 80, flush with the far side.
    if (edges.isEmpty()) {
        const qreal x = std::min(boundsMaxX - rect.width(), std::max(minX + dx, bounds.left()));
        const qreal y = std::min(boundsMaxY - rect.height(), std::max(minY + dy, bounds.top()));
        return QRectF(x, y, rect.width(), rect.height());
    }
    // The opposite edge stays put, and the minimum size is applied last: with right at 30 and a
    // minimum of 8, left stops at 22.
    if (edges.contains(left))
        minX = std::min(maxX - minimum, std::max(minX + dx, bounds.left()));
    if (edges.contains(right))
        maxX = std::max(std::min(boundsMaxX, maxX + dx), minX + minimum);
    if (edges.contains(top))
        minY = std::min(maxY - minimum, std::max(minY + dy, bounds.top()));
    if (edges.contains(bottom))
        maxY = std::max(std::min(boundsMaxY, maxY + dy), minY + minimum);
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

QString Markup::Drawing::rawValue(Kind kind)
{
    return kind == Kind::text ? QStringLiteral("text") : QStringLiteral("arrow");
}

std::optional<Markup::Drawing::Kind> Markup::Drawing::kindFromRawValue(const QString& raw)
{
    if (raw == QLatin1String("arrow"))
        return Kind::arrow;
    if (raw == QLatin1String("text"))
        return Kind::text;
    return std::nullopt;
}

Markup::Markup(const QImage& image)
    : color(HighlightPalette::current())
    , m_image(image)
    , m_blurred(std::make_shared<hiddenarea::WholeCopy>())
    , m_areaCopies(std::make_shared<hiddenarea::AreaCopies>())
{
}

Markup::Markup(const QImage& image, const QImage& blurred)
    : color(HighlightPalette::current())
    , m_image(image)
    , m_blurred(std::make_shared<hiddenarea::WholeCopy>(blurred))
    , m_areaCopies(std::make_shared<hiddenarea::AreaCopies>())
{
}

QImage Markup::blurred() const
{
    return m_blurred ? m_blurred->copy(m_image) : QImage();
}

QSizeF Markup::imageSize() const
{
    return QSizeF(m_image.width(), m_image.height());
}

QRectF Markup::keptRect() const
{
    if (crop)
        return *crop;
    return QRectF(0, 0, m_image.width(), m_image.height());
}

bool Markup::hasAnnotations() const
{
    // A comment of blanks alone does not count, and neither do links, which MarkStore::save tests
    // separately.
    return !boxes.empty() || !drawings.empty() || !comment.trimmed().isEmpty() || crop.has_value();
}

std::optional<QString> Markup::address() const
{
    for (const auto& link : links) {
        if (link.included)
            return link.url;
    }
    return std::nullopt;
}

void Markup::setAddress(const std::optional<QString>& address)
{
    links.clear();
    if (address)
        links.push_back(PageLink {*address, true});
}

// Hiding boxes take no number: for note, hiding, note, index 2 gives 2. An index past the end
// counts all boxes, and a negative one gives 0.
int Markup::number(int boxIndex) const
{
    int count = 0;
    const int last = std::min(boxIndex, int(boxes.size()) - 1);
    for (int i = 0; i <= last; ++i) {
        if (!boxes[size_t(i)].hides)
            ++count;
    }
    return count;
}

QSizeF Markup::canvasSize() const
{
    const QRectF kept = keptRect();
    return QSizeF(kept.width(), kept.height() + stripHeight());
}

QColor Markup::ink(const std::optional<QString>& tint) const
{
    // A tint that names no palette colour is treated like no tint and falls back to the markup's
    // own colour.
    if (tint) {
        if (auto named = HighlightPalette::color(*tint))
            return *named;
    }
    return color;
}

} // namespace ombrel
