// Sending a picture into another application's chat on the desktop: from the send to the
// picture landing in the test chat application (tests/peers/chat), against the same paste
// pressed by xdotool with the picture already on the clipboard. Needs a display with a window
// manager and an accessibility bus (run inside dbus-run-session under scripts/virtual-display).
#include "library/Clipboard.h"
#include "platform/AccessibilityBus.h"
#include "platform/X11Desktop.h"
#include "sending/ChatSender.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace ombrel;

namespace {

QProcess* g_peer = nullptr;
QString g_picture;

// Waits for the peer to report an event of this kind; false after `ms`.
bool waitForPeer(const char* event, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        while (g_peer->canReadLine()) {
            const QJsonObject line = QJsonDocument::fromJson(g_peer->readLine()).object();
            if (line.value(QStringLiteral("event")).toString() == QLatin1String(event))
                return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        g_peer->waitForReadyRead(2);
    }
    return false;
}

bool peerInFront()
{
    X11Desktop* desktop = X11Desktop::instance();
    const auto front = ChatSender::frontmost();
    return desktop && front && front->processID == g_peer->processId();
}

// Send to picture in the chat's message box, through the sender's real desktop: it reads the
// chat's focus, pastes, watches the picture land and presses Return.
void BM_SendToChat(benchmark::State& state)
{
    ChatSender::resetForTesting();
    ChatSender::startTracking();
    double toPicture = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!peerInFront() || !ChatSender::send({QUrl::fromLocalFile(g_picture)})) {
            state.SkipWithError("the chat is not in front");
            break;
        }
        if (!waitForPeer("pasted")) {
            state.SkipWithError("the picture never landed");
            break;
        }
        toPicture += double(clock.elapsed());
        // The whole send ends when Return went in after the picture was seen to land.
        if (!waitForPeer("sent")) {
            state.SkipWithError("Return never came");
            break;
        }
        state.PauseTiming();
        // The sender's own closing toast and log stay out of the next round.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.ResumeTiming();
    }
    state.counters["to_picture_ms"] = toPicture / double(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_SendToChat)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The floor: the picture is on the clipboard and xdotool presses Ctrl+V in the chat.
void BM_XdotoolPaste(benchmark::State& state)
{
    Clipboard::put({g_picture});
    for (auto _ : state) {
        QProcess::execute(
            QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+v")});
        if (!waitForPeer("pasted")) {
            state.SkipWithError("the picture never landed");
            break;
        }
    }
}
BENCHMARK(BM_XdotoolPaste)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("sending_chat: no DISPLAY; start one with scripts/virtual-display.");
        return 0;
    }
    QApplication app(argc, argv);
    // The bench's own session: its desktop's accessibility is switched on here.
    AccessibilityBus::current().enable();

    QTemporaryDir dir;
    g_picture = dir.filePath(QStringLiteral("shot.png"));
    QImage image(800, 500, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200));
    image.save(g_picture);

    QProcess peer;
    g_peer = &peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QCoreApplication::applicationDirPath() + QStringLiteral("/peer-chat"), {});
    if (!peer.waitForStarted(5000) || !waitForPeer("ready", 15000)) {
        std::puts("sending_chat: the test chat did not start (build peer-chat).");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    while (!peerInFront() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    peer.kill();
    peer.waitForFinished(3000);
    return 0;
}
