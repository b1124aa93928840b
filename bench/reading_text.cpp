// Text recognition of screen pictures: word accuracy and time of the quick and careful passes
// beside the tesseract command line on the same pictures, in the same run, and how soon the first
// lines of a long page come. Every pass is timed as one a person waits on (Copy Text's), which
// reads with every worker; pages read in the background use fewer.
//
// "cpu_ms" is the processor time a pass took on all its threads or processes: on a busy machine a
// steadier figure than the time on the clock, which waits for cores.
//
// The command line runs with OMP_THREAD_LIMIT=1, as the app's tests run it: left to its OpenMP
// threads it busy-waits for them and, on a machine whose cores are all in use, takes minutes
// instead of seconds. "bands" is four such processes side by side, one on each quarter of the
// picture cut through the blank rows nearest the quarters.
#include "../tests/reading/ReadingCorpus.h"
#include "platform/TextRecognizer.h"
#include "reading/TextFinder.h"
#include "support/ProcessTime.h"
#include "support/TextLines.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

namespace corpus = ombrel::readingcorpus;

// 1920 x 1080, two columns of 14-pixel text on 20-pixel lines, as a busy document window shows.
corpus::Picture fullScreen()
{
    QImage made = corpus::canvas({1920, 1080}, Qt::white);
    QPainter painter(&made);
    const QStringList words = QStringLiteral(
        "capture window screen marks editor library recent picture sending chat record video "
        "caption button field search private address number comment notes folder saved "
        "version thumbnail share copy paste zoom crop")
                                  .split(QLatin1Char(' '));
    QRandomGenerator random(7);
    QStringList columns[2];
    for (int column = 0; column < 2; ++column) {
        ombrel::bench::writeLines(painter,
            ombrel::bench::pixelFont(QStringLiteral("DejaVu Sans"), 14), QColor(30, 30, 30),
            QPoint(40 + column * 960, 40), 20, 1060, [&](int, int) {
                QString line;
                for (;;) {
                    const QString next = (line.isEmpty() ? QString() : line + QLatin1Char(' '))
                        + words[random.bounded(int(words.size()))];
                    if (painter.fontMetrics().horizontalAdvance(next) > 860)
                        break;
                    line = next;
                }
                columns[column].append(line);
                return line;
            });
    }
    return {QStringLiteral("full screen"), made, (columns[0] + columns[1]).join(QLatin1Char('\n'))};
}

const std::vector<corpus::Picture>& pictures()
{
    static const std::vector<corpus::Picture> all = [] {
        std::vector<corpus::Picture> made = corpus::pictures();
        made.push_back(fullScreen());
        return made;
    }();
    return all;
}

QString ourText(const QImage& image, bool careful)
{
    const auto lines = ombrel::TextFinder::read(image, careful);
    return ombrel::TextFinder::plainText(lines, image.size());
}

// Each pass reads a picture of its own: a careful pass starts from the quick readings of its
// picture when there are some, and a pass before it must not leave them.
std::vector<QImage> copies(const QImage& image, benchmark::State& state)
{
    std::vector<QImage> made;
    for (benchmark::IterationCount i = 0; i < state.max_iterations; ++i)
        made.push_back(image.copy());
    return made;
}

void ourPass(benchmark::State& state, const corpus::Picture& picture, bool careful)
{
    ourText(picture.image.copy(), careful); // the workers make their engines once
    const std::vector<QImage> images = copies(picture.image, state);
    QString text;
    size_t next = 0;
    const double before = ombrel::bench::processCpuMs();
    for (auto _ : state)
        text = ourText(images[next++], careful);
    state.counters["accuracy"] = corpus::wordAccuracy(picture.text, text);
    state.counters["cpu_ms"]
        = (ombrel::bench::processCpuMs() - before) / double(state.iterations());
}

// A page's reading as the editor makes it: the quick pass, then the careful one of the same
// picture. The time is until the careful lines; "careful_ms" is the careful pass alone.
void pageReading(benchmark::State& state, const corpus::Picture& picture)
{
    ourText(picture.image.copy(), false);
    const std::vector<QImage> images = copies(picture.image, state);
    QString text;
    size_t next = 0;
    double careful = 0;
    for (auto _ : state) {
        const QImage& image = images[next++];
        ourText(image, false);
        QElapsedTimer clock;
        clock.start();
        text = ourText(image, true);
        careful += double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["accuracy"] = corpus::wordAccuracy(picture.text, text);
    state.counters["careful_ms"] = careful / double(state.iterations());
}

// Rows where the picture is one shade from edge to edge.
std::vector<bool> blankRows(const QImage& image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<bool> blank(size_t(grey.height()));
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        const auto [low, high] = std::minmax_element(line, line + grey.width());
        blank[size_t(y)] = *high - *low < 24;
    }
    return blank;
}

// The picture in `count` bands, cut through the blank rows nearest to equal parts.
std::vector<QImage> bands(const QImage& image, int count)
{
    const std::vector<bool> blank = blankRows(image);
    std::vector<QImage> parts;
    int top = 0;
    for (int i = 1; i <= count; ++i) {
        int cut = image.height() * i / count;
        if (i < count) {
            for (int d = 0; d < image.height() / count; ++d) {
                if (cut + d < image.height() && blank[size_t(cut + d)]) {
                    cut += d;
                    break;
                }
                if (cut - d > top && blank[size_t(cut - d)]) {
                    cut -= d;
                    break;
                }
            }
        }
        if (cut > top)
            parts.push_back(image.copy(0, top, image.width(), cut - top));
        top = cut;
    }
    return parts;
}

// The text the tesseract command line reads from each file, all run side by side.
std::optional<QString> commandLine(const QStringList& files)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    std::vector<std::unique_ptr<QProcess>> running;
    for (const QString& file : files) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral("tesseract"), {file, QStringLiteral("stdout")});
        running.push_back(std::move(process));
    }
    QString text;
    for (const auto& process : running) {
        if (!process->waitForFinished(-1) || process->exitCode() != 0)
            return std::nullopt;
        text += QString::fromUtf8(process->readAllStandardOutput()) + QLatin1Char('\n');
    }
    return text;
}

void commandLinePass(benchmark::State& state, const corpus::Picture& picture, int bandCount)
{
    QTemporaryDir folder;
    QStringList files;
    int n = 0;
    for (const QImage& band : bands(picture.image, bandCount)) {
        files.append(folder.filePath(QStringLiteral("band%1.png").arg(n++)));
        band.save(files.back());
    }
    std::optional<QString> text;
    const double before = ombrel::bench::childrenCpuMs();
    for (auto _ : state) {
        text = commandLine(files);
        if (!text) {
            state.SkipWithError("the tesseract command did not run");
            return;
        }
    }
    state.counters["accuracy"] = corpus::wordAccuracy(picture.text, *text);
    state.counters["cpu_ms"]
        = (ombrel::bench::childrenCpuMs() - before) / double(state.iterations());
}

// A page of 100 lines read with lines handed over band by band: how long until the first lines,
// until the line in the middle and until the last arrive.
void BM_FirstLinesOfALongPage(benchmark::State& state)
{
    const corpus::Picture page = corpus::longPage(100);
    ourText(page.image, false);
    double first = 0, middle = 0, last = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        first = middle = -1;
        ombrel::TextFinder::read(page.image, false, ombrel::TextFinder::Stopped(),
            [&](const std::vector<ombrel::TextFinder::Line>& lines) {
                const double now = double(clock.nsecsElapsed()) / 1e6;
                if (first < 0 && !lines.empty())
                    first = now;
                for (const auto& line : lines) {
                    if (middle < 0 && line.text.startsWith(QStringLiteral("Line 50 ")))
                        middle = now;
                }
            });
        last = double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["first_ms"] = first;
    state.counters["line50_ms"] = middle;
    state.counters["all_ms"] = last;
}

} // namespace

int main(int argc, char** argv)
{
    // Settings the benchmark changes go to a folder of its own, never the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Every pass here is one a person waits on, as Copy Text's: it reads with every worker.
    const ombrel::TextRecognizer::Waiting waited;
    for (const corpus::Picture& picture : pictures()) {
        const std::string name = picture.name.toStdString();
        const int repeats = picture.image.height() > 600 ? 3 : 5;
        benchmark::RegisterBenchmark(("quick/" + name).c_str(),
            [&picture](benchmark::State& state) { ourPass(state, picture, false); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(repeats);
        benchmark::RegisterBenchmark(("careful/" + name).c_str(),
            [&picture](benchmark::State& state) { ourPass(state, picture, true); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(repeats);
        benchmark::RegisterBenchmark(("quick_then_careful/" + name).c_str(),
            [&picture](benchmark::State& state) { pageReading(state, picture); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(repeats);
        benchmark::RegisterBenchmark(("tesseract/" + name).c_str(),
            [&picture](benchmark::State& state) { commandLinePass(state, picture, 1); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(repeats);
        benchmark::RegisterBenchmark(("tesseract_4_bands/" + name).c_str(),
            [&picture](benchmark::State& state) { commandLinePass(state, picture, 4); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(repeats);
    }
    benchmark::RegisterBenchmark("first_lines/100 lines", BM_FirstLinesOfALongPage)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
