// The editor's two moments a user waits on. Opening: from the capture command to the editor's
// first paint of the picture, on a 1920 x 1080 X display with none of our windows showing
// (target under 150 ms; each command waits until the last one's flying picture has gone). Closing
// an editor of five marked 2400 x 1558 pages: the window goes at once and the pages are flattened,
// encoded and written behind it; the counters give how long the close itself held the main thread
// and the longest the main thread was held while the pages were written (target: never more than
// 100 ms at a time). Needs DISPLAY (scripts/virtual-display gives one).
#include "app/AppDelegate.h"
#include "app/CaptureEditor.h"
#include "editor/EditorWindowController.h"
#include "editor/PageKeeper.h"
#include "kit/CaptureEffect.h"
#include "markup/canvas/CanvasView.h"
#include "overlays/FlyingShot.h"
#include "platform/Defaults.h"
#include "settings/CaptureStyle.h"
#include "support/BenchMain.h"
#include "support/ScreenPicture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace ombrel;

namespace {

// Notes the first paint of the editor's picture. Only the editor has a canvas, and none is
// open when the command comes, so the first canvas painted is the new editor's, in whichever
// window its style puts it (the full-screen picture on screen, the panel when docked).
// Docked, the picture first shows in its flight into the editor (the window comes in under it
// a quarter of a second later): that first paint is noted too.
class FirstPaint final : public QObject {
public:
    bool painted = false;
    std::optional<qint64> flightPainted;
    QElapsedTimer* clock = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        if (watched->inherits("ombrel::CanvasView"))
            painted = true;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!flightPainted && clock && widget
            && widget->window()->objectName() == QLatin1String("om.flyingShot"))
            flightPainted = clock->nsecsElapsed();
        return false;
    }
};

// Closes the open editor and waits until it has gone with everything it left behind, and, with
// `ready`, until the next editor has been made ready.
void closeEditor(AppDelegate& delegate, bool ready)
{
    if (auto* editor = delegate.editor(); editor && editor->window())
        editor->window()->close();
    // A docked editor's picture is still flying (or fading) when the editor goes: the next
    // command would find it on screen, hide it and wait for the screen beneath to repaint
    // before grabbing (about 90 ms), which is not the moment measured here.
    while (delegate.editor() || delegate.isCapturing() || !FlyingShot::flights().isEmpty()
        || (ready && !delegate.readyEditor()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    PageKeeper::waitForWrites();
}

// Arguments: the capture style (0 on screen, the default; 1 docked); 1 with the editor made
// ready ahead, as the program keeps one (a first, untimed capture starts it).
void BM_CaptureCommandToEditorPainted(benchmark::State& state)
{
    CaptureStyle::setCurrent(state.range(0) ? CaptureStyle::miniPanel : CaptureStyle::onScreen);
    const bool ready = state.range(1) != 0;
    AppDelegate::Services services = AppDelegate::Services::standard();
    if (ready)
        services.makeReadyEditor = &CaptureEditor::makeReady;
    AppDelegate delegate(std::move(services));
    if (ready) {
        delegate.capture(QGuiApplication::primaryScreen());
        while (!delegate.editor() || delegate.isCapturing())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        closeEditor(delegate, true);
    }
    FirstPaint watch;
    qApp->installEventFilter(&watch);
    QElapsedTimer waited;
    watch.clock = &waited;
    // When the editor was there (grabbed, built and presented), as the loop first saw it, and
    // when the flying picture was first painted.
    double made = 0;
    double flown = 0;
    for (auto _ : state) {
        watch.painted = false;
        watch.flightPainted.reset();
        waited.start();
        delegate.capture(QGuiApplication::primaryScreen());
        bool seen = false;
        while (!watch.painted) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (!seen && delegate.editor()) {
                seen = true;
                made += waited.nsecsElapsed() / 1e6;
            }
            if (waited.hasExpired(10000)) {
                state.SkipWithError("no editor painted its picture within 10 s of the command");
                break;
            }
        }
        state.PauseTiming();
        if (watch.flightPainted)
            flown += *watch.flightPainted / 1e6;
        closeEditor(delegate, ready);
        state.ResumeTiming();
    }
    qApp->removeEventFilter(&watch);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    state.counters["screen_width"] = screen.width();
    state.counters["screen_height"] = screen.height();
    state.counters["editor_made_ms"] = made / double(state.iterations());
    if (flown > 0)
        state.counters["flight_painted_ms"] = flown / double(state.iterations());
}
BENCHMARK(BM_CaptureCommandToEditorPainted)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void markPage(CanvasView& canvas, int index)
{
    canvas.updateMarkup([index](Markup& markup) {
        for (int i = 0; i < 3; ++i) {
            Markup::Box box;
            box.rect = QRectF(200 + 500 * i, 300 + 40 * index, 420, 260);
            box.note = QStringLiteral("Step %1 on page %2: check this part").arg(i + 1).arg(index);
            markup.boxes.push_back(box);
        }
        Markup::Box hidden;
        hidden.rect = QRectF(1500, 1000, 600, 300);
        hidden.hides = true;
        markup.boxes.push_back(hidden);
        markup.comment = QStringLiteral("Page %1 of the release checklist").arg(index);
    });
}

void BM_CloseFivePagesOfMarks(benchmark::State& state)
{
    const QImage screen = bench::screenPicture(QStringLiteral("Release checklist line %1"));
    double closeCall = 0;
    double longestHold = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<EditorWindowController>(screen,
            QGuiApplication::primaryScreen(), CaptureStyle::miniPanel, QRect(), std::nullopt);
        for (int i = 1; i < 5; ++i)
            editor->receiveCapture(screen, std::nullopt);
        for (const EditorPages::PagePointer& page : editor->pages().pages())
            markPage(page->canvas(), int(editor->pages().indexOf(*page).value_or(0)));
        editor->present();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        bool closed = false;
        editor->onClose = [&closed] { closed = true; };
        state.ResumeTiming();

        // How long the main thread is held: the close call, then every gap between turns of
        // the event loop until the last page is written.
        QElapsedTimer clock;
        clock.start();
        editor->window()->close();
        closeCall = std::max(closeCall, clock.nsecsElapsed() / 1e6);
        qint64 last = clock.nsecsElapsed();
        while (!closed || PageKeeper::isWriting()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const qint64 now = clock.nsecsElapsed();
            longestHold = std::max(longestHold, (now - last) / 1e6);
            last = now;
        }

        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["close_call_ms"] = closeCall;
    state.counters["longest_hold_ms"] = longestHold;
}
BENCHMARK(BM_CloseFivePagesOfMarks)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return ombrel::bench::runOnDisplay("editor_open_close", argc, argv,
        [] { Defaults::standard().remove(QString::fromLatin1(CaptureStyle::defaultsKey)); });
}
