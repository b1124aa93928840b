/*
 * Finds the installed hunspell dictionaries, picks a default language and passes spelling queries
 * to the language module. A language name doubles as its dictionary's file name without the
 * suffix, so the names listed here can be given straight back to the two queries. With an empty
 * language or no module, those queries answer with nothing.
 */
#include "platform/SpellChecker.h"

#include "modules/language/LanguageModule.h"
#include "platform/Modules.h"

#include <QDir>
#include <QLocale>

#include <mutex>

namespace ombrel {

namespace spellchecker_detail {

QString dictionaryPath(const QString& language)
{
    return SpellChecker::dictionaryFolder() + QLatin1Char('/') + language;
}

} // namespace spellchecker_detail

QString SpellChecker::dictionaryFolder()
{
    return QStringLiteral("/usr/share/hunspell");
}

QStringList SpellChecker::availableLanguages()
{
    static std::mutex mutex;
    // Filled by the first call and kept, even when empty, so dictionaries installed later go
    // unseen until a restart. The lock covers both the filling and the copy returned.
    static std::optional<QStringList> found;
    std::lock_guard lock(mutex);
    if (!found) {
        QStringList languages;
        const QDir folder(dictionaryFolder());
        // Both halves are needed: en_GB.dic counts only beside en_GB.aff.
        for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("*.dic")}, QDir::Files))
            if (folder.exists(file.completeBaseName() + QStringLiteral(".aff")))
                languages << file.completeBaseName();
        languages.sort();
        found = languages;
    }
    return *found;
}

QString SpellChecker::language()
{
    const QStringList available = availableLanguages();
    if (available.isEmpty())
        return {};
    const QLocale system = QLocale::system();
    const QString own = system.language() == QLocale::C ? QStringLiteral("en_US") : system.name();
    if (available.contains(own))
        return own;
    // With fr_CA as the user's own and en_GB, en_US and fr_FR installed, "fr" finds fr_FR; without
    // that one, "en" finds en_GB, the first in sorted order. The underscore keeps "fi" from
    // matching fil_PH.
    for (const QString& prefix : {own.section(QLatin1Char('_'), 0, 0), QStringLiteral("en")})
        for (const QString& language : available)
            if (language == prefix || language.startsWith(prefix + QLatin1Char('_')))
                return language;
    return available.first();
}

std::optional<SpellChecker::Range> SpellChecker::checkSpelling(
    const QString& text, qsizetype from, const QString& language)
{
    const auto* module = modules::table<modules::LanguageModule>();
    if (!module || language.isEmpty())
        return std::nullopt;
    return module->checkSpelling(text, from, spellchecker_detail::dictionaryPath(language));
}

QStringList SpellChecker::guesses(const QString& word, const QString& language)
{
    const auto* module = modules::table<modules::LanguageModule>();
    if (!module || language.isEmpty())
        return {};
    return module->guesses(word, spellchecker_detail::dictionaryPath(language));
}

} // namespace ombrel
