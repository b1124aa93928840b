#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace ombrel {

// The first frame of a movie, turned upright as its rotation tag says and fitted into a
// square of `largestSide` pixels (never enlarged). Nothing when the file has no readable
// video. Safe on any thread.
class VideoFrame {
public:
    static std::optional<QImage> first(const QString& path, int largestSide);
};

} // namespace ombrel
