/*
 * Drives a RecordingControl through whole recordings in a made-up outside world, then checks the
 * placement, painting and following of the frame and voice panel on their own. The fixture hands
 * the control a World of lambdas over plain fixture fields: a test steers the control by setting
 * fields such as access or clock, and what the control does in return is collected in one shared
 * Seen. A recording goes from toggleRecording through a triggered menu entry to the start; from
 * there the test plays the recorder and calls its callbacks through a raw pointer. Fields that a
 * start depends on must be set before the entry is triggered.
 */
#include "recording/RecordingControl.h"
#include "kit/OMVoiceBar.h"
#include "platform/Compositor.h"
#include "platform/Defaults.h"
#include "recording/RecordingFrame.h"
#include "recording/RecordingVoicePanel.h"
#include "support/CaptureFakes.h"
#include "support/RecordingFakes.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>

using namespace ombrel;
using namespace std::chrono_literals;
using State = RecordingControl::State;

namespace recordingcontroltest_detail {

// Everything the control did to the outside world, in order.
struct Seen : test::RecorderLog {
    // One list for cues, sign changes and menu rebuilds, so that a test can check their order as
    // well as their presence. The starts, stops and skipped zooms that tests read from the same
    // object come from the base.
    std::vector<QString> log;
    std::vector<std::pair<QString, QString>> alerts;
    std::vector<std::pair<QString, std::optional<QString>>> failures;
    std::vector<std::pair<OmbrelBarLink::State, std::optional<QString>>> reports;
    std::vector<QString> warnings;
};

// The defaults describe a window that the menu accepts: a process other than the fixture's
// ownProcess of 1000, and layer 0. A test overrides just the property that should get a window
// left out.
ScreenSource::Window window(quint32 id, const QString& app, const QString& title, QSize size,
    qint64 pid = 4242, int layer = 0)
{
    ScreenSource::Window w;
    w.windowID = id;
    w.frame = QRect(QPoint(100, 100), size);
    w.ownerPID = pid;
    w.appClass = app;
    w.title = title;
    w.onScreen = true;
    w.layer = layer;
    return w;
}

class RecordingControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The menu options are stored in the shared defaults, so a test that switches sound off
        // would change the next one without this.
        Defaults::standard().clear();
        // A display that is not the primary screen goes first, so a control that simply took the
        // first entry would record 7 instead of 9 and fail the check on displayID.
        content.displays.push_back({7, QStringLiteral("elsewhere"), QRect(0, 0, 800, 600), 1});
        ScreenSource::Display here;
        here.displayID = 9;
        here.name = QGuiApplication::primaryScreen()->name();
        here.frame = QGuiApplication::primaryScreen()->geometry();
        here.scale = 1;
        content.displays.push_back(here);
        // The lambdas in the World hold the fixture's address and read its fields when they are
        // called, so changes a test makes after this line still reach the control.
        control = std::make_unique<RecordingControl>(world());
        // Notes just the moment of the change; tests read the signs themselves from
        // control->signs().
        control->onSigns = [this](const RecordingControl::Signs&) { seen.log.push_back("signs"); };
        control->onRecordingChanged = [this] { seen.log.push_back("menu rebuilt"); };
        control->onFiled = [this](const QString& file) { filed.push_back(file); };
        control->onQuit = [this] { ++quits; };
    }
    void TearDown() override
    {
        // The control goes first, while the fields its callbacks write to still exist. The
        // microphone test also calls this by hand between its cases.
        control.reset();
        Defaults::standard().clear();
    }

    RecordingControl::World world()
    {
        RecordingControl::World w;
        // Runs anew for each recorder and picks up startFailure and hasSound as they stand then,
        // which is how one test can fail a start and then succeed. The control owns the recorder;
        // the raw pointer kept here must not be used once the control has let it go.
        w.makeRecorder = [this](bool zoom) -> std::unique_ptr<RecordingControl::Recorder> {
            auto made = std::make_unique<test::FakeRecorder>(seen, zoom, startFailure, hasSound);
            recorder = made.get();
            return made;
        };
        w.screenCaptureAllowed = [this] { return screenAllowed; };
        w.explainScreenRecording = [this] { seen.log.push_back("screen explained"); };
        w.alert = [this](const QString& t, const QString& m) { seen.alerts.emplace_back(t, m); };
        w.explainFailure = [this](const QString& title, const std::optional<QString>& error) {
            seen.failures.emplace_back(title, error);
        };
        w.warn = [this](const QString& text) { seen.warnings.push_back(text); };
        w.microphoneAccess = [this] { return access; };
        // The answer comes back at once, as if the user had replied to the prompt immediately, and
        // the log entry lets tests count the prompts.
        w.askForMicrophone = [this] {
            seen.log.push_back("asked for the microphone");
            return answer;
        };
        w.chime = [this](bool on) { seen.log.push_back(on ? "start cue" : "stop cue"); };
        w.report = [this](OmbrelBarLink::State state, const std::optional<QString>& text) {
            seen.reports.emplace_back(state, text);
        };
        // No value means that the windows could not be listed, which is a different case from a
        // list without windows.
        w.shareableContent = [this] { return listable ? std::optional(content) : std::nullopt; };
        w.wholeScreen = [] { return QGuiApplication::primaryScreen(); };
        w.popUp = [this](QMenu*) { ++menusShown; };
        // Time moves only when a test adds to clock, in milliseconds, so the displayed time does
        // not depend on how fast the test runs.
        w.now = [this] { return clock; };
        w.buttonsFrame = [] { return std::optional<QRectF>(QRectF(700, 300, 56, 132)); };
        w.ownProcess = 1000;
        return w;
    }

    // Searches the menu the control holds now, so it must be called again after the menu has been
    // rebuilt. The text has to match exactly, including the cut that long window titles get.
    QAction* item(const QString& title) const
    {
        for (QAction* action : control->recordingMenu()->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }
    QStringList titles() const
    {
        // Separators become "-", so one list comparison covers the order, the grouping and the
        // absence of unexpected entries.
        QStringList list;
        for (QAction* action : control->recordingMenu()->actions())
            list << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return list;
    }
    // The record command, then "Record Whole Screen", until the recording runs.
    void recordWholeScreen()
    {
        // Waits for the end of starting and not for recording, so the helper also serves a start
        // that fails and falls back to idle. Callers check which of the two they got.
        control->toggleRecording();
        ASSERT_NE(control->recordingMenu(), nullptr);
        item(QStringLiteral("Record Whole Screen"))->trigger();
        ASSERT_TRUE(test::waitUntil([&] { return control->state() != State::starting; }));
    }
    // Ends the recording the way a recorder does, through its callback. It needs a recorder that
    // the control still holds; no file means that nothing was saved.
    void finish(std::optional<QString> file, const QString& error = {})
    {
        recorder->onFinish(test::endedWith(file, error));
    }

    // Declared before control and therefore destroyed after it, because the control's callbacks
    // and the fake recorder write here.
    Seen seen;
    ScreenSource::Content content;
    bool listable = true;
    bool screenAllowed = true;
    std::optional<QString> startFailure;
    bool hasSound = true;
    RecordingControl::MicrophoneAccess access = RecordingControl::MicrophoneAccess::authorized;
    bool answer = true;
    // The start value is arbitrary but not zero, so elapsed time has to be measured from the start
    // of the recording.
    qint64 clock = 5000;
    int menusShown = 0;
    test::FakeRecorder* recorder = nullptr;
    std::vector<QString> filed;
    int quits = 0;
    std::unique_ptr<RecordingControl> control;
};

} // namespace recordingcontroltest_detail

using namespace recordingcontroltest_detail;

// Four windows drop out: 3 is 200 wide, while 201 by 151 is still enough; 4 has no title; 5
// belongs to process 1000, which is the control's own; 6 lies on layer 1. The rest appear as 7, 1,
// 8, 2. Within the pairs 7, 1 and 8, 2 the window listed later, and so nearer the top, comes
// first.
TEST_F(RecordingControlTest, OffersOtherAppsWindowsOfAUsefulSizeBrowsersFirst)
{
    // Bottom to top, as the screen source lists them.
    content.windows = {
        window(1, "Archive Utility", "Archive", {400, 300}),
        window(2, "Files", "Home", {201, 151}),
        window(3, "Files", "Narrow", {200, 400}),
        window(4, "Files", "", {800, 600}),
        window(5, "Ombrel Capture", "Ours", {800, 600}, 1000),
        window(6, "Panel", "Kept above", {800, 600}, 4242, 1),
        window(7, "Google-chrome", QString(60, QLatin1Char('x')), {800, 600}),
        window(8, "", "No class", {800, 600}),
    };
    control->toggleRecording();
    ASSERT_EQ(menusShown, 1);
    EXPECT_EQ(control->state(), State::choosing);
    // The title of 60 characters keeps 44, which makes the entry 59 characters long with the 15 of
    // "Google-chrome: " in front.
    const QString cut = QStringLiteral("Google-chrome: ") + QString(44, QLatin1Char('x'));
    EXPECT_EQ(titles(),
        QStringList({"Record Whole Screen", "-", "Record One Window", cut,
            "Archive Utility: Archive", "Window: No class", "Files: Home", "-", "With Sound",
            "Zoom and Follow My Pointer"}));
    // This entry is a heading for the windows below it, so it must not be clickable.
    EXPECT_FALSE(item("Record One Window")->isEnabled());

    // A window records that window, named after its application, and the frame goes round it.
    item("Files: Home")->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return control->state() == State::recording; }));
    ASSERT_EQ(seen.starts.size(), 1u);
    EXPECT_EQ(seen.starts[0].target.kind, ScreenRecorder::Target::Kind::window);
    EXPECT_EQ(seen.starts[0].target.window.windowID, 2u);
    EXPECT_EQ(control->signs().toolTip, QStringLiteral("Stop recording Files"));
    ASSERT_NE(control->recordingFrame(), nullptr);
    // A window can move during the recording, so its frame follows it; the frame round a whole
    // screen does not.
    EXPECT_TRUE(control->recordingFrame()->isFollowing());
    EXPECT_EQ(control->recordingFrame()->border()->tagText(), QStringLiteral("Recording Files"));
}

TEST_F(RecordingControlTest, UnlistableWindowsLeaveTheWholeScreenAndTheOptions)
{
    // When listing fails, the heading and its separator go too, so no empty section is left
    // behind.
    listable = false;
    control->toggleRecording();
    EXPECT_EQ(titles(),
        QStringList({"Record Whole Screen", "-", "With Sound", "Zoom and Follow My Pointer"}));
}

TEST_F(RecordingControlTest, ChoosingAnOptionFlipsItsKeyAloneAndTheMenuComesBackTicked)
{
    control->toggleRecording();
    EXPECT_TRUE(item("With Sound")->isChecked());
    EXPECT_TRUE(item("Zoom and Follow My Pointer")->isChecked());
    // The keys store the "without" side: a missing key means that the option is on, and unticking
    // sound writes true. The zoom key must stay absent, not be written as false.
    item("With Sound")->trigger();
    // The menu comes back through the event loop and not inside trigger(), so the test waits for
    // the second showing before it looks at the ticks.
    ASSERT_TRUE(test::waitUntil([&] { return menusShown == 2; }));
    EXPECT_TRUE(Defaults::standard().boolValue(RecordingControl::withoutSoundKey));
    EXPECT_FALSE(Defaults::standard().contains(RecordingControl::withoutZoomKey));
    EXPECT_FALSE(item("With Sound")->isChecked());
    EXPECT_TRUE(item("Zoom and Follow My Pointer")->isChecked());

    item("Zoom and Follow My Pointer")->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return menusShown == 3; }));
    EXPECT_FALSE(item("Zoom and Follow My Pointer")->isChecked());
    // Both off: a recording without the microphone, never asked for, and without zoom.
    access = RecordingControl::MicrophoneAccess::notDetermined;
    // With access undetermined, a recording with sound would prompt. The count of zero prompts
    // below therefore shows that the sound option is looked at before the access.
    item("Record Whole Screen")->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return control->isRecording(); }));
    EXPECT_FALSE(seen.starts.back().microphone);
    EXPECT_FALSE(seen.starts.back().zoom);
    EXPECT_EQ(control->voicePanel(), nullptr);
    EXPECT_EQ(std::count(seen.log.begin(), seen.log.end(), "asked for the microphone"), 0);
}

// A whole recording: started from the menu, the signs of each moment, stopped, saved, filed.
TEST_F(RecordingControlTest, RecordsStopsSavesAndShowsTheLibrary)
{
    recordWholeScreen();
    ASSERT_EQ(control->state(), State::recording);
    ASSERT_EQ(seen.starts.size(), 1u);
    EXPECT_EQ(seen.starts[0].target.kind, ScreenRecorder::Target::Kind::screen);
    EXPECT_EQ(seen.starts[0].target.display.displayID, 9u) << "the screen's own display";
    EXPECT_TRUE(seen.starts[0].microphone);
    EXPECT_TRUE(seen.starts[0].zoom);

    // The signs are compared as a whole, so a field not set here must still have its default
    // value.
    RecordingControl::Signs recording;
    recording.symbol = QStringLiteral("stop.fill");
    recording.alert = true;
    recording.pulsing = true;
    recording.toolTip = QStringLiteral("Stop recording whole screen");
    recording.time = QStringLiteral("00:00");
    recording.statusTitle = QStringLiteral(" 00:00");
    EXPECT_EQ(control->signs(), recording);
    ASSERT_EQ(seen.reports.size(), 1u);
    EXPECT_EQ(seen.reports[0].first, OmbrelBarLink::State::recording);
    EXPECT_EQ(seen.reports[0].second, QStringLiteral("Recording"));
    EXPECT_NE(std::find(seen.log.begin(), seen.log.end(), "start cue"), seen.log.end());
    EXPECT_NE(std::find(seen.log.begin(), seen.log.end(), "menu rebuilt"), seen.log.end());

    // The frame covers the screen; the voice panel shows beside the buttons.
    ASSERT_NE(control->recordingFrame(), nullptr);
    EXPECT_TRUE(control->recordingFrame()->isVisible());
    EXPECT_EQ(control->recordingFrame()->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_FALSE(control->recordingFrame()->isFollowing());
    ASSERT_NE(control->voicePanel(), nullptr);
    EXPECT_TRUE(control->voicePanel()->isVisible());
    // A full level of 1 is drawn as about -18.06 decibels and not as 0. The tolerance is wider
    // here than in PlacementRules because this figure is rounded from -18.0618.
    recorder->onVoiceLevel(1.0);
    EXPECT_NEAR(control->voicePanel()->bar()->levels().back(), OMVoiceBar::level(-18.06f), 1e-3);

    // The clock reads the time since the start.
    clock += 61'900;
    // 61.9 seconds read as 01:01, so the part second is cut off and not rounded up. The wait is
    // there because the signs are refreshed from the event loop.
    ASSERT_TRUE(test::waitUntil([&] { return control->signs().time == "01:01"; }));
    EXPECT_EQ(control->signs().statusTitle, QStringLiteral(" 01:01"));

    // The command again stops.
    control->toggleRecording();
    EXPECT_EQ(control->state(), State::saving);
    EXPECT_EQ(seen.stops, 1);
    // The last entry has to be the sign change: whoever reads the signs in that callback must
    // already see the saving state.
    EXPECT_EQ(seen.log.back(), "signs");
    EXPECT_NE(std::find(seen.log.begin(), seen.log.end(), "stop cue"), seen.log.end());
    // Built from the recording signs, which also states that the symbol stays the same while
    // saving.
    RecordingControl::Signs saving = recording;
    saving.alert = false;
    saving.pulsing = false;
    saving.clicksEnabled = false;
    saving.working = true;
    saving.toolTip = QStringLiteral("Saving your recording…");
    saving.time = QStringLiteral("Saving…");
    saving.statusTitle = QStringLiteral(" Saving…");
    EXPECT_EQ(control->signs(), saving);
    EXPECT_EQ(control->recordingFrame(), nullptr);
    EXPECT_EQ(control->voicePanel(), nullptr);
    // The clock stands still while saving.
    clock += 5000;
    // Long enough for a clock still running to show itself: with the added 5 seconds it would
    // replace "Saving…" with 01:06.
    test::spinEventLoop(600ms);
    EXPECT_EQ(control->signs().time, QStringLiteral("Saving…"));

    // The zoomed rendering says so.
    recorder->onFinishing();
    EXPECT_EQ(control->state(), State::zooming);
    EXPECT_TRUE(control->signs().toolTip.startsWith("Adding the zooming to your video…"));
    EXPECT_EQ(control->signs().time, QStringLiteral("Zooming…"));
    EXPECT_EQ(control->signs().statusTitle, QStringLiteral(" Zooming…"));
    // Its progress shows, and the button lets the user stop waiting.
    recorder->onFinishingProgress(0.425);
    // 42.5 per cent is shown as 42, so progress is not rounded up.
    EXPECT_EQ(control->signs().time, QStringLiteral("Zooming… 42 %"));
    EXPECT_EQ(control->signs().statusTitle, QStringLiteral(" Zooming… 42 %"));
    // Clicks were off while saving and come back here, because a click now has a meaning: it skips
    // the zoom.
    EXPECT_TRUE(control->signs().clicksEnabled);

    finish(QStringLiteral("/library/2026-12-17/Recording_V1.mp4"));
    EXPECT_EQ(control->state(), State::idle);
    // Back to default signs, so nothing of the working or zooming state may survive the end.
    EXPECT_EQ(control->signs(), RecordingControl::Signs());
    EXPECT_EQ(filed, std::vector<QString>({"/library/2026-12-17/Recording_V1.mp4"}));
    EXPECT_TRUE(seen.failures.empty());
    ASSERT_EQ(seen.reports.size(), 2u);
    EXPECT_EQ(seen.reports[1].first, OmbrelBarLink::State::idle);
    EXPECT_EQ(seen.reports[1].second, std::nullopt);
    // The recorder goes once its call has returned; the next command opens the menu again.
    test::spinEventLoop(50ms);
    control->toggleRecording();
    EXPECT_EQ(control->state(), State::choosing);
}

TEST_F(RecordingControlTest, AFailedStartSaysSoAndTheCommandWorksAgain)
{
    startFailure = QStringLiteral("The screen could not be read.");
    recordWholeScreen();
    EXPECT_EQ(control->state(), State::idle);
    ASSERT_EQ(seen.failures.size(), 1u);
    EXPECT_EQ(seen.failures[0].first, QStringLiteral("Couldn't start recording"));
    EXPECT_EQ(seen.failures[0].second, QStringLiteral("The screen could not be read."));
    EXPECT_EQ(control->recordingFrame(), nullptr);
    // The bar hears nothing at all, not even idle, because no recording was ever reported to it.
    EXPECT_TRUE(seen.reports.empty());
    EXPECT_EQ(std::count(seen.log.begin(), seen.log.end(), "start cue"), 0);

    // The second attempt gets a new recorder, which no longer has the failure.
    startFailure.reset();
    recordWholeScreen();
    EXPECT_EQ(control->state(), State::recording);
}

TEST_F(RecordingControlTest, WithoutScreenAccessTheCommandExplainsAndOffersNoMenu)
{
    screenAllowed = false;
    control->toggleRecording();
    EXPECT_EQ(menusShown, 0);
    // The comparison covers the whole log, so a sign change or a menu rebuild would fail it too.
    EXPECT_EQ(seen.log, std::vector<QString>({"screen explained"}));
}

// Whether the microphone is used, asked for or explained, and whether the meter shows.
TEST_F(RecordingControlTest, TheMicrophoneByItsAccess)
{
    using Access = RecordingControl::MicrophoneAccess;
    // The first members after name set up the world, from withoutSound to deviceWorks; those from
    // microphone on are what is expected. The answer matters only when access is notDetermined. In
    // "no device" the recorder is still asked for the microphone, but the panel stays away since
    // no sound comes.
    struct Case {
        const char* name;
        bool withoutSound;
        Access access;
        bool answer;
        bool deviceWorks;
        bool microphone;
        bool asked;
        bool alert;
        bool panel;
    };
    const Case cases[] = {
        {"allowed", false, Access::authorized, true, true, true, false, false, true},
        {"asked, yes", false, Access::notDetermined, true, true, true, true, false, true},
        {"asked, no", false, Access::notDetermined, false, true, false, true, false, false},
        {"refused earlier", false, Access::denied, true, true, false, false, true, false},
        {"sound off", true, Access::denied, true, true, false, false, false, false},
        {"no device", false, Access::authorized, true, false, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case a fresh control by running the fixture's steps by hand. The control must
        // be gone before seen is emptied, and content is emptied because SetUp appends its
        // displays to it. The sound key is set after SetUp, which clears the defaults.
        TearDown();
        seen = {};
        content = {};
        SetUp();
        Defaults::standard().set(RecordingControl::withoutSoundKey, c.withoutSound);
        access = c.access;
        answer = c.answer;
        hasSound = c.deviceWorks;
        recordWholeScreen();
        ASSERT_EQ(control->state(), State::recording) << "the recording goes on";
        EXPECT_EQ(seen.starts.back().microphone, c.microphone);
        EXPECT_EQ(
            std::count(seen.log.begin(), seen.log.end(), "asked for the microphone") == 1, c.asked);
        // Checked with ASSERT so that the first alert is read only if there is one. Sound switched
        // off gives no alert even with access denied, since the user chose silence.
        ASSERT_EQ(seen.alerts.size(), c.alert ? 1u : 0u);
        if (c.alert) {
            EXPECT_EQ(seen.alerts[0].first, QStringLiteral("Recording without your voice"));
        }
        EXPECT_EQ(control->voicePanel() != nullptr, c.panel);
    }
}

TEST_F(RecordingControlTest, ARecordingThatDidNotSaveSaysWhyAndOpensNoLibrary)
{
    recordWholeScreen();
    control->toggleRecording();
    // The stop was regular, so the missing file alone makes this a failure, and the recorder's own
    // text is passed on as the reason.
    finish(std::nullopt, QStringLiteral("The movie could not be written."));
    EXPECT_EQ(control->state(), State::idle);
    ASSERT_EQ(seen.failures.size(), 1u);
    EXPECT_EQ(seen.failures[0].first, QStringLiteral("The recording didn't save"));
    EXPECT_EQ(seen.failures[0].second, QStringLiteral("The movie could not be written."));
    EXPECT_TRUE(filed.empty());
}

TEST_F(RecordingControlTest,
    TheUserCanStopWaitingForTheZoomAndAFailedZoomSaysSoWhileFilingThePlainMovie)
{
    recordWholeScreen();
    control->toggleRecording();
    recorder->onFinishing();
    ASSERT_EQ(control->state(), State::zooming);
    // The command while zooming skips the zoom; it does not stop twice.
    control->toggleRecording();
    // The same command means stop while recording and skip while zooming. The stop count staying
    // at 1 shows that the recorder is not stopped a second time.
    EXPECT_EQ(seen.zoomsSkipped, 1);
    EXPECT_EQ(seen.stops, 1);
    EXPECT_EQ(control->state(), State::saving);
    EXPECT_EQ(control->signs().time, QStringLiteral("Saving…"));
    // Progress arriving late from the render changes nothing once skipped.
    recorder->onFinishingProgress(0.9);
    EXPECT_EQ(control->signs().time, QStringLiteral("Saving…"));
    // A skipped zoom files the plain movie without a warning.
    recorder->onFinish(test::endedWith(QStringLiteral("/library/a_V1.mp4")));
    EXPECT_TRUE(seen.warnings.empty());
    EXPECT_EQ(filed, std::vector<QString>({"/library/a_V1.mp4"}));
    // Lets the first recorder be released before the next recording makes its own and the recorder
    // pointer moves on to it.
    test::spinEventLoop(50ms);

    recordWholeScreen();
    control->toggleRecording();
    recorder->onFinishing();
    // A file together with a zoom error means that the plain movie exists, so the user gets a
    // warning while the file is still handed on. A failure is reserved for a recording without a
    // file.
    recorder->onFinish(test::endedWith(QStringLiteral("/library/a_V2.mp4"), {},
        QStringLiteral("The movie could not be decoded.")));
    ASSERT_EQ(seen.warnings.size(), 1u);
    EXPECT_EQ(seen.warnings[0],
        QStringLiteral("The zooming didn't work, so the recording was saved without it."));
    EXPECT_EQ(filed.back(), QStringLiteral("/library/a_V2.mp4"));
    EXPECT_TRUE(seen.failures.empty());
}

TEST_F(RecordingControlTest, ARecorderThatEndsByItselfLeavesTheRecordingState)
{
    recordWholeScreen();
    // No stop command comes first: the control has to go from recording straight to idle and clear
    // the frame, panel and signs that a stop would have removed.
    finish(std::nullopt, QStringLiteral("The disk is full."));
    EXPECT_EQ(control->state(), State::idle);
    EXPECT_EQ(control->recordingFrame(), nullptr);
    EXPECT_EQ(control->voicePanel(), nullptr);
    EXPECT_EQ(control->signs(), RecordingControl::Signs());
    EXPECT_EQ(seen.failures.size(), 1u);
}

TEST_F(RecordingControlTest, AQuitWhileRecordingWaitsForTheSavedFile)
{
    EXPECT_FALSE(control->quitWhenSaved()) << "nothing runs: the quit goes ahead";
    recordWholeScreen();
    // True tells the caller to hold the quit back. The call stops the recording itself, and onQuit
    // follows once, after the recorder has finished.
    EXPECT_TRUE(control->quitWhenSaved());
    EXPECT_EQ(seen.stops, 1);
    EXPECT_EQ(control->state(), State::saving);
    EXPECT_EQ(quits, 0);
    finish(QStringLiteral("/library/Recording_V1.mp4"));
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(filed.empty()) << "no library panel while quitting";
    EXPECT_TRUE(seen.failures.empty());
}

// Where the frame and its tag go, and where the voice panel opens.
TEST(RecordingFrameTest, PlacementRules)
{
    // A display directly below the primary one: the window's y is minus its height.
    EXPECT_EQ(
        RecordingFrame::cocoaFrame(QRectF(0, 982, 1512, 400), 982), QRectF(0, -400, 1512, 400));
    // The flip is y = 982 - y - height, here 982 + 298 - 1080 = 200; x and the size stay as they
    // are.
    EXPECT_EQ(RecordingFrame::cocoaFrame(QRectF(1512, -298, 1920, 1080), 982),
        QRectF(1512, 200, 1920, 1080));
    // The tag sits 10 points in, pushed left only when the area is too narrow for it.
    EXPECT_EQ(RecordingBorderView::tagRect({400, 300}, {100, 14}), QRectF(10, 10, 116, 20));
    // The tag is the text plus 16 by 6, so 116 wide here, and it keeps 4 points free on its right.
    // In a width of 125 that leaves 125 - 116 - 4 = 5, which is less than the usual 10. In a width
    // of 100 it gives -20: the left end is then cut off and not the right.
    EXPECT_EQ(RecordingBorderView::tagRect({125, 300}, {100, 14}).left(), 5);
    EXPECT_EQ(RecordingBorderView::tagRect({100, 300}, {100, 14}).left(), -20);

    const QRectF free(0, 0, 1000, 800);
    struct Case {
        QRectF anchor;
        QRectF panel;
    };
    // Here y grows upwards. The panel of 250 by 40 keeps a gap of 10 to the buttons and lines up
    // with their top: 900 - 10 - 250 = 640 and 300 + 132 - 40 = 392. It is then held 8 points
    // inside the free area: 760 + 132 - 40 = 852 becomes 752, and 0 + 20 - 40 = -20 becomes 8.
    const Case cases[] = {
        {{900, 300, 56, 132}, {640, 392, 250, 40}}, // right half: to its left
        {{100, 300, 56, 132}, {166, 392, 250, 40}}, // left half: to its right
        {{5, 760, 56, 132}, {71, 752, 250, 40}}, // near the top: 8 points inside
        {{950, 0, 56, 20}, {690, 8, 250, 40}}, // near the bottom
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordingVoicePanel::placement(c.anchor, free), c.panel) << c.anchor.x();

    EXPECT_NEAR(RecordingVoicePanel::barLevel(1), OMVoiceBar::level(-18.0618f), 1e-6);
    // Silence has no finite decibel value, so a level of 0 is expected at a floor of -120.
    EXPECT_EQ(RecordingVoicePanel::barLevel(0), OMVoiceBar::level(-120.0f));
}

// The frame paints only its ring and tag, and lets clicks through.
TEST(RecordingFrameTest, PaintsOnlyItsRingAndTagAndLetsClicksThrough)
{
    RecordingFrame frame(QStringLiteral("whole screen"));
    frame.show(QRectF(40, 30, 300, 200));
    ASSERT_TRUE(frame.isVisible());
    // The frame must not take the focus from the application being recorded when it appears.
    EXPECT_TRUE(frame.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(frame.windowFlags().testFlag(Qt::WindowTransparentForInput));
    const QImage painted = frame.border()->grab().toImage();
    // Taken from the left edge and tested loosely for red, since the exact shade is not the point.
    // The right and bottom edges must then match it exactly.
    const QColor record = painted.pixelColor(1, 100);
    EXPECT_GT(record.red(), 200);
    EXPECT_LT(record.green(), 100);
    EXPECT_EQ(painted.pixelColor(299, 150), record);
    EXPECT_EQ(painted.pixelColor(150, 199), record);
    const QRegion shape = frame.border()->paintedShape();
    EXPECT_FALSE(shape.contains(QPoint(150, 100))) << "the middle is left to what is recorded";
    EXPECT_TRUE(shape.contains(frame.border()->tagRect().center().toPoint()));
    frame.dismiss();
    EXPECT_FALSE(frame.isVisible());
}

// The window is cut to its ring and tag with and without a compositing manager (a see-through
// window over the whole screen would have the compositing manager blend all of it for every
// change below), and cut again when it moves onto an area of another size.
TEST(RecordingFrameTest, IsCutToItsRingAndTagWithAndWithoutACompositor)
{
    for (const bool compositing : {false, true}) {
        SCOPED_TRACE(compositing ? "compositing" : "opaque");
        // Set before the frame is built so that the frame opens in this mode, whatever the desktop
        // running the test does.
        Compositor::shared().override(compositing);
        RecordingFrame frame(QStringLiteral("whole screen"));
        frame.show(QRectF(40, 30, 300, 200));
        ASSERT_TRUE(frame.isVisible());
        EXPECT_EQ(frame.testAttribute(Qt::WA_TranslucentBackground), compositing);
        EXPECT_EQ(frame.mask(), frame.border()->paintedShape());
        EXPECT_FALSE(frame.mask().contains(QPoint(150, 100)));

        // Grows the area from 300 to 500 wide, so a mask kept from before would show the ring at x
        // 297, in the middle of the new area, and miss it at 497.
        frame.place(QRectF(60, 50, 500, 320));
        EXPECT_EQ(frame.size(), QSize(500, 320));
        EXPECT_EQ(frame.mask(), frame.border()->paintedShape());
        EXPECT_TRUE(frame.mask().contains(QPoint(497, 300))) << "the ring's new right edge";
        EXPECT_FALSE(frame.mask().contains(QPoint(297, 150))) << "the old right edge";

        // Switches the mode while the frame is on screen; the cut must survive that as well.
        Compositor::shared().override(!compositing);
        EXPECT_EQ(frame.mask(), frame.border()->paintedShape());
        frame.dismiss();
    }
    // The compositor object is shared by the whole process, so the forced mode is lifted for the
    // tests that follow.
    Compositor::shared().override(std::nullopt);
}

// A recorded window that moves is followed; one that closes leaves the frame where it was.
TEST(RecordingFrameTest, FollowsItsWindowUntilItCloses)
{
    test::FakeScreenSource source;
    ScreenSource::Window recorded = window(31, "Files", "Home", {400, 300});
    source.windows = {recorded};
    RecordingFrame frame(QStringLiteral("Files"));
    // Passing the window's number is what makes the frame follow; without one it stays where it is
    // put.
    frame.show(QRectF(recorded.frame), recorded.windowID);
    EXPECT_EQ(frame.geometry(), recorded.frame);
    source.windows[0].frame.moveTo(260, 180);
    // The frame notices the move from the event loop. The long limit is for slow machines; the
    // wait ends as soon as the geometry matches.
    ASSERT_TRUE(test::waitUntil([&] { return frame.geometry() == source.windows[0].frame; }, 20s));
    source.windows.clear();
    // An empty list stands for the closed window. The pause gives the frame time to look again, so
    // the unchanged geometry below shows that it kept the last known place.
    test::spinEventLoop(600ms);
    EXPECT_EQ(frame.geometry(), QRect(260, 180, 400, 300));
    EXPECT_TRUE(frame.isVisible());
    frame.dismiss();
    // Dismissing ends the following too, so a hidden frame does not go on looking for its window.
    EXPECT_FALSE(frame.isFollowing());
}
