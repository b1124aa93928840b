#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace ombrel {

// The soundtrack of a media file, through FFmpeg's libraries, in the one form the speech
// recogniser takes: mono at speechRate. Blocking; call away from the main thread.
class MediaAudio {
public:
    static constexpr int speechRate = 16000;

    // A stretch of time in seconds from the start of the file.
    struct Range {
        double start = 0;
        double duration = 0;
    };

    // Writes the first soundtrack of `source`, or the part of it in `range`, to `destination` as
    // an M4A (AAC) file, mono at speechRate; time the soundtrack does not cover before its first
    // sound is written as silence, so times in the copy are times in the source. A source
    // without any sound gives an empty track. `destination` is overwritten and keeps its rights.
    // Returns the reason it failed, or nothing.
    static std::optional<QString> exportSpeechTrack(
        const QString& source, const QString& destination, std::optional<Range> range = {});

    // The length of the file's first soundtrack in seconds (the file's length when the track does
    // not say); nothing when the file cannot be read.
    static std::optional<double> duration(const QString& path);

    // The whole first soundtrack as 16-bit samples, mono at speechRate; nothing when the file
    // cannot be read, with the reason in `error`.
    static std::optional<std::vector<qint16>> speechSamples(
        const QString& path, QString* error = nullptr);
};

} // namespace ombrel
