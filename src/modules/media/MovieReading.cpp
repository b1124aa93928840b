#include "modules/media/MediaCoding.h"
#include "modules/media/MediaModule.h"
#include "modules/media/MovieTrack.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace ombrel::media {

namespace moviereading_detail {

// How far ahead of the last picture read a wanted one may lie and still be reached by reading on
// rather than seeking back to a key frame.
constexpr qint64 readOnLimit = 60;
// The most pictures an H.264 decoder holds back to put them in showing order.
constexpr qint64 reorderLimit = 16;

// Pictures by index: the stamps of every picture, read once at opening, place each exactly.
struct Reader : Track {
    SwsContext* scaler = nullptr;
    SwsContext* formScaler = nullptr; // pictures of another form to 4:2:0, for `planes`
    std::vector<int64_t> stamps; // every picture's stamp in the track's clock, in showing order
    std::vector<qint64> keys; // the showing indexes of the key frames, in order
    qint64 lastIndex = -1; // the picture the decoder last gave, -1: none since the last seek
    QSize wanted; // the pictures' size on the way out; empty: the movie's own

    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader()
    {
        sws_freeContext(scaler);
        sws_freeContext(formScaler);
    }

    std::optional<QString> open(const QString& path, int threads)
    {
        // Pictures decode on several threads, several pictures at once (our own movies have one
        // slice a picture): reading in order keeps up with the encoder; a seek costs a few
        // pictures more of decoding.
        if (auto problem = Track::open(path, AVMEDIA_TYPE_VIDEO,
                QStringLiteral("The file has no pictures this computer can read."), threads))
            return problem;
        int result = 0;
        // One pass over the packets (no decoding) gives every picture's stamp; sorted, they are
        // the pictures in showing order whatever the coding order. A picture the file's edit list
        // leaves out (one decoded only for those after it, or past the end) is never shown and
        // is no picture of the movie.
        std::vector<int64_t> keyStamps;
        while ((result = av_read_frame(format, packet)) >= 0) {
            if (packet->stream_index == stream && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
                const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                if (stamp != AV_NOPTS_VALUE) {
                    stamps.push_back(stamp);
                    if (packet->flags & AV_PKT_FLAG_KEY)
                        keyStamps.push_back(stamp);
                }
            }
            av_packet_unref(packet);
        }
        if (result != AVERROR_EOF)
            return QStringLiteral("Couldn't read the movie (%1).").arg(describe(result));
        std::sort(stamps.begin(), stamps.end());
        stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
        if (stamps.empty())
            return QStringLiteral("The movie has no pictures.");
        std::sort(keyStamps.begin(), keyStamps.end());
        keyStamps.erase(std::unique(keyStamps.begin(), keyStamps.end()), keyStamps.end());
        for (const int64_t stamp : keyStamps)
            keys.push_back(indexOf(stamp));
        seek(stamps.front());
        return std::nullopt;
    }

    void seek(int64_t stamp)
    {
        av_seek_frame(format, stream, stamp, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec);
        lastIndex = -1;
        drained = false;
    }

    qint64 indexOf(int64_t stamp) const
    {
        const auto found = std::lower_bound(stamps.begin(), stamps.end(), stamp);
        return found != stamps.end() && *found == stamp ? qint64(found - stamps.begin()) : -1;
    }

    QImage image()
    {
        const QSize out = wanted.isEmpty() ? QSize(frame->width, frame->height) : wanted;
        scaler = sws_getCachedContext(scaler, frame->width, frame->height,
            AVPixelFormat(frame->format), out.width(), out.height(), AV_PIX_FMT_RGB32,
            scalingFilter(frame->width, frame->height, out.width(), out.height()), nullptr, nullptr,
            nullptr);
        if (!scaler)
            return {};
        QImage image(out, QImage::Format_RGB32);
        uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        return image;
    }

    // Decodes until picture `index` is in `frame`; false when it never comes out.
    bool reach(qint64 index)
    {
        if (index < 0 || index >= qint64(stamps.size()))
            return false;
        if (index <= lastIndex || index > lastIndex + readOnLimit || lastIndex < 0)
            seek(stamps[size_t(index)]);
        // Read on until the wanted picture: those before it (back to the key frame) are
        // decoded and passed over.
        for (;;) {
            if (!decodeNext())
                return false;
            // The stamps were read from the packets: a picture is matched by the time its packet
            // carried, not by the decoder's guess, which turns to the decoding times when it
            // thinks the showing times faulty.
            const int64_t stamp
                = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
            const qint64 at = stamp == AV_NOPTS_VALUE ? lastIndex + 1 : indexOf(stamp);
            // The furthest picture decoded since the seek: one asked for below it was passed
            // over already, so it is reached again from its key frame.
            if (at >= 0)
                lastIndex = std::max(lastIndex, at);
            if (at == index || (at < 0 && stamp > stamps[size_t(index)]))
                return true;
            av_frame_unref(frame);
            // A movie whose showing times do not rise in decoding order (a recording made on a
            // busy machine) gives a later picture before an earlier one: the wanted one may still
            // come within the pictures a decoder can hold back.
            if (at > index + reorderLimit)
                return false;
        }
    }

    std::optional<MovieReader::Frame> read(qint64 index)
    {
        if (!reach(index))
            return std::nullopt;
        MovieReader::Frame out {image(), seconds(stamps[size_t(index)]), index};
        av_frame_unref(frame);
        if (out.image.isNull())
            return std::nullopt;
        return out;
    }

    // Picture `index` as the decoder gave it, sharing its planes, when it is 4:2:0 already;
    // otherwise converted to 4:2:0 at its own size.
    AVFrame* planes(qint64 index)
    {
        if (!reach(index))
            return nullptr;
        AVFrame* out = nullptr;
        if (frame->format == AV_PIX_FMT_YUV420P) {
            out = av_frame_clone(frame);
        } else if ((out = av_frame_alloc())) {
            out->format = AV_PIX_FMT_YUV420P;
            out->width = frame->width;
            out->height = frame->height;
            formScaler = sws_getCachedContext(formScaler, frame->width, frame->height,
                AVPixelFormat(frame->format), frame->width, frame->height, AV_PIX_FMT_YUV420P,
                SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!formScaler || av_frame_get_buffer(out, 0) < 0)
                av_frame_free(&out);
            else
                sws_scale(formScaler, frame->data, frame->linesize, 0, frame->height, out->data,
                    out->linesize);
        }
        av_frame_unref(frame);
        return out;
    }
};

// Whether the file's top-level boxes put the index ("moov") before the data ("mdat").
bool indexAtFront(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qint64 at = 0;
    for (int boxes = 0; boxes < 64; ++boxes) {
        if (!file.seek(at))
            return false;
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            return false;
        auto word = [&](int from) {
            quint64 value = 0;
            for (int i = 0; i < 4; ++i)
                value = (value << 8) | quint8(head[from + i]);
            return value;
        };
        quint64 size = word(0);
        const QByteArray type = head.mid(4, 4);
        if (type == "moov")
            return true;
        if (type == "mdat")
            return false;
        if (size == 1 && head.size() == 16)
            size = (word(8) << 32) | word(12);
        if (size < 8)
            return false;
        at += qint64(size);
    }
    return false;
}

} // namespace moviereading_detail

using moviereading_detail::Reader;

void* openMovieReader(
    const QString& path, int threads, std::vector<double>* times, QSize* size, QString* error)
{
    auto reader = std::make_unique<Reader>();
    if (auto problem = reader->open(path, std::max(0, threads))) {
        if (error)
            *error = *problem;
        return nullptr;
    }
    times->clear();
    for (int64_t stamp : reader->stamps)
        times->push_back(reader->seconds(stamp));
    *size = QSize(reader->codec->width, reader->codec->height);
    return reader.release();
}

std::optional<MovieReader::Frame> readMovieFrame(void* reader, qint64 index)
{
    return static_cast<Reader*>(reader)->read(index);
}

void* readMoviePlanes(void* handle, qint64 index, double* time, QSize* size)
{
    auto* reader = static_cast<Reader*>(handle);
    AVFrame* picture = reader->planes(index);
    if (!picture)
        return nullptr;
    *time = reader->seconds(reader->stamps[size_t(index)]);
    *size = QSize(picture->width, picture->height);
    return picture;
}

bool setMovieReaderThreads(void* handle, int threads)
{
    auto* reader = static_cast<Reader*>(handle);
    if (reader->openDecoder(threads))
        return false;
    reader->seek(reader->stamps.front());
    return true;
}

void movieKeyFrames(const void* reader, std::vector<qint64>* keys)
{
    *keys = static_cast<const Reader*>(reader)->keys;
}

void setMovieReaderSize(void* reader, QSize size)
{
    static_cast<Reader*>(reader)->wanted = size.isEmpty() ? QSize() : size;
}

void closeMovieReader(void* reader)
{
    delete static_cast<Reader*>(reader);
}

std::optional<MovieFacts> probeMovie(const QString& path, QString* error)
{
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* format = nullptr;
    const QByteArray name = QFile::encodeName(path);
    int result = avformat_open_input(&format, name.constData(), nullptr, nullptr);
    if (result < 0) {
        if (error)
            *error = QStringLiteral("Couldn't open the movie (%1).").arg(describe(result));
        return std::nullopt;
    }
    MovieFacts facts;
    if ((result = avformat_find_stream_info(format, nullptr)) < 0) {
        if (error)
            *error = QStringLiteral("Couldn't read the movie (%1).").arg(describe(result));
        avformat_close_input(&format);
        return std::nullopt;
    }
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        facts.duration = double(format->duration) / AV_TIME_BASE;
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0) {
        const AVStream* track = format->streams[video];
        const AVCodecParameters* parameters = track->codecpar;
        facts.size = QSize(parameters->width, parameters->height);
        facts.videoCodec = QString::fromLatin1(avcodec_get_name(parameters->codec_id));
        if (const char* pixels = av_get_pix_fmt_name(AVPixelFormat(parameters->format)))
            facts.pixelFormat = QString::fromLatin1(pixels);
        facts.frameCount = track->nb_frames;
        if (track->avg_frame_rate.num > 0 && track->avg_frame_rate.den > 0)
            facts.frameRate = av_q2d(track->avg_frame_rate);
        facts.rotation = uprightRotation(track);
    }
    const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio >= 0) {
        const AVCodecParameters* parameters = format->streams[audio]->codecpar;
        facts.soundCodec = QString::fromLatin1(avcodec_get_name(parameters->codec_id));
        facts.sampleRate = parameters->sample_rate;
        facts.channels = parameters->ch_layout.nb_channels;
    }
    avformat_close_input(&format);
    facts.indexAtFront = moviereading_detail::indexAtFront(path);
    if (video < 0) {
        if (error)
            *error = QStringLiteral("The file has no pictures.");
        return std::nullopt;
    }
    return facts;
}

} // namespace ombrel::media
