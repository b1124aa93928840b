/*
 * Builds a QTextDocument from styled paragraphs, measures it and paints it. Passing the same
 * document to height() and then draw() makes the measured and painted layouts agree.
 */
#include "markup/MarkText.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextCursor>

#include <cmath>

namespace ombrel::marktext {

QTextCharFormat format(const QFont& font, const QColor& color)
{
    QTextCharFormat result;
    result.setFont(font, QTextCharFormat::FontPropertiesAll);
    result.setForeground(color);
    return result;
}

std::unique_ptr<QTextDocument> document(const std::vector<Paragraph>& paragraphs, qreal width)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    // QTextDocument has a margin by default, which would shift the text from its origin and add to
    // height().
    doc->setDocumentMargin(0);
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc->setDefaultTextOption(option);
    doc->setTextWidth(std::max<qreal>(width, 1));
    QTextCursor cursor(doc.get());
    for (size_t i = 0; i < paragraphs.size(); ++i) {
        QTextBlockFormat block = paragraphs[i].block;
        if (i + 1 == paragraphs.size())
            block.setBottomMargin(0);
        // A new document already holds one empty block. The first paragraph restyles it, since
        // inserting a block would leave an empty line on top.
        if (i == 0)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        for (const Run& run : paragraphs[i].runs)
            cursor.insertText(run.text, run.format);
    }
    return doc;
}

qreal height(const QTextDocument& document)
{
    return std::ceil(document.documentLayout()->documentSize().height());
}

void draw(QPainter& painter, const QTextDocument& document, const QPointF& origin)
{
    painter.save();
    painter.translate(origin);
    QAbstractTextDocumentLayout::PaintContext context;
    document.documentLayout()->draw(&painter, context);
    painter.restore();
}

} // namespace ombrel::marktext
