/*
 * Brings outside pictures to one form: fromFile turns away what it cannot accept and hands the
 * decoded rest to flattened, which also takes pictures already in memory.
 */
#include "app/ImageImport.h"

#include "platform/RasterImages.h"

#include <QImageReader>
#include <QPainter>

#include <algorithm>

namespace ombrel::ImageImport {

QImage flattened(const QImage& source)
{
    QSize size = source.size();
    // Smaller pictures keep their size; 4800 by 3000 becomes 2400 by 1500.
    if (std::max(size.width(), size.height()) > maxImageEdge)
        size.scale(maxImageEdge, maxImageEdge, Qt::KeepAspectRatio);
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(), size), source);
    return out;
}

QImage fromFile(const QString& path)
{
    QImageReader reader(path);
    if (!RasterImages::prepare(reader))
        return {};
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Multiplied in 64 bits, as 50000 by 50000 would overflow an int.
    if (size.isValid() && qint64(size.width()) * size.height() > maxPicturePixels)
        return {};
    const QImage image = reader.read();
    return image.isNull() ? QImage() : flattened(image);
}

} // namespace ombrel::ImageImport
