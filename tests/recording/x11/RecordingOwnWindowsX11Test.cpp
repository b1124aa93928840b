// A real recording of the screen on the test's display, while windows of this process show over
// another program's window: none of our pixels reach the movie, what lies under our windows does,
// and the pointer is drawn in.
#include "platform/Compositor.h"
#include "platform/LazyLibrary.h"
#include "platform/Movie.h"
#include "platform/ScreenComposer.h"
#include "platform/ScreenSource.h"
#include "recording/ScreenRecorder.h"

#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/composite.h>

#include <functional>

namespace ombrel {
namespace {

using namespace std::chrono_literals;
namespace x11 = test::x11;

bool isMagenta(QRgb pixel)
{
    // Allowing for the encoder's colour error.
    return qRed(pixel) > 180 && qBlue(pixel) > 180 && qGreen(pixel) < 90;
}

bool isLight(QRgb pixel)
{
    return qGray(pixel) > 200;
}

int count(const QImage& image, QRect area, bool (*test)(QRgb))
{
    int found = 0;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            found += test(image.pixel(x, y));
    }
    return found;
}

// A top-level window of ours painted all magenta, as our floating buttons or a toast would be.
std::unique_ptr<QWidget> magentaWindow(Qt::WindowFlags flags, QRect geometry)
{
    auto window = std::make_unique<QWidget>(nullptr, flags);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 255));
    window->setPalette(palette);
    window->setGeometry(geometry);
    window->show();
    return window;
}

// The other program's window with two of ours over it (a framed tool window and an unmanaged
// one, as toasts are), and the pointer over a light, empty part of it.
struct Scene {
    x11::PeerWindow peer;
    QRect toolArea;
    QRect tipArea;
    std::unique_ptr<QWidget> tool;
    std::unique_ptr<QWidget> tip;
    QRect underPointer;

    void setUp()
    {
        ASSERT_TRUE(peer.start({300, 200}));
        toolArea = QRect(peer.frame.x() + 20, peer.frame.bottom() - 90, 120, 60);
        tipArea = QRect(peer.frame.right() - 140, peer.frame.bottom() - 90, 120, 60);
        tool = magentaWindow(
            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, toolArea);
        tip = magentaWindow(Qt::ToolTip, tipArea);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const QImage shown = x11::screenArea(toolArea.united(tipArea));
                return count(shown, shown.rect(), isMagenta) > toolArea.width() * toolArea.height();
            },
            10s));
        const QPoint pointerAt(peer.frame.center().x(), peer.frame.bottom() - 60);
        x11::pointerTo(pointerAt);
        underPointer = QRect(pointerAt, QSize(10, 14));
        ASSERT_EQ(count(x11::screenArea(underPointer), QRect(0, 0, 10, 14), isLight), 140)
            << "the place for the pointer is not empty";
    }

    // Records `target` (showing `shown` of the root) for a moment and checks its pictures.
    void recordAndCheck(const ScreenRecorder::Target& target, QRect shown)
    {
        QTemporaryDir library;
        ScreenRecorder::World world;
        world.fileIntoLibrary = [&](const QString& temporary, QString*) -> std::optional<QString> {
            const QString destination = library.filePath("recording.mp4");
            if (!QFile::rename(temporary, destination))
                return std::nullopt;
            return destination;
        };
        ScreenRecorder recorder(world);
        std::optional<ScreenRecorder::Outcome> outcome;
        recorder.onFinish = [&](const ScreenRecorder::Outcome& o) { outcome = o; };
        std::optional<std::optional<QString>> started;
        [&]() -> QCoro::Task<void> { started = co_await recorder.start(target); }();
        ASSERT_TRUE(test::waitUntil([&] { return started.has_value(); }, 20s));
        ASSERT_FALSE(*started) << started->value_or(QString()).toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return recorder.framesTaken() >= 20; }, 30s));
        // Our windows stayed up the whole time: nothing was hidden for the grabs.
        EXPECT_TRUE(tool->isVisible() && tip->isVisible());
        recorder.stop();
        ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }, 60s));
        ASSERT_TRUE(outcome->file) << outcome->error.toStdString();

        auto reader = MovieReader::open(*outcome->file);
        ASSERT_TRUE(reader);
        const qint64 frames = qint64(reader->frameTimes().size());
        ASSERT_GE(frames, 10);
        const auto inMovie = [&](QRect area) { return area.translated(-shown.topLeft()); };
        for (qint64 i = 0; i < frames; i += 3) {
            const auto frame = reader->frame(i);
            ASSERT_TRUE(frame);
            const QImage& image = frame->image;
            // Sides are made even: a pixel less at most.
            ASSERT_LE(shown.width() - image.width(), 1);
            ASSERT_LE(shown.height() - image.height(), 1);
            EXPECT_EQ(count(image, image.rect(), isMagenta), 0) << "frame " << i;
            // Under our windows, the other program's window shows.
            for (const QRect& area : {toolArea, tipArea}) {
                const QRect inner = inMovie(area).adjusted(10, 10, -10, -10);
                EXPECT_GT(count(image, inner, isLight), inner.width() * inner.height() * 8 / 10)
                    << "frame " << i;
            }
            // The pointer is drawn at its place.
            EXPECT_GT(count(image, inMovie(underPointer), [](QRgb p) { return qGray(p) < 100; }), 5)
                << "frame " << i;
        }
    }
};

TEST(RecordingOwnWindowsX11, AScreenRecordingLeavesOutOurWindowsAndShowsWhatTheyCoverAndThePointer)
{
    Scene scene;
    ASSERT_NO_FATAL_FAILURE(scene.setUp());
    const auto content = ScreenSource::current().shareableContent();
    ASSERT_TRUE(content && !content->displays.empty());
    ScreenRecorder::Target target;
    target.display = content->displays.front();
    scene.recordAndCheck(target, target.display.frame);
}

TEST(RecordingOwnWindowsX11, AWindowRecordingShowsTheWindowWithThePointerAndNothingOfOursOverIt)
{
    Scene scene;
    ASSERT_NO_FATAL_FAILURE(scene.setUp());
    const auto content = ScreenSource::current().shareableContent();
    ASSERT_TRUE(content);
    ScreenRecorder::Target target;
    target.kind = ScreenRecorder::Target::Kind::window;
    for (const auto& window : content->windows) {
        if (window.windowID == scene.peer.id)
            target.window = window;
    }
    ASSERT_EQ(target.window.windowID, scene.peer.id);
    scene.recordAndCheck(target, target.window.frame);
}

TEST(RecordingOwnWindowsX11, WithZoomOnClicksAndWheelNotchesComeFromRawButtonPresses)
{
    x11::PeerWindow peer;
    ASSERT_TRUE(peer.start({300, 200}));
    const auto content = ScreenSource::current().shareableContent();
    ASSERT_TRUE(content && !content->displays.empty());
    ScreenRecorder::Target target;
    target.display = content->displays.front();
    const QRect area = target.display.frame;

    ScreenRecorder::World world;
    world.fileIntoLibrary = [](const QString&, QString*) { return std::optional<QString>(); };
    ScreenRecorder recorder(world);
    recorder.setZoomsOnClicks(true);
    bool finished = false;
    recorder.onFinish = [&](const ScreenRecorder::Outcome&) { finished = true; };
    const QPoint before(peer.frame.center().x(), peer.frame.bottom() - 40);
    x11::click(before); // before the recording: not noted
    std::optional<std::optional<QString>> started;
    [&]() -> QCoro::Task<void> { started = co_await recorder.start(target); }();
    ASSERT_TRUE(test::waitUntil([&] { return started.has_value(); }, 20s));
    ASSERT_FALSE(*started);

    const QPoint at(peer.frame.center().x(), peer.frame.bottom() - 60);
    x11::click(at);
    for (const uint8_t wheel : {5, 4}) {
        x11::fake(XCB_BUTTON_PRESS, wheel, at);
        x11::fake(XCB_BUTTON_RELEASE, wheel, at);
    }
    ASSERT_TRUE(test::waitUntil(
        [&] { return recorder.clicks().size() == 1 && recorder.scrolls().size() == 2; }, 10s))
        << recorder.clicks().size() << " clicks, " << recorder.scrolls().size() << " notches";
    EXPECT_NEAR(recorder.clicks().front().x, double(at.x() - area.x()) / area.width(), 1e-9);
    EXPECT_NEAR(recorder.clicks().front().y, double(at.y() - area.y()) / area.height(), 1e-9);
    ASSERT_TRUE(test::waitUntil([&] { return recorder.pointerSamples().size() >= 3; }, 10s));
    EXPECT_NEAR(recorder.pointerSamples().back().x, recorder.clicks().front().x, 1e-9);

    recorder.stop();
    // Presses after the stop are not noted: the watch has ended.
    x11::click(before);
    test::spinEventLoop(200ms);
    EXPECT_EQ(recorder.clicks().size(), 1u);
    EXPECT_TRUE(test::waitUntil([&] { return finished; }, 60s));
    QFile::remove(recorder.temporaryFile()); // left for recovery, as filing was refused
}

// A recording's pictures are the composer's shared memory itself: a few may be held at once
// (the writer's queue), a further grab fails rather than taking more memory, a picture let go
// frees its memory for the next, and a picture held past the composer keeps its pixels.
TEST(RecordingOwnWindowsX11, ComposedPicturesAreSharedMemoryBoundedInNumberAndOutliveTheComposer)
{
    x11::PeerWindow peer;
    ASSERT_TRUE(peer.start({300, 200}));
    std::unique_ptr<ScreenComposer> composer = ScreenComposer::open(true);
    ASSERT_TRUE(composer);
    const QRect area = peer.frame;
    std::vector<QImage> held;
    QString error;
    for (;;) {
        QImage picture = composer->grab(area, &error);
        if (picture.isNull())
            break;
        ASSERT_EQ(picture.size(), area.size());
        held.push_back(std::move(picture));
        ASSERT_LE(held.size(), 64u) << "grabs never stop taking memory";
    }
    EXPECT_GE(held.size(), 8u) << "room for the pictures the writer keeps waiting";
    EXPECT_FALSE(error.isEmpty());

    held.erase(held.begin());
    const QImage again = composer->grab(area);
    ASSERT_FALSE(again.isNull()) << "a picture let go frees its memory";
    EXPECT_GT(count(again, again.rect(), isLight), area.width() * area.height() / 2);

    // A held picture keeps its pixels, unchanged, once the composer is gone.
    const QImage before = held.back().copy();
    composer.reset();
    EXPECT_EQ(held.back(), before);
    EXPECT_GT(count(held.back(), held.back().rect(), isLight), area.width() * area.height() / 2);
}

// Whether the server keeps `window`'s pixels in a pixmap of its own: only then can the pixmap
// be named.
bool keptApart(xcb_window_t window)
{
    static LazyLibrary composite("libxcb-composite.so.0");
    static auto* const namePixmap
        = composite.entry<decltype(::xcb_composite_name_window_pixmap_checked)>(
            "xcb_composite_name_window_pixmap_checked");
    if (!namePixmap)
        return false;
    xcb_connection_t* c = x11::connection();
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_generic_error_t* refused = xcb_request_check(c, namePixmap(c, window, pixmap));
    if (!refused)
        xcb_free_pixmap(c, pixmap);
    std::free(refused);
    return !refused;
}

// Without a compositing manager, the server keeps apart only the windows that ours stand over,
// so every other window is drawn once. A window that ours come to stand over while recording is
// kept apart from then on, and no picture shows what ours showed there meanwhile: the pixmap
// the server makes for it starts as a copy of the screen, ours included.
TEST(RecordingOwnWindowsX11, OnlyTheWindowsOursStandOverAreKeptApartAndNoneOfOursReachesAPicture)
{
    if (Compositor::shared().isRunning())
        GTEST_SKIP() << "a compositing manager keeps every window apart itself";
    x11::PeerWindow peer;
    ASSERT_TRUE(peer.start({300, 200}));
    const xcb_window_t frame = x11::topLevelOf(peer.id);
    const std::unique_ptr<ScreenComposer> composer = ScreenComposer::open(true);
    ASSERT_TRUE(composer);
    const QRect area = peer.frame;
    QString error;
    const QImage alone = composer->grab(area, &error, false);
    ASSERT_FALSE(alone.isNull()) << error.toStdString();
    EXPECT_GT(count(alone, alone.rect(), isLight), area.width() * area.height() / 2);
    EXPECT_FALSE(keptApart(frame)) << "nothing of ours stands over it";

    const QRect ours(area.x() + 40, area.bottom() - 100, 160, 80);
    const auto window = magentaWindow(Qt::ToolTip, ours);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QImage now = x11::screenArea(ours);
            return count(now, now.rect(), isMagenta) == ours.width() * ours.height();
        },
        10s));
    // Taken as a recording takes them, from the moment ours shows.
    const QRect inner = ours.translated(-area.topLeft()).adjusted(10, 10, -10, -10);
    int taken = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1500) {
        const QImage picture = composer->grab(area, &error, false);
        test::spinEventLoop(33ms);
        if (picture.isNull())
            continue;
        ++taken;
        ASSERT_EQ(count(picture, picture.rect(), isMagenta), 0) << "picture " << taken;
        EXPECT_GT(count(picture, inner, isLight), inner.width() * inner.height() * 8 / 10)
            << "picture " << taken;
    }
    EXPECT_GE(taken, 10) << error.toStdString();
    EXPECT_TRUE(keptApart(frame));
}

// Where our windows stand over the bare desktop, a composed picture shows the desktop as the
// screen shows it where none of ours stands: without a compositing manager the root's own
// background (a colour, a tile lined up with the root's corner, a wallpaper), with one what the
// manager draws (the published wallpaper, else a plain background of its own).
TEST(RecordingOwnWindowsX11, UnderOurWindowsTheBareDesktopShowsAsTheScreenShowsIt)
{
    const QRect area(220, 160, 360, 240); // nothing but the desktop here
    QImage tile(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < tile.height(); ++y) {
        for (int x = 0; x < tile.width(); ++x)
            tile.setPixel(x, y, (x + y) % 3 ? qRgb(200, 60, 40) : qRgb(30, 150, 90));
    }
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    QImage wallpaper(screen, QImage::Format_RGB32);
    for (int y = 0; y < wallpaper.height(); ++y) {
        for (int x = 0; x < wallpaper.width(); ++x)
            wallpaper.setPixel(
                x, y, qRgb((x / 48) % 2 ? 230 : 40, (y / 32) % 2 ? 200 : 60, x % 256));
    }
    struct Case {
        const char* name;
        std::function<bool(x11::DesktopBackground&)> set;
    };
    const Case cases[] = {
        {"colour", [](x11::DesktopBackground& b) { return b.setColour(QColor(0x33, 0x66, 0xab)); }},
        {"tile", [&](x11::DesktopBackground& b) { return b.setTile(tile); }},
        {"wallpaper", [&](x11::DesktopBackground& b) { return b.publishWallpaper(wallpaper); }},
        // A colour, with the wallpaper of a setter that is gone still named on the root.
        {"stale-wallpaper",
            [](x11::DesktopBackground& b) {
                return b.setColour(QColor(0x70, 0x30, 0x90)) && b.publishGoneWallpaper();
            }},
    };
    const QString mode = Compositor::shared().isRunning() ? QStringLiteral("composited")
                                                          : QStringLiteral("opaque");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        x11::DesktopBackground background;
        ASSERT_TRUE(c.set(background));
        // What the screen shows there once it has settled (a compositing manager draws the new
        // background a moment later).
        QImage shown;
        ASSERT_TRUE(test::waitUntil([&] {
            const QImage before = x11::screenArea(area);
            test::spinEventLoop(100ms);
            shown = x11::screenArea(area);
            return !shown.isNull() && shown == before;
        }));
        const QRect ours(area.x() + 90, area.y() + 60, 180, 120);
        const auto window = magentaWindow(Qt::ToolTip, ours);
        ASSERT_TRUE(test::waitUntil([&] {
            const QImage now = x11::screenArea(ours);
            return count(now, now.rect(), isMagenta) == ours.width() * ours.height();
        }));
        const std::unique_ptr<ScreenComposer> composer = ScreenComposer::open(true);
        ASSERT_TRUE(composer);
        QString error;
        const QImage composed = composer->grab(area, &error, false);
        ASSERT_FALSE(composed.isNull()) << error.toStdString();
        composed.save(test::outputDir(QStringLiteral("recording")) + "/bare-desktop-" + c.name + "-"
            + mode + ".png");
        int differing = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                if ((composed.pixel(x, y) & 0xffffff) != (shown.pixel(x, y) & 0xffffff)) {
                    if (!differing++)
                        first = QPoint(x, y);
                }
            }
        }
        EXPECT_EQ(differing, 0) << "first at " << first.x() << ", " << first.y() << ": " << std::hex
                                << composed.pixel(first) << " for " << shown.pixel(first);
    }
}

} // namespace
} // namespace ombrel
