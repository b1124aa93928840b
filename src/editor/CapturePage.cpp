#include "editor/CapturePage.h"

#include "library/CaptureStore.h"
#include "markup/canvas/CanvasView.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <variant>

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

// Puts elements on the page's canvas, only while the page is there and in its set; the refined
// list also replaces the page's task, so later waiters get it at once.
void publish(const std::weak_ptr<CapturePage>& weak, Elements elements, bool refined)
{
    const std::shared_ptr<CapturePage> page = weak.lock();
    if (!page)
        return;
    if (refined)
        page->elementsReady = QtFuture::makeReadyFuture(elements);
    if (page->isInSet())
        page->canvas().setElements(std::move(elements));
}

// The careful pass's elements: the same accessibility walk with the picture's elements found
// with the careful lines.
QFuture<Elements> refined(std::shared_ptr<const EditorReaders> readers, QImage image,
    QFuture<Elements> accessibility, Lines lines)
{
    return QtConcurrent::run(ReadingPools::careful(), [readers, image, accessibility, lines] {
        return mergedElements(*readers, accessibility.result(), image, lines);
    });
}

// The first elements, then the refined ones. Holds the page weakly: a page that is gone, or out
// of its set, is not touched. Each await is of a future made beforehand: temporaries inside an
// awaited expression are destroyed twice by this compiler.
QCoro::Task<> refineElements(std::weak_ptr<CapturePage> weak,
    std::shared_ptr<const EditorReaders> readers, QImage image, QFuture<Elements> accessibility,
    QFuture<Elements> first, QFuture<Lines> careful)
{
    Elements quick = co_await first;
    publish(weak, std::move(quick), false);
    Lines lines = co_await careful;
    QFuture<Elements> refining = refined(readers, image, accessibility, std::move(lines));
    Elements better = co_await refining;
    publish(weak, std::move(better), true);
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
}

CapturePage::~CapturePage()
{
    delete m_canvas.data();
}

CanvasView& CapturePage::canvas() const
{
    Q_ASSERT(m_canvas);
    return *m_canvas;
}

void CapturePage::restore(const MarkStore::Saved& saved, const QString& url)
{
    canvas().updateMarkup([&saved](Markup& markup) {
        markup.boxes = saved.boxes;
        markup.comment = saved.comment;
        markup.crop = saved.crop;
        markup.drawings = saved.drawings.value_or(std::vector<Markup::Drawing> {});
        if (saved.links)
            markup.links = *saved.links;
        else if (saved.address)
            markup.links = {Markup::PageLink {*saved.address, true}};
        else
            markup.links.clear();
    });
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
    const QImage image = canvas().markup().image();
    const std::shared_ptr<const EditorReaders> readers = m_services.readers;
    quickReading = QtConcurrent::run(
        ReadingPools::quick(), [readers, image] { return readers->readText(image, false); });
    carefulReading = QtConcurrent::run(
        ReadingPools::careful(), [readers, image] { return readers->readText(image, true); });
    const QSizeF size = canvas().markup().imageSize();
    if (!readsElements)
        return;
    const QFuture<Elements> accessibility
        = QtConcurrent::run(ReadingPools::quick(), [readers, source = source, size] {
              return source ? readers->accessibilityElements(*source, size) : Elements {};
          });
    const QFuture<Lines> quick = *quickReading;
    using Both = QList<std::variant<QFuture<Elements>, QFuture<Lines>>>;
    elementsReady
        = QtFuture::whenAll(accessibility, quick)
              .then(ReadingPools::quick(), [readers, image, accessibility, quick](Both) {
                  return mergedElements(*readers, accessibility.result(), image, quick.result());
              });
    refineElements(
        weak_from_this(), readers, image, accessibility, *elementsReady, *carefulReading);
}

void CapturePage::setInSet(bool inSet)
{
    const bool returning = inSet && !m_inSet;
    m_inSet = inSet;
    // Elements that finished while the page was out of its set were not put on the canvas.
    if (returning && elementsReady && elementsReady->isFinished() && m_canvas)
        m_canvas->setElements(elementsReady->result());
}

} // namespace ombrel
