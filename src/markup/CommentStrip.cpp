/*
 * Turns a markup's page links, comment and, in the list look, box notes into paragraphs, and sizes
 * the strip that shows them. layout() first asks fontSize() for a size, then builds the paragraphs
 * at that size and measures the resulting document. With the automatic setting, fontSize() itself
 * builds and measures trial strips through paragraphs() and stripHeight(). Text sizes, indents and
 * margins all scale with the font size, so paragraphs made for one size can't be reused at
 * another.
 */
#include "markup/CommentStrip.h"

#include <QTextOption>

#include <cmath>

namespace ombrel::commentstrip {

namespace {

// A sixtieth of the kept width, but at least 22: a width of 2400 gives 40, while 1200 would give
// 20 and is raised to 22.
qreal baseSize(const Markup& markup)
{
    return std::max(markup.keptRect().width() / 60, 22.0);
}

// Laid-out height of the strip at `size`, margins included; 0 for an empty strip.
qreal stripHeight(
    const Markup& markup, const std::vector<marktext::Paragraph>& paragraphs, qreal size)
{
    if (paragraphs.empty())
        return 0;
    // layout() repeats this margin and width calculation; the two must agree, or the height tested
    // against the limit differs from the final one.
    const qreal margin = 0.7 * size;
    const auto doc = marktext::document(paragraphs, markup.keptRect().width() - 2 * margin);
    return marktext::height(*doc) + 2 * margin;
}

} // namespace

std::vector<marktext::Paragraph> paragraphs(const Markup& markup, qreal size, NoteLook look)
{
    std::vector<marktext::Paragraph> result;
    const QColor white(Qt::white);

    QTextBlockFormat pageBlock;
    pageBlock.setBottomMargin(0.3 * size);
    const auto pageFormat = marktext::format(
        MarkStyle::font(0.85 * size, QFont::Medium), QColor::fromRgbF(1, 1, 1, 0.85f));
    for (const auto& link : markup.links) {
        if (link.included && !link.url.isEmpty())
            result.push_back({{{QStringLiteral("Page: ") + link.url, pageFormat}}, pageBlock});
    }

    // A comment of only whitespace adds no paragraph, but blank lines inside a comment are kept as
    // empty paragraphs.
    const QString comment = markup.comment.trimmed();
    if (!comment.isEmpty()) {
        QTextBlockFormat block;
        block.setIndent(0);
        block.setTabPositions({QTextOption::Tab(0, QTextOption::LeftTab)});
        block.setBottomMargin(0.3 * size);
        const auto words = marktext::format(MarkStyle::font(size, QFont::Medium), white);
        // The comment's own line breaks stay paragraph breaks.
        for (const QString& line : comment.split(QLatin1Char('\n')))
            result.push_back({{{line, words}}, block});
    }

    if (look == NoteLook::list) {
        QTextBlockFormat block;
        // A hanging paragraph: the number at the left edge, the words and their wrapped lines
        // from 1.8 sizes in.
        block.setLeftMargin(1.8 * size);
        block.setTextIndent(-1.8 * size);
        block.setTabPositions({QTextOption::Tab(1.8 * size, QTextOption::LeftTab)});
        block.setBottomMargin(0.3 * size);
        const auto number = marktext::format(MarkStyle::font(size, QFont::Black), white);
        const auto words = marktext::format(MarkStyle::font(size, QFont::Medium), white);
        for (int i = 0; i < int(markup.boxes.size()); ++i) {
            const auto& box = markup.boxes[size_t(i)];
            if (box.hides)
                continue;
            const QString note = box.note.trimmed();
            QString text;
            if (box.element && !note.isEmpty())
                text = *box.element + QStringLiteral(": ") + note;
            else if (box.element)
                text = *box.element;
            else if (!note.isEmpty())
                text = note;
            else
                continue;
            // The number is looked up by the box's index in the markup, not counted from the lines
            // listed, so skipped boxes don't shift the index passed.
            result.push_back(
                {{{QString::number(markup.number(i)) + QLatin1Char('\t'), number}, {text, words}},
                    block});
        }
    }
    return result;
}

qreal fontSize(const Markup& markup)
{
    const qreal base = baseSize(markup);
    if (!MarkStyle::isAuto())
        return base * MarkStyle::sizeScale();
    const NoteLook look = NoteLook::current();
    // For a kept area of 2400 x 1000 the base is 40 and the limit max(340, 120) = 340; on a very
    // flat picture the three base sizes win.
    const qreal limit = std::max(0.34 * markup.keptRect().height(), 3 * base);
    for (qreal step : {1.0, 0.9, 0.8, 0.7}) {
        const qreal candidate = base * step;
        const auto text = paragraphs(markup, candidate, look);
        if (text.empty() || stripHeight(markup, text, candidate) <= limit)
            return candidate;
    }
    // The last resort is not measured, so a long comment can still exceed the limit.
    return 0.62 * base;
}

Layout layout(const Markup& markup)
{
    Layout result;
    result.fontSize = fontSize(markup);
    const auto text = paragraphs(markup, result.fontSize, NoteLook::current());
    // Without text the height stays 0 and the document null, though fontSize is already set.
    if (text.empty())
        return result;
    const qreal margin = 0.7 * result.fontSize;
    result.text = marktext::document(text, markup.keptRect().width() - 2 * margin);
    result.height = marktext::height(*result.text) + 2 * margin;
    return result;
}

} // namespace ombrel::commentstrip
