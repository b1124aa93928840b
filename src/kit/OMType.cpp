/*
 * Makes the kit's fonts from the desktop's general and fixed-width faces, and registers bundled
 * font files for the brand name. The named fonts go through system() and makeFont(), which sets
 * size and weight. brandName() calls registerFonts() before it searches the installed families,
 * since bundled faces are not among them until then. These functions need the application object
 * to exist, as Qt's font database depends on it.
 */
#include "kit/OMType.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>

namespace ombrel::OMType {

namespace {

bool g_registered = false;

QFont makeFont(const QFont& base, qreal size, Weight weight)
{
    // Qt rejects a pixel size of zero or less, so 0.4, which rounds to 0, becomes 1.
    QFont font = base;
    // Pixel sizes keep the kit's measures independent of the screen's dpi setting.
    font.setPixelSize(std::max(1, qRound(size)));
    font.setWeight(qtWeight(weight));
    return font;
}

QFont systemBase()
{
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

} // namespace

QFont::Weight qtWeight(Weight weight)
{
    switch (weight) {
    case Weight::light:
        return QFont::Light;
    case Weight::regular:
        return QFont::Normal;
    case Weight::medium:
        return QFont::Medium;
    case Weight::semibold:
        return QFont::DemiBold;
    case Weight::bold:
        return QFont::Bold;
    }
    // Reached only by a number outside the enum.
    return QFont::Normal;
}

QFont system(qreal size, Weight weight)
{
    return makeFont(systemBase(), size, weight);
}

// Each named font is built on its first call and kept, so a later change of the desktop font does
// not reach it. The third argument is pasted after Weight::, so it must be an enumerator's name.
#define OM_FONT(name, size, weight)                                                                \
    const QFont& name()                                                                            \
    {                                                                                              \
        static const QFont font = system(size, Weight::weight);                                    \
        return font;                                                                               \
    }

OM_FONT(hero, 28, bold)
OM_FONT(page, 22, semibold)
OM_FONT(title, 17, semibold)
OM_FONT(heading, 15, semibold)
OM_FONT(lede, 14, regular)
OM_FONT(body, 13, regular)
OM_FONT(bodyStrong, 13, semibold)
OM_FONT(label, 12, medium)
OM_FONT(small, 11, regular)
OM_FONT(button, 13, semibold)
OM_FONT(buttonLarge, 14, semibold)
OM_FONT(overline, 11, semibold)

#undef OM_FONT

QFont mono(qreal size)
{
    QFont font
        = makeFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), size, Weight::medium);
    // The hint steers Qt to another fixed-width face if the named one is not available.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

QFont number(qreal size, Weight weight)
{
    // The desktop's sans faces (DejaVu, Cantarell, Noto) draw tabular digits by default, so the
    // system face already keeps counts from jittering.
    return makeFont(systemBase(), size, weight);
}

qreal rawValue(Display display)
{
    return qreal(int(display));
}

std::optional<Display> displayFromRawValue(qreal raw)
{
    // Comparing qreal exactly works because each raw value comes from an int; a number between two
    // sizes gives nullopt.
    for (Display d : {Display::hero, Display::page, Display::section, Display::card}) {
        if (rawValue(d) == raw)
            return d;
    }
    return std::nullopt;
}

QFont display(const QString& text, qreal size)
{
    Q_UNUSED(text)
    qreal stepped = size;
    // The largest threshold is tested first, as each test also holds for all larger sizes. A size
    // of 40 gives 22, and 18 stays 18.
    if (size >= 44)
        stepped = 28;
    else if (size >= 36)
        stepped = 22;
    else if (size >= 28)
        stepped = 20;
    else if (size >= 22)
        stepped = 17;
    return system(stepped, Weight::semibold);
}

bool hasDigits(const QString& text)
{
    // UCS-4 joins surrogate pairs, so digits beyond the basic plane count too. Decimal digits of
    // any script match; fractions and Roman numerals have other categories.
    for (char32_t c : text.toUcs4()) {
        if (QChar::category(c) == QChar::Number_DecimalDigit)
            return true;
    }
    return false;
}

bool isRightToLeft(const QString& text)
{
    for (char32_t c : text.toUcs4()) {
        // The range runs from the Hebrew block to the end of Arabic Extended-A. One such character
        // marks the whole text.
        if (c >= 0x0590 && c <= 0x08FF)
            return true;
    }
    return false;
}

OverlineText overlineText(const QString& text, const OMColor& color)
{
    OverlineText result;
    result.color = color;
    result.font = overline();
    // These scripts have no capitals, and added spacing would pull joined Arabic letters apart.
    if (isRightToLeft(text)) {
        result.text = text;
        result.kerning = 0;
    } else {
        result.text = text.toUpper();
        result.kerning = 0.9;
        // This changes the copy in `result`, not the shared font that overline() returns.
        result.font.setLetterSpacing(QFont::AbsoluteSpacing, result.kerning);
    }
    return result;
}

QString fontsFolder()
{
    const QString fromEnv = qEnvironmentVariable("OMBREL_RESOURCES");
    // The environment's folder wins without a test that it exists; the later candidates are used
    // only if they are directories.
    if (!fromEnv.isEmpty())
        return QDir(fromEnv).filePath(QStringLiteral("Fonts"));
    const QString installed = QDir(QCoreApplication::applicationDirPath())
                                  .filePath(QStringLiteral("../share/ombrel-capture/Fonts"));
    if (QFileInfo(installed).isDir())
        return QDir::cleanPath(installed);
#ifdef OMBREL_SOURCE_DIR
    const QString source = QStringLiteral(OMBREL_SOURCE_DIR "/resources/Fonts");
    if (QFileInfo(source).isDir())
        return source;
#endif
    // Listing this path finds no files, so registerFontsIn() returns an empty list.
    return QStringLiteral("/nonexistent");
}

QStringList registerFontsIn(const QString& folder)
{
    QStringList registered;
    // Sorting by name makes the registration order the same on every run.
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString ext = entry.suffix().toLower();
        if (ext != QLatin1String("ttf") && ext != QLatin1String("otf"))
            continue;
        // addApplicationFont gives -1 for a file it cannot load, which is then left out of the
        // result.
        if (QFontDatabase::addApplicationFont(entry.absoluteFilePath()) >= 0)
            registered << entry.fileName();
    }
    return registered;
}

void registerFonts()
{
    if (g_registered)
        return;
    g_registered = true; // set first: a failure is never retried
    registerFontsIn(fontsFolder());
}

QFont brandName(const QString& text, qreal size)
{
    registerFonts();
    // Text with digits or right-to-left letters skips the display faces and is set in the system
    // face at 0.82 of the size: 40 gives 32.8, rounded to 33 px.
    if (!hasDigits(text) && !isRightToLeft(text)) {
        const QStringList families = QFontDatabase::families();
        // The first face found wins; with none installed, the light system face is used at full
        // size.
        for (const QString& face : {QStringLiteral("Italiana-Regular"), QStringLiteral("Italiana"),
                 QStringLiteral("Didot")}) {
            if (families.contains(face, Qt::CaseInsensitive)) {
                QFont font(face);
                font.setPixelSize(std::max(1, qRound(size)));
                return font;
            }
        }
        return system(size, Weight::light);
    }
    return system(0.82 * size, Weight::medium);
}

} // namespace ombrel::OMType
