#pragma once

#include "kit/OMLayer.h"
#include "platform/WindowPolicy.h"

#include <QList>
#include <QRectF>
#include <QRegion>
#include <QSize>

#include <functional>

class QPainter;
class QWidget;

namespace ombrel {

// Moves a top-level window's frame from one rectangle to another on the kit's motion clock, in
// screen space (y up from the bottom of the first screen), so the moments' placement rules are
// used as they are written. `step` sees the eased progress at every frame (it may pass 1 when
// the timing overshoots); `done` runs once, after the last frame, unless the window is gone.
// A duration of 0 places the window at `to` and runs `done` before returning.
void glideWindow(QWidget* window, const QRectF& from, const QRectF& to, double duration,
    const OMTiming& timing, std::function<void()> done = {},
    std::function<void(qreal progress)> step = {});

// The rectangle a fraction `t` of the way from `from` to `to` (t may lie outside 0...1).
QRectF interpolated(const QRectF& from, const QRectF& to, qreal t);

// Makes the frameless top-level `window` a moment's window around `content`, which fills it:
// placed by `policy` and shown without taking the keyboard, see-through while a compositing
// manager runs and otherwise cut to its card of corner `radius` (no black corners), at every
// size it takes.
void makeMomentWindow(
    QWidget* window, QWidget* content, const WindowPolicy::Options& policy, qreal radius);

// The region of a rounded rectangle of `size`, for cutting an opaque window to its card.
QRegion roundedRegion(const QSize& size, qreal radius);

// A small raised chip holding `buttons` in a row 4 points apart, so symbol buttons read over
// any picture; hidden until shown.
QWidget* makeButtonChip(QWidget* parent, const QList<QWidget*>& buttons);

// Paints a moment's card over the whole of `view`: `content`, clipped to the rounded card while
// the window is see-through, then a 1-point border in the line colour. An opaque window is cut
// to the card by its mask instead, so its content is painted to the very edge and no pixel it
// owns is left half painted.
void paintCard(QWidget* view, qreal radius, const std::function<void(QPainter&)>& content);

} // namespace ombrel
