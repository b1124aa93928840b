#include "editor/EditorWindowController.h"

#include "app/Chime.h"
#include "editor/DockedLayout.h"
#include "editor/EditorRows.h"
#include "editor/MinimizedThumb.h"
#include "editor/NoteTyping.h"
#include "editor/NotesArea.h"
#include "editor/PageAddressLookup.h"
#include "editor/PageStrip.h"
#include "editor/views/AddressRow.h"
#include "editor/views/ChipPreview.h"
#include "editor/views/FloatingPanel.h"
#include "editor/views/GlowButton.h"
#include "editor/views/Hairline.h"
#include "editor/views/KeyCap.h"
#include "editor/views/NoteField.h"
#include "editor/views/SendSplit.h"
#include "editor/views/SizeControl.h"
#include "editor/views/ToolGroup.h"
#include "editor/views/ToolStrip.h"
#include "editor/views/ToolbarDivider.h"
#include "kit/GlassView.h"
#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMButton.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "kit/OMSegmented.h"
#include "kit/Toast.h"
#include "library/ActionButton.h"
#include "library/CaptureStore.h"
#include "library/RecentPanel.h"
#include "markup/canvas/CanvasView.h"
#include "overlays/Backdrop.h"
#include "overlays/FlyingShot.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "platform/ScreenSpace.h"
#include "platform/WindowPolicy.h"
#include "reading/CommentDictation.h"
#include "reading/NoteWriter.h"
#include "sending/ChatSender.h"
#include "settings/ShortcutsWindow.h"
#include "settings/Tour.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace ombrel {

EditorWindowController::Services EditorWindowController::Services::standard()
{
    Services services;
    services.page = CapturePage::Services::standard();
    services.pageAddressIsOn = [] { return PageAddress::isOn(); };
    services.chat.chatWithCursor = &ChatSender::chatWithCursor;
    // The tracked chat app's own icon from the icon theme.
    services.chat.targetTile = [](int side) {
        const std::optional<ChatSender::App> app = ChatSender::target();
        if (!app || app->iconName.isEmpty())
            return QPixmap();
        return QIcon::fromTheme(app->iconName).pixmap(side, side);
    };
    services.chat.pressesEnter = &ChatSender::pressesEnter;
    services.keeping = PageKeeper::Services::standard();
    services.outlets = EditorOutlets::Services::standard();
    services.outlets.keeping = services.keeping;
    services.copyText = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
    services.toast = [](const QString& text, bool problem, QWidget* over) {
        if (problem)
            Toast::warn(text, over);
        else
            Toast::show(text, QStringLiteral("sparkles"), over);
    };
    return services;
}

EditorWindowController::EditorWindowController(const QImage& image, QScreen* screen,
    CaptureStyle style, const QRect& beside,
    const std::optional<AccessibilityReader::Source>& source, Services services)
    : style(style)
    , m_services(std::move(services))
    , m_readers(std::make_shared<const EditorReaders>(
          (m_services.page.readers ? *m_services.page.readers : EditorReaders {}).completed()))
    , m_pages(
          [this] {
              CapturePage::Services page = m_services.page;
              page.readers = m_readers;
              return page;
          }(),
          style == CaptureStyle::miniPanel)
{
    const ScreenSpace space = ScreenSpace::current();
    if (beside.isValid())
        anchorButton = space.fromQt(QRectF(beside));
    if (QScreen* on = screen ? screen : QGuiApplication::primaryScreen())
        workArea = space.fromQt(QRectF(on->availableGeometry()));
    buildWindow(screen);

    m_pages.onAdded = [this](CapturePage& page) { wire(page); };
    m_pages.onShown = [this](int index) { shown(index); };
    m_pages.onChanged = [this] {
        refreshPageStrip();
        refreshUndoButtons();
    };
    add(image, source, true, false);
    placeWindow(screen);

    refreshTarget();
    Notifications::observe(chatTargetChanged, this, [this](const Notice&) { refreshTarget(); });
    // The chat in front can change at any moment; while the editor shows, its target follows.
    m_cursorTimer = new QTimer(this);
    m_cursorTimer->setInterval(1000);
    connect(m_cursorTimer, &QTimer::timeout, this, [this] {
        if (m_window && m_window->isVisible())
            refreshTarget();
    });
    m_cursorTimer->start();

    if (style == CaptureStyle::miniPanel) {
        // The window manager gives no word when the user lets go of an edge: a size that
        // holds for a moment is where the resize ended.
        m_resizeSettle = new QTimer(this);
        m_resizeSettle->setSingleShot(true);
        m_resizeSettle->setInterval(300);
        connect(m_resizeSettle, &QTimer::timeout, this, [this] {
            if (m_window && m_window->size() != m_sizeSet)
                windowDidEndLiveResize();
        });
        m_window->onResized = [this] {
            if (m_window && m_window->size() != m_sizeSet)
                m_resizeSettle->start();
        };
    }
}

EditorWindowController::~EditorWindowController()
{
    delete m_minimizedThumb.data();
    // The pages own their canvases; the windows only show them.
    for (const EditorPages::PagePointer& page : m_pages.pages())
        page->canvas().setParent(nullptr);
    if (const auto& removed = m_pages.removedPage())
        removed->page->canvas().setParent(nullptr);
    if (m_window) {
        m_window->onWillClose = nullptr;
        delete m_window.data();
    }
    delete m_overlay.data();
}

void EditorWindowController::windowWillClose()
{
    if (m_cursorTimer)
        m_cursorTimer->stop();
    if (m_keys)
        m_keys->stop();
    if (m_commentWords)
        m_commentWords->stop();
    // The pages are written after the window has gone, so a page that could not be written is
    // told over the screen.
    PageKeeper::keepAllInBackground(
        m_pages.pages(), m_services.keeping, [toast = m_services.toast](int failed) {
            if (failed > 0 && toast)
                toast(PageKeeper::couldNotSave, true, nullptr);
        });
    if (m_overlay)
        m_overlay->hide();
    dropMinimizedThumb();
    ChipPreview::hide();
    // The owner drops the editor in onClose, so it runs after this call has returned.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (onClose)
                onClose();
        },
        Qt::QueuedConnection);
}

void EditorWindowController::buildWindow(QScreen* screen)
{
    Q_UNUSED(screen)
    const bool docked = style == CaptureStyle::miniPanel;
    const QPointer<EditorWindowController> escaping(this);
    const auto escape = [escaping] {
        if (escaping)
            escaping->escapePressed();
    };
    // On screen, the picture fills the captured screen and the editor panel floats above it.
    if (!docked) {
        m_overlay = new FloatingPanel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        m_overlay->setWindowTitle(QStringLiteral("Ombrel Capture"));
        m_overlay->setMouseTracking(true);
        m_overlay->onEscape = escape;
        // A click on the picture makes the window manager raise it: the panel goes back on top.
        m_overlay->onActivated = [escaping] {
            QTimer::singleShot(0, [escaping] {
                if (escaping && escaping->m_window && escaping->m_window->isVisible())
                    escaping->keepPanelOverPicture();
            });
        };
        WindowPolicy::apply(m_overlay, {WindowPolicy::popUp, true, false, false});
    }
    m_window = new FloatingPanel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    m_window->setWindowTitle(QStringLiteral("Ombrel Capture"));
    m_window->keptAbove = m_overlay;
    m_window->onWillClose = [this] { windowWillClose(); };
    m_window->onEscape = escape;
    m_window->resizable = docked;
    m_window->movableByBackground = true;
    m_window->setMouseTracking(true);
    WindowPolicy::apply(m_window,
        {docked ? int(WindowPolicy::floating) : WindowPolicy::popUp + 1, true, false, false});
    m_glass = new GlassView(docked ? OMRadius::card : OMRadius::dialog, m_window);
    m_glass->setTone(docked ? GlassView::Tone::window : GlassView::Tone::raised);
    kit::makeGlassWindow(m_window);
    QWidget* home = m_window;

    m_status = std::make_unique<EditorStatus>(home,
        EditorStatus::Host {[this]() -> std::optional<CanvasModel::Tool> {
                                if (m_pages.count() == 0)
                                    return std::nullopt;
                                return canvas().tool();
                            },
            [this](const QString& text, bool problem) {
                if (m_services.toast)
                    m_services.toast(text, problem, m_window);
            },
            [this] {
                if (m_commentWords)
                    m_commentWords->stop();
            }});

    const QPointer<EditorWindowController> self(this);
    const auto later = [self](void (EditorWindowController::*command)()) {
        return [self, command] {
            if (self)
                (self.data()->*command)();
        };
    };
    const auto shownCanvas
        = [this]() -> CanvasView* { return m_pages.count() ? &canvas() : nullptr; };
    EditorChrome::Host host;
    host.tools = {shownCanvas, [this] { m_status->showHint(); }};
    host.zoom = {shownCanvas};
    host.pageCommands = {later(&EditorWindowController::removeCurrentPage),
        later(&EditorWindowController::undo), later(&EditorWindowController::redo),
        later(&EditorWindowController::cropSelections),
        later(&EditorWindowController::organiseSteps), later(&EditorWindowController::clearMarks)};
    host.look.styleChanged = later(&EditorWindowController::styleChanged);
    host.look.noteLookChanged = later(&EditorWindowController::noteLookChanged);
    host.look.paperChosen = [self](int paper) {
        if (!self)
            return;
        NotePaper::setCurrent(paper);
        CanvasView& canvas = self->canvas();
        if (const auto box = canvas.model().validSelected()) {
            canvas.updateMarkup([&](Markup& markup) { markup.boxes[size_t(*box)].paper = paper; });
            canvas.layOutNoteField();
        }
    };
    host.look.hasSelectedBox = [self] { return self && self->canvas().model().validSelected(); };
    host.look.pickColor = m_services.pickColor;
    host.actions.copyImage = later(&EditorWindowController::copyImage);
    host.actions.share = later(&EditorWindowController::share);
    host.actions.pinImage = later(&EditorWindowController::pinImage);
    host.look.chooseColor = [self] {
        if (self)
            self->m_colours->chooseColor();
    };
    host.backdrop = {later(&EditorWindowController::styleChanged), [self](const QString& text) {
                         if (self)
                             self->tell(text);
                     }};
    m_chrome = std::make_unique<EditorChrome>(home, std::move(host));
    m_sendTarget = std::make_unique<SendTarget>(home, m_services.chat,
        SendTarget::Actions {
            later(&EditorWindowController::send), later(&EditorWindowController::pickChat)});
    buildNotes(home);
    buildOutlets();

    // Finding words, copying the text and blurring private details work on the shown page.
    m_words = std::make_unique<PictureWords>(home, m_status.get(),
        PictureWords::Host {[self]() -> std::shared_ptr<CapturePage> {
                                if (!self || self->m_pages.count() == 0)
                                    return nullptr;
                                return self->m_pages.pages()[size_t(self->m_pages.currentIndex())];
                            },
            m_services.copyText, [](CanvasView& canvas) { OMMotion::success(&canvas); }});
    m_chrome->actions.setAction(&ActionButtons::Actions::hidePrivate, [self] {
        if (self)
            self->m_words->hidePrivate();
    });
    m_chrome->actions.setAction(&ActionButtons::Actions::copyText, [self] {
        if (self)
            self->m_words->copyText();
    });
    buildKeys();
    buildCommentWords();

    // The colour of everything, or of the selection alone.
    m_colours = std::make_unique<MarkColours>(MarkColours::Host {
        [self] {
            std::vector<CanvasView*> canvases;
            if (self) {
                for (const EditorPages::PagePointer& page : self->m_pages.pages())
                    canvases.push_back(&page->canvas());
            }
            return canvases;
        },
        [self]() -> CanvasView* {
            return self && self->m_pages.count() ? &self->canvas() : nullptr;
        },
        [self]() -> SwatchButton* { return self ? self->m_chrome->look.colorButton() : nullptr; },
        [self] {
            if (self)
                self->refreshUndoButtons();
        },
        [self](const QString& text) {
            if (self)
                self->tell(text);
        }});
    m_chrome->look.colorButton()->setToolTip(
        MarkColours::buttonTip(HighlightPalette::currentName()));

    // --- rows and layout
    EditorRows::Actions rowActions;
    rowActions.close = [self] {
        if (self && self->m_window)
            self->m_window->close();
    };
    rowActions.minimise = later(&EditorWindowController::minimize);
    rowActions.sizeChosen = [self](int segment) {
        if (self)
            self->applySize(segment);
    };
    const auto showShortcuts = [self] {
        if (self)
            ShortcutsWindow::present(self->m_window);
    };
    rowActions.showShortcuts = showShortcuts;
    m_rows = std::make_unique<EditorRows>(home, style, *m_chrome, *m_status, *m_sendTarget,
        m_words->findField(), EditorRows::Notes {m_notes->notesScroll(), m_notes->marksLabel()},
        std::move(rowActions));
    m_pageStrip
        = std::make_unique<PageStrip>(m_rows->pageRow(), m_rows->pageScroll(), m_rows->pageStrip(),
            PageStrip::Host {[self](int page) {
                                 if (self)
                                     self->open(page);
                             },
                later(&EditorWindowController::fitToolbar)});
    auto* fill = new QVBoxLayout(m_window);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_glass);
    if (style == CaptureStyle::miniPanel) {
        DockedLayout::Actions dockedActions;
        dockedActions.showShortcuts = showShortcuts;
        dockedActions.close = [self] {
            if (self && self->m_window)
                self->m_window->close();
        };
        dockedActions.minimise = later(&EditorWindowController::minimize);
        dockedActions.fillScreen = [self] {
            if (self)
                self->applySize(EditorSizes::fullScreen);
        };
        m_docked = new DockedLayout(
            *m_rows, *m_chrome, *m_status, *m_sendTarget, std::move(dockedActions), m_glass);
        auto* glassFill = new QVBoxLayout(m_glass);
        glassFill->setContentsMargins(0, 0, 0, 0);
        glassFill->addWidget(m_docked);
        m_pictureHolder = m_rows->pictureHolder();
        m_pictures = new QStackedLayout(m_pictureHolder);
        // Pinning needs the pinned-picture window; without it there is no Pin to offer.
        if (!m_services.outlets.pin)
            m_chrome->actions.pinButton()->hide();
    } else {
        auto* stack = new QVBoxLayout(m_glass);
        stack->setContentsMargins(14, 12, 14, 14);
        stack->setSpacing(10);
        for (QWidget* row : m_rows->rows())
            stack->addWidget(row);
        m_glass->setFixedWidth(600);
        m_pictures = new QStackedLayout(m_overlay);
    }
}

void EditorWindowController::placeWindow(QScreen* screen)
{
    const ScreenSpace space = ScreenSpace::current();
    if (!m_window)
        return;
    m_glass->layout()->activate();
    if (style == CaptureStyle::miniPanel) {
        const QImage& picture = page().canvas().markup().image();
        pictureAspect = picture.width() > 0 ? double(picture.height()) / picture.width() : 1;
        chromeHeight = 2 * EditorSizes::pictureInsets;
        for (QWidget* view : m_docked->bottomChrome())
            chromeHeight += std::clamp(
                view->sizeHint().height(), view->minimumHeight(), view->maximumHeight());
        m_window->setMinimumSize(
            int(EditorSizes::narrowestWindow), int(EditorSizes::shortestInspector));
        const QSizeF size = EditorSizes::stored().value_or(miniSize(EditorSizes::sizeWidths[1]));
        QRectF frame = RecentPanel::dockedFrame(size, anchorButton, workArea);
        m_sizeSet = frame.size().toSize();
        space.place(m_window, frame);
        showSizeSegment();
    } else {
        const int height = m_glass->sizeHint().height();
        space.place(m_window, RecentPanel::frame(600, height, anchorButton, workArea));
        if (QScreen* on = screen ? screen : QGuiApplication::primaryScreen())
            m_overlay->setGeometry(on->geometry());
    }
}

QWidget* EditorWindowController::window() const
{
    return m_window;
}

bool EditorWindowController::isOnScreen() const
{
    return m_window && m_window->isVisible();
}

QWidget* EditorWindowController::overlay() const
{
    return m_overlay;
}

void EditorWindowController::present()
{
    if (!m_window)
        return;
    // The application in front before the editor came up gets the keyboard back after a copy.
    if (!m_window->isVisible()) {
        const std::optional<ChatSender::App> front = ChatSender::frontmost();
        if (front && front->processID != qint32(QCoreApplication::applicationPid()))
            m_previousApp = front;
    }
    page().startReading();
    if (m_overlay) {
        m_overlay->show();
        WindowPolicy::raise(m_overlay);
    }
    // Docked, the picture flies in and the window comes in under it, unless motion is reduced.
    const bool fliesIn
        = style == CaptureStyle::miniPanel && !OMMotion::isStill() && !m_window->isVisible();
    if (fliesIn)
        m_window->setWindowOpacity(0);
    m_window->show();
    WindowPolicy::raise(m_window);
    keepPanelOverPicture();
    m_window->activateWindow();
    if (fliesIn)
        flyIn();
    // The keys and their labels, once for the editor's life.
    m_keys->watch();
    if (!m_watchingShortcuts) {
        m_watchingShortcuts = true;
        labelShortcuts();
        Notifications::observe(EditorShortcut::didChange, this, [this](const Notice&) {
            // After the change has been written, as a queued call.
            QMetaObject::invokeMethod(
                this, [this] { labelShortcuts(); }, Qt::QueuedConnection);
        });
    }
}

void EditorWindowController::flyIn()
{
    // The window is laid out but not yet seen: where the picture lands is known now.
    m_glass->layout()->activate();
    const std::optional<QRectF> to = pictureOnScreen();
    if (!to) {
        m_window->setWindowOpacity(1);
        return;
    }
    const ScreenSpace space = ScreenSpace::current();
    QRectF source = *to;
    if (flyFrom) {
        source = *flyFrom;
    } else if (QScreen* on
        = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen()) {
        source = space.fromQt(QRectF(on->geometry()));
    }
    const QImage& picture = page().canvas().markup().image();
    FlyingShot::fly(
        picture, FlyingShot::fitted(QSizeF(picture.size()), source), *to, flightTime, true);
    const QPointer<EditorWindowController> self(this);
    OMMotion::clock().after(cardsIn, m_window, [self] {
        if (!self || !self->m_window)
            return;
        OMMotion::fade(self->m_window, 1, 0.24);
        QList<QWidget*> cards;
        QLayout* stack = self->m_rows->notesStack();
        for (int i = 0; stack && i < stack->count(); ++i) {
            if (QWidget* card = stack->itemAt(i)->widget(); card && card->isVisible())
                cards.append(card);
        }
        OMMotion::stagger(cards, 8, 0.08);
    });
}

void EditorWindowController::receiveCapture(
    const QImage& image, const std::optional<AccessibilityReader::Source>& source)
{
    m_isWaitingForNextScreen = false;
    EditorRows::setTitle(m_chrome->actions.addButton(), QStringLiteral("Add"));
    dropMinimizedThumb();
    add(image, source, true, false);
    bringForward();
    tell(QStringLiteral("Picture %1 added. Point, click and comment.").arg(m_pages.count()));
}

bool EditorWindowController::stepOutForNextScreen()
{
    if (!m_overlay || m_isWaitingForNextScreen)
        return false;
    m_isWaitingForNextScreen = true;
    m_overlay->hide();
    EditorRows::setTitle(m_chrome->actions.addButton(), QStringLiteral("Capture Now"));
    m_status->statusLabel()->setText(
        QStringLiteral("Scroll or go to your next screen, then press the camera or Capture Now."));
    Toast::show(
        QStringLiteral(
            "Scroll or go to your next screen, then press the camera to add it to this set."),
        QStringLiteral("camera"), nullptr);
    // Our windows step back so the user's own application is in front again.
    if (m_window)
        m_window->lower();
    return true;
}

void EditorWindowController::escapePressed()
{
    if (m_pages.count()) {
        CanvasView& shown = canvas();
        if (shown.model().selected() || shown.editingNote()) {
            shown.setSelected(std::nullopt);
            shown.setFocus();
            return;
        }
    }
    const bool kept = std::any_of(
        m_pages.pages().begin(), m_pages.pages().end(), [](const EditorPages::PagePointer& page) {
            return page->isIncluded
                && (page->canvas().markup().hasAnnotations() || page->tilesSource);
        });
    if (m_window)
        m_window->close();
    if (kept)
        Toast::show(QStringLiteral("Closed. Your marked picture is in Recent."));
}

void EditorWindowController::applySize(int segment)
{
    if (!m_window || style != CaptureStyle::miniPanel || segment < 0
        || segment > EditorSizes::fullScreen)
        return;
    const ScreenSpace space = ScreenSpace::current();
    const QRectF frame = sizes().frame(segment, space.frameOf(m_window));
    m_sizeSet = frame.size().toSize();
    space.place(m_window, frame);
    EditorSizes::store(frame.size());
    showSizeSegment();
}

void EditorWindowController::windowDidEndLiveResize()
{
    if (!m_window || !m_rows->sizeControl())
        return;
    m_sizeSet = m_window->size();
    EditorSizes::store(QSizeF(m_window->size()));
    showSizeSegment();
}

void EditorWindowController::showSizeSegment()
{
    if (SizeControl* control = m_rows->sizeControl(); control && m_window) {
        const double width = m_sizeSet.isValid() ? m_sizeSet.width() : m_window->width();
        control->setSelectedSegment(sizes().matchingSegment(width));
    }
}

void EditorWindowController::settingChanged(const QString& key)
{
    if (key == QLatin1String("noteLook")) {
        styleChanged();
    } else if (key == QLatin1String("commentFont") || key == QLatin1String("commentSize")
        || key == QLatin1String("boxBorder")) {
        styleChanged();
    } else if (key == QLatin1String("highlightColor")) {
        setHighlightColor(HighlightPalette::currentName());
    } else if (key == QLatin1String("backdropOn") || key == QLatin1String("backdropLook")) {
        m_chrome->backdrop.refreshBackdropButton();
        styleChanged();
    } else if (key == QLatin1String("pressesEnter")) {
        refreshTarget();
    }
}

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
    canvas.onSelect = [self] {
        if (self)
            self->m_notes->syncNotes(!self->m_quietSelection);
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
    m_glass->layout()->activate();
    const double fitting = m_glass->sizeHint().height();
    const ScreenSpace space = ScreenSpace::current();
    const QRectF frame = space.frameOf(m_window);
    if (std::abs(fitting - frame.height()) <= 0.5)
        return;
    const double height = std::min(fitting, workArea.height() - 2 * EditorSizes::fullScreenInset);
    // Screen space: the frame's y is its bottom edge; the top edge stays where it can.
    const double bottom = std::min(workArea.bottom() - height, frame.y());
    space.place(m_window, QRectF(frame.x(), bottom, frame.width(), height));
}

void EditorWindowController::restoreMarks(const MarkStore::Saved& saved, const QString& picture)
{
    page().restore(saved, picture);
    m_notes->rebuildNotes();
    refreshUndoButtons();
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

// --- sending, copying, sharing, pinning

void EditorWindowController::buildOutlets()
{
    const QPointer<EditorWindowController> self(this);
    EditorOutlets::Host host;
    host.pages
        = [this]() -> const std::vector<EditorPages::PagePointer>& { return m_pages.pages(); };
    host.currentIndex = [this] { return m_pages.currentIndex(); };
    host.window = [self]() -> QWidget* { return self ? self->m_window.data() : nullptr; };
    host.closeWindow = [self] {
        if (self && self->m_window)
            self->m_window->close();
    };
    host.pictureOnScreen = [self] { return self ? self->pictureOnScreen() : std::nullopt; };
    host.sendSplit = [self]() -> QWidget* {
        return self ? static_cast<QWidget*>(self->m_sendTarget->sendSplit()) : nullptr;
    };
    host.previousApp = [self] { return self ? self->m_previousApp : std::nullopt; };
    m_outlets = std::make_unique<EditorOutlets>(std::move(host), m_services.outlets);
}

std::optional<QRectF> EditorWindowController::pictureOnScreen() const
{
    if (m_pages.count() == 0 || !canvas().isVisible())
        return std::nullopt;
    const CanvasView& shown = canvas();
    const CanvasMapping mapping = shown.fit();
    const QRectF picture
        = mapping.toView(QRectF(mapping.base.topLeft(), shown.markup().canvasSize()));
    return ScreenSpace::current().fromQt(
        QRectF(shown.mapToGlobal(picture.topLeft()), picture.size()));
}

void EditorWindowController::send()
{
    m_outlets->send();
}

void EditorWindowController::pickChat()
{
    m_outlets->pickChat();
}

void EditorWindowController::copyImage()
{
    m_outlets->copyImage();
}

void EditorWindowController::share()
{
    m_outlets->share();
}

void EditorWindowController::pinImage()
{
    m_outlets->pinImage();
}

void EditorWindowController::handBackToPrompts()
{
    m_outlets->handsBack = true;
    m_sendTarget->setHandsBack(true);
    m_sendTarget->sendButton()->retitle(QStringLiteral("Add to Prompts"));
    refreshTarget();
}

void EditorWindowController::styleChanged()
{
    for (const EditorPages::PagePointer& page : m_pages.pages()) {
        page->canvas().update();
    }
    if (m_pages.count()) {
        canvas().layOutNoteField();
        m_notes->rebuildNotes();
        m_notes->syncNotes(false);
    }
}

void EditorWindowController::noteLookChanged()
{
    m_notes->noteLookChanged();
    for (const EditorPages::PagePointer& page : m_pages.pages())
        page->canvas().update();
}

// --- the notes area and typing

void EditorWindowController::buildNotes(QWidget* home)
{
    const QPointer<EditorWindowController> self(this);
    const auto shownCanvas = [self]() -> CanvasView* {
        return self && self->m_pages.count() ? &self->canvas() : nullptr;
    };
    NotesArea::Host notes;
    notes.canvas = shownCanvas;
    notes.addressRow = [self](int index) { return self ? self->addressRow(index) : nullptr; };
    notes.canRewrite = [] { return NoteWriter::canRewrite(); };
    notes.dictate = [self](NoteField* field) {
        if (self && self->m_commentWords)
            self->m_commentWords->dictate(field);
    };
    notes.improveWording = [self](NoteField* field) {
        if (self && self->m_commentWords)
            self->m_commentWords->improveWording(field);
    };
    notes.fieldMade = [self](NoteField* field) {
        if (self && self->m_typing)
            self->m_typing->watch(field);
    };
    notes.rebuilt = [self] {
        if (!self)
            return;
        // The comment buttons of the toolbar stand in for the cards' own where cards don't
        // show them.
        const bool cardsHaveButtons
            = self->style == CaptureStyle::miniPanel || NoteLook::current() == NoteLook::list;
        self->m_chrome->actions.improveNoteButton()->setVisible(!cardsHaveButtons);
        self->m_chrome->actions.speakNoteButton()->setVisible(!cardsHaveButtons);
        self->m_chrome->actions.improveNoteButton()->setToolTip(NoteWriter::canRewrite()
                ? QStringLiteral("Fix the spelling and rewrite this comment, on your computer")
                : QStringLiteral("Check the spelling in this comment"));
    };
    notes.synced = [self] {
        if (self)
            self->refreshUndoButtons();
    };
    notes.beginTypingOnNote = [self](int box) {
        if (self)
            self->m_typing->beginTypingOnNote(box);
    };
    notes.activateWindow = [self] {
        if (self && self->m_window)
            self->m_window->activateWindow();
    };
    m_notes = std::make_unique<NotesArea>(home, style == CaptureStyle::miniPanel, notes);
    NoteTyping::Host typing;
    typing.canvas = shownCanvas;
    typing.window = [self]() -> QWidget* { return self ? self->m_window.data() : nullptr; };
    typing.overlay = [] { return static_cast<QWidget*>(nullptr); };
    m_typing = std::make_unique<NoteTyping>(*m_notes, typing);
    m_typing->watch(m_notes->commentField());
}

void EditorWindowController::setHighlightColor(const QString& name)
{
    m_colours->setHighlightColor(name);
}

// ---- dictation and wording

void EditorWindowController::buildCommentWords()
{
    const QPointer<EditorWindowController> self(this);
    CommentWords::Speech speech = m_services.speech;
    if (!speech.start) {
        // The dictation, with its microphone, is made when it is first asked for.
        speech.start
            = [self](const QString& after, std::function<void()> onStart,
                  std::function<void(const QString&)> onWords, std::function<void()> onStop,
                  std::function<void(const QString&)> problem) {
                  if (!self)
                      return;
                  if (!self->m_dictation)
                      self->m_dictation = std::make_unique<CommentDictation>();
                  self->m_dictation->start(after, std::move(onStart), std::move(onWords),
                      std::move(onStop), std::move(problem));
              };
        speech.stop = [self] {
            if (self && self->m_dictation)
                self->m_dictation->stop();
        };
        speech.isListening
            = [self] { return self && self->m_dictation && self->m_dictation->isListening(); };
        speech.setOnLevel = [self](std::function<void(float)> level) {
            if (self && self->m_dictation)
                self->m_dictation->onLevel = std::move(level);
        };
    }
    CommentWords::Writer writer = m_services.writer;
    if (!writer.rewritten)
        writer = CommentWords::Writer::standard();
    CommentWords::Host host;
    host.currentCommentField
        = [self]() -> QWidget* { return self ? self->m_typing->currentCommentField() : nullptr; };
    host.canvas = [self]() -> CanvasView* {
        return self && self->m_pages.count() ? &self->canvas() : nullptr;
    };
    host.setNote = [self](const QString& text, QWidget* field) {
        if (auto* typed = qobject_cast<QPlainTextEdit*>(field); self && typed)
            self->m_typing->setNote(text, typed);
        else
            CommentWords::setText(field, text);
    };
    host.fitRow = [self](QWidget* field) {
        if (auto* typed = qobject_cast<QPlainTextEdit*>(field); self && typed)
            self->m_notes->fitRow(typed);
    };
    host.micButton = [self](QWidget* field) -> QAbstractButton* {
        auto* typed = qobject_cast<QPlainTextEdit*>(field);
        return self && typed ? self->m_notes->micButton(typed) : nullptr;
    };
    host.speakNoteButton = [self]() -> QAbstractButton* {
        return self ? self->m_chrome->actions.speakNoteButton() : nullptr;
    };
    host.chime = [](bool starting) {
        if (starting)
            Chime::start();
        else
            Chime::stop();
    };
    m_commentWords = std::make_unique<CommentWords>(
        m_status.get(), std::move(speech), std::move(writer), std::move(host));
    m_chrome->actions.speakNoteButton()->setToolTip(CommentWords::speakTip);
    m_chrome->actions.setAction(&ActionButtons::Actions::dictateCurrentComment, [self] {
        if (self)
            self->m_commentWords->dictateCurrentComment();
    });
    m_chrome->actions.setAction(&ActionButtons::Actions::improveCurrentNote, [self] {
        if (self)
            self->m_commentWords->improveCurrentNote();
    });
}

// ---- keys, shortcuts and the tour

void EditorWindowController::buildKeys()
{
    const QPointer<EditorWindowController> self(this);
    EditorKeys::Host keys;
    keys.window = [self]() -> QWidget* { return self ? self->window() : nullptr; };
    keys.overlay = [self]() -> QWidget* { return self ? self->overlay() : nullptr; };
    keys.findField = [self]() -> QWidget* { return self ? self->m_words->findField() : nullptr; };
    keys.dictate = [self] {
        if (self)
            self->m_commentWords->dictateCurrentComment();
    };
    keys.isListening = [self] { return self && self->m_commentWords->isListening(); };
    keys.stopDictation = [self] {
        if (self)
            self->m_commentWords->stop();
    };
    keys.send = [self] {
        if (self)
            self->perform(EditorShortcut::send);
    };
    keys.undo = [self] {
        if (self)
            self->undo();
    };
    keys.redo = [self] {
        if (self)
            self->redo();
    };
    keys.zoom = [self](double factor) {
        if (self)
            self->zoom(factor);
    };
    keys.currentZoom
        = [self] { return self && self->m_pages.count() ? self->canvas().zoom() : 1.0; };
    keys.pickTool = [self](int segment) {
        if (!self)
            return;
        ToolStrip* strip = self->m_chrome->tools.modeControl();
        if (strip->selectedSegment() != segment)
            strip->setSelectedSegment(segment);
        self->m_chrome->tools.modeChanged();
    };
    keys.removeSelectedDrawing = [self] {
        if (!self || !self->m_pages.count() || !self->canvas().selectedDrawing())
            return false;
        self->canvas().removeSelectedDrawing();
        return true;
    };
    keys.removeSelectedBox = [self] {
        if (!self || !self->m_pages.count())
            return false;
        const std::optional<int> box = self->canvas().model().validSelected();
        if (!box)
            return false;
        const QScopedValueRollback quiet(self->m_quietSelection, true);
        self->canvas().remove(*box);
        return true;
    };
    keys.perform = [self](EditorShortcut command) {
        if (self)
            self->perform(command);
    };
    keys.syncNotes = [self] {
        if (self)
            self->m_notes->syncNotes(false);
    };
    keys.moveBetweenComments = [self](int step) {
        if (self)
            self->m_typing->moveBetweenComments(step);
    };
    m_keys = new EditorKeys(std::move(keys), m_window, this);
}

void EditorWindowController::perform(EditorShortcut command)
{
    switch (command) {
    case EditorShortcut::send:
        m_sendTarget->sendButton()->click();
        break;
    case EditorShortcut::copy:
        m_chrome->actions.copyButton()->click();
        break;
    case EditorShortcut::share:
        m_chrome->actions.shareButton()->click();
        break;
    case EditorShortcut::speak:
        m_commentWords->dictateCurrentComment();
        break;
    case EditorShortcut::edit:
        if (QPlainTextEdit* field = m_typing->currentCommentField()) {
            field->window()->activateWindow();
            field->setFocus(Qt::ShortcutFocusReason);
        }
        break;
    case EditorShortcut::add:
        m_chrome->actions.addButton()->click();
        break;
    case EditorShortcut::blur:
        m_words->hidePrivate();
        break;
    case EditorShortcut::tiles:
        cropSelections();
        break;
    case EditorShortcut::organise:
        organiseSteps();
        break;
    case EditorShortcut::wand:
        if (NoteLook::current() == NoteLook::list)
            m_commentWords->improveWording(m_typing->currentCommentField());
        else
            m_commentWords->improveCurrentNote();
        break;
    case EditorShortcut::find:
        if (m_window) {
            m_window->activateWindow();
            m_words->findField()->setFocus(Qt::ShortcutFocusReason);
        }
        break;
    case EditorShortcut::look: {
        OMSegmented* looks = m_chrome->look.lookControl();
        const int next = (std::max(0, looks->selected()) + 1) % int(NoteLook::allCases.size());
        looks->select(next, true);
        if (looks->onChange)
            looks->onChange(next);
        break;
    }
    case EditorShortcut::undo:
        undo();
        break;
    case EditorShortcut::redo:
        redo();
        break;
    case EditorShortcut::keys:
        ShortcutsWindow::present(m_window);
        break;
    }
}

void EditorWindowController::labelShortcuts()
{
    using Labelled = EditorKeys::Labelled;
    ActionButtons& actions = m_chrome->actions;
    m_keys->labelShortcuts(
        {
            Labelled {EditorShortcut::send, m_sendTarget->sendButton()},
            Labelled {EditorShortcut::copy, actions.copyButton()},
            Labelled {EditorShortcut::share, actions.shareButton()},
            Labelled {EditorShortcut::add, actions.addButton()},
            Labelled {EditorShortcut::blur, actions.autoBlurButton()},
            Labelled {EditorShortcut::tiles, m_chrome->pageCommands.cropSelectionsButton()},
            Labelled {EditorShortcut::organise, m_chrome->pageCommands.organiseButton()},
            Labelled {EditorShortcut::wand, actions.improveNoteButton()},
            Labelled {EditorShortcut::speak, actions.speakNoteButton()},
            Labelled {EditorShortcut::undo, m_chrome->pageCommands.undoButton()},
            Labelled {EditorShortcut::redo, m_chrome->pageCommands.redoButton()},
            Labelled {EditorShortcut::find, m_words->findField()},
        },
        m_sendTarget->sendSplit()->keyCap());
}

void EditorWindowController::showMeAround()
{
    // Over a window on screen only: a hidden or minimised editor has nothing to show.
    if (!m_window || !m_window->isVisible())
        return;
    const QPointer<EditorWindowController> self(this);
    const auto container = [](QWidget* view) { return view ? view->parentWidget() : nullptr; };
    std::vector<Tour::Step> steps {
        {QStringLiteral("Welcome to your picture"),
            QStringLiteral("This is what you just captured. Drag anywhere on it to draw a "
                           "numbered box around the thing you want to talk about."),
            [self]() -> QWidget* { return self ? self->m_pictureHolder : nullptr; }},
        {QStringLiteral("Six ways to mark"),
            QStringLiteral("Mark draws a box. Select clicks a real button or text. Blur hides "
                           "something private. Crop keeps a part. Arrow points, and Text adds a "
                           "label. Keys 1 to 6 switch between them."),
            [self]() -> QWidget* { return self ? self->m_chrome->tools.modeControl() : nullptr; }},
        {QStringLiteral("Find, blur and copy"),
            QStringLiteral("Type a word to find it on the picture. The eye blurs emails, cards "
                           "and passwords for you. The next button copies every word in the "
                           "picture as text."),
            [self, container]() -> QWidget* {
                return self ? container(self->m_words->findField()) : nullptr;
            }},
        {QStringLiteral("A card for every mark"),
            QStringLiteral("Each mark gets its own card here, with a close-up of what you "
                           "marked. Type what's wrong, or press the mic and say it. Point at a "
                           "card and its mark lights up."),
            [self]() -> QWidget* {
                return self && self->m_window
                    ? self->m_window->findChild<QWidget*>(QStringLiteral("notesScroll"))
                    : nullptr;
            }},
        {QStringLiteral("Colour, look and backdrop"),
            QStringLiteral("The dot picks a colour for everything, or for just the mark you've "
                           "selected. The frame puts your picture on a backdrop for sharing."),
            [self, container]() -> QWidget* {
                return self ? container(self->m_chrome->look.colorButton()) : nullptr;
            }},
        {QStringLiteral("Send it"),
            QStringLiteral("Click in your chat, then Send to Chat. Copy puts it on the "
                           "clipboard, Share sends it anywhere, and Pin keeps it on top while "
                           "you work."),
            [self, container]() -> QWidget* {
                return self ? container(self->m_sendTarget->sendButton()) : nullptr;
            }},
    };
    Tour::start(m_window, std::move(steps), [self] {
        if (!self)
            return;
        if (self->m_services.toast) {
            self->m_services.toast(QStringLiteral("That's the tour. Show Me Around, in the menu, "
                                                  "brings it back any time."),
                false, self->m_window);
        }
        self->m_status->showHint();
    });
}

bool EditorWindowController::isMinimized() const
{
    return m_minimizedThumb != nullptr;
}

MinimizedThumb* EditorWindowController::minimizedThumb() const
{
    return m_minimizedThumb;
}

void EditorWindowController::minimize()
{
    if (m_minimizedThumb)
        return;
    if (m_window)
        m_window->hide();
    if (m_overlay)
        m_overlay->hide();
    QList<QImage> images;
    for (const EditorPages::PagePointer& page : m_pages.pages())
        images.append(page->canvas().markup().image());
    const QPointer<EditorWindowController> self(this);
    m_minimizedThumb = new MinimizedThumb(
        images, m_pages.currentIndex(), anchorButton, workArea, [self](int page) {
            if (self)
                self->restore(page);
        });
    m_minimizedThumb->show();
}

void EditorWindowController::dropMinimizedThumb()
{
    if (!m_minimizedThumb)
        return;
    m_minimizedThumb->hide();
    m_minimizedThumb->deleteLater();
    m_minimizedThumb = nullptr;
}

void EditorWindowController::keepPanelOverPicture()
{
    // The panel belongs to the picture's window (said as it maps), so the window manager keeps
    // it above; raising it also puts it back over our other windows of its level.
    if (m_overlay && m_window)
        WindowPolicy::raise(m_window);
}

void EditorWindowController::bringForward()
{
    if (m_overlay) {
        m_overlay->show();
        WindowPolicy::raise(m_overlay);
    }
    if (m_window) {
        m_window->show();
        WindowPolicy::raise(m_window);
        keepPanelOverPicture();
        m_window->activateWindow();
    }
}

void EditorWindowController::restore(std::optional<int> page)
{
    dropMinimizedThumb();
    if (page)
        show(*page);
    bringForward();
}

} // namespace ombrel
