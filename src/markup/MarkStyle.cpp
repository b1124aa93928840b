/*
 * Turns the user's stored look settings into fonts, scales, colours and papers. Getters read a
 * stored value from Defaults on each call, and lookups map it through a table or a comparison.
 * Setters store what they are given without checking it, so the reading side deals with unknown
 * values, mostly by falling back to a plain choice. The size, border, paper and grain tables are
 * built once, on first use, and handed out by reference.
 */
#include "markup/MarkStyle.h"

#include "markup/MarkColors.h"
#include "platform/Defaults.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>

#include <cmath>

namespace ombrel {

namespace {

const QString handwritingFamily = QStringLiteral("BradleyHandITCTT-Bold");

// QFont does not accept a pixel size of zero or less, hence the floor of 1: 13.6 becomes 14, and
// 0.2 rounds to 0 and is raised to 1.
QFont sizedFont(QFont font, qreal size)
{
    // Marks are painted one unit to a picture pixel on every device (picture, screen, PDF),
    // so fonts are sized in pixels, not in device-dependent points.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    return font;
}

// Names must match exactly, including case. An unknown name scales by 1, which equals "Auto" among
// the sizes and "Thin" among the borders, the same entries the getters use as defaults.
qreal scaleOf(const std::vector<MarkStyle::Choice>& table, const QString& name)
{
    for (const auto& choice : table) {
        if (choice.name == name)
            return choice.scale;
    }
    return 1;
}

} // namespace

const QStringList& MarkStyle::fonts()
{
    static const QStringList names {QStringLiteral("System"), QStringLiteral("Rounded"),
        QStringLiteral("Serif"), QStringLiteral("Mono"), QStringLiteral("Handwriting")};
    return names;
}

const std::vector<MarkStyle::Choice>& MarkStyle::sizes()
{
    static const std::vector<Choice> table {
        {QStringLiteral("Auto"), 1.0},
        {QStringLiteral("Extra Small"), 0.6},
        {QStringLiteral("Small"), 0.8},
        {QStringLiteral("Medium"), 1.0},
        {QStringLiteral("Large"), 1.3},
        {QStringLiteral("Extra Large"), 1.7},
    };
    return table;
}

const std::vector<MarkStyle::Choice>& MarkStyle::borders()
{
    static const std::vector<Choice> table {
        {QStringLiteral("Hairline"), 0.6},
        {QStringLiteral("Thin"), 1.0},
        {QStringLiteral("Medium"), 2.0},
        {QStringLiteral("Thick"), 3.5},
    };
    return table;
}

QString MarkStyle::fontName()
{
    return Defaults::standard().string(fontKey, QStringLiteral("System"));
}

void MarkStyle::setFontName(const QString& name)
{
    Defaults::standard().set(fontKey, name);
}

QString MarkStyle::sizeName()
{
    return Defaults::standard().string(sizeKey, QStringLiteral("Auto"));
}

void MarkStyle::setSizeName(const QString& name)
{
    Defaults::standard().set(sizeKey, name);
}

QString MarkStyle::borderName()
{
    return Defaults::standard().string(borderKey, QStringLiteral("Thin"));
}

void MarkStyle::setBorderName(const QString& name)
{
    Defaults::standard().set(borderKey, name);
}

// Compares the name and not the scale, because "Auto" and "Medium" both have the scale 1.0.
bool MarkStyle::isAuto()
{
    return sizeName() == QLatin1String("Auto");
}

qreal MarkStyle::sizeScale()
{
    return scaleOf(sizes(), sizeName());
}

qreal MarkStyle::borderScale()
{
    return scaleOf(borders(), borderName());
}

QFont MarkStyle::systemFont(qreal size, QFont::Weight weight)
{
    // The desktop's general font can bring its own weight, slant and size. All three are
    // overwritten, so marks follow the desktop in typeface but not in style.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setWeight(weight);
    font.setItalic(false);
    return sizedFont(font, size);
}

QFont MarkStyle::monospacedFont(qreal size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(weight);
    return sizedFont(font, size);
}

// A given name wins over the stored one. A name that matches none of the branches, such as
// "System" or an unknown word, ends at the plain system font.
QFont MarkStyle::font(qreal size, QFont::Weight weight, const std::optional<QString>& name)
{
    const QString choice = name.value_or(fontName());
    if (choice == QLatin1String("Mono"))
        return monospacedFont(size, weight);
    if (choice == QLatin1String("Serif")) {
        QFont font = systemFont(size, weight);
        // Starting from the system font keeps size and weight; the family list is then replaced by
        // the generic name, and the style hint steers font matching if that name finds nothing.
        font.setFamilies({QStringLiteral("serif")});
        font.setStyleHint(QFont::Serif);
        return font;
    }
    if (choice == QLatin1String("Handwriting")) {
        // Looked up once per run, so a font installed while the program is running is not noticed
        // until the next start.
        static const bool installed = QFontDatabase::hasFamily(handwritingFamily);
        if (installed) {
            QFont font(handwritingFamily);
            // Drawn 15 percent larger than asked: a size of 20 gives 23 pixels.
            return sizedFont(font, size * 1.15);
        }
        return systemFont(size, weight);
    }
    // "Rounded" has no rounded system design on Linux and keeps the plain system font.
    return systemFont(size, weight);
}

// Built anew on each call, unlike the static tables above, since a kept list would hold on to the
// colours of an earlier appearance.
std::vector<HighlightPalette::Choice> HighlightPalette::choices()
{
    return {
        {QStringLiteral("Blue"), markcolors::accent()},
        {QStringLiteral("Cyan"), markcolors::teal()},
        {QStringLiteral("Green"), markcolors::ok()},
        {QStringLiteral("Amber"), markcolors::warn()},
        {QStringLiteral("Pink"), markcolors::pink()},
    };
}

QString HighlightPalette::currentName()
{
    const QString stored = Defaults::standard().string(colorKey, QString());
    for (const auto& choice : choices()) {
        if (choice.name == stored)
            return stored;
    }
    return QStringLiteral("Blue");
}

void HighlightPalette::setCurrentName(const QString& name)
{
    Defaults::standard().set(colorKey, name);
}

QColor HighlightPalette::current()
{
    // currentName answers with a name from the list, so the accent fallback comes into play only
    // if "Blue" is ever renamed or removed there.
    return color(currentName()).value_or(markcolors::accent());
}

std::optional<QColor> HighlightPalette::color(const QString& name)
{
    for (const auto& choice : choices()) {
        if (choice.name == name)
            return choice.color;
    }
    return std::nullopt;
}

QColor HighlightPalette::numberColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    if (!color.isValid() || !rgb.isValid())
        return Qt::white;
    // Undoes the sRGB transfer curve, because luminance is a weighted sum of linear light, not of
    // stored channel values.
    auto linear
        = [](qreal c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const qreal luminance = 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF())
        + 0.0722 * linear(rgb.blueF());
    // This is the WCAG contrast ratio against white, whose luminance is 1. Pure blue has luminance
    // 0.0722, giving 1.05 / 0.1222, about 8.6, so white is used. Pure yellow has 0.9278, giving
    // about 1.07, so the dark grey is used.
    const qreal contrast = 1.05 / (luminance + 0.05);
    if (contrast >= 3)
        return Qt::white;
    return QColor::fromRgbF(0.08f, 0.08f, 0.08f);
}

QPixmap HighlightPalette::dot(const QColor& color, qreal size)
{
    const int side = std::max(1, int(std::ceil(size)));
    QPixmap pixmap(side, side);
    // A new pixmap has undefined contents, so it must be cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The inset of 1 leaves room for the smoothed edge: at size 14 the circle is 12 across in a 14
    // pixel square.
    painter.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    return pixmap;
}

QString NoteLook::rawValue() const
{
    switch (m_value) {
    case sticky:
        return QStringLiteral("sticky");
    case glass:
        return QStringLiteral("glass");
    case list:
        break;
    }
    return QStringLiteral("list");
}

QString NoteLook::title() const
{
    switch (m_value) {
    case sticky:
        return QStringLiteral("Sticky Notes");
    case glass:
        return QStringLiteral("Glass Bubbles");
    case list:
        break;
    }
    return QStringLiteral("List Under the Picture");
}

// Compares against rawValue, so the two directions cannot drift apart. A new look has to be added
// to allCases as well, or its stored word reads as none.
std::optional<NoteLook> NoteLook::fromRawValue(const QString& raw)
{
    for (Value value : allCases) {
        if (NoteLook(value).rawValue() == raw)
            return NoteLook(value);
    }
    return std::nullopt;
}

NoteLook NoteLook::current()
{
    return fromRawValue(Defaults::standard().string(settingsKey, QString())).value_or(list);
}

void NoteLook::setCurrent(NoteLook look)
{
    Defaults::standard().set(settingsKey, look.rawValue());
}

// Boxes store a paper as its index into this table, so reordering the entries would recolour the
// notes in saved documents.
const std::array<NotePaper::Paper, NotePaper::count>& NotePaper::colors()
{
    static const std::array<Paper, count> papers {{
        {QStringLiteral("Yellow"), QColor(0xFF, 0xE7, 0x74), QColor(0xFD, 0xDF, 0x60),
            QColor(0x2B, 0x26, 0x10)},
        {QStringLiteral("Pink"), QColor(0xFF, 0xBD, 0xCD), QColor(0xFD, 0xB1, 0xC4),
            QColor(0x33, 0x12, 0x1C)},
        {QStringLiteral("Mint"), QColor(0xC2, 0xF1, 0xCB), QColor(0xB4, 0xEB, 0xBF),
            QColor(0x10, 0x29, 0x1A)},
        {QStringLiteral("Sky"), QColor(0xC0, 0xDF, 0xFF), QColor(0xB2, 0xD7, 0xFC),
            QColor(0x10, 0x23, 0x3A)},
        {QStringLiteral("Peach"), QColor(0xFF, 0xD6, 0xB8), QColor(0xFD, 0xCB, 0xA8),
            QColor(0x35, 0x20, 0x0F)},
    }};
    return papers;
}

const std::array<QColor, NotePaper::count>& NotePaper::pins()
{
    static const std::array<QColor, count> colours {QColor::fromRgbF(0.86f, 0.16f, 0.20f),
        QColor::fromRgbF(0.13f, 0.36f, 0.82f), QColor::fromRgbF(0.91f, 0.62f, 0.10f),
        QColor::fromRgbF(0.12f, 0.60f, 0.33f), QColor::fromRgbF(0.10f, 0.62f, 0.72f)};
    return colours;
}

// The remainder of a negative number is negative in C++, so count is added before the second one:
// -1 gives 4, and 7 gives 2.
const NotePaper::Paper& NotePaper::paper(int index)
{
    // A damaged marks file or a negative stored setting must not fault: wrap into range.
    const int wrapped = ((index % count) + count) % count;
    return colors()[size_t(wrapped)];
}

int NotePaper::current()
{
    // Caps the upper end only: a stored 9 gives 4, while a negative value passes through and is
    // wrapped later by paper().
    return std::min(Defaults::standard().intValue(settingsKey, 0), count - 1);
}

void NotePaper::setCurrent(int index)
{
    Defaults::standard().set(settingsKey, index);
}

const QImage& NotePaper::grain()
{
    static const QImage texture = [] {
        QImage image(128, 128, QImage::Format_Grayscale8);
        if (image.isNull())
            return image;
        // A fixed start makes the noise repeatable. It must not be zero, because the shift and xor
        // steps below would then yield zero for every pixel.
        quint32 state = 0x9E3779B9u;
        for (int y = 0; y < 128; ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < 128; ++x) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                row[x] = uchar(state & 0xFF);
            }
        }
        return image;
    }();
    return texture;
}

} // namespace ombrel
