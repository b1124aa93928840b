#pragma once

#include <QByteArray>

class QImageReader;

namespace ombrel {

// Pictures in files that came from outside (uploads, the library, files the user picks) are
// read as raster formats only, chosen by their content. A vector reader (SVG) turns text into a
// picture and can pull other local files into it, so it is never given outside input.
namespace RasterImages {

// Whether `format` (a format name as Qt's readers give it, in lower case) is one of the raster
// formats the app reads.
bool isRaster(const QByteArray& format);
// Makes `reader` choose its format by content alone; true when that format is a raster one,
// false when the content is no picture or only a vector reader would take it.
bool prepare(QImageReader& reader);

} // namespace RasterImages

} // namespace ombrel
