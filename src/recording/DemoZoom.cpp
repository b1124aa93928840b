#include "recording/DemoZoom.h"

#include "platform/Movie.h"
#include "recording/PictureHandover.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <thread>

namespace ombrel {

namespace demozoom_detail {

// The encoder's constant rate factor: visibly the same as the recording it is made from.
constexpr int quality = 18;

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
    auto writer = MovieWriter::open(settings, &error);
    if (!writer)
        return fail(error);

    const qint64 count = qint64(reader->frameTimes().size());
    PictureHandover decoded;
    PictureHandover painted;
    std::thread decoding([&] {
        for (qint64 n = 0; n < count && !stopped(); ++n) {
            auto picture = reader->picture(n);
            if (!picture) {
                failure.set(QStringLiteral("Couldn't read picture %1 of the recording.").arg(n));
                break;
            }
            if (!decoded.give(std::move(*picture)))
                break;
        }
        decoded.finish();
    });
    std::thread encoding([&] {
        while (auto picture = painted.take()) {
            if (stopped() || failure.get()) {
                painted.abandon();
                break;
            }
            if (auto problem
                = writer->addPicture(*picture, qint64(std::llround(picture->time * 1e6)))) {
                failure.set(*problem);
                painted.abandon();
                break;
            }
            if (progress)
                progress(double(picture->index + 1) / double(count));
        }
    });
    // This thread cuts out the view and scales it up, in the movie's own 4:2:0 form, and draws
    // the ripple; a picture shown whole without a ripple goes to the encoder as it came.
    MovieScaler scaler;
    const QSize size = writer->size();
    while (auto picture = decoded.take()) {
        if (stopped() || failure.get())
            break;
        // Measured in the movie's even size: a source of odd width or height loses its last
        // column or row rather than being stretched.
        const QRect view = viewPixels(plan, picture->time, size);
        const auto ripple = rippleDisc(plan, picture->time, size, view, size);
        if (ripple || view != QRect(QPoint(), size) || picture->size() != size) {
            auto scaled = scaler.view(*picture, view, size, ripple, &error);
            if (!scaled) {
                failure.set(error);
                break;
            }
            picture = std::move(scaled);
        }
        if (!painted.give(std::move(*picture)))
            break;
    }
    decoded.abandon();
    painted.finish();
    decoding.join();
    encoding.join();

    if (stopped())
        return fail(QStringLiteral("The zoom was stopped."));
    if (auto reason = failure.get())
        return fail(*reason);
    if (auto problem = writer->finish())
        return fail(*problem);
    writer.reset();
    return std::nullopt;
}

} // namespace ombrel
