/*
 * Times one frame of a 1240 x 820 card, plain and under motion effects, so that an effect's cost
 * is its figure less the plain one's. Each card benchmark passes a set-up step that runs once,
 * before the timed loop renders the stage into an image. The symbol benchmark paints straight into
 * a small image instead.
 */
#include "kit/OM.h"
#include "kit/OMMotion.h"
#include "kit/OMSymbol.h"
#include "support/BenchMain.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>

using namespace ombrel;

namespace {

// A window-sized card drawn through its layer, as the screen would each animation frame.
void paintThroughLayer(benchmark::State& state, const std::function<void(QWidget*)>& setUp)
{
    // Never shown: render() also paints hidden widgets, so no frame waits on a display.
    QWidget stage;
    stage.resize(1280, 860);
    auto* card = new QWidget(&stage);
    card->setGeometry(20, 20, 1240, 820);
    card->setAutoFillBackground(true);
    card->setPalette(QPalette(OM::panel().resolved(false)));
    // The timed loop turns no event loop, so timers started here do not fire between frames.
    setUp(card);
    QImage target(stage.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        stage.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}

void BM_PlainView(benchmark::State& state)
{
    paintThroughLayer(state, [](QWidget*) {});
}

void BM_WorkingOutline(benchmark::State& state)
{
    paintThroughLayer(state, [](QWidget* card) { OMMotion::working(card); });
}

void BM_ScaledAndFaded(benchmark::State& state)
{
    paintThroughLayer(state, [](QWidget* card) {
        OMLayer* layer = OMMotion::makeLayerBacked(card);
        // Neither value is 1, so both scaling and blending have work to do; the card shrinks to
        // about 1203 x 795.
        layer->transform = OMMotion::centreScale(card->size(), 0.97);
        layer->opacity = 0.8;
    });
}

void BM_FloatingShadow(benchmark::State& state)
{
    paintThroughLayer(state, [](QWidget* card) { OMMotion::floating(card, 3); });
}

void BM_SymbolPaint(benchmark::State& state)
{
    // Made outside the loop, so only painting is timed.
    const auto symbol = OMSymbol::image("camera.viewfinder", 18);
    QImage target(64, 64, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    for (auto _ : state)
        symbol->paint(painter, QRectF(0, 0, 64, 64), OM::accent().resolved(false));
}

} // namespace

BENCHMARK(BM_PlainView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkingOutline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaledAndFaded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatingShadow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SymbolPaint)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return ombrel::bench::runBenchmarks<QApplication>(argc, argv);
}
