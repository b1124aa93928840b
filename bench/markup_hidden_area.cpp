#include "markup/HiddenAreaCopy.h"
#include "markup/Markup.h"
#include "support/BenchMain.h"
#include "support/ScreenPicture.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>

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

// A hidden area over large text gets a copy of its own, made when the area is first painted and
// again for every new size while it is being drawn: a third of the screenshot's width, a tenth
// of its height.
void BM_LargeHiddenAreaOwnCopy(benchmark::State& state)
{
    const QImage image = screenshot();
    const QRectF area(40, 60, image.width() / 3.0, image.height() / 10.0);
    for (auto _ : state) {
        ombrel::hiddenarea::AreaCopies copies;
        benchmark::DoNotOptimize(copies.copy(image, area));
    }
}
BENCHMARK(BM_LargeHiddenAreaOwnCopy)->Unit(benchmark::kMillisecond);

// The reference: ImageMagick making the same copy of the same pixels (the mean of every block,
// then a Gaussian of 0.6 blocks), from raw pixels to raw pixels so that no file format counts.
void BM_ImageMagickSamePixellateAndBlur(benchmark::State& state)
{
    const QString convert = QStringLiteral("/usr/bin/convert-im6.q16");
    if (!QFileInfo(convert).isExecutable()) {
        state.SkipWithError("no ImageMagick 6 (convert-im6.q16)");
        return;
    }
    const QImage image = screenshot();
    QTemporaryDir folder;
    const QString in = folder.filePath(QStringLiteral("in.bgra"));
    const QString out = folder.filePath(QStringLiteral("out.bgra"));
    QFile raw(in);
    if (!raw.open(QIODevice::WriteOnly)
        || raw.write(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes())
            != image.sizeInBytes()) {
        state.SkipWithError("cannot write the raw picture");
        return;
    }
    raw.close();
    const qreal block = ombrel::hiddenarea::blockSize(image.width());
    const QString size = QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
    const QStringList arguments {QStringLiteral("-size"), size, QStringLiteral("-depth"),
        QStringLiteral("8"), QStringLiteral("bgra:") + in, QStringLiteral("-scale"),
        QStringLiteral("%1x%2!")
            .arg(int(std::ceil(image.width() / block)))
            .arg(int(std::ceil(image.height() / block))),
        QStringLiteral("-scale"), size + QLatin1Char('!'), QStringLiteral("-blur"),
        QStringLiteral("0x%1").arg(0.6 * block), QStringLiteral("bgra:") + out};
    for (auto _ : state) {
        QProcess magick;
        magick.start(convert, arguments);
        if (!magick.waitForFinished(-1) || magick.exitCode() != 0) {
            state.SkipWithError("ImageMagick failed");
            return;
        }
    }
    if (QFileInfo(out).size() != image.sizeInBytes())
        state.SkipWithError("ImageMagick made a picture of another size");
}
BENCHMARK(BM_ImageMagickSamePixellateAndBlur)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Settings the benchmark reads come from its private home (bench/support).
    return ombrel::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
