// Which signatures make a family app, the per-user lists of apps turned off and connected, and the
// trusted-apps list built on them.
#include "kit/OMTrust.h"
#include "kit/OMTrustedAppsList.h"
#include "platform/Defaults.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

// Shared set-up for tests that swap the static hooks of OMTrust and write through the shared
// Defaults store. SetUp resets Defaults onto a temporary folder and saves both hooks; TearDown
// puts them back, so a fake checker or a recorder set by one test does not reach the next.
class TrustTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        Defaults::resetForTesting(home.path());
        savedChecker = OMTrust::checker;
        savedAnnounce = OMTrust::announce;
        // Records ids in call order and keeps repeats. The lambda holds `this`, so it must be
        // taken out again before the fixture is destroyed.
        OMTrust::announce = [this](const QString& id) { announced.append(id); };
    }
    void TearDown() override
    {
        OMTrust::checker = savedChecker;
        OMTrust::announce = savedAnnounce;
        // Runs while `home` still exists: the folder is deleted with the fixture, after TearDown.
        Defaults::resetForTesting();
    }
    QTemporaryDir home;
    QStringList announced;
    decltype(OMTrust::checker) savedChecker;
    decltype(OMTrust::announce) savedAnnounce;
};

// The first row is accepted. The next four each change one field of it, so each refusal has a
// single cause; the last has no signature at all.
TEST_F(TrustTest, OnlyTheMakersVerifiedSignatureOfAListedAppMakesAFamilyApp)
{
    using Signature = OMTrust::Signature;
    struct Case {
        const char* what;
        std::optional<Signature> signature;
        std::optional<OMTrust::App> app;
    };
    const QString team = OMTrust::teamIdentifier;
    const std::vector<Case> cases {
        {"the companion, verified", Signature {"com.ombrel.bar", team, true},
            OMTrust::App {"com.ombrel.bar", "Ombrel Bar"}},
        {"another team", Signature {"com.ombrel.bar", QStringLiteral("ZZZZZZZZZZ"), true},
            std::nullopt},
        {"no team", Signature {"com.ombrel.bar", std::nullopt, true}, std::nullopt},
        {"not verified", Signature {"com.ombrel.bar", team, false}, std::nullopt},
        {"the maker's, not in the table", Signature {"com.ombrel.unknown", team, true},
            std::nullopt},
        {"nothing read", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake ignores its caller, so process 42 need not exist.
        OMTrust::checker = [&](const OMTrust::Caller&) { return c.signature; };
        EXPECT_EQ(OMTrust::ombrelApp(OMTrust::Caller::pid(42)), c.app);
    }
    EXPECT_FALSE(OMTrust::ombrelApp(std::nullopt));

    // Turning an app off hides it from the verified check, not from the plain one.
    OMTrust::checker = [&](const OMTrust::Caller&) {
        return Signature {"com.ombrel.bar", team, true};
    };
    OMTrust::setTurnedOff("com.ombrel.bar", true);
    EXPECT_TRUE(OMTrust::ombrelApp(OMTrust::Caller::pid(42)));
    EXPECT_FALSE(OMTrust::verifiedApp(OMTrust::Caller::pid(42)));
}

TEST_F(TrustTest, TheRealCheckRefusesWhatItCannotRead)
{
    // This test program is not installed as a family app, and a vanished process has nothing.
    EXPECT_FALSE(OMTrust::realSignature(OMTrust::Caller::pid(QCoreApplication::applicationPid())));
    EXPECT_FALSE(OMTrust::realSignature(OMTrust::Caller::pid(0)));
    EXPECT_FALSE(OMTrust::realSignature(OMTrust::Caller::program("/nonexistent/ombrel-bar")));
    // Unlike the path above, this names a program that normally exists, so the refusal does not
    // hang on a missing file.
    EXPECT_FALSE(OMTrust::isOmbrelApp(QStringLiteral("/usr/bin/env")));
}

TEST_F(TrustTest, ListsAreStoredSortedOnceAndTurningOffDisconnects)
{
    OMTrust::setConnected("com.ombrel.notes", true);
    OMTrust::setConnected("com.ombrel.notes", true);
    OMTrust::setConnected("com.ombrel.bar", true);
    EXPECT_EQ(Defaults::standard().stringArray(OMTrust::connectedKey),
        (QStringList {"com.ombrel.bar", "com.ombrel.notes"}));
    // Each connecting call announces, even one that leaves the list unchanged: three calls give
    // three entries in call order, while the stored list holds two, sorted.
    EXPECT_EQ(announced, (QStringList {"com.ombrel.notes", "com.ombrel.notes", "com.ombrel.bar"}));

    OMTrust::setTurnedOff("com.ombrel.notes", true);
    EXPECT_TRUE(OMTrust::isTurnedOff("com.ombrel.notes"));
    EXPECT_FALSE(OMTrust::hasConnected("com.ombrel.notes"));
    EXPECT_EQ(announced.size(), 3) << "disconnecting announces nothing";

    OMTrust::setTurnedOff("com.ombrel.notes", false);
    EXPECT_FALSE(OMTrust::hasConnected("com.ombrel.notes")) << "turning on does not reconnect";
    // Removing the last id leaves the key stored with an empty list; the key itself is not
    // removed.
    EXPECT_TRUE(Defaults::standard().contains(OMTrust::offKey));
    EXPECT_EQ(Defaults::standard().stringArray(OMTrust::offKey), QStringList());

    // This lookup takes the short id "bar", not the full "com.ombrel.bar" used above.
    EXPECT_EQ(OMTrust::nameForID("bar"), QStringLiteral("Ombrel Bar"));
    EXPECT_FALSE(OMTrust::nameForID("nothing"));
}

TEST_F(TrustTest, TheTrustedAppsListLeavesOutItsOwnAppAndTogglesTheOthers)
{
    // Built inside this application, then inside the companion.
    OMTrust::setTurnedOff("com.ombrel.notes", true);
    OMTrust::setConnected("com.ombrel.mail", true);
    OMTrustedAppsList here;
    // Relies on the order of appBundles(): this application comes first and the companion last. A
    // new entry at either end breaks these expectations.
    ASSERT_EQ(here.ids(), OMTrust::appBundles().mid(1));
    EXPECT_EQ(OMTrustedAppsList(QStringLiteral("com.ombrel.bar")).ids(),
        OMTrust::appBundles().mid(0, OMTrust::appBundles().size() - 1));
    EXPECT_EQ(OMTrustedAppsList(std::nullopt).ids(), OMTrust::appBundles());

    // ids(), checkbox() and icon() share one row numbering.
    for (int row = 0; row < here.ids().size(); ++row) {
        const QString id = here.ids()[row];
        SCOPED_TRACE(id.toStdString());
        QCheckBox* box = here.checkbox(row);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), OMTrust::name(id).value_or(id));
        // Only notes was turned off before the list was built, so every other box starts checked.
        EXPECT_EQ(box->isChecked(), id != "com.ombrel.notes");
        EXPECT_EQ(box->accessibleName(), box->toolTip());
        EXPECT_TRUE(box->toolTip().startsWith("Let " + box->text() + " in without asking"));
        // None of the family apps is installed on the test machine: no icon shows.
        EXPECT_TRUE(here.icon(row)->isHidden());
    }

    // Mail starts checked and connected. The first click turns it off and drops the connection;
    // the second turns it on but leaves it disconnected.
    const int mail = int(here.ids().indexOf("com.ombrel.mail"));
    here.checkbox(mail)->click();
    EXPECT_TRUE(OMTrust::isTurnedOff("com.ombrel.mail"));
    EXPECT_FALSE(OMTrust::hasConnected("com.ombrel.mail"));
    here.checkbox(mail)->click();
    EXPECT_FALSE(OMTrust::isTurnedOff("com.ombrel.mail"));
    EXPECT_FALSE(OMTrust::hasConnected("com.ombrel.mail"));
    here.checkbox(int(here.ids().indexOf("com.ombrel.notes")))->click();
    EXPECT_FALSE(OMTrust::isTurnedOff("com.ombrel.notes"));
}

TEST_F(TrustTest, AnInstalledFamilyAppShowsItsIcon)
{
    const QString applications
        = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath("applications");
    // Skips before anything is written: with the variable empty, the path above would be relative
    // to the current folder.
    if (qEnvironmentVariable("XDG_DATA_HOME").isEmpty())
        GTEST_SKIP() << "needs a private data folder";
    ASSERT_TRUE(QDir().mkpath(applications));
    QFile entry(applications + "/com.ombrel.tarnel.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Tarnel\nIcon="
        + QFile::encodeName(home.filePath("tarnel-icon.png")) + "\n");
    entry.close();
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(home.filePath("tarnel-icon.png")));
    // Built only once the entry and its picture are on disk, because the icon is checked straight
    // away.
    OMTrustedAppsList list;
    const int row = int(list.ids().indexOf("com.ombrel.tarnel"));
    EXPECT_FALSE(list.icon(row)->isHidden());
    EXPECT_FALSE(list.icon(row)->pixmap().isNull());
    // The next row has no desktop entry, so its icon stays hidden. This needs tarnel not to be the
    // last row.
    EXPECT_TRUE(list.icon(row + 1)->isHidden());
    // The entry lies outside `home`, so it is not deleted with the fixture. Left behind, it could
    // give tarnel an icon in the test above, which expects none.
    QFile::remove(entry.fileName());
}

} // namespace
} // namespace ombrel
