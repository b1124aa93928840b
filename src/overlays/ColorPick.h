#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QWidget;

namespace ombrel {

// Picks the colour of any point on the screen and puts it on the clipboard as "#RRGGBB",
// ready to paste; also the one conversion of a colour into that text (the backdrop stores
// the user's own colour with it).
namespace ColorPick {

// Starts the screen sampler: the screens freeze under a loupe that follows the pointer; a click
// copies the colour under it and says so in a toast, Escape or a right click cancels. Returns
// at once; a second call while a sampler is open does nothing.
void pick();

// A colour as "#" and six upper-case hexadecimal digits of its sRGB red, green and blue, each
// component clamped to 0...1 and rounded half away from zero; nothing for an invalid colour.
std::optional<QString> hex(const QColor& color);

// The sampler's windows now open (one per screen); empty when none is.
QList<QWidget*> samplers();

} // namespace ColorPick

} // namespace ombrel
