/*
 * Makes a still picture from a video: opens the file, picks its best video stream, decodes until
 * the first picture comes out, shrinks it to fit the wanted side and turns it upright. Packets go
 * from the demuxer to the decoder one at a time, and after each one the decoder is asked for a
 * picture. When reading ends, the decoder is drained for pictures it still holds. Failures on the
 * way give nullopt, and the smart pointers below free what was opened by then.
 */
#include "modules/media/MediaCoding.h"
#include "modules/media/MediaModule.h"

#include <QFile>
#include <QTransform>

#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace ombrel::media {

namespace {

// FFmpeg's closing functions take the address of a pointer and set it to null. The deleters pass
// the address of their own by-value parameter, as unique_ptr gives out no address of its pointer.
struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// Degrees to turn the stored picture clockwise so that it shows upright.
double uprightTurn(const AVStream* stream)
{
    return uprightRotation(stream);
}

QImage toImage(const AVFrame* frame, int largestSide)
{
    const int width = frame->width;
    const int height = frame->height;
    if (width <= 0 || height <= 0)
        return {};
    // Pictures are only made smaller. With a largest side of 1000, 4000 by 3000 gets the scale
    // 0.25 and becomes 1000 by 750, while 640 by 480 keeps its size.
    double scale = 1;
    if (std::max(width, height) > largestSide)
        scale = double(largestSide) / std::max(width, height);
    // A very long, thin picture could round to nothing: 5000 by 2 at 0.02 gives a height of 0,
    // which is raised to 1.
    const int outWidth = std::max(1, int(std::lround(width * scale)));
    const int outHeight = std::max(1, int(std::lround(height * scale)));
    std::unique_ptr<SwsContext, ScaleFreer> scaler(
        sws_getContext(width, height, AVPixelFormat(frame->format), outWidth, outHeight,
            AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler)
        return {};
    QImage image(outWidth, outHeight, QImage::Format_RGB32);
    // The scaler writes straight into the image's memory. RGB32 is packed, so only the first plane
    // is used, but sws_scale reads arrays of four.
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, height, planes, strides);
    return image;
}

} // namespace

std::optional<QImage> firstVideoFrame(const QString& path, int largestSide)
{
    AVFormatContext* opened = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (avformat_open_input(&opened, name.constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    // Ownership starts only here, because avformat_open_input frees the context itself when it
    // fails.
    std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return std::nullopt;
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        return std::nullopt;
    AVStream* stream = format->streams[index];
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
        return std::nullopt;
    // Decoding on several frame threads would hold pictures back until more packets had come, and
    // only the first one is wanted.
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return std::nullopt;

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame)
        return std::nullopt;
    bool draining = false;
    // A broken file must not keep us reading forever.
    for (int packets = 0; packets < 2000; ++packets) {
        // Once reading has failed, no more packets are read. The null packet tells the decoder to
        // give out what it holds, and later rounds only ask for pictures.
        if (!draining) {
            const int read = av_read_frame(format.get(), packet.get());
            if (read < 0) {
                draining = true;
                avcodec_send_packet(decoder.get(), nullptr);
            } else {
                // Read before the unref below, which resets the packet's fields. Packets of other
                // streams count towards the limit of rounds too.
                const bool ours = packet->stream_index == index;
                if (ours)
                    avcodec_send_packet(decoder.get(), packet.get());
                av_packet_unref(packet.get());
                if (!ours)
                    continue;
            }
        }
        const int received = avcodec_receive_frame(decoder.get(), frame.get());
        if (received == 0) {
            QImage image = toImage(frame.get(), largestSide);
            if (image.isNull())
                return std::nullopt;
            // Turning comes after shrinking, so fewer pixels are turned. A quarter turn only swaps
            // the sides, so the largest side still holds.
            const double turn = uprightTurn(stream);
            if (turn != 0)
                image = image.transformed(QTransform().rotate(turn), Qt::SmoothTransformation);
            return image;
        }
        // Before draining, an error other than the end is passed over and the next packet tried,
        // so one damaged packet does not end the search. While draining there is no next packet,
        // so such an error ends it.
        if (received == AVERROR_EOF || (draining && received != AVERROR(EAGAIN)))
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace ombrel::media
