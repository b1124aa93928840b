#include "platform/Defaults.h"
#include "support/BenchMain.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ombrel;

namespace {

// The settings in `folder`, written with a realistic number of keys ("key0" to "key39").
Defaults& fortyKeys(const QTemporaryDir& folder)
{
    Defaults::resetForTesting(folder.path());
    Defaults& defaults = Defaults::standard();
    for (int i = 0; i < 40; ++i)
        defaults.set(QStringLiteral("key%1").arg(i), i);
    defaults.synchronize();
    return defaults;
}

// Settings are read at the moment of use, and each read first checks the file on disk for
// another process's writes: this measures that cost.
void readSetting(benchmark::State& state)
{
    QTemporaryDir folder;
    Defaults& defaults = fortyKeys(folder);
    for (auto _ : state)
        benchmark::DoNotOptimize(defaults.intValue(QStringLiteral("key17")));
    Defaults::resetForTesting();
}
BENCHMARK(readSetting);

void writeSetting(benchmark::State& state)
{
    QTemporaryDir folder;
    Defaults& defaults = fortyKeys(folder);
    int value = 0;
    for (auto _ : state) {
        defaults.set(QStringLiteral("key17"), ++value);
        if (state.range(0))
            defaults.synchronize();
    }
    Defaults::resetForTesting();
}
// 0: what the caller pays (the file is written shortly after); 1: with the atomic write.
BENCHMARK(writeSetting)->Arg(0)->Arg(1);

} // namespace

int main(int argc, char** argv)
{
    return ombrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
