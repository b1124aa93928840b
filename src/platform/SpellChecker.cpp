#include "platform/SpellChecker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <map>
#include <memory>
#include <mutex>

#include <hunspell.hxx>

namespace ombrel {

namespace spellchecker_detail {

struct Dictionaries {
    std::mutex mutex;
    std::map<QString, std::unique_ptr<Hunspell>> open;
    std::optional<QStringList> languages;

    // Under `mutex`.
    Hunspell* dictionary(const QString& language)
    {
        auto found = open.find(language);
        if (found != open.end())
            return found->second.get();
        const QString base = SpellChecker::dictionaryFolder() + QLatin1Char('/') + language;
        const QString aff = base + QStringLiteral(".aff");
        const QString dic = base + QStringLiteral(".dic");
        std::unique_ptr<Hunspell> made;
        if (QFileInfo::exists(aff) && QFileInfo::exists(dic))
            made = std::make_unique<Hunspell>(
                QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
        Hunspell* result = made.get();
        open.emplace(language, std::move(made));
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
    while (start > 0 && !text[start - 1].isSpace())
        --start;
    while (end < text.size() && !text[end].isSpace())
        ++end;
    const QStringView run = QStringView(text).mid(start, end - start);
    return run.contains(QLatin1String("://")) || run.contains(QLatin1Char('@'))
        || run.startsWith(QLatin1String("www."));
}

} // namespace spellchecker_detail

QString SpellChecker::dictionaryFolder()
{
    return QStringLiteral("/usr/share/hunspell");
}

QStringList SpellChecker::availableLanguages()
{
    auto& shared = spellchecker_detail::dictionaries();
    std::lock_guard lock(shared.mutex);
    if (!shared.languages) {
        QStringList languages;
        const QDir folder(dictionaryFolder());
        for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("*.dic")}, QDir::Files))
            if (folder.exists(file.completeBaseName() + QStringLiteral(".aff")))
                languages << file.completeBaseName();
        languages.sort();
        shared.languages = languages;
    }
    return *shared.languages;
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
    for (const QString& prefix : {own.section(QLatin1Char('_'), 0, 0), QStringLiteral("en")})
        for (const QString& language : available)
            if (language == prefix || language.startsWith(prefix + QLatin1Char('_')))
                return language;
    return available.first();
}

std::optional<SpellChecker::Range> SpellChecker::checkSpelling(
    const QString& text, qsizetype from, const QString& language)
{
    using namespace spellchecker_detail;
    auto& shared = dictionaries();
    std::lock_guard lock(shared.mutex);
    Hunspell* dictionary = shared.dictionary(language);
    if (!dictionary)
        return std::nullopt;
    qsizetype at = std::clamp<qsizetype>(from, 0, text.size());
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
                ++at;
            } else {
                break;
            }
        }
        if (digits || inAddress(text, start, at))
            continue;
        const QString word = text.mid(start, at - start);
        if (!dictionary->spell(encoded(*dictionary, word)))
            return Range {start, at - start};
    }
    return std::nullopt;
}

QStringList SpellChecker::guesses(const QString& word, const QString& language)
{
    auto& shared = spellchecker_detail::dictionaries();
    std::lock_guard lock(shared.mutex);
    Hunspell* dictionary = shared.dictionary(language);
    QStringList result;
    if (!dictionary)
        return result;
    for (const std::string& guess :
        dictionary->suggest(spellchecker_detail::encoded(*dictionary, word)))
        result << spellchecker_detail::decoded(*dictionary, guess);
    return result;
}

} // namespace ombrel
