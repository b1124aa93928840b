// The memory the editor holds, read from the process's resident size (VmRSS, after malloc_trim):
// idle; with an editor of five 2400 x 1558 pages of text shown and read to the end; after it
// closed and wrote its pages; and over twenty such opens and closes (four with reading), which must
// not grow. Targets: five pages under 250 MB above nothing, back within 50 MB of idle after
// closing, no growth.
#include "editor/EditorWindowController.h"
#include "editor/PageKeeper.h"
#include "markup/canvas/CanvasView.h"
#include "platform/Memory.h"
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

double residentMB()
{
    malloc_trim(0);
    return bench::residentMegabytes();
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
    const double idle = residentMB();
    double open = 0, afterFirst = 0, afterAll = 0;
    for (auto _ : state) {
        open = openAndClose(screen, read);
        afterFirst = residentMB();
        // Reading five pages to the end takes a while: fewer rounds of it.
        const int rounds = read ? 4
            : qEnvironmentVariableIntValue("OMBREL_BENCH_ROUNDS") > 0
            ? qEnvironmentVariableIntValue("OMBREL_BENCH_ROUNDS")
            : 20;
        for (int i = 1; i < rounds; ++i)
            openAndClose(screen, read);
        afterAll = residentMB();
    }
    state.counters["idle_mb"] = idle;
    state.counters["five_pages_mb"] = open;
    state.counters["five_pages_above_idle_mb"] = open - idle;
    state.counters["closed_above_idle_mb"] = afterFirst - idle;
    state.counters["growth_over_rounds_mb"] = afterAll - afterFirst;
}
BENCHMARK(BM_EditorMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // As the program starts.
    Memory::limitArenas();
    return bench::runBenchmarks<QApplication>(argc, argv);
}
