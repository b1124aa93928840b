/*
 * Drives an AppDelegate through its menu items, panel button and links, then checks the panel's
 * visibility, the menu's titles and the log kept by the recorded services. Each test gets its own
 * delegate on cleared settings. The fixture does not launch it: a test calls
 * applicationDidFinishLaunching itself, which leaves room to open links before that. Menu items
 * are looked up by title again at each use, because a command may change the rows.
 */
#include "account/OmbrelAccount.h"
#include "account/OmbrelBarLink.h"
#include "app/AppDelegate.h"
#include "app/CaptureHotKey.h"
#include "app/FloatingButton.h"
#include "app/FloatingButtonPanel.h"
#include "kit/CaptureEffect.h"
#include "kit/Toast.h"
#include "platform/Defaults.h"
#include "platform/SecretStore.h"
#include "support/CaptureFakes.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// The delegate with every outside service recorded: its menus, panel and link commands as the
// running application wires them.
class DelegateMenusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Defaults::standard().clear();
        Defaults::standard().set(CaptureEffect::noShutterEffectKey, true);
        CaptureHotKey::resetForTesting();
        delegate = std::make_unique<AppDelegate>(recorded.services());
    }
    void TearDown() override
    {
        // The delegate goes first, so the hot key and the settings are reset only when this
        // delegate is no longer there to use them.
        delegate.reset();
        CaptureHotKey::resetForTesting();
        Defaults::standard().clear();
    }

    // Matches the exact text and gives null when no row has it, which the tests also use to prove
    // that a row is gone. Check for null before triggering the result.
    QAction* item(const QString& title) const
    {
        for (QAction* action : delegate->appMenu()->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }
    // Entries add up over the whole test, so a later expectation includes the earlier calls.
    int count(const char* entry) const
    {
        return int(
            std::count(recorded.log.begin(), recorded.log.end(), QString::fromLatin1(entry)));
    }

    test::FakeScreenSource source;
    test::FakeHotKeyGrabber grabber;
    test::RecordedServices recorded;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace

TEST_F(DelegateMenusTest, StatusMenuHidesAndShowsThePanelAndItsTitleFollows)
{
    delegate->applicationDidFinishLaunching();
    FloatingButtonPanel* panel = delegate->buttonPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->cameraButton()->menu(), delegate->appMenu());
    ASSERT_NE(item("Hide Floating Buttons"), nullptr);
    item("Hide Floating Buttons")->trigger();
    EXPECT_FALSE(panel->isVisible());
    ASSERT_NE(item("Show Floating Buttons"), nullptr);
    item("Show Floating Buttons")->trigger();
    EXPECT_TRUE(panel->isVisible());

    // The Recent button and the menu's Recent item open the library beside the panel.
    panel->recentButton()->onClick();
    item("Recent")->trigger();
    EXPECT_EQ(count("recent.show"), 2);
}

// The account items follow a sign-in and a sign-out at once, without anything else changing.
TEST_F(DelegateMenusTest, TheAccountItemsFollowASignInAndASignOutAtOnce)
{
    // Set before launch, so the menu starts signed out. The store is static and outlives the
    // fixture, which is why the test's last line takes it out again.
    OmbrelAccount::setStore(SecretStore::inMemory());
    delegate->applicationDidFinishLaunching();
    ASSERT_NE(item("Sign in with Ombrel…"), nullptr);
    ASSERT_TRUE(OmbrelAccount::handle(
        QUrl(QStringLiteral("ombrel-capture://signed-in?state=") + OmbrelBarLink::newSignInState()
            + QStringLiteral("&token=tok-Aq7vK2pLm9Xw4Rt8Zs1Nb6&email=ann@example.com"))));
    ASSERT_TRUE(test::waitUntil([this] { return item("Sign in with Ombrel…") == nullptr; }));
    ASSERT_NE(item("Signed in as ann@example.com"), nullptr);
    EXPECT_FALSE(item("Signed in as ann@example.com")->isEnabled());
    EXPECT_NE(item("Your Ombrel Account…"), nullptr);
    ASSERT_NE(item("Sign Out"), nullptr);
    item("Sign Out")->trigger();
    EXPECT_TRUE(test::waitUntil([this] { return item("Sign in with Ombrel…") != nullptr; }));
    EXPECT_EQ(item("Sign Out"), nullptr);
    Toast::hideNow();
    OmbrelAccount::setStore(nullptr);
}

TEST_F(DelegateMenusTest, LinksWaitForStartUpAndCheckTheirNumbers)
{
    // Nothing acts before launch. Afterwards the anchor is 640, 400 from the second link, as x=inf
    // in the first gives no point.
    delegate->open(QStringList {"ombrel-capture://picker?inside=1&x=inf&y=5",
        "ombrel-capture://picker?inside=1&x=640&y=400", "ombrel-capture://recent"});
    EXPECT_FALSE(delegate->pickerAnchor());
    EXPECT_EQ(count("recent.show"), 0);
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(delegate->pickerAnchor(), std::optional<QPointF>(QPointF(640, 400)));
    EXPECT_EQ(count("recent.show"), 1);

    // 1e308 is finite but still refused, so the earlier anchor stays. The upper-case scheme does
    // not match, so recent.show stays at 1 while close-panel adds one recent.hide.
    delegate->open(QStringList {"ombrel-capture://picker?inside=1&x=1e308&y=5",
        "ombrel-capture://close-panel", "OMBREL-CAPTURE://recent"});
    EXPECT_EQ(delegate->pickerAnchor(), std::optional<QPointF>(QPointF(640, 400)));
    EXPECT_EQ(count("recent.hide"), 1);
    EXPECT_EQ(count("recent.show"), 1);
}
