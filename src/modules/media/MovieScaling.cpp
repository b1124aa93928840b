#include "modules/media/MediaModule.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace ombrel::media {

namespace moviepictures_detail {

struct Scaler {
    SwsContext* context = nullptr;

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

} // namespace moviepictures_detail

using moviepictures_detail::Scaler;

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
    AVFrame* out = av_frame_alloc();
    if (!out)
        return fail(QStringLiteral("Out of memory."));
    out->format = AV_PIX_FMT_YUV420P;
    out->width = size.width();
    out->height = size.height();
    if (av_frame_get_buffer(out, 0) < 0 || av_frame_copy_props(out, from) < 0) {
        av_frame_free(&out);
        return fail(QStringLiteral("Out of memory."));
    }
    sws_scale(scaler->context, planes, from->linesize, 0, part.height(), out->data, out->linesize);
    if (disc)
        moviepictures_detail::drawDisc(out, *disc);
    return out;
}

} // namespace ombrel::media
