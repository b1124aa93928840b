/*
 * Names screen elements and finds the one under a point. A name depends on both kind and title,
 * and the search returns a copy, so the result does not depend on the list staying alive.
 */
#include "markup/canvas/CanvasElement.h"

namespace ombrel {

std::optional<QString> CanvasElement::label() const
{
    if (title.isEmpty())
        return std::nullopt;
    const QString quoted = QStringLiteral("\u201C") + title + QStringLiteral("\u201D");
    if (kind == QLatin1String("Button") || kind == QLatin1String("Link")
        || kind == QLatin1String("Field"))
        return kind + QLatin1Char(' ') + quoted;
    if (kind == QLatin1String("Text"))
        return quoted;
    // A title alone is not enough: a titled element of another kind still gets no label, and
    // hoverName() then shows its kind.
    return std::nullopt;
}

QString CanvasElement::hoverName() const
{
    return label().value_or(kind);
}

std::optional<CanvasElement> CanvasElement::at(
    QPointF point, const std::vector<CanvasElement>& elements)
{
    const CanvasElement* best = nullptr;
    double bestArea = 0;
    for (const auto& element : elements) {
        const QRectF& r = element.rect;
        // Half-open, like every rectangle test of the canvas: a shared edge belongs to one side.
        if (point.x() < r.left() || point.x() >= r.right() || point.y() < r.top()
            || point.y() >= r.bottom())
            continue;
        const double area = r.width() * r.height();
        // The strict comparison keeps the earlier element when two areas are equal.
        if (!best || area < bestArea) {
            best = &element;
            bestArea = area;
        }
    }
    if (!best)
        return std::nullopt;
    return *best;
}

} // namespace ombrel
