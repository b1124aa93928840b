// A whole movie out of what can be read of another: the pictures and sound of a recording cut
// off by a crash (its fragments up to the one being written), copied as they are into an MP4
// whose index comes first.
#include "modules/media/MediaCoding.h"
#include "modules/media/MediaModule.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace ombrel::media {

namespace moviewhole_detail {

// The bytes of a file up to `length`, read through FFmpeg as if the file ended there.
struct Prefix {
    QFile file;
    qint64 length = 0;
    AVIOContext* io = nullptr;

    Prefix() = default;
    Prefix(const Prefix&) = delete;
    Prefix& operator=(const Prefix&) = delete;
    ~Prefix()
    {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }

    static int read(void* opaque, uint8_t* buffer, int size)
    {
        auto* prefix = static_cast<Prefix*>(opaque);
        const qint64 wanted = std::min<qint64>(size, prefix->length - prefix->file.pos());
        if (wanted <= 0)
            return AVERROR_EOF;
        const qint64 got = prefix->file.read(reinterpret_cast<char*>(buffer), wanted);
        return got > 0 ? int(got) : got == 0 ? AVERROR_EOF : AVERROR(EIO);
    }

    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* prefix = static_cast<Prefix*>(opaque);
        if (whence == AVSEEK_SIZE)
            return prefix->length;
        whence &= ~AVSEEK_FORCE;
        const int64_t to = whence == SEEK_SET ? offset
            : whence == SEEK_CUR              ? prefix->file.pos() + offset
            : whence == SEEK_END              ? prefix->length + offset
                                              : -1;
        if (to < 0 || to > prefix->length || !prefix->file.seek(to))
            return AVERROR(EINVAL);
        return to;
    }

    // False when the file can't be opened; `io` stays empty when there was no memory for it.
    bool open(const QString& path, qint64 bytes)
    {
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        length = bytes;
        constexpr int bufferSize = 1 << 16;
        auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
        if (buffer)
            io = avio_alloc_context(
                buffer, bufferSize, 0, this, &Prefix::read, nullptr, &Prefix::seek);
        if (!io)
            av_free(buffer);
        return true;
    }
};

// How much of the file at `path` is whole top-level boxes, where it ends inside one whose
// contents are read all at once: a fragment's index ("moof") cut off while it was written, which
// FFmpeg takes for a broken file, while the fragments before it are whole and the pictures of
// its data, which came after it, were never written. Data ("mdat") cut off counts in full: its
// pictures are read one by one, up to the first cut off. Nothing when the file ends whole.
std::optional<qint64> wholeBoxesEnd(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = file.size();
    qint64 at = 0;
    while (at < size) {
        if (!file.seek(at))
            return std::nullopt;
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            return at;
        quint64 length = 0;
        for (int i = 0; i < 4; ++i)
            length = (length << 8) | quint8(head[i]);
        if (length == 1) {
            if (head.size() < 16)
                return at;
            length = 0;
            for (int i = 8; i < 16; ++i)
                length = (length << 8) | quint8(head[i]);
        } else if (length == 0) {
            return std::nullopt; // to the end of the file
        }
        if (length < 8)
            return std::nullopt; // not boxes: left to FFmpeg to say
        if (length > quint64(size - at))
            return head.mid(4, 4) == "mdat" ? std::nullopt : std::optional<qint64>(at);
        at += qint64(length);
    }
    return std::nullopt;
}

struct Copy {
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    AVPacket* packet = nullptr;
    // For each track of the source: its track in the copy (-1: left out), the last decoding
    // time written there, the packet read last (written once the next one of its track shows
    // how long it lasts) and the step between the decoding times of its last two packets.
    std::vector<int> mapped;
    std::vector<int64_t> lastDecode;
    std::vector<AVPacket*> held;
    std::vector<int64_t> lastStep;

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
        for (AVPacket*& waiting : held)
            av_packet_free(&waiting);
    }
};

// How long the last packet of `track` lasts when the file does not say: as long as the step
// before it, or, alone, a frame of its sound or of its pictures' rate (a thirtieth of a second
// when the rate is unknown).
int64_t lastLength(const AVStream* track, int64_t step)
{
    if (step > 0)
        return step;
    const AVCodecParameters* parameters = track->codecpar;
    if (parameters->codec_type == AVMEDIA_TYPE_AUDIO && parameters->frame_size > 0
        && parameters->sample_rate > 0)
        return std::max<int64_t>(1,
            av_rescale_q(
                parameters->frame_size, AVRational {1, parameters->sample_rate}, track->time_base));
    AVRational rate = track->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = AVRational {30, 1};
    return std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), track->time_base));
}

} // namespace moviewhole_detail

std::optional<QString> makeMovieWhole(
    const QString& source, const QString& destination, bool* unreadable)
{
    using moviewhole_detail::Copy;
    using moviewhole_detail::lastLength;
    av_log_set_level(AV_LOG_QUIET);
    if (unreadable)
        *unreadable = false;
    const auto cannotRead = [&](const QString& reason) -> std::optional<QString> {
        if (unreadable)
            *unreadable = true;
        return reason;
    };
    // Declared before the copy, whose source reads through it until it is closed.
    moviewhole_detail::Prefix prefix;
    Copy copy;
    const QByteArray from = QFile::encodeName(source);
    if (const auto whole = moviewhole_detail::wholeBoxesEnd(source)) {
        if (!prefix.open(source, *whole))
            return cannotRead(QStringLiteral("The movie can't be read."));
        if (!prefix.io || !(copy.in = avformat_alloc_context()))
            return QStringLiteral("Out of memory.");
        copy.in->pb = prefix.io;
    }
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
    copy.held.assign(copy.in->nb_streams, nullptr);
    copy.lastStep.assign(copy.in->nb_streams, 0);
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

    // A fragment's packets are read without their lengths, and each is given one: up to the next
    // of its track, the last as long as the step before it. The copy's index shows a track from
    // its first picture to the end of the latest, in whole milliseconds rounded up; a last picture
    // of no length would end where it starts, and one at a whole millisecond from the first would
    // never be shown.
    const auto write = [&](int in, AVPacket* packet) {
        const int out = copy.mapped[size_t(in)];
        av_packet_rescale_ts(
            packet, copy.in->streams[in]->time_base, copy.out->streams[out]->time_base);
        packet->stream_index = out;
        packet->pos = -1;
        return av_interleaved_write_frame(copy.out, packet);
    };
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
        AVPacket*& before = copy.held[size_t(in)];
        if (before) {
            if (decode != AV_NOPTS_VALUE && before->dts != AV_NOPTS_VALUE) {
                copy.lastStep[size_t(in)] = decode - before->dts;
                if (before->duration <= 0)
                    before->duration = copy.lastStep[size_t(in)];
            }
            result = write(in, before);
            av_packet_unref(before);
            if (result < 0)
                return failed(
                    QStringLiteral("Couldn't write the movie (%1).").arg(describe(result)));
        } else if (!(before = av_packet_alloc())) {
            return failed(QStringLiteral("Out of memory."));
        }
        av_packet_move_ref(before, copy.packet);
    }
    if (pictures == 0) {
        failed({});
        return cannotRead(QStringLiteral("The movie holds no pictures that can be read."));
    }
    for (int in = 0; in < int(copy.held.size()); ++in) {
        AVPacket* last = copy.held[size_t(in)];
        if (!last)
            continue;
        if (last->duration <= 0)
            last->duration = lastLength(copy.in->streams[in], copy.lastStep[size_t(in)]);
        result = write(in, last);
        av_packet_unref(last);
        if (result < 0)
            return failed(QStringLiteral("Couldn't write the movie (%1).").arg(describe(result)));
    }
    if ((result = av_write_trailer(copy.out)) < 0 || (result = avio_closep(&copy.out->pb)) < 0)
        return failed(QStringLiteral("Couldn't finish the movie (%1).").arg(describe(result)));
    return std::nullopt;
}

} // namespace ombrel::media
