#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

namespace ombrel {

// One element of a captured screen (a button, a link, a field, ...) and where it is, in picture
// pixels with the origin at the picture's top-left corner.
struct ScreenElement {
    enum class Kind { button, link, field, image, text, section };

    Kind kind = Kind::section;
    QString title; // the element's name as its reader found it, possibly empty
    QRectF rect;

    // The stored word of a kind: "Button", "Link", "Field", "Image", "Text", "Section".
    static QString rawValue(Kind kind);
    // Exactly one of the six words (case-sensitive), nothing else.
    static std::optional<Kind> kindFromRaw(const QString& raw);

    // The name a box marking this element stores: kind and quoted title for buttons, links and
    // fields, the quoted title for text, none for images, sections and untitled elements.
    std::optional<QString> label() const;
    // The label, or the kind word when there is none.
    QString hoverName() const;

    bool operator==(const ScreenElement&) const = default;
};

} // namespace ombrel
