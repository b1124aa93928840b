#pragma once

#include "recording/ZoomPlan.h"

#include <QImage>
#include <QPointF>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace ombrel {

// Which parts of a recording's pictures hold visible detail, from frames sampled through the
// movie, so that a zoomed demo does not zoom into an empty desktop or a blank margin. The picture
// is a grid of 48 x 27 cells (10 x 10 pixels of a 480 x 270 thumbnail), row 0 at the top.
// Immutable once built; every rectangle question costs four lookups in a summed-area table.
class ContentMap {
public:
    static constexpr int columns = 48;
    static constexpr int rows = 27;
    static constexpr int cellCount = columns * rows;
    static constexpr int thumbnailWidth = columns * 10;
    static constexpr int thumbnailHeight = rows * 10;
    // Frames are taken from the movie within this many seconds of the time asked for.
    static constexpr double tolerance = 0.4;

    using Cells = std::array<bool, cellCount>; // cell (r, c) at r * columns + c; true: content
    // The movie's picture nearest `seconds`, at most 480 x 270; nothing when it can't be had.
    using FrameSource = std::function<std::optional<QImage>(double seconds)>;

    // The map of a movie file, read at thumbnail size through the media layer; nothing without
    // a positive duration, for a movie that can't be read, or when `cancel` is raised.
    static std::optional<ContentMap> read(const QString& path,
        const std::vector<ZoomPlan::PointerSample>& pointer, std::optional<double> duration,
        const std::atomic<bool>* cancel = nullptr);
    // The same from any source of frames.
    static std::optional<ContentMap> read(const FrameSource& frames,
        const std::vector<ZoomPlan::PointerSample>& pointer, std::optional<double> duration,
        const std::atomic<bool>* cancel = nullptr);
    // The same from the cells of pictures taken while the movie was recorded, each at its time
    // in seconds (in order): for each time `read` would ask, the one taken nearest it, when
    // within `tolerance`. Nothing without a positive duration or when none is near enough.
    static std::optional<ContentMap> fromTaken(const std::vector<std::pair<double, Cells>>& taken,
        const std::vector<ZoomPlan::PointerSample>& pointer, std::optional<double> duration);
    // How often a recording takes the cells of its pictures for `fromTaken`: every time asked
    // then has one within a quarter of a second.
    static constexpr double takenInterval = 0.5;

    // The times a movie of `duration` seconds is sampled at: once a second, at most 240 times.
    static std::vector<double> sampleTimes(double duration);

    explicit ContentMap(std::vector<std::pair<double, Cells>> samples);

    // The content cells of a picture, stretched to 480 x 270 grey: a cell holds content when its
    // lightest and darkest pixels differ by 18 or more.
    static Cells cells(const QImage& picture);
    // `cells` without the pointer's own marks: small specks within two cells of the pointer at
    // (x, y) are cleared; larger content next to it stays.
    static Cells withoutPointer(const Cells& cells, double x, double y);

    // Whether (x, y) at `time` lies in an empty square of about a tenth of the frame's width.
    bool isBlank(double x, double y, double time) const;
    // The centre of the content cell nearest (x, y) at `time`, closer than `within` (distances in
    // frame widths on a 16:9 frame).
    std::optional<QPointF> nearestContent(double x, double y, double time, double within) const;
    // A centre near the goal whose view at `scale` holds clearly more content while still
    // showing `keeping`; nothing when the goal's view is busy enough or none is better.
    std::optional<QPointF> bestCenter(
        double x, double y, QPointF keeping, double scale, double time) const;

    // The sampled times, in order.
    std::vector<double> times() const;

private:
    using CellSource = std::function<std::optional<Cells>(double seconds)>;
    static std::optional<ContentMap> build(const CellSource& cellsAt,
        const std::vector<ZoomPlan::PointerSample>& pointer, std::optional<double> duration,
        const std::atomic<bool>* cancel);

    struct Sample {
        double time = 0;
        Cells cells {};
        std::array<int, (rows + 1) * (columns + 1)> sums {}; // content cells above and left
        double share = 0; // content cells / all cells
    };

    const Sample* sample(double time) const;
    static double filledShare(const Sample& sample, double x, double y, double dx, double dy);

    std::vector<Sample> m_samples;
};

} // namespace ombrel
