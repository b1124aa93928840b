#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class QMimeData;

namespace ombrel {

// The largest width or height, in pixels, of any picture the application takes in, by grab or
// by import.
inline constexpr int maxImageEdge = 2400;

// Pictures taken in from outside (the clipboard, chosen files, the library, the phone, the steps
// document) in the one form every editor page uses: 8-bit sRGB, flattened onto white, the long
// side at most `maxImageEdge`.
namespace ImageImport {

using ombrel::maxImageEdge;

// The most pixels a picture may claim and still be decoded. The size is read from the file's
// header and checked before anything is decoded, so a small file that claims a huge picture
// never reaches the decoder.
inline constexpr qint64 maxPicturePixels = 120'000'000;

// The picture redrawn onto white, in sRGB, scaled down (never up) so that its long side is at
// most `maxEdge`, each side rounded to the nearest pixel; null for an empty picture.
QImage normalized(const QImage& image, double maxEdge = maxImageEdge);

struct Read {
    enum class Outcome {
        picture, // `image` holds it, normalised
        notAPicture, // no raster reader knows the content (a video, a document, a vector file)
        tooLarge, // it claims more than `maxPicturePixels`; nothing was decoded
        broken, // a picture format whose content does not decode
    };
    Outcome outcome = Outcome::notAPicture;
    QImage image;
    QByteArray format; // for a picture: its format by content ("png", "jpeg", ...)
};

// A file read by its content, raster formats only, turned upright and normalised.
Read readFile(const QString& path);
// The same for bytes in memory (a clipboard's picture data).
Read readData(const QByteArray& bytes);

// The picture in the file, normalised; null when it is not one that can be read.
QImage fromFile(const QString& path);
// The picture the clipboard's contents make, normalised: picture data of any raster type
// (PNG first), else the first local file it holds that is a picture; null when there is none.
// Without `data`, the application's clipboard.
QImage fromClipboard(const QMimeData* data = nullptr);

} // namespace ImageImport

} // namespace ombrel
