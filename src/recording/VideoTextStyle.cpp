/*
 * Turns a style's stored names into what the words are drawn with. Four tables list the choices,
 * and the lookups walk the colour and background tables by exact, case-sensitive name, while the
 * font is chosen by comparing names in code. An unknown name never fails: it ends in the system
 * font, white text or no background. The attributes step joins these lookups and adds a shadow
 * when the background lookup comes back empty.
 */
#include "recording/VideoTextStyle.h"

#include <QFontDatabase>

namespace ombrel {

namespace videotextstyle {

QColor rgb(double r, double g, double b, double alpha = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(alpha));
}

const QString handwriting = QStringLiteral("BradleyHandITCTT-Bold");

bool hasHandwriting()
{
    // Asking the font database is slow; the answer holds for the run.
    static const bool found = QFontDatabase::hasFamily(handwriting);
    return found;
}

QFont semibold(QFont font, double size)
{
    font.setPointSizeF(size);
    font.setWeight(QFont::DemiBold);
    return font;
}

} // namespace videotextstyle

VideoTextStyle VideoTextStyle::last;

const std::vector<QString>& VideoTextStyle::fonts()
{
    // Renaming an entry here also needs the matching comparison in fontAt changed, or the choice
    // silently falls back to the system font.
    static const std::vector<QString> table {QStringLiteral("System"), QStringLiteral("Rounded"),
        QStringLiteral("Serif"), QStringLiteral("Mono"), QStringLiteral("Handwriting")};
    return table;
}

const std::vector<std::pair<QString, double>>& VideoTextStyle::sizes()
{
    // Built on the first call and kept for the run, so the returned reference stays valid.
    static const std::vector<std::pair<QString, double>> table {{QStringLiteral("Small"), 0.75},
        {QStringLiteral("Medium"), 1.0}, {QStringLiteral("Large"), 1.4},
        {QStringLiteral("Extra Large"), 2.0}};
    return table;
}

const std::vector<std::pair<QString, QColor>>& VideoTextStyle::colors()
{
    using videotextstyle::rgb;
    static const std::vector<std::pair<QString, QColor>> table {
        {QStringLiteral("White"), rgb(1, 1, 1)}, {QStringLiteral("Black"), rgb(0, 0, 0)},
        {QStringLiteral("Yellow"), rgb(1.0, 0.85, 0.2)},
        {QStringLiteral("Red"), rgb(1.0, 0.27, 0.23)},
        {QStringLiteral("Cyan"), rgb(0.33, 0.84, 0.9)}};
    return table;
}

const std::vector<std::pair<QString, std::optional<QColor>>>& VideoTextStyle::backgrounds()
{
    using videotextstyle::rgb;
    // The last number is the opacity. "None" holds an empty value, so looking it up gives the same
    // result as an unknown name.
    static const std::vector<std::pair<QString, std::optional<QColor>>> table {
        {QStringLiteral("Ombrel"), rgb(0.06, 0.1, 0.24, 0.92)},
        {QStringLiteral("Black"), rgb(0, 0, 0, 0.82)},
        {QStringLiteral("White"), rgb(1, 1, 1, 0.94)},
        {QStringLiteral("Yellow"), rgb(1.0, 0.85, 0.2, 0.95)},
        {QStringLiteral("None"), std::nullopt}};
    return table;
}

QFont VideoTextStyle::fontAt(double pointSize) const
{
    using videotextstyle::semibold;
    // A base of 20 points at "Large" (1.4) gives 28.
    const double s = pointSize * size;
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (font == QLatin1String("Serif")) {
        // The desktop's serif family; where it resolves to nothing, the plain system font.
        QFont serif(QStringLiteral("serif"));
        serif.setStyleHint(QFont::Serif);
        return semibold(serif, s);
    }
    if (font == QLatin1String("Mono"))
        return semibold(QFontDatabase::systemFont(QFontDatabase::FixedFont), s);
    if (font == QLatin1String("Handwriting") && videotextstyle::hasHandwriting()) {
        QFont hand(videotextstyle::handwriting);
        // With s at 28 this gives 33.6 points. The weight is left alone here, unlike the other
        // fonts, which go through semibold.
        hand.setPointSizeF(s * 1.2);
        return hand;
    }
    // "System", "Rounded" (no rounded design of the system font here) and unknown names.
    return semibold(system, s);
}

QColor VideoTextStyle::textColor() const
{
    for (const auto& [name, value] : colors()) {
        if (name == color)
            return value;
    }
    return Qt::white;
}

std::optional<QColor> VideoTextStyle::backgroundColor() const
{
    for (const auto& [name, value] : backgrounds()) {
        if (name == background)
            return value;
    }
    return std::nullopt;
}

VideoTextStyle::Attributes VideoTextStyle::attributes(double pointSize) const
{
    Attributes result {fontAt(pointSize), textColor(), std::nullopt};
    if (!backgroundColor()) {
        // The shade contrasts with the text: white behind "Black", black behind every other name,
        // including unknown ones, which draw as white.
        QColor shade = color == QLatin1String("Black") ? QColor(Qt::white) : QColor(Qt::black);
        shade.setAlphaF(0.85f);
        // The blur follows the base size, not the multiplied one: at 20 points it is 3, even when
        // "Large" makes the font 28.
        result.shadow = Shadow {shade, pointSize * 0.15, QPointF(0, 1)};
    }
    return result;
}

} // namespace ombrel
