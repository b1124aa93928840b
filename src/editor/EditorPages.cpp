/*
 * Keeps an ordered list of shared pages with one current index, and remembers the last removed
 * page and the last tile sheet taken back. Undo and redo try these page-level steps first and
 * otherwise fall through to the shown canvas's own history. A remembered step applies only while
 * the same page is shown with the same undo count as when it was recorded. Code that takes a page
 * out must call show() before using page() or canvas(), as the index may be stale.
 */
#include "editor/EditorPages.h"

#include "markup/MarkStyle.h"
#include "markup/canvas/CanvasView.h"

#include <algorithm>

namespace ombrel {

EditorPages::EditorPages(CapturePage::Services services, bool docked)
    : m_services(std::move(services))
    , m_docked(docked)
{
}

EditorPages::~EditorPages()
{
    // Pages are shared and can outlive the set, so those still listed are told they have left it;
    // a removed one was told in take().
    for (const PagePointer& page : m_pages)
        page->setInSet(false);
}

CanvasView& EditorPages::canvas() const
{
    return page().canvas();
}

std::optional<int> EditorPages::indexOf(const CapturePage& page) const
{
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i].get() == &page)
            return int(i);
    }
    return std::nullopt;
}

CapturePage& EditorPages::add(const QImage& image,
    const std::optional<AccessibilityReader::Source>& source, bool select, bool isTileSheet)
{
    auto page = std::make_shared<CapturePage>(image, source, m_services);
    if (m_docked)
        page->canvas().setPictureInsets({16, 16, 16, 16});
    page->readsElements = !isTileSheet;
    insert(page, count());
    // The owner wires the new canvas before show() announces the page.
    if (onAdded)
        onAdded(*page);
    if (select)
        show(count() - 1);
    if (onChanged)
        onChanged();
    return *page;
}

void EditorPages::show(int index)
{
    if (m_pages.empty())
        return;
    // With 3 pages, 7 becomes 2 and -1 becomes 0. onShown fires even when the number is unchanged,
    // since a different page may now stand there.
    m_currentIndex = std::clamp(index, 0, count() - 1);
    if (onShown)
        onShown(m_currentIndex);
}

void EditorPages::insert(PagePointer page, int index)
{
    page->setInSet(true);
    m_pages.insert(m_pages.begin() + std::clamp(index, 0, count()), std::move(page));
}

void EditorPages::take(int index)
{
    m_pages[size_t(index)]->setInSet(false);
    m_pages.erase(m_pages.begin() + index);
}

// With 2 undo steps recorded at the removal, a third makes this false; Undo takes that one back on
// the canvas, and the next Undo returns the page.
bool EditorPages::canBringBackPage() const
{
    return m_removedPage && m_removedPage->onScreen.get() == &page()
        && canvas().undoCount() == m_removedPage->marks;
}

bool EditorPages::canUntile() const
{
    return page().tilesSource && canvas().undoCount() == 0;
}

// With 2 steps recorded, undoing to 1 blocks this until a canvas redo reaches 2 again.
bool EditorPages::canRetile() const
{
    return m_untiled && m_untiled->source.get() == &page()
        && canvas().undoCount() == m_untiled->marks;
}

bool EditorPages::canUndo() const
{
    return canvas().canUndo() || canBringBackPage() || canUntile();
}

bool EditorPages::canRedo() const
{
    return canvas().canRedo() || canRetile();
}

std::optional<QString> EditorPages::removeCurrentPage()
{
    if (count() < 2)
        return std::nullopt;
    const int index = m_currentIndex;
    const PagePointer removed = m_pages[size_t(index)];
    // The marked picture goes out again in place of its sheet.
    if (removed->tilesSource)
        removed->tilesSource->isIncluded = true;
    take(index);
    show(std::min(index, count() - 1));
    // Recorded after show(), because it needs the page now on screen and its undo count. A second
    // removal overwrites the first.
    m_removedPage
        = RemovedPage {removed, index, m_pages[size_t(m_currentIndex)], canvas().undoCount()};
    if (onChanged)
        onChanged();
    return QStringLiteral("Screen removed. Undo brings it back.");
}

std::optional<QString> EditorPages::undo()
{
    if (canBringBackPage()) {
        // Copied first, because the reset destroys the record that the next lines read.
        const RemovedPage removed = *m_removedPage;
        m_removedPage.reset();
        if (removed.page->tilesSource)
            removed.page->tilesSource->isIncluded = false;
        insert(removed.page, std::min(removed.index, count()));
        show(std::min(removed.index, count() - 1));
        if (onChanged)
            onChanged();
        return std::nullopt;
    }
    if (canUntile()) {
        const PagePointer sheet = m_pages[size_t(m_currentIndex)];
        const PagePointer source = sheet->tilesSource;
        source->isIncluded = true;
        take(m_currentIndex);
        // Looked up after take(), which shifts the pages behind the sheet down by one.
        show(indexOf(*source).value_or(0));
        m_untiled = Untiled {source, canvas().undoCount()};
        if (onChanged)
            onChanged();
        return QStringLiteral("Back to your marks. Redo makes the tiles again.");
    }
    canvas().undo();
    return std::nullopt;
}

std::optional<QString> EditorPages::redo()
{
    if (canRetile()) {
        m_untiled.reset();
        return cropSelections();
    }
    canvas().redo();
    return std::nullopt;
}

std::optional<QString> EditorPages::cropSelections()
{
    const PagePointer source = m_pages[size_t(m_currentIndex)];
    const Markup markup = source->canvas().markup();
    const std::vector<TileSheet::Tile> tiles = markup.tiles();
    const std::optional<TileSheet::Sheet> sheet = TileSheet::render(tiles);
    if (!sheet)
        return std::nullopt;
    // Left out only once the sheet has rendered, so a failed crop changes nothing.
    source->isIncluded = false;
    CapturePage& page = add(sheet->image, std::nullopt, true, true);
    page.tilesSource = source;
    // The sheet's marks are where it starts, not an undo step: Undo on the untouched sheet
    // takes the whole sheet back.
    page.canvas().updateMarkup([&](Markup& sheetMarkup) {
        sheetMarkup.boxes.clear();
        // Tiles and places pair by index, so 5 tiles with 4 places give 4 boxes.
        const size_t n = std::min(tiles.size(), sheet->places.size());
        for (size_t i = 0; i < n; ++i) {
            Markup::Box box;
            box.rect = sheet->places[i];
            box.note = tiles[i].note;
            box.element = tiles[i].title;
            sheetMarkup.boxes.push_back(box);
        }
        sheetMarkup.comment = markup.comment;
        sheetMarkup.links = markup.links;
    });
    page.canvas().applyColor(HighlightPalette::current());
    m_untiled.reset();
    // The shown page changed its marks after it was shown.
    if (onShown)
        onShown(m_currentIndex);
    // add() already fired this, but before tilesSource was set, which canUntile() depends on.
    if (onChanged)
        onChanged();
    return QStringLiteral("Cropped into tiles. Undo takes you back to your marks.");
}

// The set of pages stays as it is, so onChanged is not fired.
QString EditorPages::organiseSteps()
{
    canvas().organise();
    return QStringLiteral("Organised top to bottom and renumbered. Undo puts it back.");
}

void EditorPages::clearMarks()
{
    canvas().clearMarks();
}

} // namespace ombrel
