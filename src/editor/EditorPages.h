#pragma once

#include "editor/CapturePage.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

// The editor's set of pages and the commands that change it: which page is shown, removing a
// page and bringing it back, undo and redo reaching past the canvas's own history, cutting the
// marks into a tile sheet and taking it back, organising and clearing marks. Holds no views of
// its own; it tells its owner what happened through the callbacks, and each command answers
// the message the owner tells the user (none when it says nothing).
class EditorPages {
public:
    using PagePointer = std::shared_ptr<CapturePage>;

    struct RemovedPage {
        PagePointer page;
        int index = 0;
        PagePointer onScreen; // the page shown right after the removal
        int marks = 0; // that page's canvas undo count then
    };
    struct Untiled {
        PagePointer source; // the marked page a tile sheet was taken back to
        int marks = 0;
    };

    // `docked` pages keep room around the picture on their canvas.
    EditorPages(CapturePage::Services services, bool docked);
    ~EditorPages();

    // --- callbacks
    // A page joined the set (its canvas is new): wire it to the editor.
    std::function<void(CapturePage& page)> onAdded;
    // Another page is shown, or the shown one changed place.
    std::function<void(int index)> onShown;
    // Pages came or went: the strip and the undo buttons follow.
    std::function<void()> onChanged;

    // --- the set
    const std::vector<PagePointer>& pages() const { return m_pages; }
    int count() const { return int(m_pages.size()); }
    int currentIndex() const { return m_currentIndex; }
    // The page shown; the set is never empty while an editor is open.
    CapturePage& page() const { return *m_pages[size_t(m_currentIndex)]; }
    CanvasView& canvas() const;
    std::optional<int> indexOf(const CapturePage& page) const;
    const std::optional<RemovedPage>& removedPage() const { return m_removedPage; }
    const std::optional<Untiled>& untiled() const { return m_untiled; }

    // Makes a page for the picture and appends it; shows it when `select`. A tile sheet reads no
    // screen elements.
    CapturePage& add(const QImage& image, const std::optional<AccessibilityReader::Source>& source,
        bool select, bool isTileSheet);
    // Shows the page at the index, kept within the set.
    void show(int index);

    // --- what undo and redo can do beyond the canvas
    bool canBringBackPage() const;
    bool canUntile() const;
    bool canRetile() const;
    bool canUndo() const;
    bool canRedo() const;

    // --- commands
    std::optional<QString> removeCurrentPage();
    std::optional<QString> undo();
    std::optional<QString> redo();
    std::optional<QString> cropSelections();
    QString organiseSteps();
    void clearMarks();

private:
    void insert(PagePointer page, int index);
    void take(int index);

    CapturePage::Services m_services;
    bool m_docked;
    std::vector<PagePointer> m_pages;
    int m_currentIndex = 0;
    std::optional<RemovedPage> m_removedPage;
    std::optional<Untiled> m_untiled;
};

} // namespace ombrel
