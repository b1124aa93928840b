/*
 * Lets a picture reader through only when the format found in its content is on a fixed list of
 * raster formats.
 */
#include "platform/RasterImages.h"

#include <QImageReader>

namespace ombrel::RasterImages {

bool isRaster(const QByteArray& format)
{
    static const QByteArrayList raster {"png", "jpeg", "jpg", "gif", "bmp", "webp", "tiff", "tif",
        "heic", "heif", "ico", "cur", "icns", "mng", "pbm", "pgm", "ppm", "tga", "wbmp"};
    return raster.contains(format);
}

bool prepare(QImageReader& reader)
{
    // Must come before format(), which would otherwise heed the file name.
    reader.setDecideFormatFromContent(true);
    return isRaster(reader.format().toLower());
}

} // namespace ombrel::RasterImages
