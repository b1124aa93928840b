#include "recording/VideoRenderer.h"

#include "platform/Movie.h"
#include "recording/PictureHandover.h"
#include "recording/VideoWords.h"

#include <QCoroFuture>
#include <QFile>
#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent>

#include <cmath>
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

constexpr int decodingThreads = 2;

// A note or caption laid on the pictures it shows in: its picture is made once, when the first
// of them comes, and let go after the last, so a long movie with many captions holds only those
// on screen.
struct Stamped {
    double start = 0;
    double end = 0;
    std::function<MovieStamp()> make;
    std::optional<MovieStamp> made;

    const MovieStamp* stamp()
    {
        if (!made)
            made = make();
        return made->isNull() ? nullptr : &*made;
    }
    void passed(double time)
    {
        if (made && time >= end)
            made = MovieStamp {}; // done with: nothing later shows it
    }
};

// Whether something shown from `start` to `end` is on screen at some moment while a picture
// shows, from `from` until `to`; the last picture shows until the movie's end, that moment
// included, so what the player shows at its very end is in the movie too.
bool overlaps(double start, double end, double from, double to, bool last)
{
    return (last ? start <= to : start < to) && from < end;
}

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

QSize VideoRenderer::encodedSize(const QSize& size)
{
    return QSize(std::max(2, size.width() & ~1), std::max(2, size.height() & ~1));
}

std::optional<QImage> VideoRenderer::noteImage(
    const VideoEdit::TextNote& note, int videoWidth, int maxHeight)
{
    if (note.text.isEmpty() || videoWidth <= 0 || maxHeight <= 0)
        return std::nullopt;
    const double s = std::max(videoWidth / 48.0, 18.0);
    const VideoTextStyle::Attributes attributes = note.style.attributes(s);
    const double pad = attributes.font.pointSizeF() * 0.6;
    const auto words = videowords::outline(
        note.text, attributes.font, 0.6 * videoWidth, Qt::AlignLeft, maxHeight - pad);
    const QSize whole(int(std::ceil(words.size.width() + 2 * pad)),
        int(std::ceil(words.size.height() + 2 * pad)));
    QImage image(QSize(whole.width(), std::min(whole.height(), maxHeight)),
        QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (const auto fill = note.style.backgroundColor()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*fill);
        painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(whole)), pad, pad);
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
    // The encoder is the slow stage: two decoding threads keep well ahead of it, where one a
    // core would hold some 50 MB more of pictures for a 1080p movie and save no time.
    auto reader = MovieReader::open(source, &error, decodingThreads);
    if (!reader)
        return error;
    const int rotation = facts->rotation;
    const QSize stored = reader->size();
    const QSize natural = rotation % 180 == 0 ? stored : stored.transposed();
    const QRect crop = cropRect(edit.crop, natural);
    // The pictures stay in the movie's 4:2:0 form, where colour is stored once for every two by
    // two pixels: the cut's corner goes to even pixels, as FFmpeg's own crop puts it.
    const QRect kept(QPoint(crop.x() & ~1, crop.y() & ~1), encodedSize(crop.size()));
    const std::vector<double> times = reader->frameTimes();
    const double rate = facts->frameRate > 0 ? facts->frameRate : 30;
    const double end = std::max(facts->duration, times.empty() ? 0.0 : times.back() + 1 / rate);

    // Every note's and caption's picture, at the crop's size, in the movie's form.
    std::vector<Stamped> notes;
    for (const VideoEdit::TextNote& note : edit.notes) {
        if (note.text.isEmpty())
            continue;
        // Notes are placed in the whole picture; the crop moves them with it.
        const QPoint at(int(std::lround(note.x * natural.width())) - kept.x(),
            int(std::lround(note.y * natural.height())) - kept.y());
        auto make = [note, at, width = crop.width(), height = kept.height()] {
            // A note running past the picture's foot is made only as far as it shows.
            const auto image = noteImage(note, width, height - at.y());
            return image ? MovieStamp::make(*image, at) : MovieStamp {};
        };
        notes.push_back({note.time, note.time + note.duration, make, {}});
    }
    std::vector<Stamped> captions;
    for (const VideoEdit::Caption& caption : edit.captions) {
        if (caption.text.isEmpty())
            continue;
        auto make = [text = caption.text, style = edit.captionStyle, size = crop.size()] {
            const auto picture = CaptionPainter::picture(text, style, size);
            return picture ? MovieStamp::make(picture->image, picture->box.topLeft().toPoint())
                           : MovieStamp {};
        };
        captions.push_back({caption.time, caption.time + caption.duration, make, {}});
    }

    MovieSettings settings;
    settings.path = destination;
    settings.size = kept.size();
    settings.frameRate = std::max(1, int(std::lround(rate)));
    settings.start = 0;
    settings.preset = options.preset;
    settings.quality = options.quality;
    // The sound is copied as it is, never encoded again, at the source's own times.
    if (!edit.isMuted)
        settings.soundFrom = source;
    auto writer = MovieWriter::open(settings, &error);
    if (!writer)
        return error;

    // Two threads, a few pictures apart: one decodes, this one turns and cuts each picture, lays
    // the notes and the caption of its moment on it and hands it to the encoder (whose own
    // threads do the encoding). No picture becomes RGB.
    auto stopped = [&] { return options.cancelled && options.cancelled->load(); };
    const qint64 count = qint64(times.size());
    FirstFailure failure;
    PictureHandover decoded(2);
    std::thread decoding([&] {
        for (qint64 n = 0; n < count && !stopped(); ++n) {
            auto picture = reader->picture(n);
            if (!picture) {
                failure.set(QStringLiteral("Couldn't read picture %1 of the video.").arg(n + 1));
                break;
            }
            if (!decoded.give(std::move(*picture)))
                break;
        }
        decoded.finish();
    });
    MovieScaler scaler;
    std::vector<const MovieStamp*> shown;
    while (auto picture = decoded.take()) {
        if (stopped() || failure.get())
            break;
        const qint64 n = picture->index;
        const bool last = n + 1 >= count;
        const double from = picture->time;
        const double to = last ? end : times[size_t(n + 1)];
        shown.clear();
        for (Stamped& note : notes) {
            note.passed(from);
            if (overlaps(note.start, note.end, from, to, last))
                shown.push_back(note.stamp());
        }
        bool captioned = false; // one caption at a time: the first in the list
        for (Stamped& caption : captions) {
            caption.passed(from);
            if (!captioned && overlaps(caption.start, caption.end, from, to, last)) {
                shown.push_back(caption.stamp());
                captioned = true;
            }
        }
        auto cut = scaler.cut(*picture, rotation, kept, shown, &error);
        if (!cut) {
            failure.set(error);
            break;
        }
        picture.reset(); // the decoder may use its planes again
        if (auto problem = writer->addPicture(*cut, qint64(std::llround(cut->time * 1e6)))) {
            failure.set(*problem);
            break;
        }
        if (options.progress)
            options.progress(double(n + 1) / double(count));
    }
    decoded.abandon();
    decoding.join();

    if (stopped())
        return QStringLiteral("The export was cancelled.");
    if (auto problem = failure.get())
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
