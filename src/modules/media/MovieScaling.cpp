#include "modules/media/MediaModule.h"
#include "modules/media/PicturePlanes.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace ombrel::media {

namespace moviepictures_detail {

struct Scaler {
    SwsContext* context = nullptr;
    PicturePool turning {AV_PIX_FMT_YUV420P}; // pictures turned upright
    PicturePool laying {AV_PIX_FMT_YUV420P}; // cut pictures with stamps laid on them
    PicturePool scaling {AV_PIX_FMT_YUV420P}; // views enlarged

    Scaler() = default;
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;
    ~Scaler() { sws_freeContext(context); }
};

// A colour as 8-bit luma and colour differences, the way the movies are stored (ITU-R BT.601,
// studio range: what swscale assumes for pictures that say nothing else, both into and out of
// RGB).
struct Studio {
    double y = 0;
    double cb = 0;
    double cr = 0;
};

Studio studio(const QColor& colour)
{
    const double r = colour.redF();
    const double g = colour.greenF();
    const double b = colour.blueF();
    return {16 + 65.481 * r + 128.553 * g + 24.966 * b, 128 - 37.797 * r - 74.203 * g + 112.0 * b,
        128 + 112.0 * r - 93.786 * g - 18.214 * b};
}

// Blends `value` into the plane's pixels under the disc, each by the disc's opacity at its
// centre. The plane has `step` picture pixels a sample on each axis (2 for the colour planes of
// 4:2:0). Blending the stored values is blending the colours: the step from RGB is linear.
void blend(uint8_t* plane, int stride, int width, int height, int step, const MovieDisc& disc,
    double value)
{
    const double alpha = disc.colour.alphaF();
    const double inner = std::clamp(disc.inner, 0.0, 0.999);
    const auto first = [&](double from) { return std::max(0, int(std::floor(from / step))); };
    const int x0 = first(disc.centre.x() - disc.radiusX);
    const int y0 = first(disc.centre.y() - disc.radiusY);
    const int x1 = std::min(width, int(std::ceil((disc.centre.x() + disc.radiusX) / step)) + 1);
    const int y1 = std::min(height, int(std::ceil((disc.centre.y() + disc.radiusY) / step)) + 1);
    for (int y = y0; y < y1; ++y) {
        const double dy = ((y + 0.5) * step - disc.centre.y()) / disc.radiusY;
        uint8_t* row = plane + std::ptrdiff_t(y) * stride;
        for (int x = x0; x < x1; ++x) {
            const double dx = ((x + 0.5) * step - disc.centre.x()) / disc.radiusX;
            const double distance = std::hypot(dx, dy);
            if (distance >= 1)
                continue;
            const double a = distance <= inner ? alpha : alpha * (1 - distance) / (1 - inner);
            row[x] = uint8_t(std::clamp(std::lround(row[x] + a * (value - row[x])), 0L, 255L));
        }
    }
}

void drawDisc(AVFrame* picture, const MovieDisc& disc)
{
    if (disc.radiusX <= 0 || disc.radiusY <= 0 || disc.colour.alphaF() <= 0)
        return;
    const Studio colour = studio(disc.colour);
    const int chromaWidth = (picture->width + 1) / 2;
    const int chromaHeight = (picture->height + 1) / 2;
    blend(
        picture->data[0], picture->linesize[0], picture->width, picture->height, 1, disc, colour.y);
    blend(picture->data[1], picture->linesize[1], chromaWidth, chromaHeight, 2, disc, colour.cb);
    blend(picture->data[2], picture->linesize[2], chromaWidth, chromaHeight, 2, disc, colour.cr);
}

// A picture laid over movie pictures, prepared once: per pixel its coverage and its luma
// premultiplied by it; per two by two block of the movie's colour grid the sum of the four
// coverages and of the colour differences premultiplied by them. Laying it is then a blend of
// the stored values under it, with no conversion.
struct Stamp {
    QRect rect; // in the picture it is laid on, top-left origin
    QPoint block; // the first colour block it touches (rect's corner, halved and rounded down)
    QSize blocks; // how many colour blocks it touches across and down
    std::vector<uint8_t> alpha; // rect's size
    std::vector<uint16_t> luma; // alpha x Y
    std::vector<uint16_t> alphas; // blocks' size: the sum of four alphas, 0 to 1020
    std::vector<uint32_t> cb; // the sum of alpha x Cb over the block
    std::vector<uint32_t> cr;
};

AVFrame* turned(PicturePool& pool, const AVFrame* from, int rotation)
{
    AVFrame* out = pool.take(
        rotation == 180 ? QSize(from->width, from->height) : QSize(from->height, from->width));
    if (!out)
        return nullptr;
    if (av_frame_copy_props(out, from) < 0) {
        av_frame_free(&out);
        return nullptr;
    }
    turnPlane<uint8_t>(from->data[0], from->linesize[0], from->width, from->height, out->data[0],
        out->linesize[0], rotation);
    const int chromaWidth = (from->width + 1) / 2;
    const int chromaHeight = (from->height + 1) / 2;
    for (int plane = 1; plane < 3; ++plane)
        turnPlane<uint8_t>(from->data[plane], from->linesize[plane], chromaWidth, chromaHeight,
            out->data[plane], out->linesize[plane], rotation);
    return out;
}

// Blends `stamp` into the 4:2:0 picture, clipped to it.
void lay(AVFrame* picture, const Stamp& stamp)
{
    const QRect rect = stamp.rect & QRect(0, 0, picture->width, picture->height);
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const size_t from = size_t(y - stamp.rect.top()) * size_t(stamp.rect.width());
        const uint8_t* alpha = stamp.alpha.data() + from;
        const uint16_t* luma = stamp.luma.data() + from;
        uint8_t* row = picture->data[0] + std::ptrdiff_t(y) * picture->linesize[0];
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const int i = x - stamp.rect.left();
            if (alpha[i] == 0)
                continue;
            row[x] = uint8_t((luma[i] + (255 - alpha[i]) * row[x] + 127) / 255);
        }
    }
    const QRect blocks = QRect(stamp.block, stamp.blocks)
        & QRect(0, 0, (picture->width + 1) / 2, (picture->height + 1) / 2);
    for (int y = blocks.top(); y <= blocks.bottom(); ++y) {
        const size_t from = size_t(y - stamp.block.y()) * size_t(stamp.blocks.width());
        uint8_t* cbRow = picture->data[1] + std::ptrdiff_t(y) * picture->linesize[1];
        uint8_t* crRow = picture->data[2] + std::ptrdiff_t(y) * picture->linesize[2];
        for (int x = blocks.left(); x <= blocks.right(); ++x) {
            const size_t i = from + size_t(x - stamp.block.x());
            const uint32_t covered = stamp.alphas[i];
            if (covered == 0)
                continue;
            cbRow[x] = uint8_t((stamp.cb[i] + (1020 - covered) * cbRow[x] + 510) / 1020);
            crRow[x] = uint8_t((stamp.cr[i] + (1020 - covered) * crRow[x] + 510) / 1020);
        }
    }
}

} // namespace moviepictures_detail

using moviepictures_detail::Scaler;
using moviepictures_detail::Stamp;

void* prepareMovieStamp(const QImage& given, QPoint at)
{
    if (given.isNull())
        return nullptr;
    const QImage picture = given.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto stamp = std::make_unique<Stamp>();
    stamp->rect = QRect(at, picture.size());
    const auto half = [](int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }; // rounded down
    stamp->block = QPoint(half(at.x()), half(at.y()));
    const QPoint lastBlock(half(stamp->rect.right()), half(stamp->rect.bottom()));
    stamp->blocks
        = QSize(lastBlock.x() - stamp->block.x() + 1, lastBlock.y() - stamp->block.y() + 1);
    const size_t pixels = size_t(picture.width()) * size_t(picture.height());
    const size_t blocks = size_t(stamp->blocks.width()) * size_t(stamp->blocks.height());
    stamp->alpha.resize(pixels);
    stamp->luma.resize(pixels);
    stamp->alphas.assign(blocks, 0);
    std::vector<double> cb(blocks, 0.0), cr(blocks, 0.0);
    // Premultiplied colours go through the same (linear, offset) step as straight ones, with the
    // offsets weighted by the coverage: a Y = 16 a + the matrix applied to premultiplied RGB.
    for (int y = 0; y < picture.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        const size_t blockRow
            = size_t(half(at.y() + y) - stamp->block.y()) * size_t(stamp->blocks.width());
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            const size_t i = size_t(y) * size_t(picture.width()) + size_t(x);
            stamp->alpha[i] = uint8_t(a);
            if (a == 0) {
                stamp->luma[i] = 0;
                continue;
            }
            const double r = qRed(p), g = qGreen(p), b = qBlue(p);
            stamp->luma[i] = uint16_t(std::clamp(
                std::lround(16.0 * a + 65.481 * r + 128.553 * g + 24.966 * b), 0L, 255L * 255L));
            const size_t block = blockRow + size_t(half(at.x() + x) - stamp->block.x());
            stamp->alphas[block] += uint16_t(a);
            cb[block] += 128.0 * a + (-37.797 * r - 74.203 * g + 112.0 * b);
            cr[block] += 128.0 * a + (112.0 * r - 93.786 * g - 18.214 * b);
        }
    }
    stamp->cb.resize(blocks);
    stamp->cr.resize(blocks);
    for (size_t i = 0; i < blocks; ++i) {
        stamp->cb[i] = uint32_t(std::clamp(std::lround(cb[i]), 0L, 1020L * 255L));
        stamp->cr[i] = uint32_t(std::clamp(std::lround(cr[i]), 0L, 1020L * 255L));
    }
    return stamp.release();
}

void freeMovieStamp(void* stamp)
{
    delete static_cast<Stamp*>(stamp);
}

void* cutMoviePicture(void* handle, const void* picture, int rotation, QRect crop,
    const void* const* stamps, int count, QSize* size, QString* error)
{
    auto* scaler = static_cast<Scaler*>(handle);
    const auto* given = static_cast<const AVFrame*>(picture);
    auto fail = [&](const QString& reason) -> void* {
        if (error)
            *error = reason;
        return nullptr;
    };
    if (given->format != AV_PIX_FMT_YUV420P)
        return fail(QStringLiteral("The picture isn't in the movie's own form."));
    AVFrame* upright = rotation == 90 || rotation == 180 || rotation == 270
        ? moviepictures_detail::turned(scaler->turning, given, rotation)
        : av_frame_clone(given);
    if (!upright)
        return fail(QStringLiteral("Out of memory."));
    // The corner on even pixels keeps the colour with its luma (it is stored once for every two
    // by two pixels).
    const QRect whole(0, 0, upright->width, upright->height);
    QRect part = crop.isEmpty() ? whole : crop & whole;
    part.moveTopLeft(QPoint(part.x() & ~1, part.y() & ~1));
    if (part.isEmpty()) {
        av_frame_free(&upright);
        return fail(QStringLiteral("Nothing of the picture is in view."));
    }
    upright->crop_left = size_t(part.left());
    upright->crop_top = size_t(part.top());
    upright->crop_right = size_t(upright->width - part.left() - part.width());
    upright->crop_bottom = size_t(upright->height - part.top() - part.height());
    if (av_frame_apply_cropping(upright, AV_FRAME_CROP_UNALIGNED) < 0) {
        av_frame_free(&upright);
        return fail(QStringLiteral("Couldn't cut the picture."));
    }
    bool covered = false;
    for (int i = 0; i < count; ++i) {
        const auto* stamp = static_cast<const Stamp*>(stamps[i]);
        covered = covered || stamp->rect.intersects(QRect(0, 0, part.width(), part.height()));
    }
    *size = part.size();
    if (!covered)
        return upright; // its planes are shared, never changed
    // Laid on a copy: the decoder may still read the planes it gave out.
    AVFrame* out = scaler->laying.take(part.size());
    if (!out || av_frame_copy_props(out, upright) < 0) {
        av_frame_free(&out);
        av_frame_free(&upright);
        return fail(QStringLiteral("Out of memory."));
    }
    av_image_copy(out->data, out->linesize, const_cast<const uint8_t**>(upright->data),
        upright->linesize, AV_PIX_FMT_YUV420P, out->width, out->height);
    av_frame_free(&upright);
    for (int i = 0; i < count; ++i)
        moviepictures_detail::lay(out, *static_cast<const Stamp*>(stamps[i]));
    return out;
}

void freeMoviePicture(void* picture)
{
    auto* frame = static_cast<AVFrame*>(picture);
    av_frame_free(&frame);
}

void* openMovieScaler()
{
    return new Scaler;
}

void closeMovieScaler(void* scaler)
{
    delete static_cast<Scaler*>(scaler);
}

void* scaleMoviePicture(void* handle, const void* picture, QRect view, QSize size,
    const MovieDisc* disc, QString* error)
{
    auto* scaler = static_cast<Scaler*>(handle);
    const auto* from = static_cast<const AVFrame*>(picture);
    auto fail = [&](const QString& reason) -> void* {
        if (error)
            *error = reason;
        return nullptr;
    };
    if (from->format != AV_PIX_FMT_YUV420P)
        return fail(QStringLiteral("The picture isn't in the movie's own form."));
    const QRect part = view & QRect(0, 0, from->width, from->height);
    if (part.isEmpty() || size.isEmpty())
        return fail(QStringLiteral("Nothing of the picture is in view."));
    // Colour is stored once for every two by two pixels: a corner on even pixels keeps it with
    // its luma, and the view stays inside, as it only moves up and left.
    const int left = part.x() & ~1;
    const int top = part.y() & ~1;
    const uint8_t* planes[4] = {from->data[0] + std::ptrdiff_t(top) * from->linesize[0] + left,
        from->data[1] + std::ptrdiff_t(top / 2) * from->linesize[1] + left / 2,
        from->data[2] + std::ptrdiff_t(top / 2) * from->linesize[2] + left / 2, nullptr};
    // Bicubic: on a screen of text enlarged 1.8 times it keeps nearly all the detail Lanczos
    // keeps (SSIM 0.912 against 0.915; bilinear 0.897) for two thirds of its time.
    scaler->context = sws_getCachedContext(scaler->context, part.width(), part.height(),
        AV_PIX_FMT_YUV420P, size.width(), size.height(), AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
        nullptr, nullptr);
    if (!scaler->context)
        return fail(QStringLiteral("Couldn't scale the picture."));
    // From the scaler's pool: a fresh picture each time would fault in all its pages (some
    // 760 at 1080p), which cost a render as much as its encoding once such blocks are mapped
    // apart (the program's large blocks are, to give them back when freed).
    AVFrame* out = scaler->scaling.take(size);
    if (!out)
        return fail(QStringLiteral("Out of memory."));
    if (av_frame_copy_props(out, from) < 0) {
        av_frame_free(&out);
        return fail(QStringLiteral("Out of memory."));
    }
    sws_scale(scaler->context, planes, from->linesize, 0, part.height(), out->data, out->linesize);
    if (disc)
        moviepictures_detail::drawDisc(out, *disc);
    return out;
}

} // namespace ombrel::media
