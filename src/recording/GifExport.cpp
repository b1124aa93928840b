/*
 * Turns a video into a GIF on a background thread. save queues the work and awaits it; make
 * renders pending edits into a temporary movie, claims the GIF's name, has the GIF written under
 * its hidden name and then shows it. write does the conversion itself, using plan for the timing
 * and frameSize for the size. Steps that can fail hand back an optional text in which nothing
 * means success, and scope guards clear up on early returns.
 */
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

// One thread means exports run one after another, in a queue of their own. The pool is
// deliberately reached through a pointer and not deleted, as its destructor would wait at exit for
// a running export.
QThreadPool& exporters()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

std::optional<QString> temporaryMovie(const QString& folder)
{
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent) || !PrivateFolder::prepare(folder))
        return std::nullopt;
    // Each attempt takes a new UUID, so a name that can't be created is not tried twice; after
    // four failures the caller is told there is no file.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QString path = folder + QLatin1Char('/') + GifExport::temporaryPrefix
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".mp4");
        if (PrivateFolder::createFile(path))
            return path;
    }
    return std::nullopt;
}

QFuture<GifExport::Outcome> makeAway(
    VideoEdit edit, QString video, std::function<void(double)> progress)
{
    // The edit, path and callback are moved into the task, which may start long after the caller's
    // own variables have gone.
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
    // A length that is NaN or infinite counts as 0, and anything shorter than 0.1 s is raised to
    // it, so there is at least one picture and no division by zero below.
    plan.duration = std::max(std::isfinite(duration) ? duration : 0.0, 0.1);
    // 2.34 s gives 24 pictures 0.0975 s apart; 120 s would need 1200, so it is held to 600, 0.2 s
    // apart. The limit is applied while the count is still a double, so a huge length can't
    // overflow the int.
    plan.frames = int(std::min<double>(maxFrames, std::max(1.0, std::ceil(plan.duration * 10))));
    plan.delay = plan.duration / plan.frames;
    for (int i = 0; i < plan.frames; ++i) {
        plan.times.push_back(std::min(std::max(plan.duration - 0.01, 0.0), i * plan.delay));
        // Each start is rounded from the clip's beginning, not from the start before it, so
        // rounding errors don't add up: for 2.34 s the starts run 0, 10, 20 and the end is 234.
        plan.starts.push_back(std::llround(i * plan.delay * 100));
    }
    plan.end = std::llround(plan.duration * 100);
    return plan;
}

QSize GifExport::frameSize(QSize size)
{
    if (size.width() <= maxWidth)
        return size;
    // 1920 x 1080 becomes 720 x 405. A very flat picture could round to height 0, so the height is
    // kept at 1 or more.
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

std::unique_ptr<NewLibraryFile> GifExport::destination(const QString& video, QString* error)
{
    const QFileInfo info(video);
    // Only the last suffix is replaced: "clip.v2.mp4" leads to "clip.v2.gif".
    return NewLibraryFile::named(
        info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".gif"),
        error);
}

std::optional<QString> GifExport::write(const QString& movie, const QString& gif,
    const std::function<void(double)>& progress, const std::atomic<bool>* cancelled,
    const QString& dither)
{
    // Set before the first check, so every failing return removes what is at `gif`, even when the
    // movie can't be probed. Only the dismiss at the end keeps the file.
    auto removeGif = qScopeGuard([&gif] { QFile::remove(gif); });
    const std::optional<MovieFacts> facts = MovieReader::probe(movie);
    if (!facts || facts->size.isEmpty())
        return description(Failure::noPicture);
    const Plan plan = GifExport::plan(facts->duration);
    // A quarter turn swaps width and height, so the width limit applies to the picture as it is
    // seen, not as it is stored.
    const QSize upright = facts->rotation % 180 == 0 ? facts->size : facts->size.transposed();
    QFile::remove(gif);
    GifSettings settings;
    settings.path = gif;
    settings.size = frameSize(upright);
    // "bayer:3" splits into the method "bayer" and scale 3; a name without a colon leaves
    // bayerScale at its default.
    settings.dither = dither.section(QLatin1Char(':'), 0, 0);
    if (dither.contains(QLatin1Char(':')))
        settings.bayerScale = dither.section(QLatin1Char(':'), 1).toInt();
    GifMovie pictures;
    pictures.path = movie;
    pictures.times = plan.times;
    pictures.starts = plan.starts;
    pictures.end = plan.end;
    pictures.rotation = facts->rotation;
    pictures.progress = progress;
    pictures.cancelled = cancelled;
    const GifWriter::Outcome outcome = GifWriter::write(settings, pictures);
    if (outcome.unreadable)
        return description(Failure::noPicture);
    if (outcome.unwritable)
        return description(Failure::cantWrite);
    if (outcome.error)
        return outcome.error;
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
        // The guard above refers to this variable, so it removes the file even when the render
        // fails halfway. An unedited video skips this step and is read directly.
        temporary = gifexport::temporaryMovie(world.temporaryFolder);
        if (!temporary)
            return {{}, description(Failure::cantWrite)};
        if (auto problem = world.render(edit, video, *temporary))
            return {{}, problem};
        source = *temporary;
    }
    QString error;
    // The name is claimed only after the render, so a failed render takes none.
    const auto gif = destination(video, &error);
    if (!gif)
        return {{}, description(Failure::cantWrite)};
    if (auto problem = world.write(source, gif->writingPath(), progress))
        return {{}, problem}; // the unfinished file goes with `gif`
    if (auto problem = gif->finish())
        return {{}, description(Failure::cantWrite)};
    return {gif->path(), std::nullopt};
}

QCoro::Task<GifExport::Outcome> GifExport::save(
    VideoEdit edit, QString video, std::function<void(double)> progress)
{
    // Progress is handed to the main thread; the callback may outlive nothing it reaches.
    auto* app = QCoreApplication::instance();
    std::function<void(double)> onMain;
    if (progress) {
        // The exporting thread waits until the main thread has run the callback, so reports arrive
        // in order and don't pile up. The main thread must keep handling events meanwhile, and
        // calling this from the main thread itself would deadlock.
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
