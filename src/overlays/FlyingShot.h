#pragma once

#include "platform/X11Desktop.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace ombrel {

class ScreenSpace;

// A picture travelling across the screen from one rectangle to another: into the editor, into
// a chat window it is sent to, or into its pinned panel. Each flight is a short-lived,
// click-through window above everything of ours that goes away after the flight and its fade.
// Rectangles are in screen space (points, y up from the bottom of the first screen). Main
// thread only.
namespace FlyingShot {

inline constexpr double defaultDuration = 0.5;
// The travel's timing: it overshoots the target a little and settles back.
inline constexpr QPointF travelC1 {0.3, 1.25};
inline constexpr QPointF travelC2 {0.55, 1.0};

// Flies `picture` from `from` to `to` over `duration` seconds and returns at once. `done` runs
// when the picture has landed, before the flying copy fades out (over 0.2 s with `fadeAtEnd`,
// else 0.12 s), so a caller can show its own window under it. Under reduce motion, or when
// either rectangle is 4 points wide or narrower, nothing flies and `done` runs before `fly`
// returns.
void fly(const QImage& picture, const QRectF& from, const QRectF& to,
    double duration = defaultDuration, bool fadeAtEnd = true, std::function<void()> done = {});

// Flies a picture being sent into the lower middle of the chat window whose frame is `chat`.
void flyToChat(const QImage& picture, const QRectF& from, const QRectF& chat);
// Where flyToChat lands: 120 points wide, its left edge 60 points left of the chat window's
// middle, its bottom 40 points above the chat's bottom, keeping the start's aspect ratio.
QRectF chatTarget(const QRectF& from, const QRectF& chat);

// The largest rectangle of `size`'s aspect ratio inside `in`, centred on it; `in` itself when
// the size is empty.
QRectF fitted(const QSizeF& size, const QRectF& in);

// The frame of the front ordinary window of the program with this process (in screen space):
// the first window of the process, front to back, on screen, not a menu, dock or palette, wider
// than 200 and taller than 150 points. None without a process or such a window.
std::optional<QRectF> frontWindow(std::optional<qint64> process);
std::optional<QRectF> frontWindow(std::optional<qint64> process,
    const std::vector<X11Desktop::Window>& frontToBack, const ScreenSpace& space);

// The windows flying now, in the order their flights started.
QList<QWidget*> flights();

} // namespace FlyingShot

} // namespace ombrel
