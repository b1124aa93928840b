#pragma once

#include "platform/Movie.h"

#include <QImage>
#include <QString>

#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <vector>

namespace ombrel::test {

// Writes `frames` pictures through the program's own movie writer as `settings` asks: picture n
// is `picture(n)`, shown at n / frameRate seconds, and with `settings.sound` a quiet 440 Hz tone
// (mono) runs as long as the pictures. Kept in a header so that the benchmarks, which link no
// test support, make their movies the same way. Without `finish` the writer is let go without
// finishing, as a crash would leave it. Gives the reason it failed, or nothing.
inline std::optional<QString> writeMovie(const MovieSettings& settings, int frames,
    const std::function<QImage(int)>& picture, bool finish = true)
{
    QString error;
    auto writer = MovieWriter::open(settings, &error);
    if (!writer)
        return error;
    const qint64 step = 1000000 / settings.frameRate;
    const int chunk = 1024;
    std::vector<float> tone(chunk);
    qint64 soundAt = 0; // samples written
    for (int n = 0; n < frames; ++n) {
        if (auto problem = writer->addFrame(picture(n), n * step))
            return problem;
        // Sound up to the end of this picture.
        while (settings.sound && soundAt * 1000000 / settings.sampleRate < (n + 1) * step) {
            for (int i = 0; i < chunk; ++i)
                tone[size_t(i)] = 0.2f
                    * float(std::sin(
                        2 * std::numbers::pi * 440 * double(soundAt + i) / settings.sampleRate));
            if (auto problem
                = writer->addSound(tone.data(), chunk, soundAt * 1000000 / settings.sampleRate))
                return problem;
            soundAt += chunk;
        }
    }
    return finish ? writer->finish() : std::nullopt;
}

} // namespace ombrel::test
