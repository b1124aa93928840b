/*
 * Stands in for the screen, the shortcut grabber and the app delegate's services, so that a
 * capture can run without touching the real ones. The two fakes install themselves as the current
 * instance for as long as they live. Tests set plain fields to choose the answers, then read back
 * the recorded calls; entries in a shared log show the order of calls across the fakes. Grabs can
 * be held until released, and delayed work waits until the test runs it.
 */
#include "support/CaptureFakes.h"

#include <QCoroSignal>
#include <QScreen>

#include <functional>

namespace ombrel::test {

FakeScreenSource::FakeScreenSource()
{
    displays = {{1, QStringLiteral("fake-1"), QRect(0, 0, 1920, 1080), 1.0}};
    ScreenSource::setCurrent(this);
}

FakeScreenSource::~FakeScreenSource()
{
    // Leaves no source current rather than restoring an earlier one, so the lifetimes of two fakes
    // should not overlap.
    ScreenSource::setCurrent(nullptr);
}

void FakeScreenSource::note(const QString& entry)
{
    if (log)
        log->push_back(entry);
}

void FakeScreenSource::release()
{
    // Cleared before the signal, so that a grab started by whatever the signal wakes does not wait
    // for a release that has already gone out.
    holdGrabs = false;
    emit released();
}

bool FakeScreenSource::preflight()
{
    return allowed;
}

std::optional<ScreenSource::Content> FakeScreenSource::shareableContent(QString* error)
{
    // Counted and logged before the failure is decided, so failed reads show up as well.
    ++contentReads;
    note(QStringLiteral("screens.read"));
    if (contentFails) {
        if (error)
            *error = QStringLiteral("The display server did not answer.");
        return std::nullopt;
    }
    return Content {displays, windows};
}

std::optional<quint32> FakeScreenSource::screenNumber(const QScreen* screen)
{
    if (!screen)
        return std::nullopt;
    const auto found = screenNumbers.find(screen->name());
    if (found == screenNumbers.end())
        return std::nullopt;
    return found->second;
}

namespace {

// Logs when the hidden windows come back: "own.back" is written when the last holder of the handle
// lets go. Its callback points into the FakeScreenSource, which therefore has to outlive every
// handle it gave out.
class FakeOwnAway final : public ScreenSource::OwnWindowsAway {
public:
    explicit FakeOwnAway(std::function<void(const QString&)> note)
        : m_note(std::move(note))
    {
    }
    ~FakeOwnAway() override { m_note(QStringLiteral("own.back")); }
    void bringBackFocusable() override { m_note(QStringLiteral("own.back.focusable")); }

private:
    std::function<void(const QString&)> m_note;
};

} // namespace

// Shared ending of both kinds of grab. The size arrives by value, so it stays valid in the
// coroutine while the grab is held.
QCoro::Task<ScreenSource::Grab> FakeScreenSource::answer(QSize size)
{
    if (holdGrabs)
        co_await qCoro(this, &FakeScreenSource::released);
    std::shared_ptr<OwnWindowsAway> away;
    if (hidesOwn)
        away = std::make_shared<FakeOwnAway>([this](const QString& entry) { note(entry); });
    // Each grab uses up one outcome from the front, and with none left it succeeds. With false,
    // true queued, the first grab fails and the second and later ones succeed.
    bool ok = true;
    if (!outcomes.empty()) {
        ok = outcomes.front();
        outcomes.pop_front();
    }
    // A failed grab still carries the handle, so the caller has windows to bring back on this path
    // too.
    if (!ok)
        co_return Grab {{}, QStringLiteral("The grab failed."), away};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::darkCyan);
    co_return Grab {image, {}, away};
}

QCoro::Task<ScreenSource::Grab> FakeScreenSource::grabDisplay(
    Display display, QSize size, std::vector<qint64> excludedPIDs)
{
    // Recorded before answer() can suspend, so a test can see a held grab in `grabs` while it is
    // still waiting.
    note(QStringLiteral("screens.grab"));
    grabs.push_back({display, {}, size, excludedPIDs});
    co_return co_await answer(size);
}

QCoro::Task<ScreenSource::Grab> FakeScreenSource::grabWindow(Window window, QSize size)
{
    note(QStringLiteral("screens.grabWindow"));
    grabs.push_back({{}, window, size, {}});
    co_return co_await answer(size);
}

FakeHotKeyGrabber::FakeHotKeyGrabber()
{
    HotKeyGrabber::setCurrent(this);
}

FakeHotKeyGrabber::~FakeHotKeyGrabber()
{
    HotKeyGrabber::setCurrent(nullptr);
}

// Refused attempts are counted and logged too, but leave the key and modifiers at 0, even if an
// earlier grab was held. `nextResult` is not used up: it stays in force until the test changes it.
HotKeyGrabber::Result FakeHotKeyGrabber::grab(quint32 sym, quint32 mods)
{
    ++grabCount;
    if (log)
        log->push_back(QStringLiteral("hotkey.grab"));
    holding = nextResult == Result::grabbed;
    keysym = holding ? sym : 0;
    modifiers = holding ? mods : 0;
    return nextResult;
}

void FakeHotKeyGrabber::release()
{
    holding = false;
    keysym = 0;
    modifiers = 0;
}

// The lambdas keep `this`, so this object must stay in place and outlive the services. They read
// its fields when called, so a value changed later still takes effect. The caller gets its own set
// and can replace single members before starting, as the settings test does with presentSettings.
AppDelegate::Services RecordedServices::services()
{
    // Makes a service that only logs its name; the generic parameters let it fit any signature
    // that returns nothing.
    auto note = [this](const char* name) {
        return [this, name](auto&&...) { log.push_back(QString::fromLatin1(name)); };
    };
    AppDelegate::Services s;
    s.barReportIdle = note("bar.reportIdle");
    s.barStart = [this](auto onChange) {
        log.push_back(QStringLiteral("bar.start"));
        // Reports the state at once, before barStart returns, so the delegate has to be ready for
        // the callback during its own start.
        onChange(hidesButtons, std::nullopt);
    };
    s.barHidesButtons = [this] {
        log.push_back(QStringLiteral("bar.hidesButtons"));
        return hidesButtons;
    };
    s.watchLaunches = [this](auto onLaunch) {
        log.push_back(QStringLiteral("workspace.watchLaunches"));
        // Kept for the test to call when it wants to play a program launch.
        launched = std::move(onLaunch);
    };
    s.accountTellBar = note("account.tellBar");
    s.postDistributed = [this](const QString& name, const QString& object) {
        log.push_back(QStringLiteral("post ") + name + QLatin1Char(' ') + object);
        return true;
    };
    s.ssoStart = note("sso.start");
    s.setOpenPicture = note("recent.setOpenPicture");
    s.watchKitWindows = note("kit.watchWindows");
    s.chatStartTracking = note("chat.startTracking");
    s.chatTarget = [this] { return chatTarget; };
    s.recoverRecordings = [this] {
        log.push_back(QStringLiteral("recording.recoverStranded"));
        return 0;
    };
    s.sortLibrary = [this] {
        log.push_back(QStringLiteral("library.sortIntoDateFolders"));
        return 0;
    };
    s.registerAtLogin = [this] {
        log.push_back(QStringLiteral("login.register"));
        return true;
    };
    s.crashCheck = note("crash.check");
    s.checkForUpdates = [this](bool saying) {
        log.push_back(saying ? QStringLiteral("updates.check saying")
                             : QStringLiteral("updates.check quiet"));
    };
    s.welcomeHasBeenShown = [this] {
        log.push_back(QStringLiteral("welcome.hasBeenShown"));
        return welcomeShown;
    };
    s.presentWelcome = [this](auto onFinish) {
        log.push_back(QStringLiteral("welcome.present"));
        welcomeFinish = std::move(onFinish);
    };
    s.presentHelpOnFirstLaunch = note("help.presentOnFirstLaunch");
    s.presentHelp = note("help.present");
    s.presentSettings = note("settings.present");
    s.showWhatsNew = [this](bool isNewInstall) {
        log.push_back(isNewInstall ? QStringLiteral("whatsNew new install")
                                   : QStringLiteral("whatsNew update"));
    };
    s.showRecent = note("recent.show");
    s.showNewInRecent = [this](QWidget*, const QString& file) {
        // The same entry as showRecent writes, followed by one naming the file, so "recent.show"
        // alone does not tell the two apart.
        log.push_back(QStringLiteral("recent.show"));
        log.push_back(QStringLiteral("recent.new ") + file);
    };
    s.hideRecent = note("recent.hide");
    // Goes to `toasts` and not to the log, so its order among the other calls is not recorded.
    s.toast = [this](const QString& text, const QString&) { toasts.push_back(text); };
    s.chooseFiles = [this] {
        log.push_back(QStringLiteral("files.choose"));
        return chosenFiles;
    };
    s.makeEditor = [this](const QImage& image, QScreen*, CaptureStyle style, const QRect&,
                       const std::optional<AccessibilityReader::Source>& source)
        -> std::unique_ptr<CaptureEditor> {
        log.push_back(QStringLiteral("editor.make"));
        made.push_back({image, style, source});
        auto editor = std::make_unique<FakeEditor>();
        editor->shownWindow = editorWindow;
        // A bare pointer for the test; the caller owns the editor, and the pointer dangles once
        // that editor is destroyed.
        lastEditor = editor.get();
        return editor;
    };
    // Nothing is timed: the delay is only logged, and the work waits for runDelayed().
    s.after = [this](int ms, std::function<void()> work) {
        log.push_back(QStringLiteral("after %1").arg(ms));
        delayed.push_back(std::move(work));
    };
    s.bundleIdentifier = [this] { return bundleIdentifier; };
    return s;
}

void RecordedServices::runDelayed()
{
    // Emptied first, because work may schedule more work, and adding to the vector being looped
    // over would break the loop. If A schedules B, this call runs A and the next one runs B.
    auto work = std::exchange(delayed, {});
    for (auto& w : work)
        w();
}

} // namespace ombrel::test
