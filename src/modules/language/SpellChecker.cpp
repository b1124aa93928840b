/*
 * Finds misspelled words in a text and suggests replacements for a word, using Hunspell. Both
 * entry points lock one shared set of dictionaries, open the one asked for or reuse it, and keep
 * the lock while they use it, so calls from several threads take turns. Words are converted to the
 * dictionary's encoding on the way in, and suggestions back to QString on the way out.
 */
#include "modules/language/LanguageModule.h"

#include <QFile>
#include <QFileInfo>

#include <map>
#include <memory>
#include <mutex>

#include <hunspell.hxx>

namespace ombrel::language {

namespace spellchecker_detail {

struct Dictionaries {
    std::mutex mutex;
    // Keyed by the path without its suffix. A null value marks a dictionary whose files were
    // missing, so later calls don't look on disk again.
    std::map<QString, std::unique_ptr<Hunspell>> open;

    // Under `mutex`.
    Hunspell* dictionary(const QString& base)
    {
        auto found = open.find(base);
        if (found != open.end())
            return found->second.get();
        const QString aff = base + QStringLiteral(".aff");
        const QString dic = base + QStringLiteral(".dic");
        std::unique_ptr<Hunspell> made;
        if (QFileInfo::exists(aff) && QFileInfo::exists(dic))
            made = std::make_unique<Hunspell>(
                QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
        // Taken before the move, which leaves `made` null; the map owns the object from then on.
        Hunspell* result = made.get();
        open.emplace(base, std::move(made));
        return result;
    }
};

Dictionaries& dictionaries()
{
    static auto* shared = new Dictionaries; // kept for the life of the program
    return *shared;
}

bool isLatin1(Hunspell& dictionary)
{
    const std::string encoding = dictionary.get_dict_encoding();
    return encoding == "ISO8859-1" || encoding == "ISO-8859-1";
}

std::string encoded(Hunspell& dictionary, const QString& text)
{
    return isLatin1(dictionary) ? text.toLatin1().toStdString() : text.toUtf8().toStdString();
}

QString decoded(Hunspell& dictionary, const std::string& text)
{
    return isLatin1(dictionary) ? QString::fromLatin1(text.data(), qsizetype(text.size()))
                                : QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark();
}

bool isApostrophe(QChar c)
{
    return c == QLatin1Char('\'') || c == QChar(0x2019);
}

// Whether the run of non-space text around [start, end) is a web or e-mail address.
bool inAddress(const QString& text, qsizetype start, qsizetype end)
{
    // Widens to the nearest spaces, since a word alone doesn't show its address: for "home" in
    // "ask me@home now" the run is "me@home".
    while (start > 0 && !text[start - 1].isSpace())
        --start;
    while (end < text.size() && !text[end].isSpace())
        ++end;
    const QStringView run = QStringView(text).mid(start, end - start);
    return run.contains(QLatin1String("://")) || run.contains(QLatin1Char('@'))
        || run.startsWith(QLatin1String("www."));
}

} // namespace spellchecker_detail

std::optional<SpellChecker::Range> checkSpelling(
    const QString& text, qsizetype from, const QString& dictionaryPath)
{
    using namespace spellchecker_detail;
    auto& shared = dictionaries();
    std::lock_guard lock(shared.mutex);
    Hunspell* dictionary = shared.dictionary(dictionaryPath);
    // Nothing is returned both when no word is wrong and when the dictionary's files are missing.
    if (!dictionary)
        return std::nullopt;
    qsizetype at = std::clamp<qsizetype>(from, 0, text.size());
    // A start inside a word moves back to its first letter: 3 in "hello" becomes 0, so "lo" isn't
    // checked as a word.
    while (at > 0 && at < text.size() && isWordCharacter(text[at]) && isWordCharacter(text[at - 1]))
        --at;
    while (at < text.size()) {
        if (!isWordCharacter(text[at])) {
            ++at;
            continue;
        }
        const qsizetype start = at;
        bool digits = false;
        while (at < text.size()) {
            if (isWordCharacter(text[at])) {
                digits = digits || text[at].isDigit();
                ++at;
            } else if (isApostrophe(text[at]) && at + 1 < text.size()
                && isWordCharacter(text[at + 1])) {
                // An apostrophe joins only with a word character after it: "don't" is one word,
                // while "dogs'" ends at the s.
                ++at;
            } else {
                break;
            }
        }
        // `at` is already past the word here, so skipping it still moves the outer loop on.
        if (digits || inAddress(text, start, at))
            continue;
        const QString word = text.mid(start, at - start);
        if (!dictionary->spell(encoded(*dictionary, word)))
            return SpellChecker::Range {start, at - start};
    }
    return std::nullopt;
}

QStringList guesses(const QString& word, const QString& dictionaryPath)
{
    auto& shared = spellchecker_detail::dictionaries();
    std::lock_guard lock(shared.mutex);
    Hunspell* dictionary = shared.dictionary(dictionaryPath);
    QStringList result;
    if (!dictionary)
        return result;
    for (const std::string& guess :
        dictionary->suggest(spellchecker_detail::encoded(*dictionary, word)))
        result << spellchecker_detail::decoded(*dictionary, guess);
    return result;
}

} // namespace ombrel::language
