#pragma once

#include "platform/MediaAudio.h"

#include <QImage>

#include <cstddef>

namespace ombrel::modules {

// FFmpeg's libraries: sound tracks read and written, the first frame of a movie. What
// `MediaAudio` and `VideoFrame` do, loaded on their first use.
struct MediaModule {
    static constexpr const char* moduleName = "ombrel-media";
    static constexpr const char* entryName = "ombrel_media_table";

    std::size_t size = sizeof(MediaModule);
    std::optional<QString> (*exportSpeechTrack)(
        const QString& source, const QString& destination, std::optional<MediaAudio::Range> range)
        = nullptr;
    std::optional<double> (*duration)(const QString& path) = nullptr;
    std::optional<std::vector<qint16>> (*speechSamples)(const QString& path, QString* error)
        = nullptr;
    std::optional<QImage> (*firstVideoFrame)(const QString& path, int largestSide) = nullptr;
};

} // namespace ombrel::modules

// Inside the module.
namespace ombrel::media {

std::optional<QString> exportSpeechTrack(
    const QString& source, const QString& destination, std::optional<MediaAudio::Range> range);
std::optional<double> duration(const QString& path);
std::optional<std::vector<qint16>> speechSamples(const QString& path, QString* error);
std::optional<QImage> firstVideoFrame(const QString& path, int largestSide);

} // namespace ombrel::media
