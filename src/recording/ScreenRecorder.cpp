#include "recording/ScreenRecorder.h"

#include "library/CaptureStore.h"
#include "platform/Memory.h"
#include "platform/PrivateFolder.h"
#include "platform/ScreenComposer.h"
#include "platform/WholeFile.h"
#include "platform/X11Desktop.h"
#include "recording/ContentMap.h"
#include "recording/DemoZoom.h"
#include "recording/RecordingFiles.h"
#include "recording/VoiceLevel.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFile>
#include <QGuiApplication>
#include <QThreadPool>
#include <QUuid>
#include <QWindow>
#include <QtConcurrent>

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace ombrel {

namespace screenrecorder_detail {

// The composer of the recording under way, while its pictures are taken: set on the main
// thread at the start, used on the picture thread.
std::mutex composerMutex;
std::weak_ptr<ScreenComposer> composer;

std::shared_ptr<ScreenComposer> currentComposer()
{
    std::lock_guard lock(composerMutex);
    return composer.lock();
}

// The encoder's threads: one a core this process may run on, at most two. A recording is
// coded as it comes, 30 pictures a second, which takes x264 under half a core at 1080p; each
// thread more holds pictures of its own (some 25 MB at 1080p) for the whole recording.
int encoderThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
    return std::clamp(cores, 1, 2);
}

// Keeps `list` in time order when a value comes in late.
template <typename List, typename Value> void insertInTimeOrder(List& list, Value value)
{
    const auto time = [](const auto& item) {
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(item)>>)
            return double(item);
        else
            return item.time;
    };
    if (list.empty() || time(list.back()) <= time(value)) {
        list.push_back(value);
        return;
    }
    const auto at = std::upper_bound(list.begin(), list.end(), value,
        [&](const auto& a, const auto& b) { return time(a) < time(b); });
    list.insert(at, value);
}

} // namespace screenrecorder_detail

QSize ScreenRecorder::outputSize(QSizeF points, double scale)
{
    const double longSide = std::max(points.width(), points.height());
    if (!(longSide > 0) || !(scale > 0))
        return {};
    const double s = std::min(maxEdge / longSide, scale);
    // A hair of slack, so that 1512 x (2560 / 1512) is 2560 and not 2559.999...
    const auto side = [s](double length) {
        const int whole = int(std::floor(length * s + 1e-6));
        return whole - whole % 2;
    };
    const QSize size(side(points.width()), side(points.height()));
    return size.width() >= 2 && size.height() >= 2 ? size : QSize();
}

QImage ScreenRecorder::Standard::grab(const Target& target, QSize)
{
    // Read at the screen's own pixels: the writer scales in the pass that converts colours,
    // which costs less than a scaling of its own.
    const std::shared_ptr<ScreenComposer> composer = screenrecorder_detail::currentComposer();
    if (!composer)
        return {};
    if (target.kind == Target::Kind::screen)
        return composer->grab(target.display.frame);
    return composer->grabWindow(target.window.windowID);
}

std::shared_ptr<void> ScreenRecorder::Standard::prepare(const Target& target)
{
    struct Held {
        std::shared_ptr<ScreenComposer> composer;
        std::shared_ptr<void> window;
    };
    auto held = std::make_shared<Held>();
    const bool screen = target.kind == Target::Kind::screen;
    held->composer = ScreenComposer::open(screen);
    // Without Composite or Render a screen is recorded as it shows, our windows and all; the
    // pointer is still drawn in.
    if (!held->composer && screen)
        held->composer = ScreenComposer::open(false);
    if (!screen)
        held->window = ScreenSource::current().keepWindowContent(target.window);
    if (held->composer) {
        // The memory for the pictures that are usually in flight is made and touched now, and
        // one picture is taken and let go, so the recording's first pictures cost what the
        // others do.
        const QSize size = screen ? target.display.frame.size() : target.window.frame.size();
        held->composer->reserve(size, 4);
        if (screen)
            held->composer->grab(target.display.frame);
        else
            held->composer->grabWindow(target.window.windowID);
    }
    std::lock_guard lock(screenrecorder_detail::composerMutex);
    screenrecorder_detail::composer = held->composer;
    return held;
}

std::optional<QPoint> ScreenRecorder::Standard::pointer()
{
    X11Desktop* desktop = X11Desktop::instance();
    return desktop ? desktop->pointer() : std::nullopt;
}

std::function<void()> ScreenRecorder::Standard::watchButtons(
    std::function<void(int button)> onPress)
{
    X11Desktop* desktop = X11Desktop::instance();
    if (!desktop)
        return {};
    return desktop->watchButtons(std::move(onPress));
}

bool ScreenRecorder::Standard::ownWindowAt(QPoint at)
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // A window that lets presses through (the frame round a recorded screen covers all of
        // it) is not where they land.
        if (!window->isVisible() || window->flags().testFlag(Qt::WindowTransparentForInput))
            continue;
        const qreal ratio = window->devicePixelRatio();
        const QRect frame = window->frameGeometry();
        const QRect native(QPoint(qRound(frame.x() * ratio), qRound(frame.y() * ratio)),
            QSize(qRound(frame.width() * ratio), qRound(frame.height() * ratio)));
        if (native.contains(at))
            return true;
    }
    return false;
}

std::optional<QString> ScreenRecorder::Standard::newZoomFile()
{
    const QString folder = RecordingFiles::folder();
    if (!PrivateFolder::prepare(folder))
        return std::nullopt;
    // Not named as a recording: one left by a crash is half written, and is not filed.
    const QString path = folder + QLatin1Char('/') + RecordingFiles::zoomPrefix
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".mp4");
    if (!PrivateFolder::createFile(path))
        return std::nullopt;
    return path;
}

ScreenRecorder::ZoomResult ScreenRecorder::Standard::zoomNow(const ZoomJob& job)
{
    // The rendering polls a flag; the user's "stop waiting" is read through the job. Progress
    // reports are frequent, so they carry the user's answer to the flag soon enough.
    std::atomic<bool> cancel {job.skipped && job.skipped()};
    const auto skippedNow = [&] {
        if (job.skipped && job.skipped())
            cancel = true;
        return cancel.load();
    };
    std::optional<double> duration;
    if (job.duration > 0)
        duration = job.duration;
    // Taken while recording, the map costs nothing now; read from the movie, a picture for
    // each second decoded again.
    const std::optional<ContentMap> content = job.content.empty()
        ? ContentMap::read(job.source, job.pointer, duration, &cancel)
        : ContentMap::fromTaken(job.content, job.pointer, duration);
    if (skippedNow())
        return {};
    const ZoomPlan plan(
        job.clicks, job.pointer, job.scrolls, duration, content ? &*content : nullptr);
    const std::optional<QString> problem = DemoZoom::apply(
        plan, job.source, job.destination,
        [&](double share) {
            skippedNow();
            if (job.progress)
                job.progress(share);
        },
        &cancel);
    if (skippedNow())
        return {};
    if (problem)
        return {false, *problem};
    return {true, {}};
}

QCoro::Task<ScreenRecorder::ZoomResult> ScreenRecorder::Standard::zoom(ZoomJob job)
{
    // The job is shared and the future named: GCC 12 destroys a lambda temporary inside a
    // co_await expression twice.
    const auto shared = std::make_shared<const ZoomJob>(std::move(job));
    QFuture<ZoomResult> rendering = QtConcurrent::run([shared] { return zoomNow(*shared); });
    const ZoomResult result = co_await rendering;
    co_return result;
}

std::shared_ptr<ScreenRecorder::Writer> ScreenRecorder::Standard::openWriter(
    const MovieSettings& settings, QString* error)
{
    std::shared_ptr<MovieWriter> movie = MovieWriter::open(settings, error);
    if (!movie)
        return nullptr;
    auto writer = std::make_shared<Writer>();
    writer->addFrame
        = [movie](const QImage& picture, qint64 time) { return movie->addFrame(picture, time); };
    writer->addSound = [movie](const float* samples, int frames, qint64 time) {
        return movie->addSound(samples, frames, time);
    };
    writer->finish = [movie] { return movie->finish(); };
    return writer;
}

std::optional<QString> ScreenRecorder::Standard::newTemporaryFile()
{
    return RecordingFiles::createTemporaryFile();
}

std::optional<QString> ScreenRecorder::Standard::fileIntoLibrary(
    const QString& temporary, QString* error)
{
    // Whole when it shows in the library, with the mode the user's files get.
    const QString destination = CaptureStore::newRecordingURL();
    if (WholeFile::moveInto(temporary, destination)) {
        if (error)
            *error = QStringLiteral("Couldn't move the recording into your library.");
        return std::nullopt;
    }
    CaptureStore::noteChange();
    return destination;
}

ScreenRecorder::ScreenRecorder(QObject* parent)
    : ScreenRecorder(World {}, parent)
{
}

ScreenRecorder::ScreenRecorder(World world, QObject* parent)
    : QObject(parent)
    , m_world(std::move(world))
{
    m_pointerTimer.setInterval(pointerInterval);
    m_pointerTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pointerTimer, &QTimer::timeout, this, [this] { samplePointer(); });
}

ScreenRecorder::~ScreenRecorder()
{
    stopWatching();
    stopMicrophone();
    {
        std::lock_guard lock(m_pictureMutex);
        m_stopPictures = true;
    }
    m_pictureWake.notify_all();
    if (m_pictureThread.joinable())
        m_pictureThread.join();
    m_queue.close();
    if (m_writerThread.joinable())
        m_writerThread.join();
    m_prepared.reset();
}

QCoro::Task<std::optional<QString>> ScreenRecorder::start(
    Target target, double scale, bool microphone)
{
    if (m_recording || m_writer || m_finished)
        co_return QStringLiteral("This recorder has already been used.");
    const QRect area
        = target.kind == Target::Kind::screen ? target.display.frame : target.window.frame;
    scale = scale > 0 ? scale : 1;
    m_size = outputSize(QSizeF(area.size()) / scale, scale);
    if (m_size.isEmpty())
        co_return QStringLiteral("There is nothing to record: the area is empty.");
    const std::optional<QString> temporary = m_world.newTemporaryFile();
    if (!temporary)
        co_return QStringLiteral("Couldn't make a file for the recording.");
    m_temporary = *temporary;
    // Readied before the movie's clock starts: the first picture of a recording costs far more
    // than the rest (the server keeps every window apart from now on, the memory for the
    // pictures is new), and that is not to show as a frozen start.
    if (m_world.prepare)
        m_prepared = m_world.prepare(target);

    MovieSettings settings;
    settings.path = m_temporary;
    settings.size = m_size;
    settings.frameRate = frameRate;
    settings.start = m_world.now();
    settings.threads = screenrecorder_detail::encoderThreads();
    // The look-ahead thread runs a picture ahead, not a run of B-frames: what it holds would
    // stay held for the whole recording.
    settings.lookaheadBuffer = 1;
    // What was written survives a crash; the finish makes it one whole movie.
    settings.fragmented = true;
    if (microphone)
        settings.sound = startMicrophone(settings);
    QString error;
    m_writer = m_world.openWriter(settings, &error);
    if (!m_writer) {
        stopMicrophone();
        m_prepared.reset();
        QFile::remove(m_temporary);
        co_return error.isEmpty() ? QStringLiteral("Couldn't start the recording.") : error;
    }
    m_target = std::move(target);
    m_area = area;
    m_start = *settings.start;
    m_pacer.emplace(m_start, 1000000 / frameRate);
    m_recording = true;
    m_writerThread = std::thread([this] { writeFrames(); });
    m_pictureThread = std::thread([this] { takePictures(); });
    if (m_zoomsOnClicks)
        startWatching();
    co_return std::nullopt;
}

void ScreenRecorder::startWatching()
{
    m_pointerTimer.start();
    samplePointer();
    if (m_world.watchButtons)
        m_stopButtons = m_world.watchButtons([this](int button) { pressed(button); });
}

void ScreenRecorder::stopWatching()
{
    m_pointerTimer.stop();
    if (m_stopButtons) {
        auto stop = std::move(m_stopButtons);
        m_stopButtons = nullptr;
        stop();
    }
}

std::optional<QPointF> ScreenRecorder::placeOf(QPoint at) const
{
    // The left and top edges are inside, the right and bottom ones outside: 0 <= x, y < 1.
    if (!m_area.contains(at))
        return std::nullopt;
    return QPointF(double(at.x() - m_area.x()) / m_area.width(),
        double(at.y() - m_area.y()) / m_area.height());
}

double ScreenRecorder::secondsSinceStart() const
{
    return double(m_world.now() - m_start) / 1e6;
}

void ScreenRecorder::samplePointer()
{
    if (!m_recording || !m_world.pointer)
        return;
    const double time = secondsSinceStart();
    const std::optional<QPoint> at = m_world.pointer();
    const std::optional<QPointF> place = at ? placeOf(*at) : std::nullopt;
    // A sample from before the movie's start has no place in it.
    if (place && time >= 0)
        screenrecorder_detail::insertInTimeOrder(
            m_pointer, ZoomPlan::PointerSample {time, place->x(), place->y()});
}

void ScreenRecorder::pressed(int button)
{
    if (!m_recording)
        return;
    const double time = secondsSinceStart();
    const bool wheel = button >= 4 && button <= 7;
    if (time < 0 || (!wheel && button != 1))
        return;
    const std::optional<QPoint> at = m_world.pointer ? m_world.pointer() : std::nullopt;
    if (at && m_world.ownWindowAt && m_world.ownWindowAt(*at))
        return;
    if (wheel) {
        screenrecorder_detail::insertInTimeOrder(m_scrolls, time);
    } else if (const std::optional<QPointF> place = at ? placeOf(*at) : std::nullopt) {
        screenrecorder_detail::insertInTimeOrder(
            m_clicks, ZoomPlan::Click {time, place->x(), place->y()});
    }
}

bool ScreenRecorder::startMicrophone(MovieSettings& settings)
{
    m_microphone = m_world.microphone ? m_world.microphone() : nullptr;
    if (!m_microphone)
        return false;
    const AudioEngine::Format format = m_microphone->inputFormat();
    if (format.sampleRate <= 0 || format.channels <= 0) {
        m_microphone.reset();
        return false;
    }
    m_microphone->installTap(1024, [this](const AudioBuffer& buffer) { hear(buffer); });
    if (!m_microphone->start()) {
        m_microphone.reset();
        return false;
    }
    m_soundRate = format.sampleRate;
    m_soundChannels = std::min(format.channels, 2); // beyond two, the first two are kept
    settings.sampleRate = m_soundRate;
    settings.channels = m_soundChannels;
    return true;
}

void ScreenRecorder::hear(const AudioBuffer& buffer)
{
    const int frames = buffer.frames();
    if (!m_recording || frames <= 0 || buffer.sampleRate != m_soundRate)
        return;
    // It arrives as its last sample is heard: its first was heard its length before.
    const qint64 heard = m_world.now() - qint64(frames) * 1000000 / m_soundRate;
    RecordedFrame sound;
    sound.time = heard;
    if (buffer.channels == m_soundChannels) {
        sound.sound = buffer.samples;
    } else {
        sound.sound.reserve(size_t(frames * m_soundChannels));
        for (int f = 0; f < frames; ++f) {
            for (int c = 0; c < m_soundChannels; ++c)
                sound.sound.push_back(buffer.samples[size_t(f * buffer.channels + c)]);
        }
    }
    if (onVoiceLevel)
        onVoiceLevel(VoiceLevel::of(sound.sound.data(), sound.sound.size()));
    m_queue.push(std::move(sound));
}

void ScreenRecorder::stopMicrophone()
{
    if (!m_microphone)
        return;
    m_microphone->removeTap();
    m_microphone->stop();
    m_microphone.reset();
}

void ScreenRecorder::stop()
{
    if (!m_recording)
        return;
    m_recording = false;
    stopWatching();
    stopMicrophone();
    // A grab under way still reaches the movie; the picture thread closes the queue after it.
    {
        std::lock_guard lock(m_pictureMutex);
        m_stopPictures = true;
    }
    m_pictureWake.notify_all();
}

void ScreenRecorder::takePictures()
{
    // The picture thread: it touches the pacer, the grab and the queue, nothing else of the
    // recorder. Each wait is for an absolute moment on the media clock, recomputed after every
    // wake, so a late wake costs that one picture and never shifts the ones after it.
    for (;;) {
        qint64 now = m_world.now();
        const qint64 due = m_pacer->nextDue(now);
        {
            std::unique_lock lock(m_pictureMutex);
            while (!m_stopPictures && now < due) {
                m_pictureWake.wait_for(lock, std::chrono::microseconds(due - now));
                now = m_world.now();
            }
            if (m_stopPictures)
                break;
        }
        if (!m_pacer->begin(now))
            continue;
        QImage picture = m_world.grab(m_target, m_size);
        m_pacer->end();
        // A picture that could not be read is left out: the one before shows on.
        if (!picture.isNull())
            m_queue.push({std::move(picture), {}, now});
    }
    m_queue.close();
    QMetaObject::invokeMethod(
        this, [this] { picturesDone(); }, Qt::QueuedConnection);
}

void ScreenRecorder::picturesDone()
{
    if (m_pictureThread.joinable())
        m_pictureThread.join();
    // Our windows may go back into the screen's pictures; a window's pixels need no keeping.
    m_prepared.reset();
}

void ScreenRecorder::writeFrames()
{
    // The writer's own thread: everything it touches of the recorder is the queue and the
    // writer; the outcome goes back to the main thread.
    std::optional<QString> failure;
    qint64 nextContent = m_start;
    while (auto frame = m_queue.pop()) {
        if (failure)
            continue; // drained, not written
        if (frame->isSound()) {
            failure = m_writer->addSound(frame->sound.data(),
                int(frame->sound.size()) / std::max(1, m_soundChannels), frame->time);
        } else {
            failure = m_writer->addFrame(frame->image, frame->time);
            // What the zoom needs to know of the pictures is taken from them now, a small
            // thumbnail's worth now and then, rather than by decoding the movie afterwards.
            if (m_zoomsOnClicks && frame->time >= nextContent) {
                m_content.emplace_back(
                    double(frame->time - m_start) / 1e6, ContentMap::cells(frame->image));
                nextContent = frame->time + qint64(ContentMap::takenInterval * 1e6);
            }
        }
        if (failure)
            QMetaObject::invokeMethod(
                this, [this] { stop(); }, Qt::QueuedConnection);
    }
    if (!failure)
        failure = m_writer->finish();
    QMetaObject::invokeMethod(
        this, [this, failure] { writerDone(failure); }, Qt::QueuedConnection);
}

QCoro::Task<void> ScreenRecorder::writerDone(std::optional<QString> failure)
{
    // The writer ends only once the queue is closed, which the picture thread does last.
    picturesDone();
    if (m_writerThread.joinable())
        m_writerThread.join();
    m_writer.reset();
    // The encoder's pictures and the screen's go back to the system before the finish needs
    // memory of its own.
    Memory::giveBackFreed();
    if (failure) {
        // A movie the writer could not finish is not filed, and not left to be filed later.
        QFile::remove(m_temporary);
        finish({std::nullopt, QStringLiteral("The recording couldn't be written: ") + *failure,
            false, {}});
        co_return;
    }
    const std::optional<MovieFacts> facts = m_world.probe(m_temporary);
    if (!facts || facts->frameCount <= 0 || !(facts->duration > 0)) {
        QFile::remove(m_temporary);
        finish({std::nullopt, QStringLiteral("The recording doesn't play."), false, {}});
        co_return;
    }
    QString zoomError;
    // Scrolls alone say nothing of where to look.
    if (m_zoomsOnClicks && (!m_clicks.empty() || !m_pointer.empty())) {
        QPointer<ScreenRecorder> self(this);
        Outcome zoomed = co_await fileZoomed(facts->duration);
        // The render's pictures and encoder go back to the system too: an idle program keeps
        // no trace of the zoom.
        Memory::giveBackFreed();
        if (!self)
            co_return;
        if (zoomed.zoomed) {
            finish(zoomed);
            co_return;
        }
        zoomError = zoomed.zoomError;
    }
    QString error;
    const std::optional<QString> file = m_world.fileIntoLibrary(m_temporary, &error);
    finish({file, file ? QString() : error, false, zoomError});
}

QCoro::Task<ScreenRecorder::Outcome> ScreenRecorder::fileZoomed(double duration)
{
    if (onFinishing)
        onFinishing();
    const std::optional<QString> destination
        = m_world.newZoomFile ? m_world.newZoomFile() : std::nullopt;
    if (!destination)
        co_return Outcome {{}, {}, false, QStringLiteral("Couldn't make a file for the zoom.")};
    ZoomJob job;
    job.source = m_temporary;
    job.destination = *destination;
    job.clicks = m_clicks;
    job.pointer = m_pointer;
    job.scrolls = m_scrolls;
    job.content = m_content;
    job.duration = duration;
    QPointer<ScreenRecorder> self(this);
    // Told on for each whole percent, not for every picture: each report redraws the record
    // button, the clock and the status item, which on the main thread would take a core from
    // the rendering.
    auto reported = std::make_shared<std::atomic<int>>(-1);
    job.progress = [self, reported](double progress) {
        const double share = std::clamp(progress, 0.0, 1.0);
        const int percent = int(share * 100);
        if (reported->exchange(percent) == percent)
            return;
        // qApp lives on the main thread: the call arrives there, directly when made there.
        QMetaObject::invokeMethod(qApp, [self, share] {
            if (self && self->onFinishingProgress)
                self->onFinishingProgress(share);
        });
    };
    job.skipped = [skipped = m_zoomSkipped] { return skipped->load(); };
    // Awaited in a statement of its own: GCC 12 miscompiles a co_await inside ?:.
    ZoomResult result {false, QStringLiteral("not zoomed")};
    if (m_world.zoom)
        result = co_await m_world.zoom(std::move(job));
    if (!self) {
        QFile::remove(*destination);
        co_return Outcome {};
    }
    if (result.zoomed) {
        const std::optional<MovieFacts> facts = m_world.probe(*destination);
        if (!facts || facts->frameCount <= 0 || !(facts->duration > 0))
            result = {false, QStringLiteral("The zoomed recording doesn't play.")};
    }
    if (result.zoomed) {
        QString error;
        if (const std::optional<QString> file = m_world.fileIntoLibrary(*destination, &error)) {
            QFile::remove(m_temporary);
            co_return Outcome {file, {}, true, {}};
        }
        result = {false, error};
    }
    // The plain movie is filed instead; what the zoom wrote goes.
    QFile::remove(*destination);
    if (*m_zoomSkipped)
        co_return Outcome {};
    co_return Outcome {{}, {}, false,
        result.error.isEmpty() ? QStringLiteral("The zoom couldn't be made.") : result.error};
}

void ScreenRecorder::finish(Outcome outcome)
{
    if (m_finished)
        return;
    m_finished = true;
    if (onFinish)
        onFinish(outcome);
}

} // namespace ombrel
