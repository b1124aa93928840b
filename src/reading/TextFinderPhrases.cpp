/*
 * Finds places in recognised text: where a typed phrase occurs and where private text stands,
 * first as character ranges and then as picture boxes. Phrases are matched by comparing runs of
 * lower-cased letters and digits, private text by a fixed list of regular expressions plus the
 * link detector. Both paths end in `rect`, which turns a range into a box, so ranges must stay in
 * UTF-16 units of the unchanged line text. The word set and the compiled patterns are built on
 * first use and shared read-only afterwards.
 */
#include "reading/TextFinder.h"

#include "platform/LinkDetector.h"

#include <QRegularExpression>

namespace ombrel {

namespace textfinderphrases_detail {

// One letter or digit of a text: where it is (in UTF-16 units) and its lower-case code point.
struct Significant {
    qsizetype from = 0;
    qsizetype length = 0;
    char32_t lower = 0;
};

// Reduces a text to what phrase matching compares, keeping each character's original position so
// that a match can be mapped back. Lower-casing goes code point by code point, so it can't shift
// the positions.
std::vector<Significant> significant(QStringView text)
{
    std::vector<Significant> found;
    qsizetype i = 0;
    while (i < text.size()) {
        char32_t code = text[i].unicode();
        qsizetype length = 1;
        // A surrogate pair is read as one code point of length 2. An unpaired surrogate stays a
        // single unit, is no letter or digit, and is skipped.
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            length = 2;
        }
        if (QChar::isLetterOrNumber(code))
            found.push_back({i, length, QChar::toLower(code)});
        i += length;
    }
    return found;
}

// Lower-cases the phrase because the filler words are stored in lower case and compared exactly.
// Punctuation stays attached to its word here; `ranges` drops it later.
QStringList words(const QString& phrase)
{
    static const QRegularExpression space(
        QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return phrase.toLower().split(space, Qt::SkipEmptyParts);
}

// The private-text patterns, in the order they are applied; all ignore case.
const std::vector<QRegularExpression>& privatePatterns()
{
    static const std::vector<QRegularExpression> patterns = [] {
        const QStringList sources {
            // e-mail address
            QStringLiteral("[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}"),
            // card-like number: 13 to 19 digits, single spaces or hyphens allowed between them
            QStringLiteral("\\b(?:\\d[ -]?){12,18}\\d\\b"),
            // a secret written after its keyword, keyword and sign included
            QStringLiteral(
                "\\b(?:password|passcode|secret|token|pin|api[ _-]?key)\\s*[:=]\\s*\\S+"),
            // access tokens of well-known services: payment secret, publishable and restricted
            // keys; code-hosting personal and app tokens; team-chat tokens; cloud access key
            // identifiers; the encoded header of a JSON web token
            QStringLiteral("\\b(?:sk_|pk_|rk_|ghp_|ghs_|xox[abps]-|AKIA|eyJ)[A-Z0-9_-]{12,}"),
            // a long token-like run holding both letters and digits
            QStringLiteral("\\b(?=[A-Z0-9_-]*\\d)(?=[A-Z0-9_-]*[A-Z])[A-Z0-9_-]{24,}\\b"),
        };
        std::vector<QRegularExpression> compiled;
        // The sources spell letters as A-Z, so they depend on the case option to match lower case
        // too. The Unicode option widens \d, \s and \b beyond ASCII. As an example of the keyword
        // pattern, "PIN = 4821 ok" gives the range {0, 10}, ending at the next space.
        for (const QString& source : sources)
            compiled.emplace_back(source,
                QRegularExpression::CaseInsensitiveOption
                    | QRegularExpression::UseUnicodePropertiesOption);
        return compiled;
    }();
    return patterns;
}

} // namespace textfinderphrases_detail

const QSet<QString>& TextFinder::fillerWords()
{
    static const QSet<QString> words {
        QStringLiteral("a"),
        QStringLiteral("an"),
        QStringLiteral("the"),
        QStringLiteral("button"),
        QStringLiteral("btn"),
        QStringLiteral("link"),
        QStringLiteral("field"),
        QStringLiteral("box"),
        QStringLiteral("icon"),
        QStringLiteral("menu"),
        QStringLiteral("tab"),
        QStringLiteral("text"),
        QStringLiteral("label"),
    };
    return words;
}

// Slides the needle's letters and digits over those of the text. "log in" becomes l-o-g-i-n and
// matches "Log-in now" as {0, 6}, hyphen included. Word boundaries don't count, so "in" is also
// found inside "login".
std::vector<TextFinder::Range> TextFinder::ranges(const QString& needle, const QString& text)
{
    namespace detail = textfinderphrases_detail;
    std::vector<char32_t> key;
    for (const auto& character : detail::significant(needle))
        key.push_back(character.lower);
    const std::vector<detail::Significant> haystack = detail::significant(text);
    std::vector<Range> found;
    // The empty-key test is needed for the loop to end: a needle such as "?" has no letters or
    // digits, would match everywhere and would advance `at` by zero.
    if (key.empty() || key.size() > haystack.size())
        return found;
    size_t at = 0;
    while (at + key.size() <= haystack.size()) {
        const bool matches = std::equal(key.begin(), key.end(), haystack.begin() + qsizetype(at),
            [](char32_t k, const detail::Significant& h) { return k == h.lower; });
        if (!matches) {
            ++at;
            continue;
        }
        const auto& first = haystack[at];
        const auto& last = haystack[at + key.size() - 1];
        found.push_back({first.from, last.from + last.length - first.from});
        // Continuing after the whole match keeps matches apart: "aa" in "aaaa" is found at 0 and
        // 2, not at 1.
        at += key.size();
    }
    return found;
}

std::vector<QRectF> TextFinder::find(
    const QString& phrase, const std::vector<Line>& lines, QSizeF imageSize)
{
    const QStringList all = textfinderphrases_detail::words(phrase);
    QStringList content;
    for (const QString& word : all) {
        if (!fillerWords().contains(word))
            content.append(word);
    }
    // "the Save button" is tried as "thesavebutton", then as "save". A phrase of filler words
    // alone has an empty second attempt, which is skipped. Joining without spaces loses nothing,
    // since `ranges` ignores them.
    for (const QStringList& attempt : {all, content}) {
        if (attempt.isEmpty())
            continue;
        const QString needle = attempt.join(QString());
        std::vector<QRectF> boxes;
        for (const Line& line : lines) {
            for (const Range& range : ranges(needle, line.text)) {
                if (const auto box = rect(range, line, imageSize))
                    boxes.push_back(*box);
            }
        }
        // The test is on boxes, not matches: when the whole phrase occurs but the recogniser gives
        // no box for it, the shorter phrase still gets its turn.
        if (!boxes.empty())
            return boxes;
    }
    return {};
}

// The same characters can be reported more than once: a 30-character run of letters and digits
// after "token:" matches both the keyword pattern and the long-run pattern. Callers must cope with
// overlapping ranges.
std::vector<TextFinder::Range> TextFinder::privateRanges(const QString& text)
{
    std::vector<Range> found;
    for (const QRegularExpression& pattern : textfinderphrases_detail::privatePatterns()) {
        if (!pattern.isValid())
            continue;
        auto matches = pattern.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            if (match.capturedLength() > 0)
                found.push_back({match.capturedStart(), match.capturedLength()});
        }
    }
    for (const LinkDetector::Match& link : LinkDetector::links(text))
        found.push_back({link.from, link.length});
    return found;
}

// Overlapping ranges give overlapping boxes, and a range without a box is left out, so the result
// can't be paired with the ranges by index.
std::vector<QRectF> TextFinder::privateAreas(const std::vector<Line>& lines, QSizeF imageSize)
{
    std::vector<QRectF> boxes;
    for (const Line& line : lines) {
        for (const Range& range : privateRanges(line.text)) {
            if (const auto box = rect(range, line, imageSize))
                boxes.push_back(*box);
        }
    }
    return boxes;
}

} // namespace ombrel
