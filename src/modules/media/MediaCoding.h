#pragma once

// Small steps every reader and writer of the media module shares. Inside the module only.

#include <QString>

#include <cmath>
#include <cstdint>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

namespace ombrel::media {

// Degrees the stored pictures of `track` are to be turned clockwise to show upright (0, 90, 180
// or 270), from its display matrix, as a phone marks the movies it films.
inline int uprightRotation(const AVStream* track)
{
    const uint8_t* matrix = av_stream_get_side_data(track, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 0;
    // The matrix turns counter-clockwise; a quarter turn is the most a camera marks.
    const double turn = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (!std::isfinite(turn))
        return 0;
    return ((int(std::lround(turn / 90)) % 4 + 4) % 4) * 90;
}

// The swscale filter for a picture of `from` to come out at `to`: shrinking averages every source
// pixel into its output pixel (no aliasing of text or thin lines); at the same size or larger a
// bicubic filter keeps edges sharp; at the same size only the colours change.
inline int scalingFilter(int fromWidth, int fromHeight, int toWidth, int toHeight)
{
    if (toWidth < fromWidth && toHeight < fromHeight)
        return SWS_AREA;
    if (toWidth != fromWidth || toHeight != fromHeight)
        return SWS_BICUBIC;
    return SWS_BILINEAR;
}

// FFmpeg's words for an error code.
inline QString describe(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return QString::fromUtf8(text);
}

// Sends `frame` (none: the end) to `codec` and writes every packet that comes out into `track`
// of `format`, through `packet`. The reason it failed, or nothing.
inline std::optional<QString> encodeInto(AVFormatContext* format, AVCodecContext* codec,
    AVStream* track, AVPacket* packet, const AVFrame* frame, const QString& what)
{
    int result = avcodec_send_frame(codec, frame);
    if (result < 0 && result != AVERROR_EOF)
        return QStringLiteral("Couldn't encode the %1 (%2).").arg(what, describe(result));
    while ((result = avcodec_receive_packet(codec, packet)) == 0) {
        // A picture shows for one frame of the planned rate unless the next comes sooner (the
        // file's index takes the gap); without it the last picture would last no time at all,
        // and a movie of one picture would have none to play.
        if (packet->duration <= 0 && codec->codec_type == AVMEDIA_TYPE_VIDEO
            && codec->framerate.num > 0 && codec->framerate.den > 0)
            packet->duration = av_rescale_q(1, av_inv_q(codec->framerate), codec->time_base);
        av_packet_rescale_ts(packet, codec->time_base, track->time_base);
        packet->stream_index = track->index;
        result = av_interleaved_write_frame(format, packet);
        av_packet_unref(packet);
        if (result < 0)
            return QStringLiteral("Couldn't write the file (%1).").arg(describe(result));
    }
    if (result != AVERROR(EAGAIN) && result != AVERROR_EOF)
        return QStringLiteral("Couldn't encode the %1 (%2).").arg(what, describe(result));
    return std::nullopt;
}

// The next frame of `stream` out of `codec` into `frame`, reading packets of `format` through
// `packet` as the decoder asks; once the file is read to its end (`*drained`), the decoder gives
// what it still holds. False at the end or on a fault.
inline bool decodeNextFrame(AVFormatContext* format, AVCodecContext* codec, int stream,
    AVPacket* packet, AVFrame* frame, bool* drained)
{
    for (;;) {
        const int received = avcodec_receive_frame(codec, frame);
        if (received == 0)
            return true;
        if (received != AVERROR(EAGAIN) || *drained)
            return false;
        const int read = av_read_frame(format, packet);
        if (read < 0) {
            *drained = true;
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        if (packet->stream_index == stream)
            avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
    }
}

} // namespace ombrel::media
