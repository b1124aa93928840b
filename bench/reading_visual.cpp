/*
 * Times three readings of one drawn 2400 x 1500 screen picture: finding rectangles, finding
 * salient objects and the whole visual reading. Each benchmark draws the picture before its timed
 * loop, so painting is not measured. The first two also report how many items the last pass found,
 * to set the speed beside the result.
 */
#include "platform/ImageShapes.h"
#include "reading/VisualReader.h"
#include "support/BenchMain.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

using namespace ombrel;

namespace {

// A full-size capture of a busy window: a toolbar of outlined buttons, a sidebar, cards with
// pictures and rows of text.
QImage busyScreen()
{
    QImage image(2400, 1500, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so this comes before any drawing.
    image.fill(QColor(246, 247, 249));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(170, 175, 185), 1));
    p.setBrush(Qt::white);
    // The half-pixel offsets centre the one-pixel outline on whole pixels, keeping straight edges
    // sharp under antialiasing.
    for (int i = 0; i < 16; ++i)
        p.drawRoundedRect(QRectF(20.5 + i * 140, 16.5, 120, 44), 6, 6);
    p.fillRect(QRect(0, 80, 360, 1420), QColor(232, 235, 240));
    for (int card = 0; card < 9; ++card) {
        // Three cards to a row: card 8 spans (1720.5, 1020.5) to (2340.5, 1440.5), inside the
        // picture.
        const QRectF frame(400.5 + (card % 3) * 660, 100.5 + (card / 3) * 460, 620, 420);
        p.setBrush(Qt::white);
        p.drawRoundedRect(frame, 10, 10);
        p.fillRect(frame.adjusted(20, 20, -20, -240), QColor(90 + card * 15, 140, 200));
        p.setPen(QColor(40, 44, 52));
        for (int row = 0; row < 6; ++row)
            p.drawText(frame.adjusted(20, 200 + row * 30, -20, 0),
                QStringLiteral("Row %1 of card %2 with words").arg(row).arg(card));
        // Without this the next card would be outlined in the text colour.
        p.setPen(QPen(QColor(170, 175, 185), 1));
    }
    return image;
}

void BM_Rectangles(benchmark::State& state)
{
    const QImage picture = busyScreen();
    size_t found = 0;
    for (auto _ : state)
        found = ImageShapes::rectangles(picture).size();
    state.counters["found"] = double(found);
}
BENCHMARK(BM_Rectangles)->Unit(benchmark::kMillisecond);

void BM_SalientObjects(benchmark::State& state)
{
    const QImage picture = busyScreen();
    size_t found = 0;
    for (auto _ : state)
        found = ImageShapes::salientObjects(picture).size();
    state.counters["found"] = double(found);
}
BENCHMARK(BM_SalientObjects)->Unit(benchmark::kMillisecond);

// The whole visual reading of a picture without recognised lines.
void BM_VisualReader(benchmark::State& state)
{
    const QImage picture = busyScreen();
    for (auto _ : state)
        benchmark::DoNotOptimize(VisualReader::elements(picture, {}));
}
BENCHMARK(BM_VisualReader)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Drawing text on a QImage needs the fonts of a QGuiApplication; a QCoreApplication is not
    // enough.
    return ombrel::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
