// The memory the editor holds, read from the process's resident size (VmRSS, after malloc_trim):
// idle; with an editor of five 2400 x 1558 pages of text shown and read to the end; after it
// closed and wrote its pages, at once and once the text recogniser's idle workers have let their
// engines go; and over twenty such opens and closes (four with reading), which must not grow.
// Targets: five pages under 250 MB above nothing, back within 50 MB of idle after closing, no
// growth. The recogniser keeps its engines for a second here (ten in the program), so that the
// rounds do not wait; each round makes them again, as a capture long after the last one does.
//
// Beside it, the cost of making the engines again: the time to the first lines of a quick pass
// over the same page with the engines there, after the idle workers let them go, and the same
// with them made ahead from the moment the page is made (as the editor does while it draws the
// page first). Last, what an editor made ready ahead of its picture holds.
//
// This drives the editor class directly and trims the heap before each reading: what the whole
// program keeps from one capture to the next, as a user captures, is measured from outside by
// capture_memory.
#include "editor/EditorWindowController.h"
#include "editor/PageKeeper.h"
#include "markup/canvas/CanvasView.h"
#include "platform/Memory.h"
#include "platform/TextRecognizer.h"
#include "reading/TextFinder.h"
#include "settings/CaptureStyle.h"
#include "support/BenchMain.h"
#include "support/ProcessTime.h"
#include "support/ScreenPicture.h"
#include "support/Waiting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QThreadPool>
#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace ombrel;
using ombrel::bench::readingIdle;
using ombrel::bench::spin;

namespace {

// How long the recogniser keeps an idle worker's engine in these rounds.
constexpr int engineKeepMs = 1000;

double residentMB()
{
    malloc_trim(0);
    return bench::residentMegabytes();
}

// Waits, within a bound, until the reading is over and the recogniser's workers have let their
// engines go; the seconds that took.
double waitForEnginesToGo()
{
    QElapsedTimer clock;
    clock.start();
    while ((!readingIdle() || TextRecognizer::enginesAlive() > 0) && !clock.hasExpired(60000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return double(clock.elapsed()) / 1000;
}

// Opens an editor of five pages, lets its reading finish, and returns the resident size then;
// closes it and waits for its pages to be written.
double openAndClose(const QImage& screen, bool read)
{
    auto editor = std::make_unique<EditorWindowController>(
        screen, QGuiApplication::primaryScreen(), CaptureStyle::onScreen, QRect(), std::nullopt);
    for (int i = 1; i < 5; ++i)
        editor->receiveCapture(screen, std::nullopt);
    editor->present();
    for (const EditorPages::PagePointer& page : editor->pages().pages()) {
        editor->show(int(editor->pages().indexOf(*page).value_or(0)));
        spin(30);
        if (read)
            page->startReading();
    }
    spin(200);
    if (read) {
        for (const EditorPages::PagePointer& page : editor->pages().pages()) {
            while (!page->carefulReading || !page->carefulReading->isFinished())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        while (!readingIdle())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        spin(100);
    }
    const double open = residentMB();
    bool closed = false;
    editor->onClose = [&closed] { closed = true; };
    editor->window()->close();
    while (!closed || PageKeeper::isWriting())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    editor.reset();
    spin(100);
    // The program's event loop deletes what was left for later; this loop has no such level.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return open;
}

// Argument: 1 with the pages' text read, 0 without reading.
void BM_EditorMemory(benchmark::State& state)
{
    const QImage screen = bench::screenPicture(QStringLiteral("Release notes, line %1 px high"));
    const bool read = state.range(0) != 0;
    // Idle as the program starts: nothing read yet, so the recogniser's library is not loaded.
    const double idle = residentMB();
    TextRecognizer::keepEnginesFor(engineKeepMs);
    double open = 0, atOnce = 0, afterFirst = 0, afterAll = 0, released = 0;
    for (auto _ : state) {
        open = openAndClose(screen, read);
        atOnce = residentMB();
        released = waitForEnginesToGo();
        afterFirst = residentMB();
        // Reading five pages to the end takes a while: fewer rounds of it.
        const int rounds = read ? 4
            : qEnvironmentVariableIntValue("OMBREL_BENCH_ROUNDS") > 0
            ? qEnvironmentVariableIntValue("OMBREL_BENCH_ROUNDS")
            : 20;
        for (int i = 1; i < rounds; ++i) {
            openAndClose(screen, read);
            waitForEnginesToGo();
            if (i == rounds / 2)
                state.counters["halfway_above_first_mb"] = residentMB() - afterFirst;
        }
        afterAll = residentMB();
    }
    state.counters["idle_mb"] = idle;
    state.counters["five_pages_mb"] = open;
    state.counters["five_pages_above_idle_mb"] = open - idle;
    state.counters["closed_at_once_above_idle_mb"] = atOnce - idle;
    state.counters["engines_gone_after_s"] = released;
    state.counters["closed_above_idle_mb"] = afterFirst - idle;
    state.counters["growth_over_rounds_mb"] = afterAll - afterFirst;
}
BENCHMARK(BM_EditorMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// Argument: 0 with the engines there, 1 after they went, 2 after they went but made ahead as the
// editor does
// (from when the page is made, while the editor draws it: here 100 ms, the least it waits, up to
// 400 ms). Reports the time from the start of a quick pass to its first lines, and to its end.
void BM_FirstLinesAfterEnginesWent(benchmark::State& state)
{
    const QImage screen = bench::screenPicture(QStringLiteral("Release notes, line %1 px high"));
    const int kind = int(state.range(0));
    TextRecognizer::keepEnginesFor(engineKeepMs);
    TextFinder::read(screen, false); // the module loaded and the engines made once
    double first = 0, whole = 0, firstSum = 0, wholeSum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (kind > 0)
            waitForEnginesToGo();
        else
            TextFinder::read(screen, false); // every worker's engine made just before
        if (kind == 2) {
            TextFinder::prepare();
            spin(100); // the editor's first paint, at its quickest
        }
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        first = 0;
        const auto lines = TextFinder::read(screen, false, {}, [&](const auto&) {
            if (first == 0)
                first = double(clock.nsecsElapsed()) / 1e6;
        });
        whole = double(clock.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(lines);
        firstSum += first;
        wholeSum += whole;
    }
    // The mean over the rounds.
    state.counters["first_lines_ms"] = firstSum / double(state.iterations());
    state.counters["whole_pass_ms"] = wholeSum / double(state.iterations());
}
BENCHMARK(BM_FirstLinesAfterEnginesWent)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// What an editor made ready ahead of its picture holds, as the program keeps one at idle:
// the resident size before it, with it, once it is dropped, and with a second one made then
// (the first also loads what every editor shares: fonts, symbols, styles), and the heap the
// second holds. Argument: the
// capture style, 0 on screen, 1 the Mini Panel. Run alone (--benchmark_filter) for a clean idle.
void BM_ReadyEditorMemory(benchmark::State& state)
{
    const CaptureStyle style = state.range(0) ? CaptureStyle::miniPanel : CaptureStyle::onScreen;
    const double before = residentMB();
    double first = 0, dropped = 0, again = 0, heldMB = 0;
    for (auto _ : state) {
        auto ready = std::make_unique<EditorWindowController>(style);
        ready->warmUp(); // as the program makes it
        spin(50);
        first = residentMB();
        ready.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        spin(50);
        dropped = residentMB();
        const size_t heapBefore = mallinfo2().uordblks;
        ready = std::make_unique<EditorWindowController>(style);
        ready->warmUp();
        spin(50);
        again = residentMB();
        heldMB = double(mallinfo2().uordblks - heapBefore) / (1024 * 1024);
        benchmark::DoNotOptimize(ready->pages().count());
    }
    state.counters["idle_mb"] = before;
    state.counters["first_ready_above_idle_mb"] = first - before;
    state.counters["freed_when_dropped_mb"] = first - dropped;
    state.counters["ready_again_above_dropped_mb"] = again - dropped;
    // The heap the second one holds (malloc's bytes in use), which the resident size hides when
    // it reuses what the first one freed.
    state.counters["heap_held_mb"] = heldMB;
}
BENCHMARK(BM_ReadyEditorMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // As the program starts.
    Memory::limitArenas();
    return bench::runBenchmarks<QApplication>(argc, argv);
}
