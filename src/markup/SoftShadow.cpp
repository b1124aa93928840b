/*
 * Casts a shadow by drawing the shape into an alpha mask, blurring the mask and painting it back
 * in the shadow's colour at the offset. The path version passes its bounds and a fill to the
 * general one, which does the work. If an image cannot be allocated, the shadow is left out and
 * the painter is untouched.
 */
#include "markup/SoftShadow.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ombrel {

void softShadow(QPainter& painter, const QPainterPath& shape, const QPointF& offset, qreal blur,
    const QColor& color)
{
    softShadow(
        painter, shape.boundingRect(),
        [&shape](QPainter& mask) { mask.fillPath(shape, Qt::black); }, offset, blur, color);
}

void softShadow(QPainter& painter, const QRectF& bounds,
    const std::function<void(QPainter&)>& drawShape, const QPointF& offset, qreal blur,
    const QColor& color)
{
    const qreal sigma = std::max(blur / 2, 0.5);
    // Small blurs are made at full size and drawn without resampling; large ones at a scale
    // that keeps the blur a few pixels wide, then smoothly enlarged.
    const qreal scale = sigma <= 6 ? 1.0 : 3.0 / sigma;
    // A Gaussian has all but faded at three sigma; a smaller margin would cut the shadow off in a
    // visible edge.
    const qreal margin = 3 * sigma;
    const QRectF area = bounds.adjusted(-margin, -margin, margin, margin);
    // Rounded up and at least 1, so thin or empty bounds still give a valid image. A blur of 40
    // has sigma 20 and scale 0.15, which makes the blur radius below 3 pixels.
    const QSize size(std::max(1, int(std::ceil(area.width() * scale))),
        std::max(1, int(std::ceil(area.height() * scale))));
    QImage mask(size, QImage::Format_Alpha8);
    if (mask.isNull())
        return;
    mask.fill(0);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        maskPainter.scale(scale, scale);
        maskPainter.translate(-area.topLeft());
        drawShape(maskPainter);
    }
    // Three box passes each way approximate the Gaussian.
    const int radius = std::max(1, int(std::lround(sigma * scale)));
    uchar* bits = mask.bits();
    const qsizetype stride = mask.bytesPerLine();
    std::vector<int> line;
    // Blurs `count` lines of `length` pixels in place: `step` leads to the next pixel and `next`
    // to the next line, so one routine serves rows and columns. Each repeat reads from a copy,
    // since the results overwrite the pixels that the window still needs.
    auto pass = [&](int length, int count, qsizetype step, qsizetype next) {
        line.resize(size_t(length));
        for (int n = 0; n < count; ++n) {
            uchar* first = bits + n * next;
            for (int repeat = 0; repeat < 3; ++repeat) {
                for (int i = 0; i < length; ++i)
                    line[size_t(i)] = first[i * step];
                int sum = 0;
                // Positions past an end count as the end pixel, so the sum always holds 2 * radius
                // + 1 values.
                for (int i = -radius; i <= radius; ++i)
                    sum += line[size_t(std::clamp(i, 0, length - 1))];
                for (int i = 0; i < length; ++i) {
                    first[i * step] = uchar(sum / (2 * radius + 1));
                    // Sliding the window adds one pixel and drops one, so the cost does not grow
                    // with the radius.
                    sum += line[size_t(std::min(i + radius + 1, length - 1))];
                    sum -= line[size_t(std::max(i - radius, 0))];
                }
            }
        }
    };
    pass(size.width(), size.height(), 1, stride);
    pass(size.height(), size.width(), stride, 1);

    // The mask becomes the shadow colour at the mask's coverage, premultiplied.
    QImage tinted(size, QImage::Format_ARGB32_Premultiplied);
    if (tinted.isNull())
        return;
    const QRgb base = color.rgba();
    const uint red = qRed(base), green = qGreen(base), blue = qBlue(base), alpha = qAlpha(base);
    for (int y = 0; y < size.height(); ++y) {
        const uchar* coverage = bits + y * stride;
        QRgb* out = reinterpret_cast<QRgb*>(tinted.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Alpha 128 at coverage 128 gives 64, and a red of 200 is then stored as 50.
            const uint a = alpha * coverage[x] / 255;
            out[x] = qRgba(int(red * a / 255), int(green * a / 255), int(blue * a / 255), int(a));
        }
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < 1);
    // The size comes from the mask, not from `area`: the mask was rounded up, and stretching it to
    // `area` would change its scale slightly.
    painter.drawImage(QRectF(area.topLeft() + offset, QSizeF(size) / scale), tinted);
    painter.restore();
}

} // namespace ombrel
