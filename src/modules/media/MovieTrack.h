#pragma once

// One track of a movie file opened for decoding, shared by the module's readers. Inside the
// module only.

#include "modules/media/MediaCoding.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace ombrel::media {

// The file, one track of it and its decoder; every other track is left unread.
struct Track {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    double origin = 0; // the file's start, in seconds
    bool drained = false;

    Track() = default;
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;
    ~Track()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // Opens the file and the best track of `type` with a decoder on `threads` threads (see
    // `openDecoder`); `missing` is the reason when it has none.
    std::optional<QString> open(
        const QString& path, AVMediaType type, const QString& missing, int threads = 1)
    {
        av_log_set_level(AV_LOG_QUIET);
        const QByteArray name = QFile::encodeName(path);
        int result = avformat_open_input(&format, name.constData(), nullptr, nullptr);
        if (result < 0)
            return QStringLiteral("Couldn't open the movie (%1).").arg(describe(result));
        if ((result = avformat_find_stream_info(format, nullptr)) < 0)
            return QStringLiteral("Couldn't read the movie (%1).").arg(describe(result));
        stream = av_find_best_stream(format, type, -1, -1, nullptr, 0);
        if (stream < 0)
            return missing;
        for (unsigned i = 0; i < format->nb_streams; ++i)
            format->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        if (auto problem = openDecoder(threads))
            return problem;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!packet || !frame)
            return QStringLiteral("Out of memory.");
        origin = format->start_time == AV_NOPTS_VALUE ? 0.0
                                                      : double(format->start_time) / AV_TIME_BASE;
        return std::nullopt;
    }

    // A new decoder for the track, on `threads` threads (0: as many as the machine has, several
    // pictures at once). Whatever the old one held is dropped: seek before reading on.
    std::optional<QString> openDecoder(int threads)
    {
        avcodec_free_context(&codec);
        const AVCodecParameters* parameters = format->streams[stream]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        if (!decoder)
            return QStringLiteral("The movie is in a form this computer can't read.");
        codec = avcodec_alloc_context3(decoder);
        if (!codec || avcodec_parameters_to_context(codec, parameters) < 0)
            return QStringLiteral("Couldn't read the movie.");
        codec->pkt_timebase = format->streams[stream]->time_base;
        codec->thread_count = threads;
        if (threads != 1)
            codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (const int result = avcodec_open2(codec, decoder, nullptr); result < 0)
            return QStringLiteral("Couldn't read the movie (%1).").arg(describe(result));
        drained = false;
        return std::nullopt;
    }

    double seconds(int64_t stamp) const
    {
        return double(stamp) * av_q2d(format->streams[stream]->time_base) - origin;
    }

    // The time of what the decoder gave last, or nothing when it carries no stamp.
    std::optional<double> frameSeconds() const
    {
        if (frame->best_effort_timestamp == AV_NOPTS_VALUE)
            return std::nullopt;
        return seconds(frame->best_effort_timestamp);
    }

    // Goes to the key frame at or before `at` seconds (the start, when there is none).
    void seek(double at)
    {
        const AVRational base = format->streams[stream]->time_base;
        const auto stamp = int64_t(std::floor((std::max(0.0, at) + origin) / av_q2d(base)));
        if (av_seek_frame(format, stream, stamp, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec);
        drained = false;
    }

    // The next frame out of the decoder into `frame`; false at the end or on a fault.
    bool decodeNext() { return decodeNextFrame(format, codec, stream, packet, frame, &drained); }
};

} // namespace ombrel::media
