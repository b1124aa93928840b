/*
 * Answers the drawing and measuring calls of Markup, and TileSheet::render(), with fixed values
 * and draws nothing. Images, rectangles and encoded data come back null, empty or nullopt, while
 * font sizes and units are plain constants. The one piece of state read is `boxes`, which
 * organisedBoxes() returns in its present order.
 */
#include "markup/Markup.h"

namespace ombrel {
void Markup::paint(QPainter&, std::optional<int>, bool, std::optional<int>) const { }
QImage Markup::flattened() const
{
    return {};
}
std::vector<TileSheet::Tile> Markup::tiles() const
{
    return {};
}
std::optional<QByteArray> Markup::pngData() const
{
    return std::nullopt;
}
qreal Markup::labelFontSize() const
{
    return 20;
}
Markup::LabelText Markup::labelText(const QString& text, const std::optional<QColor>&) const
{
    // Only the text is filled in. A default QSizeF is -1 by -1, so the size here is no measure of
    // the words.
    return {text, {}, {}, {}};
}
QRectF Markup::labelRect(const Drawing&) const
{
    return {};
}
QPointF Markup::wordsOrigin(const Drawing&) const
{
    return {};
}
std::optional<QRectF> Markup::wordsRect(const Drawing&) const
{
    return std::nullopt;
}
QPainterPath Markup::outline(const QRectF&, qreal)
{
    return {};
}
qreal Markup::pop(qreal)
{
    // Full size for every input, so a badge scaled by it would not animate.
    return 1;
}
qreal Markup::commentFontSize() const
{
    return 22;
}
qreal Markup::stripHeight() const
{
    return 0;
}
qreal Markup::noteUnit() const
{
    return 20;
}
QFont Markup::noteFont(NoteLook) const
{
    return {};
}
QHash<int, QRectF> Markup::noteFrames(std::optional<int>) const
{
    return {};
}
std::optional<int> Markup::note(const QPointF&, std::optional<int>) const
{
    return std::nullopt;
}
std::optional<QRectF> Markup::noteTypingRect(int) const
{
    return std::nullopt;
}
QFont Markup::noteFontForEditing() const
{
    return {};
}
QColor Markup::noteInk(int) const
{
    return Qt::white;
}
std::vector<Markup::Box> Markup::organisedBoxes() const
{
    return boxes;
}
std::optional<TileSheet::Sheet> TileSheet::render(const std::vector<Tile>&)
{
    return std::nullopt;
}
} // namespace ombrel
