#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace ombrel {

// A picture as PNG data, for every writer of pictures (saving, copying, sending, thumbnails).
class PNGFile {
public:
    // None when the picture is null or cannot be encoded.
    static std::optional<QByteArray> data(const QImage& image);
};

} // namespace ombrel
