#pragma once

#include <QtGlobal>

class QWidget;

namespace ombrel {

// The kit's standard window look.
namespace OMWindow {

// Height of the kit's header bars.
inline constexpr qreal toolbarHeight = 46;

// Gives a top-level window the kit's background (OM::background, repainted on every change of
// appearance) and lets the user move it by dragging any bare part of its background.
void style(QWidget* window);

} // namespace OMWindow

} // namespace ombrel
