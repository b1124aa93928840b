#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace ombrel {

class ContentMap;

// The camera path of a zoomed demo movie. The recorder collects its inputs while recording; the
// plan is computed once, for every 1/30 s of the movie, and never changes afterwards, so the
// renderer may read it from any thread. Positions are normalised to the recorded area (x from
// the left, y from the top, 0 to 1); times are seconds since the recording started.
struct ZoomPlan {
    // One left-button press: seconds since the recording started, and where, from 0 to 1 across
    // the recorded area (x from the left, y from the top).
    struct Click {
        double time = 0;
        double x = 0;
        double y = 0;
    };
    // One sampled pointer position, in the same units as a click.
    struct PointerSample {
        double time = 0;
        double x = 0;
        double y = 0;
    };
    // The view at one moment: the zoom factor (1: the whole frame) and the view's centre.
    struct Camera {
        double scale = 1;
        double x = 0.5;
        double y = 0.5;
        bool operator==(const Camera&) const = default;
    };
    // A click's ripple: where, in pixels with a bottom-left origin, and how far it has run (0..1).
    struct Ripple {
        QPointF point;
        double progress = 0;
    };

    static constexpr double frameStep = 1.0 / 30;
    static constexpr double rippleLife = 0.55;

    std::vector<Click> clicks; // as given, in their order
    std::vector<Camera> frames; // frame i is the camera at i/30 s

    ZoomPlan() = default;
    // The plan of a recording. Samples and clicks may come in any order (the recorder may stamp
    // a sample taken just before its start later than the next); they are put in time order here.
    // Without a duration the plan runs 6 s past the last event. Without a content map the plan
    // follows the pointer alone.
    ZoomPlan(std::vector<Click> clicks, std::vector<PointerSample> pointer,
        std::vector<double> scrolls, std::optional<double> duration,
        const ContentMap* content = nullptr);

    // The camera at `time`, between frames interpolated; before 0 the first, past the end the last.
    Camera camera(double time) const;
    // The part of a `frame`-sized picture in view at `time`, in pixels with a bottom-left origin,
    // kept inside the picture.
    QRectF visibleRect(double time, QSizeF frame) const;
    // The ripple of the latest click still alive at `time`, if any.
    std::optional<Ripple> ripple(double time, QSizeF frame) const;

    // The pointer's position at `time` from samples in time order (never empty): linear between
    // samples, the first before them and the last after them.
    static QPointF position(const std::vector<PointerSample>& samples, double time);
    // The samples in time order (stable, so equal times keep their order).
    static std::vector<PointerSample> sorted(std::vector<PointerSample> samples);
};

} // namespace ombrel
