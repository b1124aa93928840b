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
// Runs on $DISPLAY (scripts/virtual-display, with or without --compositor) inside
// dbus-run-session. Reports medians in milliseconds, their ratio (program over minimal), the
// first capture after start, and the load average seen.
#include "support/AgainstMinimal.h"

#include "support/ProgramOnDisplay.h"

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

// Presses the key, waits for the windows drawn, then closes them again; the time to drawn.
std::optional<double> timeCapture(
    Display& display, pid_t pid, xcb_keysym_t key, size_t windows, bool closeWithEscape)
{
    display.markFresh();
    const auto pressed = Clock::now();
    display.press(key, true);
    const auto drawn = display.waitDrawn(pid, windows, 10s);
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
    if (!gone)
        std::fprintf(stderr, "process %d did not close its window\n", int(pid));
    std::this_thread::sleep_for(600ms);
    if (!drawn || !gone)
        return std::nullopt;
    return milliseconds(*drawn - pressed);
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
    const auto first = timeCapture(display, program.pid(), keyTwo, 1, true);
    const auto firstMinimal = timeCapture(display, minimal.pid(), keyThree, 1, false);
    if (!first || !firstMinimal) {
        state.SkipWithError("the first capture did not show");
        return;
    }
    double load = 0;
    const bool timed = ombrel::bench::timeAgainstMinimal(
        state,
        [&] {
            load = std::max(load, loadAverage());
            const auto minimalMs = timeCapture(display, minimal.pid(), keyThree, 1, false);
            return std::pair(minimalMs, timeCapture(display, program.pid(), keyTwo, 1, true));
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
