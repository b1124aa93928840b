#pragma once

#include <QSize>
#include <QSizeF>

namespace ombrel {

// Records one screen or one window into an H.264 MP4 and files it into the library. So far its
// size rule; the recording itself comes next.
class ScreenRecorder {
public:
    // The longest side a movie may have, in pixels.
    static constexpr double maxEdge = 2560;

    // The movie's size for an area of `points` at `scale` pixels a point: the long side at most
    // maxEdge, never more than the native pixels, each side truncated and then made even. An
    // empty size when a side would be under 2 pixels.
    static QSize outputSize(QSizeF points, double scale);
};

} // namespace ombrel
