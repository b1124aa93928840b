#include "editor/PageAddressLookup.h"

#include "editor/CapturePage.h"
#include "markup/canvas/CanvasView.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace ombrel {

namespace pageaddress_detail {

// Replaces the page's links with the addresses, when there are any and the page is still in its
// set.
bool apply(const std::weak_ptr<CapturePage>& weak, const QStringList& addresses,
    const std::function<void(CapturePage&)>& onUpdated)
{
    const std::shared_ptr<CapturePage> page = weak.lock();
    if (addresses.isEmpty() || !page || !page->isInSet())
        return false;
    page->canvas().updateMarkup([&addresses](Markup& markup) {
        markup.links.clear();
        for (const QString& address : addresses)
            markup.links.push_back({address, true});
    });
    if (onUpdated)
        onUpdated(*page);
    return true;
}

} // namespace pageaddress_detail

QCoro::Task<bool> PageAddressLookup::run(std::weak_ptr<CapturePage> weak,
    AccessibilityReader::Source source, std::shared_ptr<const EditorReaders> readers,
    std::function<void(CapturePage&)> onUpdated)
{
    // Each await is of a future made beforehand: temporaries inside an awaited expression are
    // destroyed twice by this compiler.
    QFuture<QStringList> fields = QtConcurrent::run(
        ReadingPools::quick(), [readers, source] { return readers->pageAddresses(source); });
    QStringList addresses = co_await fields;
    if (addresses.isEmpty()) {
        QFuture<std::optional<qint32>> browsing = QtConcurrent::run(
            ReadingPools::quick(), [readers, source] { return readers->browserProcess(source); });
        std::optional<qint32> browser = co_await browsing;
        if (browser) {
            QFuture<std::optional<QString>> asking = QtConcurrent::run(ReadingPools::quick(),
                [readers, pid = *browser] { return readers->askedAddress(pid); });
            std::optional<QString> asked = co_await asking;
            if (asked)
                addresses = QStringList {*asked};
        }
    }
    co_return pageaddress_detail::apply(weak, addresses, onUpdated);
}

} // namespace ombrel
