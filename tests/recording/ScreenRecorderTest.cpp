#include "recording/ScreenRecorder.h"
#include "platform/MediaAudio.h"
#include "platform/Movie.h"
#include "platform/ScreenComposer.h"
#include "recording/VoiceLevel.h"
#include "support/TestMovie.h"
#include "support/TestSupport.h"

#include <QCoroTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrel {
namespace {

using namespace std::chrono_literals;
using test::TestMovie;
using test::waitUntil;

// A stand-in desktop: numbered pictures, a temporary file and a library in temporary folders,
// and, when asked, a writer that only notes what it is given.
struct FakeDesktop {
    QTemporaryDir folder;
    std::atomic<int> grabs {0}; // on the picture thread
    std::chrono::milliseconds grabTime {0};
    std::vector<QString> filed;

    // What a noting writer was given, from its own thread.
    std::mutex mutex;
    std::vector<qint64> stamps;
    qint64 movieStart = 0; // the media clock's time of the movie's first slot
    std::chrono::milliseconds writeTime {0};
    int failAt = -1;
    std::atomic<bool> finished {false};

    ScreenRecorder::World world(bool realWriter)
    {
        ScreenRecorder::World w;
        w.grab = [this](const ScreenRecorder::Target&, QSize size) {
            const int number = grabs++;
            std::this_thread::sleep_for(grabTime);
            return TestMovie::picture(size, number);
        };
        w.newTemporaryFile = [this]() -> std::optional<QString> {
            const QString path = folder.filePath("ombrel-recording-test.mp4");
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return std::nullopt;
            return path;
        };
        // Nothing of the real display: no composing, pointer or buttons unless a test gives them.
        w.prepare = nullptr;
        w.pointer = nullptr;
        w.watchButtons = nullptr;
        w.ownWindowAt = nullptr;
        w.newZoomFile = [this]() -> std::optional<QString> {
            return folder.filePath("ombrel-zoom-test.mp4");
        };
        w.fileIntoLibrary = [this](const QString& temporary, QString*) -> std::optional<QString> {
            const QString destination
                = folder.filePath(QStringLiteral("library-%1.mp4").arg(filed.size()));
            if (!QFile::rename(temporary, destination))
                return std::nullopt;
            filed.push_back(destination);
            return destination;
        };
        if (!realWriter) {
            w.openWriter = [this](const MovieSettings& settings, QString*) {
                movieStart = settings.start.value_or(0);
                auto writer = std::make_shared<ScreenRecorder::Writer>();
                writer->addFrame = [this](const QImage&, qint64 time) -> std::optional<QString> {
                    std::this_thread::sleep_for(writeTime);
                    std::lock_guard lock(mutex);
                    if (int(stamps.size()) == failAt)
                        return QStringLiteral("The disk is full.");
                    stamps.push_back(time);
                    return std::nullopt;
                };
                writer->finish = [this]() -> std::optional<QString> {
                    finished = true;
                    return std::nullopt;
                };
                return writer;
            };
            w.probe = [](const QString&) {
                MovieFacts facts;
                facts.frameCount = 1;
                facts.duration = 1;
                return std::optional<MovieFacts>(facts);
            };
        }
        return w;
    }
};

ScreenRecorder::Target screen(QSize size)
{
    ScreenRecorder::Target target;
    target.display.frame = QRect(QPoint(0, 0), size);
    return target;
}

struct Ending {
    int calls = 0;
    ScreenRecorder::Outcome outcome;
};

// Starts `recorder`, lets it record until `enough` holds, stops it and waits for its outcome.
void record(ScreenRecorder& recorder, Ending& ending, const std::function<bool()>& enough,
    QSize size = {321, 241})
{
    recorder.onFinish = [&ending](const ScreenRecorder::Outcome& outcome) {
        ++ending.calls;
        ending.outcome = outcome;
    };
    std::optional<std::optional<QString>> started;
    [&]() -> QCoro::Task<void> { started = co_await recorder.start(screen(size)); }();
    ASSERT_TRUE(waitUntil([&] { return started.has_value(); }));
    ASSERT_FALSE(*started) << started->value_or(QString()).toStdString();
    ASSERT_TRUE(waitUntil(enough, 20s));
    recorder.stop();
    ASSERT_TRUE(waitUntil([&] { return ending.calls > 0; }, 20s));
}

TEST(ScreenRecorder, MovieSizeKeepsTheLongSideWithinItsLimitAndBothSidesEven)
{
    struct Case {
        QSizeF points;
        double scale;
        QSize pixels;
    };
    const Case cases[] = {
        {{1512, 982}, 2, {2560, 1662}},
        {{1920, 1080}, 1, {1920, 1080}},
        {{1000, 3000}, 2, {852, 2560}}, // 853.33 truncated to 853, then made even
        {{1001, 701}, 1, {1000, 700}}, // never more than the native pixels
        {{2560, 1440}, 2, {2560, 1440}},
        {{0, 100}, 1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenRecorder::outputSize(c.points, c.scale), c.pixels) << c.points.width();
}

TEST(ScreenRecorder, RecordsPicturesInOrderIntoAPlayableEvenSizedMovieAndFilesItOnce)
{
    FakeDesktop desktop;
    ScreenRecorder recorder(desktop.world(true));
    Ending ending;
    // Twenty pictures that reach the writer, however loaded the machine.
    record(
        recorder, ending, [&] { return recorder.framesTaken() - recorder.framesDropped() >= 20; });
    EXPECT_EQ(recorder.movieSize(), QSize(320, 240));
    ASSERT_TRUE(ending.outcome.file) << ending.outcome.error.toStdString();
    ASSERT_EQ(desktop.filed.size(), 1u);
    EXPECT_FALSE(QFile::exists(recorder.temporaryFile()));

    const auto facts = MovieReader::probe(*ending.outcome.file);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->videoCodec, "h264");
    EXPECT_EQ(facts->size, QSize(320, 240));
    EXPECT_TRUE(facts->indexAtFront);
    auto reader = MovieReader::open(*ending.outcome.file);
    ASSERT_TRUE(reader);
    const auto& times = reader->frameTimes();
    ASSERT_GE(times.size(), 20u);
    int last = -1;
    for (size_t i = 0; i < times.size(); ++i) {
        const auto frame = reader->frame(qint64(i));
        ASSERT_TRUE(frame) << "picture " << i << " of " << times.size();
        const auto number = TestMovie::number(frame->image);
        ASSERT_TRUE(number);
        EXPECT_GT(*number, last); // later pictures come later, none twice
        last = *number;
    }

    // Finished once: stopping again changes nothing.
    recorder.stop();
    test::spinEventLoop(100ms);
    EXPECT_EQ(ending.calls, 1);
}

// While it records, what the recording has written is on disk in a form a crash leaves whole:
// the file as it is at any moment makes a movie of the pictures so far, in order.
TEST(ScreenRecorder, WhatIsWrittenWhileRecordingSurvivesACrash)
{
    FakeDesktop desktop;
    ScreenRecorder recorder(desktop.world(true));
    Ending ending;
    const QString snapshot = desktop.folder.filePath(QStringLiteral("at-the-crash.mp4"));
    // Two and a half seconds reach the writer: more than its first fragments.
    record(recorder, ending, [&] {
        if (recorder.framesTaken() - recorder.framesDropped() < 75)
            return false;
        return QFile::copy(recorder.temporaryFile(), snapshot);
    });
    ASSERT_TRUE(ending.outcome.file) << ending.outcome.error.toStdString();

    const QString whole = desktop.folder.filePath(QStringLiteral("recovered.mp4"));
    const auto problem = MovieWriter::makeWhole(snapshot, whole);
    ASSERT_FALSE(problem) << problem->toStdString();
    auto reader = MovieReader::open(whole);
    ASSERT_TRUE(reader);
    ASSERT_GE(reader->frameTimes().size(), 20u);
    int last = -1;
    for (size_t i = 0; i < reader->frameTimes().size(); ++i) {
        const auto frame = reader->frame(qint64(i));
        ASSERT_TRUE(frame) << "picture " << i << " of " << reader->frameTimes().size();
        const auto number = TestMovie::number(frame->image);
        ASSERT_TRUE(number);
        EXPECT_GT(*number, last);
        last = *number;
    }
}

TEST(VoiceLevel, IsTheRootMeanSquareWithAGainOfEight)
{
    const std::pair<float, double> cases[]
        = {{0.125f, 1.0}, {-0.125f, 1.0}, {0.05f, 0.4}, {0.0f, 0.0}, {0.9f, 1.0}};
    for (const auto& [sample, level] : cases) {
        const std::vector<float> samples(480, sample);
        EXPECT_NEAR(VoiceLevel::of(samples.data(), samples.size()), level, 1e-6) << sample;
    }
    EXPECT_EQ(VoiceLevel::of(nullptr, 0), 0);
}

// A microphone that hears a steady tone, 1024 frames at a time, as long as it runs.
class ToneMicrophone final : public AudioEngine {
public:
    Format format {48000, 2};
    bool startWorks = true;
    Format inputFormat() override { return format; }
    void installTap(int, Tap tap) override { m_tap = std::move(tap); }
    void removeTap() override { m_tap = nullptr; }
    bool start() override
    {
        if (!startWorks)
            return false;
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            AudioBuffer buffer {format.sampleRate, format.channels,
                std::vector<float>(size_t(1024 * format.channels), 0.05f)};
            if (m_tap)
                m_tap(buffer);
        });
        m_timer.start(1024 * 1000 / format.sampleRate);
        return true;
    }
    void stop() override { m_timer.stop(); }

private:
    Tap m_tap;
    QTimer m_timer;
};

TEST(ScreenRecorder, RecordsTheMicrophoneWhenAskedAndGoesOnSilentWithoutIt)
{
    for (const bool works : {true, false}) {
        SCOPED_TRACE(works);
        FakeDesktop desktop;
        auto world = desktop.world(true);
        world.microphone = [works]() -> std::unique_ptr<AudioEngine> {
            auto microphone = std::make_unique<ToneMicrophone>();
            microphone->startWorks = works;
            return microphone;
        };
        ScreenRecorder recorder(world);
        std::vector<double> levels;
        recorder.onVoiceLevel = [&levels](double level) { levels.push_back(level); };
        Ending ending;
        recorder.onFinish = [&ending](const ScreenRecorder::Outcome& outcome) {
            ++ending.calls;
            ending.outcome = outcome;
        };
        std::optional<std::optional<QString>> started;
        [&]() -> QCoro::Task<void> {
            started = co_await recorder.start(screen({320, 240}), 1, true);
        }();
        ASSERT_TRUE(waitUntil([&] { return started.has_value(); }));
        ASSERT_FALSE(*started);
        EXPECT_EQ(recorder.hasSound(), works);
        ASSERT_TRUE(waitUntil([&] { return recorder.framesTaken() >= 30; }, 20s));
        recorder.stop();
        ASSERT_TRUE(waitUntil([&] { return ending.calls > 0; }, 20s));
        ASSERT_TRUE(ending.outcome.file) << ending.outcome.error.toStdString();

        const auto facts = MovieReader::probe(*ending.outcome.file);
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->soundCodec, works ? "aac" : "");
        if (works) {
            EXPECT_EQ(facts->sampleRate, 48000);
            EXPECT_EQ(facts->channels, 2);
            ASSERT_FALSE(levels.empty());
            EXPECT_NEAR(levels.front(), 0.4, 1e-4); // summed in single precision
            // The sound runs as long as the pictures, give or take a buffer.
            const auto samples = MediaAudio::speechSamples(*ending.outcome.file);
            ASSERT_TRUE(samples);
            EXPECT_NEAR(double(samples->size()) / MediaAudio::speechRate, facts->duration, 0.15);
        } else {
            EXPECT_TRUE(levels.empty());
        }
    }
}

TEST(ScreenRecorder, SlowGrabsLetSlotsPassInsteadOfCatchingUp)
{
    FakeDesktop desktop;
    desktop.grabTime = 80ms; // more than two slots of 1/30 s
    ScreenRecorder recorder(desktop.world(false));
    Ending ending;
    record(recorder, ending, [&] { return recorder.framesTaken() >= 8; });
    EXPECT_TRUE(ending.outcome.file);
    EXPECT_TRUE(desktop.finished);
    EXPECT_GT(recorder.slotsSkipped(), 0);
    std::lock_guard lock(desktop.mutex);
    ASSERT_EQ(qint64(desktop.stamps.size()), recorder.framesTaken());
    // Never two grabs within one slot: no burst after a slow one.
    const qint64 slot = 1000000 / ScreenRecorder::frameRate;
    for (size_t i = 1; i < desktop.stamps.size(); ++i)
        EXPECT_GE(desktop.stamps[i] - desktop.stamps[i - 1], slot) << i;
}

// Pictures are taken on a thread of their own: a main thread that is busy (a window being
// drawn, a file being read) neither stops them nor makes them come in a burst afterwards.
TEST(ScreenRecorder, PicturesGoOnWhileTheMainThreadIsBusy)
{
    FakeDesktop desktop;
    ScreenRecorder recorder(desktop.world(false));
    Ending ending;
    qint64 duringBusy = 0;
    record(recorder, ending, [&] {
        if (recorder.framesTaken() < 3)
            return false;
        const qint64 before = recorder.framesTaken();
        std::this_thread::sleep_for(600ms); // the main thread does nothing else meanwhile
        duringBusy = recorder.framesTaken() - before;
        return true;
    });
    EXPECT_TRUE(ending.outcome.file);
    // 18 slots pass; even a loaded machine gives the picture thread a few of them.
    EXPECT_GE(duringBusy, 4);
    // Each picture in a slot of its own, on the grid from the movie's start: a late one never
    // pushes the ones after it, and none come two to a slot.
    std::lock_guard lock(desktop.mutex);
    const qint64 slot = 1000000 / ScreenRecorder::frameRate;
    for (size_t i = 1; i < desktop.stamps.size(); ++i) {
        EXPECT_GT((desktop.stamps[i] - desktop.movieStart) / slot,
            (desktop.stamps[i - 1] - desktop.movieStart) / slot)
            << i;
    }
}

TEST(ScreenRecorder, ASlowWriterMakesPicturesDropNotPileUp)
{
    FakeDesktop desktop;
    desktop.writeTime = 120ms;
    ScreenRecorder recorder(desktop.world(false));
    Ending ending;
    record(recorder, ending, [&] { return recorder.framesDropped() >= 10; });
    EXPECT_TRUE(ending.outcome.file);
    std::lock_guard lock(desktop.mutex);
    // What was written came in time order, and everything else was dropped, never kept.
    EXPECT_EQ(qint64(desktop.stamps.size()) + recorder.framesDropped(), recorder.framesTaken());
    for (size_t i = 1; i < desktop.stamps.size(); ++i)
        EXPECT_GT(desktop.stamps[i], desktop.stamps[i - 1]);
}

TEST(ScreenRecorder, AWriterThatFailsEndsTheRecordingAsAFailureAndFilesNothing)
{
    FakeDesktop desktop;
    desktop.failAt = 3;
    ScreenRecorder recorder(desktop.world(false));
    Ending ending;
    recorder.onFinish = [&ending](const ScreenRecorder::Outcome& outcome) {
        ++ending.calls;
        ending.outcome = outcome;
    };
    [&]() -> QCoro::Task<void> { co_await recorder.start(screen({320, 240})); }();
    // It stops by itself.
    ASSERT_TRUE(waitUntil([&] { return ending.calls > 0; }, 20s));
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(ending.outcome.file);
    EXPECT_EQ(ending.outcome.error, "The recording couldn't be written: The disk is full.");
    EXPECT_TRUE(desktop.filed.empty());
    EXPECT_FALSE(QFile::exists(recorder.temporaryFile()));
    EXPECT_FALSE(desktop.finished); // a broken movie is not finished as if whole
}

TEST(ScreenRecorder, AMovieThatDoesNotPlayIsNotFiled)
{
    FakeDesktop desktop;
    auto world = desktop.world(false);
    world.probe = [](const QString&) { return std::optional<MovieFacts>(); };
    ScreenRecorder recorder(world);
    Ending ending;
    record(recorder, ending, [&] { return recorder.framesTaken() >= 3; });
    EXPECT_FALSE(ending.outcome.file);
    EXPECT_EQ(ending.outcome.error, "The recording doesn't play.");
    EXPECT_TRUE(desktop.filed.empty());
    EXPECT_FALSE(QFile::exists(recorder.temporaryFile()));
}

TEST(ScreenRecorder, StartFailuresSayWhyAndLeaveNoFile)
{
    FakeDesktop desktop;
    auto startIn = [](ScreenRecorder& recorder, QSize size) {
        std::optional<std::optional<QString>> started;
        [&]() -> QCoro::Task<void> { started = co_await recorder.start(screen(size)); }();
        EXPECT_TRUE(started.has_value()); // nothing to wait for on these paths
        return started.value_or(std::nullopt);
    };
    {
        ScreenRecorder recorder(desktop.world(false));
        EXPECT_EQ(startIn(recorder, {1, 500}), "There is nothing to record: the area is empty.");
    }
    {
        auto world = desktop.world(false);
        world.openWriter = [](const MovieSettings&, QString* error) {
            *error = QStringLiteral("No encoder.");
            return std::shared_ptr<ScreenRecorder::Writer>();
        };
        ScreenRecorder recorder(world);
        EXPECT_EQ(startIn(recorder, {320, 240}), "No encoder.");
        EXPECT_FALSE(QFile::exists(recorder.temporaryFile()));
        EXPECT_FALSE(recorder.isRecording());
    }
    {
        auto world = desktop.world(false);
        world.newTemporaryFile = [] { return std::optional<QString>(); };
        ScreenRecorder recorder(world);
        EXPECT_EQ(startIn(recorder, {320, 240}), "Couldn't make a file for the recording.");
    }
}

// The pointer and buttons as the zoom sees them, on a clock the test can set back.
struct FakePointer {
    std::optional<QPoint> at;
    std::function<void(int)> press;
    int watches = 0;
    int stops = 0;
    std::atomic<qint64> offset {0}; // added to the real clock

    void into(ScreenRecorder::World& world)
    {
        world.now = [this] { return MediaClock::now() + offset.load(); };
        world.pointer = [this] { return at; };
        world.ownWindowAt = [](QPoint p) { return p == QPoint(310, 160); };
        world.watchButtons = [this](std::function<void(int)> onPress) -> std::function<void()> {
            ++watches;
            press = std::move(onPress);
            return [this] {
                ++stops;
                press = nullptr;
            };
        };
    }
};

// Waits until a pointer sample is taken at the place `at` gives.
void waitForSampleAt(ScreenRecorder& recorder, double x)
{
    ASSERT_TRUE(waitUntil([&] {
        const auto& samples = recorder.pointerSamples();
        return !samples.empty() && samples.back().x == x;
    }));
}

TEST(ScreenRecorderZoom, CollectsPointerClicksAndScrollsInsideTheAreaInTimeOrder)
{
    FakeDesktop desktop;
    FakePointer pointer;
    auto world = desktop.world(false);
    pointer.into(world);
    world.zoom = [](ScreenRecorder::ZoomJob) -> QCoro::Task<ScreenRecorder::ZoomResult> {
        co_return ScreenRecorder::ZoomResult {};
    };
    ScreenRecorder recorder(world);
    recorder.setZoomsOnClicks(true);
    ScreenRecorder::Target target;
    target.display.frame = QRect(100, 50, 400, 200);

    pointer.at = QPoint(100, 50); // the top-left corner is inside
    std::optional<std::optional<QString>> started;
    [&]() -> QCoro::Task<void> { started = co_await recorder.start(target); }();
    ASSERT_TRUE(waitUntil([&] { return started.has_value(); }));
    ASSERT_FALSE(*started);
    ASSERT_EQ(pointer.watches, 1);
    waitForSampleAt(recorder, 0.0);
    EXPECT_EQ(recorder.pointerSamples().back().y, 0.0);

    // Places: the right and bottom edges lie outside; a press outside adds nothing.
    struct Press {
        QPoint at;
        int button;
        bool click;
        bool scroll;
    };
    const Press presses[] = {
        {{300, 150}, 1, true, false},
        {{500, 150}, 1, false, false}, // just past the right edge
        {{300, 250}, 1, false, false}, // just past the bottom edge
        {{300, 150}, 3, false, false}, // a right click is no click
        {{900, 900}, 4, false, true}, // the wheel counts wherever the pointer is
        {{300, 150}, 5, false, true},
        {{300, 150}, 6, false, true},
        {{300, 150}, 7, false, true},
        {{300, 150}, 8, false, false}, // a side button is neither
        {{310, 160}, 1, false, false}, // on one of our windows (the stop button)
        {{310, 160}, 5, false, false},
    };
    size_t clicks = 0;
    size_t scrolls = 0;
    for (const Press& p : presses) {
        pointer.at = p.at;
        ASSERT_TRUE(pointer.press);
        pointer.press(p.button);
        clicks += p.click;
        scrolls += p.scroll;
        EXPECT_EQ(recorder.clicks().size(), clicks) << p.at.x() << ',' << p.button;
        EXPECT_EQ(recorder.scrolls().size(), scrolls) << p.button;
    }
    EXPECT_DOUBLE_EQ(recorder.clicks().front().x, 0.5);
    EXPECT_DOUBLE_EQ(recorder.clicks().front().y, 0.5);

    pointer.at = QPoint(499, 249); // the last pixel inside
    waitForSampleAt(recorder, 399.0 / 400);
    // The clock steps back (a late sample): it still goes before the later ones.
    pointer.offset = -400000;
    pointer.at = QPoint(200, 100);
    waitForSampleAt(recorder, 0.25);
    pointer.offset = -10000000; // before the movie's start: no place in it
    pointer.at = QPoint(350, 100);
    test::spinEventLoop(200ms);
    pointer.offset = 0;
    pointer.at = QPoint(400, 100);
    waitForSampleAt(recorder, 0.75);

    recorder.stop();
    EXPECT_EQ(pointer.stops, 1); // the buttons are let go at stop
    const auto samples = recorder.pointerSamples();
    ASSERT_GE(samples.size(), 4u);
    for (size_t i = 1; i < samples.size(); ++i)
        EXPECT_LE(samples[i - 1].time, samples[i].time) << i;
    for (const auto& sample : samples) {
        EXPECT_GE(sample.time, 0);
        EXPECT_TRUE(sample.x >= 0 && sample.x < 1 && sample.y >= 0 && sample.y < 1);
        EXPECT_NE(sample.x, 0.625); // the sample from before the start was left out
    }
    // Nothing more is collected once stopped.
    test::spinEventLoop(150ms);
    EXPECT_EQ(recorder.pointerSamples().size(), samples.size());
}

// A press on one of our own windows is not part of the demo, but one through a window that lets
// presses through (the frame drawn round a recorded screen covers all of it) is.
TEST(ScreenRecorderZoom, PressesLandOnOurWindowsButNotOnClickThroughOnes)
{
    QWidget own;
    own.setGeometry(20, 20, 100, 100);
    own.show();
    QWidget frame(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
    frame.setGeometry(300, 20, 400, 300);
    frame.show();
    ASSERT_TRUE(waitUntil([&] { return own.isVisible() && frame.isVisible(); }));
    EXPECT_TRUE(ScreenRecorder::Standard::ownWindowAt(QPoint(60, 60)));
    EXPECT_FALSE(ScreenRecorder::Standard::ownWindowAt(QPoint(400, 100)));
    EXPECT_FALSE(ScreenRecorder::Standard::ownWindowAt(QPoint(900, 700)));
}

// A zoom that notes what it was given and ends as the case says.
struct FakeZoom {
    enum class Ends { zoomed, fails, waitsForSkip };
    Ends ends = Ends::zoomed;
    int calls = 0;
    ScreenRecorder::ZoomJob job;

    std::function<QCoro::Task<ScreenRecorder::ZoomResult>(ScreenRecorder::ZoomJob)> operation()
    {
        return [this](ScreenRecorder::ZoomJob given) -> QCoro::Task<ScreenRecorder::ZoomResult> {
            ++calls;
            job = given;
            QFile out(given.destination);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("zoomed");
            out.close();
            // Progress from another thread reaches the main thread, a picture at a time.
            std::thread([progress = given.progress] {
                for (int picture = 0; picture <= 1000; ++picture)
                    progress(picture / 2000.0);
            }).join();
            if (ends == Ends::waitsForSkip) {
                while (!given.skipped()) {
                    QTimer timer;
                    timer.start(10ms);
                    co_await timer;
                }
                co_return ScreenRecorder::ZoomResult {false, QStringLiteral("Stopped.")};
            }
            given.progress(1);
            if (ends == Ends::fails)
                co_return ScreenRecorder::ZoomResult {false, QStringLiteral("No room.")};
            co_return ScreenRecorder::ZoomResult {true, {}};
        };
    }
};

TEST(ScreenRecorderZoom, FilesTheZoomedMovieOrThePlainOneWhenTheZoomFailsOrIsSkipped)
{
    struct Case {
        const char* name;
        bool zoomOn;
        bool pointerInside;
        FakeZoom::Ends ends;
        bool zoomCalled;
        bool zoomedFiled;
        const char* zoomError;
    };
    const Case cases[] = {
        {"zoomed", true, true, FakeZoom::Ends::zoomed, true, true, ""},
        {"fails", true, true, FakeZoom::Ends::fails, true, false, "No room."},
        {"skipped", true, true, FakeZoom::Ends::waitsForSkip, true, false, ""},
        {"scrolls only", true, false, FakeZoom::Ends::zoomed, false, false, ""},
        {"zoom off", false, true, FakeZoom::Ends::zoomed, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop;
        FakePointer pointer;
        FakeZoom zoom;
        zoom.ends = c.ends;
        auto world = desktop.world(false);
        pointer.into(world);
        world.zoom = zoom.operation();
        pointer.at = c.pointerInside ? QPoint(10, 10) : QPoint(5000, 5000);
        ScreenRecorder recorder(world);
        recorder.setZoomsOnClicks(c.zoomOn);
        int finishing = 0;
        std::vector<double> progress;
        recorder.onFinishing = [&] { ++finishing; };
        recorder.onFinishingProgress = [&](double p) {
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            progress.push_back(p);
            if (c.ends == FakeZoom::Ends::waitsForSkip)
                recorder.skipZoom();
        };
        Ending ending;
        record(recorder, ending, [&] {
            if (pointer.press)
                pointer.press(5);
            return recorder.framesTaken() >= 3 && (!c.zoomOn || recorder.scrolls().size() >= 2);
        });
        ASSERT_EQ(pointer.watches, c.zoomOn ? 1 : 0);
        EXPECT_EQ(zoom.calls, c.zoomCalled ? 1 : 0);
        EXPECT_EQ(finishing, c.zoomCalled ? 1 : 0);
        ASSERT_TRUE(ending.outcome.file) << ending.outcome.error.toStdString();
        EXPECT_EQ(ending.outcome.zoomed, c.zoomedFiled);
        EXPECT_EQ(ending.outcome.zoomError, c.zoomError);
        EXPECT_EQ(recorder.contentTaken().empty(), !c.zoomOn);
        ASSERT_EQ(desktop.filed.size(), 1u);
        QFile filed(desktop.filed.front());
        ASSERT_TRUE(filed.open(QIODevice::ReadOnly));
        EXPECT_EQ(filed.readAll() == "zoomed", c.zoomedFiled);
        // Neither the plain movie nor what the zoom wrote is left behind.
        EXPECT_FALSE(QFile::exists(recorder.temporaryFile()));
        EXPECT_FALSE(QFile::exists(desktop.folder.filePath("ombrel-zoom-test.mp4")));
        if (c.zoomCalled) {
            EXPECT_EQ(zoom.job.source, recorder.temporaryFile());
            EXPECT_DOUBLE_EQ(zoom.job.duration, 1); // the plain movie's, as probed
            EXPECT_EQ(zoom.job.pointer.size(), recorder.pointerSamples().size());
            EXPECT_GE(zoom.job.scrolls.size(), 2u);
            // Where the pictures held detail, taken from them while recording: a numbered
            // picture's blocks across its middle third, grey above.
            ASSERT_FALSE(zoom.job.content.empty());
            EXPECT_GE(zoom.job.content.front().first, 0);
            EXPECT_LT(zoom.job.content.front().first, 0.5);
            const ContentMap::Cells& cells = zoom.job.content.front().second;
            EXPECT_EQ(std::count(cells.begin(), cells.begin() + ContentMap::columns, true), 0);
            EXPECT_GT(std::count(cells.begin() + 9 * ContentMap::columns,
                          cells.begin() + 18 * ContentMap::columns, true),
                0);
            // Reported from another thread too, it arrives, once a percent: the record button
            // is not redrawn for every picture.
            EXPECT_TRUE(waitUntil([&] {
                return std::find(progress.begin(), progress.end(), 0.5) != progress.end();
            }));
            EXPECT_LE(progress.size(), 52u);
        }
    }
}

TEST(ScreenRecorderZoom, TheStandardZoomFilesAPlayableDemoOfTheRealMovieAndLeavesNoFileBehind)
{
    FakeDesktop desktop;
    FakePointer pointer;
    auto world = desktop.world(true);
    pointer.into(world);
    pointer.at = QPoint(10, 10);
    ScreenRecorder recorder(world);
    recorder.setZoomsOnClicks(true);
    std::vector<double> shares;
    recorder.onFinishingProgress = [&](double share) { shares.push_back(share); };
    Ending ending;
    record(recorder, ending, [&] { return recorder.pointerSamples().size() >= 3; });
    ASSERT_TRUE(ending.outcome.file) << ending.outcome.error.toStdString();
    EXPECT_TRUE(ending.outcome.zoomed) << ending.outcome.zoomError.toStdString();
    const std::optional<MovieFacts> facts = MovieReader::probe(*ending.outcome.file);
    ASSERT_TRUE(facts);
    EXPECT_GT(facts->frameCount, 0);
    EXPECT_EQ(facts->size, recorder.movieSize());
    EXPECT_FALSE(shares.empty());
    EXPECT_FALSE(QFile::exists(desktop.folder.filePath("ombrel-zoom-test.mp4")));
    EXPECT_FALSE(QFile::exists(desktop.folder.filePath("ombrel-recording-test.mp4")));
}

// What each part of a composed picture is made of: our windows hide nothing, the bare desktop
// shows as the screen shows it except under ours (and under see-through windows), where its
// background is painted instead, and each other window shows where no opaque window above it
// stands.
TEST(ScreenComposer, LayersLeaveOurWindowsOutAndPaintTheDesktopUnderThem)
{
    using Window = ScreenComposer::Window;
    const QRect area(0, 0, 100, 100);
    const QRegion ring = QRegion(area) - QRegion(area.adjusted(4, 4, -4, -4));
    struct Case {
        const char* name;
        QRect area;
        std::vector<Window> others; // bottom to top
        QRegion ours;
        QRegion screen;
        QRegion background;
        std::vector<std::pair<quint32, QRegion>> windows;
    };
    const Case cases[] = {
        {"ours over the bare desktop", area, {}, QRect(10, 10, 20, 20),
            QRegion(area) - QRect(10, 10, 20, 20), QRect(10, 10, 20, 20), {}},
        {"ours half over a window, which shows whole", area, {{7, {0, 0, 50, 100}, true}},
            QRect(40, 10, 20, 20), QRegion(QRect(50, 0, 50, 100)) - QRect(50, 10, 10, 20),
            QRect(50, 10, 10, 20), {{7, QRect(0, 0, 50, 100)}}},
        {"a window above hides the one below where it stands", area,
            {{1, {0, 0, 60, 60}, true}, {2, {30, 30, 60, 60}, true}}, {},
            QRegion(area) - QRect(0, 0, 60, 60) - QRect(30, 30, 60, 60), {},
            {{1, QRegion(QRect(0, 0, 60, 60)) - QRect(30, 30, 60, 60)},
                {2, QRect(30, 30, 60, 60)}}},
        {"a see-through window needs the desktop and the window beneath it", area,
            {{1, {0, 0, 40, 100}, true}, {2, {20, 20, 40, 40}, false}}, {},
            QRegion(area) - QRect(0, 0, 40, 100) - QRect(20, 20, 40, 40), QRect(40, 20, 20, 40),
            {{1, QRect(0, 0, 40, 100)}, {2, QRect(20, 20, 40, 40)}}},
        {"the frame round the screen is a ring, not the screen", area, {}, ring,
            QRegion(area) - ring, ring, {}},
        {"a display beside another: only its own area counts", QRect(100, 0, 100, 100),
            {{3, {60, 10, 80, 20}, true}, {4, {0, 50, 90, 40}, true}}, QRect(150, 50, 80, 80),
            QRegion(QRect(100, 0, 100, 100)) - QRect(100, 10, 40, 20) - QRect(150, 50, 50, 50),
            QRect(150, 50, 50, 50), {{3, QRect(100, 10, 40, 20)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenComposer::Layers layers = ScreenComposer::layers(c.area, c.others, c.ours);
        EXPECT_EQ(layers.screen, c.screen);
        EXPECT_EQ(layers.background, c.background);
        EXPECT_EQ(layers.windows, c.windows);
        // Every pixel of the area is drawn by something.
        QRegion drawn = layers.screen + layers.background;
        for (const auto& window : layers.windows)
            drawn += window.second;
        EXPECT_EQ(drawn, QRegion(c.area));
    }
}

TEST(ScreenComposer, DrawsThePointerAtItsHotSpotScaledWithThePicture)
{
    ScreenComposer::Pointer pointer;
    pointer.image = QImage(8, 8, QImage::Format_ARGB32_Premultiplied);
    pointer.image.fill(Qt::red);
    pointer.hotSpot = QPoint(2, 2);
    struct Case {
        QRect area;
        QSize picture;
        QPoint position;
        QRect red; // where the pointer lands in the picture
    };
    const Case cases[] = {
        {{0, 0, 100, 100}, {100, 100}, {50, 50}, {48, 48, 8, 8}},
        {{100, 100, 100, 100}, {100, 100}, {150, 150}, {48, 48, 8, 8}},
        {{0, 0, 200, 200}, {100, 100}, {100, 100}, {49, 49, 4, 4}}, // half size
        {{0, 0, 100, 100}, {100, 100}, {300, 300}, {}}, // outside: nothing
    };
    for (const Case& c : cases) {
        QImage picture(c.picture, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
        pointer.position = c.position;
        ScreenComposer::drawPointer(picture, c.area, pointer);
        QRect red;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (picture.pixel(x, y) == qRgb(255, 0, 0))
                    red |= QRect(x, y, 1, 1);
            }
        }
        EXPECT_EQ(red, c.red) << c.position.x();
    }
}
} // namespace
} // namespace ombrel
