#include "modules/media/MediaCoding.h"
#include "modules/media/MediaModule.h"

#include <QFile>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace ombrel::media {

namespace gifwriting_detail {

// A chain of FFmpeg's filters fed from one or two buffers and read from one sink.
struct Graph {
    AVFilterGraph* graph = nullptr;
    AVFilterContext* input = nullptr;
    AVFilterContext* palette = nullptr; // the second input, when the graph has one
    AVFilterContext* output = nullptr;

    Graph() = default;
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;
    ~Graph() { avfilter_graph_free(&graph); }

    AVFilterContext* make(const char* filter, const char* name, const QByteArray& arguments)
    {
        AVFilterContext* made = nullptr;
        if (avfilter_graph_create_filter(&made, avfilter_get_by_name(filter), name,
                arguments.isEmpty() ? nullptr : arguments.constData(), nullptr, graph)
            < 0)
            return nullptr;
        return made;
    }

    static QByteArray source(QSize size, int format)
    {
        return QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=1/100:pixel_aspect=1/1")
            .arg(size.width())
            .arg(size.height())
            .arg(format)
            .toLatin1();
    }
};

struct Writer {
    GifSettings settings;
    Graph learning; // pictures -> one palette
    Graph matching; // pictures and the palette -> pictures in the palette's colours
    bool learnt = false;
    AVCodecContext* codec = nullptr;
    AVFormatContext* format = nullptr;
    AVStream* track = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    qint64 lastStart = -1;
    QImage lastPicture;
    std::optional<QString> failure; // the first failure sticks

    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    std::optional<QString> open()
    {
        av_log_set_level(AV_LOG_QUIET);
        const QSize size = settings.size;
        if (size.width() < 1 || size.height() < 1 || size.width() > 65535 || size.height() > 65535)
            return QStringLiteral("A GIF can't have that size.");
        learning.graph = avfilter_graph_alloc();
        if (!learning.graph)
            return QStringLiteral("Out of memory.");
        learning.input = learning.make("buffer", "in", Graph::source(size, AV_PIX_FMT_RGB32));
        AVFilterContext* gen = learning.make("palettegen", "palette", "stats_mode=diff");
        learning.output = learning.make("buffersink", "out", {});
        if (!learning.input || !gen || !learning.output
            || avfilter_link(learning.input, 0, gen, 0) < 0
            || avfilter_link(gen, 0, learning.output, 0) < 0
            || avfilter_graph_config(learning.graph, nullptr) < 0)
            return QStringLiteral("Couldn't prepare the GIF's colours.");

        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_GIF);
        if (!encoder)
            return QStringLiteral("This computer can't write GIFs.");
        codec = avcodec_alloc_context3(encoder);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!codec || !packet || !frame)
            return QStringLiteral("Out of memory.");
        codec->width = size.width();
        codec->height = size.height();
        codec->pix_fmt = AV_PIX_FMT_PAL8;
        codec->time_base = AVRational {1, 100};
        int result = avcodec_open2(codec, encoder, nullptr);
        if (result < 0)
            return QStringLiteral("Couldn't start the GIF (%1).").arg(describe(result));
        const QByteArray name = QFile::encodeName(settings.path);
        if (avformat_alloc_output_context2(&format, nullptr, "gif", name.constData()) < 0)
            return QStringLiteral("Couldn't start the GIF.");
        track = avformat_new_stream(format, nullptr);
        if (!track)
            return QStringLiteral("Out of memory.");
        track->time_base = codec->time_base;
        avcodec_parameters_from_context(track->codecpar, codec);
        av_opt_set_int(format->priv_data, "loop", settings.loop, 0);
        if ((result = avio_open(&format->pb, name.constData(), AVIO_FLAG_WRITE)) < 0)
            return QStringLiteral("Couldn't write the GIF (%1).").arg(describe(result));
        if ((result = avformat_write_header(format, nullptr)) < 0)
            return QStringLiteral("Couldn't write the GIF (%1).").arg(describe(result));
        return std::nullopt;
    }

    // `picture` as a frame of the graphs' input, stamped `pts`.
    AVFrame* frameOf(const QImage& picture, qint64 pts)
    {
        const QImage pixels
            = picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32
            ? picture
            : picture.convertToFormat(QImage::Format_RGB32);
        if (pixels.size() != settings.size)
            return nullptr;
        AVFrame* made = av_frame_alloc();
        if (!made)
            return nullptr;
        made->format = AV_PIX_FMT_RGB32;
        made->width = pixels.width();
        made->height = pixels.height();
        made->pts = pts;
        if (av_frame_get_buffer(made, 0) < 0) {
            av_frame_free(&made);
            return nullptr;
        }
        const size_t row = size_t(pixels.width()) * 4;
        for (int y = 0; y < pixels.height(); ++y)
            memcpy(made->data[0] + y * made->linesize[0], pixels.constScanLine(y), row);
        return made;
    }

    std::optional<QString> learn(const QImage& picture)
    {
        if (learnt)
            return QStringLiteral("The GIF's colours were already chosen.");
        AVFrame* made = frameOf(picture, lastStart + 1);
        if (!made)
            return QStringLiteral("A picture of the GIF has the wrong size.");
        ++lastStart;
        const int result = av_buffersrc_add_frame_flags(learning.input, made, 0);
        av_frame_free(&made);
        if (result < 0)
            return QStringLiteral("Couldn't choose the GIF's colours (%1).").arg(describe(result));
        return std::nullopt;
    }

    // Ends learning: the palette of everything shown, and the graph that matches pictures to it.
    std::optional<QString> settle()
    {
        learnt = true;
        lastStart = -1;
        if (av_buffersrc_add_frame_flags(learning.input, nullptr, 0) < 0)
            return QStringLiteral("Couldn't choose the GIF's colours.");
        AVFrame* palette = av_frame_alloc();
        if (!palette)
            return QStringLiteral("Out of memory.");
        const auto freePalette = qScopeGuard([&palette] { av_frame_free(&palette); });
        if (av_buffersink_get_frame(learning.output, palette) < 0)
            return QStringLiteral("The GIF has no pictures to choose its colours from.");
        matching.graph = avfilter_graph_alloc();
        if (!matching.graph)
            return QStringLiteral("Out of memory.");
        QByteArray options = "diff_mode=rectangle:dither=" + settings.dither.toLatin1();
        if (settings.dither == QLatin1String("bayer"))
            options += ":bayer_scale=" + QByteArray::number(settings.bayerScale);
        matching.input
            = matching.make("buffer", "in", Graph::source(settings.size, AV_PIX_FMT_RGB32));
        matching.palette = matching.make("buffer", "palette",
            Graph::source(QSize(palette->width, palette->height), palette->format));
        AVFilterContext* use = matching.make("paletteuse", "match", options);
        matching.output = matching.make("buffersink", "out", {});
        if (!matching.input || !matching.palette || !use || !matching.output
            || avfilter_link(matching.input, 0, use, 0) < 0
            || avfilter_link(matching.palette, 0, use, 1) < 0
            || avfilter_link(use, 0, matching.output, 0) < 0
            || avfilter_graph_config(matching.graph, nullptr) < 0)
            return QStringLiteral("Couldn't prepare the GIF's colours.");
        palette->pts = 0;
        if (av_buffersrc_add_frame_flags(matching.palette, palette, 0) < 0)
            return QStringLiteral("Couldn't prepare the GIF's colours.");
        if (av_buffersrc_add_frame_flags(matching.palette, nullptr, 0) < 0)
            return QStringLiteral("Couldn't prepare the GIF's colours.");
        return std::nullopt;
    }

    // Encodes every picture the matching graph has ready.
    std::optional<QString> drain()
    {
        for (;;) {
            const int result = av_buffersink_get_frame(matching.output, frame);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return std::nullopt;
            if (result < 0)
                return QStringLiteral("Couldn't match the GIF's colours (%1).")
                    .arg(describe(result));
            auto problem = encodeInto(format, codec, track, packet, frame, QStringLiteral("GIF"));
            av_frame_unref(frame);
            if (problem)
                return problem;
        }
    }

    std::optional<QString> add(const QImage& picture, qint64 start)
    {
        if (!learnt) {
            if (auto problem = settle())
                return problem;
        }
        // A picture like the one before only makes that one show longer.
        if (start <= lastStart || (!lastPicture.isNull() && picture == lastPicture))
            return std::nullopt;
        AVFrame* made = frameOf(picture, start);
        if (!made)
            return QStringLiteral("A picture of the GIF has the wrong size.");
        lastStart = start;
        lastPicture = picture;
        const int result = av_buffersrc_add_frame_flags(matching.input, made, 0);
        av_frame_free(&made);
        if (result < 0)
            return QStringLiteral("Couldn't match the GIF's colours (%1).").arg(describe(result));
        return drain();
    }

    std::optional<QString> finish(qint64 end)
    {
        if (!learnt || lastStart < 0)
            return QStringLiteral("The GIF has no pictures.");
        if (av_buffersrc_add_frame_flags(matching.input, nullptr, 0) < 0)
            return QStringLiteral("Couldn't finish the GIF.");
        if (auto problem = drain())
            return problem;
        if (auto problem = encodeInto(format, codec, track, packet, nullptr, QStringLiteral("GIF")))
            return problem;
        // The last picture shows until the clip's end.
        av_opt_set_int(format->priv_data, "last_delay", std::max<qint64>(1, end - lastStart), 0);
        const int result = av_write_trailer(format);
        if (result < 0)
            return QStringLiteral("Couldn't write the GIF (%1).").arg(describe(result));
        if (format->pb && (format->pb->error < 0 || avio_closep(&format->pb) < 0))
            return QStringLiteral("Couldn't write the GIF.");
        return std::nullopt;
    }

    template <typename Step> std::optional<QString> sticky(Step step)
    {
        if (!failure)
            failure = step();
        return failure;
    }
};

} // namespace gifwriting_detail

using gifwriting_detail::Writer;

void* openGifWriter(const GifSettings& settings, QString* error)
{
    auto writer = std::make_unique<Writer>();
    writer->settings = settings;
    if (auto problem = writer->open()) {
        if (error)
            *error = *problem;
        return nullptr;
    }
    return writer.release();
}

std::optional<QString> learnGifPicture(void* writer, const QImage& picture)
{
    auto* self = static_cast<Writer*>(writer);
    return self->sticky([&] { return self->learn(picture); });
}

std::optional<QString> addGifPicture(void* writer, const QImage& picture, qint64 start)
{
    auto* self = static_cast<Writer*>(writer);
    return self->sticky([&] { return self->add(picture, start); });
}

std::optional<QString> finishGif(void* writer, qint64 end)
{
    auto* self = static_cast<Writer*>(writer);
    return self->sticky([&] { return self->finish(end); });
}

void closeGifWriter(void* writer)
{
    delete static_cast<Writer*>(writer);
}

} // namespace ombrel::media
