#pragma once

#include "reading/ScreenElement.h"

#include <QHash>
#include <QPointF>
#include <QSet>

#include <optional>
#include <vector>

namespace ombrel {

// Questions asked of the elements read off a captured screen. Pure; any thread.
class ElementMap {
public:
    // Words a phrase may hold without meaning anything.
    static const QSet<QString>& fillerWords();
    // Words that name a kind of element ("button", "links", "search", "sidebar", ...).
    static const QHash<QString, ScreenElement::Kind>& kindWords();

    // The element under the point (picture pixels) with the smallest area; the first of equal
    // areas. Left and top edges are inside, right and bottom edges outside.
    static std::optional<ScreenElement> element(
        QPointF point, const std::vector<ScreenElement>& elements);

    // At most `limit` elements that a typed phrase names, best first: the named kind's elements
    // whose title holds the other words, else any element whose title holds all the words, else
    // any whose title holds the words that are not kind words. Titles are compared lower-cased
    // with only their letters and digits.
    static std::vector<ScreenElement> find(
        const QString& phrase, const std::vector<ScreenElement>& elements, int limit = 200);

    // The elements without near-duplicates: one is dropped when an element kept before it lies
    // within 6 pixels in both left and top and within 12 pixels in both width and height.
    static std::vector<ScreenElement> merged(const std::vector<ScreenElement>& elements);
};

} // namespace ombrel
