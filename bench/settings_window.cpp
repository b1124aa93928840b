#include "settings/SettingsWindow.h"
#include "support/BenchMain.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <benchmark/benchmark.h>

using namespace ombrel;

namespace {

// The first opening of the window: made, its page built, laid out and drawn once.
void BM_FirstOpen(benchmark::State& state)
{
    for (auto _ : state) {
        SettingsWindow::present(SettingsSection::general);
        SettingsWindow* window = SettingsWindow::current();
        QImage target(window->size(), QImage::Format_ARGB32_Premultiplied);
        window->render(&target);
        benchmark::DoNotOptimize(target.constBits());
        state.PauseTiming();
        SettingsWindow::forgetForTesting();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

// One keystroke in the search field over the whole catalogue, and the page drawn again. The
// queries alternate so that every keystroke changes which rows show.
void BM_SearchKeystroke(benchmark::State& state)
{
    SettingsWindow::present(SettingsSection::general);
    SettingsWindow* window = SettingsWindow::current();
    QImage target(window->size(), QImage::Format_ARGB32_Premultiplied);
    const QString queries[] = {QStringLiteral("s"), QStringLiteral("sh"), QStringLiteral("sho"),
        QStringLiteral("shor"), QStringLiteral("sh")};
    size_t next = 0;
    for (auto _ : state) {
        window->searchField()->setText(queries[next++ % std::size(queries)]);
        window->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    SettingsWindow::forgetForTesting();
}

// The page drawn again with nothing changed: what a keystroke costs beyond the search itself.
void BM_RepaintOnly(benchmark::State& state)
{
    SettingsWindow::present(SettingsSection::general);
    SettingsWindow* window = SettingsWindow::current();
    window->searchField()->setText(QStringLiteral("sh"));
    QImage target(window->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        window->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    SettingsWindow::forgetForTesting();
}

} // namespace

BENCHMARK(BM_RepaintOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return ombrel::bench::runBenchmarks<QApplication>(argc, argv);
}
