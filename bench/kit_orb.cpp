// One frame of the orb loader at the sizes the program uses: 22 px working marks, 96 px prompt
// orbs and the 240 px sign-in orb. A frame must stay far below the 33 ms a 30 fps tick allows.
#include "kit/OMOrbLoader.h"
#include "support/BenchMain.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

using namespace ombrel;

namespace {

void paintFrame(benchmark::State& state, double size, OMOrbLoader::Mode mode)
{
    OMOrbLoader orb(size, mode);
    orb.setProgress(0.6);
    QImage image(orb.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    double t = 3.0;
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        orb.paintFrame(p, t);
        t += 1.0 / 30;
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_OrbSpin22(benchmark::State& state)
{
    paintFrame(state, 22, OMOrbLoader::Mode::spin);
}
void BM_OrbAssemble96(benchmark::State& state)
{
    paintFrame(state, 96, OMOrbLoader::Mode::assemble);
}
void BM_OrbProgress96(benchmark::State& state)
{
    paintFrame(state, 96, OMOrbLoader::Mode::progress);
}
void BM_OrbAssemble240(benchmark::State& state)
{
    paintFrame(state, 240, OMOrbLoader::Mode::assemble);
}

void BM_OrbBuild(benchmark::State& state)
{
    std::vector<OMOrbLoader::Point> points;
    std::vector<OMOrbLoader::Link> links;
    for (auto _ : state) {
        OMOrbLoader::build(96, points, links);
        benchmark::DoNotOptimize(links.data());
    }
}

} // namespace

BENCHMARK(BM_OrbSpin22)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OrbAssemble96)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OrbProgress96)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OrbAssemble240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OrbBuild)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return ombrel::bench::runBenchmarks<QApplication>(argc, argv);
}
