// Library hot paths on a library of 10,000 pictures, each with a marks file.
#include "library/CaptureStore.h"
#include "library/LibrarySearchIndex.h"
#include "library/RecentListing.h"
#include "library/RecentPanel.h"
#include "library/Thumbnails.h"
#include "markup/MarkStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <ctime>

#include <unistd.h>

using namespace ombrel;

namespace {

constexpr int libraryFiles = 10000;

double processCpuMs()
{
    timespec spec;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spec);
    return double(spec.tv_sec) * 1000 + double(spec.tv_nsec) / 1e6;
}

// Builds the library once: 100 days of 100 captures, each with a marks file of a few notes.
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
    for (int i = 0; i < libraryFiles; ++i) {
        const QDateTime when = start.addSecs(qint64(i) * 864);
        const QString day = root + "/" + CaptureStore::dateFolderName(when);
        QDir().mkpath(day);
        const QString base = CaptureStore::baseName(CaptureStore::FileKind::image, when)
            + QString("_V%1").arg(i % 7 + 1);
        QFile picture(day + "/" + base + ".png");
        picture.open(QIODevice::WriteOnly);
        picture.write("png");
        picture.flush();
        picture.setFileTime(when, QFileDevice::FileModificationTime);
        picture.close();
        MarkStore::Saved saved;
        saved.comment = QString("Checkout flow %1").arg(i % 13);
        saved.boxes.push_back({QRectF(10, 10, 100, 40),
            QString("Step %1: press the blue button").arg(i), false, QString("Button Save")});
        saved.boxes.push_back(
            {QRectF(10, 80, 100, 40), QString("then check the total of order %1").arg(i * 7)});
        saved.links = std::vector<Markup::PageLink> {{QString("https://shop.example/%1").arg(i)}};
        saved.drawings = std::vector<Markup::Drawing> {
            {Markup::Drawing::Kind::text, QPointF(5, 5), QPointF(5, 5), "here"}};
        QFile marks(root + "/.marks/" + base + ".json");
        marks.open(QIODevice::WriteOnly);
        marks.write(MarkStore::encode(saved));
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

// One keystroke of a search whose words are found only in marks notes, after the first
// keystroke has filled the caches.
void BM_SearchKeystroke(benchmark::State& state)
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
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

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
    for (auto _ : state) {
        RecentListing listing = RecentListing::make(files, QString(), now);
        for (const QString& text : typed) {
            listing = RecentListing::make(files, text, now, &listing);
        }
        benchmark::DoNotOptimize(listing.shown.size());
    }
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

// The first search of a process, which reads every marks file.
void BM_FirstSearchReadingEveryMarksFile(benchmark::State& state)
{
    library();
    const QDateTime now = QDateTime::currentDateTime();
    const std::vector<CaptureStore::Item> files = CaptureStore::listing();
    for (auto _ : state) {
        state.PauseTiming();
        LibrarySearchIndex::shared().clear();
        emptyPageCacheWhenAsked();
        state.ResumeTiming();
        const RecentListing listing = RecentListing::make(files, "button", now);
        benchmark::DoNotOptimize(listing.shown.size());
    }
}
BENCHMARK(BM_FirstSearchReadingEveryMarksFile)->Unit(benchmark::kMillisecond)->Iterations(5);

// The reference for the first search: grep finding the same word in the same marks files.
void BM_FirstSearchReferenceGrep(benchmark::State& state)
{
    library();
    const QString marks = CaptureStore::folder() + "/.marks";
    for (auto _ : state) {
        state.PauseTiming();
        emptyPageCacheWhenAsked();
        state.ResumeTiming();
        QProcess grep;
        grep.start("grep", {"-rli", "button", marks});
        grep.waitForFinished(-1);
        benchmark::DoNotOptimize(grep.readAllStandardOutput().count('\n'));
    }
}
BENCHMARK(BM_FirstSearchReferenceGrep)->Unit(benchmark::kMillisecond)->Iterations(5);

// Opening the panel for real: listing, grouping and making the 60 tiles with their views.
void BM_OpenPanelWithTiles(benchmark::State& state)
{
    library();
    for (auto _ : state) {
        RecentPanel panel;
        benchmark::DoNotOptimize(panel.cells().size());
        state.PauseTiming();
        Thumbnails::waitForWorkers();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenPanelWithTiles)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
