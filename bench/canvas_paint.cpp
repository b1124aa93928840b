#include "markup/canvas/CanvasView.h"
#include "support/BenchMain.h"
#include "support/ScreenPicture.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <benchmark/benchmark.h>

using namespace ombrel;

namespace {

QImage bigPicture()
{
    return bench::screenPicture(QStringLiteral("A line of text on a captured screen, row %1"));
}

// A page with 30 marks: highlight boxes with notes, hidden areas, arrows and labels.
CanvasView* makeCanvas()
{
    auto* view = new CanvasView(Markup(bigPicture()));
    view->resize(1280, 860);
    view->model().isStill = [] { return true; };
    std::vector<Markup::Box> boxes;
    for (int i = 0; i < 18; ++i) {
        Markup::Box box;
        box.rect = QRectF(60 + (i % 6) * 380, 80 + (i / 6) * 480, 300, 160);
        box.note = QStringLiteral("Note number %1 says something").arg(i + 1);
        box.hides = i % 4 == 3;
        boxes.push_back(box);
    }
    view->add(boxes);
    for (int i = 0; i < 12; ++i) {
        Markup::Drawing d;
        d.kind = i % 2 ? Markup::Drawing::Kind::text : Markup::Drawing::Kind::arrow;
        d.start = QPointF(200 + i * 170, 300 + (i % 3) * 400);
        d.end = d.kind == Markup::Drawing::Kind::arrow ? d.start + QPointF(140, 120) : d.start;
        d.text = QStringLiteral("Label %1").arg(i);
        view->add(d);
    }
    view->setSelected(0);
    return view;
}

// The whole view painted once: what a drag step would cost if it repainted everything.
// Argument 1 shows the notes as sticky notes.
void BM_CanvasPaintAtFitZoom(benchmark::State& state)
{
    const NoteLook before = NoteLook::current();
    NoteLook::setCurrent(state.range(0) ? NoteLook::sticky : NoteLook::list);
    std::unique_ptr<CanvasView> view(makeCanvas());
    QImage target(view->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    NoteLook::setCurrent(before);
}
BENCHMARK(BM_CanvasPaintAtFitZoom)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Records the area of every paint the view gets.
class PaintedArea : public QObject {
public:
    qint64 pixels = 0;
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                pixels += qint64(r.width()) * r.height();
            ++paints;
        }
        return false;
    }
};

// One step of a box drag as the view does it: the pointer moves, the model moves the box and
// works out this step's area (where the box and its note were and are), the view repaints
// that area. Steps go back and forth by up to 120 view points, so the box leaves any area
// worked out for an earlier step. Argument 1 shows the notes as sticky notes.
void BM_CanvasPaintDragStep(benchmark::State& state)
{
    const NoteLook before = NoteLook::current();
    NoteLook::setCurrent(state.range(0) ? NoteLook::sticky : NoteLook::list);
    std::unique_ptr<CanvasView> view(makeCanvas());
    view->show();
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    const QPointF start = view->fit().toView(view->markup().boxes[0].rect.center());
    auto mouse
        = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
              QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
              QApplication::sendEvent(view.get(), &event);
          };
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    PaintedArea painted;
    view->installEventFilter(&painted);
    int step = 0;
    for (auto _ : state) {
        const qreal along = (step % 13) * 10.0;
        mouse(QEvent::MouseMove, start + QPointF(along, along / 2), Qt::NoButton, Qt::LeftButton);
        QCoreApplication::processEvents();
        ++step;
    }
    view->removeEventFilter(&painted);
    mouse(QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    state.counters["paints_per_step"] = double(painted.paints) / double(state.iterations());
    state.counters["area_share"]
        = double(painted.pixels) / (double(state.iterations()) * view->width() * view->height());
    NoteLook::setCurrent(before);
}
BENCHMARK(BM_CanvasPaintDragStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The model's share of a drag step: moving the box and working out what to repaint.
void BM_CanvasDragModelStep(benchmark::State& state)
{
    std::unique_ptr<CanvasView> view(makeCanvas());
    const CanvasMapping mapping = view->fit();
    auto& model = view->model();
    model.onChange = nullptr;
    const QPointF start = view->markup().boxes[0].rect.center();
    model.press(start, mapping.scale);
    int step = 0;
    for (auto _ : state) {
        model.drag(start + QPointF(40 + step % 20, 30), mapping.scale);
        benchmark::DoNotOptimize(model.pressExtent(mapping.scale));
        ++step;
    }
}
BENCHMARK(BM_CanvasDragModelStep)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return ombrel::bench::runBenchmarks<QApplication>(argc, argv);
}
