#pragma once

#include "markup/MarkText.h"
#include "markup/Markup.h"

class QPainter;

namespace ombrel::marknotes {

// The text of one note: "NOTE n" heading, the element label and the note's words.
std::vector<marktext::Paragraph> noteText(
    const Markup& markup, const Markup::Box& box, NoteLook look, int paper);

// Note frames for a given look (empty for the list look).
QHash<int, QRectF> frames(const Markup& markup, NoteLook look, std::optional<int> editing);

// Connectors first, then every note in index order; nothing for the list look.
void paintNotes(QPainter& painter, const Markup& markup, std::optional<int> editing);

// The tilt of a sticky note, in degrees, chosen by its box index.
qreal tilt(int boxIndex);
const QColor& pin(int boxIndex);

} // namespace ombrel::marknotes
