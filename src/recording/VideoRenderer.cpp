#include "recording/VideoRenderer.h"

#include "platform/Movie.h"
#include "recording/VideoWords.h"

#include <QCoroFuture>
#include <QFile>
#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ombrel {

namespace videorenderer {

QThreadPool& renderers()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1); // the encoder has its own threads
        return made;
    }();
    return *pool;
}

struct NotePicture {
    VideoEdit::TextNote note;
    QImage image;
};

struct CaptionPicture {
    double start = 0;
    double end = 0;
    QImage image;
    QPoint offset; // top-left in the output picture
};

// Pictures handed from the thread that prepares them to the one that encodes them: at most a
// few wait, so memory stays flat whatever the length of the movie.
class FramePipe {
public:
    struct Item {
        QImage picture;
        double time = 0;
    };

    // False when the taker has stopped.
    bool put(Item item)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_items.size() < capacity || m_stopped; });
        if (m_stopped)
            return false;
        m_items.push_back(std::move(item));
        m_changed.notify_all();
        return true;
    }
    // The next picture; nothing once every picture was taken or preparing failed.
    std::optional<Item> take()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_items.empty() || m_closed; });
        if (m_items.empty() || m_failure)
            return std::nullopt;
        Item item = std::move(m_items.front());
        m_items.pop_front();
        m_changed.notify_all();
        return item;
    }
    void close() { finish({}); }
    void fail(const QString& problem) { finish(problem); }
    void stop()
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }
    std::optional<QString> failure()
    {
        std::lock_guard lock(m_mutex);
        return m_failure;
    }

private:
    void finish(std::optional<QString> problem)
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_failure = std::move(problem);
        m_changed.notify_all();
    }

    static constexpr size_t capacity = 3;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_items;
    bool m_closed = false;
    bool m_stopped = false;
    std::optional<QString> m_failure;
};

QFuture<std::optional<QString>> renderAway(
    VideoEdit edit, QString source, QString destination, VideoRenderOptions options)
{
    return QtConcurrent::run(&renderers(),
        [edit = std::move(edit), source = std::move(source), destination = std::move(destination),
            options = std::move(options)] {
            return VideoRenderer::render(edit, source, destination, options);
        });
}

} // namespace videorenderer

QRectF VideoRenderer::cropPixels(const std::optional<QRectF>& crop, const QSizeF& natural)
{
    const double width = natural.width();
    const double height = natural.height();
    if (!crop)
        return QRectF(0, 0, width, height);
    auto side = [](double fraction, double whole) {
        const double pixels = std::trunc(fraction * whole);
        return pixels < 2 ? 2.0 : std::floor(pixels / 2) * 2;
    };
    const double w = side(crop->width(), width);
    const double h = side(crop->height(), height);
    const double x = std::floor(std::min(width - w, std::max(0.0, crop->left() * width)));
    const double y = std::floor(std::min(height - h, std::max(0.0, (1 - crop->bottom()) * height)));
    return QRectF(x, y, w, h);
}

QRect VideoRenderer::cropRect(const std::optional<QRectF>& crop, const QSize& natural)
{
    const QRectF pixels = cropPixels(crop, QSizeF(natural));
    const int top = natural.height() - int(pixels.y()) - int(pixels.height());
    return QRect(int(pixels.x()), std::max(0, top), int(pixels.width()), int(pixels.height()));
}

QImage VideoRenderer::upright(const QImage& picture, int rotation)
{
    if (rotation == 0)
        return picture;
    return picture.transformed(QTransform().rotate(rotation));
}

QSize VideoRenderer::encodedSize(const QSize& size)
{
    return QSize(std::max(2, size.width() & ~1), std::max(2, size.height() & ~1));
}

std::optional<QImage> VideoRenderer::noteImage(const VideoEdit::TextNote& note, int videoWidth)
{
    if (note.text.isEmpty() || videoWidth <= 0)
        return std::nullopt;
    const double s = std::max(videoWidth / 48.0, 18.0);
    const VideoTextStyle::Attributes attributes = note.style.attributes(s);
    const auto words
        = videowords::outline(note.text, attributes.font, 0.6 * videoWidth, Qt::AlignLeft);
    const double pad = attributes.font.pointSizeF() * 0.6;
    const QSize size(int(std::ceil(words.size.width() + 2 * pad)),
        int(std::ceil(words.size.height() + 2 * pad)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (const auto fill = note.style.backgroundColor()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*fill);
        painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), pad, pad);
    }
    videowords::draw(painter, words, QPointF(pad, pad), attributes);
    return image;
}

std::optional<QString> VideoRenderer::render(const VideoEdit& edit, const QString& source,
    const QString& destination, const Options& options)
{
    using namespace videorenderer;
    // A destination may have been taken as an empty file; a failure leaves nothing there.
    auto removePartial = qScopeGuard([&destination] { QFile::remove(destination); });
    QString error;
    const std::optional<MovieFacts> facts = MovieReader::probe(source, &error);
    if (!facts)
        return error.isEmpty() ? QString::fromLatin1(noPictures) : error;
    auto reader = MovieReader::open(source, &error);
    if (!reader)
        return error;
    const int rotation = facts->rotation;
    const QSize stored = reader->size();
    const QSize natural = rotation % 180 == 0 ? stored : stored.transposed();
    const QRect crop = cropRect(edit.crop, natural);
    // Made once: every note's and caption's picture, at the crop's size.
    std::vector<NotePicture> notes;
    for (const VideoEdit::TextNote& note : edit.notes) {
        if (auto image = noteImage(note, crop.width()))
            notes.push_back({note, std::move(*image)});
    }
    std::vector<CaptionPicture> captions;
    for (const VideoEdit::Caption& caption : edit.captions) {
        if (caption.text.isEmpty())
            continue;
        if (auto picture = CaptionPainter::picture(caption.text, edit.captionStyle, crop.size())) {
            captions.push_back({caption.time, caption.time + caption.duration,
                std::move(picture->image), picture->box.topLeft().toPoint()});
        }
    }

    MovieSettings settings;
    settings.path = destination;
    settings.size = encodedSize(crop.size());
    settings.frameRate
        = std::max(1, int(std::lround(facts->frameRate > 0 ? facts->frameRate : 30)));
    settings.start = 0;
    settings.preset = options.preset;
    settings.quality = options.quality;
    // The sound is copied as it is, never encoded again, at the source's own times.
    if (!edit.isMuted)
        settings.soundFrom = source;
    auto writer = MovieWriter::open(settings, &error);
    if (!writer)
        return error;
    const QRect kept(crop.topLeft(), settings.size);
    const std::vector<double> times = reader->frameTimes();
    // Decoding and painting run on a thread of their own, a few pictures ahead of the encoder.
    FramePipe pipe;
    std::thread preparing([&] {
        for (size_t i = 0; i < times.size(); ++i) {
            std::optional<MovieReader::Frame> frame = reader->frame(qint64(i));
            if (!frame) {
                pipe.fail(QStringLiteral("Couldn't read picture %1 of the video.").arg(i + 1));
                return;
            }
            const double t = times[i];
            QImage picture = upright(frame->image, rotation).copy(kept);
            {
                QPainter painter(&picture);
                // Notes are placed in the whole picture; the crop moves them with it.
                painter.translate(-kept.topLeft());
                for (const NotePicture& note : notes) {
                    if (!note.note.visible(t))
                        continue;
                    painter.drawImage(
                        QPointF(note.note.x * natural.width(), note.note.y * natural.height()),
                        note.image);
                }
                painter.resetTransform();
                for (const CaptionPicture& caption : captions) {
                    if (caption.start <= t && t < caption.end) {
                        painter.drawImage(caption.offset, caption.image);
                        break;
                    }
                }
            }
            if (!pipe.put({std::move(picture), t}))
                return;
        }
        pipe.close();
    });
    // The preparing thread is stopped and joined on every way out.
    auto joinPreparing = qScopeGuard([&] {
        pipe.stop();
        preparing.join();
    });
    for (size_t i = 0;; ++i) {
        if (options.cancelled && options.cancelled->load())
            return QStringLiteral("The export was cancelled.");
        std::optional<FramePipe::Item> item = pipe.take();
        if (!item)
            break;
        if (auto problem = writer->addFrame(item->picture, qint64(std::llround(item->time * 1e6))))
            return problem;
        if (options.progress)
            options.progress(double(i + 1) / double(times.size()));
    }
    if (auto problem = pipe.failure())
        return problem;
    if (auto problem = writer->finish())
        return problem;
    writer.reset();
    removePartial.dismiss();
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> VideoRenderer::exportEdit(
    VideoEdit edit, QString source, QString destination, Options options)
{
    co_return co_await videorenderer::renderAway(
        std::move(edit), std::move(source), std::move(destination), std::move(options));
}

} // namespace ombrel
