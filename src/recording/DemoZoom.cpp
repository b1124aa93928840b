#include "recording/DemoZoom.h"

#include "platform/Movie.h"
#include "recording/PictureHandover.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <sched.h>

namespace ombrel {

namespace demozoom_detail {

// The encoder's constant rate factor: visibly the same as the recording it is made from.
constexpr int quality = 18;

// What passes from stage to stage: a picture to encode, or a stretch of the source's coded
// pictures, key frame to key frame, that is shown unchanged and so is copied as it is.
struct Picture {
    MoviePicture picture;
    bool copy = false;
    double from = 0; // the stretch's first picture's time
    double to = 0; // the next stretch's first picture's time (or past the end)
    qint64 count = 0; // pictures in the stretch
    qint64 last = 0; // the index of its last picture
};

// The cores this process may run on, at most eight.
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
    return std::clamp(cores, 1, 8);
}
constexpr int decodingThreads = 2;
constexpr int encodingThreads = 5;
// The threads that cut and scale: a picture takes one some milliseconds, so a single one held
// the encoder back; two at most, the other cores left to the encoder's threads. Each holds
// four or five full-size pictures (its handovers and the one it scales): a third kept the
// encoder barely busier and the render some 25 MB larger at 1080p.
int scalingThreads()
{
    return std::clamp(usableCores() / 2 - 1, 1, 2);
}
// The share of the progress reached when every picture is in: the rest is the movie's finish.
constexpr double finishedShare = 0.98;
// Copied stretches go in pieces of at most this many pictures, so that a skip or a failure is
// heard between them and the progress moves on smoothly.
constexpr qint64 copiedPiece = 300;

// What a copied picture costs against one cut, scaled and encoded (measured: copying reads and
// writes its bytes, a few hundredths of a millisecond against some tens).
constexpr double copiedCost = 0.002;

// Pictures `begin` to `end` (excluded) of the source, copied or made anew.
struct Stretch {
    qint64 begin = 0;
    qint64 end = 0;
    bool copy = false;
};

// Whether picture `n` (at `time`) of a source of `sourceSize` shows in the demo exactly as it is.
bool unchanged(const ZoomPlan& plan, double time, QSize size, QSize sourceSize)
{
    const QRect view = DemoZoom::viewPixels(plan, time, size);
    return sourceSize == size && view == QRect(QPoint(), size)
        && !DemoZoom::rippleDisc(plan, time, size, view, size);
}

// The source's pictures in stretches: from one key frame to the next, copied when every picture
// of it shows unchanged (only where `keys` are given: the source's pictures can be copied),
// neighbours of one kind joined.
std::vector<Stretch> planStretches(const ZoomPlan& plan, const std::vector<double>& times,
    const std::vector<qint64>& keys, QSize size, QSize sourceSize)
{
    const qint64 count = qint64(times.size());
    std::vector<Stretch> stretches;
    const auto add = [&](qint64 begin, qint64 end, bool copy) {
        if (begin >= end)
            return;
        if (!stretches.empty() && stretches.back().copy == copy && stretches.back().end == begin
            && (!copy || stretches.back().end - stretches.back().begin < copiedPiece))
            stretches.back().end = end;
        else
            stretches.push_back({begin, end, copy});
    };
    if (keys.empty() || keys.front() != 0) {
        add(0, count, false);
        return stretches;
    }
    for (size_t k = 0; k < keys.size(); ++k) {
        const qint64 begin = keys[k];
        const qint64 end = k + 1 < keys.size() ? keys[k + 1] : count;
        bool copy = true;
        for (qint64 n = begin; n < end && copy; ++n)
            copy = unchanged(plan, times[size_t(n)], size, sourceSize);
        add(begin, end, copy);
    }
    return stretches;
}

void drawRipple(QImage& picture, const ZoomPlan& plan, double time)
{
    const QSizeF size = picture.size();
    const auto ripple = plan.ripple(time, size);
    if (!ripple)
        return;
    const auto look = DemoZoom::rippleLook(ripple->progress, size.width());
    // The plan gives a bottom-left origin; the picture's rows run from the top.
    const QPointF centre(ripple->point.x(), size.height() - ripple->point.y());
    QRadialGradient gradient(centre, look.radius);
    QColor clear = look.colour;
    clear.setAlphaF(0);
    gradient.setColorAt(0, look.colour);
    gradient.setColorAt(look.inner / look.radius, look.colour);
    gradient.setColorAt(1, clear);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, look.radius, look.radius);
}

} // namespace demozoom_detail

DemoZoom::RippleLook DemoZoom::rippleLook(double progress, double width)
{
    RippleLook look;
    look.radius = (0.012 + 0.03 * progress) * width;
    look.inner = 0.65 * look.radius;
    look.colour = QColor::fromRgbF(0.43f, 0.55f, 1.0f, float(0.55 * (1 - progress)));
    return look;
}

QRect DemoZoom::viewPixels(const ZoomPlan& plan, double time, QSize size)
{
    const QRectF view = plan.visibleRect(time, QSizeF(size));
    // In the picture's own rows (from the top), to whole pixels with the corner on even ones:
    // the movie stores colour once for every two by two pixels, so such a view is cut out of
    // its planes as they are. Scaling from a fraction of a pixel would cost a second full-size
    // pass, and the view moves at most a pixel of the recording out of place.
    const int width = std::clamp(int(std::lround(view.width())), 1, size.width());
    const int height = std::clamp(int(std::lround(view.height())), 1, size.height());
    const auto even = [](double at, int most) {
        return std::clamp(2 * int(std::lround(at / 2)), 0, most) & ~1;
    };
    return QRect(even(view.x(), size.width() - width),
        even(size.height() - view.y() - view.height(), size.height() - height), width, height);
}

std::optional<MovieDisc> DemoZoom::rippleDisc(
    const ZoomPlan& plan, double time, QSize source, QRect view, QSize size)
{
    const auto ripple = plan.ripple(time, QSizeF(source));
    if (!ripple || view.isEmpty())
        return std::nullopt;
    const auto look = rippleLook(ripple->progress, source.width());
    // Drawn after scaling, where it costs a few thousand pixels, as it would have been enlarged
    // with the picture; the plan's origin is at the bottom-left.
    const double across = double(size.width()) / view.width();
    const double down = double(size.height()) / view.height();
    MovieDisc disc;
    disc.centre = QPointF((ripple->point.x() - view.x()) * across,
        (source.height() - ripple->point.y() - view.y()) * down);
    disc.radiusX = look.radius * across;
    disc.radiusY = look.radius * down;
    disc.inner = look.radius > 0 ? look.inner / look.radius : 0;
    disc.colour = look.colour;
    return disc;
}

QImage DemoZoom::view(QImage picture, const ZoomPlan& plan, double time)
{
    if (picture.format() != QImage::Format_RGB32)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    demozoom_detail::drawRipple(picture, plan, time);
    const QRect view = viewPixels(plan, time, picture.size());
    if (view == picture.rect())
        return picture;
    return picture.copy(view);
}

std::optional<QString> DemoZoom::apply(const ZoomPlan& plan, const QString& source,
    const QString& destination, const Progress& progress, const std::atomic<bool>* cancel)
{
    using namespace demozoom_detail;
    if (QFileInfo(source).absoluteFilePath() == QFileInfo(destination).absoluteFilePath())
        return QStringLiteral("The zoomed movie can't replace the recording it is made from.");
    auto stopped = [&] { return cancel && cancel->load(); };
    FirstFailure failure;
    auto fail = [&](const QString& reason) {
        failure.set(reason);
        QFile::remove(destination);
        return reason;
    };

    QString error;
    const auto facts = MovieReader::probe(source, &error);
    if (!facts)
        return fail(error);
    auto reader = MovieReader::open(source, &error);
    if (!reader)
        return fail(error);
    MovieSettings settings;
    settings.path = destination;
    settings.size = reader->size();
    settings.frameRate = facts->frameRate >= 1 ? int(std::lround(facts->frameRate)) : 30;
    settings.start = 0;
    settings.quality = quality;
    settings.soundFrom = source;
    settings.picturesFrom = source;
    // The encoder's threads each code whole pictures of their own: threads that share each
    // picture (sliced) cost next to no memory but wait for one another at every picture, which
    // took twice as long after Stop. Each holds some 20 MB at 1080p: five keep the render, on
    // top of the program, under 400 MB, and with the two decoding and two scaling threads they
    // fill eight cores. Decoding and scaling take a few milliseconds a picture against the
    // encoder's tens: two threads decode.
    settings.threads = std::min(demozoom_detail::usableCores(), encodingThreads);
    settings.slicedThreads = false;
    // The encoder holds the pictures it looks ahead at and those its look-ahead thread keeps
    // in reserve, whole pictures all: the fewest that keep the look of the movie and its pace,
    // so that the render, on top of the program, stays under 400 MB at 1080p.
    settings.lookaheadBuffer = 1;
    settings.lookahead = 5;
    // The encoder is three quarters of the render's work: its cheapest motion search and a
    // fixed run of B-frames take a quarter of that off, for the same look.
    settings.quickSearch = true;
    if (!reader->setDecodingThreads(decodingThreads))
        return fail(QStringLiteral("Couldn't read the recording's pictures."));
    auto writer = MovieWriter::open(settings, &error);
    if (!writer)
        return fail(error);

    const std::vector<double>& times = reader->frameTimes();
    const qint64 count = qint64(times.size());
    const QSize size = writer->size();
    // Stretches from key frame to key frame in which every picture shows whole and without a
    // ripple are the source's own coded pictures, copied as they are: no decoding, no
    // encoding, no loss. The rest is cut, scaled and encoded picture by picture.
    const std::vector<Stretch> stretches = planStretches(plan, times,
        writer->copiesPictures() ? reader->keyFrames() : std::vector<qint64> {}, size,
        reader->size());
    // Progress counts work, not pictures: a copied picture costs next to nothing.
    double work = 0;
    for (const Stretch& stretch : stretches)
        work += double(stretch.end - stretch.begin) * (stretch.copy ? copiedCost : 1.0);
    std::atomic<double> done {0};
    const auto advance = [&](double amount) {
        const double now = done.load() + amount;
        done = now;
        // The last share is the finish: the index put in front of the movie.
        if (progress && work > 0)
            progress(std::min(1.0, now / work) * finishedShare);
    };

    // Pictures go round the scaling threads in turn, each with its own pair of handovers, and
    // are taken back in the same turn, so they reach the encoder in order.
    const int scalers = scalingThreads();
    std::vector<std::unique_ptr<HandoverOf<Picture>>> decoded;
    std::vector<std::unique_ptr<HandoverOf<Picture>>> painted;
    for (int i = 0; i < scalers; ++i) {
        decoded.push_back(std::make_unique<HandoverOf<Picture>>(2));
        painted.push_back(std::make_unique<HandoverOf<Picture>>(2));
    }
    const auto closeAll
        = [](std::vector<std::unique_ptr<HandoverOf<Picture>>>& handovers, bool abandon) {
              for (auto& handover : handovers)
                  abandon ? handover->abandon() : handover->finish();
          };
    std::thread decoding([&] {
        size_t turn = 0;
        const auto give
            = [&](Picture item) { return decoded[turn++ % decoded.size()]->give(std::move(item)); };
        for (const Stretch& stretch : stretches) {
            if (stopped())
                break;
            if (stretch.copy) {
                Picture copy;
                copy.copy = true;
                copy.from = times[size_t(stretch.begin)];
                copy.to = stretch.end < count ? times[size_t(stretch.end)] : times.back() + 1;
                copy.count = stretch.end - stretch.begin;
                copy.last = stretch.end - 1;
                if (!give(std::move(copy)))
                    break;
                continue;
            }
            bool going = true;
            for (qint64 n = stretch.begin; n < stretch.end && going && !stopped(); ++n) {
                auto picture = reader->picture(n);
                if (!picture) {
                    failure.set(
                        QStringLiteral("Couldn't read picture %1 of the recording.").arg(n));
                    going = false;
                    break;
                }
                Picture item;
                item.picture = std::move(*picture);
                going = give(std::move(item));
            }
            if (!going)
                break;
        }
        closeAll(decoded, false);
    });
    // Each scaling thread cuts out the view and scales it up, in the movie's own 4:2:0 form,
    // and draws the ripple; a picture shown whole without a ripple goes on as it came.
    std::vector<std::thread> scaling;
    for (int i = 0; i < scalers; ++i) {
        scaling.emplace_back([&, i] {
            MovieScaler scaler;
            QString problem;
            while (auto item = decoded[size_t(i)]->take()) {
                if (stopped() || failure.get())
                    break;
                if (!item->copy) {
                    MoviePicture& picture = item->picture;
                    // Measured in the movie's even size: a source of odd width or height loses
                    // its last column or row rather than being stretched.
                    const QRect view = viewPixels(plan, picture.time, size);
                    const auto ripple = rippleDisc(plan, picture.time, size, view, size);
                    if (ripple || view != QRect(QPoint(), size) || picture.size() != size) {
                        auto scaled = scaler.view(picture, view, size, ripple, &problem);
                        if (!scaled) {
                            failure.set(problem);
                            break;
                        }
                        picture = std::move(*scaled);
                    }
                }
                if (!painted[size_t(i)]->give(std::move(*item)))
                    break;
            }
            decoded[size_t(i)]->abandon();
            painted[size_t(i)]->finish();
        });
    }
    // This thread encodes, taking the pictures back in turn: the first turn with nothing is the
    // end (or a stage that stopped).
    for (size_t turn = 0;; ++turn) {
        auto item = painted[turn % painted.size()]->take();
        if (!item || stopped() || failure.get())
            break;
        const auto problem = item->copy
            ? writer->copyPictures(item->from, item->to)
            : writer->addPicture(item->picture, qint64(std::llround(item->picture.time * 1e6)));
        if (problem) {
            failure.set(*problem);
            break;
        }
        advance(item->copy ? double(item->count) * copiedCost : 1.0);
    }
    closeAll(painted, true);
    closeAll(decoded, true);
    for (std::thread& thread : scaling)
        thread.join();
    decoding.join();

    if (stopped())
        return fail(QStringLiteral("The zoom was stopped."));
    if (auto reason = failure.get())
        return fail(*reason);
    if (auto problem = writer->finish())
        return fail(*problem);
    if (progress)
        progress(1.0);
    writer.reset();
    return std::nullopt;
}

} // namespace ombrel
