/*
 * Turns a point in picture pixels into the drawing, box or box edge it hits. Each test works on
 * its arguments alone and answers with an index or an edge set, or nothing for a miss. Tolerances
 * are divided by the scale first, so a zoomed-out picture gets a wider reach in pixels.
 */
#include "markup/canvas/CanvasHitTest.h"

#include <cmath>

namespace ombrel::CanvasHitTest {

bool contains(const QRectF& r, QPointF p)
{
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

QRectF lineRect(const Markup::Drawing& d)
{
    return QRectF(QPointF(std::min(d.start.x(), d.end.x()), std::min(d.start.y(), d.end.y())),
        QPointF(std::max(d.start.x(), d.end.x()), std::max(d.start.y(), d.end.y())));
}

std::optional<int> drawing(const Markup& markup, QPointF p, double scale)
{
    // At scale 0.5 the 8 view points become 16 pixels. The floor of 0.001 prevents a division by
    // zero.
    const double d = drawingTolerance / std::max(0.001, scale);
    for (int i = int(markup.drawings.size()) - 1; i >= 0; --i) {
        const auto& drawing = markup.drawings[i];
        if (const auto words = markup.wordsRect(drawing)) {
            if (contains(words->adjusted(-d / 2, -d / 2, d / 2, d / 2), p))
                return i;
        }
        if (drawing.kind != Markup::Drawing::Kind::arrow)
            continue;
        const QPointF v = drawing.end - drawing.start;
        const double lengthSquared = QPointF::dotProduct(v, v);
        // An arrow without length would divide by zero below; its words have already been tested.
        if (lengthSquared <= 0)
            continue;
        // Projects the point onto the line and clamps it to the ends. For an arrow from (0, 0) to
        // (100, 0) and a point at (120, 5), t is 1.2 and becomes 1, so the distance is measured
        // from the tip: about 20.6.
        const double t
            = std::clamp(QPointF::dotProduct(p - drawing.start, v) / lengthSquared, 0.0, 1.0);
        const QPointF nearest = drawing.start + t * v;
        if (std::hypot(p.x() - nearest.x(), p.y() - nearest.y()) <= d + 4)
            return i;
    }
    return std::nullopt;
}

std::optional<int> smallestBox(const Markup& markup, QPointF p)
{
    std::optional<int> best;
    double bestArea = 0;
    for (int i = 0; i < int(markup.boxes.size()); ++i) {
        const auto& box = markup.boxes[i];
        if (box.hides || !contains(box.rect, p))
            continue;
        const double area = box.rect.width() * box.rect.height();
        if (!best || area < bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

std::optional<BoxEdges> handleEdges(QPointF p, const QRectF& r, double scale)
{
    const double h = handleTolerance / std::max(0.001, scale);
    if (!contains(r.adjusted(-h, -h, h, h), p))
        return std::nullopt;
    int edges = 0;
    // On a box narrower than the tolerance both sides can match; left wins here and top wins
    // below.
    if (std::abs(p.x() - r.left()) <= h)
        edges |= BoxEdges::left;
    else if (std::abs(p.x() - r.right()) <= h)
        edges |= BoxEdges::right;
    if (std::abs(p.y() - r.top()) <= h)
        edges |= BoxEdges::top;
    else if (std::abs(p.y() - r.bottom()) <= h)
        edges |= BoxEdges::bottom;
    // A single edge means no corner was hit, so the point must be near the middle of that side. At
    // scale 1 a side under 54 pixels skips this test.
    if (edges == BoxEdges::left || edges == BoxEdges::right) {
        if (!(std::abs(p.y() - r.center().y()) <= h || r.height() < 6 * h))
            return std::nullopt;
    }
    if (edges == BoxEdges::top || edges == BoxEdges::bottom) {
        if (!(std::abs(p.x() - r.center().x()) <= h || r.width() < 6 * h))
            return std::nullopt;
    }
    if (edges == 0)
        return std::nullopt;
    return BoxEdges(edges);
}

} // namespace ombrel::CanvasHitTest
