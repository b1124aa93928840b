// What saving edited videos costs, beside FFmpeg's own command line doing the same work, and
// what a long note costs the video editor's view.
//
// Every whole-file figure comes from a process of its own (ours is this program run again with
// `--gif` or `--render`), measured by GNU time: wall time (to a hundredth of a second), CPU time
// (user and system) and peak resident memory of the whole process; `load` is the load average
// when it started. Each runs
// once (they are whole-file measurements, not loops): run the file again for more samples.
//
// GIF: a 10 s 1280 x 720 screen clip (three seconds still, three of scrolling, four of a pointer
// moving over the page) and a 60 s 1920 x 1080 test pattern with sound, each made into a
// 720-wide GIF at 10 pictures a second by our export and by `ffmpeg` with the same settings
// (fps 10, the area filter down to 720 wide, palettegen stats_mode=diff, paletteuse without
// dithering and diff_mode=rectangle); also by `ffmpeg` with its usual Lanczos and Bayer
// dithering. Counters besides: the file's size in kB, pictures in the file (repeats merged), and
// its SSIM against the source pictures scaled the same way (1 is identical; see `ssim`).
// BM_GifDithering writes the screen clip with each dithering, in this process, for the choice.
//
// Rendering: 60 s of 1920 x 1080 with a crop, a text note and captions, by our renderer and by
// `ffmpeg` with crop and drawtext, both libx264 "veryfast" at CRF 18, a key picture every two
// seconds and the index first, with the sound copied.
//
// Long notes: the editor's view repainted with a 10,000-character note on the video, as it
// stands (BM_OverlayLongNote/0) and while its words change at every repaint, as when typing
// (BM_OverlayLongNote/1); milliseconds of the main thread a repaint.
#include "platform/GifWriter.h"
#include "platform/Movie.h"
#include "recording/GifExport.h"
#include "recording/VideoOverlayView.h"
#include "recording/VideoRenderer.h"
#include "support/BenchMain.h"
#include "support/ScreenPicture.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <spawn.h>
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

// SSIM of a GIF against `clip` at 720 wide. `sampled`: each at 10 pictures a second as
// FFmpeg's fps filter picks them (its own GIF took its pictures the same way, so the figure
// favours it); otherwise as shown: the GIF held over 30 pictures a second against every picture
// of the clip, which judges both GIFs by what a viewer sees.
double ssim(const QString& gif, const QString& clip, bool sampled)
{
    const QString graph = sampled
        ? QStringLiteral("[0]fps=10,format=rgb24[g];[1]fps=10,scale=720:-1:flags=area,"
                         "format=rgb24[r];[g][r]ssim")
        : QStringLiteral("[0]fps=30,format=rgb24[g];[1]fps=30,scale=720:-1:flags=area,"
                         "format=rgb24[r];[g][r]ssim");
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
        {"-nostdin", "-i", gif, "-i", clip, "-lavfi", graph, "-f", "null", "-"});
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

void reportGif(benchmark::State& state, const QString& gif, const QString& clip)
{
    state.counters["kB"] = double(QFileInfo(gif).size()) / 1024;
    state.counters["pictures"] = pictures(gif);
    state.counters["ssim_sampled"] = ssim(gif, clip, true);
    state.counters["ssim_shown"] = ssim(gif, clip, false);
}

double loadAverage()
{
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : 0;
}

// Runs a program to its end and reports its wall time, CPU time and peak memory, as GNU time
// measures them: a process started straight from this one would have this one's own peak
// counted as its own (the kernel carries the peak of the memory a process leaves at exec).
void measure(benchmark::State& state, const std::vector<std::string>& arguments)
{
    const std::string figures = file(QStringLiteral("time.txt")).toStdString();
    std::vector<std::string> timed {"/usr/bin/time", "-f", "%e %U %S %M", "-o", figures};
    timed.insert(timed.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (const std::string& a : timed)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    state.counters["load"] = loadAverage();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        state.SkipWithError("/usr/bin/time did not start (scripts/setup installs it)");
        return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    QFile measured(QString::fromStdString(figures));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !measured.open(QIODevice::ReadOnly)) {
        state.SkipWithError("the program failed");
        return;
    }
    const QStringList words = QString::fromUtf8(measured.readAll()).simplified().split(' ');
    if (words.size() < 4) {
        state.SkipWithError("no figures from /usr/bin/time");
        return;
    }
    const double seconds = words[0].toDouble();
    state.SetIterationTime(seconds);
    state.counters["seconds"] = seconds;
    state.counters["cpu_s"] = words[1].toDouble() + words[2].toDouble();
    state.counters["peak_MB"] = words[3].toDouble() / 1024;
}

const QString& clip(int which)
{
    return which == 0 ? screenClip() : longClip();
}

void BM_GifOurs(benchmark::State& state)
{
    const QString movie = clip(int(state.range(0)));
    const QString gif = file(QStringLiteral("ours-%1.gif").arg(state.range(0)));
    const QString self = QCoreApplication::applicationFilePath();
    for (auto _ : state)
        measure(state, {self.toStdString(), "--gif", movie.toStdString(), gif.toStdString()});
    reportGif(state, gif, movie);
}

// `range(1)`: 0 with our settings, 1 with FFmpeg's usual Lanczos scaling and Bayer dithering.
void BM_GifFfmpeg(benchmark::State& state)
{
    const QString movie = clip(int(state.range(0)));
    const QString gif
        = file(QStringLiteral("ffmpeg-%1-%2.gif").arg(state.range(0)).arg(state.range(1)));
    const std::string filters = state.range(1) == 0
        ? "fps=10,scale=720:-1:flags=area,split[a][b];[a]palettegen=stats_mode=diff[p];"
          "[b][p]paletteuse=dither=none:diff_mode=rectangle"
        : "fps=10,scale=720:-1:flags=lanczos,split[a][b];[a]palettegen=stats_mode=diff[p];"
          "[b][p]paletteuse=dither=bayer:bayer_scale=5:diff_mode=rectangle";
    state.SetLabel(state.range(1) == 0 ? "our settings" : "lanczos, bayer:5");
    for (auto _ : state) {
        measure(state,
            {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", movie.toStdString(), "-vf",
                filters, gif.toStdString()});
    }
    reportGif(state, gif, movie);
}

const char* dithers[] = {"bayer:5", "bayer:3", "none", "sierra2_4a", "floyd_steinberg"};

void BM_GifDithering(benchmark::State& state)
{
    const QString movie = screenClip();
    const QString dither = QString::fromLatin1(dithers[state.range(0)]);
    state.SetLabel(dither.toStdString());
    const QString gif = file(QStringLiteral("dither-%1.gif").arg(state.range(0)));
    for (auto _ : state) {
        const qint64 start = MediaClock::now();
        if (const auto problem = GifExport::write(movie, gif, {}, nullptr, dither)) {
            state.SkipWithError(problem->toUtf8().constData());
            return;
        }
        const double seconds = double(MediaClock::now() - start) / 1e6;
        state.SetIterationTime(seconds);
        state.counters["seconds"] = seconds;
    }
    reportGif(state, gif, movie);
}

void BM_RenderOurs(benchmark::State& state)
{
    const QString movie = longClip();
    const QString self = QCoreApplication::applicationFilePath();
    for (auto _ : state) {
        measure(state,
            {self.toStdString(), "--render", movie.toStdString(),
                file(QStringLiteral("ours.mp4")).toStdString()});
    }
}

void BM_RenderFfmpeg(benchmark::State& state)
{
    const QString movie = longClip();
    for (auto _ : state) {
        measure(state,
            {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", movie.toStdString(), "-vf",
                "crop=1536:864:192:108,"
                "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:"
                "text='Open the menu':x=100:y=80:fontsize=40:fontcolor=white:box=1:"
                "boxcolor=0x0F1A3D@0.92:boxborderw=24:enable='lt(t,20)',"
                "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:"
                "text='Every caption of this video sits here':x=(w-tw)/2:y=h-th-40:fontsize=45:"
                "fontcolor=white:box=1:boxcolor=black@0.82:boxborderw=20",
                "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p",
                // As our movies are written: a key picture every two seconds, the index first.
                "-g", "60", "-movflags", "+faststart", "-c:a", "copy",
                file(QStringLiteral("ffmpeg.mp4")).toStdString()});
    }
}

// A repaint of the editor's view over a 900 x 506 video with a 10,000-character note on it;
// with `range(0)` 1 the note's words change before every repaint, as they do while typing.
void BM_OverlayLongNote(benchmark::State& state)
{
    VideoOverlayView overlay;
    overlay.resize(980, 560);
    overlay.setVideoRect(QRectF(40, 27, 900, 506));
    VideoEdit edit;
    VideoEdit::TextNote note;
    note.x = 0.1;
    note.y = 0.1;
    note.duration = 10;
    while (note.text.size() < 10000)
        note.text += QStringLiteral("Watch the CPU column while the build runs. ");
    note.text.truncate(10000);
    edit.notes = {note};
    overlay.setEdit(edit);
    QImage screen(overlay.size(), QImage::Format_ARGB32_Premultiplied);
    int typed = 0;
    for (auto _ : state) {
        if (state.range(0) == 1) {
            edit.notes[0].text[typed++ % 10000] = QLatin1Char('x');
            overlay.setEdit(edit);
        }
        overlay.render(&screen);
    }
    state.SetLabel(state.range(0) == 1 ? "words changing" : "as it stands");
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
    ->DenseRange(0, 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifFfmpeg)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifDithering)
    ->DenseRange(0, 4)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderOurs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayLongNote)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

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
    return bench::runBenchmarks<QApplication>(argc, argv);
}
