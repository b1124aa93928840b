#pragma once

// Pictures' memory and planes, shared by the module's cutters and writers. Inside the module
// only.

#include <QSize>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

namespace ombrel::media {

// Pictures of one size and form whose memory is used again once the pictures made from it are
// let go: fresh memory for every picture would cost the kernel a fault on every page of it.
class PicturePool {
public:
    explicit PicturePool(AVPixelFormat format)
        : m_format(format)
    {
    }
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;
    ~PicturePool() { clear(); }

    // A new picture of `size`, or nothing when memory runs out.
    AVFrame* take(QSize size)
    {
        if (size != m_size && !prepare(size))
            return nullptr;
        AVFrame* frame = av_frame_alloc();
        if (!frame)
            return nullptr;
        frame->format = m_format;
        frame->width = size.width();
        frame->height = size.height();
        for (int plane = 0; plane < 4 && m_planes[plane]; ++plane) {
            frame->buf[plane] = av_buffer_pool_get(m_planes[plane]);
            if (!frame->buf[plane]) {
                av_frame_free(&frame);
                return nullptr;
            }
            frame->data[plane] = frame->buf[plane]->data;
            frame->linesize[plane] = m_strides[plane];
        }
        return frame;
    }

private:
    void clear()
    {
        for (AVBufferPool*& pool : m_planes)
            av_buffer_pool_uninit(&pool); // freed once the last picture of it goes
        m_size = {};
    }

    bool prepare(QSize size)
    {
        clear();
        // Rows start on 64 bytes, as the fastest code of FFmpeg and x264 likes them.
        if (av_image_fill_linesizes(m_strides, m_format, FFALIGN(size.width(), 64)) < 0)
            return false;
        size_t heights[4] = {};
        ptrdiff_t strides[4] = {};
        for (int plane = 0; plane < 4; ++plane)
            strides[plane] = m_strides[plane];
        if (av_image_fill_plane_sizes(heights, m_format, size.height(), strides) < 0)
            return false;
        for (int plane = 0; plane < 4; ++plane) {
            if (heights[plane] == 0)
                continue;
            m_planes[plane] = av_buffer_pool_init(heights[plane] + 64, nullptr);
            if (!m_planes[plane])
                return false;
        }
        m_size = size;
        return true;
    }

    AVPixelFormat m_format;
    QSize m_size;
    AVBufferPool* m_planes[4] = {};
    int m_strides[4] = {};
};

// Turns a plane of `Pixel`s a quarter turn clockwise (90), half a turn (180) or three quarters
// (270) into `to`, which has the turned size. Tiles of 32 by 32 keep both sides in the cache.
template <typename Pixel>
void turnPlane(const uint8_t* from, int fromStride, int width, int height, uint8_t* to,
    int toStride, int rotation)
{
    constexpr int tile = 32;
    const int outWidth = rotation == 180 ? width : height;
    const int outHeight = rotation == 180 ? height : width;
    for (int ty = 0; ty < outHeight; ty += tile) {
        for (int tx = 0; tx < outWidth; tx += tile) {
            const int yEnd = std::min(outHeight, ty + tile);
            const int xEnd = std::min(outWidth, tx + tile);
            for (int y = ty; y < yEnd; ++y) {
                auto* row = reinterpret_cast<Pixel*>(to + std::ptrdiff_t(y) * toStride);
                for (int x = tx; x < xEnd; ++x) {
                    int sx = 0, sy = 0;
                    if (rotation == 90) {
                        sx = y;
                        sy = height - 1 - x;
                    } else if (rotation == 180) {
                        sx = width - 1 - x;
                        sy = height - 1 - y;
                    } else {
                        sx = width - 1 - y;
                        sy = x;
                    }
                    row[x] = reinterpret_cast<const Pixel*>(
                        from + std::ptrdiff_t(sy) * fromStride)[sx];
                }
            }
        }
    }
}

} // namespace ombrel::media
