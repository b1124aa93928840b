#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace ombrel {

// The look of a video's text note (and of a caption's words): font, size, text colour and
// background, each by name from the tables below, which are also the order of the style menus.
struct VideoTextStyle {
    QString font = QStringLiteral("System");
    double size = 1.0; // multiplies the base point size the caller gives
    QString color = QStringLiteral("White");
    QString background = QStringLiteral("Ombrel");

    bool operator==(const VideoTextStyle&) const = default;

    static const std::vector<QString>& fonts();
    static const std::vector<std::pair<QString, double>>& sizes();
    static const std::vector<std::pair<QString, QColor>>& colors();
    static const std::vector<std::pair<QString, std::optional<QColor>>>& backgrounds();

    // The style a new note takes: the default at launch, then the whole style of the note whose
    // style was changed last. For this run only (never stored); main thread only.
    static VideoTextStyle last;

    // A shadow that keeps words readable where they have no background.
    struct Shadow {
        QColor color;
        double blur = 0; // blur radius, in points
        QPointF offset; // y grows downwards
        bool operator==(const Shadow&) const = default;
    };
    // What the words are drawn with: always a font and a colour.
    struct Attributes {
        QFont font;
        QColor color;
        std::optional<Shadow> shadow;
    };

    // The font at `pointSize` times `size`; semibold, and the handwriting font a fifth larger.
    QFont fontAt(double pointSize) const;
    // The first colour named `color`; white when none is.
    QColor textColor() const;
    // The first background named `background`; nothing for "None" and for unknown names.
    std::optional<QColor> backgroundColor() const;
    // Font and colour, with a shadow one point below the words when there is no background.
    Attributes attributes(double pointSize) const;
};

} // namespace ombrel
