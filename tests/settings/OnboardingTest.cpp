/*
 * Exercises the windows a user meets around installing and updating: release notes, help and the
 * welcome with its permission rows. The code under test reaches the outside world through
 * replaceable static functions, which the fixtures point at their own fields, so a test changes
 * the installed version or a permission by assigning a variable. Those functions, the current
 * window and the defaults store are shared by the process. Teardown therefore finishes an open
 * window first, then puts the functions back and empties the store.
 */
#include "kit/GlassButton.h"
#include "kit/GlassView.h"
#include "platform/Defaults.h"
#include "settings/HelpWindow.h"
#include "settings/WelcomeWindow.h"
#include "settings/WhatsNew.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QTextBrowser>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Gives a release exactly two changes, which is what the row counts in the tests below rest on.
ReleaseNotes release(const QString& version)
{
    return {version, QStringLiteral("Headline of ") + version,
        {QStringLiteral("First change of ") + version, QStringLiteral("Second change")}};
}

QStringList versions(const QList<ReleaseNotes>& releases)
{
    QStringList out;
    for (const ReleaseNotes& each : releases)
        out << each.version;
    return out;
}

// Feeds the release notes from two fields. The lambdas read file and installed when they are
// called, so a test can assign either one after SetUp and before it shows a window.
class WhatsNewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Defaults::standard().clear();
        WhatsNew::source = [this] { return file; };
        WhatsNew::version = [this] { return installed; };
    }
    void TearDown() override
    {
        // finish() makes current() null without freeing the window, so the pointer is taken first
        // and deleted afterwards.
        if (WhatsNewWindow* open = WhatsNewWindow::current()) {
            open->finish();
            delete open;
        }
        // The lambdas capture this fixture, so they must not outlive it.
        WhatsNew::source = nullptr;
        WhatsNew::version = nullptr;
        Defaults::standard().clear();
    }

    // Out of order on purpose: the file's order means nothing.
    QList<ReleaseNotes> file = {release(QStringLiteral("1.1")), release(QStringLiteral("1.3")),
        release(QStringLiteral("1.0")), release(QStringLiteral("1.2"))};
    // Release 1.3 in the file is newer than this, so it must stay out of what is shown.
    QString installed = QStringLiteral("1.2");
};

} // namespace

TEST(WhatsNewVersions, ComparesDottedNumbersByValue)
{
    // Parts are compared as numbers from the left, so 1.10 beats 1.9 because 10 is greater than 9.
    // Absent parts count as 0, which makes 1.2 and 1.2.0 equal, and equal is not newer. A part
    // that is not a number also counts as 0, so 1.3b is read as 1.0. Empty parts are dropped, so
    // 1..2 is read as 1.2.
    const struct {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false},
        {"1.2.1", "1.2", true},
        {"3b", "0", false}, // not a number: 0
        {"1.3b", "1.0", false},
        {"1..2", "1.2", false}, // no empty part
        {"2", "", true},
        {"", "0.0", false},
        {"-1", "0", false},
        {"+2", "1", true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.a) + " vs " + each.b);
        EXPECT_EQ(WhatsNew::isNewer(QString::fromLatin1(each.a), QString::fromLatin1(each.b)),
            each.newer);
    }
}

TEST_F(WhatsNewTest, UnseenListsReleasesUpToTheInstalledOneNewestFirst)
{
    // A release is listed when it is newer than the last seen one and not newer than the installed
    // one. With 1.0 seen and 1.2 installed, 1.1 and 1.2 pass while 1.0 and 1.3 do not. With
    // nothing stored there is no lower bound, so the list is cut to the newest release instead of
    // the whole history.
    const struct {
        const char* name;
        std::optional<QString> lastSeen;
        QStringList want;
    } cases[] = {
        {"last seen 1.0", QStringLiteral("1.0"), {"1.2", "1.1"}},
        {"last seen the installed", QStringLiteral("1.2"), {}},
        {"never stored: only the newest", std::nullopt, {"1.2"}},
        {"last seen newer than installed", QStringLiteral("1.3"), {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(versions(WhatsNew::unseen(file, installed, each.lastSeen)), each.want);
    }
    // Equal versions keep the file's order.
    const QList<ReleaseNotes> twins = {{"1.1", "a", {}}, {"1.1.0", "b", {}}};
    // 1.1 and 1.1.0 compare as equal, so the newest-first ordering has to be a stable one for "a"
    // to stay ahead of "b".
    EXPECT_EQ(WhatsNew::unseen(twins, "1.1", QStringLiteral("1.0")), twins);
}

TEST_F(WhatsNewTest, AnUpdateShowsTheUnseenReleasesOnceUnderHeadings)
{
    Defaults::standard().set(WhatsNew::seenVersionKey, QStringLiteral("1.0"));
    WhatsNew::showIfUpdated(false);
    WhatsNewWindow* window = WhatsNewWindow::current();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->headline(), QStringLiteral("Headline of 1.2"));
    EXPECT_EQ(window->headings(),
        QStringList({QStringLiteral("In version 1.2"), QStringLiteral("In version 1.1")}));
    // Two releases with two changes each.
    EXPECT_EQ(window->changeRows().size(), 4);
    // The version is stored as soon as the window is shown, before finish(), so quitting with the
    // window open does not bring the same notes back.
    EXPECT_EQ(
        Defaults::standard().value(WhatsNew::seenVersionKey).toString(), QStringLiteral("1.2"));
    window->finish();
    EXPECT_EQ(WhatsNewWindow::current(), nullptr);
    // Teardown looks for the window through current(), which is already null, so the test frees it
    // itself.
    delete window;

    // The next launch of the same version shows nothing.
    WhatsNew::showIfUpdated(false);
    EXPECT_EQ(WhatsNewWindow::current(), nullptr);
}

TEST_F(WhatsNewTest, ANewInstallShowsNothingButRemembersTheVersion)
{
    // True marks a new install. The version has to be stored even though nothing is shown: with no
    // value, the next launch would count as never stored and would list 1.2.
    WhatsNew::showIfUpdated(true);
    EXPECT_EQ(WhatsNewWindow::current(), nullptr);
    EXPECT_EQ(
        Defaults::standard().value(WhatsNew::seenVersionKey).toString(), QStringLiteral("1.2"));
}

TEST_F(WhatsNewTest, OnRequestTheRunningReleaseAloneWithoutTouchingTheSetting)
{
    // With 1.0 stored, an update would list two releases. The request ignores this value and shows
    // 1.2 alone, hence no headings and two rows.
    Defaults::standard().set(WhatsNew::seenVersionKey, QStringLiteral("1.0"));
    WhatsNew::showLatest();
    WhatsNewWindow* first = WhatsNewWindow::current();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->headings().isEmpty()); // a single release has no heading
    EXPECT_EQ(first->changeRows().size(), 2);
    EXPECT_EQ(
        Defaults::standard().value(WhatsNew::seenVersionKey).toString(), QStringLiteral("1.0"));
    // Asking again replaces the open window.
    WhatsNew::showLatest();
    // The replaced window is hidden but still exists at this point, so its address cannot have
    // been reused and comparing the pointers is meaningful.
    EXPECT_NE(WhatsNewWindow::current(), first);
    EXPECT_FALSE(first->isVisible());
}

TEST_F(WhatsNewTest, ALongListStopsGrowingAndScrolls)
{
    ReleaseNotes big {QStringLiteral("1.2"), QStringLiteral("Big"), {}};
    // Thirty rows are meant to need more height than the limit, so the list must end up at exactly
    // the limit.
    for (int i = 0; i < 30; ++i)
        big.changes << QStringLiteral("Change number %1").arg(i);
    file = {big};
    WhatsNew::showLatest();
    ASSERT_NE(WhatsNewWindow::current(), nullptr);
    EXPECT_EQ(WhatsNewWindow::current()->scrollArea()->height(), WhatsNewWindow::listHeightLimit);
}

TEST_F(WhatsNewTest, TheWindowMovesWithADragOnItsBackground)
{
    WhatsNew::showLatest();
    WhatsNewWindow* window = WhatsNewWindow::current();
    ASSERT_NE(window, nullptr);
    const QPoint before = window->pos();
    // The window has to travel by the same offset as the pointer, here 30 to the left and 45 down.
    dragBy(window->glass(), QPoint(8, 8), QPoint(-30, 45));
    EXPECT_EQ(window->pos(), before + QPoint(-30, 45));
}

TEST(WhatsNewResource, DecodesOurNotesAndRejectsMalformedFiles)
{
    EXPECT_FALSE(WhatsNew::bundled().isEmpty()); // the shipped notes read cleanly
    // Decoding is all or nothing. In the "spoils all" case the first entry is valid, yet the
    // numeric version in the second one empties the result. A count of 0 is therefore the answer
    // to any of these faults, with no partial list.
    const struct {
        const char* name;
        const char* json;
        int count;
    } cases[] = {
        {"good", R"([{"version":"1.0","headline":"h","changes":["a","b"]}])", 1},
        {"missing field", R"([{"version":"1.0","changes":[]}])", 0},
        {"mistyped change", R"([{"version":"1.0","headline":"h","changes":[1]}])", 0},
        {"one bad entry spoils all",
            R"([{"version":"1.0","headline":"h","changes":[]},{"version":2,"headline":"h","changes":[]}])",
            0},
        {"not a list", R"({"version":"1.0"})", 0},
        {"not JSON", "releases", 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(WhatsNew::decode(QByteArray(each.json)).size(), each.count);
    }
}

// ---- help

TEST(HelpWindowSize, EightyFivePercentOfTheScreenCapped)
{
    // 85% of 1440 by 900 is 1224 by 765, so both sides are cut to the cap of 900 by 680. 85% of
    // 1000 by 700 is 850 by 595, which fits under it. Without a screen the cap itself is used.
    EXPECT_EQ(HelpWindow::contentSize(QSize(1440, 900)), QSize(900, 680));
    EXPECT_EQ(HelpWindow::contentSize(QSize(1000, 700)), QSize(850, 595));
    EXPECT_EQ(HelpWindow::contentSize(std::nullopt), QSize(900, 680));
}

TEST(HelpWindowTest, ShowsOurPageOnceAtFirstLaunchAndOpensLinksOutside)
{
    // There is no fixture here, so the test empties the store itself at both ends. The
    // first-launch check depends on seenKey being unset.
    Defaults::standard().clear();
    HelpWindow& window = HelpWindow::shared();
    EXPECT_EQ(window.minimumSize(), QSize(480, 400));
    EXPECT_TRUE(window.browser()->toPlainText().contains(QStringLiteral("camera button")));

    // The menu's Help leaves the first-launch showing to come.
    HelpWindow::present();
    EXPECT_TRUE(window.isVisible());
    // present() must leave seenKey alone, or a user who opened Help from the menu would miss the
    // first-launch showing.
    EXPECT_FALSE(Defaults::standard().boolValue(HelpWindow::seenKey));
    window.close();
    EXPECT_EQ(&HelpWindow::shared(), &window); // closing only hides

    HelpWindow::presentOnFirstLaunch();
    EXPECT_TRUE(window.isVisible());
    window.close();
    // The call above stored seenKey, so this second one does nothing and the window stays closed.
    HelpWindow::presentOnFirstLaunch();
    EXPECT_FALSE(window.isVisible());

    QList<QUrl> opened;
    // Replaces the real opening of links with a list. Emitting anchorClicked stands for a click in
    // the page: the https address arrives here, while the file address is dropped before it
    // reaches openLink.
    HelpWindow::openLink = [&](const QUrl& url) { opened << url; };
    emit window.browser()->anchorClicked(QUrl(QStringLiteral("https://example.org/a")));
    emit window.browser()->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    // The lambda refers to the local list, so it has to go before the test returns.
    HelpWindow::openLink = nullptr;
    EXPECT_EQ(opened, QList<QUrl>({QUrl(QStringLiteral("https://example.org/a"))}));
    Defaults::standard().clear();
}

// ---- welcome

namespace {

// Stands in for the desktop. The checks read the fixture's fields at the moment they are asked, so
// a test can grant or withdraw a permission while a window is open, and the counters record what
// the window asked for.
class WelcomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Defaults::standard().clear();
        WelcomeWindow::World& w = WelcomeWindow::world();
        w.screenAllowed = [this] { return screen; };
        w.keysAllowed = [this] { return keys; };
        w.microphonePresent = [this] { return mic; };
        w.askForAccessibility = [this] {
            ++asked;
            return agrees;
        };
        // Turning accessibility on also makes the keys check true, so the next refresh sees the
        // row as allowed.
        w.turnOnAccessibility = [this] {
            ++turnedOn;
            keys = true;
        };
        // The pane is recorded even when the answer is that the desktop has no such settings.
        w.openSettings = [this](const QString& pane) {
            panes << pane;
            return desktopHasSettings;
        };
        w.isWayland = [this] { return wayland; };
        WelcomeWindow::pointAtCameraButton = [this] { ++pulses; };
    }
    void TearDown() override
    {
        // Finishing calls pointAtCameraButton, so it comes before the hooks are put back.
        if (WelcomeWindow* open = WelcomeWindow::current()) {
            open->finish();
            delete open;
        }
        WelcomeWindow::resetWorld();
        WelcomeWindow::pointAtCameraButton = nullptr;
        Defaults::standard().clear();
    }

    bool screen = false, keys = false, mic = false, agrees = false;
    bool desktopHasSettings = true, wayland = false;
    int asked = 0, turnedOn = 0, pulses = 0;
    QStringList panes;
};

} // namespace

TEST_F(WelcomeTest, TheScreenAloneDecidesTheStartButtonAndTheNote)
{
    const struct {
        const char* name;
        bool screen, keys, mic;
    } cases[] = {
        {"nothing", false, false, false},
        {"screen only", true, false, false},
        {"all", true, true, true},
        {"all but the screen", false, true, true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        screen = each.screen;
        keys = each.keys;
        mic = each.mic;
        WelcomeWindow window;
        // The rows stand in a fixed order: screen, keys, microphone.
        const QList<bool> want = {each.screen, each.keys, each.mic};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(window.rows()[i]->allowed(), want[i]);
            // The window is never shown, so isVisible() would be false for all its children.
            // isVisibleTo() tells whether they would appear once it is.
            EXPECT_EQ(window.rows()[i]->tick()->isVisibleTo(&window), want[i]);
            EXPECT_EQ(window.rows()[i]->button()->isVisibleTo(&window), !want[i]);
        }
        // Keys and microphone have no say: with both allowed but the screen refused, the button
        // stays secondary and the note still says to wait.
        EXPECT_EQ(window.startButton()->isMain(), each.screen);
        EXPECT_EQ(window.note()->text(),
            each.screen ? WelcomeWindow::readyNote : WelcomeWindow::waitingNote);
    }
}

TEST_F(WelcomeTest, AllowTurnsIntoATickSoonAfterTheCheckChanges)
{
    // Set before present() so that the window starts out with the shorter interval.
    WelcomeWindow::world().refreshMs = 200;
    WelcomeWindow::present();
    WelcomeWindow* window = WelcomeWindow::current();
    ASSERT_NE(window, nullptr);
    PermissionRow* row = window->rows()[0];
    EXPECT_TRUE(row->button()->isVisible());
    // The test never calls refresh() here, so the window's own repeated check has to notice the
    // change.
    screen = true;
    // The check runs again every refresh; on a busy machine a turn can come seconds late.
    EXPECT_TRUE(waitUntil([&] { return row->tick()->isVisible(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(row->button()->isVisible());
    EXPECT_TRUE(window->startButton()->isMain());
    // Taken back: the Allow button returns.
    screen = false;
    EXPECT_TRUE(waitUntil([&] { return row->button()->isVisible(); }, std::chrono::seconds(20)));
    WelcomeWindow::world().refreshMs = 1000;
}

TEST_F(WelcomeTest, AllowForKeysSwitchesTheBusOnOnlyAfterTheUserAgrees)
{
    WelcomeWindow window;
    PermissionRow* keysRow = window.rows()[1];
    EXPECT_EQ(keysRow->button()->toolTip(),
        QStringLiteral(
            "Allow Ombrel Capture to press keys for you. Opens the setting on your computer."));
    // The user has not agreed yet, so the question is put once and nothing is switched on.
    keysRow->allow();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(turnedOn, 0);
    agrees = true;
    keysRow->allow();
    EXPECT_EQ(turnedOn, 1);
    EXPECT_TRUE(panes.isEmpty()); // on at once: no settings needed
    window.refresh();
    EXPECT_TRUE(keysRow->allowed());
}

// Allow opens the desktop's settings where it has them. Where asking cannot help, the row itself
// says so in the Allow button's place, and keeps its size, until the check finds it allowed.
TEST_F(WelcomeTest, WhereAskingCannotHelpTheRowSaysWhatItFound)
{
    // On the screen row the status appears just when the settings could not be opened. On the
    // microphone row it appears either way, because opening the sound settings does not produce a
    // microphone.
    const struct {
        const char* name;
        int row;
        bool desktopHasSettings;
        QStringList panes;
        QString status; // empty: Allow stays
    } cases[] = {
        {"screen, settings open", 0, true, {"privacy"}, {}},
        {"screen, no settings", 0, false, {"privacy"}, "Can't read the screen"},
        {"microphone, settings open", 2, true, {"sound"}, "No microphone found"},
        {"microphone, no settings", 2, false, {"sound"}, "No microphone found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panes.clear();
        desktopHasSettings = c.desktopHasSettings;
        screen = mic = false;
        WelcomeWindow window;
        window.show();
        PermissionRow* row = window.rows()[c.row];
        // The layout has to settle before the size is taken, or the later comparison would measure
        // the layout and not the answer.
        spinEventLoop(std::chrono::milliseconds(50));
        const QSize before = row->size();
        const QString detail = row->detailLabel()->text();
        row->allow();
        EXPECT_EQ(panes, c.panes);
        EXPECT_EQ(row->statusLabel()->isVisibleTo(&window), !c.status.isEmpty());
        EXPECT_EQ(row->button()->isVisibleTo(&window), c.status.isEmpty());
        if (c.status.isEmpty())
            continue;
        EXPECT_EQ(row->statusLabel()->text(), c.status);
        EXPECT_NE(row->detailLabel()->text(), detail) << "the detail says what to do";
        // The permission is still absent, so this refresh must not put the Allow button back over
        // the status.
        window.refresh();
        EXPECT_TRUE(row->statusLabel()->isVisibleTo(&window)) << "a refresh forgot the answer";
        spinEventLoop(std::chrono::milliseconds(50));
        EXPECT_EQ(row->size(), before) << "the answer changed the row's size";

        // Found after all: the tick, and the row's own words again.
        screen = mic = true;
        window.refresh();
        EXPECT_TRUE(row->tick()->isVisibleTo(&window));
        EXPECT_FALSE(row->statusLabel()->isVisibleTo(&window));
        EXPECT_FALSE(row->button()->isVisibleTo(&window));
        EXPECT_EQ(row->detailLabel()->text(), detail);
    }
}

TEST_F(WelcomeTest, WaylandSaysPlainlyWhatWillNotWork)
{
    {
        // The label depends on what isWayland answers when a window is built, so each answer gets
        // a window of its own.
        WelcomeWindow window;
        EXPECT_EQ(window.waylandLabel(), nullptr);
    }
    wayland = true;
    WelcomeWindow window;
    ASSERT_NE(window.waylandLabel(), nullptr);
    EXPECT_EQ(window.waylandLabel()->text(), WelcomeWindow::waylandNote);
}

TEST_F(WelcomeTest, LaterMarksTheWelcomeShownAndRunsTheCallbackOnce)
{
    int finished = 0;
    // The callbacks add 1 and 10, so the total tells which one ran and how often: 1 after the
    // first window, 11 after both, and 12 or 21 if one ran twice.
    WelcomeWindow::present([&] { ++finished; });
    WelcomeWindow* first = WelcomeWindow::current();
    ASSERT_NE(first, nullptr);
    // Showing the window does not count as shown yet. Finishing it does, whether through Later or
    // through a second present().
    EXPECT_FALSE(WelcomeWindow::hasBeenShown());
    EXPECT_TRUE(first->isRefreshing());

    // A second present finishes the open one first.
    WelcomeWindow::present([&] { finished += 10; });
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(WelcomeWindow::hasBeenShown());
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(first->isRefreshing());
    EXPECT_EQ(pulses, 1);

    WelcomeWindow* second = WelcomeWindow::current();
    ASSERT_NE(second, nullptr);
    second->laterButton()->click();
    EXPECT_EQ(finished, 11);
    EXPECT_EQ(WelcomeWindow::current(), nullptr);
    EXPECT_EQ(pulses, 2);
    // current() is null after the click, so teardown would not find this window.
    delete second;
}
