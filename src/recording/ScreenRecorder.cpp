#include "recording/ScreenRecorder.h"

#include "library/CaptureStore.h"
#include "recording/RecordingFiles.h"
#include "recording/VoiceLevel.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace ombrel {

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

QCoro::Task<QImage> ScreenRecorder::Standard::grab(Target target, QSize size)
{
    ScreenSource& source = ScreenSource::current();
    const ScreenSource::Grab grab = target.kind == Target::Kind::screen
        ? co_await source.grabDisplay(target.display, size, {})
        : co_await source.grabWindow(target.window, size);
    co_return grab.image;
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
    const QString destination = CaptureStore::newRecordingURL();
    if (!QFile::rename(temporary, destination)) {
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
    m_tick.setSingleShot(true);
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, [this] { grabOne(); });
}

ScreenRecorder::~ScreenRecorder()
{
    stopMicrophone();
    m_queue.close();
    if (m_writerThread.joinable())
        m_writerThread.join();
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

    MovieSettings settings;
    settings.path = m_temporary;
    settings.size = m_size;
    settings.frameRate = frameRate;
    settings.start = m_world.now();
    if (microphone)
        settings.sound = startMicrophone(settings);
    QString error;
    m_writer = m_world.openWriter(settings, &error);
    if (!m_writer) {
        stopMicrophone();
        QFile::remove(m_temporary);
        co_return error.isEmpty() ? QStringLiteral("Couldn't start the recording.") : error;
    }
    m_target = std::move(target);
    m_pacer.emplace(*settings.start, 1000000 / frameRate);
    m_recording = true;
    m_writerThread = std::thread([this] { writeFrames(); });
    scheduleGrab();
    co_return std::nullopt;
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
    stopMicrophone();
    m_tick.stop();
    // A grab under way still reaches the movie; the queue closes when it is in.
    if (!m_pacer->busy())
        m_queue.close();
}

void ScreenRecorder::scheduleGrab()
{
    if (!m_recording)
        return;
    const qint64 now = m_world.now();
    const qint64 wait = m_pacer->nextDue(now) - now;
    m_tick.start(int(std::clamp<qint64>((wait + 999) / 1000, 0, 1000)));
}

QCoro::Task<void> ScreenRecorder::grabOne()
{
    const qint64 at = m_world.now();
    if (!m_recording || !m_pacer->begin(at)) {
        scheduleGrab();
        co_return;
    }
    QPointer<ScreenRecorder> self(this);
    QImage picture = co_await m_world.grab(m_target, m_size);
    if (!self)
        co_return;
    m_pacer->end();
    // A picture that could not be read is left out: the one before shows on.
    if (!picture.isNull())
        m_queue.push({std::move(picture), {}, at});
    if (m_recording)
        scheduleGrab();
    else
        m_queue.close();
}

void ScreenRecorder::writeFrames()
{
    // The writer's own thread: everything it touches of the recorder is the queue and the
    // writer; the outcome goes back to the main thread.
    std::optional<QString> failure;
    while (auto frame = m_queue.pop()) {
        if (failure)
            continue; // drained, not written
        if (frame->isSound()) {
            failure = m_writer->addSound(frame->sound.data(),
                int(frame->sound.size()) / std::max(1, m_soundChannels), frame->time);
        } else {
            failure = m_writer->addFrame(frame->image, frame->time);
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

void ScreenRecorder::writerDone(std::optional<QString> failure)
{
    if (m_writerThread.joinable())
        m_writerThread.join();
    m_writer.reset();
    if (failure) {
        // A movie the writer could not finish is not filed, and not left to be filed later.
        QFile::remove(m_temporary);
        finish({std::nullopt, QStringLiteral("The recording couldn't be written: ") + *failure});
        return;
    }
    const std::optional<MovieFacts> facts = m_world.probe(m_temporary);
    if (!facts || facts->frameCount <= 0 || !(facts->duration > 0)) {
        QFile::remove(m_temporary);
        finish({std::nullopt, QStringLiteral("The recording doesn't play.")});
        return;
    }
    QString error;
    const std::optional<QString> file = m_world.fileIntoLibrary(m_temporary, &error);
    finish({file, file ? QString() : error});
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
