// Library hot paths on a library of 10,000 pictures, each with a marks file.
#include "library/CaptureStore.h"
#include "library/LibrarySearchIndex.h"
#include "library/MarkStore.h"
#include "library/RecentCell.h"
#include "library/RecentListing.h"
#include "library/RecentPanel.h"
#include "library/ThumbnailView.h"
#include "library/Thumbnails.h"
#include "markup/PNGFile.h"
#include "support/BenchMain.h"
#include "support/ProcessTime.h"
#include "support/ScreenPicture.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QSet>
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

using namespace ombrel;
using ombrel::bench::processCpuMs;
using ombrel::bench::screenPicture;

namespace {

constexpr int libraryFiles = 10000;
// The newest pictures, which the panel's first tiles show, are real 2400 x 1558 screens; the
// rest stand in with a few bytes, since only the listing and the search read them.
constexpr int realPictures = 120;

QByteArray realPicture()
{
    QImage image = screenPicture(QStringLiteral("Order %1 · Checkout · Payment · Delivery"));
    QPainter painter(&image);
    for (int y = 40; y < 1558; y += 36)
        painter.fillRect(QRect(1700, y - 20, 200 + (y % 9) * 30, 24), QColor(90, 140, 210));
    painter.end();
    return PNGFile::data(image).value_or(QByteArray("png"));
}

// Builds the library once: 100 days of 100 captures, each with a marks file of a few notes,
// written as the program writes them: under the picture's base name, in a document that names
// its picture, at the time of the picture.
void library()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    // The library in its usual place under a home of our own, where the marks store looks too.
    const QString root = CaptureStore::folder();
    QDir().mkpath(root + "/.marks");
    const QDateTime start = QDateTime::currentDateTime().addDays(-100);
    const QByteArray real = realPicture();
    for (int i = 0; i < libraryFiles; ++i) {
        const QDateTime when = start.addSecs(qint64(i) * 864);
        const QString day = root + "/" + CaptureStore::dateFolderName(when);
        QDir().mkpath(day);
        const QString base = CaptureStore::baseName(CaptureStore::FileKind::image, when)
            + QString("_V%1").arg(i % 7 + 1);
        QFile picture(day + "/" + base + ".png");
        picture.open(QIODevice::WriteOnly);
        picture.write(i >= libraryFiles - realPictures ? real : QByteArray("png"));
        picture.flush();
        picture.setFileTime(when, QFileDevice::FileModificationTime);
        picture.close();
        MarkStore::Saved saved;
        saved.comment = QString("Checkout flow %1").arg(i % 13);
        Markup::Box step;
        step.rect = QRectF(10, 10, 100, 40);
        step.note = QString("Step %1: press the blue button").arg(i);
        step.element = QString("Button Save");
        saved.boxes.push_back(step);
        Markup::Box check;
        check.rect = QRectF(10, 80, 100, 40);
        check.note = QString("then check the total of order %1").arg(i * 7);
        saved.boxes.push_back(check);
        saved.links = std::vector<Markup::PageLink> {{QString("https://shop.example/%1").arg(i)}};
        saved.drawings = std::vector<Markup::Drawing> {
            {Markup::Drawing::Kind::text, QPointF(5, 5), QPointF(5, 5), "here", std::nullopt}};
        QFile marks(root + "/.marks/" + base + ".json");
        marks.open(QIODevice::WriteOnly);
        marks.write(MarkStore::encode(saved, MarkStore::place(picture.fileName())));
        marks.flush();
        marks.setFileTime(when.addSecs(1), QFileDevice::FileModificationTime);
    }
}

void BM_OpenPanelListingAndGrouping(benchmark::State& state)
{
    library();
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        const RecentListing listing = RecentListing::make(CaptureStore::listing(), QString(), now);
        benchmark::DoNotOptimize(listing.groups.size());
    }
}
BENCHMARK(BM_OpenPanelListingAndGrouping)->Unit(benchmark::kMillisecond);

// The listing's share of one keystroke of a search whose words are found only in marks notes,
// after the first keystroke has filled the caches.
void BM_SearchKeystrokeListing(benchmark::State& state)
{
    library();
    const QDateTime now = QDateTime::currentDateTime();
    const std::vector<CaptureStore::Item> files = CaptureStore::listing();
    RecentListing::make(files, "total", now);
    int query = 0;
    // Neither query narrows the other, so every keystroke looks at the whole library: the
    // worst case. As in the panel, the listing of the last reload stands between keystrokes.
    const QStringList queries {"total of order 7", "checkout flow 3"};
    LibrarySearchIndex::shared().startRound();
    RecentListing listing = RecentListing::make(files, QString(), now);
    const double cpuBefore = processCpuMs();
    for (auto _ : state) {
        listing = RecentListing::make(files, queries[query++ % 2], now, &listing);
        benchmark::DoNotOptimize(listing.shown.size());
        state.counters["found"] = double(listing.shown.size());
    }
    // The search spreads over worker threads: this is the work of all of them per keystroke.
    state.counters["process_cpu_ms"] = (processCpuMs() - cpuBefore) / double(state.iterations());
}
BENCHMARK(BM_SearchKeystrokeListing)->Unit(benchmark::kMillisecond);

// Typing a word forward, eight keystrokes per iteration: each narrows what the one before
// found.
void BM_SearchTypingForward(benchmark::State& state)
{
    library();
    const QDateTime now = QDateTime::currentDateTime();
    const std::vector<CaptureStore::Item> files = CaptureStore::listing();
    RecentListing::make(files, "total", now); // caches filled
    const QStringList typed {
        "t", "to", "tot", "tota", "total", "total o", "total of", "total of 7"};
    const double cpuBefore = processCpuMs();
    for (auto _ : state) {
        RecentListing listing = RecentListing::make(files, QString(), now);
        for (const QString& text : typed) {
            listing = RecentListing::make(files, text, now, &listing);
        }
        benchmark::DoNotOptimize(listing.shown.size());
        state.counters["found"] = double(listing.shown.size());
    }
    state.counters["process_cpu_ms"] = (processCpuMs() - cpuBefore) / double(state.iterations());
}
BENCHMARK(BM_SearchTypingForward)->Unit(benchmark::kMillisecond);

// With OMBREL_BENCH_COLD=1 (and the right to), the page cache is emptied before each
// iteration of the first search and of its reference, so both read from the disk.
void emptyPageCacheWhenAsked()
{
    if (qEnvironmentVariable("OMBREL_BENCH_COLD") != QLatin1String("1"))
        return;
    ::sync();
    QFile drop("/proc/sys/vm/drop_caches");
    if (drop.open(QIODevice::WriteOnly))
        drop.write("3\n");
}

// The first search of a process, which reads every marks file. A search that reads fewer, or
// finds a picture by its marks fewer times, measures less than a user waits for: an error.
void BM_FirstSearchReadingEveryMarksFile(benchmark::State& state)
{
    library();
    const QDateTime now = QDateTime::currentDateTime();
    const std::vector<CaptureStore::Item> files = CaptureStore::listing();
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LibrarySearchIndex::shared().clear();
        emptyPageCacheWhenAsked();
        const double cpuBefore = processCpuMs();
        state.ResumeTiming();
        const RecentListing listing = RecentListing::make(files, "button", now);
        benchmark::DoNotOptimize(listing.shown.size());
        state.PauseTiming();
        cpu += processCpuMs() - cpuBefore;
        const int read = LibrarySearchIndex::shared().marksReads();
        if (read != libraryFiles || listing.shown.size() != libraryFiles) {
            state.SkipWithError(
                qPrintable(QString("read %1 marks files and found %2 pictures of %3")
                               .arg(read)
                               .arg(listing.shown.size())
                               .arg(libraryFiles)));
        }
        state.ResumeTiming();
    }
    // The search spreads over worker threads: this is the work of all of them per search.
    state.counters["process_cpu_ms"] = cpu / double(state.iterations());
}
BENCHMARK(BM_FirstSearchReadingEveryMarksFile)->Unit(benchmark::kMillisecond)->Iterations(60);

// CPU time used so far by the process's children that were waited for, in milliseconds.
double childrenCpuMs()
{
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// The reference for the first search: grep finding the same word in the same marks files.
void BM_FirstSearchReferenceGrep(benchmark::State& state)
{
    library();
    const QString marks = CaptureStore::folder() + "/.marks";
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        emptyPageCacheWhenAsked();
        const double cpuBefore = childrenCpuMs();
        state.ResumeTiming();
        QProcess grep;
        grep.start("grep", {"-rli", "button", marks});
        grep.waitForFinished(-1);
        benchmark::DoNotOptimize(grep.readAllStandardOutput().count('\n'));
        state.PauseTiming();
        cpu += childrenCpuMs() - cpuBefore;
        state.ResumeTiming();
    }
    // grep's own work, to set beside the search's.
    state.counters["grep_cpu_ms"] = cpu / double(state.iterations());
}
BENCHMARK(BM_FirstSearchReferenceGrep)->Unit(benchmark::kMillisecond)->Iterations(5);

// Paints of the panel's tiles and list, seen from the application.
class PanelPaints : public QObject {
public:
    QSet<const ThumbnailView*> paintedWithPicture;
    QWidget* list = nullptr;
    int listPaints = 0;
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !object->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(object);
        if (auto* tile = qobject_cast<ThumbnailView*>(widget); tile && tile->hasImage())
            paintedWithPicture.insert(tile);
        if (list && (widget == list || list->isAncestorOf(widget)))
            ++listPaints;
        return false;
    }
};

// The longest stretch the main thread worked without coming back to wait for events: from
// the event dispatcher waking to its next wait, while started.
class MainThreadHolds : public QObject {
public:
    double longest = 0;
    void start()
    {
        auto* dispatcher = QAbstractEventDispatcher::instance();
        m_clock.start();
        m_awake = connect(dispatcher, &QAbstractEventDispatcher::awake, this,
            [this] { m_woke = m_clock.nsecsElapsed(); });
        m_blocking = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            longest = std::max(longest, (m_clock.nsecsElapsed() - m_woke) / 1e6);
            m_woke = m_clock.nsecsElapsed();
        });
        m_woke = 0;
    }
    void stop()
    {
        disconnect(m_awake);
        disconnect(m_blocking);
    }

private:
    QElapsedTimer m_clock;
    qint64 m_woke = 0;
    QMetaObject::Connection m_awake;
    QMetaObject::Connection m_blocking;
};

// Opening the panel until its first 60 tiles are painted with their thumbnails: the listing,
// the tiles, every thumbnail read (and, with no cache, made from its 2400 x 1558 picture on the
// workers) and painted. Tiles in view are painted by the panel; the others are painted as they
// get their picture, as scrolling to them would. Argument 0: no thumbnail cache (the first
// opening after capturing); 1: the cache on disk, none in memory (the first opening after a
// restart).
void BM_OpenPanelUntilTilesPainted(benchmark::State& state)
{
    library();
    const bool cached = state.range(0) == 1;
    const QString thumbs = CaptureStore::folder() + "/" + Thumbnails::folderName;
    PanelPaints paints;
    qApp->installEventFilter(&paints);
    int tiles = 0;
    // The longest the opening call held the main thread, and the longest any turn of the event
    // loop held it until the tiles were painted.
    double showCall = 0;
    MainThreadHolds holds;
    for (auto _ : state) {
        state.PauseTiming();
        Thumbnails::forgetMemoryForTesting();
        if (!cached)
            QDir(thumbs).removeRecursively();
        paints.paintedWithPicture.clear();
        state.ResumeTiming();

        // As the program opens it: made when first asked for, and shown.
        QElapsedTimer showing;
        showing.start();
        RecentPanel panel(nullptr, false);
        panel.show(nullptr);
        showCall = std::max(showCall, showing.nsecsElapsed() / 1e6);
        holds.start();
        for (;;) {
            // The tiles out of view may still be in the making.
            const QList<RecentCell*> cells = panel.cells();
            tiles = int(cells.size());
            int painted = 0;
            for (RecentCell* cell : cells) {
                ThumbnailView* tile = cell->thumbnail();
                if (paints.paintedWithPicture.contains(tile))
                    ++painted;
                else if (tile->hasImage() && tile->visibleRegion().isEmpty())
                    tile->grab();
            }
            if (panel.reloadCount() > 0 && painted == tiles
                && tiles == int(panel.listing().shown.size()))
                break;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        holds.stop();

        state.PauseTiming();
        panel.hide();
        Thumbnails::waitForWorkers();
        state.ResumeTiming();
    }
    qApp->removeEventFilter(&paints);
    state.counters["tiles"] = tiles;
    state.counters["show_call_ms"] = showCall;
    state.counters["longest_hold_ms"] = std::max(showCall, holds.longest);
}
BENCHMARK(BM_OpenPanelUntilTilesPainted)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// One keystroke in the panel's search field, from the key event to the list repainted with
// the results, after the first search has filled the caches. Argument 0: the last letter of a
// word typed forward, which narrows what the search before found; 1: Backspace, which widens
// the search, so it looks at the whole library again: the worst case.
void BM_SearchKeystrokeToRepaint(benchmark::State& state)
{
    library();
    const bool widening = state.range(0) == 1;
    RecentPanel panel;
    panel.show(nullptr);
    QLineEdit* field = panel.searchField();
    field->setFocus();
    PanelPaints paints;
    paints.list = panel.findChild<QScrollArea*>()->viewport();
    qApp->installEventFilter(&paints);
    field->setText("total");
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const QStringList queries {"total of order 7", "checkout flow 3"};
    int query = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString text = queries[query++ % 2];
        field->setText(widening ? text + "x" : text.chopped(1));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        Thumbnails::waitForWorkers();
        QCoreApplication::processEvents();
        paints.listPaints = 0;
        const int reloads = panel.reloadCount();
        state.ResumeTiming();

        QKeyEvent press = widening
            ? QKeyEvent(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier)
            : QKeyEvent(QEvent::KeyPress, text.back().unicode(), Qt::NoModifier, text.back());
        QApplication::sendEvent(field, &press);
        while (panel.reloadCount() == reloads || paints.listPaints == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    qApp->removeEventFilter(&paints);
    state.counters["found"] = double(panel.listing().shown.size());
}
BENCHMARK(BM_SearchKeystrokeToRepaint)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The library lives in the benchmark's private home (bench/support).
    return ombrel::bench::runBenchmarks<QApplication>(argc, argv);
}
