#pragma once

#include "editor/CapturePage.h"
#include "editor/CommentWords.h"
#include "editor/EditorChrome.h"
#include "editor/EditorKeys.h"
#include "editor/EditorOutlets.h"
#include "editor/EditorPages.h"
#include "editor/EditorSizes.h"
#include "editor/EditorStatus.h"
#include "editor/MarkColours.h"
#include "editor/PageKeeper.h"
#include "editor/PictureWords.h"
#include "editor/SendTarget.h"
#include "library/MarkStore.h"
#include "reading/AccessibilityReader.h"
#include "settings/CaptureStyle.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QScreen;
class QStackedLayout;
class QTimer;
class QWidget;

namespace ombrel {

class DockedLayout;
class EditorRows;
class FloatingPanel;
class GlassView;
class MinimizedThumb;
class PageStrip;
class NoteTyping;
class NotesArea;

// The markup editor for one set of pages, and the one object the application calls. It owns
// the window and the parts the editor is made of (the pages, the chrome, the status line, the
// send target) and wires them together; what each part does lives in that part. See
// src/editor/README.md for who owns what.
class EditorWindowController : public QObject {
    Q_OBJECT
public:
    // Everything the editor asks of other subsystems and of the desktop, so tests replace it
    // whole.
    struct Services {
        CapturePage::Services page;
        // Whether the web address of a captured browser page is looked up.
        std::function<bool()> pageAddressIsOn;
        SendTarget::Services chat;
        // Shows a toast over the editor window: the warning form for a problem.
        std::function<void(const QString& text, bool problem, QWidget* over)> toast;
        // Samples a colour anywhere on the screen; none where that is not available.
        std::function<void()> pickColor;
        // How closing keeps the pages in the library.
        PageKeeper::Services keeping;
        // Where pictures go out: the chat, a picked window, the clipboard, sharing, pinning.
        EditorOutlets::Services outlets;
        // Puts plain text on the clipboard.
        std::function<void(const QString& text)> copyText;
        // Dictation and rewording; empty parts use the program's own (the dictation is made on
        // first use).
        CommentWords::Speech speech;
        CommentWords::Writer writer;
        // Whether this is the installed program: only there does the first docked editor after
        // the welcome start the guided tour by itself. Unset: never.
        std::function<bool()> isInstalledProgram;

        static Services standard();
    };

    static inline const QString chatTargetChanged = QStringLiteral("ChatSenderDidChangeTarget");
    // The docked editor's entrance: the picture's flight, and when the window comes in under it.
    static constexpr double flightTime = 0.48;
    static constexpr double cardsIn = 0.26;
    // How long after a docked editor opens the first-run tour starts by itself.
    static constexpr int firstTourDelayMs = 900;

    EditorWindowController(const QImage& image, QScreen* screen, CaptureStyle style,
        const QRect& beside, const std::optional<AccessibilityReader::Source>& source,
        Services services = Services::standard());
    // An editor made ahead of its picture: its windows and parts are built and laid out, not
    // shown, and it has no page until `begin` gives it its first picture.
    explicit EditorWindowController(CaptureStyle style, Services services = Services::standard());
    ~EditorWindowController() override;

    // The part of making an editor that needs its picture: the first page, the floating
    // buttons' frame it opens beside, the free area of its screen and its place there. Once.
    void begin(const QImage& image, QScreen* screen, const QRect& beside,
        const std::optional<AccessibilityReader::Source>& source);
    bool hasBegun() const { return m_begun; }
    // For an editor made ahead: does now, unseen, what its first showing would otherwise do
    // (styles, layout, the first drawing of its panel, with the fonts and symbols it loads).
    void warmUp();

    // --- what the application calls
    void present();
    // A picture for the open editor: a new page, shown.
    void receiveCapture(
        const QImage& image, const std::optional<AccessibilityReader::Source>& source);
    // Asked before a capture while the editor is open. On screen, the first ask puts the editor
    // aside (true: take no picture yet); the next one, or any in the docked layout, answers
    // false and the capture goes ahead.
    bool stepOutForNextScreen();
    bool isWaitingForNextScreen() const { return m_isWaitingForNextScreen; }
    // The guided tour of the editor window; nothing while the window is not on screen.
    void showMeAround();
    // Whether presenting this editor starts the tour by itself: a docked editor of the
    // installed program, once the welcome has been shown and while the tour never was.
    bool firstRunTourIsDue() const;
    void settingChanged(const QString& key);
    // Closes the editor as its user asks to (its close button, Escape, an outlet). Closing is
    // saving: when the pages cannot be written where they go, it stays open and says why;
    // asked once more, it closes and the pages are kept for the next start. Closing the window
    // itself (as quitting does) closes at once.
    void requestClose();
    std::function<void()> onClose;
    std::function<void()> onWantsAnotherCapture;
    std::function<void()> onPaste;
    std::function<void()> onChooseFiles;
    std::function<void()> onAddFromPhone;
    // Where the new shot flies in from, in screen space.
    std::optional<QRectF> flyFrom;
    // The editor panel: docked, a window; on screen, drawn inside the overlay (a window of its
    // own only while the editor waits for the next screen).
    QWidget* window() const;
    // The full-screen window that shows the picture in the on-screen layout; none when docked.
    QWidget* overlay() const;

    // --- its parts
    const CaptureStyle style;
    EditorPages& pages() { return m_pages; }
    const EditorPages& pages() const { return m_pages; }
    CapturePage& page() const { return m_pages.page(); }
    CanvasView& canvas() const { return m_pages.canvas(); }
    EditorChrome& chrome() { return *m_chrome; }
    EditorStatus& status() { return *m_status; }
    SendTarget& sendTarget() { return *m_sendTarget; }
    NotesArea& notes() { return *m_notes; }
    EditorOutlets& outlets() { return *m_outlets; }
    NoteTyping& typing() { return *m_typing; }
    // The docked layout's picture area; none on screen, where the overlay shows the picture.
    QWidget* pictureHolder() const { return m_pictureHolder; }
    EditorRows& rows() { return *m_rows; }
    // The docked arrangement; none on screen.
    DockedLayout* dockedLayout() const { return m_docked; }

    // The floating buttons' frame and the free area of the editor's screen, in screen space.
    QRectF anchorButton;
    QRectF workArea;
    // The first picture's height over its width, and the docked window's height that is not
    // picture: what the docked sizes are worked out from.
    double pictureAspect = 1;
    double chromeHeight = 0;
    EditorSizes sizes() const { return {workArea, pictureAspect, chromeHeight}; }
    QSizeF miniSize(double width) const { return sizes().miniSize(width); }
    // Resizes the docked window to a size segment (0 to 4), remembers the size and shows the
    // segment chosen.
    void applySize(int segment);
    // After the user resized the docked window: remembers its size and shows the matching
    // segment (none when no preset matches).
    void windowDidEndLiveResize();
    // Escape: first lets go of the selected box or the note being typed, then closes.
    void escapePressed();

    // --- pages
    void add(const QImage& image, const std::optional<AccessibilityReader::Source>& source,
        bool select, bool isTileSheet);
    void show(int page);
    // Shows a page and brings its picture forward: what a chip click does.
    void open(int page);
    PageStrip& pageStrip() { return *m_pageStrip; }
    // Rebuilds the page strip; its row shows once there are two pages.
    void refreshPageStrip();
    // On screen: the panel's height follows its rows, within the free height.
    void fitToolbar();
    // Puts stored marks back on the last page (the one just opened for them), in the current
    // highlight colour, and remembers their file.
    void restoreMarks(const MarkStore::Saved& saved, const QString& picture);
    // The add button and its key: while waiting for the next screen it captures at once;
    // otherwise it opens the menu of ways to add a page under the button.
    void addScreen();
    // The menu's items, in order: another screen, the clipboard's picture, files, a phone.
    std::unique_ptr<QMenu> addMenu();
    // On screen and not yet waiting: steps aside for the next screen. Otherwise captures now.
    void captureAnotherScreen();

    // --- commands
    void removeCurrentPage();
    void undo();
    void redo();
    void cropSelections();
    void organiseSteps();
    void clearMarks();
    // The undo and redo buttons, and the crop button (enabled while there is a mark to cut).
    void refreshUndoButtons();
    void zoom(double factor);
    void tell(const QString& text, bool problem = false);
    void refreshTarget();
    void send();
    void pickChat();
    void copyImage();
    void share();
    void pinImage();
    // The capture was asked for by the prompts app: the send button hands the picture back.
    void handBackToPrompts();
    // The picture's rectangle on screen, in screen space (y up from the bottom of the first
    // screen); none while it is not shown.
    std::optional<QRectF> pictureOnScreen() const;
    // Redraws every page's canvas, re-places the shown note field and builds the cards again.
    void styleChanged();
    // A new comment look: the cards and every page's notes follow.
    void noteLookChanged();
    // Makes a palette colour the highlight colour of every page.
    void setHighlightColor(const QString& name);
    MarkColours& colours() { return *m_colours; }
    // The row of the shown page's web address at that index, with its tick box.
    QWidget* addressRow(int index);

    // --- words, keys and shortcuts
    PictureWords& words() { return *m_words; }
    CommentWords& commentWords() { return *m_commentWords; }
    EditorKeys& keys() { return *m_keys; }
    // Runs one of the one-key commands.
    void perform(EditorShortcut command);
    // Writes each command's key into its control's tool tip and the send key cap.
    void labelShortcuts();

    // --- minimise
    void minimize();
    bool isMinimized() const;
    MinimizedThumb* minimizedThumb() const;
    void restore(std::optional<int> page);

private:
    void wire(CapturePage& page);
    // Tells a command's message, when it has one, and brings the undo buttons up to date.
    void report(const std::optional<QString>& message);
    void shown(int index);
    void buildWindow();
    void placeWindow(QScreen* screen);
    // The docked editor's entrance: the picture flies from where it was captured (else from its
    // whole screen) into the picture area; the window, shown see-through, comes in under it
    // `cardsIn` seconds later and the comment cards rise in.
    void flyIn();
    void showSizeSegment();
    // The overlay and the editor window in front, the editor window active.
    void bringForward();
    // On screen: the panel stays over the pictures shown in its window.
    void keepPanelOverPicture();
    // Over the picture: the panel inside the picture's window, or (while the user goes to the
    // next screen and the picture is away) standing alone as a window of its own.
    void seatPanel(bool inPicture);
    // The editor's window takes the keyboard.
    void takeKeyboard();
    void dropMinimizedThumb();
    void buildNotes(QWidget* home);
    void buildOutlets();
    bool isOnScreen() const;
    // Stops the editor's own timers and keeps its pages: what closing the window does.
    void windowWillClose();
    void buildKeys();
    void buildCommentWords();

    Services m_services;
    std::shared_ptr<const EditorReaders> m_readers;
    EditorPages m_pages;
    QPointer<FloatingPanel> m_window;
    QPointer<FloatingPanel> m_overlay;
    GlassView* m_glass = nullptr;
    std::unique_ptr<EditorRows> m_rows;
    DockedLayout* m_docked = nullptr;
    std::unique_ptr<PageStrip> m_pageStrip;
    QWidget* m_pictureHolder = nullptr;
    QStackedLayout* m_pictures = nullptr;
    bool m_isWaitingForNextScreen = false;
    // The docked window's size as last set by the editor itself; any other size that settles
    // came from the user.
    QSize m_sizeSet;
    QTimer* m_resizeSettle = nullptr;
    std::unique_ptr<EditorStatus> m_status;
    std::unique_ptr<EditorChrome> m_chrome;
    std::unique_ptr<SendTarget> m_sendTarget;
    std::unique_ptr<NotesArea> m_notes;
    std::unique_ptr<NoteTyping> m_typing;
    std::unique_ptr<EditorOutlets> m_outlets;
    std::optional<ChatSender::App> m_previousApp;
    // Set while a command changes the canvas's selection: the cards follow, the keyboard stays.
    bool m_quietSelection = false;
    QTimer* m_cursorTimer = nullptr;
    QPointer<MinimizedThumb> m_minimizedThumb;
    std::unique_ptr<PictureWords> m_words;
    std::unique_ptr<MarkColours> m_colours;
    std::unique_ptr<CommentDictation> m_dictation;
    std::unique_ptr<CommentWords> m_commentWords;
    EditorKeys* m_keys = nullptr;
    bool m_watchingShortcuts = false;
    bool m_begun = false;
    // The user was told that the pages cannot be written where they go.
    bool m_toldNotSaved = false;
};

} // namespace ombrel
