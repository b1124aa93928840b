#include "editor/EditorWindowController.h"

#include "editor/DockedLayout.h"
#include "editor/EditorRows.h"
#include "editor/MinimizedThumb.h"
#include "editor/NoteTyping.h"
#include "editor/NotesArea.h"
#include "editor/PageStrip.h"
#include "editor/PictureWindow.h"
#include "editor/views/ChipPreview.h"
#include "editor/views/FloatingPanel.h"
#include "editor/views/NoteField.h"
#include "editor/views/SizeControl.h"
#include "kit/ActionButton.h"
#include "kit/GlassView.h"
#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMButton.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "kit/Toast.h"
#include "library/RecentPanel.h"
#include "markup/Backdrop.h"
#include "markup/canvas/CanvasView.h"
#include "overlays/ColorPick.h"
#include "overlays/FlyingShot.h"
#include "platform/AppIdentity.h"
#include "platform/Notifications.h"
#include "platform/ScreenSpace.h"
#include "platform/WindowPolicy.h"
#include "reading/CommentDictation.h"
#include "reading/PageAddress.h"
#include "room/OMRoom.h"
#include "room/OmbrelSpace.h"
#include "sending/ChatSender.h"
#include "settings/ShortcutsWindow.h"
#include "settings/Tour.h"
#include "settings/WelcomeWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <functional>
#include <utility>

namespace ombrel {

namespace editorwindowcontroller_detail {

// Calls `then` once the widget has been painted, after the paint has gone to the screen, or
// after `patience` if it never is.
class AfterPaint : public QObject {
public:
    AfterPaint(QWidget* widget, std::function<void()> then, std::chrono::milliseconds patience)
        : QObject(widget)
        , m_then(std::move(then))
    {
        widget->installEventFilter(this);
        QTimer::singleShot(patience, this, [this] { fire(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Queued, so the call comes after the paint event and the flush that follows it.
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, this, [this] { fire(); });
        return false;
    }

private:
    void fire()
    {
        if (!m_then)
            return;
        const auto then = std::exchange(m_then, nullptr);
        deleteLater();
        then();
    }

    std::function<void()> m_then;
};

} // namespace editorwindowcontroller_detail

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
    // The same sampler as the capture picker's "Pick a Colour".
    services.pickColor = [] { ColorPick::pick(); };
    services.toast = [](const QString& text, bool problem, QWidget* over) {
        if (problem)
            Toast::warn(text, over);
        else
            Toast::show(text, QStringLiteral("sparkles"), over);
    };
    services.isInstalledProgram
        = [] { return AppIdentity::running() == QLatin1String("com.ombrel.capture"); };
    return services;
}

EditorWindowController::EditorWindowController(const QImage& image, QScreen* screen,
    CaptureStyle style, const QRect& beside,
    const std::optional<AccessibilityReader::Source>& source, Services services)
    : EditorWindowController(style, std::move(services))
{
    begin(image, screen, beside, source);
}

EditorWindowController::EditorWindowController(CaptureStyle style, Services services)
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
    buildWindow();

    m_pages.onAdded = [this](CapturePage& page) { wire(page); };
    m_pages.onShown = [this](int index) { shown(index); };
    m_pages.onChanged = [this] {
        refreshPageStrip();
        refreshUndoButtons();
    };

    // The chat in front can change at any moment; while the editor shows, its target follows.
    // The clock runs from the first picture on.
    m_cursorTimer = new QTimer(this);
    m_cursorTimer->setInterval(1000);
    connect(m_cursorTimer, &QTimer::timeout, this, [this] {
        if (m_window && m_window->isVisible())
            refreshTarget();
    });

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
        // Only the user resizes a window on the screen; the layout of one made ahead does not
        // count.
        m_window->onResized = [this] {
            if (m_window && m_window->isVisible() && m_window->size() != m_sizeSet)
                m_resizeSettle->start();
        };
    }
}

void EditorWindowController::begin(const QImage& image, QScreen* screen, const QRect& beside,
    const std::optional<AccessibilityReader::Source>& source)
{
    if (std::exchange(m_begun, true))
        return;
    const ScreenSpace space = ScreenSpace::current();
    if (beside.isValid())
        anchorButton = space.fromQt(QRectF(beside));
    if (QScreen* on = screen ? screen : QGuiApplication::primaryScreen())
        workArea = OmbrelSpace::free(OMRoom::screenOf(on));

    add(image, source, true, false);
    placeWindow(screen);

    refreshTarget();
    Notifications::observe(chatTargetChanged, this, [this](const Notice&) { refreshTarget(); });
    m_cursorTimer->start();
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
    PictureWindow::keep(m_overlay.data());
}

void EditorWindowController::windowWillClose()
{
    if (m_cursorTimer)
        m_cursorTimer->stop();
    if (m_keys)
        m_keys->stop();
    if (m_commentWords)
        m_commentWords->stop();
    // Nobody will look at what the reading would find.
    for (const EditorPages::PagePointer& page : m_pages.pages())
        page->stopReading();
    // The pages are written after the window has gone, so a page that could not be written is
    // told over the screen.
    PageKeeper::keepAllInBackground(m_pages.pages(), m_services.keeping,
        [toast = m_services.toast](const PageKeeper::Outcome& outcome) {
            if (outcome.failed > 0 && toast)
                toast(outcome.message(), true, nullptr);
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

void EditorWindowController::buildWindow()
{
    const bool docked = style == CaptureStyle::miniPanel;
    const QPointer<EditorWindowController> escaping(this);
    const auto escape = [escaping] {
        if (escaping)
            escaping->escapePressed();
    };
    // On screen, the picture fills the captured screen and the editor panel floats above it.
    if (!docked) {
        m_overlay = PictureWindow::make();
        m_overlay->onEscape = escape;
        // The window manager's close on the picture closes the editor it belongs to.
        m_overlay->shouldClose = [escaping] {
            if (escaping)
                escaping->requestClose();
            return false;
        };
    }
    // Over the picture, the panel is drawn inside the picture's window: one window for the
    // window manager and the compositing manager to take in as the editor comes up, and the
    // panel always above the picture.
    m_window = docked ? new FloatingPanel(nullptr, Qt::Tool | Qt::FramelessWindowHint)
                      : new FloatingPanel(m_overlay, Qt::Widget);
    m_window->setWindowTitle(QStringLiteral("Ombrel Capture"));
    // Its title, also inside the picture's window, where a widget has no title of its own.
    m_window->setAccessibleName(QStringLiteral("Ombrel Capture"));
    m_window->onWillClose = [this] { windowWillClose(); };
    m_window->onEscape = escape;
    m_window->resizable = docked;
    m_window->movableByBackground = true;
    m_window->setMouseTracking(true);
    if (docked)
        WindowPolicy::apply(m_window, {int(WindowPolicy::floating), true, false, false});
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
    m_chrome->actions.setAction(
        &ActionButtons::Actions::addScreen, later(&EditorWindowController::addScreen));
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
    rowActions.close = later(&EditorWindowController::requestClose);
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
        dockedActions.close = later(&EditorWindowController::requestClose);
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
        // Without a remembered size, the picture opens at its own size, as far as the free area
        // allows: terminal text is read as it was on the screen.
        const double ratio = screen ? screen->devicePixelRatio() : 1.0;
        const QSizeF size
            = EditorSizes::stored().value_or(sizes().ownSize(picture.width() / ratio));
        QRectF frame = RecentPanel::dockedFrame(size, anchorButton, workArea);
        m_sizeSet = frame.size().toSize();
        space.place(m_window, frame);
        showSizeSegment();
    } else {
        const int height = m_glass->sizeHint().height();
        if (QScreen* on = screen ? screen : QGuiApplication::primaryScreen())
            m_overlay->setGeometry(on->geometry());
        space.place(m_window, RecentPanel::frame(600, height, anchorButton, workArea));
    }
}

void EditorWindowController::warmUp()
{
    if (!m_window || m_begun)
        return;
    m_window->ensurePolished();
    m_glass->layout()->activate();
    // Drawn once where nobody sees it; only what the drawing loads is kept.
    QImage scratch(m_window->size(), QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    m_window->render(&scratch);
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
    // Reading takes every core it is given; it waits for the editor's first paint, so the
    // capture is on the screen first.
    if (!m_window->isVisible()) {
        new editorwindowcontroller_detail::AfterPaint(
            &canvas(),
            [page = page().weak_from_this()] {
                if (const auto shown = page.lock(); shown && shown->isInSet())
                    shown->startReading();
            },
            std::chrono::milliseconds(400));
    } else {
        page().startReading();
    }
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
    takeKeyboard();
    if (fliesIn)
        flyIn();
    // The keys and their labels, once for the editor's life.
    m_keys->watch();
    if (firstRunTourIsDue()) {
        const QPointer<EditorWindowController> self(this);
        QTimer::singleShot(firstTourDelayMs, this, [self] {
            // A tour the user asked for may have started meanwhile.
            if (self && !Tour::current())
                self->showMeAround();
        });
    }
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

bool EditorWindowController::firstRunTourIsDue() const
{
    return style == CaptureStyle::miniPanel && !Tour::hasBeenSeen() && WelcomeWindow::hasBeenShown()
        && m_services.isInstalledProgram && m_services.isInstalledProgram();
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
    seatPanel(false);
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
    // Escape closes the innermost thing open: a menu or the send list over the editor, before
    // the editor itself.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        return;
    }
    if (m_outlets && m_outlets->closeSendList())
        return;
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
    requestClose();
    if (kept && m_window && !m_window->isVisible())
        Toast::show(QStringLiteral("Closed. Your marked picture is in Recent."));
}

void EditorWindowController::requestClose()
{
    if (!m_window)
        return;
    if (!std::exchange(m_toldNotSaved, true)) {
        if (const std::optional<FileProblem> problem
            = PageKeeper::problemKeeping(m_pages.pages())) {
            if (m_services.toast)
                // Over the screen: the sentence is wider than the editor panel.
                m_services.toast(PageKeeper::stayingOpen(*problem), true, nullptr);
            return;
        }
        m_toldNotSaved = false;
    }
    m_window->close();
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
    // The pictures are shown in the panel's window, each added above what is there.
    if (m_overlay && m_window && m_window->parentWidget() == m_overlay)
        m_window->raise();
}

void EditorWindowController::seatPanel(bool inPicture)
{
    if (!m_overlay || !m_window || (m_window->parentWidget() == m_overlay) == inPicture)
        return;
    // Where the panel is on the screen stays; only the window it lies in changes.
    const ScreenSpace space = ScreenSpace::current();
    const QRectF frame = space.frameOf(m_window);
    const bool shown = m_window->isVisible();
    if (inPicture) {
        m_window->setParent(m_overlay, Qt::Widget);
    } else {
        m_window->setParent(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        WindowPolicy::apply(m_window, {WindowPolicy::popUp + 1, true, false, false});
    }
    space.place(m_window, frame);
    if (shown || inPicture)
        m_window->show();
}

void EditorWindowController::takeKeyboard()
{
    if (!m_window)
        return;
    m_window->activateWindow();
    // The kept picture window is shown again with the time of its last use, older than the
    // application in front: a window manager that guards against focus stealing would leave
    // the keyboard there.
    if (m_overlay && m_window->window() == m_overlay)
        WindowPolicy::takeKeyboard(m_overlay);
}

void EditorWindowController::bringForward()
{
    seatPanel(true);
    if (m_overlay) {
        m_overlay->show();
        WindowPolicy::raise(m_overlay);
    }
    if (m_window) {
        m_window->show();
        WindowPolicy::raise(m_window);
        keepPanelOverPicture();
        takeKeyboard();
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
