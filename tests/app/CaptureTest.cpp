/*
 * Drives AppDelegate's capture commands through to the editor with fake screens, editors and
 * dialogs, and checks the GrabSize arithmetic by itself. A grab finishes later, from the event
 * loop: a test sets up the fakes, gives a command, waits with settle() and then reads what was
 * recorded, namely grabs in source, new editors in recorded and dialogs in alerts. Several tests
 * build a second delegate midway, which starts without an editor or a kept screen list, while the
 * fakes carry their records and settings over.
 */
#include "app/AppDelegate.h"
#include "kit/CaptureEffect.h"
#include "platform/Defaults.h"
#include "sending/Permissions.h"
#include "support/CaptureFakes.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

// One dialog raised through Permissions::world(); asked tells a question from a plain message.
struct Alert {
    QString title;
    QString message;
    bool asked;
};

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Defaults::standard().set(CaptureEffect::noShutterEffectKey, true);
        Permissions::resetWorld();
        // Both hooks hold this fixture, so TearDown resets the world before the fixture is
        // destroyed.
        Permissions::world().show = [this](const QString& t, const QString& m) {
            alerts.push_back({t, m, false});
        };
        Permissions::world().ask = [this](const QString& t, const QString& m, const QString&) {
            alerts.push_back({t, m, true});
            return false;
        };
        // The screen source writes to the same log as the recorded services, so a test can compare
        // the order of steps across the two.
        source.log = &recorded.log;
        delegate = std::make_unique<AppDelegate>(recorded.services());
    }
    void TearDown() override
    {
        // The delegate goes first, while the fakes and the dialog hooks it may use are still in
        // place.
        delegate.reset();
        Permissions::resetWorld();
        Defaults::standard().clear();
    }

    // False means the capture was still running after 20 seconds. Tests assert on the result,
    // since the records are not complete until then.
    bool settle()
    {
        return test::waitUntil([this] { return !delegate->isCapturing(); }, 20s);
    }

    test::FakeScreenSource source;
    test::RecordedServices recorded;
    std::unique_ptr<AppDelegate> delegate;
    std::vector<Alert> alerts;
};

} // namespace

TEST(GrabSize, CapsTheLongSideAt2400AndTruncates)
{
    struct Case {
        QSize pixels;
        double scale;
        QSize expected;
    };
    const Case cases[] = {
        {{3024, 1964}, 2, {2400, 1558}}, // 1964 * 2400 / 3024 = 1558.7
        {{1920, 1080}, 1, {1920, 1080}},
        {{2400, 1600}, 1, {2400, 1600}}, // exactly at the cap
        {{1964, 3024}, 2, {1558, 2400}}, // portrait: the height is the long side
        {{5120, 2880}, 2, {2400, 1350}},
        {{2880, 1800}, 1.5, {2400, 1500}},
    };
    for (const Case& c : cases) {
        // The table is in pixels but forDisplay takes points and multiplies by the scale: 3024 x
        // 1964 at scale 2 goes in as 1512 x 982.
        const QSizeF points = QSizeF(c.pixels) / c.scale;
        EXPECT_EQ(GrabSize::forDisplay(points, c.scale), c.expected) << c.pixels.width();
    }
    // The same cap holds for windows: 800 x 600 at scale 2 is 1600 x 1200 and stays, while 1600 x
    // 900 becomes 3200 x 1800 and shrinks by 2400 / 3200 to 2400 x 1350.
    EXPECT_EQ(GrabSize::forWindow(QSizeF(800, 600), 2), QSize(1600, 1200));
    EXPECT_EQ(GrabSize::forWindow(QSizeF(1600, 900), 2), QSize(2400, 1350));
}

TEST_F(CaptureTest, GrabsTheScreenAtTheCappedSizeAndOpensTheEditorInTheUsersStyle)
{
    struct Case {
        QRect frame;
        double scale;
        QSize expected;
    };
    for (const Case& c :
        {Case {{0, 0, 3024, 1964}, 2, {2400, 1558}}, Case {{0, 0, 1920, 1080}, 1, {1920, 1080}}}) {
        source.displays = {{7, QStringLiteral("fake-1"), c.frame, c.scale}};
        // A new delegate per round: with the first editor still open, the second picture would
        // become a page in it instead of a new entry in made, and the first round's screen list
        // would still be in use.
        delegate = std::make_unique<AppDelegate>(recorded.services());
        delegate->capture();
        ASSERT_TRUE(settle());
        ASSERT_NE(delegate->editor(), nullptr);
        ASSERT_FALSE(recorded.made.empty());
        EXPECT_EQ(recorded.made.back().image.size(), c.expected);
        EXPECT_EQ(recorded.made.back().style, CaptureStyle::onScreen);
        EXPECT_EQ(recorded.lastEditor->presented, 1);
        // The cap is already applied to the size asked of the source, not just to the picture
        // handed to the editor.
        EXPECT_EQ(source.grabs.back().size, c.expected);
        // This program is left out of the grab.
        EXPECT_EQ(source.grabs.back().excluded,
            std::vector<qint64> {qint64(QCoreApplication::applicationPid())});
    }
    EXPECT_TRUE(alerts.empty());
}

TEST_F(CaptureTest, TheScreensDisplayIsGrabbedOrElseTheFirst)
{
    source.displays = {{11, QStringLiteral("elsewhere-1"), QRect(0, 0, 1280, 800), 1},
        {12, QStringLiteral("elsewhere-2"), QRect(1280, 0, 1920, 1080), 1}};
    // No screen number is known yet, so neither display matches the primary screen and the first
    // in the list, 11, is taken.
    delegate->capture(QGuiApplication::primaryScreen());
    ASSERT_TRUE(settle());
    ASSERT_EQ(source.grabs.size(), 1u);
    EXPECT_EQ(source.grabs[0].display.displayID, 11u);

    // The display whose number is the screen's is the one grabbed.
    source.screenNumbers[QGuiApplication::primaryScreen()->name()] = 12;
    delegate = std::make_unique<AppDelegate>(recorded.services());
    delegate->capture(QGuiApplication::primaryScreen());
    ASSERT_TRUE(settle());
    EXPECT_EQ(source.grabs.back().display.displayID, 12u);
}

TEST_F(CaptureTest, ASecondCommandDuringAGrabDoesNothing)
{
    // Keeps the first grab pending until release(), so the three commands below arrive while the
    // delegate is still capturing.
    source.holdGrabs = true;
    delegate->capture();
    ASSERT_TRUE(delegate->isCapturing());
    delegate->capture();
    delegate->captureAnother();
    delegate->capture(ScreenSource::Window {5, QRect(10, 10, 300, 200), 99, {}, {}, true, 0});
    // Gives a wrongly started grab time to show up in the list before it is counted.
    test::spinEventLoop(50ms);
    EXPECT_EQ(source.grabs.size(), 1u);

    source.release();
    ASSERT_TRUE(settle());
    EXPECT_EQ(source.grabs.size(), 1u);
    EXPECT_EQ(recorded.made.size(), 1u);

    // Once done, the next command grabs again; with the editor open the picture is a page.
    delegate->capture();
    ASSERT_TRUE(settle());
    EXPECT_EQ(source.grabs.size(), 2u);
    EXPECT_EQ(recorded.made.size(), 1u);
    EXPECT_EQ(recorded.lastEditor->received.size(), 1u);
}

TEST_F(CaptureTest, AFailedGrabIsRetriedExactlyOnceWithFreshScreens)
{
    // Reads the screens ahead of the command. The first try then uses this list, so the second
    // read counted below belongs to the retry.
    delegate->prepareGrab();
    ASSERT_TRUE(test::waitUntil([this] { return delegate->screensForGrab().has_value(); }));
    EXPECT_EQ(source.contentReads, 1);

    // Used up one per grab: the first try fails and the second succeeds.
    source.outcomes = {false, true};
    delegate->capture();
    ASSERT_TRUE(settle());
    EXPECT_EQ(source.grabs.size(), 2u);
    EXPECT_EQ(source.contentReads, 2); // the retry read the screens again
    EXPECT_EQ(recorded.made.size(), 1u);
    EXPECT_TRUE(alerts.empty());

    // Both tries fail: one alert, with the system's words, and nothing more is tried.
    recorded.lastEditor = nullptr;
    delegate = std::make_unique<AppDelegate>(recorded.services());
    source.grabs.clear();
    // The third outcome would succeed, so a try too many would show as a third grab and an open
    // editor.
    source.outcomes = {false, false, true};
    delegate->capture();
    ASSERT_TRUE(settle());
    EXPECT_EQ(source.grabs.size(), 2u);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, QStringLiteral("Couldn't capture the screen"));
    EXPECT_TRUE(
        alerts[0].message.endsWith(QStringLiteral("\n\nYour system said: The grab failed.")));
    EXPECT_EQ(delegate->editor(), nullptr);
}

// Our windows hidden for a grab come back however the capture ends: those that could take the
// keyboard before a new editor is made, the rest once it is up; all before an open editor takes
// the page; and after failed grabs.
TEST_F(CaptureTest, OurWindowsHiddenForTheGrabAlwaysComeBack)
{
    source.hidesOwn = true;
    QWidget editorWindow;
    recorded.editorWindow = &editorWindow;
    const auto count = [this](const char* entry) {
        return std::count(recorded.log.begin(), recorded.log.end(), QString::fromLatin1(entry));
    };
    // Position of the first matching entry, or the log's length if there is none. A missing
    // "own.back.focusable" therefore fails the comparison below instead of slipping through.
    const auto at = [this](const char* entry) {
        return std::find(recorded.log.begin(), recorded.log.end(), QString::fromLatin1(entry))
            - recorded.log.begin();
    };

    delegate->capture();
    ASSERT_TRUE(settle());
    ASSERT_NE(delegate->editor(), nullptr);
    EXPECT_LT(at("own.back.focusable"), at("editor.make"));
    // The rest wait for the editor to be drawn (a plain window never is: then a quarter second).
    EXPECT_EQ(count("own.back"), 0);
    ASSERT_TRUE(test::waitUntil([&] { return count("own.back") == 1; }, 20s));
    recorded.log.clear();

    // The editor is open now, so this picture arrives as a page, and our windows must be back by
    // the time the capture ends, with no wait for drawing.
    delegate->capture();
    ASSERT_TRUE(settle());
    ASSERT_EQ(recorded.lastEditor->received.size(), 1u);
    EXPECT_EQ(count("own.back"), 1);

    recorded.log.clear();
    recorded.editorWindow = nullptr;
    delegate = std::make_unique<AppDelegate>(recorded.services());
    // Both tries fail. The windows are hidden and brought back per grab, so two grabs must log two
    // returns.
    source.outcomes = {false, false};
    delegate->capture();
    ASSERT_TRUE(settle());
    EXPECT_EQ(count("screens.grab"), 2);
    EXPECT_EQ(count("own.back"), 2);
    EXPECT_EQ(delegate->editor(), nullptr);
    EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(CaptureTest, TheScreenListIsReadOnceAndKeptBetweenCaptures)
{
    delegate->capture();
    ASSERT_TRUE(settle());
    // Same delegate, so the list from the first capture serves again; it takes something like a
    // failed grab to have it read anew.
    delegate->capture();
    ASSERT_TRUE(settle());
    EXPECT_EQ(source.grabs.size(), 2u);
    EXPECT_EQ(source.contentReads, 1);
}

TEST_F(CaptureTest, FailuresToReadTheScreensAreReportedAndLeaveNoTaskBehind)
{
    struct Case {
        bool contentFails;
        bool noDisplays;
        QString words;
    };
    // First the read itself fails, then it succeeds but finds no displays. The cleared list is not
    // filled again, so a case added after these would have no displays either.
    for (const Case& c : {Case {true, false, QStringLiteral("The display server did not answer.")},
             Case {false, true, QStringLiteral("Screen capture isn't supported here.")}}) {
        alerts.clear();
        source.contentFails = c.contentFails;
        if (c.noDisplays)
            source.displays.clear();
        delegate = std::make_unique<AppDelegate>(recorded.services());
        delegate->capture();
        ASSERT_TRUE(settle());
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].title, QStringLiteral("Couldn't capture the screen"));
        EXPECT_TRUE(alerts[0].message.endsWith(c.words)) << alerts[0].message.toStdString();
        // Passes with no list at all or with an empty one; what must not remain is a list that a
        // later capture could grab from.
        EXPECT_FALSE(delegate->screensForGrab() && !delegate->screensForGrab()->displays.empty());
        EXPECT_TRUE(source.grabs.empty());
    }
}

TEST_F(CaptureTest, WithoutScreenAccessItExplainsAndGrabsNothing)
{
    source.allowed = false;
    delegate->capture();
    // Access is checked inside capture() itself, so the refusal and its dialog are there without
    // waiting for settle().
    EXPECT_FALSE(delegate->isCapturing());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].asked);
    EXPECT_EQ(alerts[0].title, Permissions::screenRecordingTitle);
    EXPECT_TRUE(source.grabs.empty());
}

TEST_F(CaptureTest, TheFirstPressStepsTheEditorAsideAndTheSecondAddsAPage)
{
    auto editor = std::make_unique<test::FakeEditor>();
    test::FakeEditor* fake = editor.get();
    // The answers to two requests to step aside. True means the editor did so, and the press ends
    // there with the camera pulsing; false lets the capture go ahead.
    fake->stepOutAnswers = {true, false};
    delegate->adoptEditorForTest(std::move(editor));

    delegate->capture();
    EXPECT_FALSE(delegate->isCapturing());
    EXPECT_TRUE(delegate->cameraPulsing());
    test::spinEventLoop(20ms);
    EXPECT_TRUE(source.grabs.empty());

    delegate->capture();
    EXPECT_FALSE(delegate->cameraPulsing());
    ASSERT_TRUE(settle());
    EXPECT_EQ(source.grabs.size(), 1u);
    EXPECT_EQ(fake->received.size(), 1u);
    EXPECT_TRUE(recorded.made.empty());
}

TEST_F(CaptureTest, AnotherScreenGoesIntoTheOpenEditorOnly)
{
    delegate->captureAnother(); // no editor: nothing
    test::spinEventLoop(20ms);
    EXPECT_TRUE(source.grabs.empty());

    auto editor = std::make_unique<test::FakeEditor>();
    test::FakeEditor* fake = editor.get();
    delegate->adoptEditorForTest(std::move(editor));
    // The request comes through the editor's own callback, which the delegate has connected on
    // adopting it, and ends as a page in that same editor.
    fake->onWantsAnotherCapture();
    ASSERT_TRUE(settle());
    EXPECT_EQ(fake->received.size(), 1u);
    EXPECT_TRUE(recorded.made.empty());
}

TEST_F(CaptureTest, AWindowCaptureOpensAMiniPanelThatFliesFromTheWindow)
{
    // The stored style is deliberately the other one: a window capture gets a Mini Panel
    // regardless.
    Defaults::standard().set(QStringLiteral("captureStyle"), QStringLiteral("onScreen"));
    const ScreenSource::Window window {42, QRect(100, 50, 640, 480), 4242, QStringLiteral("Chat"),
        QStringLiteral("Room"), true, 0};
    delegate->capture(window);
    ASSERT_TRUE(settle());
    ASSERT_EQ(recorded.made.size(), 1u);
    EXPECT_EQ(recorded.made[0].style, CaptureStyle::miniPanel);
    EXPECT_EQ(recorded.made[0].image.size(), QSize(640, 480));
    ASSERT_TRUE(recorded.made[0].source.has_value());
    EXPECT_EQ(recorded.made[0].source->processID, 4242);
    EXPECT_EQ(recorded.made[0].source->screenFrame, QRectF(100, 50, 640, 480));
    // Bottom-left origin: y = first screen's height - the window's bottom edge.
    const int height = QGuiApplication::screens().first()->geometry().height();
    ASSERT_TRUE(recorded.lastEditor->flyFrom.has_value());
    // The window's bottom edge is at 50 + 480 = 530 from the top, so on a screen 1080 high y would
    // be 550. The source's screenFrame above keeps the top-left origin and is not flipped.
    EXPECT_EQ(*recorded.lastEditor->flyFrom, QRectF(100, height - 530, 640, 480));
    EXPECT_EQ(source.contentReads, 0); // a window capture needs no screen list

    // A failed window grab says so in its own words and is not retried.
    source.outcomes = {false};
    source.grabs.clear();
    delegate = std::make_unique<AppDelegate>(recorded.services());
    delegate->capture(window);
    ASSERT_TRUE(settle());
    EXPECT_EQ(source.grabs.size(), 1u);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, QStringLiteral("Couldn't capture that window"));
    EXPECT_EQ(alerts[0].message, QStringLiteral("The grab failed."));
}

TEST_F(CaptureTest, TheCaptureSourceIsTheTrackedChatOnTheCapturedScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // With no chat tracked there is no source, even though the screen is known.
    EXPECT_FALSE(delegate->accessibilitySource(screen).has_value());
    ChatSender::App chat;
    chat.processID = 321;
    chat.identifier = QStringLiteral("chat");
    chat.name = QStringLiteral("Chat");
    recorded.chatTarget = chat;
    // This local hides the fixture's screen source of the same name for the rest of the test.
    const auto source = delegate->accessibilitySource(screen);
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(source->processID, 321);
    // The frame is the whole captured screen, not the chat's window.
    EXPECT_EQ(source->screenFrame, QRectF(screen->geometry()));
}
