#pragma once

#include "markup/MarkText.h"
#include "markup/Markup.h"

#include <map>
#include <memory>

class QPainter;
class QTextDocument;

namespace ombrel::marknotes {

// The text of one note: "NOTE n" heading, the element label and the note's words.
std::vector<marktext::Paragraph> noteText(
    const Markup& markup, const Markup::Box& box, NoteLook look, int paper);

// The words of every framed note, laid out in the width they are painted in, by box index.
using LaidOutNotes = std::map<int, std::unique_ptr<QTextDocument>>;

// Note frames for a given look (empty for the list look). Measuring a note lays its words out;
// with `laidOut`, those layouts are kept there for painting.
QHash<int, QRectF> frames(const Markup& markup, NoteLook look, std::optional<int> editing,
    LaidOutNotes* laidOut = nullptr);

// Connectors first, then every note in index order; nothing for the list look.
void paintNotes(QPainter& painter, const Markup& markup, std::optional<int> editing);

// Everything the painting of box `boxIndex`'s note at `frame` can touch: the paper or bubble
// with its tilt, shadows and pin, and the connector to its box. A drag repaints this much.
QRectF paintedArea(const Markup& markup, int boxIndex, const QRectF& frame, NoteLook look);

// The tilt of a sticky note, in degrees, chosen by its box index.
qreal tilt(int boxIndex);
const QColor& pin(int boxIndex);

} // namespace ombrel::marknotes
