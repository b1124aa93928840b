/*
 * Drives an AppDelegate through recordings made by a fake recorder and checks what the floating
 * buttons, status menu, picker and quit reply say at each stage. SetUp gives the delegate a
 * recording world of lambdas that keep hold of the recorder and the popped-up menu, so a test can
 * act as the user and as the recorder. A test opens the recording menu, picks an item with
 * chooseWholeScreen, stops, and then calls the recorder's onFinish itself. The saving stage
 * therefore lasts exactly as long as the test needs. The menu has to be opened before
 * chooseWholeScreen, and `recorder` is null until a recorder has been made.
 */
#include "app/AppDelegate.h"
#include "app/CaptureHotKey.h"
#include "app/FloatingButton.h"
#include "app/FloatingButtonPanel.h"
#include "kit/CaptureEffect.h"
#include "overlays/CapturePicker.h"
#include "platform/Defaults.h"
#include "support/CaptureFakes.h"
#include "support/RecordingFakes.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <gtest/gtest.h>

using namespace ombrel;

namespace recordingdelegatetest_detail {

// The delegate with a fake recorder: every way in to the record command, and what the floating
// buttons, the status menu and the picker show at each moment.
class RecordingDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before the delegate is built, so a setting left by an earlier test can't steer
        // this one.
        Defaults::standard().clear();
        Defaults::standard().set(CaptureEffect::noShutterEffectKey, true);
        CaptureHotKey::resetForTesting();
        AppDelegate::Services services = recorded.services();
        services.recordingWorld = [this] {
            RecordingControl::World w;
            // The caller owns the recorder through the returned pointer. `recorder` only observes
            // it, and must not be used after that owner has let it go.
            w.makeRecorder = [this](bool zoom) -> std::unique_ptr<RecordingControl::Recorder> {
                auto made = std::make_unique<test::FakeRecorder>(log, zoom, std::nullopt, false);
                recorder = made.get();
                return made;
            };
            // Screen capture and microphone both answer yes, so no permission step stands between
            // the menu choice and the recording.
            w.screenCaptureAllowed = [] { return true; };
            w.explainScreenRecording = [] {};
            w.alert = [](const QString&, const QString&) {};
            w.explainFailure = [this](const QString& title, const std::optional<QString>&) {
                failures << title;
            };
            w.microphoneAccess = [] { return RecordingControl::MicrophoneAccess::authorized; };
            w.askForMicrophone = [] { return true; };
            w.chime = [](bool) {};
            w.report = [](OmbrelBarLink::State, const std::optional<QString>&) {};
            w.shareableContent = [] { return std::optional<ScreenSource::Content>(); };
            // The menu is only remembered, not shown, so a test can trigger its items without a
            // user.
            w.popUp = [this](QMenu* menu) { shownMenu = menu; };
            // The clock stands still at 0, which is why the time label can be compared with
            // exactly 00:00.
            w.now = [] { return qint64(0); };
            return w;
        };
        delegate = std::make_unique<AppDelegate>(services);
        delegate->applicationDidFinishLaunching();
    }
    void TearDown() override
    {
        // The delegate goes first, while the fixture members its service lambdas point to still
        // exist.
        delegate.reset();
        CaptureHotKey::resetForTesting();
        Defaults::standard().clear();
    }

    QAction* menuItem(QMenu* menu, const QString& title) const
    {
        // Titles must match exactly, down to the ellipsis in "Record…". Gives null when no item
        // matches.
        for (QAction* action : menu->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }
    void chooseWholeScreen()
    {
        ASSERT_NE(shownMenu, nullptr);
        menuItem(shownMenu, QStringLiteral("Record Whole Screen"))->trigger();
        // The recording need not have begun when trigger() returns, so its start is waited for.
        ASSERT_TRUE(test::waitUntil([&] { return delegate->isRecording(); }));
    }
    int recentShown() const
    {
        // Compares whole entries, so "recent.new …" is not counted as a showing.
        return int(std::count(recorded.log.begin(), recorded.log.end(), QString("recent.show")));
    }

    test::FakeScreenSource source;
    test::FakeHotKeyGrabber grabber;
    test::RecordedServices recorded;
    test::RecorderLog log;
    test::FakeRecorder* recorder = nullptr;
    QMenu* shownMenu = nullptr;
    QStringList failures;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace recordingdelegatetest_detail

using namespace recordingdelegatetest_detail;

TEST_F(RecordingDelegateTest, TheButtonsMenuAndPickerFollowARecordingFromStartToFiled)
{
    FloatingButtonPanel* panel = delegate->buttonPanel();
    ASSERT_NE(panel, nullptr);
    FloatingButton* button = panel->recordButton();
    // Taken before the recording: the panel has to grow by the label's height and later return to
    // exactly this size.
    const QSizeF idleSize = panel->size();

    // The floating record button opens the recording menu.
    button->onClick();
    chooseWholeScreen();
    EXPECT_EQ(button->symbolName(), QStringLiteral("stop.fill"));
    EXPECT_TRUE(button->isAlert());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Stop recording whole screen"));
    EXPECT_TRUE(panel->timeShowing());
    EXPECT_EQ(panel->timeLabel()->text(), QStringLiteral("00:00"));
    EXPECT_EQ(panel->size().height(), idleSize.height() + FloatingButtonPanel::timeLabelHeight);
    ASSERT_NE(menuItem(delegate->appMenu(), QStringLiteral("Stop Recording")), nullptr);
    bool pickerStops = false;
    for (const CaptureChoice& choice : delegate->captureChoices())
        pickerStops = pickerStops || choice.title == QStringLiteral("Stop Recording");
    EXPECT_TRUE(pickerStops) << "the picker's record tile stops the recording";

    // The status menu's item stops it; the button then ignores clicks while saving.
    menuItem(delegate->appMenu(), QStringLiteral("Stop Recording"))->trigger();
    // The recorder has been told to stop but has not reported back, so the checks below see the
    // saving stage.
    EXPECT_EQ(log.stops, 1);
    EXPECT_FALSE(button->clicksEnabled());
    EXPECT_TRUE(button->isWorking());
    EXPECT_FALSE(button->isAlert());
    EXPECT_EQ(panel->timeLabel()->text(), QStringLiteral("Saving…"));

    // Plays the recorder's report that the file is written, which ends the saving stage. The path
    // given here has to turn up again in the "recent.new" entry.
    recorder->onFinish(test::endedWith(QStringLiteral("/library/Recording_V1.mp4")));
    EXPECT_FALSE(delegate->isRecording());
    EXPECT_EQ(button->symbolName(), QStringLiteral("record.circle"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Record your screen"));
    EXPECT_TRUE(button->clicksEnabled());
    EXPECT_FALSE(button->isWorking());
    EXPECT_FALSE(panel->timeShowing());
    EXPECT_EQ(panel->size(), idleSize);
    EXPECT_NE(menuItem(delegate->appMenu(), QStringLiteral("Record…")), nullptr);
    EXPECT_EQ(recentShown(), 1) << "the library panel lists the new video";
    EXPECT_NE(std::find(recorded.log.begin(), recorded.log.end(),
                  QStringLiteral("recent.new /library/Recording_V1.mp4")),
        recorded.log.end());
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(RecordingDelegateTest, QuittingWhileRecordingWaitsUntilTheRecordingIsSaved)
{
    EXPECT_EQ(delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::now);
    delegate->open({QStringLiteral("ombrel-capture://record")});
    chooseWholeScreen();
    // Asking to quit stops the recording by itself: stops is 1 although no stop item was chosen.
    EXPECT_EQ(delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::later);
    EXPECT_EQ(log.stops, 1);
    EXPECT_TRUE(delegate->isRecording()) << "saving";
    recorder->onFinish(test::endedWith(QStringLiteral("/library/Recording_V1.mp4")));
    EXPECT_FALSE(delegate->isRecording());
    // The same report shows the library once in the test above; here a quit is pending, so the
    // count stays 0.
    EXPECT_EQ(recentShown(), 0) << "no library panel on the way out";
}
