/*
 * Runs the application's life from launch to quit and joins its subsystems through the Services
 * record, a set of functions that tests can replace. Launch builds the buttons and menus first,
 * then connects the companion bar, settings, hot key, library panel and updates, and last handles
 * the links that came in meanwhile. After that, control arrives through callbacks, which reach the
 * delegate by a guarded pointer or an observer tied to it. One editor is open at a time; a second
 * may be kept ready and is replaced when a setting or the capture style makes it stale. The
 * recording control is made on first use, and a quit waits for it.
 */
#include "app/AppDelegate.h"

#include "account/OmbrelAccount.h"
#include "account/OmbrelBarLink.h"
#include "account/OmbrelBarSSO.h"
#include "app/AppMenu.h"
#include "app/CaptureHotKey.h"
#include "app/FloatingButton.h"
#include "kit/HoverTips.h"
#include "kit/Motion.h"
#include "kit/OMMotion.h"
#include "kit/Toast.h"
#include "library/CaptureStore.h"
#include "library/RecentPanel.h"
#include "overlays/CapturePicker.h"
#include "overlays/ScrollCaptureSession.h"
#include "platform/AppIdentity.h"
#include "platform/Autostart.h"
#include "platform/Defaults.h"
#include "platform/Memory.h"
#include "platform/Notifications.h"
#include "platform/RasterImages.h"
#include "recording/RecordingFiles.h"
#include "recording/SpeechReader.h"
#include "recording/VideoEditorWindow.h"
#include "room/OmbrelSpace.h"
#include "sending/Permissions.h"
#include "sending/ShareMenu.h"
#include "settings/CrashCheck.h"
#include "settings/HelpWindow.h"
#include "settings/SettingsWindow.h"
#include "settings/Updater.h"
#include "settings/WelcomeWindow.h"
#include "settings/WhatsNew.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QMimeDatabase>
#include <QPointer>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <atomic>

namespace ombrel {

namespace {

// The library panel is made on first use and then kept, hidden when closed, for the run.
QPointer<RecentPanel>& recentPanelSlot()
{
    // A QPointer turns null by itself if the panel is deleted elsewhere; recentPanel() then makes
    // a new one instead of handing out a dangling pointer.
    static QPointer<RecentPanel> panel;
    return panel;
}

// Asks without making: hiding the panel or moving it out of the bar's way must not build one just
// for that.
bool recentPanelMade()
{
    return !recentPanelSlot().isNull();
}

// Every camera button of the program's windows pulses for 5 s, so a new user finds it.
void pulseCameraButtons()
{
    // Guarded pointers, because a button's window may be destroyed during the five seconds before
    // the pulse is stopped.
    QList<QPointer<FloatingButton>> found;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (FloatingButton* button : window->findChildren<FloatingButton*>()) {
            if (button->symbolName() == QLatin1String("camera.fill"))
                found.append(button);
        }
        // findChildren() returns descendants only, so a top-level window that is itself a
        // FloatingButton needs its own test.
        if (auto* button = qobject_cast<FloatingButton*>(window);
            button && button->symbolName() == QLatin1String("camera.fill"))
            found.append(button);
    }
    if (found.isEmpty() || OMMotion::isStill())
        return;
    for (const QPointer<FloatingButton>& button : found)
        button->startPulsing();
    // The timer gets its own copy of the list, since this function has long returned when it
    // fires.
    QTimer::singleShot(5000, qApp, [found] {
        for (const QPointer<FloatingButton>& button : found) {
            if (button)
                button->stopPulsing();
        }
    });
}

// Makes the panel when there is none, so a caller that only wants to act on an existing panel asks
// recentPanelMade() first. The two hooks belong to the class and are set before the constructor
// runs, so the panel made here has them from the start.
RecentPanel* recentPanel()
{
    if (!recentPanelSlot()) {
        RecentPanel::onMakeShareMenu = [](const QStringList& files, QWidget* anchor) {
            return ShareMenu::make(files, anchor);
        };
        RecentPanel::onOpenVideo = [](const QString& path) { VideoEditorWindow::open(path); };
        recentPanelSlot() = new RecentPanel(nullptr, false);
    }
    return recentPanelSlot();
}

// The file dialog of "Open Files…": pictures of every raster format the program reads, and
// videos, several at once.
QStringList chooseFilesToOpen()
{
    // The filter is gathered from two sources: Qt's readable image formats, narrowed to raster
    // ones, and the suffixes of every MIME type whose name starts with "video/".
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        if (RasterImages::isRaster(format.toLower()))
            patterns << QStringLiteral("*.") + QString::fromLatin1(format.toLower());
    }
    const QMimeDatabase types;
    for (const QMimeType& type : types.allMimeTypes()) {
        if (type.name().startsWith(QLatin1String("video/"))) {
            for (const QString& suffix : type.suffixes())
                patterns << QStringLiteral("*.") + suffix;
        }
    }
    // Several video types can share a suffix, which would otherwise stand in the filter more than
    // once.
    patterns.removeDuplicates();
    QFileDialog dialog(nullptr,
        QStringLiteral("Choose one or more pictures or videos. Your Pictures and Videos "
                       "folders are in the sidebar."));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt reads the patterns between the parentheses, parted by spaces, as in "Pictures and videos
    // (*.png *.mp4)".
    dialog.setNameFilter(
        QStringLiteral("Pictures and videos (%1)").arg(patterns.join(QLatin1Char(' '))));
    // The dialog's own sidebar places are kept. A folder is added only if it is not listed yet and
    // really exists, as writableLocation() may name one that was never created.
    QList<QUrl> places = dialog.sidebarUrls();
    for (const auto where : {QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation}) {
        const QUrl place = QUrl::fromLocalFile(QStandardPaths::writableLocation(where));
        if (!places.contains(place) && QFileInfo(place.toLocalFile()).isDir())
            places.append(place);
    }
    dialog.setSidebarUrls(places);
    // Cancelling gives an empty list, which is how Services::chooseFiles tells its caller that
    // nothing was chosen.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

// Tests of the whole program make the movie's writer give up after its first pictures, the way
// a full disk would, to see the failure reach the user. It writes for two seconds at least, so
// that a test on a busy machine sees the recording under way before it ends.
ScreenRecorder::World recorderWorld()
{
    // A variable that is unset and one set to an empty text both leave the recorder's world as it
    // is by default.
    ScreenRecorder::World world;
    if (qEnvironmentVariableIsEmpty("OMBREL_TEST_WRITER_FAILS"))
        return world;
    // The real writer is opened and wrapped: sound and the finish pass straight through, and only
    // addFrame can refuse. If the real one cannot be opened, its null result and error text go
    // back unchanged.
    world.openWriter = [](const MovieSettings& settings, QString* error) {
        std::shared_ptr<ScreenRecorder::Writer> inner
            = ScreenRecorder::Standard::openWriter(settings, error);
        if (!inner)
            return inner;
        auto failing = std::make_shared<ScreenRecorder::Writer>();
        // Held by shared pointers because std::function may copy the closure: all copies must
        // count the same pictures and read the same clock.
        auto written = std::make_shared<std::atomic<int>>(0);
        auto writing = std::make_shared<QElapsedTimer>();
        writing->start();
        failing->addFrame = [inner, written, writing](
                                const QImage& picture, qint64 time) -> std::optional<QString> {
            // Both conditions must hold, and the count goes up on each call because it stands
            // first. At 30 pictures a second the eleventh comes after about 0.4 s and is still
            // written; refusals begin once 2 s have passed. At 2 a second the time is up by the
            // fifth picture, but the eleventh is the first refused.
            if (++*written > 10 && writing->hasExpired(2000))
                return QStringLiteral("The movie could not be written: the disk is full.");
            return inner->addFrame(picture, time);
        };
        failing->addSound = [inner](const float* samples, int frames, qint64 time) {
            return inner->addSound(samples, frames, time);
        };
        failing->finish = [inner] { return inner->finish(); };
        return failing;
    };
    return world;
}

} // namespace

// Filling the record runs none of these functions; each subsystem is reached only when its entry
// is called. The order of start-up is therefore set by applicationDidFinishLaunching(), not by the
// order here.
AppDelegate::Services AppDelegate::Services::standard()
{
    Services s;
    s.barReportIdle = [] { OmbrelBarLink::report(OmbrelBarLink::State::idle); };
    s.barStart = [](auto onChange) { OmbrelBarLink::start(std::move(onChange)); };
    s.barHidesButtons = [] { return OmbrelBarLink::shouldHideFloatingButton(); };
    // No desktop-wide notice of launched applications is watched yet.
    s.watchLaunches = [](auto) {};
    s.accountTellBar = [] { OmbrelAccount::tellBar(); };
    s.postDistributed = [](const QString& name, const QString& object) {
        return DistributedNotifications::post(name, object);
    };
    s.ssoStart
        = [] { OmbrelBarSSO::start(QStringLiteral("capture"), OmbrelAccount::barHooks(), true); };
    // The panel speaks in file paths and the delegate in URLs, so the path is wrapped here and
    // unwrapped again by the closure that start-up passes in.
    s.setOpenPicture = [](std::function<void(const QUrl&)> open) {
        RecentPanel::onOpenPicture
            = [open = std::move(open)](const QString& path) { open(QUrl::fromLocalFile(path)); };
    };
    s.watchKitWindows = [] {
        Motion::watchWindows();
        HoverTips::watchWindows();
    };
    // Besides the tracking, this gives the library panel its two chat hooks, so the panel's
    // sending depends on this entry having been called.
    s.chatStartTracking = [] {
        ChatSender::startTracking();
        RecentPanel::onSendToChat = [](const QStringList& paths) {
            QList<QUrl> files;
            for (const QString& path : paths)
                files.append(QUrl::fromLocalFile(path));
            // The same pictures again while they are still on their way (a click made while
            // the chat comes forward): the send under way tells its outcome; another would
            // only say it cannot go.
            static QList<QUrl> underWay;
            // Both tests are needed, since the list stays filled after a send has ended. The same
            // two files clicked again during the send are ignored; clicked once it is over, they
            // are sent again. Other files chosen during a send do go on to ChatSender, which can
            // then answer for them.
            if (ChatSender::isSending() && files == underWay)
                return;
            underWay = files;
            ChatSender::send(files);
        };
        RecentPanel::sendIsUnderWay = [] { return ChatSender::isSending(); };
    };
    s.chatTarget = [] { return ChatSender::target(); };
    // The number returned counts what recoverStranded() reports; the removed sound copies are not
    // part of it.
    s.recoverRecordings = [] {
        // Sound copied for speech recognition by a run that did not end well goes too.
        SpeechReader::removeLeftovers();
        return RecordingFiles::recoverStranded();
    };
    s.recordingWorld = [] { return RecordingControl::World::standard(recorderWorld()); };
    s.sortLibrary = [] { return CaptureStore::sortIntoDateFolders(); };
    s.registerAtLogin = [] { return Autostart::enable(); };
    s.crashCheck = [] { CrashCheck::run(); };
    s.checkForUpdates = [](bool saying) { Updater::check(saying); };
    s.welcomeHasBeenShown = [] { return WelcomeWindow::hasBeenShown(); };
    s.presentWelcome = [](auto onFinish) { WelcomeWindow::present(std::move(onFinish)); };
    s.presentHelpOnFirstLaunch = [] { HelpWindow::presentOnFirstLaunch(); };
    s.presentHelp = [] { HelpWindow::present(); };
    s.presentSettings = [] { SettingsWindow::present(); };
    s.showWhatsNew = [](bool isNewInstall) { WhatsNew::showIfUpdated(isNewInstall); };
    s.showRecent = [](QWidget* beside) { recentPanel()->show(beside); };
    s.showNewInRecent
        = [](QWidget* beside, const QString& file) { recentPanel()->showNew(file, beside); };
    s.hideRecent = [] {
        if (recentPanelMade())
            recentPanel()->hide();
    };
    s.toggleRecent = [](QWidget* beside) { recentPanel()->toggle(beside); };
    s.toast = [](const QString& text, const QString& symbol) { Toast::show(text, symbol); };
    s.takeUnsavedPictures = &UnsavedPictures::takeAll;
    s.watchSettingsProblems = &Defaults::onProblem;
    s.chooseFiles = [] { return chooseFilesToOpen(); };
    s.makeEditor = &CaptureEditor::make;
    // With qApp as the context, the work runs on the main thread and is dropped if the application
    // object is gone before the time is up.
    s.after
        = [](int ms, std::function<void()> work) { QTimer::singleShot(ms, qApp, std::move(work)); };
    s.bundleIdentifier = &AppIdentity::running;
    return s;
}

// Only the services are stored and an empty menu made; nothing is started until
// applicationDidFinishLaunching() is called.
AppDelegate::AppDelegate(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_appMenu(std::make_unique<QMenu>())
{
}

// These two are plain or guarded pointers, not owning ones, so they are deleted by hand. The body
// runs before the members are destroyed, so the tray icon goes while m_appMenu still exists. The
// panel may already have been deleted elsewhere, which its QPointer shows as null.
AppDelegate::~AppDelegate()
{
    delete m_statusItem;
    if (m_buttonPanel)
        delete m_buttonPanel.data();
}

QVariantList AppDelegate::captureActions()
{
    auto action = [](const char* symbol, const char* label, const char* link, const char* hover) {
        QVariantMap map {{QStringLiteral("symbol"), QString::fromLatin1(symbol)},
            {QStringLiteral("label"), QString::fromLatin1(label)},
            {QStringLiteral("link"), QString::fromLatin1(link)}};
        // An action without a hover link has no "hover" key at all, rather than an empty one; of
        // the three, only Capture has it.
        if (hover)
            map.insert(QStringLiteral("hover"), QString::fromLatin1(hover));
        return map;
    };
    return {action("camera.fill", "Capture", "ombrel-capture://capture", "ombrel-capture://picker"),
        action("record.circle", "Record", "ombrel-capture://record", nullptr),
        action("photo.stack", "Recent", "ombrel-capture://recent", nullptr)};
}

void AppDelegate::applicationDidFinishLaunching()
{
    // m_hasLaunched is set only near the end, so m_launching covers the time between: a second
    // call that comes in while a step of start-up is running returns here.
    if (m_hasLaunched || m_launching)
        return;
    m_launching = true;
    // The closures below are kept by subsystems that may outlive the delegate, so each one tests
    // this pointer before it uses it.
    QPointer<AppDelegate> self(this);
    // Asked for first, so that a settings problem met by the later steps is already heard. The
    // entry may be unset, hence the test.
    if (m_services.watchSettingsProblems) {
        m_services.watchSettingsProblems([self](const Defaults::Problem& problem) {
            if (self)
                self->warnSoon(problem.message());
        });
    }

    // The buttons must exist before barStart(), whose callback may move and show them.
    buildMenu();
    buildButtons();
    m_services.barReportIdle();
    m_services.barStart([self](bool hidesButtons, std::optional<QPointF> drop) {
        if (!self)
            return;
        self->m_dockedInBar = hidesButtons;
        // A drop point counts only when the bar gives the buttons back. They are centred and laid
        // out there before refreshButtonsShown(), so they do not appear in the old place first.
        if (drop && !hidesButtons && self->m_buttonPanel) {
            self->m_buttonPanel->centreOn(*drop);
            self->layOutButtons();
        }
        self->refreshButtonsShown();
    });
    m_services.watchLaunches([self](const QString& identifier) {
        if (!self || identifier != QLatin1String("com.ombrel.bar"))
            return;
        // The bar is asked 0.6, 1.5 and 3 s after its launch, each answer replacing the one
        // before, so a bar that takes a while to settle is still noticed.
        for (int ms : {600, 1500, 3000}) {
            self->m_services.after(ms, [self] {
                if (!self)
                    return;
                self->m_dockedInBar = self->m_services.barHidesButtons();
                self->refreshButtonsShown();
            });
        }
    });
    m_services.accountTellBar();
    watchSettings();
    for (const char* note : {OmbrelSpace::changed, barChangedNote}) {
        DistributedNotifications::observe(
            QString::fromLatin1(note), this, [this](const Notice&) { keepClearOfCompanion(); });
    }
    // The actions are stored before the note goes out, so whoever reads them on hearing it finds
    // the new list.
    Defaults::suite(QString::fromLatin1(sharedSuiteName))
        .set(QString::fromLatin1(actionsKey), captureActions());
    m_services.postDistributed(QString::fromLatin1(actionsChangedNote), QStringLiteral("capture"));
    m_services.ssoStart();
    m_services.setOpenPicture([self](const QUrl& picture) {
        if (self)
            self->reopenPicture(picture.toLocalFile());
    });
    m_services.watchKitWindows();
    if (m_buttonPanel)
        HoverTips::install(m_buttonPanel);
    Permissions::world().toast = [self](const QString& text) {
        if (self)
            self->toast(text, QStringLiteral("checkmark.circle.fill"));
    };
    createStatusItem();
    m_services.chatStartTracking();
    // Set before start(), so that a shortcut found taken during the very first registration is
    // reported too.
    CaptureHotKey::setOnTaken([self](const QString& name) {
        if (self) {
            self->toast(
                QStringLiteral("%1 is taken by another app. Choose another shortcut in Settings.")
                    .arg(CaptureHotKey::displayName(name)),
                QStringLiteral("exclamationmark.triangle.fill"));
        }
    });
    CaptureHotKey::start([self] {
        if (self)
            self->capture(nullptr);
    });
    if (ScreenSource::current().preflight())
        prepareGrab();

    // The steps that touch the user's library, the login entry, the crash check and updates run
    // only under the installed program's identifier. A test with another identifier leaves them
    // alone.
    const bool isMainApp = m_services.bundleIdentifier() == QLatin1String(bundleID);
    if (isMainApp) {
        m_services.recoverRecordings();
        m_services.sortLibrary();
        Defaults& defaults = Defaults::standard();
        // The key means "set up once", not "is on": a user who later turns off opening at login
        // does not find it turned on again at the next start.
        if (!defaults.boolValue(QString::fromLatin1(openAtLoginSetUpKey), false)) {
            defaults.set(QString::fromLatin1(openAtLoginSetUpKey), true);
            m_services.registerAtLogin(); // a failure is not retried: the key is already set
        }
    }
    refreshAppMenu();
    if (isMainApp) {
        m_services.crashCheck();
        m_services.checkForUpdates(false);
        auto* updates = new QTimer(this);
        // The timer takes milliseconds: 21600 s make 21,600,000, a check every six hours, well
        // within an int.
        updates->setInterval(updateCheckSeconds * 1000);
        connect(updates, &QTimer::timeout, this, [this] { m_services.checkForUpdates(false); });
        updates->start();
    }
    // Read once, before the welcome window can change the answer. The delayed What's New call
    // below uses this value to tell a new install from an update.
    const bool welcomeShown = m_services.welcomeHasBeenShown();
    // On a first run the help waits for the welcome window to finish, so the two do not open over
    // each other.
    if (welcomeShown) {
        m_services.presentHelpOnFirstLaunch();
    } else {
        m_services.presentWelcome([self] {
            if (self)
                self->m_services.presentHelpOnFirstLaunch();
        });
    }
    m_services.after(1200, [self, welcomeShown] {
        if (self)
            self->m_services.showWhatsNew(!welcomeShown);
    });

    m_hasLaunched = true;
    m_launching = false;
    offerUnsavedPictures();
    makeReadyEditorSoon();
    // The queue is emptied before the links are handled, so none of them can be handled twice.
    // m_hasLaunched is already true here, as handling them counts as being after start-up.
    const QStringList waiting = std::exchange(m_waitingLinks, {});
    if (!waiting.isEmpty())
        handle(waiting);
}

// During start-up the request is dropped. The argument is ignored and the answer is false on both
// paths, since whatever there is to show has been shown here.
bool AppDelegate::applicationShouldHandleReopen(bool)
{
    if (!m_hasLaunched)
        return false;
    // Without a tray icon, starting the program again is the way back to hidden buttons.
    if (FloatingButtonPanel::hiddenByUser() && !trayIconShows())
        toggleFloatingButtons();
    m_services.showRecent(m_buttonPanel);
    return false;
}

// With `later`, the quit is finished by the control's onQuit callback, which recording() ties to
// quitNow(). A caller that got `later` must not end the program itself.
AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    // A running recording is stopped and saved first; the control then lets the quit go on.
    if (m_recording && m_recording->quitWhenSaved())
        return TerminateReply::later;
    return TerminateReply::now;
}

void AppDelegate::quit()
{
    if (applicationShouldTerminate() != TerminateReply::now)
        return;
    quitNow();
}

// Closing the window can run the editor's onClose, which frees m_editor, so nothing here may use
// the editor after close().
void AppDelegate::quitNow()
{
    // Closing the editor is what keeps its pages in the library.
    if (m_editor && m_editor->window())
        m_editor->window()->close();
    QCoreApplication::quit();
}

// Runs when the space kept for the companion or the bar itself changes. Buttons docked in the bar
// are left alone, and the library panel is moved only if it was made and the bar has no column.
void AppDelegate::keepClearOfCompanion()
{
    if (!m_dockedInBar)
        OmbrelSpace::keepClear(m_buttonPanel);
    if (!OmbrelSpace::barColumn() && recentPanelMade())
        OmbrelSpace::keepClear(recentPanel());
    if (m_editor)
        OmbrelSpace::keepClear(m_editor->window());
}

void AppDelegate::watchSettings()
{
    // Start-up and prepareForSettingsTest() both come here. A second pass would register the
    // observers again, and each change would then be applied twice.
    if (m_watchingSettings)
        return;
    m_watchingSettings = true;
    // The settings window and the Recent panel's settings button reach the hot key and the
    // window through these.
    QPointer<AppDelegate> self(this);
    RecentPanel::onShowSettings = [self] {
        if (self)
            self->showSettings();
    };
    RecentPanel::onShowHelp = [self] {
        if (self)
            self->showHelp();
    };
    WelcomeWindow::pointAtCameraButton = [] { pulseCameraButtons(); };
    // Filled by position: the choices' names, the current name, the setter, then the name to
    // display. The order must match that of the structure's members.
    SettingsWindow::shortcut
        = {[] {
               QStringList names;
               for (const CaptureHotKey::Choice& choice : CaptureHotKey::choices())
                   names << choice.name;
               return names;
           },
            [] { return CaptureHotKey::currentName(); },
            [](const QString& name) { CaptureHotKey::setCurrentName(name); },
            [](const QString& name) { return CaptureHotKey::displayName(name); }};
    Notifications::observe(
        QString::fromLatin1(SettingsWindow::changedNote), this, [this](const Notice& notice) {
            // A notice that carries no text becomes an empty key, which matches no branch of
            // applySetting() and so only refreshes the menu.
            const bool isText = notice.object.typeId() == QMetaType::QString;
            applySetting(isText ? notice.object.toString() : QString());
        });
    Notifications::observe(QString::fromLatin1(SettingsWindow::showMeAroundNote), this,
        [this](const Notice&) { showMeAround(); });
    // The menu's account items follow a sign-in or sign-out at once; queued, since the menu's
    // own Sign Out is running when the notice comes.
    Notifications::observe(OmbrelAccount::changedNote, this, [this](const Notice&) {
        QMetaObject::invokeMethod(
            this, [this] { refreshAppMenu(); }, Qt::QueuedConnection);
    });
}

// Sorts a changed key to the part that depends on it. The menu is refreshed for every key, even
// one that matches no branch.
void AppDelegate::applySetting(const QString& key)
{
    // Every key is noted, known or not, and appliedSettings() lets tests read the list in order.
    m_appliedSettings.append(key);
    static const QStringList hotKeyKeys = {QStringLiteral("captureShortcut"),
        QStringLiteral("captureStyle"), QStringLiteral("shutter")};
    static const QStringList editorKeys = {QStringLiteral("noteLook"),
        QStringLiteral("commentFont"), QStringLiteral("commentSize"),
        QStringLiteral("highlightColor"), QStringLiteral("boxBorder"), QStringLiteral("backdropOn"),
        QStringLiteral("backdropLook"), QStringLiteral("pressesEnter")};
    if (key == QLatin1String("floatingButtonsSideBySide")) {
        layOutButtons();
    } else if (hotKeyKeys.contains(key)) {
        CaptureHotKey::refresh();
        refreshCameraTip();
        // A new shortcut alone leaves the ready editor in place; it is dropped only when the style
        // it was made for is no longer the current one.
        if (m_readyEditor && m_readyStyle != CaptureStyle::current())
            dropReadyEditor();
    } else if (editorKeys.contains(key)) {
        if (m_editor)
            m_editor->settingChanged(key);
        // The ready editor read the looks as it was made: one made afresh reads the new one.
        if (m_readyEditor)
            dropReadyEditor();
    } else if (key == QLatin1String("ombrelBar")) {
        m_dockedInBar = m_services.barHidesButtons();
        refreshButtonsShown();
    }
    refreshAppMenu();
}

// The tour needs an open editor. Without one, the wish is kept in m_tourWhenOpened before the
// capture is asked for, so it is already set when that capture's editor opens.
void AppDelegate::showMeAround()
{
    if (m_editor) {
        m_editor->showMeAround();
        return;
    }
    m_tourWhenOpened = true;
    toast(QStringLiteral("Capturing your screen first, then the tour starts."),
        QStringLiteral("hand.wave"));
    capture(nullptr);
}

// Goes to the toast service if there is one, else to a visible tray icon; with neither, the text
// is dropped.
void AppDelegate::toast(const QString& text, const QString& symbol)
{
    if (m_services.toast) {
        m_services.toast(text, symbol);
    } else if (m_statusItem && m_statusItem->isVisible()) {
        // The symbol's name also chooses the tray message's icon: "exclamationmark.triangle.fill"
        // gives a warning, "hand.wave" plain information.
        const bool warning = symbol.contains(QLatin1String("exclamation"));
        // Shown for one second per 18 characters, but at least 1.8 s: 54 characters stay 3000 ms,
        // while 20 characters would give 1.1 s and so get 1800 ms.
        m_statusItem->showMessage(QStringLiteral("Ombrel Capture"), text,
            warning ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information,
            int(std::max(1.8, text.size() / 18.0) * 1000));
    }
}

// The first warning starts a 300 ms wait and later ones only join the list. Warnings at 0 and 100
// ms thus come as one toast at 300 ms, joined by a space. Telling them empties the list, so the
// next warning starts a new wait.
void AppDelegate::warnSoon(const QString& text)
{
    m_warnings << text;
    if (m_warnings.size() > 1)
        return;
    QPointer<AppDelegate> self(this);
    const auto tell = [self] {
        if (self)
            self->toast(std::exchange(self->m_warnings, {}).join(QLatin1Char(' ')),
                QStringLiteral("exclamationmark.triangle.fill"));
    };
    // Without a timer service each warning is told at once, on its own.
    if (m_services.after)
        m_services.after(300, tell);
    else
        tell();
}

void AppDelegate::showSettings()
{
    m_services.presentSettings();
}

void AppDelegate::showHelp()
{
    m_services.presentHelp();
}

void AppDelegate::toggleRecording()
{
    recording().toggleRecording();
}

// Use isRecording() to ask about the state, as it does not make the control. The world's screen
// and buttons hooks are filled in before the world is moved into the control, and the control's
// callbacks before it is returned, so its first command already has them.
RecordingControl& AppDelegate::recording()
{
    if (m_recording)
        return *m_recording;
    RecordingControl::World world = m_services.recordingWorld ? m_services.recordingWorld()
                                                              : RecordingControl::World::standard();
    QPointer<AppDelegate> self(this);
    world.wholeScreen = [self] { return self ? self->defaultScreen() : nullptr; };
    // Hidden or missing buttons give no frame, so a caller can tell "nothing on screen" from an
    // empty rectangle.
    world.buttonsFrame = [self]() -> std::optional<QRectF> {
        if (!self || !self->m_buttonPanel || !self->m_buttonPanel->isVisible())
            return std::nullopt;
        return self->m_buttonPanel->buttonsFrame();
    };
    m_recording = std::make_unique<RecordingControl>(std::move(world));
    m_recording->onSigns = [self](const RecordingControl::Signs& signs) {
        if (self)
            self->showRecordingSigns(signs);
    };
    m_recording->onRecordingChanged = [self] {
        if (self)
            self->refreshAppMenu();
    };
    m_recording->onFiled = [self](const QString& file) {
        // The library panel lists the new video first.
        if (self)
            self->m_services.showNewInRecent(self->m_buttonPanel, file);
    };
    // The second half of a quit put off by applicationShouldTerminate(): the recording is saved,
    // and the program may end.
    m_recording->onQuit = [self] {
        if (self)
            self->quitNow();
    };
    return *m_recording;
}

void AppDelegate::showRecordingSigns(const RecordingControl::Signs& signs)
{
    if (m_buttonPanel) {
        // The signs come again with every tick of the clock: only what changed is shown again,
        // so the pulse runs on rather than starting over twice a second.
        FloatingButton* button = m_buttonPanel->recordButton();
        button->setSymbolName(signs.symbol);
        button->setAlert(signs.alert);
        if (button->toolTip() != signs.toolTip)
            button->setToolTip(signs.toolTip);
        if (signs.pulsing && !button->isPulsing())
            button->startPulsing();
        else if (!signs.pulsing && button->isPulsing())
            button->stopPulsing();
        button->isEnabled(signs.clicksEnabled);
        button->setWorking(signs.working);
        // Without a time the label is emptied, and the panel is told only when the clock appears
        // or goes, not at each tick.
        m_buttonPanel->timeLabel()->setText(signs.time.value_or(QString()));
        if (m_buttonPanel->timeShowing() != signs.time.has_value())
            m_buttonPanel->setTimeShowing(signs.time.has_value());
    }
    // The tray has no title beside its icon: the clock goes into the icon's tool tip.
    if (m_statusItem && m_statusItem->toolTip() != StatusMenu::name + signs.statusTitle)
        m_statusItem->setToolTip(StatusMenu::name + signs.statusTitle);
}

// The part of start-up that settings tests need: menu, buttons and the watching of settings,
// without the bar, hot key or update steps.
void AppDelegate::prepareForSettingsTest()
{
    buildMenu();
    buildButtons();
    refreshAppMenu();
    watchSettings();
}

// Replaces the open editor and wires the new one as usual, but does not show it. A null editor
// just closes the slot.
void AppDelegate::adoptEditorForTest(std::unique_ptr<CaptureEditor> editor)
{
    m_editor = std::move(editor);
    if (m_editor)
        wire(*m_editor);
}

void AppDelegate::wire(CaptureEditor& editor)
{
    QPointer<AppDelegate> self(this);
    editor.onClose = [self] {
        if (!self)
            return;
        // The editor goes last: this closure belongs to it.
        self->setCameraPulse(false);
        // Choices made in the editor (its looks, colour, tool) go into the next one, so the
        // next ready editor is made after it has closed.
        self->dropReadyEditor();
        // Freeing the editor destroys this closure with its captured pointer, so nothing after
        // this line may use `self`. The ready editor asked for just above is made only after a
        // delay, when m_editor is already empty; makeReadyEditor() would refuse while it was set.
        self->m_editor.reset();
        // Full-size pictures were freed with it.
        Memory::giveBackFreedSoon();
    };
    // Turns a member function into a closure that does nothing once the delegate is gone.
    auto run = [self](void (AppDelegate::*command)()) {
        return [self, command] {
            if (self)
                (self.data()->*command)();
        };
    };
    editor.onWantsAnotherCapture = run(&AppDelegate::captureAnother);
    editor.onPaste = run(&AppDelegate::pasteImage);
    editor.onChooseFiles = run(&AppDelegate::openImage);
    editor.onAddFromPhone = run(&AppDelegate::addFromPhone);
}

// Requests made during one wait become one: exchange() sets the flag and tells whether it was set
// before. With no makeReadyEditor service the test stops first, and the flag stays unset.
void AppDelegate::makeReadyEditorSoon()
{
    if (!m_services.makeReadyEditor || std::exchange(m_readyEditorComing, true))
        return;
    QPointer<AppDelegate> self(this);
    m_services.after(readyEditorDelayMs, [self] {
        if (!self)
            return;
        // Cleared before the call, because makeReadyEditor() may ask for another wait; with the
        // flag still set, that request would be ignored and no editor would ever be made ready.
        self->m_readyEditorComing = false;
        self->makeReadyEditor();
    });
}

void AppDelegate::makeReadyEditor()
{
    // While an editor is open, captures go to it; the next is made once it has closed.
    if (!m_services.makeReadyEditor || m_editor)
        return;
    // Not while a capture or a recording runs: a moment later.
    if (m_isCapturing || isRecording()) {
        // This repeats every readyEditorDelayMs for as long as the capture or recording lasts.
        makeReadyEditorSoon();
        return;
    }
    const CaptureStyle style = CaptureStyle::current();
    // A ready editor of the current style is kept, so a needless request costs nothing.
    if (m_readyEditor && m_readyStyle == style)
        return;
    // The old one is freed before the new one is built, so two ready editors are not held in
    // memory at once.
    m_readyEditor.reset();
    m_readyEditor = m_services.makeReadyEditor(style);
    // Remembered so that applySetting() and the test above can tell when the ready editor no
    // longer fits.
    m_readyStyle = style;
}

// The replacement comes after the delay, so several settings changed in quick succession lead to
// one new editor, not one for each.
void AppDelegate::dropReadyEditor()
{
    m_readyEditor.reset();
    makeReadyEditorSoon();
}

} // namespace ombrel
