// What the zoomed demo costs. The plan: a synthetic hour (108,000 frames, 72,000 pointer samples,
// 600 clicks, a content map of 240 samples) built in one go. The render: a 1920 x 1080 screen-like
// movie with sound (its length in seconds is the first argument) zoomed through a plan that zooms
// in and out, or through ffmpeg's fixed view (second argument 1), beside ffmpeg cropping and
// scaling the same movie with the same encoder settings (libx264 "veryfast", CRF 18, sound copied).
// Counters: seconds of work, movie seconds per second of work, CPU per movie second, and the peak
// resident memory of each. `BM_ZoomSearchLook` weighs the encoder's quicker search.
#include "../tests/support/MovieOfPictures.h"
#include "platform/Memory.h"
#include "platform/Movie.h"
#include "recording/ContentMap.h"
#include "recording/DemoZoom.h"
#include "recording/ZoomPlan.h"
#include "support/BenchMain.h"
#include "support/ProcessTime.h"
#include "support/ScreenPicture.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <unistd.h>
#include <vector>

using namespace ombrel;

namespace {

ZoomPlan::PointerSample step(std::mt19937& random, ZoomPlan::PointerSample at)
{
    std::uniform_real_distribution<double> move(-0.02, 0.02);
    std::bernoulli_distribution rests(0.6);
    if (!rests(random)) {
        at.x = std::clamp(at.x + move(random), 0.0, 0.999);
        at.y = std::clamp(at.y + move(random), 0.0, 0.999);
    }
    return at;
}

void BM_ZoomPlanOneHour(benchmark::State& state)
{
    std::mt19937 random(7);
    std::vector<ZoomPlan::PointerSample> pointer;
    ZoomPlan::PointerSample at {0, 0.5, 0.5};
    for (int i = 0; i < 72000; ++i) {
        at = step(random, at);
        at.time = i * 0.05;
        pointer.push_back(at);
    }
    std::vector<ZoomPlan::Click> clicks;
    for (int i = 0; i < 600; ++i)
        clicks.push_back(
            {i * 6.0 + 1, pointer[size_t(i * 120 + 20)].x, pointer[size_t(i * 120 + 20)].y});
    std::vector<std::pair<double, ContentMap::Cells>> samples;
    std::bernoulli_distribution content(0.3);
    for (int k = 0; k < 240; ++k) {
        ContentMap::Cells cells {};
        for (int r = 5; r < 22; ++r) {
            for (int c = 4; c < 30; ++c)
                cells[size_t(r * ContentMap::columns + c)] = content(random);
        }
        samples.push_back({k * 15.0, cells});
    }
    const ContentMap map(samples);
    for (auto _ : state) {
        ZoomPlan plan(clicks, pointer, {}, 3600.0, &map);
        benchmark::DoNotOptimize(plan.frames.data());
    }
}

// A process's resident memory now ("VmRSS") or at its peak ("VmHWM"), in kilobytes.
long memoryKilobytes(const QString& process, const char* which)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(which))
            return line.mid(int(qstrlen(which))).trimmed().split(' ').front().toLong();
    }
    return -1;
}

// The CPU time a process has used (user and system), in milliseconds.
double cpuMilliseconds(const QString& process)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command's name, which ends with the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    const double ticks = double(fields[11].toLongLong() + fields[12].toLongLong());
    return ticks * 1000 / double(sysconf(_SC_CLK_TCK));
}

// The test movie: screen-like pictures that scroll, with a tone; made once per length.
QString sourceMovie(const QTemporaryDir& dir, int seconds)
{
    const QString path = dir.filePath(QStringLiteral("source-%1.mp4").arg(seconds));
    if (QFile::exists(path))
        return path;
    const QImage screen = bench::screenPicture(QStringLiteral("A line of recorded text, %1 high"));
    MovieSettings settings;
    settings.path = path;
    settings.size = QSize(1920, 1080);
    settings.sound = true;
    settings.start = 0;
    const auto problem = test::writeMovie(settings, seconds * 30,
        [&](int n) { return screen.copy(0, (n * 6) % (screen.height() - 1080), 1920, 1080); });
    return problem ? QString() : path;
}

// The plan of a demo of `seconds`: a click every 5 s, the pointer wandering between them.
ZoomPlan clickEveryFive(int seconds)
{
    std::mt19937 random(3);
    std::vector<ZoomPlan::PointerSample> pointer;
    ZoomPlan::PointerSample at {0, 0.4, 0.4};
    for (int i = 0; i < seconds * 20; ++i) {
        at = step(random, at);
        at.time = i * 0.05;
        pointer.push_back(at);
    }
    std::vector<ZoomPlan::Click> clicks;
    for (int s = 2; s < seconds; s += 5)
        clicks.push_back({double(s), pointer[size_t(s * 20)].x, pointer[size_t(s * 20)].y});
    return ZoomPlan(clicks, pointer, {}, double(seconds));
}

void BM_ZoomRender1080p(benchmark::State& state)
{
    static QTemporaryDir dir; // one source movie of each length for every case
    const int seconds = int(state.range(0));
    const QString source = sourceMovie(dir, seconds);
    if (source.isEmpty()) {
        state.SkipWithError("couldn't make the movie");
        return;
    }
    ZoomPlan plan = clickEveryFive(seconds);
    // Second argument 1: ffmpeg's own work, a fixed 1.8 times view at (400, 200) in every
    // picture (the view the command below cuts), without ripples.
    if (state.range(1) == 1) {
        plan.clicks.clear();
        plan.frames.assign(plan.frames.size(), {1.8, (400 + 1920 / 3.6) / 1920, 500.0 / 1080});
    }
    // The share of pictures that are scaled (the others pass as they are).
    qint64 scaled = 0;
    for (int n = 0; n < seconds * 30; ++n) {
        if (DemoZoom::viewPixels(plan, n / 30.0, QSize(1920, 1080)) != QRect(0, 0, 1920, 1080)
            || plan.ripple(n / 30.0, QSizeF(1920, 1080)))
            ++scaled;
    }
    state.counters["scaled_share"] = double(scaled) / (seconds * 30);
    // Forget the peak of making the source movie.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const long baseline = memoryKilobytes(QStringLiteral("self"), "VmRSS:");
    double wall = 0;
    double cpu = 0;
    for (auto _ : state) {
        const QString out = dir.filePath(QStringLiteral("zoomed.mp4"));
        const double cpuBefore = bench::processCpuMs();
        const qint64 before = MediaClock::now();
        if (auto problem = DemoZoom::apply(plan, source, out)) {
            state.SkipWithError(problem->toUtf8().constData());
            return;
        }
        wall += double(MediaClock::now() - before) / 1e6;
        cpu += bench::processCpuMs() - cpuBefore;
    }
    state.counters["ours_s"] = wall / double(state.iterations());
    state.counters["ours_movie_s_per_s"] = seconds / (wall / double(state.iterations()));
    state.counters["ours_cpu_ms_per_movie_s"] = cpu / double(state.iterations()) / seconds;
    // What the render added to the process at its peak.
    state.counters["ours_peak_MB"]
        = double(memoryKilobytes(QStringLiteral("self"), "VmHWM:") - baseline) / 1024;

    // ffmpeg: a fixed crop of the same size the plan zooms to, scaled back up, with the writer's
    // encoder settings (a key frame every 60 pictures included).
    QProcess ffmpeg;
    const qint64 before = MediaClock::now();
    ffmpeg.start(QStringLiteral("ffmpeg"),
        {"-v", "error", "-y", "-i", source, "-vf", "crop=1066:600:400:200,scale=1920:1080", "-c:v",
            "libx264", "-preset", "veryfast", "-crf", "18", "-g", "60", "-pix_fmt", "yuv420p",
            "-c:a", "copy", "-movflags", "+faststart", dir.filePath("ffmpeg.mp4")});
    // Its peak, read while it runs (a forked child's own count starts with this process's pages).
    long theirPeak = 0;
    double theirCpuMs = 0;
    while (!ffmpeg.waitForFinished(50)) {
        const QString id = QString::number(ffmpeg.processId());
        theirPeak = std::max(theirPeak, memoryKilobytes(id, "VmHWM:"));
        theirCpuMs = std::max(theirCpuMs, cpuMilliseconds(id));
    }
    const double theirs = double(MediaClock::now() - before) / 1e6;
    state.counters["ffmpeg_s"] = theirs;
    state.counters["ffmpeg_movie_s_per_s"] = seconds / theirs;
    state.counters["ffmpeg_peak_MB"] = double(theirPeak) / 1024;
    // Read every 50 ms, so up to that much of its last moments is not counted.
    state.counters["ffmpeg_cpu_ms_per_movie_s"] = theirCpuMs / seconds;
}

// The scaler, measured where it runs: 60 pictures zoomed 1.8 times and encoded (libx264
// "ultrafast", so that the encoder weighs little). The picture is read from a movie, as the
// render reads it. Argument 0: Qt's smooth transform scales the RGB view up to a full-size
// picture, which the writer then only converts to 4:2:0; 1: the RGB view is handed to the writer,
// whose swscale pass scales (bicubic) and converts in one go; 2: the same with the view growing by
// a pixel every picture, as while a zoom eases; 3: the view is cut out of the picture's 4:2:0
// planes and scaled (bicubic) into a 4:2:0 picture the encoder takes as it is (what DemoZoom
// does); 4: the same, growing by a pixel every picture.
void BM_ZoomScaler(benchmark::State& state)
{
    QTemporaryDir dir;
    MovieSettings settings;
    settings.path = dir.filePath(QStringLiteral("screen.mp4"));
    settings.size = QSize(1920, 1080);
    settings.start = 0;
    settings.quality = 0; // without loss
    {
        auto writer = MovieWriter::open(settings, nullptr);
        writer->addFrame(
            bench::screenPicture(QStringLiteral("A line of recorded text, %1 high")), 0);
        writer->finish();
    }
    auto reader = MovieReader::open(settings.path);
    const QImage screen = reader->frame(0)->image;
    const MoviePicture planes = *reader->picture(0);
    ZoomPlan plan;
    plan.frames = {{1.8, 0.4, 0.45}};
    const QRect whole = DemoZoom::viewPixels(plan, 0, screen.size());
    settings.quality = 18;
    settings.preset = QStringLiteral("ultrafast");
    settings.path = dir.filePath(QStringLiteral("scaled.mp4"));
    MovieScaler scaler;
    double wall = 0;
    double cpu = 0;
    for (auto _ : state) {
        const qint64 before = MediaClock::now();
        const double cpuBefore = bench::processCpuMs();
        auto writer = MovieWriter::open(settings, nullptr);
        for (int n = 0; n < 60; ++n) {
            const qint64 time = qint64(n) * 1000000 / 30;
            const QRect growing = whole.adjusted(0, 0, n, n);
            switch (state.range(0)) {
            case 0:
                writer->addFrame(screen.copy(whole).scaled(screen.size(), Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation),
                    time);
                break;
            case 1:
            case 2: {
                const QRect view = state.range(0) == 1 ? whole : growing;
                const QImage part(
                    screen.constBits() + view.y() * screen.bytesPerLine() + view.x() * 4,
                    view.width(), view.height(), screen.bytesPerLine(), QImage::Format_RGB32);
                writer->addFrame(part, time);
                break;
            }
            default:
                writer->addPicture(*scaler.view(planes, state.range(0) == 3 ? whole : growing,
                                       writer->size(), std::nullopt),
                    time);
            }
        }
        writer->finish();
        wall += double(MediaClock::now() - before) / 1e6;
        cpu += bench::processCpuMs() - cpuBefore;
    }
    state.counters["ms_per_picture"] = wall / double(state.iterations()) / 60 * 1000;
    // Of every thread, the encoder's included: the figure that doesn't depend on the load.
    state.counters["cpu_ms_per_picture"] = cpu / double(state.iterations()) / 60;
}

// What the quicker search costs the look and saves the encoder: the views of a zoom plan over
// a screen-like movie (argument: seconds) coded as the render codes them, once losslessly for
// reference, once with x264's own search and once with `MovieSettings::quickSearch`, one encoding
// thread each. Counters: the CPU of each coding (reading and scaling included, the same for
// both), the file sizes, and ffmpeg's SSIM of each against the lossless one.
void BM_ZoomSearchLook(benchmark::State& state)
{
    static QTemporaryDir dir;
    const int seconds = int(state.range(0));
    const QString source = sourceMovie(dir, seconds);
    if (source.isEmpty()) {
        state.SkipWithError("couldn't make the movie");
        return;
    }
    const ZoomPlan plan = clickEveryFive(seconds);
    const auto code = [&](const QString& name, int quality, bool quick, double* cpuMs) {
        const double cpuBefore = bench::processCpuMs();
        auto reader = MovieReader::open(source);
        MovieSettings settings;
        settings.path = dir.filePath(name);
        settings.size = reader->size();
        settings.start = 0;
        settings.quality = quality;
        settings.threads = 1;
        settings.lookahead = 5;
        settings.lookaheadBuffer = 0;
        settings.quickSearch = quick;
        auto writer = MovieWriter::open(settings, nullptr);
        MovieScaler scaler;
        const QSize size = reader->size();
        for (qint64 n = 0; n < qint64(reader->frameTimes().size()); ++n) {
            auto picture = reader->picture(n);
            if (!picture)
                return QString();
            const QRect view = DemoZoom::viewPixels(plan, picture->time, size);
            if (view != QRect(QPoint(), size))
                picture = scaler.view(*picture, view, size, std::nullopt);
            if (!picture || writer->addPicture(*picture, qint64(std::llround(picture->time * 1e6))))
                return QString();
        }
        if (writer->finish())
            return QString();
        *cpuMs = bench::processCpuMs() - cpuBefore;
        return settings.path;
    };
    const auto ssim = [](const QString& movie, const QString& reference) {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
            {"-v", "info", "-nostats", "-i", movie, "-i", reference, "-lavfi", "ssim", "-f", "null",
                "-"});
        ffmpeg.waitForFinished(600000);
        const QString text = QString::fromUtf8(ffmpeg.readAllStandardError());
        const qsizetype at = text.lastIndexOf(QStringLiteral("All:"));
        return at < 0 ? 0.0 : text.mid(at + 4).section(' ', 0, 0).toDouble();
    };
    for (auto _ : state) {
        double lossless = 0;
        double standard = 0;
        double quick = 0;
        const QString reference = code(QStringLiteral("lossless.mp4"), 0, false, &lossless);
        const QString plain = code(QStringLiteral("standard.mp4"), 18, false, &standard);
        const QString quicker = code(QStringLiteral("quick.mp4"), 18, true, &quick);
        if (reference.isEmpty() || plain.isEmpty() || quicker.isEmpty()) {
            state.SkipWithError("couldn't code the views");
            return;
        }
        state.counters["standard_cpu_s"] = standard / 1000;
        state.counters["quick_cpu_s"] = quick / 1000;
        state.counters["standard_MB"] = double(QFileInfo(plain).size()) / 1e6;
        state.counters["quick_MB"] = double(QFileInfo(quicker).size()) / 1e6;
        state.counters["standard_ssim"] = ssim(plain, reference);
        state.counters["quick_ssim"] = ssim(quicker, reference);
    }
}

} // namespace

BENCHMARK(BM_ZoomScaler)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_ZoomSearchLook)->Arg(20)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ZoomPlanOneHour)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ZoomRender1080p)
    ->Args({10, 0})
    ->Args({60, 0})
    ->Args({60, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

int main(int argc, char** argv)
{
    // The allocator as the program sets it up: its large blocks mapped apart cost what the
    // program's render costs.
    Memory::limitArenas();
    return bench::runBenchmarks<QGuiApplication>(argc, argv);
}
