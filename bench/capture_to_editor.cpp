// What the user waits for when capturing: from the capture key pressed (through XTest, as a
// keyboard would) to the editor drawn on the display, seen from outside the program through the
// X server's damage reports. Beside it in the same run, on the same screen full of text, the
// least Qt program that grabs the screen and shows it full-screen (bench/minimal), pressed
// alternately with the program so both see the same machine.
//
// The program runs as a returning user with its floating buttons and the capture flash on. The
// editor counts as drawn when every window of the program that the press brought (the
// full-screen picture with the editor panel drawn inside it; the flash, unmanaged, does not
// count) is mapped and its whole area has been drawn into since. A window the press brought is one
// made since, or one hidden at the press and mapped since: a program may show again a window it
// kept. With a compositing manager the compositor puts it on screen a frame later, for both
// programs alike.
//
// With a compositing manager every window draws into pixels of its own and the compositor draws
// the screen from them: a window counts as drawn once the compositor has drawn its whole area
// after the window's own drawing was complete.
//
// BM_CaptureKeyToEditorOnVideo judges the same presses by a 60 fps video of the display as well
// (FFmpeg's x11grab, which holds what the compositor shows): the capture counts as shown once the
// video shows a picture of the screen taken after the press with the editor's panel on it. Its
// screen of text shows a ticking clock, which a picture holds still.
//
// Runs on $DISPLAY (scripts/virtual-display, with or without --compositor) inside
// dbus-run-session. Reports medians in milliseconds, their ratio (program over minimal), the
// first capture after start, and the load average seen.
#include "support/AgainstMinimal.h"

#include "support/ProgramOnDisplay.h"
#include "support/ScreenVideo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

using namespace ombrel::bench;

constexpr xcb_keysym_t keyTwo = '2';
constexpr xcb_keysym_t keyThree = '3';
constexpr xcb_keysym_t keyEscape = 0xff1b;

// When the video first shows the new capture: the clock of the screen of text standing still from
// then on at a time no earlier than the press (a picture taken after it), with the
// program's own look in place: what differs between the screen before the press and the settled
// frame (the editor's panel and border; nothing for the least program) looks as it does settled.
// Milliseconds from the press (wall clock, microseconds), or none.
std::optional<double> shownOnVideo(const ScreenVideo& video, int64_t pressed, int64_t settled)
{
    const std::vector<ScreenVideo::Frame> frames = video.between(pressed - 200000, settled);
    const auto press = std::find_if(frames.begin(), frames.end(),
        [&](const ScreenVideo::Frame& frame) { return frame.pts >= pressed; });
    if (press == frames.begin() || frames.end() - press < 4) {
        std::fprintf(stderr, "the video holds too few frames around the press\n");
        return std::nullopt;
    }
    const ScreenVideo::Frame& before = *(press - 1);
    const ScreenVideo::Frame& last = frames.back();
    const std::optional<uint16_t> start = video.clock(before);
    if (!start) {
        std::fprintf(stderr, "the screen's clock can't be read before the press\n");
        return std::nullopt;
    }
    const std::optional<uint16_t> settledClock = video.clock(last);
    std::vector<size_t> look;
    for (int y = 0; y < video.height(); ++y) {
        for (int x = 0; x < video.width(); ++x) {
            if (!video.onClock(x, y)
                && std::abs(video.at(before, x, y) - video.at(last, x, y)) > 48)
                look.push_back(size_t(y) * size_t(video.width()) + size_t(x));
        }
    }
    // A few pixels apart are noise of the scaling, not a look.
    if (look.size() < size_t(video.width() * video.height()) / 1000)
        look.clear();
    if (std::getenv("OMBREL_BENCH_FRAMES")) {
        for (auto frame = press; frame < frames.end(); ++frame) {
            const auto alike = std::count_if(look.begin(), look.end(), [&](size_t i) {
                return std::abs(int(frame->pixels[i]) - int(last.pixels[i])) <= 48;
            });
            const auto changed = std::count_if(look.begin(), look.end(), [&](size_t i) {
                return std::abs(int(frame->pixels[i]) - int(before.pixels[i])) > 48;
            });
            const auto clock = video.clock(*frame);
            std::fprintf(stderr, "  %6.1f ms clock %6d alike %.2f changed %.2f\n",
                double(frame->pts - pressed) / 1000, clock ? int(*clock) : -1,
                look.empty() ? 1.0 : double(alike) / double(look.size()),
                look.empty() ? 0.0 : double(changed) / double(look.size()));
        }
    }
    for (auto frame = press; frame + 2 < frames.end(); ++frame) {
        // The clock stands still from here on at the picture's time: a screen that merely
        // stalls for a moment shows it ticking again.
        const std::optional<uint16_t> shows = video.clock(*frame);
        if (!shows || shows != settledClock || !ticking::notBefore(*shows, *start)
            || !std::all_of(frame + 1, frames.end(), [&](const ScreenVideo::Frame& later) {
                   const auto clock = video.clock(later);
                   return !clock || clock == shows;
               }))
            continue;
        const auto alike = std::count_if(look.begin(), look.end(),
            [&](size_t i) { return std::abs(int(frame->pixels[i]) - int(last.pixels[i])) <= 48; });
        if (double(alike) < 0.9 * double(look.size()))
            continue;
        // A busy display or machine may leave gaps in the video: the capture came between the
        // frame before and this one, so the middle of the gap is taken.
        const int64_t previous = frame == press ? pressed : (frame - 1)->pts;
        return double((previous + frame->pts) / 2 - pressed) / 1000;
    }
    std::fprintf(stderr, "the video never shows the capture\n");
    return std::nullopt;
}

struct Times {
    std::optional<double> drawn;
    std::optional<double> shown;
};

// Presses the key, waits for the windows drawn, then closes them again; the time to drawn, and
// with a video, the time until the video shows the capture.
Times timeCapture(Display& display, pid_t pid, xcb_keysym_t key, size_t windows,
    bool closeWithEscape, const ScreenVideo* video = nullptr)
{
    display.markFresh();
    const auto pressed = Clock::now();
    const int64_t pressedWall = ScreenVideo::now();
    display.press(key, true);
    if (std::getenv("OMBREL_BENCH_VERBOSE"))
        std::fprintf(stderr, "pressed %lld for %d\n", (long long)pressedWall, int(pid));
    const auto drawn = display.waitDrawn(pid, windows, 10s);
    Times times;
    if (drawn)
        times.drawn = milliseconds(*drawn - pressed);
    if (video && drawn) {
        // Settled: drawn, the flash over (half a second), and the video caught up.
        std::this_thread::sleep_until(std::max(*drawn + 700ms, pressed + 1200ms));
        times.shown = shownOnVideo(*video, pressedWall, ScreenVideo::now() - 100000);
    }
    // Closed as a user would; the program then writes its page behind the closed window. The
    // keyboard may reach the new window a moment after it is drawn: the key is pressed again
    // while the window stays.
    bool gone = false;
    for (int attempt = 0; attempt < 5 && !gone; ++attempt) {
        if (closeWithEscape && attempt > 0)
            display.closeSmallest(pid);
        else
            display.press(closeWithEscape ? keyEscape : key, !closeWithEscape);
        gone = display.waitGone(pid, 1s);
    }
    if (!gone) {
        std::fprintf(stderr, "process %d did not close its window\n", int(pid));
        return {};
    }
    std::this_thread::sleep_for(600ms);
    return times;
}

void BM_CaptureKeyToEditorDrawn(benchmark::State& state)
{
    Display display;
    if (!display.usable()) {
        state.SkipWithError("no X display with the Damage extension");
        return;
    }
    const Started screen(buildFolder() / "capture_minimal_grab", {"--text"});
    const Started minimal(buildFolder() / "capture_minimal_grab", {});
    // OMBREL_BENCH_PROGRAM names another build of the program to time, e.g. an older one.
    const char* other = std::getenv("OMBREL_BENCH_PROGRAM");
    const Started program(other && *other ? fs::path(other) : buildFolder() / "ombrel-capture", {});
    std::fprintf(stderr, "screen of text %d, minimal %d, program %d\n", int(screen.pid()),
        int(minimal.pid()), int(program.pid()));
    if (!display.waitMapped(screen.pid(), 60s) || !display.waitMapped(minimal.pid(), 60s)
        || !display.waitMapped(program.pid(), 60s)) {
        state.SkipWithError("a program did not show its window");
        return;
    }
    // Time for the program to settle after start (its hot key, its buttons).
    std::this_thread::sleep_for(1500ms);
    const auto first = timeCapture(display, program.pid(), keyTwo, 1, true).drawn;
    const auto firstMinimal = timeCapture(display, minimal.pid(), keyThree, 1, false).drawn;
    if (!first || !firstMinimal) {
        state.SkipWithError("the first capture did not show");
        return;
    }
    double load = 0;
    const bool timed = ombrel::bench::timeAgainstMinimal(
        state,
        [&] {
            load = std::max(load, loadAverage());
            const auto minimalMs = timeCapture(display, minimal.pid(), keyThree, 1, false).drawn;
            return std::pair(minimalMs, timeCapture(display, program.pid(), keyTwo, 1, true).drawn);
        },
        "a capture did not show within 10 s");
    if (!timed)
        return;
    state.counters["first_capture_ms"] = *first;
    state.counters["load"] = load;
}
BENCHMARK(BM_CaptureKeyToEditorDrawn)
    ->UseManualTime()
    ->Iterations(25)
    ->Unit(benchmark::kMillisecond);

// The display's size in pixels.
std::pair<int, int> screenSize()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    std::pair<int, int> size {0, 0};
    if (!xcb_connection_has_error(connection)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        size = {screen->width_in_pixels, screen->height_in_pixels};
    }
    xcb_disconnect(connection);
    return size;
}

// The same presses judged by a 60 fps video of the display as well: the capture counts as shown
// once the video shows it (a picture of the screen taken after the press, the editor's panel on
// it). The screen of text shows a ticking clock, which a picture holds still. Reports the medians
// by the video and by the damage reports, each program's and their ratios, and how the two ways
// agree for the program (damage over video).
void BM_CaptureKeyToEditorOnVideo(benchmark::State& state)
{
    Display display;
    const auto [width, height] = screenSize();
    if (!display.usable() || width == 0) {
        state.SkipWithError("no X display with the Damage extension");
        return;
    }
    const Started screen(buildFolder() / "capture_minimal_grab", {"--text", "--ticking"});
    const Started minimal(buildFolder() / "capture_minimal_grab", {});
    const char* other = std::getenv("OMBREL_BENCH_PROGRAM");
    const Started program(other && *other ? fs::path(other) : buildFolder() / "ombrel-capture", {});
    if (!display.waitMapped(screen.pid(), 60s) || !display.waitMapped(minimal.pid(), 60s)
        || !display.waitMapped(program.pid(), 60s)) {
        state.SkipWithError("a program did not show its window");
        return;
    }
    ScreenVideo video;
    if (!video.start(width, height)) {
        state.SkipWithError("ffmpeg could not record the display");
        return;
    }
    std::this_thread::sleep_for(1500ms);
    // The first of each, untimed: the program's first capture makes what it keeps.
    if (!timeCapture(display, program.pid(), keyTwo, 1, true, &video).shown
        || !timeCapture(display, minimal.pid(), keyThree, 1, false, &video).shown) {
        state.SkipWithError("the first capture did not show on the video");
        return;
    }
    double load = 0;
    std::vector<double> minimalDrawn, programDrawn;
    const bool timed = ombrel::bench::timeAgainstMinimal(
        state,
        [&] {
            load = std::max(load, loadAverage());
            Times least, ours;
            // A video that missed a press (the recorder starved on a busy machine) is no
            // verdict on the programs: that pair of presses is made again.
            for (int attempt = 0; attempt < 3 && !(least.shown && ours.shown); ++attempt) {
                least = timeCapture(display, minimal.pid(), keyThree, 1, false, &video);
                ours = timeCapture(display, program.pid(), keyTwo, 1, true, &video);
                if (!least.drawn || !ours.drawn)
                    break;
            }
            if (least.drawn && ours.drawn) {
                minimalDrawn.push_back(*least.drawn);
                programDrawn.push_back(*ours.drawn);
            }
            if (std::getenv("OMBREL_BENCH_VERBOSE"))
                std::fprintf(stderr, "minimal %.0f / %.0f, program %.0f / %.0f (drawn / video)\n",
                    least.drawn.value_or(-1), least.shown.value_or(-1), ours.drawn.value_or(-1),
                    ours.shown.value_or(-1));
            return std::pair(least.shown, ours.shown);
        },
        "a capture did not show on the video within 10 s");
    if (!timed)
        return;
    const double programDrawnMs = median(programDrawn);
    state.counters["minimal_drawn_ms"] = median(minimalDrawn);
    state.counters["program_drawn_ms"] = programDrawnMs;
    state.counters["ratio_drawn"] = programDrawnMs / median(minimalDrawn);
    state.counters["drawn_over_video"] = programDrawnMs / state.counters["program_ms"];
    state.counters["load"] = load;
}
BENCHMARK(BM_CaptureKeyToEditorOnVideo)
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        std::printf("capture_to_editor: no DISPLAY; start one with scripts/virtual-display.\n");
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
