#include "editor/PageKeeper.h"

#include "editor/CapturePage.h"
#include "library/CaptureStore.h"
#include "markup/MarkStore.h"
#include "markup/Markup.h"
#include "markup/PNGFile.h"
#include "markup/canvas/CanvasView.h"

#include <QFileInfo>

namespace ombrel {

PageKeeper::Services PageKeeper::Services::standard()
{
    // The backdrop is chosen in the editor but not drawn around written pictures yet.
    return {};
}

bool PageKeeper::isWorthKeeping(const CapturePage& page)
{
    if (!page.isIncluded)
        return false;
    if (page.canvas().markup().hasAnnotations() || page.tilesSource)
        return true;
    return page.savedURL && QFileInfo::exists(MarkStore::files(*page.savedURL).marks);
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

bool PageKeeper::keep(CapturePage& page, const Services& services)
{
    const std::optional<QByteArray> png = finishedPicture(page.canvas().markup(), services);
    return png && write(page, *png);
}

bool PageKeeper::write(CapturePage& page, const QByteArray& png)
{
    const Markup& markup = page.canvas().markup();
    const QString url = page.saveURL();
    if (!CaptureStore::save(png, url))
        return false;
    // Marks that were all cleared must not outlive the picture they belonged to; the marks
    // store writes nothing for a page without marks or links.
    if (!markup.hasAnnotations())
        MarkStore::forget(url);
    MarkStore::save(markup, url);
    return true;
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

} // namespace ombrel
