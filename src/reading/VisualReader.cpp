/*
 * Builds screen elements from a picture's pixels and its recognised lines. The lines become text
 * elements first, because rectangles and salient objects are both judged by the texts they hold.
 * Detector boxes are converted from normalised bottom-left coordinates to picture pixels before
 * any size or text test. Texts are found first but appended last, so the result runs rectangles,
 * objects, texts.
 */
#include "reading/VisualReader.h"

#include "platform/ImageShapes.h"

#include <QImage>

#include <algorithm>
#include <optional>
#include <vector>

namespace ombrel {

namespace visualreader_detail {

using Kind = ScreenElement::Kind;

// A detector's normalised box (origin bottom-left) in picture pixels, neither grown nor clipped.
QRectF pictureRect(const QRectF& box, QSizeF size)
{
    // The vertical axis flips, so the box's upper edge, y + height, becomes the top. In a picture
    // 1000 pixels high, y 0.1 and height 0.2 give top 700 and height 200.
    return QRectF(box.x() * size.width(), (1.0 - (box.y() + box.height())) * size.height(),
        box.width() * size.width(), box.height() * size.height());
}

bool within(const QRectF& inner, const QRectF& outer)
{
    return inner.left() >= outer.left() && inner.top() >= outer.top()
        && inner.right() <= outer.right() && inner.bottom() <= outer.bottom();
}

// Left and top edges inside, right and bottom edges outside.
bool holdsPoint(const QRectF& rect, QPointF point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top()
        && point.y() < rect.bottom();
}

// The element a detected rectangle stands for, or none when a text crosses its edge.
std::optional<ScreenElement> rectangleElement(
    const QRectF& rect, const std::vector<ScreenElement>& texts, QSizeF size)
{
    // `TextFinder::rect` grows line boxes by 8 pixels, so text in a tight button can reach past
    // its border. The 6-pixel margin absorbs most of that growth.
    const QRectF grown = rect.adjusted(-VisualReader::textMargin, -VisualReader::textMargin,
        VisualReader::textMargin, VisualReader::textMargin);
    std::vector<const ScreenElement*> inside;
    for (const ScreenElement& text : texts) {
        // A text neither inside the grown rectangle nor clear of the original one rejects the
        // rectangle, whatever the other texts say. That includes a text box much larger than the
        // rectangle.
        if (within(text.rect, grown))
            inside.push_back(&text);
        else if (text.rect.intersects(rect))
            return std::nullopt;
    }
    // A button needs exactly one text of at most 30 UTF-16 units and a height below 12% of the
    // picture's: under 120 pixels in a picture 1000 high. A single text that fails this makes a
    // section, without a title.
    if (inside.size() == 1 && inside.front()->title.size() <= VisualReader::maxButtonText
        && rect.height() < VisualReader::maxButtonHeight * size.height())
        return ScreenElement {Kind::button, inside.front()->title, rect};
    return ScreenElement {inside.empty() ? Kind::image : Kind::section, QString(), rect};
}

} // namespace visualreader_detail

VisualReader::Detectors VisualReader::Detectors::standard()
{
    return {[](const QImage& image) { return ImageShapes::rectangles(image); },
        [](const QImage& image) { return ImageShapes::salientObjects(image); }};
}

std::vector<ScreenElement> VisualReader::elements(
    const QImage& image, const std::vector<TextFinder::Line>& lines)
{
    return elements(image, lines, Detectors::standard());
}

std::vector<ScreenElement> VisualReader::elements(
    const QImage& image, const std::vector<TextFinder::Line>& lines, const Detectors& detectors)
{
    using namespace visualreader_detail;
    if (image.isNull())
        return {};
    const QSizeF size = image.size();

    std::vector<ScreenElement> texts;
    for (const TextFinder::Line& line : lines) {
        if (line.text.isEmpty())
            continue;
        if (const auto box = TextFinder::rect({0, line.text.size()}, line, size))
            texts.push_back({Kind::text, line.text, *box});
    }

    std::vector<ScreenElement> result;
    // An unset detector counts as finding nothing; calling an empty std::function would throw.
    const auto rectangles
        = detectors.rectangles ? detectors.rectangles(image) : std::vector<QRectF> {};
    for (const QRectF& box : rectangles) {
        const QRectF rect = pictureRect(box, size);
        if (rect.width() < minRectangleWidth || rect.height() < minRectangleHeight)
            continue;
        if (auto element = rectangleElement(rect, texts, size))
            result.push_back(*element);
    }

    const auto objects
        = detectors.salientObjects ? detectors.salientObjects(image) : std::vector<QRectF> {};
    for (const QRectF& box : objects) {
        const QRectF rect = pictureRect(box, size);
        // The centre decides here, not the whole box: a text that merely overlaps the object's
        // edge doesn't exclude it.
        const bool holdsText = std::any_of(texts.begin(), texts.end(),
            [&](const ScreenElement& text) { return holdsPoint(rect, text.rect.center()); });
        // The area limit drops objects that cover nearly the whole picture: at 1000 by 800 pixels,
        // an object of 640,000 square pixels or more is left out.
        if (rect.width() >= minObjectSide && rect.height() >= minObjectSide
            && rect.width() * rect.height() < maxObjectArea * size.width() * size.height()
            && !holdsText)
            result.push_back({Kind::image, QString(), rect});
    }

    // Texts are added even when a button already carries the same words as its title, so one label
    // can appear twice.
    result.insert(result.end(), texts.begin(), texts.end());
    return result;
}

} // namespace ombrel
