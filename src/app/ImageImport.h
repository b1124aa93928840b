#pragma once

#include <QImage>
#include <QString>

namespace ombrel {

// Pictures taken in from outside (files, uploads) as the editor wants them: 8-bit on white,
// the long side at most `maxImageEdge`, the same cap as screen grabs.
namespace ImageImport {

inline constexpr int maxImageEdge = 2400;
// The largest picture decoded, in pixels: a file may claim any size.
inline constexpr qint64 maxPicturePixels = 120'000'000;

// The picture redrawn on white and scaled down to fit `maxImageEdge`.
QImage flattened(const QImage& source);
// The file read as a picture (by its content, raster formats only, turned upright) and
// flattened; null when it is not one, does not decode or claims more than `maxPicturePixels`.
// The size is read and checked before anything is decoded.
QImage fromFile(const QString& path);

} // namespace ImageImport

} // namespace ombrel
