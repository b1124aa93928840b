#pragma once

#include <QImage>
#include <QString>

#include <functional>

namespace ombrel {

// What becomes of a file that arrived from the phone (or any file brought in from outside):
// pictures open in the editor, other files go into the library, videos then open in the video
// editor. Every file is judged by its content, never by its name alone, since anyone on the
// network can send anything.
class PhoneUploadIntake {
public:
    enum class Kind { picture, video, other, brokenPicture };

    struct Recognised {
        Kind kind = Kind::other;
        QImage picture; // for `picture`: ready for the editor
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

    static Recognised recognise(const QString& path);

    // Brings the file in. Without `keepOriginal` a picture's file is removed once the editor
    // has it; with it, files that go into the library are copied first and the original stays.
    static void bringIn(const QString& path, bool keepOriginal, const Hooks& hooks);
};

} // namespace ombrel
