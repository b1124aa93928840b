// How long a person waits after Stop: from the stop command to the movie in the library, through
// the real program on $DISPLAY (scripts/virtual-display, with or without --compositor, inside
// dbus-run-session), recording a moving 1920 x 1080 screen (`bench_recording_screen --mover`:
// text scrolling and a box crossing, 60 times a second) with automatic zoom on, as it is by
// default.
//
// Arguments: the recording's length in seconds, and how it is made: 0, the pointer resting
// (nothing to zoom in on: the demo shows the recording as it is); 1, a demo (every 8 s the
// pointer moves for 3 s, comes to rest and clicks, so most of the movie is zoomed, cut, scaled
// and encoded again). The recording is started and stopped with the program's own "record" link, as
// the record button does, and "Record Whole Screen" chosen from its menu with the keyboard.
//
// Counters: `wait_s` from the stop link sent to the movie under its name in the library,
// `wait_share` that over the recording's length (the aim is 0.2 or less), `peak_MB` the
// program's highest resident memory from the stop to the filing (its high-water mark is reset at
// the stop), `before_MB` its resident memory at the stop, `cpu_s` the program's CPU time from the
// stop to the filing (all its threads: the work, whatever the load), `movie_s` the filed movie's
// length, `load` the load average at the stop and `cores` the processors online.
#include "support/BenchMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <optional>

namespace {

using namespace std::chrono_literals;

QString buildFolder()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section('/', 0, -2);
}

double loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? load.readAll().split(' ').value(0).toDouble() : 0;
}

// A line of /proc/<pid>/status in megabytes ("VmRSS:", "VmHWM:").
double statusMegabytes(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// The environment of the programs started: on the display (this process itself draws nothing).
QProcessEnvironment onDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

// The CPU time a process has used so far (all its threads, user and system), in seconds.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

bool run(const QString& program, const QStringList& arguments, int timeoutMs = 30000)
{
    QProcess process;
    process.setProcessEnvironment(onDisplay());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(timeoutMs) && process.exitCode() == 0;
}

void pause(std::chrono::milliseconds time)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < time.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

template <typename Condition> bool waitFor(Condition condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeout.count())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The first movie filed in the library, or nothing yet (hidden names, half made, are passed over).
std::optional<QString> filedMovie(const QString& library)
{
    QDirIterator it(library, {QStringLiteral("*.mp4")}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? std::optional<QString>(it.next()) : std::nullopt;
}

std::optional<double> movieLength(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
        {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return std::nullopt;
    bool ok = false;
    const double seconds = probe.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(seconds) : std::nullopt;
}

// The program, as a returning user with sound off and zoom on, in this benchmark's own home.
class Program {
public:
    Program()
    {
        const QString config = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
        QDir().mkpath(config + QStringLiteral("/Ombrel"));
        QFile settings(config + QStringLiteral("/Ombrel/com.ombrel.capture.json"));
        if (settings.open(QIODevice::WriteOnly)) {
            settings.write(
                QJsonDocument(QJsonObject {{"welcomeShown", true}, {"hasSeenHelp", true},
                                  {"whatsNewSeenVersion", "99"}, {"recordWithoutSound", true},
                                  {"recordWithoutZoom", false}})
                    .toJson());
        }
        m_process.setProgram(buildFolder() + QStringLiteral("/ombrel-capture"));
        m_process.setProcessEnvironment(onDisplay());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~Program()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }

    bool start()
    {
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        pause(4s); // its windows and the link listener up
        return m_process.state() == QProcess::Running;
    }
    bool link() { return run(m_process.program(), {QStringLiteral("ombrel-capture://record")}); }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

void BM_WaitAfterStop(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no DISPLAY: start one with scripts/virtual-display");
        return;
    }
    const int seconds = int(state.range(0));
    const bool demo = state.range(1) == 1;
    const QString library = QDir::homePath() + QStringLiteral("/Pictures/Ombrel Capture");
    const QString recordings
        = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/ombrel-capture/recordings");
    for (auto _ : state) {
        QDir(library).removeRecursively();
        QProcess mover;
        mover.setProcessEnvironment(onDisplay());
        mover.start(buildFolder() + QStringLiteral("/bench_recording_screen"), {"--mover"});
        Program program;
        if (!mover.waitForStarted(10000) || !program.start()) {
            state.SkipWithError("the program did not start");
            return;
        }
        run(QStringLiteral("xdotool"), {"mousemove", "900", "500"});
        // The record link brings the recording menu; its first item records the whole screen.
        if (!program.link()) {
            state.SkipWithError("the record link was not taken");
            return;
        }
        pause(1500ms);
        run(QStringLiteral("xdotool"), {"key", "Down", "Return"});
        if (!waitFor(
                [&] {
                    return !QDir(recordings)
                                .entryList({QStringLiteral("ombrel-recording-*")}, QDir::Files)
                                .isEmpty();
                },
                15s)) {
            state.SkipWithError("the recording did not start");
            return;
        }
        QElapsedTimer recording;
        recording.start();
        int step = 0;
        qint64 clickedAt = -8000;
        while (recording.elapsed() < seconds * 1000) {
            const qint64 now = recording.elapsed();
            const qint64 phase = now % 8000;
            if (demo && phase < 3000) {
                // Three seconds round the middle of the screen, clear of the floating buttons,
                const double angle = step * 0.05;
                run(QStringLiteral("xdotool"),
                    {"mousemove", QString::number(int(960 + 500 * std::cos(angle))),
                        QString::number(int(520 + 280 * std::sin(angle * 1.3)))});
                ++step;
            } else if (demo && phase >= 4000 && now - clickedAt > 6000) {
                // then at rest, with a click a second later.
                run(QStringLiteral("xdotool"), {"click", "1"});
                clickedAt = now;
            }
            pause(50ms);
        }
        // The stop, with the program's high-water mark reset so that it shows the finish alone.
        QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(program.pid()));
        if (clear.open(QIODevice::WriteOnly)) {
            clear.write("5");
            clear.close();
        }
        const double before = statusMegabytes(program.pid(), "VmRSS:");
        const double load = loadAverage();
        const double cpuBefore = cpuSeconds(program.pid());
        QElapsedTimer wait;
        wait.start();
        program.link();
        double rssPeak = before;
        std::optional<QString> filed;
        const bool done = waitFor(
            [&] {
                rssPeak = std::max(rssPeak, statusMegabytes(program.pid(), "VmRSS:"));
                return (filed = filedMovie(library)).has_value();
            },
            std::chrono::seconds(60 + seconds * 2));
        const double waited = double(wait.nsecsElapsed()) / 1e9;
        const double cpu = cpuSeconds(program.pid()) - cpuBefore;
        const double peak = std::max(rssPeak, statusMegabytes(program.pid(), "VmHWM:"));
        if (!done) {
            state.SkipWithError("nothing was filed");
            return;
        }
        state.SetIterationTime(waited);
        state.counters["wait_s"] = waited;
        state.counters["wait_share"] = waited / seconds;
        state.counters["peak_MB"] = peak;
        state.counters["before_MB"] = before;
        state.counters["movie_s"] = movieLength(*filed).value_or(0);
        state.counters["cpu_s"] = cpu;
        state.counters["load"] = load;
        state.counters["cores"] = double(sysconf(_SC_NPROCESSORS_ONLN));
        mover.terminate();
        mover.waitForFinished(5000);
    }
}

} // namespace

BENCHMARK(BM_WaitAfterStop)
    ->Args({30, 0})
    ->Args({30, 1})
    ->Args({300, 0})
    ->Args({300, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseManualTime();

int main(int argc, char** argv)
{
    return ombrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
