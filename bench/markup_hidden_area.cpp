#include "markup/HiddenAreaCopy.h"
#include "markup/Markup.h"
#include "support/ScreenPicture.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {

QImage screenshot()
{
    return ombrel::bench::screenPicture(
        QStringLiteral("Account 1234-5678-9012 · Balance 4,210.55 · "
                       "Last sign-in from 192.168.10.24 yesterday"));
}

// The one-time copy that hidden areas are painted from, made when a picture is opened.
void BM_HiddenAreaCopy(benchmark::State& state)
{
    const QImage image = screenshot();
    for (auto _ : state)
        benchmark::DoNotOptimize(ombrel::hiddenarea::make(image));
}
BENCHMARK(BM_HiddenAreaCopy)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Settings the benchmark reads come from its private home (bench/support).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
