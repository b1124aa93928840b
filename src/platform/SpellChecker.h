#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace ombrel {

// Spelling through hunspell and the dictionaries installed on this computer. Any thread.
class SpellChecker {
public:
    // A stretch of a text, in UTF-16 positions.
    struct Range {
        qsizetype location = 0;
        qsizetype length = 0;
        bool operator==(const Range&) const = default;
    };

    // The languages of the installed dictionaries ("en_GB", "en_US", ...), sorted.
    static QStringList availableLanguages();
    // The language checked unless another is chosen: the user's own when it is installed, else
    // another country's form of it, else English, else the first installed; empty with none.
    static QString language();
    // The first misspelled word that begins at or after `from` (a position inside a word counts
    // from that word's start), or none. Words with digits, and web and e-mail addresses, are
    // not checked.
    static std::optional<Range> checkSpelling(
        const QString& text, qsizetype from, const QString& language);
    // Spellings the dictionary suggests for `word`, best first.
    static QStringList guesses(const QString& word, const QString& language);

    // The folder the dictionaries are read from.
    static QString dictionaryFolder();
};

} // namespace ombrel
