/*
 * Turns element kinds into words and back, and builds the names shown for an element. rawValue is
 * the one table of words; the other methods go through it.
 */
#include "reading/ScreenElement.h"

namespace ombrel {

QString ScreenElement::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::button:
        return QStringLiteral("Button");
    case Kind::link:
        return QStringLiteral("Link");
    case Kind::field:
        return QStringLiteral("Field");
    case Kind::image:
        return QStringLiteral("Image");
    case Kind::text:
        return QStringLiteral("Text");
    case Kind::section:
        break;
    }
    return QStringLiteral("Section");
}

std::optional<ScreenElement::Kind> ScreenElement::kindFromRaw(const QString& raw)
{
    // Compares with rawValue's own words, so the two directions can't drift apart. A new kind must
    // be added to this list as well as to the switch, or its word is not read back.
    for (Kind kind :
        {Kind::button, Kind::link, Kind::field, Kind::image, Kind::text, Kind::section}) {
        if (raw == rawValue(kind))
            return kind;
    }
    return std::nullopt;
}

std::optional<QString> ScreenElement::label() const
{
    if (title.isEmpty())
        return std::nullopt;
    const QString quoted = QStringLiteral("\u201C") + title + QStringLiteral("\u201D");
    switch (kind) {
    case Kind::button:
    case Kind::link:
    case Kind::field:
        return rawValue(kind) + QLatin1Char(' ') + quoted;
    case Kind::text:
        return quoted;
    case Kind::image:
    case Kind::section:
        break;
    }
    return std::nullopt;
}

QString ScreenElement::hoverName() const
{
    // An untitled button gives "Button"; an image gives "Image" even when it has a title.
    return label().value_or(rawValue(kind));
}

} // namespace ombrel
