/*
 * Turns clicks, menu choices, files and links into calls on the delegate. Buttons, menu entries
 * and link handlers end in shared members such as toggleRecent, toggleRecording and capture, so
 * one action behaves alike wherever it was asked for. The button panel and the status item share
 * one menu, which refreshAppMenu refills in place. Files to import pass through the m_incoming
 * queue, drained one at a time by a coroutine. Links and notices about ignored links that come
 * before m_hasLaunched is set are held back. Callbacks and coroutines that can outlast the
 * delegate hold a QPointer to it and test that before use.
 */
#include "app/AppDelegate.h"

#include "account/OmbrelAccount.h"
#include "account/OmbrelBarLink.h"
#include "account/SignInWindow.h"
#include "app/AppMenu.h"
#include "app/CaptureHotKey.h"
#include "app/FloatingButton.h"
#include "app/FloatingButtonPanel.h"
#include "app/StatusMenu.h"
#include "app/UrlCommands.h"
#include "library/CaptureStore.h"
#include "library/MarkStore.h"
#include "library/PhoneUploadIntake.h"
#include "library/PhoneUploadWindow.h"
#include "platform/Defaults.h"
#include "platform/ImageImport.h"
#include "recording/VideoEditorWindow.h"
#include "sending/Permissions.h"
#include "settings/HelpWindow.h"
#include "settings/SettingsWindow.h"
#include "settings/Updater.h"
#include "settings/WhatsNew.h"

#include <QCoro/QCoroFuture>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

// The delegate's menus, floating button panel, status item and link commands: the delegate wires
// the commands; the pieces themselves live in their own files.

namespace ombrel {

void AppDelegate::buildMenu()
{
    // The menu's keys work from the first window on; its bar is made with the rest of start-up,
    // once that window has been drawn.
    if (!m_mainMenu)
        m_mainMenu = std::make_unique<AppMenu>([this] { showSettings(); }, [this] { quit(); });
    // Tested outside the creation above, so a later call made with m_launching set still reaches
    // the bar although the menu object already exists.
    if (m_launching)
        m_mainMenu->menuBar();
}

void AppDelegate::showFloatingButtons()
{
    buildMenu();
    buildButtons();
}

// May be called again: the panel is built and wired on the first call, while layout and visibility
// are renewed each time.
void AppDelegate::buildButtons()
{
    if (!m_buttonPanel) {
        // The panel keeps working with the menu object it is given here, so m_appMenu is refilled
        // rather than replaced; a new object would leave the panel and the status item with the
        // old one.
        auto* panel = new FloatingButtonPanel(m_appMenu.get());
        QPointer<AppDelegate> self(this);
        panel->cameraButton()->onClick = [self] {
            if (self)
                self->capture(nullptr);
        };
        panel->cameraButton()->onHover = [self](bool inside) {
            if (self)
                self->cameraHovered(inside);
        };
        panel->recentButton()->onClick = [self] {
            if (self)
                self->toggleRecent();
        };
        panel->recordButton()->onClick = [self] {
            if (self)
                self->toggleRecording();
        };
        // One drop rule serves all three buttons. A point that shouldDock turns down changes
        // nothing; otherwise docking comes first, and only then is barHidesButtons asked whether
        // the panel should go.
        auto drop = [self](QPointF point) {
            if (!self || !OmbrelBarLink::shouldDock(point))
                return;
            OmbrelBarLink::dock();
            self->m_dockedInBar = self->m_services.barHidesButtons();
            self->refreshButtonsShown();
        };
        for (FloatingButton* button :
            {panel->cameraButton(), panel->recentButton(), panel->recordButton()})
            button->onDrop = drop;
        // Must be set before refreshCameraTip, which returns at once while m_buttonPanel is null
        // and would leave the camera button without its tip.
        m_buttonPanel = panel;
        refreshCameraTip();
        // Read before the two calls below, since both pass m_dockedInBar on to the panel; read
        // later, the first showing would use the old value.
        m_dockedInBar = OmbrelBarLink::shouldHideFloatingButton();
    }
    layOutButtons();
    refreshButtonsShown();
}

void AppDelegate::layOutButtons()
{
    if (!m_buttonPanel)
        return;
    m_buttonPanel->setDockedInBar(m_dockedInBar);
    m_buttonPanel->layOutButtons();
}

// The docked state is handed over before the panel decides what to show, so a change to
// m_dockedInBar takes effect only once this or layOutButtons has run.
void AppDelegate::refreshButtonsShown()
{
    if (!m_buttonPanel)
        return;
    m_buttonPanel->setDockedInBar(m_dockedInBar);
    m_buttonPanel->refreshButtonsShown();
}

bool AppDelegate::trayIconShows() const
{
    // isVisible only tells that the icon was asked to show; it can be true on a desktop without a
    // tray, hence the separate question about the tray itself.
    return m_statusItem && m_statusItem->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void AppDelegate::toggleFloatingButtons()
{
    // Only hiding is checked. When the buttons are already hidden, the call goes straight on to
    // show them again.
    if (!FloatingButtonPanel::hiddenByUser()) {
        // Hiding them must leave a way back, and say which one.
        const QString name = CaptureHotKey::currentName();
        // A shortcut named "Off" is passed as an empty string, meaning no shortcut. An empty
        // result means there is no other way in, so the function returns below with the setting
        // and the menu unchanged.
        const std::optional<QString> told = FloatingButtonPanel::hiddenMessage(trayIconShows(),
            name == QLatin1String("Off") ? QString() : CaptureHotKey::displayName(name));
        if (!told) {
            toast(QStringLiteral("The floating buttons stay: with no tray icon and no capture "
                                 "shortcut, they are the way into Ombrel Capture."),
                QStringLiteral("exclamationmark.triangle"));
            return;
        }
        toast(*told, QStringLiteral("eye.slash"));
    }
    // The panel flips the setting itself when there is one. Without it the stored value is
    // inverted here: hiddenByUser false is saved as true, ready for a panel built later.
    if (m_buttonPanel)
        m_buttonPanel->toggleFloatingButtons();
    else
        Defaults::standard().set(QString::fromLatin1(FloatingButtonPanel::hideFloatingButtonsKey),
            !FloatingButtonPanel::hiddenByUser());
    // The menu entry depends on hiddenByUser, so it is refilled after the setting has changed, not
    // before.
    refreshAppMenu();
}

void AppDelegate::refreshCameraTip()
{
    if (!m_buttonPanel)
        return;
    const QString name = CaptureHotKey::currentName();
    m_buttonPanel->cameraButton()->setToolTip(
        FloatingButtonPanel::cameraTip(CaptureStyle::current(),
            name == QLatin1String("Off") ? QString() : CaptureHotKey::displayName(name)));
}

void AppDelegate::createStatusItem()
{
    if (m_statusItem)
        return;
    // Where the desktop has no tray the icon simply does not show; the floating panel and its
    // context menu remain the way in.
    m_statusItem = new QSystemTrayIcon(StatusMenu::icon(false));
    m_statusItem->setToolTip(StatusMenu::name);
    m_statusItem->setContextMenu(m_appMenu.get());
    // The context menu set above answers the right click by itself; only Trigger, the plain click,
    // needs opening by hand, at the pointer.
    connect(m_statusItem, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) {
            // A click on the status item opens its menu, as a right click does.
            if (reason == QSystemTrayIcon::Trigger)
                m_appMenu->popup(QCursor::pos());
        });
    m_statusItem->show();
}

void AppDelegate::refreshAppMenu()
{
    const bool recording = isRecording();
    QPointer<AppDelegate> self(this);
    // Recording state, hidden buttons and account address are read afresh and passed as values, so
    // the menu shows them as they were at this call. Whatever changes one of them has to call this
    // again.
    StatusMenu::fill(m_appMenu.get(),
        {.recording = recording,
            .buttonsHidden = FloatingButtonPanel::hiddenByUser(),
            .email = OmbrelAccount::email()},
        [self](StatusMenu::Command command) {
            if (self)
                self->runMenuCommand(command);
        });
    StatusMenu::refreshIcon(m_statusItem, recording);
}

void AppDelegate::runMenuCommand(StatusMenu::Command command)
{
    using Command = StatusMenu::Command;
    // There is no default case, so a compiler that checks switches over enums can point out a
    // command added without a branch here.
    switch (command) {
    case Command::none:
        break;
    case Command::capture:
        capture(nullptr);
        break;
    case Command::scrollCapture:
        startScrollCapture();
        break;
    case Command::record:
        toggleRecording();
        break;
    case Command::pasteImage:
        pasteImage();
        break;
    case Command::openFiles:
        openImage();
        break;
    case Command::addFromPhone:
        addFromPhone();
        break;
    case Command::recent:
        toggleRecent();
        break;
    case Command::settings:
        showSettings();
        break;
    case Command::toggleFloatingButtons:
        toggleFloatingButtons();
        break;
    case Command::help:
        showHelp();
        break;
    case Command::showMeAround:
        showMeAround();
        break;
    case Command::whatsNew:
        WhatsNew::showLatest();
        break;
    case Command::checkForUpdates:
        Updater::check(true);
        break;
    case Command::contact:
        QDesktopServices::openUrl(QUrl(StatusMenu::contactAddress()));
        break;
    case Command::account:
        OmbrelAccount::openAccountPage();
        break;
    case Command::signOut:
        OmbrelAccount::signOut();
        break;
    case Command::signIn:
        SignInWindow::present();
        break;
    case Command::quit:
        quit();
        break;
    }
}

void AppDelegate::toggleRecent()
{
    // toggleRecent is optional among the services. showRecent is the fallback and is called
    // without a test, so it has to be set whenever toggleRecent is not.
    if (m_services.toggleRecent)
        m_services.toggleRecent(m_buttonPanel);
    else
        m_services.showRecent(m_buttonPanel);
}

void AppDelegate::addFromPhone()
{
    QPointer<AppDelegate> self(this);
    // Received files are temporary copies: a picture's file goes once it is open, anything
    // else moves into the library.
    PhoneUploadWindow::present([self](const QString& file) {
        // The false marks the file as one that need not be kept, unlike files picked in openImage,
        // which belong to the user and are passed with true.
        if (self)
            self->bringIn({file}, false);
    });
}

void AppDelegate::pasteImage()
{
    const QImage image = ImageImport::fromClipboard();
    if (image.isNull()) {
        Permissions::show(QStringLiteral("No picture on the clipboard"),
            QStringLiteral("Copy a picture first. To bring one from your phone, choose Add from "
                           "Phone…"));
        return;
    }
    openEditor(image);
}

void AppDelegate::openImage()
{
    const QStringList files = m_services.chooseFiles();
    if (!files.isEmpty())
        bringIn(files, true);
}

// Adds to the queue and starts the coroutine only if none is running. If two files arrive while a
// third is being imported, they just join the queue and the running loop reaches them in order.
void AppDelegate::bringIn(const QStringList& files, bool keepOriginal)
{
    for (const QString& file : files)
        m_incoming.emplace_back(file, keepOriginal);
    if (!m_bringingIn)
        runBringIn();
}

QCoro::Task<void> AppDelegate::runBringIn()
{
    QPointer<AppDelegate> self(this);
    // Set before the first co_await, so a bringIn call made during that wait sees it and does not
    // start a second loop.
    m_bringingIn = true;
    PhoneUploadIntake::Hooks hooks;
    hooks.openPicture = [self](const QImage& picture) {
        // Returning false tells the intake that the picture was not opened, because the delegate
        // has gone in the meantime.
        if (!self)
            return false;
        self->openEditor(picture);
        return true;
    };
    hooks.openVideo = [](const QString& path) { VideoEditorWindow::open(path); };
    hooks.tell = [self](const QString& message) {
        if (self)
            self->toast(message, QStringLiteral("exclamationmark.triangle.fill"));
    };
    // self is tested before m_incoming on every round, as the delegate may have been destroyed
    // during the wait below.
    while (self && !m_incoming.empty()) {
        // The entry is copied out, not referenced, because pop_front destroys it while both values
        // are still needed across the co_await.
        const auto [file, keepOriginal] = m_incoming.front();
        m_incoming.pop_front();
        co_await PhoneUploadIntake::bringIn(file, keepOriginal, hooks);
    }
    if (self)
        m_bringingIn = false;
}

// The path is taken by value so that the coroutine owns it; a reference could dangle after the
// first suspension. Marks are tried first, then the plain image file.
QCoro::Task<void> AppDelegate::reopenPicture(QString path)
{
    // A movie of the library opens where movies are edited, whichever way it was asked for.
    if (CaptureStore::isVideo(path)) {
        VideoEditorWindow::open(path);
        co_return;
    }
    // A marks file may be large, and so may the picture: both are read off the main thread.
    QPointer<AppDelegate> self(this);
    const std::optional<MarkStore::Loaded> loaded
        = co_await QtConcurrent::run(&MarkStore::load, path);
    if (!self)
        co_return;
    if (loaded) {
        openEditor(loaded->image);
        // Marks go on after openEditor, since they belong to the editor it leaves in m_editor.
        // That pointer is tested because there may be none.
        if (m_editor)
            m_editor->restoreMarks(loaded->saved, path);
        if (loaded->trimmed) {
            toast(QStringLiteral("This picture has more marks than the editor opens; only the "
                                 "first ones are shown. All of them are kept in %1.")
                      .arg(QFileInfo(loaded->wholeDocument).fileName()),
                QStringLiteral("exclamationmark.triangle.fill"));
        }
        co_return;
    }
    // Reached when no marks could be loaded: the file is then opened as an ordinary picture, with
    // no marks restored.
    const QImage image = co_await QtConcurrent::run(&ImageImport::fromFile, path);
    if (!self)
        co_return;
    if (image.isNull()) {
        Permissions::show(QStringLiteral("Couldn't open that picture"),
            QStringLiteral("The file may have been moved or damaged. Show the folder in your "
                           "file manager to check on it."));
        co_return;
    }
    openEditor(image);
}

void AppDelegate::offerUnsavedPictures()
{
    // The service is optional; without it the list is empty, the loop does nothing and no warning
    // appears.
    const std::vector<UnsavedPictures::Kept> kept
        = m_services.takeUnsavedPictures ? m_services.takeUnsavedPictures() : decltype(kept) {};
    // Each picture's marks are restored in the same round that opens it, before the next
    // openEditor call can change m_editor. A library file that no longer exists is passed as an
    // empty path.
    for (const UnsavedPictures::Kept& one : kept) {
        openEditor(one.image);
        // Back with its marks, and with the library file it belongs to when it still is.
        if (m_editor)
            m_editor->restoreMarks(one.saved, QFileInfo::exists(one.file) ? one.file : QString());
    }
    if (kept.size() == 1)
        warnSoon(QStringLiteral("A picture that couldn't be saved is open again."));
    else if (kept.size() > 1)
        warnSoon(
            QStringLiteral("%1 pictures that couldn't be saved are open again.").arg(kept.size()));
}

void AppDelegate::linksIgnored(int tooLong, int overLimit)
{
    // Tries again every 250 ms until start-up has finished, so the notice is not shown too early.
    // The counts are copied into the timer's callback and stay the same between tries.
    if (!m_hasLaunched) {
        QPointer<AppDelegate> self(this);
        QTimer::singleShot(250, this, [self, tooLong, overLimit] {
            if (self)
                self->linksIgnored(tooLong, overLimit);
        });
        return;
    }
    toast(ignoredLinksMessage(tooLong, overLimit), QStringLiteral("exclamationmark.triangle.fill"));
}

// Expects at least one count above zero. For example, 1 and 0 give only the first sentence, 0 and
// 3 give "3 links were ignored: too many were given at once.", and 2 and 1 give both, joined by a
// space. With 0 and 0 it would speak of 0 links.
QString AppDelegate::ignoredLinksMessage(int tooLong, int overLimit)
{
    const QString lengthSentence = tooLong == 1
        ? QStringLiteral("A link was too long and was ignored.")
        : QStringLiteral("%1 links were too long and were ignored.").arg(tooLong);
    const QString numberSentence = overLimit == 1
        ? QStringLiteral("1 link was ignored: too many were given at once.")
        : QStringLiteral("%1 links were ignored: too many were given at once.").arg(overLimit);
    if (overLimit <= 0)
        return lengthSentence;
    if (tooLong <= 0)
        return numberSentence;
    return lengthSentence + u' ' + numberSentence;
}

void AppDelegate::open(const QStringList& links)
{
    if (!m_hasLaunched) {
        // Appended rather than assigned, so a second batch before start-up ends keeps the first
        // one and its order.
        m_waitingLinks += links;
        return;
    }
    handle(links);
}

void AppDelegate::handle(const QStringList& links)
{
    QPointer<AppDelegate> self(this);
    UrlCommands::Handlers h;
    h.signedIn = [](const QString& link) {
        // Focus stays where it is on this desktop: there is no way to hand it back to the
        // program that opened the link.
        OmbrelAccount::handle(QUrl(link));
    };
    h.picker = [self](bool inside, std::optional<QPointF> anchor) {
        if (!self)
            return;
        // The anchor is stored before cameraHovered runs, and only on entering; leaving, or
        // entering without a point, keeps the previous one.
        if (inside && anchor)
            self->m_pickerAnchor = anchor;
        self->cameraHovered(inside);
    };
    h.closePanel = [self] {
        if (self)
            self->m_services.hideRecent();
    };
    h.recent = [self] {
        if (self)
            self->toggleRecent();
    };
    h.settings = [self](std::optional<QString> section) {
        if (!self)
            return;
        // A missing or unknown section name falls back to the ordinary settings window instead of
        // being refused.
        if (const auto named = SettingsSection::named(section))
            SettingsWindow::present(*named);
        else
            self->showSettings();
    };
    h.record = [self] {
        if (self)
            self->toggleRecording();
    };
    h.capture = [self](bool handBack) {
        if (!self)
            return;
        // An open editor keeps its own hand-back; the flag is for the editor this capture opens.
        if (!self->m_editor)
            self->m_handBackNext = handBack;
        self->capture(nullptr);
    };
    UrlCommands::handle(links, h);
}

} // namespace ombrel
