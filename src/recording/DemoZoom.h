#pragma once

#include "platform/Movie.h"
#include "recording/ZoomPlan.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace ombrel {

// Renders a finished recording into its zoomed demo movie: every picture is cropped to the view
// the zoom plan gives for its time and scaled back up to the full frame, and every left click
// shows a soft blue ripple for a little over half a second. The movie keeps its size, its
// pictures' times and its sound (copied as it is). Stateless.
struct DemoZoom {
    // How a ripple looks `progress` (0..1) into its life on a picture `width` pixels wide: a disc
    // solid to `inner`, fading to nothing at `radius`, growing and fading as it runs.
    struct RippleLook {
        double radius = 0;
        double inner = 0;
        QColor colour;
    };
    static RippleLook rippleLook(double progress, double width);

    using Progress = std::function<void(double share)>;

    // Renders `source` through `plan` into `destination` (made or overwritten). Blocking: run it
    // away from the main thread. `progress` is told the share done (0..1) from the rendering
    // threads; raising `cancel` stops the work soon after. Nothing on success; otherwise the
    // reason, and no file is left at `destination`.
    static std::optional<QString> apply(const ZoomPlan& plan, const QString& source,
        const QString& destination, const Progress& progress = {},
        const std::atomic<bool>* cancel = nullptr);

    // The part of a picture of `size` the demo shows at `time`: the plan's view in whole pixels
    // from the top-left, its corner on even pixels, inside the picture.
    static QRect viewPixels(const ZoomPlan& plan, double time, QSize size);
    // The ripple at `time` as it shows once `view` of a `source`-sized picture is scaled to
    // `size`: where the click was, enlarged with the picture. Nothing without a ripple.
    static std::optional<MovieDisc> rippleDisc(
        const ZoomPlan& plan, double time, QSize source, QRect view, QSize size);

    // What of `picture` the demo shows at `time`, as a still picture: the ripple drawn on it
    // (so it is enlarged with the picture), then `viewPixels`, not yet scaled.
    static QImage view(QImage picture, const ZoomPlan& plan, double time);
};

} // namespace ombrel
