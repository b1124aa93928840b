// A whole movie out of what can be read of another: the pictures and sound of a recording cut
// off by a crash (its fragments up to the one being written), copied as they are into an MP4
// whose index comes first.
#include "modules/media/MediaCoding.h"
#include "modules/media/MediaModule.h"

#include <QFile>

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace ombrel::media {

namespace moviewhole_detail {

struct Copy {
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    AVPacket* packet = nullptr;
    // For each track of the source: its track in the copy (-1: left out) and the last decoding
    // time written there.
    std::vector<int> mapped;
    std::vector<int64_t> lastDecode;

    Copy() = default;
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;
    ~Copy()
    {
        if (out && out->pb)
            avio_closep(&out->pb);
        avformat_free_context(out);
        avformat_close_input(&in);
        av_packet_free(&packet);
    }
};

} // namespace moviewhole_detail

std::optional<QString> makeMovieWhole(
    const QString& source, const QString& destination, bool* unreadable)
{
    using moviewhole_detail::Copy;
    av_log_set_level(AV_LOG_QUIET);
    if (unreadable)
        *unreadable = false;
    const auto cannotRead = [&](const QString& reason) -> std::optional<QString> {
        if (unreadable)
            *unreadable = true;
        return reason;
    };
    Copy copy;
    const QByteArray from = QFile::encodeName(source);
    int result = avformat_open_input(&copy.in, from.constData(), nullptr, nullptr);
    if (result >= 0)
        result = avformat_find_stream_info(copy.in, nullptr);
    if (result < 0)
        return cannotRead(QStringLiteral("The movie can't be read (%1).").arg(describe(result)));
    const int video = av_find_best_stream(copy.in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0)
        return cannotRead(QStringLiteral("The movie has no pictures."));
    const int sound = av_find_best_stream(copy.in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);

    const QByteArray to = QFile::encodeName(destination);
    if (avformat_alloc_output_context2(&copy.out, nullptr, "mp4", to.constData()) < 0)
        return QStringLiteral("Couldn't make an MP4 file.");
    copy.mapped.assign(copy.in->nb_streams, -1);
    copy.lastDecode.assign(copy.in->nb_streams, AV_NOPTS_VALUE);
    // Written in fragments (to survive a crash), the tracks' own index counts no pictures.
    bool fragmented = false;
    for (const int track : {video, sound}) {
        if (track < 0)
            continue;
        const AVStream* in = copy.in->streams[track];
        AVStream* out = avformat_new_stream(copy.out, nullptr);
        if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0)
            return QStringLiteral("Couldn't make the movie's tracks.");
        out->codecpar->codec_tag = 0; // the MP4 muxer picks its own tag
        out->time_base = in->time_base;
        copy.mapped[size_t(track)] = out->index;
        fragmented = fragmented || in->nb_frames == 0;
    }
    for (unsigned i = 0; i < copy.in->nb_streams; ++i) {
        if (copy.mapped[i] < 0)
            copy.in->streams[i]->discard = AVDISCARD_ALL;
    }
    copy.packet = av_packet_alloc();
    if (!copy.packet)
        return QStringLiteral("Out of memory.");
    if ((result = avio_open(&copy.out->pb, to.constData(), AVIO_FLAG_WRITE)) < 0)
        return QStringLiteral("Couldn't write the movie (%1).").arg(describe(result));
    // From here on a failure leaves no half-made movie.
    const auto failed = [&](const QString& reason) -> std::optional<QString> {
        QFile::remove(destination);
        return reason;
    };
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    result = avformat_write_header(copy.out, &options);
    av_dict_free(&options);
    if (result < 0)
        return failed(QStringLiteral("Couldn't write the movie (%1).").arg(describe(result)));

    const int64_t fileSize = avio_size(copy.in->pb);
    int64_t pictures = 0;
    // Read on until the end, or the first thing that can't be read: what a crash cut off.
    while (av_read_frame(copy.in, copy.packet) >= 0) {
        const int in = copy.packet->stream_index;
        const int out = in >= 0 && in < int(copy.mapped.size()) ? copy.mapped[size_t(in)] : -1;
        // The last bytes of a movie cut off while written may be a picture or a sound only
        // partly there.
        const bool cutShort = fragmented && fileSize > 0 && copy.packet->pos >= 0
            && copy.packet->pos + copy.packet->size >= fileSize;
        const int64_t decode = copy.packet->dts;
        const bool inOrder = decode == AV_NOPTS_VALUE
            || copy.lastDecode[size_t(in)] == AV_NOPTS_VALUE
            || decode > copy.lastDecode[size_t(in)];
        if (out < 0 || cutShort || !inOrder) {
            av_packet_unref(copy.packet);
            continue;
        }
        if (decode != AV_NOPTS_VALUE)
            copy.lastDecode[size_t(in)] = decode;
        if (in == video)
            ++pictures;
        av_packet_rescale_ts(
            copy.packet, copy.in->streams[in]->time_base, copy.out->streams[out]->time_base);
        copy.packet->stream_index = out;
        copy.packet->pos = -1;
        result = av_interleaved_write_frame(copy.out, copy.packet);
        av_packet_unref(copy.packet);
        if (result < 0)
            return failed(QStringLiteral("Couldn't write the movie (%1).").arg(describe(result)));
    }
    if (pictures == 0) {
        failed({});
        return cannotRead(QStringLiteral("The movie holds no pictures that can be read."));
    }
    if ((result = av_write_trailer(copy.out)) < 0 || (result = avio_closep(&copy.out->pb)) < 0)
        return failed(QStringLiteral("Couldn't finish the movie (%1).").arg(describe(result)));
    return std::nullopt;
}

} // namespace ombrel::media
