// What recording the screen costs, on a 1920 x 1080 X display (scripts/virtual-display gives
// one, with or without --compositor) with a moving picture on it, drawn by a second process so
// nothing of it is ours.
//
// The benchmarks time one picture of a recording: composed on the server without this
// process's windows (what the recorder does), against one plain shared-memory GetImage of the
// screen; `server_ms` is the X server's own CPU for it, read from /proc.
//
// With --compare, the scene changes everywhere in every picture (a full-screen gradient that
// slides, lines of text that scroll and a box that crosses, 60 times a second), and the real
// program records it beside `ffmpeg -f x11grab` with the same encoder settings (libx264
// veryfast, CRF 23, a key frame every 2 s, yuv420p, the same thread count), 20 s each, taking
// turns: on every core this process may use and pinned to the last two of them (run it under
// `taskset -c` to keep it off cores that others measure on), each without and with four busy
// processes beside it (unpinned). The program runs as a returning user in folders of its own,
// without sound or zoom; its recording is started and stopped as a person does it (its record
// link, then "Record Whole Screen" from the menu by the keyboard), so its floating buttons, the
// stop button with its clock, the tag and the frame round the screen all show while it records.
// For each run it prints the load average at its start, the recorder's CPU and the X server's
// (both from /proc, utime + stime, over the recording; with a compositing manager its CPU counts
// with the server's, as it draws the screen in the server's stead), their sum, the file's size, the
// pictures and the 1/30 s slots that got no new picture, gaps over 50 ms and the longest, read back
// from each file (ffmpeg keeps capture times with -fps_mode passthrough; the program always does),
// and for the program the CPU it spent between Stop and the movie being filed; the CPU of both
// for each picture kept compares recorders that kept different numbers of pictures. A first
// line gives the X server's CPU for the scene alone. --runs N repeats the whole round N times
// and adds the medians, with their ranges.
//
// With --server-share, the X server's CPU (the same way) while the scene moves and pictures of
// the whole screen are taken 30 times a second, a plain shared-memory grab and the composer by
// turns: with nothing of this program's on the screen, with a window of its own, with the
// recording's frame round the screen too, and with that frame not cut to its ring.
//
// With --minutes N, it records N minutes through the recorder alone and prints the recorder's
// resident memory (VmRSS) every 10 s, then the first, highest and last of them: memory must stay
// flat however long the recording.
#include "platform/Compositor.h"
#include "platform/Movie.h"
#include "platform/ScreenComposer.h"
#include "platform/ScreenSourceX11.h"
#include "platform/X11Desktop.h"
#include "recording/RecordingControl.h"
#include "recording/RecordingFrame.h"
#include "recording/ScreenRecorder.h"
#include "settings/WhatsNew.h"
#include "support/BenchMain.h"
#include "support/PrivateHome.h"
#include "support/ProcessTime.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern char** environ;

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

constexpr int recordSeconds = 20;
constexpr int rate = 30;

// A process's CPU so far (every thread, utime + stime), in milliseconds, or with `mainThread`
// its main thread's alone; 0 when it is gone.
double cpuMsOf(qint64 pid, bool mainThread = false)
{
    QFile stat(mainThread ? QStringLiteral("/proc/%1/task/%1/stat").arg(pid)
                          : QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000
        / double(sysconf(_SC_CLK_TCK));
}

// The X server's process: the peer of a connection to it.
qint64 serverPid()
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
    return pid;
}

// The compositing manager's process, when one runs: the `_NET_WM_PID` of the window owning the
// screen's compositing selection (picom, xcompmgr and the desktops' own managers set it).
qint64 compositorPid()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    qint64 pid = 0;
    if (!xcb_connection_has_error(connection)) {
        const auto atom = [&](const char* name) {
            auto* reply = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
            const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
            return found;
        };
        auto* owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom("_NET_WM_CM_S0")), nullptr);
        if (owner && owner->owner != XCB_WINDOW_NONE) {
            auto* property = xcb_get_property_reply(connection,
                xcb_get_property(
                    connection, 0, owner->owner, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1),
                nullptr);
            if (property && xcb_get_property_value_length(property) >= 4)
                pid = *static_cast<const uint32_t*>(xcb_get_property_value(property));
            std::free(property);
        }
        std::free(owner);
    }
    xcb_disconnect(connection);
    return pid;
}

// What the display costs so far, in milliseconds: the X server's CPU and, where a compositing
// manager runs, its CPU too, as it draws the screen in the server's stead (every window that
// changes is composited by it again).
double serverCpuMs()
{
    static const qint64 compositor = compositorPid();
    return cpuMsOf(serverPid()) + (compositor > 0 ? cpuMsOf(compositor) : 0);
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

// The moving picture, different everywhere in every picture: a gradient sliding across the
// whole screen, lines of text scrolling over it and a box crossing it, 60 times a second.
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
            const double shift = *step * 9.0;
            QLinearGradient gradient(QPointF(shift, 0), QPointF(shift + 640, 360));
            gradient.setSpread(QGradient::RepeatSpread);
            gradient.setColorAt(0, QColor(40, 70, 150));
            gradient.setColorAt(0.5, QColor(235, 180, 80));
            gradient.setColorAt(1, QColor(40, 70, 150));
            p.fillRect(window->rect(), gradient);
            p.setPen(QColor(20, 20, 20));
            for (int line = 0; line < 60; ++line) {
                const int y = (line * 24 - *step * 3) % 1440;
                p.drawText(40 + (line % 7) * 60, y,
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
    int cores = 0;
    int busy = 0; // busy processes beside it
    double load = 0;
    double cpuCores = 0; // the recorder's CPU a second of recording
    double serverCores = 0; // the X server's, the same way
    double afterStop = -1; // the program's CPU seconds from Stop to the movie filed
    double megabytes = 0;
    int frames = 0;
    int repeated = 0;
    int gaps = 0;
    double longestStall = 0;
    double peakMegabytes = 0;
    bool ok = false;
};

// The cores this process may run on (as taskset started it), in order.
std::vector<int> allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &set))
                cores.push_back(c);
        }
    }
    return cores;
}

// Pins the calling process (and what it starts) to the last `cores` of the cores it may run on,
// as taskset does; never onto a core it was kept off.
void pinTo(int cores)
{
    const std::vector<int> allowed = allowedCores();
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i = std::max(0, int(allowed.size()) - cores); i < int(allowed.size()); ++i)
        CPU_SET(allowed[size_t(i)], &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Starts `arguments` pinned to `cores` cores, with `environment` (this one's when empty).
pid_t spawn(const std::vector<std::string>& arguments, int cores,
    const std::vector<std::string>& environment = {})
{
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        pinTo(cores);
        if (environment.empty())
            execvp(argv[0], argv.data());
        else
            execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Waits for `pid` to end within `timeout`; its exit status, or -1.
int waitExit(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

// Busy processes (each spinning on a core of its own choosing) while this lives.
class Busy {
public:
    explicit Busy(int count)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long spins = 0;
                for (;;)
                    spins = spins + 1;
            }
            m_pids.push_back(pid);
        }
    }
    ~Busy()
    {
        for (const pid_t pid : m_pids) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> m_pids;
};

// The program's windows on the root, as their frames there: those the window manager does not
// manage (menus, the frame round the screen), or with `managedToo` also the frames it put round
// the program's other windows.
std::vector<QRect> windowsOf(pid_t pid, bool managedToo = false)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    std::vector<QRect> found;
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return found;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* pidAtom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (tree && pidAtom) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* attributes = xcb_get_window_attributes_reply(
                c, xcb_get_window_attributes(c, children[i]), nullptr);
            auto* property = xcb_get_property_reply(c,
                xcb_get_property(c, 0, children[i], pidAtom->atom, XCB_ATOM_CARDINAL, 0, 1),
                nullptr);
            auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
            bool mine = property && xcb_get_property_value_length(property) >= 4
                && *static_cast<const uint32_t*>(xcb_get_property_value(property)) == uint32_t(pid);
            if (!mine && managedToo && attributes && !attributes->override_redirect) {
                // A frame: the client the window manager put in it says whose it is.
                auto* inside = xcb_query_tree_reply(c, xcb_query_tree(c, children[i]), nullptr);
                for (int j = 0; inside && j < xcb_query_tree_children_length(inside); ++j) {
                    auto* client = xcb_get_property_reply(c,
                        xcb_get_property(c, 0, xcb_query_tree_children(inside)[j], pidAtom->atom,
                            XCB_ATOM_CARDINAL, 0, 1),
                        nullptr);
                    mine = mine
                        || (client && xcb_get_property_value_length(client) >= 4
                            && *static_cast<const uint32_t*>(xcb_get_property_value(client))
                                == uint32_t(pid));
                    std::free(client);
                }
                std::free(inside);
            }
            if (attributes && geometry && mine && (managedToo || attributes->override_redirect)
                && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                found.emplace_back(geometry->x, geometry->y, geometry->width, geometry->height);
            std::free(attributes);
            std::free(property);
            std::free(geometry);
        }
    }
    std::free(tree);
    std::free(pidAtom);
    xcb_disconnect(c);
    return found;
}

// The built program in folders of its own, as a returning user who records without sound or
// zoom.
class Program {
public:
    Program()
    {
        const QString base = m_folder.path();
        for (char** entry = environ; *entry; ++entry) {
            const std::string text(*entry);
            const std::string name = text.substr(0, text.find('='));
            if (name != "QT_QPA_PLATFORM"
                && std::none_of(std::begin(bench::homePlaces), std::end(bench::homePlaces),
                    [&](const bench::HomePlace& place) { return name == place.variable; }))
                m_environment.push_back(text);
        }
        bench::makeHome(base, [this](const char* variable, const QString& path) {
            m_environment.push_back(std::string(variable) + "=" + path.toStdString());
        });
        QString newest;
        for (const ReleaseNotes& release : WhatsNew::bundled()) {
            if (newest.isEmpty() || WhatsNew::isNewer(release.version, newest))
                newest = release.version;
        }
        QDir().mkpath(base + QStringLiteral("/config/Ombrel"));
        QFile settings(base + QStringLiteral("/config/Ombrel/com.ombrel.capture.json"));
        if (settings.open(QIODevice::WriteOnly)) {
            settings.write(QJsonDocument(
                QJsonObject {{QStringLiteral("welcomeShown"), true},
                    {QStringLiteral("hasSeenHelp"), true}, {WhatsNew::seenVersionKey, newest},
                    {RecordingControl::withoutSoundKey, true},
                    {RecordingControl::withoutZoomKey,
                        true}}).toJson());
        }
        // OMBREL_BENCH_PROGRAM names another build of the program to measure, e.g. an older one.
        m_path = qEnvironmentVariable("OMBREL_BENCH_PROGRAM");
        if (m_path.isEmpty()) {
            m_path = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget())
                         .absolutePath()
                + QStringLiteral("/ombrel-capture");
        }
    }
    ~Program()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            if (waitExit(m_pid, 20s) < 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }
    }

    bool start(int cores)
    {
        m_cores = cores;
        m_pid = spawn({m_path.toStdString()}, cores, m_environment);
        X11Desktop* desktop = X11Desktop::instance();
        // Started once its floating buttons show.
        return desktop
            && waitFor(
                [&] {
                    for (const X11Desktop::Window& window : desktop->windows()) {
                        if (window.processID == m_pid
                            && window.title == QStringLiteral("Ombrel Capture"))
                            return true;
                    }
                    return false;
                },
                60s);
    }

    // The record link, given as another program gives it: a second start hands it over.
    bool sendRecordLink()
    {
        return waitExit(
                   spawn({m_path.toStdString(), "ombrel-capture://record"}, m_cores, m_environment),
                   30s)
            == 0;
    }

    QString movie() const
    {
        QDirIterator it(m_folder.path() + QStringLiteral("/home/Pictures"),
            {QStringLiteral("*.mp4")}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }

    pid_t pid() const { return m_pid; }

private:
    QTemporaryDir m_folder;
    QString m_path;
    std::vector<std::string> m_environment;
    pid_t m_pid = 0;
    int m_cores = 0;
};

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

// Starts the program's recording of the whole screen as a person does it: its record link,
// then "Record Whole Screen" from the menu by the keyboard. True once the frame round the
// screen shows.
bool startRecording(Program& program)
{
    X11Desktop* desktop = X11Desktop::instance();
    const QRect screen = screenRect();
    if (!program.sendRecordLink()) {
        std::fprintf(stderr, "the record link was not taken\n");
        return false;
    }
    const auto menuShows = [&] {
        for (const QRect& window : windowsOf(program.pid())) {
            if (window.width() > 60 && window.height() > 40 && window.size() != screen.size())
                return true;
        }
        return false;
    };
    const auto frameShows = [&] {
        const std::vector<QRect> windows = windowsOf(program.pid());
        return std::find(windows.begin(), windows.end(), screen) != windows.end();
    };
    if (!waitFor(menuShows, 15s)) {
        std::fprintf(stderr, "the recording menu never showed\n");
        return false;
    }
    // "Record Whole Screen" is its first item.
    std::this_thread::sleep_for(300ms);
    desktop->pressKey(0xff54, {}); // Down
    desktop->pressKey(0xff0d, {}); // Return
    if (!waitFor(frameShows, 15s)) {
        std::fprintf(stderr, "the recording never started\n");
        return false;
    }
    return true;
}

// The program records the whole screen for `recordSeconds`, started and stopped as a person
// does it.
Run recordThroughProgram(int cores, int busyCount)
{
    Run run {"ombrel-capture", cores, busyCount};
    Program program;
    if (!program.start(cores)) {
        std::fprintf(stderr, "the program's floating buttons never showed\n");
        return run;
    }
    // Settled, as a person would find it; the menu opens at the pointer.
    std::this_thread::sleep_for(1500ms);
    X11Desktop::instance()->movePointer(screenRect().center());
    const Busy busy(busyCount);
    run.load = loadAverage();
    if (!startRecording(program))
        return run;
    const double cpuBefore = cpuMsOf(program.pid());
    const double serverBefore = serverCpuMs();
    QElapsedTimer wall;
    wall.start();
    std::this_thread::sleep_for(std::chrono::seconds(recordSeconds));
    const double cpuAtStop = cpuMsOf(program.pid());
    const double serverAtStop = serverCpuMs();
    const double seconds = double(wall.elapsed()) / 1000;
    run.cpuCores = (cpuAtStop - cpuBefore) / 1000 / seconds;
    run.serverCores = (serverAtStop - serverBefore) / 1000 / seconds;
    program.sendRecordLink();
    QString movie;
    if (!waitFor([&] { return !(movie = program.movie()).isEmpty(); }, 120s)) {
        std::fprintf(stderr, "no movie was filed\n");
        return run;
    }
    run.afterStop = (cpuMsOf(program.pid()) - cpuAtStop) / 1000;
    run.peakMegabytes = bench::residentMegabytes(program.pid());
    readTimes(movie, run);
    return run;
}

// What is drawn on the screen, as the X server's Damage reports it on the root: every window's
// drawing as it reaches the screen (the compositing manager's, where one runs).
class ScreenDamage {
public:
    ScreenDamage()
        : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        const auto* damage = xcb_get_extension_data(m_c, &xcb_damage_id);
        if (!damage || !damage->present)
            return;
        m_event = damage->first_event + XCB_DAMAGE_NOTIFY;
        std::free(
            xcb_damage_query_version_reply(m_c, xcb_damage_query_version(m_c, 1, 1), nullptr));
        xcb_damage_create(m_c, xcb_generate_id(m_c),
            xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root,
            XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(m_c);
        m_usable = true;
    }
    ~ScreenDamage() { xcb_disconnect(m_c); }

    bool usable() const { return m_usable; }

    // The rectangles drawn over `duration`.
    std::vector<QRect> collect(std::chrono::milliseconds duration)
    {
        std::vector<QRect> drawn;
        const auto until = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < until) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
                if ((event->response_type & 0x7f) == m_event) {
                    const auto* notice = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                    drawn.emplace_back(
                        notice->area.x, notice->area.y, notice->area.width, notice->area.height);
                }
                std::free(event);
            }
            std::this_thread::sleep_for(5ms);
        }
        return drawn;
    }

private:
    xcb_connection_t* m_c;
    int m_event = -1;
    bool m_usable = false;
};

// The program records a still screen: its own CPU and the X server's, and what of its windows is
// drawn again how often while nothing else moves. Slow motions that redraw at the screen's
// rate, or a clock that repaints more than its figures change, show here.
int recordStill(int seconds)
{
    Program program;
    ScreenDamage damage;
    if (!damage.usable() || !program.start(int(allowedCores().size()))) {
        std::fprintf(stderr, "the program's floating buttons never showed\n");
        return 1;
    }
    std::this_thread::sleep_for(1500ms);
    X11Desktop::instance()->movePointer(screenRect().center());
    if (!startRecording(program))
        return 1;
    // The start's own drawing (the menu going, the frame coming) settles first.
    std::this_thread::sleep_for(2s);
    damage.collect(300ms);
    const double load = loadAverage();
    const double cpuBefore = cpuMsOf(program.pid());
    const double mainBefore = cpuMsOf(program.pid(), true);
    const double serverBefore = serverCpuMs();
    QElapsedTimer wall;
    wall.start();
    const std::vector<QRect> drawn = damage.collect(std::chrono::seconds(seconds));
    const double elapsed = double(wall.elapsed()) / 1000;
    const double cpu = (cpuMsOf(program.pid()) - cpuBefore) / 1000 / elapsed;
    const double mainCpu = (cpuMsOf(program.pid(), true) - mainBefore) / 1000 / elapsed;
    const double server = (serverCpuMs() - serverBefore) / 1000 / elapsed;
    const std::vector<QRect> windows = windowsOf(program.pid(), true);
    program.sendRecordLink();
    waitFor([&] { return !program.movie().isEmpty(); }, 120s);

    std::printf("A still screen recorded for %d s (load %.1f): the program %.3f cores (its main "
                "thread %.3f), the X server %.3f cores, together %.3f\n",
        seconds, load, cpu, mainCpu, server, cpu + server);
    std::printf("| drawn where | redrawn a second | pixels a second |\n|---|---|---|\n");
    std::vector<std::pair<int, double>> counts(windows.size() + 1);
    for (const QRect& rect : drawn) {
        size_t at = windows.size();
        for (size_t i = 0; i < windows.size(); ++i) {
            if (windows[i].contains(rect.center())) {
                at = i;
                break;
            }
        }
        counts[at].first += 1;
        counts[at].second += double(rect.width()) * rect.height();
    }
    for (size_t i = 0; i <= windows.size(); ++i) {
        const QString where = i < windows.size() ? QStringLiteral("its window %1x%2+%3+%4")
                                                       .arg(windows[i].width())
                                                       .arg(windows[i].height())
                                                       .arg(windows[i].x())
                                                       .arg(windows[i].y())
                                                 : QStringLiteral("elsewhere");
        std::printf("| %s | %.1f | %.0f |\n", qPrintable(where), counts[i].first / elapsed,
            counts[i].second / elapsed);
    }
    // With OMBREL_BENCH_RECTS, every rectangle drawn and how often, to find what repaints.
    if (qEnvironmentVariableIsSet("OMBREL_BENCH_RECTS")) {
        std::map<std::tuple<int, int, int, int>, int> seen;
        for (const QRect& r : drawn)
            ++seen[{r.x(), r.y(), r.width(), r.height()}];
        for (const auto& [r, n] : seen)
            std::printf("rect %d,%d %dx%d: %d\n", std::get<0>(r), std::get<1>(r), std::get<2>(r),
                std::get<3>(r), n);
    }
    std::fflush(stdout);
    return 0;
}

// `ffmpeg -f x11grab` records the same screen for the same time with the same encoder.
Run recordThroughFfmpeg(const QString& out, int cores, int busyCount)
{
    Run run {"ffmpeg x11grab", cores, busyCount};
    const QRect area = screenRect();
    const int threads = std::clamp(cores, 1, 4);
    const Busy busy(busyCount);
    run.load = loadAverage();
    const double serverBefore = serverCpuMs();
    QElapsedTimer wall;
    wall.start();
    const pid_t pid
        = spawn({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-framerate",
                    std::to_string(rate), "-video_size",
                    std::to_string(area.width()) + "x" + std::to_string(area.height()), "-i",
                    qgetenv("DISPLAY").toStdString(), "-t", std::to_string(recordSeconds), "-c:v",
                    "libx264", "-preset", "veryfast", "-crf", "23", "-g", "60", "-pix_fmt",
                    "yuv420p", "-threads", std::to_string(threads), "-fps_mode", "passthrough",
                    "-movflags", "+faststart", out.toStdString()},
            cores);
    int status = 0;
    rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)
        || WEXITSTATUS(status) != 0)
        return run;
    // Over its whole run, start-up and the encoder's last pictures included.
    const double seconds = double(wall.elapsed()) / 1000;
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.cpuCores = cpu / seconds;
    run.serverCores = (serverCpuMs() - serverBefore) / 1000 / seconds;
    run.peakMegabytes = double(usage.ru_maxrss) / 1024;
    readTimes(out, run);
    return run;
}

// The recorder's and the X server's CPU together for each picture the movie holds, in
// milliseconds: recorders that keep different numbers of pictures under load compare fairly.
double cpuPerPicture(const Run& r)
{
    return r.frames > 0 ? (r.cpuCores + r.serverCores) * recordSeconds * 1000 / r.frames : 0;
}

void printTable(double sceneServerCores, const std::vector<Run>& runs)
{
    std::printf("\n1920x1080 at %d fps for %d s; the X server drawing the scene alone: %.3f "
                "cores\n",
        rate, recordSeconds, sceneServerCores);
    std::printf("| recorder | cores | busy beside | load | recorder CPU | X server CPU | sum | "
                "CPU a picture (ms) | after Stop (CPU s) | file (MB) | pictures | missed slots | "
                "gaps > 50 ms | longest gap (s) |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Run& r : runs) {
        if (!r.ok) {
            std::printf("| %s | %d | %d | %.1f | failed | | | | | | | | | |\n", r.name.c_str(),
                r.cores, r.busy, r.load);
            continue;
        }
        const std::string after
            = r.afterStop < 0 ? std::string("-") : std::to_string(r.afterStop).substr(0, 4);
        std::printf("| %s | %d | %d | %.1f | %.3f | %.3f | %.3f | %.1f | %s | %.1f | %d | %d | %d "
                    "| %.3f |\n",
            r.name.c_str(), r.cores, r.busy, r.load, r.cpuCores, r.serverCores,
            r.cpuCores + r.serverCores, cpuPerPicture(r), after.c_str(), r.megabytes, r.frames,
            r.repeated, r.gaps, r.longestStall);
    }
    std::fflush(stdout);
}

// Medians over the runs of each recorder, core count and load: each with its range.
void printMedians(const std::vector<Run>& runs)
{
    std::printf("\nMedians (range) over the runs:\n| recorder | cores | busy beside | load | sum "
                "(cores) | CPU a picture (ms) | missed slots |\n|---|---|---|---|---|---|---|\n");
    std::vector<std::tuple<std::string, int, int>> keys;
    for (const Run& r : runs) {
        const auto key = std::make_tuple(r.name, r.cores, r.busy);
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    }
    const auto spread = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const double median = values.size() % 2
            ? values[values.size() / 2]
            : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
        return std::make_tuple(median, values.front(), values.back());
    };
    for (const auto& [name, cores, busy] : keys) {
        std::vector<double> loads, sums, perPicture, missed;
        for (const Run& r : runs) {
            if (r.ok && r.name == name && r.cores == cores && r.busy == busy) {
                loads.push_back(r.load);
                sums.push_back(r.cpuCores + r.serverCores);
                perPicture.push_back(cpuPerPicture(r));
                missed.push_back(r.repeated);
            }
        }
        if (sums.empty())
            continue;
        const auto [load, loadLow, loadHigh] = spread(loads);
        const auto [sum, sumLow, sumHigh] = spread(sums);
        const auto [pic, picLow, picHigh] = spread(perPicture);
        const auto [miss, missLow, missHigh] = spread(missed);
        std::printf("| %s | %d | %d | %.1f (%.1f-%.1f) | %.3f (%.3f-%.3f) | %.1f (%.1f-%.1f) | "
                    "%.0f (%.0f-%.0f) |\n",
            name.c_str(), cores, busy, load, loadLow, loadHigh, sum, sumLow, sumHigh, pic, picLow,
            picHigh, miss, missLow, missHigh);
    }
    std::fflush(stdout);
}

// The X server's CPU while the scene moves and pictures of the whole screen are taken 30 times a
// second in each way, with none of this program's windows on the screen and then with one: the
// scene alone, ffmpeg's way (a shared-memory GetImage of the root), and the composer's.
int serverShare(const char* self)
{
    const pid_t mover = fork();
    if (mover == 0) {
        execl(self, self, "--mover", static_cast<char*>(nullptr));
        _exit(127);
    }
    sleep(2);
    const QRect area = screenRect();
    auto* source = dynamic_cast<X11ScreenSource*>(&ScreenSource::current());
    const auto measure = [&](const char* what, const std::function<void()>& take) {
        const double load = loadAverage();
        const double server = serverCpuMs();
        const double self = cpuMsOf(getpid());
        QElapsedTimer wall;
        wall.start();
        auto next = std::chrono::steady_clock::now();
        int taken = 0;
        while (wall.elapsed() < 10000) {
            if (take)
                take();
            ++taken;
            QCoreApplication::processEvents();
            next += std::chrono::microseconds(1000000 / rate);
            std::this_thread::sleep_until(next);
        }
        const double seconds = double(wall.elapsed()) / 1000;
        std::printf("| %s | %.1f | %.3f | %.3f | %.1f |\n", what, load,
            (serverCpuMs() - server) / 1000 / seconds, (cpuMsOf(getpid()) - self) / 1000 / seconds,
            taken / seconds);
        std::fflush(stdout);
    };
    std::printf("| pictures | load | X server (cores) | this process (cores) | pictures a second "
                "|\n|---|---|---|---|---|\n");
    // Without a compositing manager a frame not cut to its ring would hide the screen.
    const int rounds = Compositor::shared().isRunning() ? 4 : 3;
    for (int round = 0; round < rounds; ++round) {
        std::unique_ptr<QWidget> own;
        std::unique_ptr<RecordingFrame> frame;
        if (round >= 1) {
            // One window of ours over the scene, as a recording has its buttons.
            own = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
            own->setGeometry(200, 200, 300, 200);
            own->show();
        }
        if (round >= 2) {
            // And the recording's frame round the whole screen, with its tag; the last time not
            // cut to its ring, as a see-through window over all of the screen.
            frame = std::make_unique<RecordingFrame>(QStringLiteral("Whole Screen"));
            frame->show(QRectF(area));
            if (round == 3)
                frame->clearMask();
        }
        if (round >= 1) {
            waitFor(
                [&] {
                    QCoreApplication::processEvents();
                    return own->isVisible() && (!frame || frame->isVisible());
                },
                2s);
            for (int i = 0; i < 20; ++i) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(10ms);
            }
            const char* what[] = {"", "with a window of ours",
                "and the recording's frame round the screen", "the frame not cut to its ring"};
            std::printf("| (%s) | | | | |\n", what[round]);
        }
        measure("the scene alone", {});
        measure("plain shared-memory GetImage", [&] {
            const QImage picture = source->getImage(0, area);
            benchmark::DoNotOptimize(picture.constBits());
        });
        {
            const std::unique_ptr<ScreenComposer> composer = ScreenComposer::open(true);
            measure("composer open, no pictures", {});
            measure("composer", [&] {
                const QImage picture = composer->grab(area);
                benchmark::DoNotOptimize(picture.constBits());
            });
            // The windows under ours stay kept apart until the composer goes: what that costs
            // alone, with no pictures taken.
            measure("composer after its pictures, none taken", {});
        }
    }
    kill(mover, SIGTERM);
    waitpid(mover, nullptr, 0);
    return 0;
}

int compare(const char* self, int repeats)
{
    QTemporaryDir folder;
    const QRect area = screenRect();
    if (area.size() != QSize(1920, 1080))
        std::printf("note: the display is %dx%d, not 1920x1080\n", area.width(), area.height());
    if (!X11Desktop::instance() || !X11Desktop::instance()->canPostInput()) {
        std::printf("recording_screen: the display takes no posted keys (XTest)\n");
        return 1;
    }
    // The scene runs beside every recording, unpinned.
    const pid_t mover = fork();
    if (mover == 0) {
        execl(self, self, "--mover", static_cast<char*>(nullptr));
        _exit(127);
    }
    sleep(2);
    std::printf("load average before: %.2f\n", loadAverage());
    const double sceneBefore = serverCpuMs();
    QElapsedTimer sceneWall;
    sceneWall.start();
    sleep(10);
    const double sceneServerCores
        = (serverCpuMs() - sceneBefore) / 1000 / (double(sceneWall.elapsed()) / 1000);
    std::vector<Run> runs;
    const int all = int(allowedCores().size());
    // Taking turns, so that both see the machine alike.
    for (int repeat = 0; repeat < repeats; ++repeat) {
        for (const int cores : {all, 2}) {
            for (const int busy : {0, 4}) {
                runs.push_back(recordThroughProgram(cores, busy));
                const QString out
                    = folder.filePath(QStringLiteral("ffmpeg-%1-%2.mp4").arg(cores).arg(busy));
                runs.push_back(recordThroughFfmpeg(out, cores, busy));
                printTable(sceneServerCores, {runs.end() - 2, runs.end()});
            }
        }
    }
    printTable(sceneServerCores, runs);
    if (repeats > 1)
        printMedians(runs);
    std::printf("load average after: %.2f\n", loadAverage());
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
    int stillSeconds = 0;
    int minutes = 0;
    int repeats = 1;
    for (int i = 1; i < argc; ++i) {
        comparing = comparing || std::strcmp(argv[i], "--compare") == 0;
        if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc)
            minutes = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--still") == 0 && i + 1 < argc)
            stillSeconds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            repeats = std::max(1, std::atoi(argv[i + 1]));
    }
    if (std::strcmp(argv[argc - 1], "--server-share") == 0
        && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        QApplication app(argc, argv);
        return serverShare(argv[0]);
    }
    if (minutes > 0 && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        QApplication app(argc, argv);
        return recordMinutes(argv[0], minutes);
    }
    if (stillSeconds > 0 && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        QApplication app(argc, argv);
        return recordStill(stillSeconds);
    }
    if (!comparing)
        return bench::runOnDisplay("recording_screen", argc, argv, [] {});
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("recording_screen: no DISPLAY; start one with scripts/virtual-display.\n");
        return 0;
    }
    QApplication app(argc, argv);
    return compare(argv[0], repeats);
}
