#pragma once

#include "app/CaptureEditor.h"
#include "app/FloatingButtonPanel.h"
#include "app/StatusMenu.h"
#include "library/UnsavedPictures.h"
#include "platform/Defaults.h"
#include "platform/ScreenSource.h"
#include "reading/AccessibilityReader.h"
#include "recording/RecordingControl.h"
#include "sending/ChatSender.h"

#include <QCoroTask>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QScreen;
class QSystemTrayIcon;
class QTimer;
class QToolButton;
class QWidget;

namespace ombrel {

class AppMenu;
class CapturePicker;
class ScrollCaptureSession;
struct CaptureChoice;

// The application's one long-lived object: it owns the floating buttons, the status item and
// its menu, the one open editor and the capture state; it runs the start-up sequence, the
// capture commands and the re-reading of changed settings.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // Everything start-up and capture ask of the other subsystems and of the desktop, in one
    // record, so tests can watch the order and stand in for what is not there.
    struct Services {
        std::function<void()> barReportIdle;
        std::function<void(std::function<void(bool hidesButtons, std::optional<QPointF> drop)>)>
            barStart;
        std::function<bool()> barHidesButtons;
        // Calls back with the identifier of every application that finished launching.
        std::function<void(std::function<void(const QString& identifier)>)> watchLaunches;
        std::function<void()> accountTellBar;
        std::function<bool(const QString& name, const QString& object)> postDistributed;
        std::function<void()> ssoStart;
        std::function<void(std::function<void(const QUrl&)>)> setOpenPicture;
        std::function<void()> watchKitWindows;
        std::function<void()> chatStartTracking;
        std::function<std::optional<ChatSender::App>()> chatTarget;
        std::function<int()> recoverRecordings;
        std::function<int()> sortLibrary;
        std::function<bool()> registerAtLogin;
        std::function<void()> crashCheck;
        std::function<void(bool saying)> checkForUpdates;
        std::function<bool()> welcomeHasBeenShown;
        std::function<void(std::function<void()> onFinish)> presentWelcome;
        std::function<void()> presentHelpOnFirstLaunch;
        std::function<void()> presentHelp;
        std::function<void()> presentSettings;
        std::function<void(bool isNewInstall)> showWhatsNew;
        std::function<void(QWidget* beside)> showRecent;
        // Shows the library panel beside the given window with a new file in it: a search that
        // would hide the file is cleared.
        std::function<void(QWidget* beside, const QString& file)> showNewInRecent;
        std::function<void()> hideRecent;
        // Shows the library panel beside the given window, or hides it when it shows; unset:
        // showRecent.
        std::function<void(QWidget* beside)> toggleRecent;
        std::function<void(const QString& text, const QString& symbol)> toast;
        // Takes the editor pages that an earlier run could not save, to be offered again.
        std::function<std::vector<UnsavedPictures::Kept>()> takeUnsavedPictures;
        // Calls back, on the main thread, with each problem of the settings files: those met
        // before start-up asked, then later ones.
        std::function<void(std::function<void(const Defaults::Problem&)>)> watchSettingsProblems;
        // Asks the user for pictures or videos to open; the chosen files in the order given,
        // empty when the user cancels.
        std::function<QStringList()> chooseFiles;
        std::function<std::unique_ptr<CaptureEditor>(const QImage&, QScreen*, CaptureStyle,
            const QRect& beside, const std::optional<AccessibilityReader::Source>&)>
            makeEditor;
        // Makes an editor ahead of its picture, in a capture style: what the program keeps
        // ready at idle for the next capture to take. Unset, every editor is made when its
        // picture arrives.
        std::function<std::unique_ptr<CaptureEditor>(CaptureStyle)> makeReadyEditor;
        // Runs `work` after `ms` milliseconds on the main thread.
        std::function<void(int ms, std::function<void()> work)> after;
        // The application's identifier ("com.ombrel.capture" for the installed program).
        std::function<QString()> bundleIdentifier;
        // What recording works with; the application fills in its own screen, buttons and
        // menu placement.
        std::function<RecordingControl::World()> recordingWorld;

        // The real ones.
        static Services standard();
    };

    static constexpr const char* bundleID = "com.ombrel.capture";
    static constexpr const char* openAtLoginSetUpKey = "openAtLoginSetUp";
    static constexpr const char* sharedSuiteName = "com.ombrel.shared";
    static constexpr const char* actionsKey = "actions.capture";
    static constexpr const char* actionsChangedNote = "com.ombrel.bar.actionsChanged";
    static constexpr const char* barChangedNote = "com.ombrel.bar.changed";
    static constexpr int updateCheckSeconds = 21600;
    // How long after start-up, a closed editor or a changed setting the next editor is made
    // ready: once what the user just did has settled.
    static constexpr int readyEditorDelayMs = 400;

    explicit AppDelegate(Services services = Services::standard(), QObject* parent = nullptr);
    ~AppDelegate() override;

    // Start-up, in its fixed order; runs once.
    void applicationDidFinishLaunching();
    // The floating buttons alone, ahead of the rest of start-up, so that the first window is on
    // screen before the rest runs; start-up then finds them made.
    void showFloatingButtons();
    // Another start of the program with nothing to hand over: show the library panel.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    enum class TerminateReply { now, later };
    TerminateReply applicationShouldTerminate();
    // Quits, or waits for a running recording to be saved first.
    void quit();
    // Links handed to the program, as the text given; queued until start-up has finished.
    void open(const QStringList& links);
    // Tells that links were left out, `tooLong` for their length and `overLimit` for their
    // number; after start-up.
    void linksIgnored(int tooLong, int overLimit);
    // The sentence that says so.
    static QString ignoredLinksMessage(int tooLong, int overLimit);

    void watchSettings();
    void applySetting(const QString& key);
    void showMeAround();
    void showSettings();
    void showHelp();
    void toggleRecording();
    // The recording control, made on first use.
    RecordingControl& recording();
    bool isRecording() const { return m_recording && m_recording->isRecording(); }
    void toggleFloatingButtons();
    void layOutButtons();
    // Status-menu commands.
    void runMenuCommand(StatusMenu::Command command);
    void toggleRecent();
    void addFromPhone();
    void pasteImage();
    void openImage();

    // Where every picture that is not a screen grab arrives: pasted, chosen, received from a
    // phone or reopened from the library. A new page of the open editor, else a new editor in
    // the mini-panel style.
    void openEditor(const QImage& image);
    // Wires a new editor to the delegate, keeps it as the one open editor and shows it.
    void present(std::unique_ptr<CaptureEditor> editor);
    // Imports files: a picture opens in the editor (and, without `keepOriginal`, its file is
    // deleted); anything else is filed into the library. Files go in one after another, in the
    // order given, after any still going in.
    void bringIn(const QStringList& files, bool keepOriginal);
    // Reopens a library picture with its stored marks, else as a plain picture; tells the user
    // when it cannot be read. Files are read off the main thread.
    QCoro::Task<void> reopenPicture(QString path);
    // A long page: outlines the largest window of the application that was in front and
    // scrolls it into one tall picture, which opens in the editor.
    void startScrollCapture();
    ScrollCaptureSession* scrollCapture() const { return m_scrollCapture.get(); }
    void prepareForSettingsTest();
    void adoptEditorForTest(std::unique_ptr<CaptureEditor> editor);

    // Capture commands.
    void capture(QScreen* screen = nullptr);
    void capture(const ScreenSource::Window& window);
    void captureAnother();
    // Counts down on the screen under the pointer, then captures that screen.
    void captureAfterCountdown(int seconds = 3);

    // The capture picker: the camera button's hover (and the "picker" link) open it after a
    // short rest and close it shortly after the pointer has left the button and the picker.
    void cameraHovered(bool inside);
    void updatePicker();
    void showPicker();
    // Screens, long page, countdown, colour pick, record, then the other apps' windows; empty
    // when the screens cannot be read.
    std::vector<CaptureChoice> captureChoices();
    CapturePicker* picker() const { return m_picker.get(); }
    // Whether the picker lists a window: another program's ordinary window, shown on this
    // desktop at the normal level, of any size but a speck.
    static bool offersWindow(const ScreenSource::Window& window, qint64 ownProcess);
    // The second line of a screen's tile: what the screen is (its model when it tells one, else
    // the kind of its connection) and its size in pixels.
    static QString screenDetail(
        const QString& output, const QString& manufacturer, const QString& model, QSize pixels);

    struct ScreensForGrab {
        std::vector<ScreenSource::Display> displays;
        std::vector<qint64> ours; // this program's processes, left out of every grab
    };
    struct Screens {
        std::optional<ScreensForGrab> value;
        QString error;
    };
    QCoro::Task<ScreenSource::Grab> grab(QScreen* screen, bool again);
    QCoro::Task<Screens> screensToGrab();
    void prepareGrab();
    std::optional<AccessibilityReader::Source> accessibilitySource(QScreen* screen);
    // The floating panel's screen, else the primary screen, else the first.
    QScreen* defaultScreen() const;

    // State, for the menus and for tests.
    bool isCapturing() const { return m_isCapturing; }
    bool hasLaunched() const { return m_hasLaunched; }
    bool dockedInBar() const { return m_dockedInBar; }
    bool tourWhenOpened() const { return m_tourWhenOpened; }
    bool cameraPulsing() const { return m_cameraPulsing; }
    const QStringList& appliedSettings() const { return m_appliedSettings; }
    CaptureEditor* editor() const { return m_editor.get(); }
    // The editor made ahead for the next capture; never the open one, never shown.
    CaptureEditor* readyEditor() const { return m_readyEditor.get(); }
    const std::optional<ScreensForGrab>& screensForGrab() const { return m_screensForGrab; }
    FloatingButtonPanel* buttonPanel() const { return m_buttonPanel; }
    const std::optional<QPointF>& pickerAnchor() const { return m_pickerAnchor; }
    bool handBackNext() const { return m_handBackNext; }
    QSystemTrayIcon* statusItem() const { return m_statusItem; }
    QMenu* appMenu() const { return m_appMenu.get(); }

    // The three actions published for the companion bar.
    static QVariantList captureActions();

private:
    void buildMenu();
    void buildButtons();
    void refreshButtonsShown();
    void refreshCameraTip();
    void refreshAppMenu();
    void createStatusItem();
    void keepClearOfCompanion();
    void toast(const QString& text, const QString& symbol);
    // A warning told with the others that come in the same moment, as one toast shows at a time.
    void warnSoon(const QString& text);
    // Opens the pages an earlier run could not save in the editor again, and says so.
    void offerUnsavedPictures();
    // The tray icon is there to click: made, shown, and a tray on the desktop to hold it.
    bool trayIconShows() const;
    void handle(const QStringList& links);
    void setCameraPulse(bool on);
    void showRecordingSigns(const RecordingControl::Signs& signs);
    // Ends the program now: the open editor keeps its pages in the library as it closes.
    void quitNow();
    void openEditor(const QImage& image, QScreen* screen, CaptureStyle style,
        const std::optional<AccessibilityReader::Source>& source, std::optional<QRectF> flyFrom);
    void watchScreensForGrab();
    void wire(CaptureEditor& editor);
    // The ready editor: made at idle while no editor is open, for the capture style then set;
    // dropped when it would no longer match.
    void makeReadyEditorSoon();
    void makeReadyEditor();
    void dropReadyEditor();
    QCoro::Task<void> runBringIn();
    QCoro::Task<void> runScreenCapture(QPointer<QScreen> screen);
    QCoro::Task<void> runAnotherCapture(QPointer<QScreen> screen);
    QCoro::Task<void> runWindowCapture(ScreenSource::Window window, QPointer<QScreen> screen);

    Services m_services;
    QPointer<FloatingButtonPanel> m_buttonPanel;
    std::unique_ptr<AppMenu> m_mainMenu;
    std::optional<QPointF> m_pickerAnchor;
    std::unique_ptr<CaptureEditor> m_editor;
    std::unique_ptr<CaptureEditor> m_readyEditor;
    CaptureStyle m_readyStyle;
    bool m_readyEditorComing = false;
    std::unique_ptr<CapturePicker> m_picker;
    std::unique_ptr<ScrollCaptureSession> m_scrollCapture;
    bool m_pointerOnCamera = false;
    bool m_pointerOnPicker = false;
    QPointer<QTimer> m_pickerTimer;
    std::unique_ptr<RecordingControl> m_recording;
    bool m_isCapturing = false;
    std::unique_ptr<QMenu> m_appMenu;
    QSystemTrayIcon* m_statusItem = nullptr;
    bool m_hasLaunched = false;
    bool m_launching = false;
    QStringList m_waitingLinks;
    bool m_handBackNext = false;
    bool m_tourWhenOpened = false;
    bool m_dockedInBar = false;
    bool m_cameraPulsing = false;
    QStringList m_appliedSettings;
    bool m_watchingSettings = false;
    std::optional<ScreensForGrab> m_screensForGrab;
    bool m_watchesScreensForGrab = false;
    // Files waiting to be brought in while earlier ones are still being read.
    std::deque<std::pair<QString, bool>> m_incoming;
    bool m_bringingIn = false;
    QStringList m_warnings;
};

} // namespace ombrel
