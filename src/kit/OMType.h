#pragma once

#include "kit/OM.h"

#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

namespace ombrel {

// The kit's fonts. Sizes are in device-independent pixels (what the desktop calls points on a
// 96 dpi screen), so a 13 px body font measures the same as on the other platforms the kit
// serves. Tokens are made once on first use and shared.
namespace OMType {

// Weights the kit asks for.
enum class Weight { light, regular, medium, semibold, bold };
QFont::Weight qtWeight(Weight weight);

const QFont& hero(); // 28 bold
const QFont& page(); // 22 semibold
const QFont& title(); // 17 semibold
const QFont& heading(); // 15 semibold
const QFont& lede(); // 14 regular
const QFont& body(); // 13 regular
const QFont& bodyStrong(); // 13 semibold
const QFont& label(); // 12 medium
const QFont& small(); // 11 regular
const QFont& button(); // 13 semibold
const QFont& buttonLarge(); // 14 semibold
const QFont& overline(); // 11 semibold

// The system font at `size` and `weight` (a new font on every call).
QFont system(qreal size, Weight weight = Weight::regular);
// The monospaced system font at `size`, medium weight.
QFont mono(qreal size = 12);
// The system font with digits of equal width, for counts and times that must not jitter.
QFont number(qreal size, Weight weight = Weight::semibold);

// Display text sizes.
enum class Display { hero = 46, page = 38, section = 30, card = 24 };
qreal rawValue(Display display);
std::optional<Display> displayFromRawValue(qreal raw);
// A semibold system font stepped down from a display size: >= 44 -> 28, >= 36 -> 22,
// >= 28 -> 20, >= 22 -> 17, smaller sizes unchanged. The text does not matter.
QFont display(const QString& text, qreal size);

// True when the text has a Unicode decimal digit.
bool hasDigits(const QString& text);
// True when any scalar lies in U+0590 ... U+08FF (Hebrew, Arabic, Syriac, Thaana, NKo, ...).
bool isRightToLeft(const QString& text);

// An upper-case, letter-spaced label. Right-to-left text stays as written with no spacing.
struct OverlineText {
    QString text;
    QFont font; // OMType::overline() with the letter spacing applied
    OMColor color;
    qreal kerning = 0;
    bool operator==(const OverlineText&) const = default;
};
OverlineText overlineText(const QString& text, const OMColor& color = OM::text3());

// Registers the .ttf/.otf files of the application's "Fonts" resource folder for this
// process, once; later calls do nothing, even when the first found nothing.
void registerFonts();
// Registers the font files directly inside `folder` (extension compared case-blind) and
// answers the files registered, in listing order. No once-only flag.
QStringList registerFontsIn(const QString& folder);
// Where registerFonts() looks: $OMBREL_RESOURCES/Fonts, else the installed share folder, else
// the source tree's resources/Fonts.
QString fontsFolder();

// The decorative face for an application or product name ("Italiana"), or, for text with
// digits or right-to-left script, the system font at 0.82 x size, medium.
QFont brandName(const QString& text, qreal size = 20);

} // namespace OMType

} // namespace ombrel
