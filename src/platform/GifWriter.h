#pragma once

#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace ombrel {

// How an animated GIF is made: one palette of at most 256 colours for the whole clip, learnt
// from what changes between pictures (so a still background does not crowd out the colours of
// what moves), and pictures matched to it with the chosen dithering.
struct GifSettings {
    QString path; // the file, made or overwritten
    QSize size; // every picture's size
    // "none", "bayer" (ordered, with `bayerScale` 0 to 5), "sierra2_4a", "floyd_steinberg" ...
    QString dither = QStringLiteral("bayer");
    int bayerScale = 5;
    int loop = 0; // 0: forever
};

// Which pictures of a movie make a GIF: for each time, the movie's picture nearest to it (the
// earlier of two as near), turned upright and scaled to the GIF's size.
struct GifMovie {
    QString path;
    std::vector<double> times; // seconds from the movie's start, ascending
    std::vector<qint64> starts; // when each picture starts in the GIF, in hundredths of a second
    qint64 end = 0; // when the last picture ends, in hundredths
    int rotation = 0; // degrees clockwise that turn the stored pictures upright
    // Told the share done, 0 to 1, once for every picture written (the last time exactly 1).
    std::function<void(double)> progress;
    const std::atomic<bool>* cancelled = nullptr; // checked before every picture
    // The most memory the pictures may take between the two passes (kept as what changed from
    // the picture before); beyond it they are decoded again.
    qint64 keptBytes = 256ll * 1024 * 1024;
};

// Writes a GIF of a movie in two passes over the same pictures: first every picture is shown to
// the palette, then each is matched to it and written with the time it starts; times are whole
// hundredths of the clip's own time line, so delays never drift. A picture like the one before,
// or one starting at or before it, only makes that one show longer. Blocking.
class GifWriter {
public:
    struct Outcome {
        std::optional<QString> error;
        bool unreadable = false; // the movie's pictures could not be read
        bool unwritable = false; // the GIF could not be made or finished
    };
    static Outcome write(const GifSettings& settings, const GifMovie& movie);
};

} // namespace ombrel
