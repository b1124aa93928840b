#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace ombrel {

// What the canvas needs of a screen element read off the captured picture. The page hands the
// canvas a list of these, made from the screen reader's elements.
struct CanvasElement {
    QString kind; // "Button", "Link", "Field", "Image", "Text", "Section"
    QString title;
    QRectF rect; // picture pixels

    // The name a box marking this element stores: kind and quoted title for buttons, links and
    // fields, the quoted title for text, none for images, sections and untitled elements.
    std::optional<QString> label() const;
    // The label, or the kind word when there is none.
    QString hoverName() const;

    bool operator==(const CanvasElement&) const = default;

    // The element containing the point with the smallest area; the first among equal areas.
    static std::optional<CanvasElement> at(
        QPointF point, const std::vector<CanvasElement>& elements);
};

} // namespace ombrel
