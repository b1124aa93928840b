#pragma once

#include "platform/SpellChecker.h"

#include <cstddef>

namespace ombrel::modules {

// Hunspell and exttextcat: spelling and telling a text's language, what `SpellChecker` and
// `LanguageRecognizer` do, loaded on their first use.
struct LanguageModule {
    static constexpr const char* moduleName = "ombrel-language";
    static constexpr const char* entryName = "ombrel_language_table";

    std::size_t size = sizeof(LanguageModule);
    // `dictionary`: the path of a dictionary's two files without their ".aff" and ".dic".
    std::optional<SpellChecker::Range> (*checkSpelling)(
        const QString& text, qsizetype from, const QString& dictionary)
        = nullptr;
    QStringList (*guesses)(const QString& word, const QString& dictionary) = nullptr;
    std::optional<QString> (*dominantLanguage)(const QString& text) = nullptr;
};

} // namespace ombrel::modules

// Inside the module.
namespace ombrel::language {

std::optional<SpellChecker::Range> checkSpelling(
    const QString& text, qsizetype from, const QString& dictionary);
QStringList guesses(const QString& word, const QString& dictionary);
std::optional<QString> dominantLanguage(const QString& text);

} // namespace ombrel::language
