#include "recording/GifExport.h"

#include "library/CaptureStore.h"
#include "platform/GifWriter.h"
#include "platform/Movie.h"
#include "platform/PrivateFolder.h"
#include "recording/RecordingFiles.h"
#include "recording/VideoRenderer.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent>

#include <cmath>

namespace ombrel {

namespace gifexport {

QThreadPool& exporters()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

// Takes `path` as a new, empty file; false when anything already has that name.
bool take(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

// How many scaled pictures are kept between the two passes instead of being decoded again.
constexpr qint64 keptBytes = 256ll * 1024 * 1024;

std::optional<QString> temporaryMovie(const QString& folder)
{
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent) || !PrivateFolder::prepare(folder))
        return std::nullopt;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QString path = folder + QLatin1Char('/') + GifExport::temporaryPrefix
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".mp4");
        if (PrivateFolder::createFile(path))
            return path;
    }
    return std::nullopt;
}

// The picture shown nearest to `seconds`: the GIF's times fall between the movie's, and the
// nearest keeps a scrolling page where it was at that moment.
qint64 nearest(const std::vector<double>& times, double seconds)
{
    const auto after = std::lower_bound(times.begin(), times.end(), seconds);
    if (after == times.begin())
        return 0;
    if (after == times.end() || seconds - *(after - 1) <= *after - seconds)
        return qint64(after - times.begin()) - 1;
    return qint64(after - times.begin());
}

QFuture<GifExport::Outcome> makeAway(
    VideoEdit edit, QString video, std::function<void(double)> progress)
{
    return QtConcurrent::run(&exporters(),
        [edit = std::move(edit), video = std::move(video), progress = std::move(progress)] {
            return GifExport::make(edit, video, GifExport::World::standard(), progress);
        });
}

} // namespace gifexport

QString GifExport::description(Failure failure)
{
    switch (failure) {
    case Failure::noPicture:
        return QStringLiteral("The video has no picture to turn into a GIF.");
    case Failure::cantWrite:
        return QStringLiteral("The GIF couldn't be written to the folder.");
    }
    return {};
}

GifExport::Plan GifExport::plan(double duration)
{
    Plan plan;
    plan.duration = std::max(std::isfinite(duration) ? duration : 0.0, 0.1);
    plan.frames = int(std::min<double>(maxFrames, std::max(1.0, std::ceil(plan.duration * 10))));
    plan.delay = plan.duration / plan.frames;
    for (int i = 0; i < plan.frames; ++i) {
        plan.times.push_back(std::min(std::max(plan.duration - 0.01, 0.0), i * plan.delay));
        plan.starts.push_back(std::llround(i * plan.delay * 100));
    }
    plan.end = std::llround(plan.duration * 100);
    return plan;
}

QSize GifExport::frameSize(QSize size)
{
    if (size.width() <= maxWidth)
        return size;
    const double height = std::round(double(size.height()) * maxWidth / size.width());
    return QSize(maxWidth, std::max(1, int(height)));
}

QString GifExport::temporaryFolder()
{
    return QFileInfo(RecordingFiles::folder()).absolutePath() + QStringLiteral("/gif");
}

GifExport::World GifExport::World::standard()
{
    World world;
    world.render = [](const VideoEdit& edit, const QString& source, const QString& destination) {
        return VideoRenderer::render(edit, source, destination);
    };
    world.write = [](const QString& movie, const QString& gif,
                      const std::function<void(double)>& progress) {
        return GifExport::write(movie, gif, progress);
    };
    world.temporaryFolder = GifExport::temporaryFolder();
    return world;
}

std::optional<QString> GifExport::reserveVersion(const QString& after)
{
    // The library never hands a name out twice in this process; taking the file at once keeps
    // another process (or a file that appeared meanwhile) from having it too.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = CaptureStore::nextVersion(after);
        if (gifexport::take(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> GifExport::destination(const QString& video)
{
    const QFileInfo info(video);
    const QString plain
        = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".gif");
    if (gifexport::take(plain))
        return plain;
    return reserveVersion(plain);
}

std::optional<QString> GifExport::write(const QString& movie, const QString& gif,
    const std::function<void(double)>& progress, const std::atomic<bool>* cancelled,
    const QString& dither)
{
    auto removeGif = qScopeGuard([&gif] { QFile::remove(gif); });
    QString error;
    const std::optional<MovieFacts> facts = MovieReader::probe(movie, &error);
    if (!facts || facts->size.isEmpty())
        return description(Failure::noPicture);
    auto reader = MovieReader::open(movie, &error);
    if (!reader)
        return description(Failure::noPicture);
    const Plan plan = GifExport::plan(facts->duration);
    const QSize stored = reader->size();
    const QSize upright = facts->rotation % 180 == 0 ? stored : stored.transposed();
    const QSize size = frameSize(upright);
    // Decoded straight at the GIF's size (in the stored orientation), never at full size.
    reader->setPictureSize(facts->rotation % 180 == 0 ? size : size.transposed());
    auto picture = [&](int i) -> std::optional<QImage> {
        auto frame = reader->frame(gifexport::nearest(reader->frameTimes(), plan.times[size_t(i)]));
        if (!frame)
            return std::nullopt;
        QImage image = VideoRenderer::upright(frame->image, facts->rotation);
        if (image.size() != size)
            image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    };
    QFile::remove(gif);
    GifSettings settings;
    settings.path = gif;
    settings.size = size;
    settings.dither = dither.section(QLatin1Char(':'), 0, 0);
    if (dither.contains(QLatin1Char(':')))
        settings.bayerScale = dither.section(QLatin1Char(':'), 1).toInt();
    auto writer = GifWriter::open(settings, &error);
    if (!writer)
        return description(Failure::cantWrite);
    const QString cancelText = QStringLiteral("The GIF was cancelled.");
    auto isCancelled = [cancelled] { return cancelled && cancelled->load(); };
    // First pass: the palette learns every picture; they are kept for the second while they
    // fit in memory.
    std::vector<QImage> kept;
    qint64 keptSize = 0;
    for (int i = 0; i < plan.frames; ++i) {
        if (isCancelled())
            return cancelText;
        auto image = picture(i);
        if (!image)
            return QStringLiteral("Couldn't read the video's pictures.");
        if (auto problem = writer->learn(*image))
            return problem;
        keptSize += image->sizeInBytes();
        if (keptSize <= gifexport::keptBytes)
            kept.push_back(std::move(*image));
    }
    const bool allKept = int(kept.size()) == plan.frames;
    if (!allKept)
        kept.clear();
    for (int i = 0; i < plan.frames; ++i) {
        if (isCancelled())
            return cancelText;
        std::optional<QImage> image;
        if (allKept)
            image = std::move(kept[size_t(i)]);
        else
            image = picture(i);
        if (!image)
            return QStringLiteral("Couldn't read the video's pictures.");
        if (auto problem = writer->add(*image, plan.starts[size_t(i)]))
            return problem;
        if (progress)
            progress(double(i + 1) / plan.frames);
    }
    if (writer->finish(plan.end))
        return description(Failure::cantWrite);
    writer.reset();
    removeGif.dismiss();
    return std::nullopt;
}

GifExport::Outcome GifExport::make(const VideoEdit& edit, const QString& video, const World& world,
    const std::function<void(double)>& progress)
{
    std::optional<QString> temporary;
    // The temporary movie goes on every path out of here.
    auto removeTemporary = qScopeGuard([&temporary] {
        if (temporary)
            QFile::remove(*temporary);
    });
    QString source = video;
    if (edit.hasChanges()) {
        temporary = gifexport::temporaryMovie(world.temporaryFolder);
        if (!temporary)
            return {{}, description(Failure::cantWrite)};
        if (auto problem = world.render(edit, video, *temporary))
            return {{}, problem};
        source = *temporary;
    }
    const std::optional<QString> gif = destination(video);
    if (!gif)
        return {{}, description(Failure::cantWrite)};
    if (auto problem = world.write(source, *gif, progress)) {
        QFile::remove(*gif);
        return {{}, problem};
    }
    return {*gif, std::nullopt};
}

QCoro::Task<GifExport::Outcome> GifExport::save(
    VideoEdit edit, QString video, std::function<void(double)> progress)
{
    // Progress is handed to the main thread; the callback may outlive nothing it reaches.
    auto* app = QCoreApplication::instance();
    std::function<void(double)> onMain;
    if (progress) {
        onMain = [app, progress](double share) {
            QMetaObject::invokeMethod(
                app, [progress, share] { progress(share); }, Qt::BlockingQueuedConnection);
        };
    }
    Outcome outcome = co_await gifexport::makeAway(std::move(edit), std::move(video), onMain);
    if (!outcome.error)
        CaptureStore::noteChange();
    co_return outcome;
}

} // namespace ombrel
