// Capture command to picture in memory on a 1920 x 1080 X display, against the floor: one
// shared-memory GetImage of the same screen into a segment made once, which is the fastest
// way an X client can read it. A plain GetImage, copied through the socket, is the second line.
// Needs DISPLAY (scripts/virtual-display gives one).
#include "app/AppDelegate.h"
#include "kit/CaptureEffect.h"
#include "platform/Defaults.h"
#include "support/BenchMain.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

using namespace ombrel;

namespace {

// Stands in for the real editor so that the timing ends with the picture in memory: it opens no
// window and draws nothing, and only holds on to the image it is handed.
class KeepingEditor final : public CaptureEditor {
public:
    // The latest picture from whichever route delivered it: the factory in benchServices(),
    // begin() or receiveCapture(). QImage shares its pixels on assignment, so keeping it adds no
    // copy to the timed path.
    QImage last;
    void begin(const QImage& image, QScreen*, const QRect&,
        const std::optional<AccessibilityReader::Source>&) override
    {
        last = image;
    }
    void present() override { }
    void receiveCapture(
        const QImage& image, const std::optional<AccessibilityReader::Source>&) override
    {
        last = image;
    }
    bool stepOutForNextScreen() override { return false; }
    void showMeAround() override { }
    void settingChanged(const QString&) override { }
    void setFlyFrom(const QRectF&) override { }
    QWidget* window() const override { return nullptr; }
};

// The standard services with only the editor factory replaced, so the capture itself runs through
// the same code as in the program.
AppDelegate::Services benchServices()
{
    AppDelegate::Services services = AppDelegate::Services::standard();
    services.makeEditor = [](const QImage& image, QScreen*, CaptureStyle, const QRect&,
                              const std::optional<AccessibilityReader::Source>&) {
        auto editor = std::make_unique<KeepingEditor>();
        editor->last = image;
        return std::unique_ptr<CaptureEditor>(std::move(editor));
    };
    return services;
}

// Starts a capture and runs the event loop until the delegate reports it finished. The loop polls
// without sleeping and has no time limit, so a capture that never ends would hang the benchmark.
void captureOnce(AppDelegate& delegate)
{
    delegate.capture(QGuiApplication::primaryScreen());
    while (delegate.isCapturing())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    benchmark::DoNotOptimize(delegate.editor());
}

void BM_ShmXcbGetImageFloor(benchmark::State& state)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const auto* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    // Four bytes a pixel: a 1920 x 1080 screen needs 8,294,400 bytes.
    const size_t size = size_t(screen->width_in_pixels) * screen->height_in_pixels * 4;
    const int id = shm && shm->present ? shmget(IPC_PRIVATE, size, IPC_CREAT | 0600) : -1;
    // shmat reports failure as -1, not null. A missing extension or a failed shmget is turned into
    // the same value, so the one test below covers them all.
    void* data = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    // The checked attach waits for the server's answer; null means that it has mapped the segment.
    xcb_generic_error_t* error = data != reinterpret_cast<void*>(-1)
        ? xcb_request_check(connection, xcb_shm_attach_checked(connection, segment, id, 0))
        : nullptr;
    // Removal is only marked here, after both sides have tried to attach: the kernel keeps the
    // memory until the last one detaches, so no segment outlives the run even if it is cut short.
    if (id >= 0)
        shmctl(id, IPC_RMID, nullptr);
    if (data == reinterpret_cast<void*>(-1) || error) {
        std::free(error);
        state.SkipWithError("the display offers no shared memory");
        xcb_disconnect(connection);
        return;
    }
    for (auto _ : state) {
        // Waiting for the reply makes each pass a full round trip. The pixels land in the segment
        // at offset 0, over those of the pass before; the reply holds only the description and
        // must be freed.
        auto* reply = xcb_shm_get_image_reply(connection,
            xcb_shm_get_image(connection, screen->root, 0, 0, screen->width_in_pixels,
                screen->height_in_pixels, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
            nullptr);
        benchmark::DoNotOptimize(reply);
        benchmark::DoNotOptimize(static_cast<const char*>(data)[size / 2]);
        std::free(reply);
    }
    state.counters["pixels"] = double(screen->width_in_pixels) * screen->height_in_pixels;
    xcb_shm_detach(connection, segment);
    shmdt(data);
    xcb_disconnect(connection);
}
BENCHMARK(BM_ShmXcbGetImageFloor)->Unit(benchmark::kMillisecond);

// Here the pixels travel inside the reply, so each pass also pays for the socket transfer and for
// allocating and freeing a whole screen.
void BM_PlainXcbGetImage(benchmark::State& state)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    for (auto _ : state) {
        auto* reply = xcb_get_image_reply(connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                screen->width_in_pixels, screen->height_in_pixels, ~0u),
            nullptr);
        benchmark::DoNotOptimize(reply);
        std::free(reply);
    }
    state.counters["pixels"] = double(screen->width_in_pixels) * screen->height_in_pixels;
    xcb_disconnect(connection);
}
BENCHMARK(BM_PlainXcbGetImage)->Unit(benchmark::kMillisecond);

void BM_CaptureCommandToPicture(benchmark::State& state)
{
    AppDelegate delegate(benchServices());
    captureOnce(delegate); // the first capture reads the screen list and opens the editor
    for (auto _ : state)
        captureOnce(delegate);
    // The cast holds because benchServices() makes no other kind of editor. The size shows whether
    // a whole screen was captured; 0 means there was no editor.
    auto* editor = static_cast<KeepingEditor*>(delegate.editor());
    state.counters["width"] = editor ? editor->last.width() : 0;
    state.counters["height"] = editor ? editor->last.height() : 0;
}
BENCHMARK(BM_CaptureCommandToPicture)->Unit(benchmark::kMillisecond);

// The same with one of our windows on the screen, which the grab must leave out.
void BM_CaptureCommandWithOwnWindowShowing(benchmark::State& state)
{
    // Bypassing the window manager keeps the panel at the exact place asked for: it spans 1800 to
    // 1860 across and 900 to 1020 down, inside a 1920 x 1080 screen.
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    panel.setGeometry(1800, 900, 60, 120);
    panel.show();
    // Gives the panel time to be mapped and painted before the first grab.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    AppDelegate delegate(benchServices());
    captureOnce(delegate);
    for (auto _ : state)
        captureOnce(delegate);
}
BENCHMARK(BM_CaptureCommandWithOwnWindowShowing)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return ombrel::bench::runOnDisplay("capture_grab", argc, argv, [] {});
}
