#include "platform/ImageImport.h"

#include "platform/RasterImages.h"

#include <QBuffer>
#include <QClipboard>
#include <QColorSpace>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace ombrel::ImageImport {

namespace imageimport_detail {

// The decoder may hold the picture at 4 bytes a pixel; anything larger is refused by the
// reader itself, for the formats that cannot tell their size before decoding.
constexpr int allocationLimitMB = int((maxPicturePixels * 4 + (1 << 20) - 1) >> 20);

Read read(QImageReader& reader)
{
    Read result;
    if (!RasterImages::prepare(reader))
        return result;
    // Asked before reading: once the picture is read the reader no longer knows it.
    result.format = reader.format().toLower();
    const QSize claimed = reader.size();
    if (claimed.isValid() && qint64(claimed.width()) * claimed.height() > maxPicturePixels) {
        result.outcome = Read::Outcome::tooLarge;
        return result;
    }
    reader.setAllocationLimit(allocationLimitMB);
    reader.setAutoTransform(true);
    result.image = normalized(reader.read());
    result.outcome = result.image.isNull() ? Read::Outcome::broken : Read::Outcome::picture;
    return result;
}

// The clipboard's picture types, PNG first.
QStringList pictureFormats(const QMimeData& data)
{
    QStringList formats;
    for (const QString& format : data.formats()) {
        if (format.startsWith(QLatin1String("image/")))
            formats.append(format);
    }
    std::stable_partition(formats.begin(), formats.end(),
        [](const QString& format) { return format == QLatin1String("image/png"); });
    return formats;
}

} // namespace imageimport_detail

QImage normalized(const QImage& image, double maxEdge)
{
    const double width = image.width();
    const double height = image.height();
    if (!(width >= 1 && height >= 1))
        return {};
    const double scale = std::min(maxEdge / std::max(width, height), 1.0);
    // A very thin picture keeps at least one pixel across rather than vanishing.
    const QSize target(
        std::max(1L, std::lround(width * scale)), std::max(1L, std::lround(height * scale)));
    QImage out(target, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    out.fill(Qt::white);
    {
        QPainter painter(&out);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(), target), image);
    }
    // Drawing copies the numbers as they are; a picture in another colour space (a wide-gamut
    // photo) is brought into sRGB afterwards, on the smaller picture.
    const QColorSpace space = image.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
        out.setColorSpace(space);
        out.convertToColorSpace(QColorSpace::SRgb);
    }
    out.setColorSpace(QColorSpace::SRgb);
    return out;
}

Read readFile(const QString& path)
{
    QImageReader reader(path);
    return imageimport_detail::read(reader);
}

Read readData(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return imageimport_detail::read(reader);
}

QImage fromFile(const QString& path)
{
    return readFile(path).image;
}

QImage fromClipboard(const QMimeData* data)
{
    if (!data) {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        data = clipboard ? clipboard->mimeData() : nullptr;
    }
    if (!data)
        return {};
    const QStringList formats = imageimport_detail::pictureFormats(*data);
    for (const QString& format : formats) {
        const Read read = readData(data->data(format));
        if (read.outcome == Read::Outcome::picture)
            return read.image;
    }
    // A picture this program put there itself, held as an image rather than bytes. Only then:
    // for another program's data the same call would decode its bytes unchecked.
    if (formats.isEmpty() && data->hasFormat(QStringLiteral("application/x-qt-image"))) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (qint64(image.width()) * image.height() <= maxPicturePixels)
            return normalized(image);
    }
    // A picture file copied in a file manager.
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            return fromFile(url.toLocalFile());
    }
    return {};
}

} // namespace ombrel::ImageImport
