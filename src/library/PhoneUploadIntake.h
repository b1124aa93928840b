#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace ombrel {

// What becomes of a file that arrived from the phone (or any file brought in from outside):
// pictures open in the editor, other files go into the library, videos then open in the video
// editor. Every file is judged by its content, never by its name alone, since anyone on the
// network can send anything; pictures are read as raster formats only.
//
// A picture the library does not list (BMP, WebP, ...) goes in as a PNG of the same pixels, and
// a picture whose name has no listed extension gets the one its content says. Whatever does
// not show in the library, or could not be put there, is told in one sentence that says where
// the file is.
class PhoneUploadIntake {
public:
    enum class Kind { picture, video, other, brokenPicture };

    struct Recognised {
        Kind kind = Kind::other;
        QImage picture; // for `picture`: ready for the editor
        QByteArray format; // for `picture`: the format its content is in ("png", "bmp", ...)
    };

    struct Hooks {
        // Opens a picture in the editor (as a new page when one is open); false when no editor
        // can take it, in which case the file goes into the library so nothing is lost.
        std::function<bool(const QImage& picture)> openPicture;
        // Opens a video of the library in the video editor.
        std::function<void(const QString& path)> openVideo;
        // Tells the user about a problem in one short sentence.
        std::function<void(const QString& message)> tell;
    };

    // Reads the file; decoding a large picture takes a while, so callers on the main thread use
    // `bringIn`, which does this on a worker.
    static Recognised recognise(const QString& path);

    // Brings the file in. Without `keepOriginal` the file itself is moved or removed; with it,
    // the original stays where it is. Reading and converting run on a worker thread; the hooks
    // and the library are used on the calling thread, which must be the main one.
    static QCoro::Task<> bringIn(QString path, bool keepOriginal, Hooks hooks);
};

} // namespace ombrel
