#pragma once

#include <QStringList>

class QWidget;

namespace ombrel {

// Gives the segment buttons of a segmented control, in order, the texts as tooltip and
// accessible name. Buttons are found depth first in child order (a button's own children are
// not searched); surplus texts or buttons are left alone.
void tipSegments(QWidget* control, const QStringList& texts);

} // namespace ombrel
