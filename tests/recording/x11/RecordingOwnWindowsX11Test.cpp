// A real recording of the screen on the test's display, while windows of this process show over
// another program's window: none of our pixels reach the movie, what lies under our windows does,
// and the pointer is drawn in.
#include "platform/Movie.h"
#include "platform/ScreenSource.h"
#include "recording/ScreenRecorder.h"

#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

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

TEST(RecordingOwnWindowsX11, OurWindowsStayOutOfTheMovieWhileWhatTheyCoverAndThePointerShow)
{
    x11::PeerWindow peer;
    ASSERT_TRUE(peer.start({300, 200}));
    // A framed tool window and an unmanaged one (as toasts are), both over the other program.
    const QRect toolArea(peer.frame.x() + 20, peer.frame.bottom() - 90, 120, 60);
    const QRect tipArea(peer.frame.right() - 140, peer.frame.bottom() - 90, 120, 60);
    auto tool
        = magentaWindow(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, toolArea);
    auto tip = magentaWindow(Qt::ToolTip, tipArea);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const QImage shown = x11::screenArea(toolArea.united(tipArea));
            return count(shown, shown.rect(), isMagenta) > toolArea.width() * toolArea.height();
        },
        10s));

    // The pointer over a light, empty part of the other program's window.
    const QPoint pointerAt(peer.frame.center().x(), peer.frame.bottom() - 60);
    x11::pointerTo(pointerAt);
    const QRect underPointer(pointerAt, QSize(10, 14));
    ASSERT_EQ(count(x11::screenArea(underPointer), QRect(0, 0, 10, 14), isLight), 140)
        << "the place for the pointer is not empty";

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
    const auto content = ScreenSource::current().shareableContent();
    ASSERT_TRUE(content && !content->displays.empty());
    ScreenRecorder::Target target;
    target.display = content->displays.front();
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
    const QRect rootFrame = target.display.frame;
    const auto inMovie = [&](QRect area) { return area.translated(-rootFrame.topLeft()); };
    for (qint64 i = 0; i < frames; i += 3) {
        const auto frame = reader->frame(i);
        ASSERT_TRUE(frame);
        const QImage& image = frame->image;
        ASSERT_EQ(image.size(), rootFrame.size());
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

} // namespace
} // namespace ombrel
