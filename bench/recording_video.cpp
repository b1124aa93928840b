// What saving edited videos costs, beside FFmpeg's own command line doing the same work.
//
// GIF: one 10 s 1280 x 720 screen clip (three seconds still, three of scrolling, four of a
// pointer moving over the page), made into a 720-wide GIF at 10 pictures a second by our export
// with each dithering, and by `ffmpeg` with palettegen (stats_mode=diff) and paletteuse. Counters:
// seconds of work, the file's size in kB, pictures in the file (repeats merged), and its SSIM
// against the source pictures scaled the same way (1 is identical; see `ssim`).
//
// Rendering: 60 s of 1920 x 1080 with a crop, a text note and captions, by our renderer and by
// `ffmpeg` with crop and drawtext, both libx264 "veryfast" at CRF 18 with the sound copied.
// Counters: seconds of work and the peak memory of the process that did it (each runs in a
// process of its own, measured by wait4).
//
// Every benchmark runs once (the figures are whole-file measurements, not loops).
#include "platform/GifWriter.h"
#include "platform/Movie.h"
#include "recording/GifExport.h"
#include "recording/VideoRenderer.h"
#include "support/BenchMain.h"
#include "support/ScreenPicture.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

using namespace ombrel;

namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    if (qEnvironmentVariableIsSet("OMBREL_BENCH_KEEP")) {
        dir.setAutoRemove(false);
        fprintf(stderr, "files in %s\n", qPrintable(dir.path()));
    }
    return dir;
}

QString file(const QString& name)
{
    return folder().filePath(name);
}

// The 10 s screen clip, made once.
const QString& screenClip()
{
    static const QString path = [] {
        const QString clip = file(QStringLiteral("screen.mp4"));
        const QImage screen
            = bench::screenPicture(QStringLiteral("Settings and the text of a page, %1 high"));
        MovieSettings settings;
        settings.path = clip;
        settings.size = QSize(1280, 720);
        settings.start = 0;
        settings.quality = 18;
        auto writer = MovieWriter::open(settings, nullptr);
        for (int n = 0; n < 300; ++n) {
            const int scroll = n < 90 ? 0 : std::min(n - 90, 90) * 8;
            QImage picture
                = screen.copy(0, scroll, 1280, 720).convertToFormat(QImage::Format_RGB32);
            if (n >= 180) {
                QPainter painter(&picture);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setBrush(Qt::black);
                painter.setPen(QPen(Qt::white, 2));
                const QPointF tip(200 + (n - 180) * 6, 200 + (n - 180) * 2);
                painter.drawPolygon(QPolygonF(
                    {tip, tip + QPointF(0, 22), tip + QPointF(6, 17), tip + QPointF(12, 26),
                        tip + QPointF(15, 24), tip + QPointF(10, 15), tip + QPointF(17, 15)}));
            }
            writer->addFrame(picture, qint64(n) * 1000000 / 30);
        }
        writer->finish();
        return clip;
    }();
    return path;
}

// The 60 s 1920 x 1080 clip with sound, made once by FFmpeg (quickly, not measured).
const QString& longClip()
{
    static const QString path = [] {
        const QString clip = file(QStringLiteral("long.mp4"));
        QProcess::execute(QStringLiteral("ffmpeg"),
            {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                "testsrc2=size=1920x1080:rate=30", "-f", "lavfi", "-i", "sine=frequency=300", "-t",
                "60", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
                "aac", "-shortest", clip});
        return clip;
    }();
    return path;
}

// SSIM of a GIF against the clip at 720 wide. `sampled`: each at 10 pictures a second as
// FFmpeg's fps filter picks them (its own GIF took its pictures the same way, so the figure
// favours it); otherwise as shown: the GIF held over 30 pictures a second against every picture
// of the clip, which judges both GIFs by what a viewer sees.
double ssim(const QString& gif, bool sampled)
{
    const QString graph = sampled
        ? QStringLiteral("[0]fps=10,format=rgb24[g];[1]fps=10,scale=720:-1:flags=area,"
                         "format=rgb24[r];[g][r]ssim")
        : QStringLiteral("[0]fps=30,format=rgb24[g];[1]scale=720:-1:flags=area,format=rgb24[r];"
                         "[g][r]ssim");
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
        {"-nostdin", "-i", gif, "-i", screenClip(), "-lavfi", graph, "-f", "null", "-"});
    process.waitForFinished(-1);
    const QString log = QString::fromUtf8(process.readAllStandardError());
    const auto match = QRegularExpression(QStringLiteral("All:([0-9.]+)")).match(log);
    return match.hasMatch() ? match.captured(1).toDouble() : 0;
}

int pictures(const QString& gif)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
        {"-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
            "stream=nb_read_frames", "-of", "csv=p=0", gif});
    process.waitForFinished(-1);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed().toInt();
}

void report(benchmark::State& state, double seconds, const QString& gif)
{
    state.SetIterationTime(seconds);
    state.counters["seconds"] = seconds;
    state.counters["kB"] = double(QFileInfo(gif).size()) / 1024;
    state.counters["pictures"] = pictures(gif);
    state.counters["ssim_sampled"] = ssim(gif, true);
    state.counters["ssim_shown"] = ssim(gif, false);
}

// Runs a program to its end; its wall time in seconds and its peak memory in MB.
std::pair<double, double> measure(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const qint64 start = MediaClock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return {0, 0};
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    return {double(MediaClock::now() - start) / 1e6, double(usage.ru_maxrss) / 1024};
}

const char* dithers[] = {"bayer:5", "bayer:3", "none", "sierra2_4a", "floyd_steinberg"};

void BM_GifOurs(benchmark::State& state)
{
    const QString clip = screenClip();
    const QString dither = QString::fromLatin1(dithers[state.range(0)]);
    state.SetLabel(dither.toStdString());
    const QString gif = file(QStringLiteral("ours-%1.gif").arg(state.range(0)));
    for (auto _ : state) {
        const qint64 start = MediaClock::now();
        const auto problem = GifExport::write(clip, gif, {}, nullptr, dither);
        if (problem) {
            state.SkipWithError(problem->toUtf8().constData());
            return;
        }
        report(state, double(MediaClock::now() - start) / 1e6, gif);
    }
}

void BM_GifFfmpeg(benchmark::State& state)
{
    const QString clip = screenClip();
    const QString gif = file(QStringLiteral("ffmpeg.gif"));
    for (auto _ : state) {
        const auto [seconds, memory] = measure(
            {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", clip.toStdString(), "-vf",
                "fps=10,scale=720:-1:flags=lanczos,split[a][b];[a]palettegen=stats_mode=diff[p];"
                "[b][p]paletteuse=dither=bayer:bayer_scale=5:diff_mode=rectangle",
                gif.toStdString()});
        report(state, seconds, gif);
        state.counters["peak_MB"] = memory;
    }
}

void BM_RenderOurs(benchmark::State& state)
{
    const QString clip = longClip();
    const QString self = QCoreApplication::applicationFilePath();
    for (auto _ : state) {
        const auto [seconds, memory] = measure({self.toStdString(), "--render", clip.toStdString(),
            file(QStringLiteral("ours.mp4")).toStdString()});
        state.SetIterationTime(seconds);
        state.counters["seconds"] = seconds;
        state.counters["peak_MB"] = memory;
    }
}

void BM_RenderFfmpeg(benchmark::State& state)
{
    const QString clip = longClip();
    for (auto _ : state) {
        const auto [seconds, memory] = measure(
            {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", clip.toStdString(), "-vf",
                "crop=1536:864:192:108,"
                "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:"
                "text='Open the menu':x=100:y=80:fontsize=40:fontcolor=white:box=1:"
                "boxcolor=0x0F1A3D@0.92:boxborderw=24:enable='lt(t,20)',"
                "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:"
                "text='Every caption of this video sits here':x=(w-tw)/2:y=h-th-40:fontsize=45:"
                "fontcolor=white:box=1:boxcolor=black@0.82:boxborderw=20",
                "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p",
                "-c:a", "copy", file(QStringLiteral("ffmpeg.mp4")).toStdString()});
        state.SetIterationTime(seconds);
        state.counters["seconds"] = seconds;
        state.counters["peak_MB"] = memory;
    }
}

// The edit the renderer benchmark burns in: a crop, a note and a caption every two seconds.
VideoEdit benchEdit()
{
    VideoEdit edit;
    edit.crop = QRectF(0.1, 0.1, 0.8, 0.8);
    VideoEdit::TextNote note;
    note.time = 0;
    note.duration = 20;
    note.x = 0.15;
    note.y = 0.15;
    note.text = QStringLiteral("Open the menu");
    edit.notes = {note};
    for (int i = 0; i < 30; ++i)
        edit.captions.push_back(
            {i * 2.0, 2.0, QStringLiteral("Every caption of this video sits here %1").arg(i)});
    return edit;
}

} // namespace

BENCHMARK(BM_GifOurs)
    ->DenseRange(0, 4)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderOurs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The GIF's child: writes the GIF of a movie and ends (a GIF needs nothing of the screen).
    if (argc == 4 && std::string(argv[1]) == "--gif") {
        QCoreApplication app(argc, argv);
        return GifExport::write(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]))
            ? 1
            : 0;
    }
    // The renderer's child: renders the benchmark's edit and ends.
    if (argc == 4 && std::string(argv[1]) == "--render") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return VideoRenderer::render(
                   benchEdit(), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]))
            ? 1
            : 0;
    }
    return bench::runBenchmarks<QGuiApplication>(argc, argv);
}
