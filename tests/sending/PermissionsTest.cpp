/*
 * Tests what the user is told when a capture fails or a permission is missing, and how files wait
 * for access to be granted. Permissions reaches dialogs, settings, toasts and sending through
 * replaceable functions in one shared world, and the fixture swaps in versions that record each
 * call. A request with files asks first, then prompts, opens the settings pane and polls until
 * access comes or the poll runs out. The polling tests have to spin the event loop, because the
 * ticks arrive through it.
 */
#include "sending/Permissions.h"
#include "support/CaptureFakes.h"
#include "support/TestSupport.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

// The replaced functions capture `this`, so they must not outlive the fixture. That is why the
// world is reset in TearDown as well as before each setup.
class PermissionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Permissions::resetWorld();
        auto& world = Permissions::world();
        world.show = [this](const QString& t, const QString& m) { shown.push_back({t, m}); };
        world.ask = [this](const QString& t, const QString& m, const QString&) {
            asked.push_back({t, m});
            return answer;
        };
        // Counts before it compares, so access is granted from check number trustAfter + 1 on.
        // With trustAfter at 10, checks 1 to 10 say no and the 11th says yes. Only checks that may
        // show the system prompt add to `prompts`.
        world.trusted = [this](bool prompt) {
            prompts += prompt;
            ++trustChecks;
            return trustChecks > trustAfter;
        };
        world.openPane = [this](const QString& pane) { panes.push_back(pane); };
        world.toast = [this](const QString& text) { toasts.push_back(text); };
        world.send = [this](const QList<QUrl>& files) {
            sent.push_back(files);
            return true;
        };
        // At 1 ms a tick, the full run of 301 ticks fits well within a test.
        world.pollIntervalMs = 1;
    }
    void TearDown() override { Permissions::resetWorld(); }

    test::FakeScreenSource source;
    // The user's reply to each question: true agrees, false is "not now".
    bool answer = true;
    // About a billion checks, so access is not granted unless a test lowers it.
    int trustAfter = 1 << 30; // checks before access is granted
    int trustChecks = 0;
    int prompts = 0;
    std::vector<std::pair<QString, QString>> shown;
    std::vector<std::pair<QString, QString>> asked;
    std::vector<QString> panes;
    std::vector<QString> toasts;
    std::vector<QList<QUrl>> sent;
};

} // namespace

// Without words from the system the message ends with its own advice; with them they follow after
// a blank line. Screen access is in order here, so no permission question may appear.
TEST_F(PermissionsTest, FailureMessagesEndWithTheSystemsWordsWhenThereAreAny)
{
    Permissions::explainFailure(QStringLiteral("Couldn't capture the screen"), std::nullopt);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, QStringLiteral("Couldn't capture the screen"));
    EXPECT_TRUE(shown[0].second.endsWith(QStringLiteral("free up some space first.")));

    Permissions::explainFailure(QStringLiteral("Couldn't save"), QStringLiteral("Disk full."));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].second,
        Permissions::failureMessage + QStringLiteral("\n\nYour system said: Disk full."));
    EXPECT_TRUE(asked.empty());
}

// Missing access is the likelier cause, so the question replaces the failure message. As `answer`
// is true, the matching settings pane opens too.
TEST_F(PermissionsTest, WithoutScreenAccessAFailureExplainsThePermissionInstead)
{
    source.allowed = false;
    Permissions::explainFailure(QStringLiteral("Couldn't capture the screen"), QStringLiteral("x"));
    EXPECT_TRUE(shown.empty());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, Permissions::screenRecordingTitle);
    EXPECT_EQ(panes, std::vector<QString> {QStringLiteral("screen-recording")});
}

// Declining has to stop everything that follows, including the wait: files left waiting could be
// sent later, after the user had said no.
TEST_F(PermissionsTest, NotNowNeitherPromptsNorOpensSettingsNorPolls)
{
    answer = false;
    Permissions::explainAccessibility(QList<QUrl> {QUrl::fromLocalFile("/tmp/a.png")});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].second.endsWith(Permissions::accessibilityEndingWithFiles));
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(panes.empty());
    EXPECT_EQ(Permissions::waitingToSend(), nullptr);
}

// Agreeing still prompts and opens the pane, but with nothing to send there is no reason to poll.
TEST_F(PermissionsTest, WithoutFilesItPromptsOnceAndWaitsForNothing)
{
    Permissions::explainAccessibility();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].second,
        Permissions::accessibilityStart + Permissions::accessibilityEndingWithoutFiles);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(panes, std::vector<QString> {QStringLiteral("accessibility")});
    EXPECT_EQ(Permissions::waitingToSend(), nullptr);
}

TEST_F(PermissionsTest, GrantedAccessSendsTheLatestFilesOnce)
{
    trustAfter = 10; // the prompt, then granted on the tenth tick
    Permissions::explainAccessibility(QList<QUrl> {QUrl::fromLocalFile("/tmp/first.png")});
    const QList<QUrl> second {QUrl::fromLocalFile("/tmp/second.png")};
    // The counts start over so that the sum covers the second request alone: its prompt is check
    // 1, and the tenth tick is check 11, the first to be granted.
    trustChecks = 0;
    prompts = 0;
    Permissions::explainAccessibility(second); // replaces the first poll
    ASSERT_TRUE(test::waitUntil([this] { return !sent.empty(); }, 20s));
    // Access stays granted from now on, so a first poll left running would send within these 30 ms
    // and make the count 2.
    test::spinEventLoop(30ms);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], second);
    EXPECT_EQ(toasts, std::vector<QString> {Permissions::sentAfterPermission});
    EXPECT_EQ(Permissions::waitingToSend(), nullptr);
}

TEST_F(PermissionsTest, ThePollGivesUpAfterThreeHundredTicks)
{
    Permissions::explainAccessibility(QList<QUrl> {QUrl::fromLocalFile("/tmp/a.png")});
    ASSERT_TRUE(test::waitUntil([] { return Permissions::waitingToSend() == nullptr; }, 5s));
    // This also proves that a poll ran at all: without one, the wait above would end at once with
    // a count of 1.
    EXPECT_EQ(trustChecks, 1 + 301); // the prompt, then every tick up to the 301st
    EXPECT_TRUE(sent.empty());
}
