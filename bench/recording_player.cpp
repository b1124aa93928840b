// What the video editor's player costs on a 10-minute 1920 x 1080 movie (made once by FFmpeg,
// not measured), beside FFmpeg decoding the same picture in the same run:
// - opening the movie until its first picture is ready to show (ours: `VideoPlayer::open` to
//   the first picture; FFmpeg: `ffmpeg` decoding the first picture to nothing, a process each;
//   and, for the record, `MovieReader`, which reads every packet for its index before it shows
//   anything, as the player once did);
// - one scrub step: an exact seek to a time spread over the movie and the picture painted
//   fitted into a 900 x 506 view (ours), against `ffmpeg -ss <t>` decoding that same picture.
// Each figure carries the load average seen when it was taken (the machine is shared).
#include "platform/Movie.h"
#include "recording/VideoPlayer.h"
#include "support/BenchMain.h"

#include <QFile>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cmath>
#include <functional>

using namespace ombrel;

namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

const QString& tenMinutes()
{
    static const QString path = [] {
        // A movie kept from an earlier run, to measure again without making it anew.
        const QString kept = qEnvironmentVariable("OMBREL_BENCH_MOVIE");
        if (!kept.isEmpty() && QFile::exists(kept))
            return kept;
        const QString clip = folder().filePath(QStringLiteral("ten.mp4"));
        QProcess::execute(QStringLiteral("ffmpeg"),
            {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                "testsrc2=size=1920x1080:rate=30", "-t", "600", "-c:v", "libx264", "-preset",
                "ultrafast", "-threads", "3", "-pix_fmt", "yuv420p", clip});
        return clip;
    }();
    return path;
}

// Runs the event loop until the player shows a picture of `time` (or any, without one). The
// loop sleeps until something arrives, as the program's does: spinning here would take a core
// from the decoding threads it waits for.
bool waitForPicture(VideoPlayer& player, std::optional<double> time)
{
    auto shows = [&] {
        return !player.picture().isNull()
            && (!time
                || (player.pictureTime() <= *time + 1e-6 && *time - player.pictureTime() < 0.05));
    };
    QElapsedTimer clock;
    clock.start();
    QTimer bound; // wakes the loop now and then, so the 30 s limit holds
    bound.start(100);
    while (!shows() && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return shows();
}

double ffmpegSeconds(const QStringList& arguments)
{
    QElapsedTimer clock;
    clock.start();
    QProcess::execute(QStringLiteral("ffmpeg"), arguments);
    return clock.nsecsElapsed() / 1e9;
}

// The one-minute load average, as `uptime` shows it.
std::string load()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return "load " + file.readAll().split(' ').value(0).toStdString();
}

double spread(int n)
{
    return std::fmod(n * 137.31, 599.0);
}

// Times opening the ten-minute clip through to its first picture with `firstPicture`, which
// says whether it got one; without, the run ends with an error.
void timeFirstPicture(
    benchmark::State& state, const std::function<bool(const QString& clip)>& firstPicture)
{
    const QString clip = tenMinutes();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!firstPicture(clip)) {
            state.SkipWithError("no picture");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    state.SetLabel(load());
}

void BM_PlayerOpenToFirstPicture(benchmark::State& state)
{
    timeFirstPicture(state, [](const QString& clip) {
        VideoPlayer player;
        player.open(clip);
        return waitForPicture(player, std::nullopt);
    });
}

void BM_IndexedReaderFirstPicture(benchmark::State& state)
{
    timeFirstPicture(state, [](const QString& clip) {
        auto reader = MovieReader::open(clip);
        return reader && reader->frame(0);
    });
}

void BM_MoviePicturesFirstPicture(benchmark::State& state)
{
    timeFirstPicture(state, [](const QString& clip) {
        auto pictures = MoviePictures::open(clip);
        return pictures && pictures->pictureAt(0);
    });
}

void BM_FfmpegFirstPicture(benchmark::State& state)
{
    const QString clip = tenMinutes();
    for (auto _ : state) {
        state.SetIterationTime(ffmpegSeconds({"-nostdin", "-loglevel", "error", "-threads", "1",
            "-i", clip, "-frames:v", "1", "-f", "null", "-"}));
    }
    state.SetLabel(load());
}

void BM_PlayerScrubStep(benchmark::State& state)
{
    const QString clip = tenMinutes();
    VideoPlayer player;
    player.open(clip);
    waitForPicture(player, std::nullopt);
    QImage view(900, 506, QImage::Format_RGB32);
    int n = 0;
    for (auto _ : state) {
        const double t = spread(++n);
        QElapsedTimer clock;
        clock.start();
        player.seek(t);
        if (!waitForPicture(player, t)) {
            const std::string shown = "no picture of " + std::to_string(t) + " s; "
                + std::to_string(player.pictureTime()) + " s of "
                + std::to_string(player.duration()) + " s shows";
            state.SkipWithError(shown.c_str());
            return;
        }
        QPainter painter(&view);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(
            VideoPlayer::fitted(player.picture().size(), QRectF(view.rect())), player.picture());
        painter.end();
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    state.SetLabel(load());
}

void BM_FfmpegSeekedPicture(benchmark::State& state)
{
    const QString clip = tenMinutes();
    int n = 0;
    for (auto _ : state) {
        const double t = spread(++n);
        state.SetIterationTime(ffmpegSeconds({"-nostdin", "-loglevel", "error", "-threads", "1",
            "-ss", QString::number(t, 'f', 3), "-i", clip, "-frames:v", "1", "-f", "null", "-"}));
    }
    state.SetLabel(load());
}

} // namespace

BENCHMARK(BM_PlayerOpenToFirstPicture)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexedReaderFirstPicture)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoviePicturesFirstPicture)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegFirstPicture)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayerScrubStep)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegSeekedPicture)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return ombrel::bench::runBenchmarks<QGuiApplication>(argc, argv);
}
