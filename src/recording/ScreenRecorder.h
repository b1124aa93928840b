#pragma once

#include "platform/AudioEngine.h"
#include "platform/Movie.h"
#include "platform/ScreenSource.h"
#include "recording/ContentMap.h"
#include "recording/FramePacing.h"
#include "recording/ZoomPlan.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ombrel {

// Records one screen or one window into an H.264 MP4 and files it into the library. Pictures are
// taken on a thread of their own at most 30 times a second, on fixed slots of the monotonic
// media clock (FramePacer: the thread sleeps until the next slot, never for a fixed interval, so
// nothing drifts and nothing the main thread does can delay a picture), each stamped with the
// moment it was taken, and handed through a short queue that never grows (FrameQueue) to a
// writer on a thread of its own, so a slow moment drops or lengthens a picture and never delays
// the rest. Stopping finishes the recording once, when the writer says it has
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

    // What the zoomed rendering is given: the finished plain movie, where to write the zoomed
    // one (a private temporary file made for it), and what was collected while recording.
    struct ZoomJob {
        QString source;
        QString destination;
        std::vector<ZoomPlan::Click> clicks;
        std::vector<ZoomPlan::PointerSample> pointer;
        std::vector<double> scrolls;
        // Where the pictures held detail, taken as they were recorded (seconds since the
        // start, in order); empty: read from the movie.
        std::vector<std::pair<double, ContentMap::Cells>> content;
        double duration = 0; // seconds, as the plain movie's probe gave it
        // Progress, 0 to 1; from any thread (it reaches onFinishingProgress on the main thread).
        std::function<void(double)> progress;
        // True once the user stopped waiting: the rendering ends as soon as it can.
        std::function<bool()> skipped;
    };
    // How it went: the zoomed movie was written, or why not (empty when it was skipped).
    struct ZoomResult {
        bool zoomed = false;
        QString error;
    };

    // The real operations: the defaults of `World`.
    struct Standard {
        static QImage grab(const Target& target, QSize size);
        static std::shared_ptr<void> prepare(const Target& target);
        static std::optional<QPoint> pointer();
        static std::function<void()> watchButtons(std::function<void(int button)> onPress);
        static bool ownWindowAt(QPoint at);
        static std::shared_ptr<Writer> openWriter(const MovieSettings& settings, QString* error);
        static std::optional<QString> newTemporaryFile();
        static std::optional<QString> newZoomFile();
        static QCoro::Task<ZoomResult> zoom(ZoomJob job);
        // The same, blocking: the content map, the plan and the zoomed render.
        static ZoomResult zoomNow(const ZoomJob& job);
        static std::optional<QString> fileIntoLibrary(const QString& temporary, QString* error);
    };

    // Every outside operation, replaceable one by one. All but the grab and the writer's are
    // called on the main thread.
    struct World {
        // The media clock, microseconds.
        std::function<qint64()> now = MediaClock::now;
        // One picture of the target, the pointer drawn in, at `size` or at the target's own
        // pixels (the writer scales a picture of another size in the pass that converts its
        // colours); a null picture when it cannot be read. Blocking, on the recording's picture
        // thread, one call at a time, after `prepare` and before what it returned is let go.
        std::function<QImage(const Target&, QSize)> grab = Standard::grab;
        // Called at start and held until the last picture is in: readies the grabs of the
        // target (our own windows kept out of a screen's pictures, a window's pixels kept
        // readable whatever covers it). Null when there is nothing to hold.
        std::function<std::shared_ptr<void>(const Target&)> prepare = Standard::prepare;
        // Where the pointer is, in root pixels; nothing when it cannot be told.
        std::function<std::optional<QPoint>()> pointer = Standard::pointer;
        // Calls back with each pointer button pressed anywhere (raw presses: never keys, never
        // a grab) until the returned function is called; null when buttons cannot be watched.
        std::function<std::function<void()>(std::function<void(int button)>)> watchButtons
            = Standard::watchButtons;
        // Whether one of this program's own windows is at `at` (root pixels): presses there
        // (the recording's own buttons, the stop button) are not part of the demo.
        std::function<bool(QPoint)> ownWindowAt = Standard::ownWindowAt;
        std::function<std::shared_ptr<Writer>(const MovieSettings&, QString* error)> openWriter
            = Standard::openWriter;
        // A new, empty, private temporary recording; nothing when none can be made.
        std::function<std::optional<QString>()> newTemporaryFile = Standard::newTemporaryFile;
        // Whether a finished movie plays: its facts, or nothing.
        std::function<std::optional<MovieFacts>(const QString&)> probe
            = [](const QString& path) { return MovieReader::probe(path); };
        // A new, empty, private temporary file for the zoomed movie.
        std::function<std::optional<QString>()> newZoomFile = Standard::newZoomFile;
        // Renders the zoomed movie away from the main thread.
        std::function<QCoro::Task<ZoomResult>(ZoomJob)> zoom = Standard::zoom;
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
        // The movie filed is the zoomed one.
        bool zoomed = false;
        // Why a zoom that was due failed (the plain movie was filed instead); empty otherwise,
        // also when the user skipped it.
        QString zoomError;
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
    void skipZoom() { *m_zoomSkipped = true; }

    // What the zoom collected while recording, times in seconds since the movie's start and
    // places from 0 to 1 across the recorded area (top-left origin): pointer samples every
    // 0.05 s while the pointer is inside the area (in time order), left clicks inside it, and
    // the time of every wheel notch anywhere; presses on our own windows are not noted.
    const std::vector<ZoomPlan::PointerSample>& pointerSamples() const { return m_pointer; }
    const std::vector<ZoomPlan::Click>& clicks() const { return m_clicks; }
    const std::vector<double>& scrolls() const { return m_scrolls; }
    // Where the pictures held detail, taken every ContentMap::takenInterval while recording
    // with zoom on (seconds since the start, in order), so that no picture of the movie has to
    // be read again for the zoom. Complete once the recording has finished.
    const std::vector<std::pair<double, ContentMap::Cells>>& contentTaken() const
    {
        return m_content;
    }
    // How often the pointer is sampled.
    static constexpr int pointerInterval = 50; // milliseconds

private:
    bool startMicrophone(MovieSettings& settings);
    void hear(const AudioBuffer& buffer);
    void stopMicrophone();
    void takePictures();
    void picturesDone();
    void writeFrames();
    QCoro::Task<void> writerDone(std::optional<QString> failure);
    QCoro::Task<Outcome> fileZoomed(double duration);
    void finish(Outcome outcome);
    void startWatching();
    void stopWatching();
    // Where `at` (root pixels) lies in the recorded area, 0 to 1; nothing outside it.
    std::optional<QPointF> placeOf(QPoint at) const;
    double secondsSinceStart() const;
    void samplePointer();
    void pressed(int button);

    World m_world;
    Target m_target;
    QSize m_size;
    QString m_temporary;
    std::shared_ptr<Writer> m_writer;
    std::optional<FramePacer> m_pacer;
    // Six pictures (50 MB at 1080p) ride out an encoder that falls behind for a fifth of a
    // second, as a loaded machine makes it.
    FrameQueue m_queue {6};
    std::thread m_writerThread;
    // The picture thread sleeps on this until its next slot, or until it is told to stop.
    std::thread m_pictureThread;
    std::mutex m_pictureMutex;
    std::condition_variable m_pictureWake;
    bool m_stopPictures = false;
    std::unique_ptr<AudioEngine> m_microphone;
    int m_soundChannels = 0; // 0: no sound
    int m_soundRate = 0;
    std::shared_ptr<void> m_prepared;
    QRect m_area; // recorded, in root pixels, fixed at the start
    qint64 m_start = 0; // the movie's time 0 on the media clock
    QTimer m_pointerTimer;
    std::function<void()> m_stopButtons;
    std::vector<ZoomPlan::PointerSample> m_pointer;
    std::vector<ZoomPlan::Click> m_clicks;
    std::vector<double> m_scrolls;
    std::vector<std::pair<double, ContentMap::Cells>> m_content; // the writer thread's, then ours
    bool m_recording = false;
    bool m_stopping = false;
    bool m_finished = false;
    bool m_zoomsOnClicks = false;
    std::shared_ptr<std::atomic<bool>> m_zoomSkipped = std::make_shared<std::atomic<bool>>(false);
};

} // namespace ombrel
