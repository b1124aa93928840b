#include "editor/PageKeeper.h"

#include "editor/CapturePage.h"
#include "library/CaptureStore.h"
#include "library/MarkStore.h"
#include "library/UnsavedPictures.h"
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

struct Written {
    bool picture = false;
    bool marks = false;
    std::optional<FileProblem> problem; // why one was not
};

// Writes a page's finished picture, then its marks.
Written write(const Markup& markup, const std::optional<QByteArray>& png, const QString& url)
{
    Written written;
    if (!png) {
        written.problem = FileProblem {FileProblem::Cause::other, QFileInfo(url).absolutePath(),
            QStringLiteral("The finished picture couldn't be made")};
        return written;
    }
    FileProblem problem;
    if (!CaptureStore::save(*png, url, &problem)) {
        written.problem = problem;
        return written;
    }
    written.picture = true;
    // Marks that were all cleared must not outlive the picture they belonged to; the marks
    // store writes nothing for a page without marks or links.
    if (!markup.hasAnnotations())
        MarkStore::forget(url);
    written.marks = MarkStore::save(markup, url);
    if (!written.marks) {
        const QString folder = QFileInfo(MarkStore::files(url).marks).absolutePath();
        written.problem = FileProblem::checkFolder(folder).value_or(
            FileProblem {FileProblem::Cause::other, folder, {}});
    }
    return written;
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

bool PageKeeper::keep(CapturePage& page, const Services& services, FileProblem* problem)
{
    const std::optional<QByteArray> png = finishedPicture(page.canvas().markup(), services);
    const auto written = pagekeeper_detail::write(page.canvas().markup(), png, page.saveURL());
    if (written.problem && problem)
        *problem = *written.problem;
    return written.picture && written.marks;
}

bool PageKeeper::write(CapturePage& page, const QByteArray& png, FileProblem* problem)
{
    // Marks that could not be written are told when the editor closes; the picture goes out.
    const auto written = pagekeeper_detail::write(page.canvas().markup(), png, page.saveURL());
    if (!written.picture && written.problem && problem)
        *problem = *written.problem;
    return written.picture;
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

std::optional<FileProblem> PageKeeper::problemKeeping(
    const std::vector<std::shared_ptr<CapturePage>>& pages)
{
    QStringList checked;
    for (const std::shared_ptr<CapturePage>& page : pages) {
        if (!page || !isWorthKeeping(*page))
            continue;
        const Markup& markup = page->canvas().markup();
        // A picture takes about a byte a pixel as PNG; so does its unmarked copy.
        const qint64 room = qint64(markup.image().width()) * markup.image().height();
        const QString url = page->saveURL();
        QStringList folders {QFileInfo(url).absolutePath()};
        if (markup.hasAnnotations() || !markup.links.empty())
            folders << QFileInfo(MarkStore::files(url).marks).absolutePath();
        for (const QString& folder : folders) {
            if (checked.contains(folder))
                continue;
            checked << folder;
            if (std::optional<FileProblem> problem = FileProblem::checkFolder(folder, room))
                return problem;
        }
    }
    return std::nullopt;
}

QString PageKeeper::stayingOpen(const FileProblem& problem)
{
    return CaptureStore::couldNotSave(problem)
        + QStringLiteral(" Close again to keep it for the next start.");
}

QString PageKeeper::Outcome::message() const
{
    if (failed <= 0)
        return {};
    QString text = CaptureStore::couldNotSave(problem.value_or(FileProblem {}));
    if (kept == failed) {
        text += failed == 1 ? QStringLiteral(" It opens again at the next start.")
                            : QStringLiteral(" They open again at the next start.");
    } else if (kept > 0) {
        text += QStringLiteral(" %1 of them open again at the next start; %2 couldn't be kept.")
                    .arg(kept)
                    .arg(failed - kept);
    } else {
        text += failed == 1 ? QStringLiteral(" It couldn't be kept for later either.")
                            : QStringLiteral(" They couldn't be kept for later either.");
    }
    return text;
}

void PageKeeper::keepAllInBackground(const std::vector<std::shared_ptr<CapturePage>>& pages,
    const Services& services, std::function<void(const Outcome&)> done)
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
            done({});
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
        Outcome outcome;
        for (Kept& one : *kept) {
            const Written written = pagekeeper_detail::write(one.markup, one.png.result(), one.url);
            if (written.picture && written.marks)
                continue;
            ++outcome.failed;
            if (!outcome.problem)
                outcome.problem = written.problem;
            // The page goes with the file it was to replace only when that file was there
            // before: a new name nobody wrote may be another picture's by the next start.
            const bool existed = written.picture || QFileInfo::exists(one.url);
            if (UnsavedPictures::keep(one.markup, existed ? one.url : QString()))
                ++outcome.kept;
        }
        kept->clear();
        --writesUnderWay();
        if (QObject* home = QCoreApplication::instance(); done && home) {
            QMetaObject::invokeMethod(
                home,
                [done, outcome] {
                    done(outcome);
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
