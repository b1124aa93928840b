/*
 * Checks how the capture style is stored and read back, how a MenuAction runs its closure and
 * shares the life of its menu item, and what form the program's addresses have. The style tests go
 * through the shared Defaults store under one key, so their fixture clears that key around each
 * test. The other tests use no stored state.
 */
#include "settings/CaptureStyle.h"
#include "account/AppConfig.h"
#include "kit/MenuAction.h"
#include "platform/Defaults.h"

#include <QAction>
#include <QPointer>
#include <QUrl>

#include <gtest/gtest.h>

#include <unordered_set>

using namespace ombrel;

namespace {

// Removing the key before each test makes "nothing stored" the starting point, and removing it
// afterwards keeps the value from later tests in the same process.
class CaptureStyleTest : public ::testing::Test {
protected:
    void SetUp() override { Defaults::standard().remove(CaptureStyle::defaultsKey); }
    void TearDown() override { Defaults::standard().remove(CaptureStyle::defaultsKey); }
};

} // namespace

TEST_F(CaptureStyleTest, StoredTextReadsAsMiniPanelOnlyOnExactMatch)
{
    EXPECT_EQ(CaptureStyle::current(), CaptureStyle::onScreen); // nothing stored
    // Near misses of "miniPanel": another case, a trailing space, an empty text and a boolean must
    // all fall back to onScreen.
    const struct {
        QVariant stored;
        CaptureStyle expected;
    } cases[] = {
        {QString("miniPanel"), CaptureStyle::miniPanel},
        {QString("onScreen"), CaptureStyle::onScreen}, {QString(""), CaptureStyle::onScreen},
        {QString("MiniPanel"), CaptureStyle::onScreen},
        {QString("miniPanel "), CaptureStyle::onScreen},
        {true, CaptureStyle::onScreen}, // a stored non-string
    };
    for (const auto& c : cases) {
        Defaults::standard().set(CaptureStyle::defaultsKey, c.stored);
        EXPECT_EQ(CaptureStyle::current(), c.expected) << c.stored.toString().toStdString();
    }
}

TEST_F(CaptureStyleTest, WritingStoresTheRawValue)
{
    CaptureStyle::setCurrent(CaptureStyle::miniPanel);
    EXPECT_EQ(Defaults::standard().string(CaptureStyle::defaultsKey), "miniPanel");
    EXPECT_EQ(CaptureStyle::current(), CaptureStyle::miniPanel);
    CaptureStyle::setCurrent(CaptureStyle::onScreen);
    EXPECT_EQ(Defaults::standard().string(CaptureStyle::defaultsKey), "onScreen");
}

TEST_F(CaptureStyleTest, RawValuesRoundTripAndHash)
{
    for (CaptureStyle style : {CaptureStyle::onScreen, CaptureStyle::miniPanel})
        EXPECT_EQ(CaptureStyle::fromRawValue(style.rawValue()), style);
    // An unknown raw value gives no style here, whereas current() falls back to onScreen.
    EXPECT_FALSE(CaptureStyle::fromRawValue("mini").has_value());
    std::unordered_set<CaptureStyle> set {
        CaptureStyle::onScreen, CaptureStyle::miniPanel, CaptureStyle::onScreen};
    // Three insertions with one repeat leave two elements, which needs hash and equality to agree.
    EXPECT_EQ(set.size(), 2u);
}

TEST(MenuActionTest, RunsItsClosureFromTheItemAndLivesWithIt)
{
    int runs = 0;
    auto* item = new QAction("Open");
    // The QPointer turns null when the object is destroyed, so it can show the end of the target's
    // life without owning it.
    QPointer<MenuAction> target = MenuAction::attach(item, [&] { ++runs; });
    item->trigger();
    item->trigger();
    EXPECT_EQ(runs, 2);
    // The item keeps it alive, and it goes with the item.
    ASSERT_TRUE(target);
    delete item;
    EXPECT_FALSE(target);

    MenuAction direct([&] { runs += 10; });
    QMetaObject::invokeMethod(&direct, "run"); // callable by name, as a slot
    // Two runs of the first closure and one of this one: 2 + 10 = 12.
    EXPECT_EQ(runs, 12);
    MenuAction empty({});
    empty.run(); // an empty closure is harmless
}

TEST(AppConfigTest, AddressesAreWellFormed)
{
    const QUrl site(AppConfig::website);
    EXPECT_EQ(site.scheme(), "https");
    EXPECT_FALSE(AppConfig::website.endsWith('/'));
    EXPECT_EQ(AppConfig::updatesFeed, AppConfig::website + "/updates.json");
    EXPECT_TRUE(AppConfig::supportEmail.contains('@'));
    EXPECT_EQ(AppConfig::appleTeamID.size(), 10);
}
