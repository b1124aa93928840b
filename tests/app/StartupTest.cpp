/*
 * Checks the delegate's start-up order and how links, reopening, companion launches, settings, the
 * tour and hand-back behave around it. The recorded services and both fakes write to one text log,
 * so the order of calls to different services can be compared as plain lines. Delayed work is
 * logged as "after" with its milliseconds and waits until the test calls runDelayed, so no test
 * sleeps through a real delay. Tests that need something to happen before start-up build the
 * delegate themselves; the others call start(). Captures may finish later, so tests wait for them
 * before reading their results.
 */
#include "app/AppDelegate.h"
#include "app/CaptureHotKey.h"
#include "kit/CaptureEffect.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "sending/Permissions.h"
#include "settings/SettingsWindow.h"
#include "support/CaptureFakes.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Defaults::standard().clear();
        // The actions for the companion bar are written to this suite, not to standard(), so a
        // list left by an earlier test could otherwise pass the checks.
        Defaults::suite(AppDelegate::sharedSuiteName).clear();
        Defaults::standard().set(CaptureEffect::noShutterEffectKey, true);
        CaptureHotKey::resetForTesting();
        // Sharing the log puts the "screens" and "hotkey" entries in their true place among those
        // of the services.
        source.log = &recorded.log;
        grabber.log = &recorded.log;
    }
    void TearDown() override
    {
        // Destroyed before the hot key and the defaults are reset, so the delegate doesn't outlive
        // the state it was started with.
        delegate.reset();
        CaptureHotKey::resetForTesting();
        Defaults::standard().clear();
    }

    void start()
    {
        // Builds and launches in one go, which leaves no gap for a link or an early call. Calling
        // it again replaces the delegate, as a second run of the program would.
        delegate = std::make_unique<AppDelegate>(recorded.services());
        delegate->applicationDidFinishLaunching();
    }

    std::vector<QString> logAfter(size_t from) const
    {
        // `from` is a log size taken earlier and must not exceed the present size; if nothing was
        // added, the result is empty.
        return {recorded.log.begin() + from, recorded.log.end()};
    }

    test::FakeScreenSource source;
    test::FakeHotKeyGrabber grabber;
    test::RecordedServices recorded;
    std::unique_ptr<AppDelegate> delegate;
};

// Joins the entries into one text, each ended by a line break, so {"a", "b"} becomes "a\nb\n".
// GoogleTest then shows a mismatch between two logs as a line-by-line difference.
std::string lines(std::initializer_list<const char*> items)
{
    std::string out;
    for (const char* item : items)
        out += std::string(item) + "\n";
    return out;
}

// Has to build the same form as the overload above, since the two results are compared with each
// other.
std::string lines(const std::vector<QString>& items)
{
    std::string out;
    for (const QString& item : items)
        out += item.toStdString() + "\n";
    return out;
}

} // namespace

TEST_F(StartupTest, TheInstalledProgramStartsInItsFixedOrderOnce)
{
    // The installed program's identifier brings in the steps from recovering stranded recordings
    // to the quiet update check. welcomeShown is false so that the welcome is presented as well.
    recorded.bundleIdentifier = AppDelegate::bundleID;
    recorded.welcomeShown = false;
    delegate = std::make_unique<AppDelegate>(recorded.services());
    delegate->open({QStringLiteral("ombrel-capture://capture")});
    EXPECT_TRUE(recorded.log.empty()); // a link before start-up waits
    delegate->applicationDidFinishLaunching();

    // The whole log is compared, so an added, missing or moved step fails the test. A new start-up
    // step needs its line here, and in the next test too if it runs under other identifiers.
    EXPECT_EQ(lines(recorded.log),
        lines({
            "bar.reportIdle",
            "bar.start",
            "workspace.watchLaunches",
            "account.tellBar",
            "post com.ombrel.bar.actionsChanged capture",
            "sso.start",
            "recent.setOpenPicture",
            "kit.watchWindows",
            "chat.startTracking",
            "hotkey.grab",
            "screens.read", // the warm-up: screen capture is allowed
            "recording.recoverStranded",
            "library.sortIntoDateFolders",
            "login.register",
            "crash.check",
            "updates.check quiet",
            "welcome.hasBeenShown",
            "welcome.present",
            "after 1200",
            "screens.grab", // the waiting capture link, from the warm cache
            "recent.hide",
            "editor.make",
        }));
    EXPECT_TRUE(delegate->hasLaunched());
    // This stored mark is what keeps a later start from registering the program again.
    EXPECT_TRUE(Defaults::standard().boolValue(AppDelegate::openAtLoginSetUpKey));
    EXPECT_TRUE(grabber.holding);
    ASSERT_NE(delegate->statusItem(), nullptr);
    EXPECT_EQ(delegate->statusItem()->toolTip(), QStringLiteral("Ombrel Capture"));
    EXPECT_FALSE(delegate->appMenu()->actions().isEmpty());

    // The actions the companion bar shows, in order.
    const QVariantList actions
        = Defaults::suite(AppDelegate::sharedSuiteName).array(AppDelegate::actionsKey);
    // Ends the test on a wrong size, because the entries 0 to 2 are read below.
    ASSERT_EQ(actions.size(), 3);
    const QVariantMap first = actions[0].toMap();
    EXPECT_EQ(first.value("symbol"), "camera.fill");
    EXPECT_EQ(first.value("label"), "Capture");
    EXPECT_EQ(first.value("link"), "ombrel-capture://capture");
    EXPECT_EQ(first.value("hover"), "ombrel-capture://picker");
    EXPECT_EQ(actions[1].toMap().value("link"), "ombrel-capture://record");
    EXPECT_FALSE(actions[1].toMap().contains("hover"));
    EXPECT_EQ(actions[2].toMap().value("label"), "Recent");

    // Finishing the welcome brings the help; the release notes come later, for a new install.
    const size_t before = recorded.log.size();
    // Called before the delayed work runs, so the help has to come first and the release notes
    // from the 1200 ms entry second.
    recorded.welcomeFinish();
    recorded.runDelayed();
    EXPECT_EQ(
        lines(logAfter(before)), lines({"help.presentOnFirstLaunch", "whatsNew new install"}));

    // Start-up never runs twice.
    ASSERT_TRUE(test::waitUntil([this] { return !delegate->isCapturing(); }));
    // Measured after the capture has ended, so its own late entries can't be taken for a second
    // start-up.
    const size_t settled = recorded.log.size();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(recorded.log.size(), settled);
}

TEST_F(StartupTest, AnotherIdentifierSkipsTheInstalledProgramsSteps)
{
    recorded.bundleIdentifier = QStringLiteral("org.example.other");
    // Without permission for screen capture the "screens.read" warm-up has to stay out of the log
    // too.
    source.allowed = false;
    start();
    EXPECT_EQ(lines(recorded.log),
        lines({
            "bar.reportIdle",
            "bar.start",
            "workspace.watchLaunches",
            "account.tellBar",
            "post com.ombrel.bar.actionsChanged capture",
            "sso.start",
            "recent.setOpenPicture",
            "kit.watchWindows",
            "chat.startTracking",
            "hotkey.grab",
            "welcome.hasBeenShown",
            "help.presentOnFirstLaunch",
            "after 1200",
        }));
    // Asks whether the key exists rather than for its value, because an unset key would also read
    // as false.
    EXPECT_FALSE(Defaults::standard().contains(AppDelegate::openAtLoginSetUpKey));
    recorded.runDelayed();
    // Here the welcome counts as shown already, so the notes are for an "update"; in the test
    // above, where it had not been shown, they are for a "new install".
    EXPECT_EQ(recorded.log.back(), QStringLiteral("whatsNew update"));
}

// The program shows its buttons before anything else runs: nothing of the start-up sequence,
// and not the menu bar, whose icons load every picture format's plug-in. Start-up then finds the
// buttons made, runs in its order and makes the bar.
TEST_F(StartupTest, TheButtonsComeAloneAndStartUpFollows)
{
    auto menuBars = [] {
        int count = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            count += qobject_cast<QMenuBar*>(window) ? 1 : 0;
        return count;
    };
    // Menu bars are compared with this starting count, as the application may hold others already.
    // Start-up has to add exactly one.
    const int barsBefore = menuBars();
    recorded.bundleIdentifier = AppDelegate::bundleID;
    delegate = std::make_unique<AppDelegate>(recorded.services());
    delegate->showFloatingButtons();
    ASSERT_NE(delegate->buttonPanel(), nullptr);
    // Kept to prove identity later: start-up has to reuse this panel, not build a second one.
    FloatingButtonPanel* const panel = delegate->buttonPanel();
    EXPECT_TRUE(recorded.log.empty());
    EXPECT_EQ(menuBars(), barsBefore);
    EXPECT_FALSE(delegate->hasLaunched());

    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(delegate->buttonPanel(), panel) << "the same buttons";
    EXPECT_EQ(menuBars(), barsBefore + 1);
    // Showing the buttons early must not use up or reorder the first step of the sequence.
    EXPECT_EQ(recorded.log.front(), QStringLiteral("bar.reportIdle"));
    EXPECT_TRUE(delegate->hasLaunched());
}

TEST_F(StartupTest, OpenAtLoginIsAskedForOnlyOnce)
{
    recorded.bundleIdentifier = AppDelegate::bundleID;
    start();
    // Only the delegate and the log are renewed. The defaults stay, as they would between two runs
    // of the program, so the second start finds the mark set by the first.
    delegate.reset();
    recorded.log.clear();
    start();
    EXPECT_EQ(
        std::count(recorded.log.begin(), recorded.log.end(), QStringLiteral("login.register")), 0);
}

TEST_F(StartupTest, LinksWaitForStartUpAndRunOnceInArrivalOrder)
{
    delegate = std::make_unique<AppDelegate>(recorded.services());
    delegate->open({QStringLiteral("ombrel-capture://recent")});
    delegate->open({QStringLiteral("ombrel-capture://capture")});
    EXPECT_TRUE(recorded.log.empty());
    delegate->applicationDidFinishLaunching();
    // The capture link may still be at work when start-up returns, so the counts wait for it.
    ASSERT_TRUE(test::waitUntil([this] { return !delegate->isCapturing(); }));
    auto count = [this](const char* entry) {
        return std::count(recorded.log.begin(), recorded.log.end(), QString::fromLatin1(entry));
    };
    EXPECT_EQ(count("recent.show"), 1);
    EXPECT_EQ(count("screens.grab"), 1);
    // The positions are compared because the counts alone would also pass if the two links ran in
    // the wrong order.
    const auto recent = std::find(recorded.log.begin(), recorded.log.end(), "recent.show");
    const auto grab = std::find(recorded.log.begin(), recorded.log.end(), "screens.grab");
    EXPECT_LT(recent, grab);
    // Only the capture link makes an editor; the library link must not.
    EXPECT_EQ(recorded.made.size(), 1u);

    // After start-up a link runs at once.
    delegate->open({QStringLiteral("ombrel-capture://recent")});
    // Goes from 1 to 2 without any waiting.
    EXPECT_EQ(count("recent.show"), 2);
}

TEST_F(StartupTest, ReopenShowsTheLibraryOnlyAfterStartUpAndQuitIsImmediate)
{
    delegate = std::make_unique<AppDelegate>(recorded.services());
    // The reply is false before and after start-up alike, so only the log tells whether the
    // library was shown.
    EXPECT_FALSE(delegate->applicationShouldHandleReopen(false));
    EXPECT_TRUE(recorded.log.empty());
    delegate->applicationDidFinishLaunching();
    recorded.log.clear();
    EXPECT_FALSE(delegate->applicationShouldHandleReopen(true));
    EXPECT_EQ(lines(recorded.log), lines({"recent.show"}));
    EXPECT_EQ(delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::now);
}

TEST_F(StartupTest, TheCompanionsLaunchIsReCheckedThreeTimes)
{
    start();
    // Start-up has to have handed over this callback before the test can report launches through
    // it.
    ASSERT_TRUE(recorded.launched);
    recorded.log.clear();
    // Another program's launch must not even schedule a check.
    recorded.launched(QStringLiteral("org.example.editor"));
    EXPECT_TRUE(recorded.log.empty());

    recorded.launched(QStringLiteral("com.ombrel.bar"));
    EXPECT_EQ(lines(recorded.log), lines({"after 600", "after 1500", "after 3000"}));
    // Changed only after the launch was reported, so the docking can be noticed only by the
    // delayed checks.
    recorded.hidesButtons = true;
    recorded.runDelayed();
    // Each of the three delays reads the state again, even once an earlier one has found the
    // buttons docked.
    EXPECT_EQ(std::count(recorded.log.begin(), recorded.log.end(), "bar.hidesButtons"), 3);
    EXPECT_TRUE(delegate->dockedInBar());
    EXPECT_FALSE(delegate->buttonPanel()->isVisible());
}

TEST_F(StartupTest, ChangedSettingsGoWhereTheyBelong)
{
    delegate = std::make_unique<AppDelegate>(recorded.services());
    delegate->prepareForSettingsTest();
    // This test doesn't run the normal start-up, so the hot key is started by hand. Its first grab
    // is over before the loop takes its counts.
    CaptureHotKey::start([] {});
    auto editor = std::make_unique<test::FakeEditor>();
    // Taken before the move; from then on the delegate owns the editor and this pointer only looks
    // at it.
    test::FakeEditor* fake = editor.get();
    delegate->adoptEditorForTest(std::move(editor));

    struct Case {
        const char* key;
        int grabs; // hot-key registrations it causes
        bool editor; // passed to the open editor
        bool barRead; // re-reads the companion's docking
    };
    // The first three keys register the hot key again, the next three go to the open editor, and
    // "ombrelBar" only reads the docking. The last two must do nothing.
    const Case cases[] = {
        {"captureShortcut", 1, false, false}, {"captureStyle", 1, false, false},
        {"shutter", 1, false, false}, {"noteLook", 0, true, false}, {"backdropOn", 0, true, false},
        {"pressesEnter", 0, true, false}, {"ombrelBar", 0, false, true},
        {"somethingElse", 0, false, false},
        {"CaptureShortcut", 0, false, false}, // keys compare exactly
    };
    for (const Case& c : cases) {
        // The counters keep growing over the loop, so each case is judged by the difference. For
        // "noteLook" that is 0 new grabs and 1 new editor key.
        const int grabs = grabber.grabCount;
        const qsizetype editorKeys = fake->settings.size();
        recorded.log.clear();
        delegate->applySetting(QString::fromLatin1(c.key));
        EXPECT_EQ(grabber.grabCount - grabs, c.grabs) << c.key;
        EXPECT_EQ(fake->settings.size() - editorKeys, c.editor ? 1 : 0) << c.key;
        // The log was emptied for this case. It is tested for being empty first, since back() on
        // an empty vector is undefined.
        EXPECT_EQ(!recorded.log.empty() && recorded.log.back() == "bar.hidesButtons", c.barRead)
            << c.key;
    }

    // Through the settings notice; an object that is not text applies the empty key.
    const qsizetype before = delegate->appliedSettings().size();
    // Posted twice on purpose: equal notices in a row must both be applied, not merged into one.
    Notifications::post(SettingsWindow::changedNote, QStringLiteral("noteLook"));
    Notifications::post(SettingsWindow::changedNote, QStringLiteral("noteLook"));
    Notifications::post(SettingsWindow::changedNote, 12);
    // mid(before) leaves out what was applied before the notices. The number 12 ends up as the
    // empty key, which compares equal to QString().
    EXPECT_EQ(delegate->appliedSettings().mid(before),
        QStringList({QStringLiteral("noteLook"), QStringLiteral("noteLook"), QString()}));
}

TEST_F(StartupTest, TheTourStartsInTheEditorTheCaptureOpens)
{
    start();
    delegate->showMeAround();
    ASSERT_TRUE(test::waitUntil([this] { return delegate->editor() != nullptr; }));
    // With no editor open, the user is told why a capture comes before the tour.
    EXPECT_EQ(recorded.toasts,
        std::vector<QString> {
            QStringLiteral("Capturing your screen first, then the tour starts.")});
    // The tour waits a moment after the editor shows.
    EXPECT_EQ(recorded.lastEditor->tours, 0);
    EXPECT_EQ(recorded.log.back(), QStringLiteral("after 900"));
    // The request is used up as soon as the editor opens, before the tour has even begun, so a
    // later editor doesn't start one too.
    EXPECT_FALSE(delegate->tourWhenOpened());
    recorded.runDelayed();
    EXPECT_EQ(recorded.lastEditor->tours, 1);

    // With an editor open the tour starts there at once, without a capture.
    const size_t grabs = source.grabs.size();
    delegate->showMeAround();
    // The count rises from 1 to 2 without runDelayed, since an editor that is already open needs
    // no waiting time.
    EXPECT_EQ(recorded.lastEditor->tours, 2);
    EXPECT_EQ(source.grabs.size(), grabs);
}

TEST_F(StartupTest, ACaptureAskedForByThePromptsAppHandsBackOnlyTheEditorItOpens)
{
    start();
    delegate->open({QStringLiteral("ombrel-capture://capture?send=0")});
    ASSERT_TRUE(test::waitUntil([this] { return delegate->editor() != nullptr; }));
    // The "send=0" in the link is what marks the editor, compared with the plain capture below.
    EXPECT_TRUE(recorded.lastEditor->handsBack);
    // The mark was spent on the editor just opened and must not reach the next one.
    EXPECT_FALSE(delegate->handBackNext());

    // Closed first, because a capture made while an editor is open goes into that editor and no
    // new one would be there to check.
    recorded.lastEditor->onClose();
    delegate->capture();
    ASSERT_TRUE(test::waitUntil([this] { return delegate->editor() != nullptr; }));
    // lastEditor is now the second editor, made by a capture that no link asked for.
    EXPECT_FALSE(recorded.lastEditor->handsBack);
}
