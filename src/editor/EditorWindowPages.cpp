#include "editor/EditorWindowController.h"

#include "editor/NoteTyping.h"
#include "editor/NotesArea.h"
#include "editor/PageAddressLookup.h"
#include "editor/PageStrip.h"
#include "editor/views/AddressRow.h"
#include "editor/views/FloatingPanel.h"
#include "editor/views/GlowButton.h"
#include "editor/views/ToolStrip.h"
#include "kit/ActionButton.h"
#include "kit/GlassView.h"
#include "kit/OMButton.h"
#include "kit/OMSymbol.h"
#include "markup/canvas/CanvasView.h"
#include "platform/ScreenSpace.h"
#include "platform/WindowPolicy.h"

#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QScopedValueRollback>
#include <QStackedLayout>

namespace ombrel {

// The editor controller's pages: adding and wiring them, showing one, the page strip, the
// page and mark commands, the status line and the chat target.

void EditorWindowController::add(const QImage& image,
    const std::optional<AccessibilityReader::Source>& source, bool select, bool isTileSheet)
{
    m_pages.add(image, source, select, isTileSheet);
}

void EditorWindowController::wire(CapturePage& page)
{
    const QPointer<EditorWindowController> self(this);
    CanvasView& canvas = page.canvas();
    canvas.onZoom = [self] {
        if (self)
            self->m_chrome->zoom.showZoom();
    };
    canvas.onSelect = [self, &canvas] {
        if (!self)
            return;
        // An arrow or a label just drawn takes its words on the picture: the keyboard stays
        // there rather than going to the selected box's card.
        const bool drawingWords
            = canvas.tool() == CanvasModel::Tool::arrow || canvas.tool() == CanvasModel::Tool::text;
        self->m_notes->syncNotes(!self->m_quietSelection && !drawingWords);
    };
    m_typing->watch(canvas);
    canvas.onCrop = [self] {
        if (!self)
            return;
        self->m_chrome->tools.modeControl()->setSelectedSegment(0);
        self->tell(QStringLiteral("Cropped. Undo brings the whole screen back."));
    };
    if (page.source && m_services.pageAddressIsOn && m_services.pageAddressIsOn()) {
        PageAddressLookup::run(
            page.weak_from_this(), *page.source, m_readers, [self](CapturePage& updated) {
                // The comment cards that show the addresses follow the shown page.
                if (self && &self->page() == &updated)
                    self->m_notes->rebuildNotes();
            });
    }
    if (isOnScreen())
        page.startReading();
}

void EditorWindowController::show(int page)
{
    m_pages.show(page);
}

void EditorWindowController::shown(int)
{
    CanvasView& shownCanvas = canvas();
    if (m_overlay)
        shownCanvas.setFillsScreen(true);
    if (m_pictures->indexOf(&shownCanvas) < 0)
        m_pictures->addWidget(&shownCanvas);
    m_pictures->setCurrentWidget(&shownCanvas);
    keepPanelOverPicture();
    m_chrome->zoom.showZoom();
    m_chrome->tools.showTool(shownCanvas.tool());
    m_status->showHint();
    m_notes->rebuildNotes();
    refreshPageStrip();
    refreshUndoButtons();
}

void EditorWindowController::open(int page)
{
    show(page);
    if (m_overlay && !m_isWaitingForNextScreen && !isMinimized()) {
        m_overlay->show();
        WindowPolicy::raise(m_overlay);
    }
}

void EditorWindowController::refreshPageStrip()
{
    if (m_pageStrip)
        m_pageStrip->refresh(m_pages);
}

void EditorWindowController::fitToolbar()
{
    if (style != CaptureStyle::onScreen || !m_window || workArea.isEmpty())
        return;
    // The panel never grows past the free area: the cards give way first and scroll.
    const double room = workArea.height() - 2 * EditorSizes::fullScreenInset;
    m_glass->layout()->activate();
    const int rest = m_glass->sizeHint().height() - m_notes->notesHeight();
    m_notes->setMostHeight(int(room) - rest); // refits the notes, which may call back here
    m_glass->layout()->activate();
    const double height = std::min(double(m_glass->sizeHint().height()), room);
    // Screen space: y is the bottom edge. The top edge stays where it can; the panel moves up
    // only as far as the bottom of the free area asks.
    const ScreenSpace space = ScreenSpace::current();
    const QRectF frame = space.frameOf(m_window);
    const double top = std::min(frame.y() + frame.height(), workArea.bottom());
    const double bottom = std::max(top - height, workArea.y() + EditorSizes::fullScreenInset);
    const QRectF wanted(
        frame.x(), std::min(bottom, workArea.bottom() - height), frame.width(), height);
    if (std::abs(wanted.y() - frame.y()) <= 0.5
        && std::abs(wanted.height() - frame.height()) <= 0.5)
        return;
    space.place(m_window, wanted);
}

void EditorWindowController::restoreMarks(const MarkStore::Saved& saved, const QString& picture)
{
    if (m_pages.count() == 0)
        return;
    // The marks belong to the picture just opened for them: the last page, shown or not.
    CapturePage& last = *m_pages.pages().back();
    last.restore(saved, picture);
    last.canvas().applyColor(HighlightPalette::current());
    if (&last == &page()) {
        m_notes->rebuildNotes();
        m_notes->syncNotes(false);
    }
    refreshUndoButtons();
    tell(QStringLiteral("Your marks are back, so you can change them."));
}

void EditorWindowController::addScreen()
{
    if (m_isWaitingForNextScreen) {
        if (onWantsAnotherCapture)
            onWantsAnotherCapture();
        return;
    }
    OMButton* button = m_chrome->actions.addButton();
    QMenu* shown = addMenu().release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(button->mapToGlobal(QPoint(0, button->height() + 4)));
}

std::unique_ptr<QMenu> EditorWindowController::addMenu()
{
    auto menu = std::make_unique<QMenu>();
    const QColor ink = menu->palette().color(QPalette::Text);
    const qreal dpr = m_window ? m_window->devicePixelRatioF() : 1.0;
    const QPointer<EditorWindowController> self(this);
    const auto item = [&](const QString& title, const QString& symbol, auto run) {
        QAction* action = menu->addAction(title);
        if (const std::optional<OMSymbolImage> image = OMSymbol::image(symbol, 16)) {
            QImage picture = image->image(ink, dpr);
            picture.setDevicePixelRatio(dpr);
            action->setIcon(QIcon(QPixmap::fromImage(picture)));
        }
        QObject::connect(action, &QAction::triggered, menu.get(), [self, run] {
            if (self)
                run(*self);
        });
    };
    // The app's own commands stand behind the hooks; each picture comes back as a new page.
    const auto hook = [](std::function<void()> EditorWindowController::*which) {
        return [which](EditorWindowController& editor) {
            if (editor.*which)
                (editor.*which)();
        };
    };
    item(QStringLiteral("Capture Another Screen"), QStringLiteral("camera"),
        [](EditorWindowController& editor) { editor.captureAnotherScreen(); });
    item(QStringLiteral("Paste Image"), QStringLiteral("doc.on.clipboard"),
        hook(&EditorWindowController::onPaste));
    item(QStringLiteral("Open Files…"), QStringLiteral("folder"),
        hook(&EditorWindowController::onChooseFiles));
    item(QStringLiteral("Add from Phone…"), QStringLiteral("qrcode"),
        hook(&EditorWindowController::onAddFromPhone));
    return menu;
}

void EditorWindowController::captureAnotherScreen()
{
    // On screen, the first ask steps aside (stepOutForNextScreen answers false, changing
    // nothing, when docked or already waiting).
    if (stepOutForNextScreen())
        return;
    if (onWantsAnotherCapture)
        onWantsAnotherCapture();
}

void EditorWindowController::refreshUndoButtons()
{
    if (m_pages.count() == 0)
        return;
    m_chrome->pageCommands.refreshUndoButtons(m_pages.canUndo(), m_pages.canRedo());
    const std::vector<Markup::Box>& boxes = canvas().markup().boxes;
    m_chrome->pageCommands.cropSelectionsButton()->setEnabled(
        std::any_of(boxes.begin(), boxes.end(), [](const Markup::Box& box) { return !box.hides; }));
}

QWidget* EditorWindowController::addressRow(int index)
{
    const Markup::PageLink& link = canvas().markup().links.at(size_t(index));
    const QPointer<EditorWindowController> self(this);
    return new AddressRow(link.url, link.included, [self, index](bool ticked) {
        if (!self || index >= int(self->canvas().markup().links.size()))
            return;
        self->canvas().updateMarkup(
            [&](Markup& markup) { markup.links[size_t(index)].included = ticked; });
    });
}

void EditorWindowController::tell(const QString& text, bool problem)
{
    m_status->tell(text, problem);
}

void EditorWindowController::report(const std::optional<QString>& message)
{
    if (message)
        tell(*message);
    m_notes->syncNotes(false);
    refreshUndoButtons();
}

void EditorWindowController::removeCurrentPage()
{
    report(m_pages.removeCurrentPage());
}

// Undo and redo bring the cards in line without taking the keyboard from where it is, so the
// next key still reaches the picture.
void EditorWindowController::undo()
{
    const QScopedValueRollback quiet(m_quietSelection, true);
    report(m_pages.undo());
}

void EditorWindowController::redo()
{
    const QScopedValueRollback quiet(m_quietSelection, true);
    report(m_pages.redo());
}

void EditorWindowController::cropSelections()
{
    report(m_pages.cropSelections());
}

void EditorWindowController::organiseSteps()
{
    report(m_pages.organiseSteps());
}

void EditorWindowController::clearMarks()
{
    m_pages.clearMarks();
    report(std::nullopt);
}

void EditorWindowController::zoom(double factor)
{
    m_chrome->zoom.zoom(factor);
}

void EditorWindowController::refreshTarget()
{
    QWidget* send = m_sendTarget->sendButton();
    const QString before = send->toolTip();
    m_sendTarget->refreshTarget();
    // New wording of the send button's tip takes its key again.
    if (m_watchingShortcuts && send->toolTip() != before) {
        m_keys->tipChanged(send);
        labelShortcuts();
    }
}

} // namespace ombrel
