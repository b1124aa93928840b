#pragma once

#include "recording/VideoEdit.h"

#include <QCoroTask>
#include <QImage>
#include <QRectF>
#include <QSize>

#include <atomic>
#include <functional>
#include <limits>
#include <optional>

namespace ombrel {

// How one video export runs.
struct VideoRenderOptions {
    int quality = 18; // the encoder's constant rate factor
    QString preset = QStringLiteral("veryfast");
    // Called with the share done, 0 to 1, on the rendering thread.
    std::function<void(double)> progress;
    // Checked before every picture; when set, the export stops and fails.
    const std::atomic<bool>* cancelled = nullptr;
};

// Burns a pending video edit into a new MP4: every picture of the source is decoded, turned
// upright when the movie says so, cropped, given the text notes and the caption on screen while
// it shows, and encoded again, all in the movie's own 4:2:0 form; the sound is copied unless the
// edit is muted. Note and caption pictures are made once per export, never per frame. Keeps no
// state between calls.
class VideoRenderer {
public:
    using Options = VideoRenderOptions;

    // Renders `edit` of `source` into `destination` (made or overwritten), away from the main
    // thread; the reason it failed, or nothing. A failed export leaves no file at `destination`.
    static QCoro::Task<std::optional<QString>> exportEdit(
        VideoEdit edit, QString source, QString destination, Options options = {});
    // The same, blocking, on the calling thread.
    static std::optional<QString> render(const VideoEdit& edit, const QString& source,
        const QString& destination, const Options& options = {});

    // A note's picture for an output `videoWidth` pixels wide: its words (wrapped at 0.6 of the
    // width) on its background, padded; nothing for a note without words. With `maxHeight`, only
    // its top `maxHeight` rows are made (what shows above the picture's foot); nothing when
    // that is none.
    static std::optional<QImage> noteImage(const VideoEdit::TextNote& note, int videoWidth,
        int maxHeight = std::numeric_limits<int>::max());

    // The crop in pixels of a picture of `natural` size, with a bottom-left origin: sides cut to
    // whole even numbers (at least 2), moved inside the picture. No crop: the whole picture.
    static QRectF cropPixels(const std::optional<QRectF>& crop, const QSizeF& natural);
    // The same with a top-left origin, as pictures are addressed.
    static QRect cropRect(const std::optional<QRectF>& crop, const QSize& natural);

    // The size the movie gets for a crop of `size`: H.264 in 4:2:0 needs even sides, so an odd
    // side loses its last row or column.
    static QSize encodedSize(const QSize& size);

    static constexpr const char* noPictures = "The video has no picture track.";
};

} // namespace ombrel
