#pragma once

#include "platform/AudioEngine.h"
#include "platform/Movie.h"
#include "platform/ScreenSource.h"
#include "recording/FramePacing.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace ombrel {

// Records one screen or one window into an H.264 MP4 and files it into the library. Pictures are
// grabbed on the main thread at most 30 times a second on fixed slots (FramePacer), each
// stamped with the moment it was taken, and handed through a short queue that never grows
// (FrameQueue) to a writer on a thread of its own, so a slow moment drops or lengthens a picture
// and never delays the rest. Stopping finishes the recording once, when the writer says it has
// finished; the movie is probed (it must play, with pictures and a duration) before it is filed.
// Every outside operation goes through the recorder's `World`, so tests can stand in for them.
class ScreenRecorder : public QObject {
    Q_OBJECT
public:
    // The longest side a movie may have, in pixels.
    static constexpr double maxEdge = 2560;
    // At most this many pictures a second.
    static constexpr int frameRate = 30;

    // The movie's size for an area of `points` at `scale` pixels a point: the long side at most
    // maxEdge, never more than the native pixels, each side truncated and then made even. An
    // empty size when a side would be under 2 pixels.
    static QSize outputSize(QSizeF points, double scale);

    // What is recorded: a whole display, or one window as the screen source lists it.
    struct Target {
        enum class Kind { screen, window };
        Kind kind = Kind::screen;
        ScreenSource::Display display; // for a screen
        ScreenSource::Window window; // for a window
    };

    // A movie being written: its writer's steps, called on the writer's own thread.
    struct Writer {
        std::function<std::optional<QString>(const QImage&, qint64 time)> addFrame;
        // Interleaved samples, `frames` of them, the first heard at `time`.
        std::function<std::optional<QString>(const float* samples, int frames, qint64 time)>
            addSound;
        std::function<std::optional<QString>()> finish;
    };

    // The real operations: the defaults of `World`.
    struct Standard {
        static QCoro::Task<QImage> grab(Target target, QSize size);
        static std::shared_ptr<Writer> openWriter(const MovieSettings& settings, QString* error);
        static std::optional<QString> newTemporaryFile();
        static std::optional<QString> fileIntoLibrary(const QString& temporary, QString* error);
    };

    // Every outside operation, replaceable one by one. All but the writer's are called on the
    // main thread.
    struct World {
        // The media clock, microseconds.
        std::function<qint64()> now = MediaClock::now;
        // One picture of the target at `size`; a null picture when it cannot be read.
        std::function<QCoro::Task<QImage>(Target, QSize)> grab = Standard::grab;
        std::function<std::shared_ptr<Writer>(const MovieSettings&, QString* error)> openWriter
            = Standard::openWriter;
        // A new, empty, private temporary recording; nothing when none can be made.
        std::function<std::optional<QString>()> newTemporaryFile = Standard::newTemporaryFile;
        // Whether a finished movie plays: its facts, or nothing.
        std::function<std::optional<MovieFacts>(const QString&)> probe
            = [](const QString& path) { return MovieReader::probe(path); };
        // Moves the movie into the library and tells it; the new path, or nothing (the file
        // then stays for the next start's recovery).
        std::function<std::optional<QString>(const QString& temporary, QString* error)>
            fileIntoLibrary = Standard::fileIntoLibrary;
        // The microphone; buffers arrive on the main thread. None: recording goes on silent.
        std::function<std::unique_ptr<AudioEngine>()> microphone = AudioEngine::microphone;
    };

    // How a recording ended: the library file, or why there is none.
    struct Outcome {
        std::optional<QString> file;
        QString error;
    };

    explicit ScreenRecorder(QObject* parent = nullptr);
    explicit ScreenRecorder(World world, QObject* parent = nullptr);
    ~ScreenRecorder() override;

    // Starts recording `target` (geometry in root pixels; `scale` pixels a point), with the
    // microphone when asked (a microphone that cannot be used leaves the movie silent); the
    // reason it could not, or nothing. A recorder that failed to start is dropped by its owner.
    QCoro::Task<std::optional<QString>> start(
        Target target, double scale = 1, bool microphone = false);
    // Stops taking pictures; the outcome arrives later through onFinish, exactly once.
    void stop();

    bool isRecording() const { return m_recording; }
    QSize movieSize() const { return m_size; }
    QString temporaryFile() const { return m_temporary; }
    // Pictures taken so far, slots passed during long grabs, pictures dropped for a slow writer.
    qint64 framesTaken() const { return m_pacer ? m_pacer->taken() : 0; }
    qint64 slotsSkipped() const { return m_pacer ? m_pacer->skipped() : 0; }
    qint64 framesDropped() const { return m_queue.dropped(); }

    bool hasSound() const { return m_soundChannels > 0; }

    std::function<void(const Outcome&)> onFinish;
    // The microphone's level (VoiceLevel), 0 to 1, for each buffer heard; main thread.
    std::function<void(double)> onVoiceLevel;

    // Automatic zoom: when on (set before start), the pointer, left clicks and scrolls are
    // watched while recording, and a finished movie with pointer samples or clicks is rendered
    // zoomed before it is filed.
    void setZoomsOnClicks(bool on) { m_zoomsOnClicks = on; }
    bool zoomsOnClicks() const { return m_zoomsOnClicks; }
    // Called once when the zoomed rendering is about to start, then with its progress (0 to 1).
    std::function<void()> onFinishing;
    std::function<void(double)> onFinishingProgress;
    // The user stops waiting for the zoomed rendering: the plain movie is filed instead.
    void skipZoom() { m_zoomSkipped = true; }

private:
    bool startMicrophone(MovieSettings& settings);
    void hear(const AudioBuffer& buffer);
    void stopMicrophone();
    void scheduleGrab();
    QCoro::Task<void> grabOne();
    void writeFrames();
    void writerDone(std::optional<QString> failure);
    void finish(Outcome outcome);

    World m_world;
    Target m_target;
    QSize m_size;
    QString m_temporary;
    std::shared_ptr<Writer> m_writer;
    std::optional<FramePacer> m_pacer;
    FrameQueue m_queue {2};
    std::thread m_writerThread;
    std::unique_ptr<AudioEngine> m_microphone;
    int m_soundChannels = 0; // 0: no sound
    int m_soundRate = 0;
    QTimer m_tick;
    bool m_recording = false;
    bool m_stopping = false;
    bool m_finished = false;
    bool m_zoomsOnClicks = false;
    bool m_zoomSkipped = false;
};

} // namespace ombrel
