#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ombrel {

// Small copies of library pictures (480 pixels on the long side at most), kept in memory for
// the process and as PNG files in the library's hidden ".thumbs" folder. A file's cache key
// carries its modification time, so a changed file simply gets a new entry.
//
// `ready`, `make`, `tidy` and every completion run on the main thread; reading and scaling
// run on a pool of at most four workers.
class Thumbnails {
public:
    static constexpr int largestSide = 480;
    // A picture more than this many times as high as it is wide (a long page) gets its top as
    // its thumbnail, a square of its width.
    static constexpr double tallPage = 2.0;
    static constexpr int memoryEntries = 400;
    static inline const QString folderName = QStringLiteral(".thumbs");

    using Done = std::function<void(const std::optional<QImage>&)>;

    // From the memory cache, else from the disk cache (then kept in memory); nothing otherwise.
    static std::optional<QImage> ready(const QString& path);
    // From the memory cache alone: never touches the disk, so a window opening on the main
    // thread can ask for many.
    static std::optional<QImage> inMemory(const QString& path);
    // What `ready` gives, else what `make` gives, with the disk read and decoded on the workers;
    // `done` is called on the main thread as `make`'s completions are.
    static void load(const QString& path, Done done);
    // Makes the thumbnail from the file itself, keeps it in both caches and calls `done` with
    // it, or with nothing when the file cannot be read as a picture. Requests for a file whose
    // thumbnail is being made share that work; each completion is called once, in call order.
    static void make(const QString& path, Done done);
    // A video's first frame, upright, made on the workers and handed to `done` on the main
    // thread. Frames are not cached: a tile asks once and keeps it.
    static void makeVideoFrame(const QString& path, Done done);
    // Removes, in the background, every cache file that belongs to none of `keeping`.
    static void tidy(const QStringList& keeping);

    // True by default: the work runs on the workers. False runs it on the caller's thread.
    static void setInBackground(bool inBackground);
    static bool inBackground();

    // "<day folder>-<name without extension>-<modification time in ms>".
    static QString key(const QString& path);
    static QString cacheFile(const QString& path);
    // The reduced picture, read afresh from the file (any thread).
    static std::optional<QImage> shrink(const QString& path);

    // For tests: empties the memory cache and waits until no worker is busy.
    static void forgetMemoryForTesting();
    static void waitForWorkers();
};

} // namespace ombrel
