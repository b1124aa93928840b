#pragma once

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocument>

#include <memory>
#include <vector>

class QPainter;

namespace ombrel::marktext {

// Rich text for the comment strip and the notes: paragraphs of runs, each run with its own
// font and colour, laid out in a width and drawn from the top-left corner.
struct Run {
    QString text;
    QTextCharFormat format;
};

struct Paragraph {
    std::vector<Run> runs;
    QTextBlockFormat block;
};

QTextCharFormat format(const QFont& font, const QColor& color);

// Lays the paragraphs out in `width` (unbounded height). The spacing after the last paragraph
// is left out, as it adds nothing below the text.
std::unique_ptr<QTextDocument> document(const std::vector<Paragraph>& paragraphs, qreal width);

// The laid-out height, rounded up to a whole pixel.
qreal height(const QTextDocument& document);

void draw(QPainter& painter, const QTextDocument& document, const QPointF& origin);

} // namespace ombrel::marktext
