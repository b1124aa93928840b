// What a page's background reading costs once nobody waits for it. A page of a text-filled
// 2400 x 1558 screen starts its reading (the quick and careful text passes, the elements) as an
// editor does when it shows; half a second later the page leaves its set, as when the editor
// closes. The counters give the CPU the process spent from that moment until the reading pools
// were idle, and how long that took, beside the same page left to read to the end (the work a
// close used to leave running).
#include "editor/CapturePage.h"
#include "editor/EditorReaders.h"
#include "support/BenchMain.h"
#include "support/ProcessTime.h"
#include "support/ScreenPicture.h"
#include "support/Waiting.h"

#include <QApplication>
#include <QElapsedTimer>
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

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks<QApplication>(argc, argv);
}
