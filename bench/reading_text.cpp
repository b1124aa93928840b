// Text recognition of a screenshot full of text: the quick and the careful pass side by side with
// the tesseract command line on the same picture.
#include "platform/TextRecognizer.h"
#include "reading/TextFinder.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// 1920 x 1080, two columns of 14-pixel text on 20-pixel lines, as a busy document window shows.
QImage page()
{
    static const QImage image = [] {
        QImage made(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        made.fill(Qt::white);
        QPainter painter(&made);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        painter.setFont(font);
        painter.setPen(QColor(30, 30, 30));
        const QStringList words = QStringLiteral(
            "capture window screen marks editor library recent picture sending chat record video "
            "caption button field search private address number comment notes folder saved "
            "version thumbnail share copy paste zoom crop")
                                      .split(QLatin1Char(' '));
        QRandomGenerator random(7);
        for (int column = 0; column < 2; ++column) {
            for (int y = 40; y < 1060; y += 20) {
                QString line;
                for (;;) {
                    const QString next = (line.isEmpty() ? QString() : line + QLatin1Char(' '))
                        + words[random.bounded(int(words.size()))];
                    if (painter.fontMetrics().horizontalAdvance(next) > 860)
                        break;
                    line = next;
                }
                painter.drawText(40 + column * 960, y, line);
            }
        }
        return made;
    }();
    return image;
}

void BM_QuickPass(benchmark::State& state)
{
    const QImage image = page();
    ombrel::TextFinder::read(image, false); // the workers make their engines once
    size_t lines = 0;
    for (auto _ : state)
        lines = ombrel::TextFinder::read(image, false).size();
    state.counters["lines"] = double(lines);
    state.counters["workers"] = ombrel::TextRecognizer::workerCount();
}
BENCHMARK(BM_QuickPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CarefulPass(benchmark::State& state)
{
    const QImage image = page();
    ombrel::TextFinder::read(image, false);
    size_t lines = 0;
    for (auto _ : state)
        lines = ombrel::TextFinder::read(image, true).size();
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_CarefulPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// `tesseract page.png stdout` with OMP_THREAD_LIMIT=1, as the app's tests run it. Left to its
// OpenMP threads, the command line busy-waits for them and, on a machine whose cores are all in
// use, takes minutes instead of seconds.
void BM_CommandLine(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("page.png"));
    page().save(file);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    for (auto _ : state) {
        QProcess tesseract;
        tesseract.setProcessEnvironment(environment);
        tesseract.start(QStringLiteral("tesseract"), {file, QStringLiteral("stdout")});
        if (!tesseract.waitForFinished(-1) || tesseract.exitCode() != 0) {
            state.SkipWithError("the tesseract command did not run");
            return;
        }
        const QList<QByteArray> lines = tesseract.readAllStandardOutput().split('\n');
        state.counters["lines"] = double(std::count_if(lines.begin(), lines.end(),
            [](const QByteArray& line) { return !line.trimmed().isEmpty(); }));
    }
}
BENCHMARK(BM_CommandLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Settings the benchmark changes go to a folder of its own, never the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
