// GIFs of movies: the movie's pictures are decoded in order, the nearest to each time of the
// GIF is scaled (and turned) to the GIF's size, shown to FFmpeg's palettegen, and kept as what
// changed from the picture before; then each goes through paletteuse to the GIF encoder.
#include "modules/media/MediaCoding.h"
#include "modules/media/MediaModule.h"
#include "modules/media/MovieTrack.h"
#include "modules/media/PicturePlanes.h"

#include <QFile>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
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

// Frees a frame when it goes out of scope.
struct FrameRef {
    AVFrame* frame = nullptr;
    FrameRef() = default;
    explicit FrameRef(AVFrame* f)
        : frame(f)
    {
    }
    FrameRef(const FrameRef&) = delete;
    FrameRef& operator=(const FrameRef&) = delete;
    FrameRef(FrameRef&& other) noexcept
        : frame(std::exchange(other.frame, nullptr))
    {
    }
    FrameRef& operator=(FrameRef&& other) noexcept
    {
        if (this != &other) {
            av_frame_free(&frame);
            frame = std::exchange(other.frame, nullptr);
        }
        return *this;
    }
    ~FrameRef() { av_frame_free(&frame); }
    // Another reference to the same picture.
    FrameRef share() const { return FrameRef(frame ? av_frame_clone(frame) : nullptr); }
};

// The GIF file: the palette learnt from pictures, the graph that matches pictures to it and
// the encoder. Pictures go in as RGB32 frames of the GIF's size.
struct Writer {
    GifSettings settings;
    Graph learning; // pictures -> one palette
    Graph matching; // pictures and the palette -> pictures in the palette's colours
    bool learnt = false;
    qint64 learnCount = 0;
    AVCodecContext* codec = nullptr;
    AVFormatContext* format = nullptr;
    AVStream* track = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    qint64 lastStart = -1;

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

    // The palette sees `picture` (it is only lent).
    std::optional<QString> learn(AVFrame* picture)
    {
        picture->pts = learnCount++;
        // Pushed through at once: otherwise every picture would wait in the graph, in memory,
        // until the palette is asked for.
        const int result = av_buffersrc_add_frame_flags(
            learning.input, picture, AV_BUFFERSRC_FLAG_KEEP_REF | AV_BUFFERSRC_FLAG_PUSH);
        if (result < 0)
            return QStringLiteral("Couldn't choose the GIF's colours (%1).").arg(describe(result));
        return std::nullopt;
    }

    // Ends learning: the palette of everything shown, and the graph that matches pictures to it.
    std::optional<QString> settle()
    {
        learnt = true;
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

    // `picture` (only lent) starts at `start`; `same`: it is the picture before again.
    std::optional<QString> add(AVFrame* picture, qint64 start, bool same)
    {
        if (!learnt) {
            if (auto problem = settle())
                return problem;
        }
        // A picture like the one before only makes that one show longer.
        if (start <= lastStart || (same && lastStart >= 0))
            return std::nullopt;
        lastStart = start;
        picture->pts = start;
        const int result
            = av_buffersrc_add_frame_flags(matching.input, picture, AV_BUFFERSRC_FLAG_KEEP_REF);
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
};

// Whether two RGB32 pictures of one size hold the same pixels.
bool samePixels(const AVFrame* a, const AVFrame* b)
{
    const size_t row = size_t(a->width) * 4;
    for (int y = 0; y < a->height; ++y) {
        if (std::memcmp(a->data[0] + std::ptrdiff_t(y) * a->linesize[0],
                b->data[0] + std::ptrdiff_t(y) * b->linesize[0], row)
            != 0)
            return false;
    }
    return true;
}

// The movie's pictures nearest to the GIF's times, in order, upright at the GIF's size.
struct Source {
    // The decoder has two threads: enough to keep ahead of matching colours, where one a core
    // would hold a picture of its own on each.
    static constexpr int decodingThreads = 2;

    const GifMovie& movie;
    QSize size; // upright
    Track track;
    SwsContext* scaler = nullptr;
    PicturePool scaled {AV_PIX_FMT_RGB32};
    PicturePool turned {AV_PIX_FMT_RGB32};
    FrameRef held; // the decoded picture nearest so far, and the one after it
    FrameRef ahead;
    double heldTime = 0;
    double aheadTime = 0;
    qint64 heldNumber = -1; // counts decoded pictures, to know a picture given twice
    qint64 givenNumber = -1;
    FrameRef given; // the last picture given
    size_t next = 0; // the next of the GIF's times

    Source(const GifMovie& m, QSize s)
        : movie(m)
        , size(s)
    {
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() { sws_freeContext(scaler); }

    std::optional<QString> open()
    {
        if (auto problem = track.open(movie.path, AVMEDIA_TYPE_VIDEO,
                QStringLiteral("The file has no pictures this computer can read."),
                decodingThreads))
            return problem;
        if (!decode(held, heldTime))
            return QStringLiteral("The movie has no pictures.");
        heldNumber = 0;
        if (!decode(ahead, aheadTime))
            ahead = FrameRef();
        return std::nullopt;
    }

    // The next decoded picture into `into`; false at the end.
    bool decode(FrameRef& into, double& time)
    {
        if (!track.decodeNext())
            return false;
        const double before = into.frame ? time : heldTime;
        time = track.frameSeconds().value_or(before + 1.0 / 30);
        into = FrameRef(av_frame_alloc());
        if (!into.frame)
            return false;
        av_frame_move_ref(into.frame, track.frame);
        return true;
    }

    // The picture for the next time; `repeat` is set when it is the very picture given before.
    // Nothing on a failure.
    FrameRef take(bool* repeat, QString* error)
    {
        const double t = movie.times[next++];
        // On while the picture after is nearer (of two as near, the earlier stays).
        while (ahead.frame && t - heldTime > aheadTime - t) {
            held = std::move(ahead);
            heldTime = aheadTime;
            ++heldNumber;
            if (!decode(ahead, aheadTime))
                ahead = FrameRef();
        }
        *repeat = heldNumber == givenNumber;
        if (!*repeat) {
            given = make(error);
            if (!given.frame)
                return {};
            givenNumber = heldNumber;
        }
        return given.share();
    }

    FrameRef make(QString* error)
    {
        const AVFrame* from = held.frame;
        const QSize stored = movie.rotation % 180 == 0 ? size : size.transposed();
        scaler = sws_getCachedContext(scaler, from->width, from->height,
            AVPixelFormat(from->format), stored.width(), stored.height(), AV_PIX_FMT_RGB32,
            scalingFilter(from->width, from->height, stored.width(), stored.height()), nullptr,
            nullptr, nullptr);
        FrameRef out(scaled.take(stored));
        if (!scaler || !out.frame) {
            *error = QStringLiteral("Couldn't convert the video's pictures.");
            return {};
        }
        sws_scale(scaler, from->data, from->linesize, 0, from->height, out.frame->data,
            out.frame->linesize);
        if (movie.rotation != 90 && movie.rotation != 180 && movie.rotation != 270)
            return out;
        FrameRef upright(turned.take(size));
        if (!upright.frame) {
            *error = QStringLiteral("Out of memory.");
            return {};
        }
        turnPlane<uint32_t>(out.frame->data[0], out.frame->linesize[0], stored.width(),
            stored.height(), upright.frame->data[0], upright.frame->linesize[0], movie.rotation);
        return upright;
    }
};

// A `Source` read on a thread of its own, a couple of pictures ahead, so that decoding and
// scaling overlap with learning the colours and matching them.
class Reading {
public:
    Reading(const GifMovie& movie, QSize size)
        : m_source(movie, size)
    {
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    ~Reading()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Opens the movie on the calling thread, then reads on.
    std::optional<QString> start()
    {
        if (auto problem = m_source.open())
            return problem;
        m_thread = std::thread([this] { run(); });
        return std::nullopt;
    }

    // The next picture, as `Source::take` gives it; nothing, with the reason, on a failure.
    FrameRef take(bool* repeat, QString* error)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_failure; });
        if (m_ready.empty()) {
            *error = *m_failure;
            return {};
        }
        Item item = std::move(m_ready.front());
        m_ready.pop_front();
        m_changed.notify_all();
        *repeat = item.repeat;
        return std::move(item.picture);
    }

private:
    struct Item {
        FrameRef picture;
        bool repeat = false;
    };
    static constexpr size_t ahead = 2;

    void run()
    {
        for (size_t i = 0; i < m_source.movie.times.size(); ++i) {
            Item item;
            QString error;
            item.picture = m_source.take(&item.repeat, &error);
            std::unique_lock lock(m_mutex);
            if (!item.picture.frame) {
                m_failure = error;
                m_changed.notify_all();
                return;
            }
            m_changed.wait(lock, [this] { return m_ready.size() < ahead || m_stopped; });
            if (m_stopped)
                return;
            m_ready.push_back(std::move(item));
            m_changed.notify_all();
        }
    }

    Source m_source;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_ready;
    std::optional<QString> m_failure;
    bool m_stopped = false;
};

// The pictures between the two passes, each as the rows' spans that changed from the picture
// before: a screen recording changes little from one picture to the next, so this holds a
// fraction of the pictures themselves.
struct Kept {
    struct Change {
        std::vector<uint32_t> spans; // row, first pixel, count: three numbers a span
        std::vector<uint32_t> pixels;
    };
    std::vector<Change> changes;
    qint64 bytes = 0;
    FrameRef last; // the picture the next change is taken against
    PicturePool pool {AV_PIX_FMT_RGB32};

    void keep(const FrameRef& picture, bool repeat)
    {
        Change change;
        if (!repeat) {
            const AVFrame* now = picture.frame;
            auto rowOf = [](const AVFrame* frame, int y) {
                return reinterpret_cast<const uint32_t*>(
                    frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0]);
            };
            size_t changed = 0;
            for (int y = 0; y < now->height; ++y) {
                const uint32_t* row = rowOf(now, y);
                int first = 0;
                int end = now->width;
                if (last.frame) {
                    const uint32_t* before = rowOf(last.frame, y);
                    while (first < end && row[first] == before[first])
                        ++first;
                    while (end > first && row[end - 1] == before[end - 1])
                        --end;
                }
                if (first == end)
                    continue;
                change.spans.insert(
                    change.spans.end(), {uint32_t(y), uint32_t(first), uint32_t(end - first)});
                changed += size_t(end - first);
            }
            change.pixels.reserve(changed);
            for (size_t s = 0; s + 2 < change.spans.size(); s += 3) {
                const uint32_t* row = rowOf(now, int(change.spans[s])) + change.spans[s + 1];
                change.pixels.insert(change.pixels.end(), row, row + change.spans[s + 2]);
            }
            last = picture.share();
        }
        bytes += qint64(change.spans.size() + change.pixels.size()) * 4 + qint64(sizeof(Change));
        changes.push_back(std::move(change));
    }

    // Picture `i`, made again from the one made before it; `same` when nothing changed.
    FrameRef remake(size_t i, const FrameRef& before, QSize size, bool* same)
    {
        const Change& change = changes[i];
        *same = change.spans.empty() && before.frame;
        if (*same)
            return before.share();
        FrameRef out(pool.take(size));
        if (!out.frame)
            return {};
        if (before.frame)
            av_image_copy_plane(out.frame->data[0], out.frame->linesize[0], before.frame->data[0],
                before.frame->linesize[0], size.width() * 4, size.height());
        const uint32_t* pixels = change.pixels.data();
        for (size_t s = 0; s + 2 < change.spans.size(); s += 3) {
            const uint32_t y = change.spans[s], x = change.spans[s + 1], n = change.spans[s + 2];
            std::memcpy(reinterpret_cast<uint32_t*>(
                            out.frame->data[0] + std::ptrdiff_t(y) * out.frame->linesize[0])
                    + x,
                pixels, size_t(n) * 4);
            pixels += n;
        }
        return out;
    }
};

} // namespace gifwriting_detail

using namespace gifwriting_detail;

GifWriter::Outcome writeMovieGif(const GifSettings& settings, const GifMovie& movie)
{
    GifWriter::Outcome outcome;
    auto unreadable = [&](const QString& reason) {
        outcome.error = reason;
        outcome.unreadable = true;
        return outcome;
    };
    auto failed = [&](const QString& reason) {
        outcome.error = reason;
        return outcome;
    };
    const size_t count = movie.times.size();
    if (count == 0 || movie.starts.size() != count)
        return failed(QStringLiteral("The GIF has no pictures."));
    auto source = std::make_unique<Reading>(movie, settings.size);
    if (auto problem = source->start())
        return unreadable(*problem);
    Writer writer;
    writer.settings = settings;
    if (auto problem = writer.open()) {
        outcome.error = *problem;
        outcome.unwritable = true;
        return outcome;
    }
    auto isCancelled = [&] { return movie.cancelled && movie.cancelled->load(); };
    const QString cancelText = QStringLiteral("The GIF was cancelled.");

    // First pass: the palette learns every picture; they are kept while they fit.
    Kept kept;
    bool keeping = true;
    QString error;
    for (size_t i = 0; i < count; ++i) {
        if (isCancelled())
            return failed(cancelText);
        bool repeat = false;
        FrameRef picture = source->take(&repeat, &error);
        if (!picture.frame)
            return failed(error);
        if (auto problem = writer.learn(picture.frame))
            return failed(*problem);
        if (keeping) {
            kept.keep(picture, repeat);
            if (kept.bytes > movie.keptBytes) {
                keeping = false;
                kept.changes = {};
            }
        }
    }
    kept.last = FrameRef();
    source.reset();
    if (!keeping) { // read again from the start
        source = std::make_unique<Reading>(movie, settings.size);
        if (auto problem = source->start())
            return unreadable(*problem);
    }

    // Second pass: each picture matched to the palette and written.
    FrameRef before;
    for (size_t i = 0; i < count; ++i) {
        if (isCancelled())
            return failed(cancelText);
        bool same = false;
        FrameRef picture;
        if (keeping) {
            picture = kept.remake(i, before, settings.size, &same);
            kept.changes[i] = {}; // done with
        } else {
            picture = source->take(&same, &error);
            same = same
                || (before.frame && picture.frame && samePixels(picture.frame, before.frame));
        }
        if (!picture.frame)
            return failed(error.isEmpty() ? QStringLiteral("Out of memory.") : error);
        if (auto problem = writer.add(picture.frame, movie.starts[i], same))
            return failed(*problem);
        before = std::move(picture);
        if (movie.progress)
            movie.progress(double(i + 1) / double(count));
    }
    if (auto problem = writer.finish(movie.end)) {
        outcome.error = *problem;
        outcome.unwritable = true;
    }
    return outcome;
}

} // namespace ombrel::media
