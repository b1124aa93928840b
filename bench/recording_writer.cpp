// What writing a screen recording costs: 1920 x 1080 screen-like pictures that scroll, encoded
// through the program's movie writer (libx264 "veryfast", 4:2:0, MP4) as a recording takes them,
// 30 a second, stamped on the media clock. Counters: CPU of every thread per second of movie
// (1000 is one core kept busy), how many seconds of movie a second of work makes (above 1 keeps
// up with recording), and the file's size per second of movie. The argument is the encoder's
// thread count (0: its own choice).
#include "platform/Movie.h"
#include "support/BenchMain.h"
#include "support/ProcessTime.h"
#include "support/ScreenPicture.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <vector>

using namespace ombrel;

namespace {

constexpr int rate = 30;
constexpr int seconds = 4;

// One second of pictures: the screen scrolls by 6 rows a picture.
const std::vector<QImage>& pictures()
{
    static const std::vector<QImage> made = [] {
        const QImage screen
            = bench::screenPicture(QStringLiteral("A line of recorded text, %1 high"));
        std::vector<QImage> list;
        for (int i = 0; i < rate; ++i)
            list.push_back(screen.copy(0, i * 6, 1920, 1080).convertToFormat(QImage::Format_RGB32));
        return list;
    }();
    return made;
}

void BM_WriteRecording1080p(benchmark::State& state)
{
    const auto& frames = pictures();
    QTemporaryDir dir;
    double cpu = 0;
    double wall = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        MovieSettings settings;
        settings.path = dir.filePath(QStringLiteral("bench.mp4"));
        QFile::remove(settings.path);
        settings.size = QSize(1920, 1080);
        settings.frameRate = rate;
        settings.threads = int(state.range(0));
        settings.start = 0;
        const double cpuBefore = bench::processCpuMs();
        const qint64 wallBefore = MediaClock::now();
        QString error;
        auto writer = MovieWriter::open(settings, &error);
        if (!writer) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        for (int n = 0; n < rate * seconds; ++n)
            writer->addFrame(frames[size_t(n % rate)], qint64(n) * 1000000 / rate);
        if (auto problem = writer->finish()) {
            state.SkipWithError(problem->toUtf8().constData());
            return;
        }
        cpu += bench::processCpuMs() - cpuBefore;
        wall += double(MediaClock::now() - wallBefore) / 1e6;
        bytes += QFileInfo(settings.path).size();
    }
    const double movieSeconds = double(state.iterations()) * seconds;
    state.counters["cpu_ms_per_movie_s"] = cpu / movieSeconds;
    state.counters["movie_s_per_s"] = movieSeconds / wall;
    state.counters["kB_per_movie_s"] = double(bytes) / 1024 / movieSeconds;
}

} // namespace

BENCHMARK(BM_WriteRecording1080p)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return bench::runBenchmarks<QGuiApplication>(argc, argv);
}
