#pragma once

#include "reading/ScreenElement.h"

#include <QPointF>

#include <optional>
#include <vector>

namespace ombrel {

// Questions asked of the elements read off a captured screen. Pure; any thread.
class ElementMap {
public:
    // The element under the point (picture pixels) with the smallest area; the first of equal
    // areas. Left and top edges are inside, right and bottom edges outside.
    static std::optional<ScreenElement> element(
        QPointF point, const std::vector<ScreenElement>& elements);
};

} // namespace ombrel
