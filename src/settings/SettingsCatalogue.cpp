/*
 * Holds the fixed texts of the settings pages and the rules for finding a page or a row. The
 * getters of a section index one table by enum value, and named() goes through the same getters to
 * find a section by text. In a search, matches() splits the query with words() and looks for each
 * piece in the row's joined text.
 */
#include "settings/SettingsCatalogue.h"

#include <QRegularExpression>

namespace ombrel {

namespace SettingsCatalogue {

// Rows are picked by SettingsSection::Value used as an index, so the table must follow the order
// of the enum.
struct SectionTexts {
    const char* caseName;
    const char* title;
    const char* subtitle;
    const char* symbol;
};

constexpr std::array<SectionTexts, 7> sectionTexts {{
    {"general", "General", "Starting up, the shutter, and how the floating buttons sit.",
        "gearshape"},
    {"capture", "Capture", "How the camera works and what goes into each picture.", "camera"},
    {"editor", "Editor", "How your marks and comments look on the picture.", "pencil.line"},
    {"send", "Send", "What happens when your picture goes to a chat.", "paperplane"},
    {"shortcuts", "Shortcuts", "Keys for capturing from anywhere, and for the editor.", "keyboard"},
    {"account", "Account & Ombrel Bar", "One sign-in for every Ombrel app, and the Ombrel Bar.",
        "person.crop.circle"},
    {"about", "About", "The version, what's new, and where to find help.", "info.circle"},
}};

} // namespace SettingsCatalogue

std::optional<SettingsSection> SettingsSection::fromRawValue(int raw)
{
    // Without this test a number such as 7 would make a section whose getters read past the end of
    // the table.
    if (raw < 0 || raw >= int(allCases.size()))
        return std::nullopt;
    return SettingsSection(Value(raw));
}

std::optional<SettingsSection> SettingsSection::named(const std::optional<QString>& name)
{
    if (!name)
        return std::nullopt;
    const QString wanted = name->toLower();
    if (wanted.isEmpty())
        return std::nullopt;
    for (Value value : allCases) {
        const SettingsSection section(value);
        // The case name is compared as it stands because the wanted text is already lower case; a
        // case name with a capital letter in the table would never be found.
        if (section.caseName() == wanted || section.title().toLower() == wanted)
            return section;
    }
    return std::nullopt;
}

QString SettingsSection::caseName() const
{
    return QString::fromLatin1(SettingsCatalogue::sectionTexts[size_t(m_value)].caseName);
}

QString SettingsSection::title() const
{
    return QString::fromUtf8(SettingsCatalogue::sectionTexts[size_t(m_value)].title);
}

QString SettingsSection::subtitle() const
{
    return QString::fromUtf8(SettingsCatalogue::sectionTexts[size_t(m_value)].subtitle);
}

QString SettingsSection::symbol() const
{
    return QString::fromLatin1(SettingsCatalogue::sectionTexts[size_t(m_value)].symbol);
}

QStringList SettingsSearch::words(const QString& query)
{
    // The Unicode option lets \s match separators beyond ASCII, such as a no-break space. "Mini,
    // Panel" gives "mini" and "panel".
    static const QRegularExpression separators(
        QStringLiteral("[\\s,]+"), QRegularExpression::UseUnicodePropertiesOption);
    return query.toLower().split(separators, Qt::SkipEmptyParts);
}

bool SettingsSearch::matches(const QString& query, const QStringList& rowWords)
{
    const QStringList wanted = words(query);
    if (wanted.isEmpty())
        return true;
    // The joining space keeps a word from matching across the end of the title and the start of
    // the detail. Parts of words count, so "shut" finds "Shutter".
    const QString text = rowWords.join(QLatin1Char(' ')).toLower();
    for (const QString& word : wanted)
        if (!text.contains(word))
            return false;
    return true;
}

} // namespace ombrel
