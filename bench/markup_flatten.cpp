#include "markup/Markup.h"
#include "support/BenchMain.h"
#include "support/ProcessTime.h"
#include "support/ScreenPicture.h"

#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

QImage screenshot()
{
    return ombrel::bench::screenPicture(
        QStringLiteral("Settings · Notifications · Privacy · Account"));
}

// A busy page: 20 highlight boxes with notes, 5 hidden areas, 10 arrows and labels, a comment
// and a page address.
ombrel::Markup busyMarkup()
{
    using ombrel::Markup;
    Markup markup(screenshot());
    for (int i = 0; i < 20; ++i) {
        Markup::Box box;
        box.rect = QRectF(60 + (i % 5) * 460, 60 + (i / 5) * 330, 300, 140);
        box.note = QStringLiteral("Step %1: press this and check what changes").arg(i + 1);
        box.paper = i % 5;
        markup.boxes.push_back(box);
    }
    for (int i = 0; i < 5; ++i) {
        Markup::Box box;
        box.rect = QRectF(100 + i * 450, 1400, 380, 90);
        box.hides = true;
        markup.boxes.push_back(box);
    }
    for (int i = 0; i < 10; ++i) {
        const QPointF start(200 + i * 200, 1300);
        markup.drawings.push_back(
            {i % 2 ? Markup::Drawing::Kind::text : Markup::Drawing::Kind::arrow, start,
                start + QPointF(120, -160), QStringLiteral("Look %1").arg(i + 1), std::nullopt});
    }
    markup.comment = QStringLiteral("How to turn on notifications for one app.");
    markup.setAddress(QStringLiteral("https://example.org/settings/notifications"));
    return markup;
}

void flattenWith(benchmark::State& state, ombrel::NoteLook look)
{
    const ombrel::NoteLook before = ombrel::NoteLook::current();
    ombrel::NoteLook::setCurrent(look);
    const ombrel::Markup markup = busyMarkup();
    const double cpuBefore = ombrel::bench::processCpuMs();
    for (auto _ : state)
        benchmark::DoNotOptimize(markup.flattened());
    // Painting may run on other threads than the caller's: the CPU time of all of them.
    state.counters["process_cpu_ms"]
        = (ombrel::bench::processCpuMs() - cpuBefore) / double(state.iterations());
    ombrel::NoteLook::setCurrent(before);
}

void BM_FlattenNotesListed(benchmark::State& state)
{
    flattenWith(state, ombrel::NoteLook::list);
}
void BM_FlattenStickyNotes(benchmark::State& state)
{
    flattenWith(state, ombrel::NoteLook::sticky);
}
void BM_FlattenGlassNotes(benchmark::State& state)
{
    flattenWith(state, ombrel::NoteLook::glass);
}
// The reference: the page painted as it was before pages had a thread of their own, on the
// calling thread over a cleared page, where Qt's raster engine hands large fills to its pool.
void BM_FlattenStickyNotesOnCallingThread(benchmark::State& state)
{
    const ombrel::NoteLook before = ombrel::NoteLook::current();
    ombrel::NoteLook::setCurrent(ombrel::NoteLook::sticky);
    const ombrel::Markup markup = busyMarkup();
    const QRectF kept = markup.keptRect();
    const double cpuBefore = ombrel::bench::processCpuMs();
    for (auto _ : state) {
        QImage page(int(kept.width()), int(kept.height() + markup.stripHeight()),
            QImage::Format_ARGB32_Premultiplied);
        page.fill(Qt::transparent);
        QPainter painter(&page);
        painter.translate(-kept.left(), -kept.top());
        markup.paint(painter);
        painter.end();
        benchmark::DoNotOptimize(page.constBits());
    }
    state.counters["process_cpu_ms"]
        = (ombrel::bench::processCpuMs() - cpuBefore) / double(state.iterations());
    ombrel::NoteLook::setCurrent(before);
}

BENCHMARK(BM_FlattenNotesListed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlattenStickyNotesOnCallingThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlattenStickyNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlattenGlassNotes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Settings the benchmark changes go to its private home (bench/support).
    return ombrel::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
