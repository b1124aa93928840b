/*
 * Turns a shortcut into two forms: a written text for the cap and a series of words for its
 * tooltip and accessible name. keys() builds the written text from a key and its modifier flags.
 * The constructor shows the text it is given unchanged and passes it through spoken(), which takes
 * off the written modifiers, names the known glyphs and joins the words with "+".
 */
#include "kit/OMKeyCap.h"

#include "kit/KitAccessibility.h"
#include "kit/OMLabel.h"
#include "kit/OMType.h"

#include <QCoreApplication>

#include <array>
#include <utility>

namespace ombrel {

namespace OMKeyCapWords {

QString word(const char* english)
{
    return QCoreApplication::translate("family", english);
}

// The modifiers as a shortcut text writes them, in their fixed order.
struct Modifier {
    Qt::KeyboardModifier flag;
    const char* written; // "Ctrl+"
    const char* name; // "Ctrl"
};
// keys() writes the modifiers in the order of this table, whatever the order of the flags.
// spoken() matches the same written forms, so the two stay in step through it.
constexpr std::array<Modifier, 4> modifiers {{
    {Qt::MetaModifier, "Super+", "Super"},
    {Qt::AltModifier, "Alt+", "Alt"},
    {Qt::ShiftModifier, "Shift+", "Shift"},
    {Qt::ControlModifier, "Ctrl+", "Ctrl"},
}};

// Key glyphs and their names; the Mac's modifier glyphs name the keys that stand for them here.
const char* glyphName(char32_t glyph)
{
    switch (glyph) {
    case U'\u2303':
        return "Super";
    case U'\u2325':
        return "Alt";
    case U'\u21E7':
        return "Shift";
    case U'\u2318':
        return "Ctrl";
    case U'\u23CE':
    case U'\u21A9':
        return "Return";
    case U'\u232B':
        return "Backspace";
    case U'\u238B':
        return "Escape";
    case U'\u2423':
        return "Space";
    case U'\u21E5':
        return "Tab";
    default:
        // Null tells spoken() to keep the character as part of the key's own text.
        return nullptr;
    }
}

} // namespace OMKeyCapWords

OMKeyCap::OMKeyCap(const QString& key, QWidget* parent)
    : OMPill(key, OMType::system(11, OMType::Weight::medium), 6, 5, parent)
{
    // The static initialiser runs once, at the first key cap, as the role is registered for the
    // class name and not for each widget.
    static const bool role = [] {
        kit::setAccessibleRole("ombrel::OMKeyCap", QAccessible::StaticText);
        return true;
    }();
    Q_UNUSED(role);
    label()->setColor(OM::text2());
    setAccessibleName(spoken(key));
    setToolTip(spoken(key));
}

QString OMKeyCap::keys(const QString& key, Qt::KeyboardModifiers flags)
{
    QString text;
    for (const auto& modifier : OMKeyCapWords::modifiers)
        if (flags.testFlag(modifier.flag))
            text += QLatin1String(modifier.written);
    // Upper-casing would leave a space blank, so it is written out as a word.
    if (key == QLatin1String(" "))
        text += QStringLiteral("Space");
    else
        text += key.toUpper();
    return text;
}

QString OMKeyCap::spoken(const QString& key)
{
    using namespace OMKeyCapWords;
    QStringList words;
    QString rest = key;
    // Written modifiers lead the text.
    for (bool found = true; found;) {
        // Passes repeat until one finds nothing, so modifiers are recognised in any order:
        // "Ctrl+Shift+K" loses "Ctrl+" in the first pass and "Shift+" in the second, leaving "K".
        found = false;
        for (const auto& modifier : modifiers) {
            const QLatin1String written(modifier.written);
            // Something must remain after the modifier, so a text of just "Ctrl+" is not taken
            // apart, while "Ctrl++" gives Ctrl and the key "+".
            if (rest.startsWith(written) && rest.size() > written.size()) {
                words << word(modifier.name);
                rest = rest.mid(written.size());
                found = true;
            }
        }
    }
    QString others;
    // Walks whole code points, so a character outside the basic plane is not split in two.
    // Characters without a name gather into a single word placed after the named ones: "F5" stays
    // together.
    for (const char32_t glyph : rest.toUcs4()) {
        if (const char* name = glyphName(glyph))
            words << word(name);
        else
            others += QString::fromUcs4(&glyph, 1);
    }
    if (!others.isEmpty()) {
        if (others == QLatin1String(" ") || others == QLatin1String("Space"))
            words << word("Space");
        else
            words << others.toUpper();
    }
    // Written as Linux writes key combinations, with "+".
    return words.join(QLatin1Char('+'));
}

KitSurface OMKeyCap::surface() const
{
    // The pill's remaining surface settings are kept; only fill and border are replaced.
    KitSurface surface = OMPill::surface();
    surface.fill = OM::fill();
    surface.border = OM::line2();
    surface.borderWidth = 1;
    return surface;
}

} // namespace ombrel
