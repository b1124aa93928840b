#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace ombrel::test {

// The words of `window` that do not fit the room they have, one line each, naming the widget
// and its text; empty when every word shows whole. Looked at, among the widgets shown:
// - labels: a line wider than the label, wrapped text taller than it, or text that reaches past
//   what the label's parents show of it (a card cut at the edge of its list);
// - buttons, combo boxes and painted kit views: narrower than the size they ask for, which
//   cuts or crowds their words; a combo box's current item wider than its field (Qt elides it);
// - text fields: the text, or the placeholder while empty, wider than the field's room, the
//   clear button's place taken off it.
// Only the horizontal room counts for what a scroll area holds: scrolling shows the rest.
QStringList cutTexts(QWidget* window);

} // namespace ombrel::test
