// What a page's background reading costs once nobody waits for it. A page of a text-filled
// 2400 x 1558 screen starts its reading (the quick and careful text passes, the elements) as an
// editor does when it shows; half a second later the page leaves its set, as when the editor
// closes. The counters give the CPU the process spent from that moment until the reading pools
// were idle, and how long that took, beside the same page left to read to the end (the work a
// close used to leave running).
#include "../tests/reading/ReadingCorpus.h"
#include "editor/CapturePage.h"
#include "editor/EditorReaders.h"
#include "support/BenchMain.h"
#include "support/ProcessTime.h"
#include "support/ScreenPicture.h"
#include "support/Waiting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QThreadPool>
#include <benchmark/benchmark.h>

using namespace ombrel;
using ombrel::bench::readingIdle;
using ombrel::bench::spin;

namespace {

// Argument: 1 closes the page half a second in, 0 leaves it reading.
void BM_ReadingAfterClose(benchmark::State& state)
{
    const QImage screen = bench::screenPicture(QStringLiteral("Quarterly report line, %1 px high"));
    const bool closes = state.range(0) != 0;
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        auto page = std::make_shared<CapturePage>(
            screen, std::nullopt, CapturePage::Services::standard());
        page->setInSet(true);
        page->startReading();
        spin(500);
        if (closes)
            page->setInSet(false);
        const double before = bench::processCpuMs();
        QElapsedTimer clock;
        clock.start();
        while (!readingIdle() || (!closes && !page->elementsReady->isFinished()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Refinement may still be on its way to the careful pool.
        spin(50);
        while (!readingIdle())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        cpu += bench::processCpuMs() - before;
        wall += double(clock.elapsed());
        page.reset();
    }
    state.counters["cpu_after_ms"] = cpu / double(state.iterations());
    state.counters["wall_after_ms"] = wall / double(state.iterations());
}
BENCHMARK(BM_ReadingAfterClose)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// What Find and Copy Text wait for on a fresh page of 100 lines, from the start of its reading
// to the main thread: the first part of the quick reading's lines (the first lines Copy Text
// lights), the part that holds a phrase of line 3 (Find's first answer) and the whole quick
// reading (before which nothing was answered). Find and Copy Text have the reading use every
// worker while they wait, as here.
void BM_FirstAnswerOfALongPage(benchmark::State& state)
{
    const readingcorpus::Picture text = readingcorpus::longPage(100);
    const QString phrase
        = text.text.section(QLatin1Char('\n'), 2, 2).section(QLatin1Char(' '), 2, 4);
    double first = 0, found = 0, whole = 0;
    for (auto _ : state) {
        auto page = std::make_shared<CapturePage>(
            text.image, std::nullopt, CapturePage::Services::standard());
        page->readsElements = false;
        page->setInSet(true);
        QElapsedTimer clock;
        clock.start();
        page->startReading();
        const std::shared_ptr<void> waiting = page->waitOnReading();
        double firstAt = -1, foundAt = -1;
        QFutureWatcher<CapturePage::Lines> watcher;
        QObject::connect(
            &watcher, &QFutureWatcher<CapturePage::Lines>::resultsReadyAt, [&](int from, int to) {
                const double now = double(clock.nsecsElapsed()) / 1e6;
                if (firstAt < 0)
                    firstAt = now;
                for (int i = from; i < to && foundAt < 0; ++i) {
                    if (!TextFinder::find(phrase, watcher.future().resultAt(i), text.image.size())
                             .empty())
                        foundAt = now;
                }
            });
        watcher.setFuture(*page->quickParts);
        while (!page->quickReading->isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        first += firstAt;
        found += foundAt;
        whole += double(clock.nsecsElapsed()) / 1e6;
        page->setInSet(false);
        while (!readingIdle())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        page.reset();
    }
    const double n = double(state.iterations());
    state.counters["first_lines_ms"] = first / n;
    state.counters["find_line3_ms"] = found / n;
    state.counters["whole_quick_ms"] = whole / n;
}
BENCHMARK(BM_FirstAnswerOfALongPage)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks<QApplication>(argc, argv);
}
