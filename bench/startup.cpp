#include <benchmark/benchmark.h>

#include <QImage>

static void BM_ImageFill(benchmark::State& state)
{
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ImageFill);

BENCHMARK_MAIN();
