// The memory the program holds as a user captures, read from outside: the program's resident
// size (VmRSS in /proc) while the capture key is pressed through XTest and each editor is closed
// with Escape, as a person does, on a screen full of text.
//
//   BM_CaptureMemory      fifty captures, each closed: the growth per capture after the third
//                         (the slope of a straight line through the sizes after each close), the
//                         size above idle at once after the last close and once the text
//                         recogniser has let its engines go (ten seconds unused).
//   BM_FivePagesMemory    one editor of five pages (the key, then twice the key for each further
//                         page: the first press puts the editor aside), read to the end; the size
//                         above idle with them, with them once the text engines have gone (ten
//                         seconds unused), the peak, and above idle once closed and settled.
//                         Run it on a 2400 x 1558 display for the figure of five such pages:
//                         OMBREL_VD_SIZE=2400x1558x24 scripts/virtual-display.
//
// Runs on $DISPLAY (scripts/virtual-display, with or without --compositor) inside
// dbus-run-session. Idle is the program's size after start, its editor made ready ahead; every
// figure is in megabytes, with the load average and whether a compositing manager ran.
#include "support/ProgramOnDisplay.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace ombrel::bench;

constexpr xcb_keysym_t keyTwo = '2';
constexpr xcb_keysym_t keyEscape = 0xff1b;

// A value in kilobytes from /proc/PID/status, in megabytes.
double statusMegabytes(pid_t pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toDouble()
                / 1024;
    }
    return 0;
}

// CPU time the process has used, in milliseconds.
double cpuMs(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command's closing bracket: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks * 1000 / double(sysconf(_SC_CLK_TCK));
}

// Waits, within `timeout`, until the process has used less than 3 % of a core over a second: its
// reading and writing are over. False when the time ran out first.
bool waitQuiet(pid_t pid, std::chrono::seconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    double before = cpuMs(pid);
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(1s);
        const double now = cpuMs(pid);
        if (now - before < 30)
            return true;
        before = now;
    }
    return false;
}

// The slope of the least-squares line through `sizes`: megabytes per capture.
double slope(const std::vector<double>& sizes)
{
    const double n = double(sizes.size());
    if (n < 2)
        return 0;
    const double meanX = (n - 1) / 2;
    const double meanY = std::accumulate(sizes.begin(), sizes.end(), 0.0) / n;
    double above = 0, below = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        above += (double(i) - meanX) * (sizes[i] - meanY);
        below += (double(i) - meanX) * (double(i) - meanX);
    }
    return above / below;
}

// Whether a compositing manager owns the screen's selection.
bool compositorRuns()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    bool runs = false;
    if (!xcb_connection_has_error(connection)) {
        const char name[] = "_NET_WM_CM_S0";
        auto atom = reply(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr));
        if (atom) {
            auto owner = reply(xcb_get_selection_owner_reply(
                connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
            runs = owner && owner->owner != XCB_WINDOW_NONE;
        }
    }
    xcb_disconnect(connection);
    return runs;
}

// The program started on a screen of text, shown and settled; none when it did not show.
struct Session {
    Display display;
    Started screen {buildFolder() / "capture_minimal_grab", {"--text"}};
    Started program {buildFolder() / "ombrel-capture", {}};

    bool start(benchmark::State& state)
    {
        if (!display.usable()) {
            state.SkipWithError("no X display with the Damage extension");
            return false;
        }
        if (!display.waitMapped(screen.pid(), 60s) || !display.waitMapped(program.pid(), 60s)) {
            state.SkipWithError("a program did not show its window");
            return false;
        }
        // Its hot key, buttons and the editor made ready ahead.
        std::this_thread::sleep_for(3s);
        waitQuiet(program.pid(), 20s);
        return true;
    }

    double resident() const { return statusMegabytes(program.pid(), "VmRSS:"); }

    // Presses the capture key and waits for the editor drawn.
    bool capture()
    {
        display.markFresh();
        display.press(keyTwo, true);
        return display.waitDrawn(program.pid(), 1, 20s).has_value();
    }

    // Presses the capture key on an open editor, which puts it aside until the next press.
    bool stepAside()
    {
        display.press(keyTwo, true);
        return display.waitUncovered(program.pid(), 5s);
    }

    // Closes the editor with Escape (again, or through the window manager, while it stays: the
    // keyboard may reach it a moment late).
    bool close()
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (attempt < 3)
                display.press(keyEscape, false);
            else
                display.closeSmallest(program.pid());
            if (display.waitGone(program.pid(), 1s))
                return true;
        }
        return false;
    }
};

void BM_CaptureMemory(benchmark::State& state)
{
    Session session;
    if (!session.start(state))
        return;
    const double idle = session.resident();
    const int captures = std::getenv("OMBREL_BENCH_CAPTURES")
        ? std::max(4, std::atoi(std::getenv("OMBREL_BENCH_CAPTURES")))
        : 50;
    double load = 0;
    std::vector<double> sizes;
    for (auto _ : state) {
        for (int i = 0; i < captures; ++i) {
            load = std::max(load, loadAverage());
            if (!session.capture() || !session.close()) {
                state.SkipWithError("a capture did not show or did not close");
                return;
            }
            // What the closing freed is given back a second on, once the reading has stopped.
            std::this_thread::sleep_for(1200ms);
            waitQuiet(session.program.pid(), 10s);
            sizes.push_back(session.resident());
        }
    }
    const double atOnce = sizes.back();
    // The recogniser keeps its engines ten seconds after the last reading.
    std::this_thread::sleep_for(12s);
    const double settled = session.resident();
    const std::vector<double> afterThird(sizes.begin() + 3, sizes.end());
    state.counters["idle_mb"] = idle;
    state.counters["growth_per_capture_mb"] = slope(afterThird);
    state.counters["after_third_to_last_mb"] = sizes.back() - sizes[2];
    state.counters["closed_above_idle_mb"] = atOnce - idle;
    state.counters["settled_above_idle_mb"] = settled - idle;
    state.counters["peak_mb"] = statusMegabytes(session.program.pid(), "VmHWM:");
    state.counters["load"] = load;
    state.counters["compositor"] = compositorRuns();
    if (std::getenv("OMBREL_BENCH_SIZES")) {
        for (size_t i = 0; i < sizes.size(); ++i)
            std::fprintf(stderr, "capture %zu: %.1f MB\n", i + 1, sizes[i]);
    }
}
BENCHMARK(BM_CaptureMemory)->Iterations(1)->Unit(benchmark::kSecond);

void BM_FivePagesMemory(benchmark::State& state)
{
    Session session;
    if (!session.start(state))
        return;
    const double idle = session.resident();
    double load = loadAverage();
    double open = 0, openSettled = 0, peak = 0;
    bool readToEnd = false;
    for (auto _ : state) {
        bool shown = session.capture();
        for (int page = 2; page <= 5 && shown; ++page)
            shown = session.stepAside() && session.capture();
        if (!shown) {
            state.SkipWithError("a page did not show");
            return;
        }
        load = std::max(load, loadAverage());
        // Every page is read in the background, the shown one first: on a busy machine five
        // large pages take minutes, and a figure taken while they are read is no figure of
        // them read.
        readToEnd = waitQuiet(session.program.pid(), 600s);
        open = session.resident();
        peak = statusMegabytes(session.program.pid(), "VmHWM:");
        // The text engines stay ten seconds after the last reading, for the next capture; the
        // pages alone are what stays after them.
        std::this_thread::sleep_for(12s);
        openSettled = session.resident();
        if (!session.close()) {
            state.SkipWithError("the editor did not close");
            return;
        }
    }
    std::this_thread::sleep_for(1200ms);
    const double atOnce = session.resident();
    std::this_thread::sleep_for(12s);
    const double settled = session.resident();
    state.counters["idle_mb"] = idle;
    state.counters["five_pages_mb"] = open;
    state.counters["five_pages_above_idle_mb"] = open - idle;
    state.counters["five_pages_settled_mb"] = openSettled;
    state.counters["peak_mb"] = peak;
    state.counters["closed_above_idle_mb"] = atOnce - idle;
    state.counters["settled_above_idle_mb"] = settled - idle;
    state.counters["load"] = load;
    state.counters["compositor"] = compositorRuns();
    state.counters["read_to_end"] = readToEnd;
}
BENCHMARK(BM_FivePagesMemory)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        std::printf("capture_memory: no DISPLAY; start one with scripts/virtual-display.\n");
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
