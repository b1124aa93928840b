#include "editor/CapturePage.h"

#include "library/CaptureStore.h"
#include "markup/canvas/CanvasView.h"
#include "platform/Memory.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace ombrel {

namespace capturepage_detail {

using Lines = CapturePage::Lines;
using Elements = CapturePage::Elements;

// Accessibility elements first, so that the merge keeps them over the same element found in
// the picture.
Elements mergedElements(
    const EditorReaders& readers, Elements accessibility, const QImage& image, const Lines& lines)
{
    Elements visual = readers.visualElements(image, lines);
    accessibility.insert(accessibility.end(), std::make_move_iterator(visual.begin()),
        std::make_move_iterator(visual.end()));
    return readers.merged(std::move(accessibility));
}

using Run = std::shared_ptr<CapturePage::ReadingRun>;

// Where the accessibility walk and the quick pass meet: the second to arrive starts the merge of
// their elements, on the quick pool. Held only by the tasks, so it goes with the last of them.
struct ElementsMeeting : std::enable_shared_from_this<ElementsMeeting> {
    std::atomic<int> waiting {2};
    Elements accessibility;
    Lines lines;
    QPromise<Elements> merged;

    void arrive(QThreadPool* pool, const std::shared_ptr<const EditorReaders>& readers,
        const QImage& image, const TextFinder::Stopped& stopped)
    {
        if (--waiting > 0)
            return;
        pool->start([meeting = shared_from_this(), readers, image, stopped] {
            meeting->merged.addResult(stopped()
                    ? Elements {}
                    : mergedElements(
                        *readers, std::move(meeting->accessibility), image, meeting->lines));
            meeting->merged.finish();
        });
    }
};

// Puts elements on the page's canvas, only while the page is there and in its set and its
// reading was not stopped; the refined list also replaces the page's task, so later waiters get
// it at once.
void publish(
    const std::weak_ptr<CapturePage>& weak, const Run& run, Elements elements, bool refined)
{
    const std::shared_ptr<CapturePage> page = weak.lock();
    if (!page || run->stopped)
        return;
    if (refined) {
        page->elementsReady = QtFuture::makeReadyFuture(elements);
        run->refined = true;
    }
    if (page->isInSet())
        page->canvas().setElements(std::move(elements));
}

// The careful pass's elements: the same accessibility walk with the picture's elements found
// with the careful lines.
QFuture<Elements> refined(std::shared_ptr<const EditorReaders> readers, QImage image,
    QFuture<Elements> accessibility, Lines lines, Run run)
{
    return QtConcurrent::run(ReadingPools::careful(), [readers, image, accessibility, lines, run] {
        if (run->stopped)
            return Elements {};
        return mergedElements(*readers, accessibility.result(), image, lines);
    });
}

// The first elements, then the refined ones. Holds the page weakly: a page that is gone, or out
// of its set, is not touched. Each await is of a future made beforehand: temporaries inside an
// awaited expression are destroyed twice by this compiler.
QCoro::Task<> refineElements(std::weak_ptr<CapturePage> weak,
    std::shared_ptr<const EditorReaders> readers, QImage image, QFuture<Elements> accessibility,
    QFuture<Elements> first, QFuture<Lines> careful, Run run)
{
    Elements quick = co_await first;
    publish(weak, run, std::move(quick), false);
    Lines lines = co_await careful;
    if (run->stopped)
        co_return;
    QFuture<Elements> refining = refined(readers, image, accessibility, std::move(lines), run);
    Elements better = co_await refining;
    publish(weak, run, std::move(better), true);
}

} // namespace capturepage_detail

CapturePage::Services CapturePage::Services::standard()
{
    return {std::make_shared<const EditorReaders>(EditorReaders::standard()),
        [](bool cropped) { return CaptureStore::newFileURL(cropped); }};
}

CapturePage::CapturePage(
    const QImage& image, std::optional<AccessibilityReader::Source> source, Services services)
    : source(std::move(source))
    , m_services(std::move(services))
    , m_canvas(new CanvasView(Markup(image)))
{
    if (!m_services.readers)
        m_services.readers = std::make_shared<const EditorReaders>(EditorReaders::unavailable());
    else
        m_services.readers = std::make_shared<const EditorReaders>(m_services.readers->completed());
    if (!m_services.newFileURL)
        m_services.newFileURL = Services::standard().newFileURL;
    // The page is read once the editor has drawn it; the recogniser, let go while unused, is
    // made again meanwhile.
    m_services.readers->prepareText();
}

CapturePage::~CapturePage()
{
    if (m_run)
        m_run->stopped = true;
    delete m_canvas.data();
}

CanvasView& CapturePage::canvas() const
{
    Q_ASSERT(m_canvas);
    return *m_canvas;
}

void CapturePage::restore(const MarkStore::Saved& saved, const QString& url)
{
    canvas().updateMarkup([&saved](Markup& markup) { MarkStore::restore(markup, saved); });
    // Marks without a file: a picture that never reached the library gets a new name.
    if (!url.isEmpty())
        savedURL = url;
}

QString CapturePage::saveURL()
{
    if (savedURL)
        return *savedURL;
    const bool cropped = canvas().markup().crop.has_value() || tilesSource != nullptr;
    savedURL = m_services.newFileURL(cropped);
    return *savedURL;
}

void CapturePage::startReading()
{
    using namespace capturepage_detail;
    if (quickReading)
        return;
    m_readingStopped = false;
    const QImage image = canvas().markup().image();
    const std::shared_ptr<const EditorReaders> readers = m_services.readers;
    const Run run = m_run = std::make_shared<ReadingRun>();
    const TextFinder::Stopped stopped = [run] { return run->stopped.load(); };
    // The careful pass only after the quick one, so the two never compete for the cores while a
    // person waits for the first answer. The quick task starts it itself.
    const auto careful = std::make_shared<QPromise<Lines>>();
    careful->start();
    carefulReading = careful->future();
    // The pool is made here, on the main thread, which owns it.
    QThreadPool* const carefulPool = ReadingPools::careful();
    const auto parts = std::make_shared<QPromise<Lines>>();
    parts->start();
    quickParts = parts->future();
    // The elements need both the accessibility walk and the quick lines: whichever of the two
    // ends last starts the merge. (Qt's whenAll is not used: its context and the futures it waits
    // for hold each other, and with them the page's picture, after everything has finished.)
    QThreadPool* const quickPool = ReadingPools::quick();
    const auto meeting = readsElements ? std::make_shared<ElementsMeeting>() : nullptr;
    if (meeting) {
        meeting->merged.start();
        elementsReady = meeting->merged.future();
    }
    quickReading = QtConcurrent::run(
        quickPool, [readers, image, stopped, careful, carefulPool, parts, meeting, quickPool] {
            Lines lines = readers->readText(
                image, false, stopped, [&parts](const Lines& part) { parts->addResult(part); });
            parts->finish();
            carefulPool->start([readers, image, stopped, careful] {
                careful->addResult(
                    stopped() ? Lines {} : readers->readText(image, true, stopped, {}));
                careful->finish();
                // The reading's copies of the page and the engines' working memory are freed by
                // now: given back to the system rather than kept by the allocator.
                Memory::giveBackFreedSoon();
            });
            if (meeting) {
                meeting->lines = lines;
                meeting->arrive(quickPool, readers, image, stopped);
            }
            return lines;
        });
    if (!meeting)
        return;
    const QSizeF size = canvas().markup().imageSize();
    const QFuture<Elements> accessibility = QtConcurrent::run(quickPool,
        [readers, source = source, size, stopped, meeting, quickPool, image]() -> Elements {
            Elements found = source && !stopped() ? readers->accessibilityElements(*source, size)
                                                  : Elements {};
            meeting->accessibility = found;
            meeting->arrive(quickPool, readers, image, stopped);
            return found;
        });
    refineElements(
        weak_from_this(), readers, image, accessibility, *elementsReady, *carefulReading, run);
}

void CapturePage::stopReading()
{
    if (!quickReading || !m_run)
        return;
    const bool done = carefulReading->isFinished() && (!readsElements || m_run->refined);
    if (done)
        return;
    m_run->stopped = true;
    m_readingStopped = true;
    // Part of a reading is not kept: a restart reads everything again.
    quickReading.reset();
    quickParts.reset();
    carefulReading.reset();
    elementsReady.reset();
}

void CapturePage::setInSet(bool inSet)
{
    const bool returning = inSet && !m_inSet;
    m_inSet = inSet;
    if (!inSet) {
        stopReading();
        return;
    }
    if (returning && m_readingStopped) {
        startReading();
        return;
    }
    // Elements that finished while the page was out of its set were not put on the canvas.
    if (returning && elementsReady && elementsReady->isFinished() && m_canvas)
        m_canvas->setElements(elementsReady->result());
}

} // namespace ombrel
