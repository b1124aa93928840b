#pragma once

#include "recording/NewLibraryFile.h"
#include "recording/VideoEdit.h"

#include <QCoroTask>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

// Saves a video, with its pending edit, as a looping GIF beside it in the library: the edit is
// rendered first into a private temporary movie when it has changes, then at most 600 pictures
// about ten a second, at most 720 pixels wide, are written with one palette for the clip.
class GifExport {
public:
    static constexpr int framesPerSecond = 10;
    static constexpr int maxWidth = 720;
    static constexpr int maxFrames = 600;
    // The start of the temporary movie's name; the rest is a new UUID and ".mp4".
    static inline const QString temporaryPrefix = QStringLiteral("OmbrelGif-");

    enum class Failure { noPicture, cantWrite };
    static QString description(Failure failure);

    // Which pictures a movie of `duration` seconds gives: their count, the time each is taken
    // from, and when each starts in the GIF in hundredths of a second (whole hundredths of the
    // clip's own time line, so the delays add up to its length without drift).
    struct Plan {
        double duration = 0.1; // at least 0.1 s
        int frames = 1;
        double delay = 0.1; // seconds between pictures
        std::vector<double> times;
        std::vector<qint64> starts; // centiseconds
        qint64 end = 10; // centiseconds
    };
    static Plan plan(double duration);
    // A picture's size in the GIF: at most 720 wide, the height scaled and rounded.
    static QSize frameSize(QSize size);

    // What one save does in the outside world; tests replace parts of it.
    struct World {
        // Renders an edit into a movie (VideoRenderer::render).
        std::function<std::optional<QString>(
            const VideoEdit& edit, const QString& source, const QString& destination)>
            render;
        // Writes the GIF of a movie (write).
        std::function<std::optional<QString>(
            const QString& movie, const QString& gif, const std::function<void(double)>& progress)>
            write;
        // The private folder the temporary movie goes in.
        QString temporaryFolder;

        static World standard();
    };

    struct Outcome {
        QString path; // the GIF, on success
        std::optional<QString> error;
    };

    // Saves the GIF away from the main thread; `progress` runs on the main thread with 0 to 1.
    // Tells the library a file was added.
    static QCoro::Task<Outcome> save(
        VideoEdit edit, QString video, std::function<void(double)> progress = {});
    // The same, blocking, on the calling thread (the library is not told).
    static Outcome make(const VideoEdit& edit, const QString& video, const World& world,
        const std::function<void(double)>& progress = {});

    // How pictures are matched to the palette: FFmpeg's name of a dithering, "bayer:<scale>"
    // for the ordered one. None: measured on a screen recording (bench/recording_video), plain
    // nearest colours gave the smallest file and the closest likeness, as screens are mostly
    // flat colours and crisp text that dithering only sprinkles with noise.
    static inline const QString dithering = QStringLiteral("none");

    // Writes the GIF of `movie` at `gif` (made or overwritten); the reason it failed, or
    // nothing. A failed or cancelled write leaves nothing at `gif`.
    static std::optional<QString> write(const QString& movie, const QString& gif,
        const std::function<void(double)>& progress = {},
        const std::atomic<bool>* cancelled = nullptr, const QString& dither = dithering);

    // Where the GIF of `video` goes: the video's name with ".gif", or the next free version of
    // that name, held for this save alone and written under a hidden name until whole. Nothing,
    // with the reason in `error`, when the folder can't be written.
    static std::unique_ptr<NewLibraryFile> destination(const QString& video, QString* error);

    // "gif" in the program's private cache folder.
    static QString temporaryFolder();
};

} // namespace ombrel
