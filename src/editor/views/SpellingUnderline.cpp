/*
 * Walks each text block from one misspelled range to the next and underlines it. The language is
 * read once, at construction.
 */
#include "editor/views/SpellingUnderline.h"

#include "platform/SpellChecker.h"

#include <QColor>
#include <QTextCharFormat>

namespace ombrel {

SpellingUnderline::SpellingUnderline(QTextDocument* document)
    : QSyntaxHighlighter(document)
    , m_language(SpellChecker::language())
{
}

void SpellingUnderline::highlightBlock(const QString& text)
{
    if (m_language.isEmpty() || text.isEmpty())
        return;
    QTextCharFormat wrong;
    wrong.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    wrong.setUnderlineColor(QColor(220, 50, 47));
    qsizetype from = 0;
    while (from < text.size()) {
        const std::optional<SpellChecker::Range> range
            = SpellChecker::checkSpelling(text, from, m_language);
        // A range that is empty or lies behind the search position would keep the loop from
        // advancing, so it ends the search.
        if (!range || range->length <= 0 || range->location < from)
            break;
        setFormat(int(range->location), int(range->length), wrong);
        from = range->location + range->length;
    }
}

} // namespace ombrel
