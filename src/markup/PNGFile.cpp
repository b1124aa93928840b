/*
 * Encodes an image as PNG in memory, giving nullopt for a null image, a buffer that will not open
 * or a failed write.
 */
#include "markup/PNGFile.h"

#include <QBuffer>
#include <QImageWriter>

namespace ombrel {

std::optional<QByteArray> PNGFile::data(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

} // namespace ombrel
