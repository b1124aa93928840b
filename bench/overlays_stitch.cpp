// Stitching a long page: 40 frames of a 1920 x 1080 window scrolled 240 rows at a time, all on
// the calling thread. Reports the whole run and the time per frame of the first and of the last
// ten frames, which should be the same however long the picture has grown.
#include "overlays/ScrollStitcher.h"
#include "support/BenchMain.h"
#include "support/ProcessTime.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

namespace {

constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;
constexpr int frames = 40;
constexpr int move = 240;

// CPU time of the calling thread, in milliseconds: the work of the one core the stitcher runs
// on, whatever else the machine is doing.
double threadCpuMs()
{
    timespec spec;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
    return double(spec.tv_sec) * 1000 + double(spec.tv_nsec) / 1e6;
}

// A web-like page: a column of numbered text lines with a picture-like block now and then.
QImage longPage()
{
    const int height = frameHeight + (frames - 1) * move;
    QImage page(frameWidth, height, QImage::Format_RGB32);
    page.fill(QColor(250, 250, 252));
    QPainter painter(&page);
    QFont font;
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 48));
    for (int y = 30, n = 1; y < height; y += 28, ++n) {
        if (n % 25 == 0) {
            painter.fillRect(
                QRect(360, y - 20, 900, 220), QColor::fromHsv((n * 37) % 360, 90, 220));
            y += 220;
            continue;
        }
        painter.drawText(360, y,
            QStringLiteral("Line %1 of a long page that scrolls, with enough words to fill it")
                .arg(n));
    }
    return page;
}

// The window's view of the page from `offset`, without copying it.
QImage frameAt(const QImage& page, int offset)
{
    return QImage(page.constScanLine(offset), frameWidth, frameHeight, int(page.bytesPerLine()),
        page.format());
}

void BM_StitchFortyFullHdFrames(benchmark::State& state)
{
    const QImage page = longPage();
    double first10 = 0, last10 = 0, total = 0, finish = 0;
    int runs = 0;
    const double cpuBefore = ombrel::bench::processCpuMs();
    for (auto _ : state) {
        ombrel::ScrollStitcher stitcher;
        for (int i = 0; i < frames; ++i) {
            const QImage frame = frameAt(page, i * move);
            const double start = threadCpuMs();
            benchmark::DoNotOptimize(stitcher.add(frame));
            const double ms = threadCpuMs() - start;
            total += ms;
            if (i < 10)
                first10 += ms;
            if (i >= frames - 10)
                last10 += ms;
        }
        const double start = threadCpuMs();
        const auto picture = stitcher.finished();
        finish += threadCpuMs() - start;
        if (!picture || picture->height() != page.height())
            state.SkipWithError("the picture is not the page");
        ++runs;
    }
    state.counters["frames_ms"] = total / runs;
    state.counters["first10_ms_per_frame"] = first10 / (10.0 * runs);
    state.counters["last10_ms_per_frame"] = last10 / (10.0 * runs);
    state.counters["finished_ms"] = finish / runs;
    state.counters["process_cpu_ms"] = (ombrel::bench::processCpuMs() - cpuBefore) / runs;
}

// The reference: only squeezing each frame into its row signatures, the floor of any frame.
void BM_RowSignaturesOfOneFullHdFrame(benchmark::State& state)
{
    const QImage page = longPage();
    const QImage frame = frameAt(page, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(ombrel::ScrollStitcher::rowSignatures(frame));
}

BENCHMARK(BM_StitchFortyFullHdFrames)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RowSignaturesOfOneFullHdFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return ombrel::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
