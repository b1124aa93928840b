#include "markup/HiddenAreaCopy.h"
#include "markup/Markup.h"

#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

QImage screenshot()
{
    QImage image(2400, 1558, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient ground(0, 0, 2400, 1558);
    ground.setColorAt(0, QColor(236, 240, 248));
    ground.setColorAt(1, QColor(180, 196, 226));
    painter.fillRect(image.rect(), ground);
    QFont font;
    font.setPixelSize(22);
    painter.setFont(font);
    for (int y = 40; y < 1558; y += 36)
        painter.drawText(40, y,
            QStringLiteral("Account 1234-5678-9012 · Balance 4,210.55 · "
                           "Last sign-in from 192.168.10.24 yesterday"));
    return image;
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
