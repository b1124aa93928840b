#pragma once

#include "kit/OM.h"
#include "kit/OMMotion.h"

#include <QColor>

#include <optional>

class QAbstractButton;
class QWidget;

namespace ombrel {

// The glass layer's animation shortcuts over OMMotion, plus two of its own: a fade of a view's
// background colour (the hover fill of plain buttons and glass rows) and a one-off flash of a
// glass surface's rim.
namespace Motion {

bool isStill();
void scale(QWidget* view, qreal factor);
// Fades the view's background to `color` (resolved now, under the view's appearance), starting
// from what is on screen; no colour fades to none. Instant under reduce motion. A later fade
// replaces a running one.
void fade(QWidget* view, const std::optional<OMColor>& color, double duration = OMMotion::fast);
void glow(
    QWidget* view, const OMColor& color = OM::accent(), qreal opacity = 0.5, qreal radius = 12);
// Pops the view in from its centre.
void enter(QWidget* view);
// Shows `color` on the view's rim and lets it return to normal over 0.9 s. Nothing under reduce
// motion.
void flash(QWidget* view, const OMColor& color);
// Gives hover life to every flat push button of the tree that has none yet (depth first).
void enlivenButtons(QWidget* view);
// From now on, every window that becomes active gets enlivenButtons() on its content. Once per
// run; later calls do nothing.
void watchWindows();

// The background a fade has set (the end value), or none.
std::optional<QColor> background(const QWidget* view);
// The background on screen now, mid-fade included, or none.
std::optional<QColor> presentedBackground(const QWidget* view);
// Whether a rim flash is showing on the view.
bool isFlashing(const QWidget* view);

} // namespace Motion

} // namespace ombrel
