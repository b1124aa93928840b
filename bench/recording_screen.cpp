// What recording the screen costs, on a 1920 x 1080 X display (scripts/virtual-display gives
// one) with a moving picture on it, drawn by a second process so nothing of it is ours.
//
// The benchmarks time one picture of a recording: composed on the server without this
// process's windows (what the recorder does), against one plain shared-memory GetImage of the
// screen; `server_ms` is the X server's own CPU for it, read from /proc.
//
// With --compare, it then records 20 s at 30 pictures a second twice, through the recorder (in
// a child process of its own) and through `ffmpeg -f x11grab` with the same encoder settings
// (libx264 veryfast, CRF 23, a key frame every 2 s, yuv420p, the same thread count), first with all
// cores and then pinned to two (as taskset does), and prints one table per core count: CPU per
// second, the file's size, 1/30 s slots that got no new picture (a picture repeated), gaps over 50
// ms between captured pictures, the longest stall, and peak memory, each row with the machine's
// load average when it started. Capture times are read back from each file (ffmpeg keeps them
// with -fps_mode passthrough; the recorder always does).
//
// With --minutes N, it records N minutes through the recorder alone and prints the recorder's
// resident memory (VmRSS) every 10 s, then the first, highest and last of them: memory must stay
// flat however long the recording.
#include "platform/Movie.h"
#include "platform/ScreenComposer.h"
#include "platform/ScreenSourceX11.h"
#include "recording/ScreenRecorder.h"
#include "support/BenchMain.h"
#include "support/ProcessTime.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace ombrel;

namespace {

constexpr int recordSeconds = 20;
constexpr int rate = 30;

// The X server's CPU so far, in milliseconds (its process is the peer of our connection).
double serverCpuMs()
{
    static const qint64 pid = [] {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        ucred peer {};
        socklen_t length = sizeof peer;
        const bool known = !xcb_connection_has_error(connection)
            && getsockopt(
                   xcb_get_file_descriptor(connection), SOL_SOCKET, SO_PEERCRED, &peer, &length)
                == 0;
        xcb_disconnect(connection);
        return known ? qint64(peer.pid) : qint64(0);
    }();
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000
        / double(sysconf(_SC_CLK_TCK));
}

QRect screenRect()
{
    const auto content = ScreenSource::current().shareableContent();
    return content && !content->displays.empty() ? content->displays.front().frame : QRect();
}

void BM_ComposedPicture1080p(benchmark::State& state)
{
    const std::unique_ptr<ScreenComposer> composer = ScreenComposer::open(true);
    const QRect area = screenRect();
    if (!composer || area.isEmpty()) {
        state.SkipWithError("no composer on this display");
        return;
    }
    // One of our own windows over the screen, as a recording has its buttons.
    QWidget own;
    own.setGeometry(200, 200, 300, 200);
    own.show();
    QCoreApplication::processEvents();
    const double server = serverCpuMs();
    for (auto _ : state) {
        const QImage picture = composer->grab(area);
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.counters["server_ms"] = (serverCpuMs() - server) / double(state.iterations());
}

void BM_PlainScreenPicture1080p(benchmark::State& state)
{
    auto* source = dynamic_cast<X11ScreenSource*>(&ScreenSource::current());
    const QRect area = screenRect();
    if (!source || area.isEmpty()) {
        state.SkipWithError("no X display");
        return;
    }
    const double server = serverCpuMs();
    for (auto _ : state) {
        const QImage picture = source->getImage(0, area);
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.counters["server_ms"] = (serverCpuMs() - server) / double(state.iterations());
}

BENCHMARK(BM_ComposedPicture1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_PlainScreenPicture1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The moving picture: lines of text scrolling and a box crossing the screen, 60 times a second.
int runMover()
{
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 1920, 1080);
    int step = 0;
    struct Painter : QObject {
        QWidget* window;
        int* step;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() != QEvent::Paint)
                return false;
            QPainter p(window);
            p.fillRect(window->rect(), QColor(245, 245, 240));
            p.setPen(QColor(40, 40, 40));
            for (int line = 0; line < 60; ++line) {
                const int y = (line * 24 - *step * 3) % 1440;
                p.drawText(40, y,
                    QStringLiteral("Line %1 of a page that scrolls while it is recorded")
                        .arg(line + *step / 8));
            }
            p.fillRect((*step * 7) % 1920, 500, 240, 160, QColor(30, 110, 220));
            return true;
        }
    } painter;
    painter.window = &window;
    painter.step = &step;
    window.installEventFilter(&painter);
    window.show();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++step;
        window.update();
    });
    timer.start(16);
    return qApp->exec();
}

// Records the screen for `seconds` into `out` through the recorder, as the program does.
int runRecorder(const QString& out, int seconds)
{
    ScreenRecorder::World world;
    world.fileIntoLibrary = [out](const QString& temporary, QString*) -> std::optional<QString> {
        QFile::remove(out);
        if (!QFile::rename(temporary, out))
            return std::nullopt;
        return out;
    };
    ScreenRecorder recorder(world);
    int status = 1;
    recorder.onFinish = [&](const ScreenRecorder::Outcome& outcome) {
        if (!outcome.file)
            std::fprintf(stderr, "recording failed: %s\n", qPrintable(outcome.error));
        std::fprintf(stderr, "recorder: %lld pictures taken, %lld slots passed, %lld dropped\n",
            recorder.framesTaken(), recorder.slotsSkipped(), recorder.framesDropped());
        status = outcome.file ? 0 : 1;
        qApp->quit();
    };
    ScreenRecorder::Target target;
    const auto content = ScreenSource::current().shareableContent();
    if (!content || content->displays.empty())
        return 1;
    target.display = content->displays.front();
    [&]() -> QCoro::Task<void> {
        const auto failure = co_await recorder.start(target);
        if (failure) {
            std::fprintf(stderr, "recording did not start: %s\n", qPrintable(*failure));
            qApp->exit(1);
            co_return;
        }
        QTimer::singleShot(seconds * 1000, &recorder, [&] { recorder.stop(); });
    }();
    const int exitCode = qApp->exec();
    return exitCode != 0 ? exitCode : status;
}

// The load average over the last minute, as uptime gives it.
double loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    if (!load.open(QIODevice::ReadOnly))
        return 0;
    return load.readAll().split(' ').value(0).toDouble();
}

struct Run {
    std::string name;
    double load = 0;
    double cpuCores = 0; // CPU seconds per second
    double megabytes = 0;
    int frames = 0;
    int repeated = 0;
    int gaps = 0;
    double longestStall = 0;
    double peakMegabytes = 0;
    bool ok = false;
};

// Runs `argv` pinned to the first `cores` cores, waits for it, and fills in its CPU and memory.
bool runChild(const std::vector<std::string>& arguments, int cores, double wall, Run& run)
{
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    run.load = loadAverage();
    const pid_t pid = fork();
    if (pid == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int c = 0; c < cores; ++c)
            CPU_SET(c, &set);
        sched_setaffinity(0, sizeof set, &set);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return false;
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.cpuCores = cpu / wall;
    run.peakMegabytes = double(usage.ru_maxrss) / 1024;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What the file says of its capture times.
void readTimes(const QString& path, Run& run)
{
    run.megabytes = double(QFileInfo(path).size()) / 1e6;
    auto reader = MovieReader::open(path);
    if (!reader || reader->frameTimes().size() < 2)
        return;
    const std::vector<double>& times = reader->frameTimes();
    run.frames = int(times.size());
    const int expected = int(std::lround((times.back() - times.front()) * rate)) + 1;
    run.repeated = std::max(0, expected - run.frames);
    for (size_t i = 1; i < times.size(); ++i) {
        const double gap = times[i] - times[i - 1];
        run.gaps += gap > 0.050;
        run.longestStall = std::max(run.longestStall, gap);
    }
    run.ok = true;
}

void printTable(int cores, const std::vector<Run>& runs)
{
    std::printf("\n%d cores, 1920x1080 at %d fps for %d s:\n", cores, rate, recordSeconds);
    std::printf(
        "| recorder | load | CPU (cores) | file (MB) | pictures | repeated | gaps > 50 ms | "
        "longest gap (s) | peak memory (MB) |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const Run& r : runs) {
        if (!r.ok) {
            std::printf("| %s | %.1f | failed | | | | | | |\n", r.name.c_str(), r.load);
            continue;
        }
        std::printf("| %s | %.1f | %.2f | %.1f | %d | %d | %d | %.3f | %.0f |\n", r.name.c_str(),
            r.load, r.cpuCores, r.megabytes, r.frames, r.repeated, r.gaps, r.longestStall,
            r.peakMegabytes);
    }
    std::fflush(stdout);
}

int compare(const char* self)
{
    QTemporaryDir folder;
    const QRect area = screenRect();
    if (area.size() != QSize(1920, 1080))
        std::printf("note: the display is %dx%d, not 1920x1080\n", area.width(), area.height());
    // The mover runs beside both, unpinned.
    const pid_t mover = fork();
    if (mover == 0) {
        execl(self, self, "--mover", static_cast<char*>(nullptr));
        _exit(127);
    }
    sleep(2);
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average before: %s", load.readAll().constData());
    const std::string display = qgetenv("DISPLAY").toStdString();
    for (const int cores : {int(sysconf(_SC_NPROCESSORS_ONLN)), 2}) {
        const int threads = std::clamp(cores, 1, 4);
        std::vector<Run> runs;
        {
            Run ours {"ombrel-capture"};
            const QString out = folder.filePath(QStringLiteral("ours-%1.mp4").arg(cores));
            runChild({self, "--record", out.toStdString(), std::to_string(recordSeconds)}, cores,
                recordSeconds, ours);
            readTimes(out, ours);
            runs.push_back(ours);
        }
        {
            Run theirs {"ffmpeg x11grab"};
            const QString out = folder.filePath(QStringLiteral("ffmpeg-%1.mp4").arg(cores));
            runChild({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "x11grab",
                         "-framerate", std::to_string(rate), "-video_size",
                         std::to_string(area.width()) + "x" + std::to_string(area.height()), "-i",
                         display, "-t", std::to_string(recordSeconds), "-c:v", "libx264", "-preset",
                         "veryfast", "-crf", "23", "-g", "60", "-pix_fmt", "yuv420p", "-threads",
                         std::to_string(threads), "-fps_mode", "passthrough", "-movflags",
                         "+faststart", out.toStdString()},
                cores, recordSeconds, theirs);
            readTimes(out, theirs);
            runs.push_back(theirs);
        }
        printTable(cores, runs);
    }
    load.close();
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average after: %s", load.readAll().constData());
    kill(mover, SIGTERM);
    waitpid(mover, nullptr, 0);
    return 0;
}

int recordMinutes(const char* self, int minutes)
{
    QTemporaryDir folder;
    const pid_t mover = fork();
    if (mover == 0) {
        execl(self, self, "--mover", static_cast<char*>(nullptr));
        _exit(127);
    }
    sleep(2);
    const QString out = folder.filePath(QStringLiteral("long.mp4"));
    const std::string seconds = std::to_string(minutes * 60);
    const pid_t recorder = fork();
    if (recorder == 0) {
        execl(self, self, "--record", out.toLocal8Bit().constData(), seconds.c_str(),
            static_cast<char*>(nullptr));
        _exit(127);
    }
    std::printf("Recording %d minutes; the recorder's resident memory every 10 s:\n", minutes);
    std::printf("| time (s) | VmRSS (MB) | load |\n|---|---|---|\n");
    std::vector<double> samples;
    int status = 0;
    QElapsedTimer clock;
    clock.start();
    bool running = true;
    while (running) {
        for (int i = 0; i < 100 && running; ++i) {
            running = waitpid(recorder, &status, WNOHANG) != recorder;
            if (running)
                usleep(100000);
        }
        if (!running)
            break;
        const double resident = bench::residentMegabytes(recorder);
        if (resident <= 0)
            continue;
        samples.push_back(resident);
        std::printf(
            "| %.0f | %.1f | %.1f |\n", double(clock.elapsed()) / 1000, resident, loadAverage());
        std::fflush(stdout);
    }
    kill(mover, SIGTERM);
    waitpid(mover, nullptr, 0);
    Run run {"ombrel-capture"};
    readTimes(out, run);
    if (!samples.empty()) {
        std::printf("\nVmRSS: first %.1f MB, highest %.1f MB, last %.1f MB\n", samples.front(),
            *std::max_element(samples.begin(), samples.end()), samples.back());
    }
    std::printf("movie: %d pictures, %d repeated, %d gaps > 50 ms, longest gap %.3f s, %.1f MB\n",
        run.frames, run.repeated, run.gaps, run.longestStall, run.megabytes);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--mover") == 0) {
        QApplication app(argc, argv);
        return runMover();
    }
    if (argc >= 4 && std::strcmp(argv[1], "--record") == 0) {
        QApplication app(argc, argv);
        return runRecorder(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    }
    bool comparing = false;
    int minutes = 0;
    for (int i = 1; i < argc; ++i) {
        comparing = comparing || std::strcmp(argv[i], "--compare") == 0;
        if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc)
            minutes = std::max(1, std::atoi(argv[i + 1]));
    }
    if (minutes > 0 && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        QApplication app(argc, argv);
        return recordMinutes(argv[0], minutes);
    }
    if (!comparing)
        return bench::runOnDisplay("recording_screen", argc, argv, [] {});
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("recording_screen: no DISPLAY; start one with scripts/virtual-display.\n");
        return 0;
    }
    QApplication app(argc, argv);
    return compare(argv[0]);
}
