/*
 * Turns the Western digits of a visible text into Arabic-Indic ones when the kit runs in Arabic,
 * and leaves alone those that belong to a name, a time, a path or an option. The text is split
 * into user-perceived characters, and one pass from left to right gathers number runs. The
 * neighbours of a run are looked at first, then the word around it, then the word before that. A
 * run is copied or converted as a whole, so a number never comes out in mixed digits.
 */
#include "kit/OMLanguage.h"

#include <QTextBoundaryFinder>

#include <vector>

namespace ombrel {

namespace {

// The text as user-perceived characters, so a digit with a combining mark or inside a keycap
// sequence is one character that is not an ASCII digit.
std::vector<QString> graphemes(const QString& text)
{
    // The finder also stops at the end of the text before it answers -1, so the last character is
    // not lost. Empty text gives an empty list.
    std::vector<QString> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype to = finder.position();
        out.push_back(text.mid(from, to - from));
        from = to;
    }
    return out;
}

bool isAsciiDigit(const QString& c)
{
    return c.size() == 1 && c[0] >= u'0' && c[0] <= u'9';
}

bool isAsciiLetter(const QString& c)
{
    if (c.size() != 1)
        return false;
    const char16_t u = c[0].unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

bool isJoiner(const QString& c)
{
    static const QString joiners = QStringLiteral("/_-~@#:\\");
    return c.size() == 1 && joiners.contains(c[0]);
}

bool isLetterOfAnyScript(const QString& c)
{
    return !c.isEmpty() && c[0].isLetter();
}

bool isSpace(const QString& c)
{
    return !c.isEmpty() && c[0].isSpace();
}

QString join(const std::vector<QString>& chars, size_t from, size_t to)
{
    QString s;
    for (size_t i = from; i < to; ++i)
        s += chars[i];
    return s;
}

} // namespace

QString OMLanguage::digits(const QString& text)
{
    if (!isArabic())
        return text;
    bool anyDigit = false;
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            anyDigit = true;
            break;
        }
    }
    if (!anyDigit)
        return text;

    const std::vector<QString> chars = graphemes(text);
    const size_t count = chars.size();
    QString out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < count) {
        if (!isAsciiDigit(chars[i])) {
            out += chars[i++];
            continue;
        }
        // The run: digits, with a single "." or "," inside it when a digit follows.
        size_t end = i + 1;
        while (end < count) {
            if (isAsciiDigit(chars[end])) {
                ++end;
            } else if ((chars[end] == u"." || chars[end] == u",") && end + 1 < count
                && isAsciiDigit(chars[end + 1])) {
                // Separator and digit are taken together: "1,234.5" is one run, while the full
                // stop in "room 3." has no digit after it, ends the run and is copied unchanged.
                end += 2;
            } else {
                break;
            }
        }

        bool keep = false;
        // One neighbour on either side is enough: in "10:30" the colon keeps both halves, and in
        // "H264" the letter keeps the number.
        if (i > 0 && (isAsciiLetter(chars[i - 1]) || isJoiner(chars[i - 1])))
            keep = true;
        if (end < count && (isAsciiLetter(chars[end]) || isJoiner(chars[end])))
            keep = true;
        // A file extension or a version: "file.2", "a.5".
        if (i >= 2 && chars[i - 1] == u"." && isLetterOfAnyScript(chars[i - 2]))
            keep = true;
        if (!keep) {
            // The characters beside the run do not tell everything: in "--width=800" the "=" is no
            // joiner, but the whole word starts with "--", so 800 stays as typed.
            size_t wordStart = i;
            while (wordStart > 0 && !isSpace(chars[wordStart - 1]))
                --wordStart;
            size_t wordEnd = i;
            while (wordEnd < count && !isSpace(chars[wordEnd]))
                ++wordEnd;
            const QString word = join(chars, wordStart, wordEnd);
            if (word.contains(u"://") || word.startsWith(u"www.") || word.startsWith(u"--"))
                keep = true;
            if (!keep) {
                // The value of a command option, as in "--width 800".
                size_t prevEnd = wordStart;
                while (prevEnd > 0 && isSpace(chars[prevEnd - 1]))
                    --prevEnd;
                // With no earlier word both ends stay at 0, and the option test below is skipped.
                size_t prevStart = prevEnd;
                while (prevStart > 0 && !isSpace(chars[prevStart - 1]))
                    --prevStart;
                if (prevEnd > prevStart && join(chars, prevStart, prevEnd).startsWith(u"--"))
                    keep = true;
            }
        }

        if (keep) {
            out += join(chars, i, end);
            i = end;
            continue;
        }
        for (size_t k = i; k < end; ++k) {
            const QChar c = chars[k][0];
            if (c == u'.')
                out += QChar(0x066B);
            else if (c == u',')
                out += QChar(0x066C);
            else
                out += QChar(char16_t(0x0660 + (c.unicode() - u'0')));
        }
        i = end;
        // The percent sign follows its number only when that was converted; after a kept run it is
        // copied as it stands.
        if (i < count && chars[i] == u"%") {
            out += QChar(0x066A);
            ++i;
        }
    }
    return out;
}

} // namespace ombrel
