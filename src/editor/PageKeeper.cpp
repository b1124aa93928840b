#include "editor/PageKeeper.h"

#include "editor/CapturePage.h"
#include "library/CaptureStore.h"
#include "library/MarkStore.h"
#include "markup/Backdrop.h"
#include "markup/Markup.h"
#include "markup/PNGFile.h"
#include "markup/canvas/CanvasView.h"
#include "platform/Memory.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFuture>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>

namespace ombrel {

PageKeeper::Services PageKeeper::Services::standard()
{
    return {[](const QImage& picture) -> std::optional<QImage> {
        if (!Backdrop::isOn())
            return std::nullopt;
        return Backdrop::apply(picture);
    }};
}

bool PageKeeper::isWorthKeeping(const CapturePage& page)
{
    if (!page.isIncluded)
        return false;
    if (page.canvas().markup().hasAnnotations() || page.tilesSource)
        return true;
    return page.savedURL && MarkStore::existing(*page.savedURL).has_value();
}

std::optional<QByteArray> PageKeeper::finishedPicture(
    const Markup& markup, const Services& services)
{
    QImage picture = markup.flattened();
    if (picture.isNull())
        return std::nullopt;
    if (services.backdrop) {
        if (std::optional<QImage> framed = services.backdrop(picture); framed && !framed->isNull())
            picture = std::move(*framed);
    }
    return PNGFile::data(picture);
}

namespace pagekeeper_detail {

// Writes a page's finished picture, then its marks; false when the picture was not written.
bool write(const Markup& markup, const std::optional<QByteArray>& png, const QString& url)
{
    if (!png || !CaptureStore::save(*png, url))
        return false;
    // Marks that were all cleared must not outlive the picture they belonged to; the marks
    // store writes nothing for a page without marks or links.
    if (!markup.hasAnnotations())
        MarkStore::forget(url);
    MarkStore::save(markup, url);
    return true;
}

// Pictures are made side by side; files are written by one thread, so in the order given.
QThreadPool& makingPool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool();
        made->setMaxThreadCount(std::max(1, std::min(4, QThread::idealThreadCount())));
        return made;
    }();
    return *pool;
}

QThreadPool& writingPool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool();
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

std::atomic<int>& writesUnderWay()
{
    static std::atomic<int> count {0};
    return count;
}

} // namespace pagekeeper_detail

bool PageKeeper::keep(CapturePage& page, const Services& services)
{
    const std::optional<QByteArray> png = finishedPicture(page.canvas().markup(), services);
    return png && write(page, *png);
}

bool PageKeeper::write(CapturePage& page, const QByteArray& png)
{
    return pagekeeper_detail::write(page.canvas().markup(), png, page.saveURL());
}

int PageKeeper::keepAll(
    const std::vector<std::shared_ptr<CapturePage>>& pages, const Services& services)
{
    int failed = 0;
    for (const std::shared_ptr<CapturePage>& page : pages) {
        if (page && isWorthKeeping(*page) && !keep(*page, services))
            ++failed;
    }
    return failed;
}

void PageKeeper::keepAllInBackground(const std::vector<std::shared_ptr<CapturePage>>& pages,
    const Services& services, std::function<void(int failed)> done)
{
    using namespace pagekeeper_detail;
    struct Kept {
        Markup markup;
        QString url;
        QFuture<std::optional<QByteArray>> png;
    };
    auto kept = std::make_shared<std::vector<Kept>>();
    for (const std::shared_ptr<CapturePage>& page : pages) {
        if (!page || !isWorthKeeping(*page))
            continue;
        // A copy of the marks shares the page's pictures; the file name is chosen here, on the
        // main thread, and stays with the page.
        Kept one {page->canvas().markup(), page->saveURL(), {}};
        one.png = QtConcurrent::run(&makingPool(),
            [markup = one.markup, services] { return finishedPicture(markup, services); });
        kept->push_back(std::move(one));
    }
    if (kept->empty()) {
        if (done)
            done(0);
        return;
    }
    // The program waits for its pages on the way out, while it can still hear the writer.
    static const bool waitsAtExit = [] {
        qAddPostRoutine(&PageKeeper::waitForWrites);
        return true;
    }();
    Q_UNUSED(waitsAtExit)
    ++writesUnderWay();
    (void)QtConcurrent::run(&writingPool(), [kept, done = std::move(done)] {
        int failed = 0;
        for (Kept& one : *kept) {
            if (!pagekeeper_detail::write(one.markup, one.png.result(), one.url))
                ++failed;
        }
        kept->clear();
        --writesUnderWay();
        if (QObject* home = QCoreApplication::instance(); done && home) {
            QMetaObject::invokeMethod(
                home,
                [done, failed] {
                    done(failed);
                    // The pages' pictures and their encodings are freed.
                    Memory::giveBackFreedSoon();
                },
                Qt::QueuedConnection);
        }
    });
}

void PageKeeper::waitForWrites()
{
    pagekeeper_detail::writingPool().waitForDone();
}

bool PageKeeper::isWriting()
{
    return pagekeeper_detail::writesUnderWay() > 0;
}

} // namespace ombrel
