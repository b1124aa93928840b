/*
 * Drives the settings window through its real controls and checks what they store, what they
 * announce and what the page then shows. A change travels from a control to the owner's key in the
 * defaults store and then out as a notice carrying the row's key, which the fixture collects.
 * Opening at startup is kept in a file and the account in a secret store, so those are checked and
 * reset separately. The window is a single shared object that outlives a close, so tests that need
 * a fresh one must forget it first.
 */
#include "settings/SettingsWindow.h"

#include "account/OmbrelAccount.h"
#include "account/OmbrelBarLink.h"
#include "app/CaptureHotKey.h"
#include "kit/OMButton.h"
#include "kit/OMSegmented.h"
#include "kit/OMSwitch.h"
#include "kit/Toast.h"
#include "markup/Backdrop.h"
#include "platform/Autostart.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "platform/SecretStore.h"
#include "settings/SettingsViews.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace ombrel;

namespace {

// Starts from an empty store, no autostart entry and no window. Notices are gathered in posted, in
// the order they arrive, so comparing the whole list catches duplicates as well as absences.
class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Defaults::standard().clear();
        // The autostart entry is a file outside the defaults store, so clearing the store does not
        // remove it.
        Autostart::disable();
        // The window reaches the capture shortcut through these four functions: the list of names,
        // the current name, the setter and the text to display. Here they go to the real
        // CaptureHotKey, so its own stored value can be checked.
        SettingsWindow::shortcut = {[] {
                                        QStringList names;
                                        for (const auto& choice : CaptureHotKey::choices())
                                            names << choice.name;
                                        return names;
                                    },
            [] { return CaptureHotKey::currentName(); },
            [](const QString& name) { CaptureHotKey::setCurrentName(name); },
            [](const QString& name) { return CaptureHotKey::displayName(name); }};
        Notifications::observe(QString::fromLatin1(SettingsWindow::changedNote), &watcher,
            [this](const Notice& notice) { posted << notice.object.toString(); });
    }
    void TearDown() override
    {
        // The window goes before the store is emptied, so the next test builds a new one from its
        // own values.
        SettingsWindow::forgetForTesting();
        Toast::hideNow();
        Autostart::disable();
        Defaults::standard().clear();
    }
    // Reuses the existing window if there is one and moves it to the section. The pointer
    // therefore stays the same across calls, while the controls on the page may not.
    SettingsWindow* open(SettingsSection section)
    {
        SettingsWindow::present(section);
        return SettingsWindow::current();
    }
    // The keys of the rows shown on the page, top to bottom, custom rows by their title.
    static QStringList shownKeys(SettingsWindow* window)
    {
        QApplication::processEvents(); // lays the page out
        std::vector<std::pair<int, QString>> rows;
        for (QWidget* row : window->page()->findChildren<QWidget*>()) {
            // The page can hold rows that are not part of what is shown now, and those must not be
            // counted.
            if (!window->isOnPage(row))
                continue;
            // Rows can sit inside nested containers, so their own y would be relative to different
            // parents. Mapping to the page makes the positions comparable.
            const int y = row->mapTo(window->page(), QPoint()).y();
            if (auto* normal = qobject_cast<SettingsRow*>(row))
                rows.emplace_back(y, normal->key());
            else if (qobject_cast<SettingsCustomRow*>(row))
                rows.emplace_back(y, row->accessibleName());
        }
        // findChildren follows the object tree and not the screen, hence the sort by height. A
        // list is used rather than a set because one key can appear twice, as captureShortcut does
        // in search results.
        std::stable_sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        QStringList keys;
        for (const auto& row : rows)
            keys << row.second;
        return keys;
    }

    QObject watcher;
    QStringList posted;
};

} // namespace

TEST_F(SettingsWindowTest, TheRememberedSectionOpensOnlyWhenItNamesOne)
{
    // Valid numbers run from 0 to 6, so 7 and -1 lie just outside on either side. Those two, a
    // missing value and a text all fall back to general, even the text "about", because sections
    // are stored by number.
    const struct {
        QVariant stored;
        SettingsSection expected;
    } cases[] = {
        {3, SettingsSection::send},
        {7, SettingsSection::general},
        {-1, SettingsSection::general},
        {QVariant(), SettingsSection::general},
        {QStringLiteral("about"), SettingsSection::general},
    };
    for (const auto& c : cases) {
        // Only a newly built window reads the stored section, so the previous one has to go before
        // each case.
        SettingsWindow::forgetForTesting();
        Defaults::standard().set(QString::fromLatin1(SettingsWindow::lastSectionKey), c.stored);
        SettingsWindow::present();
        ASSERT_TRUE(SettingsWindow::current());
        EXPECT_EQ(SettingsWindow::current()->section(), c.expected)
            << c.stored.toString().toStdString();
        EXPECT_EQ(SettingsWindow::current()->pageTitle(), c.expected.title());
    }
    // A window that exists keeps its own section, whatever is stored.
    SettingsWindow* window = SettingsWindow::current();
    // The window moves to about and is then closed, which hides it without destroying it. The 2
    // stored afterwards must have no effect.
    window->show(SettingsSection::about, false);
    window->close();
    Defaults::standard().set(QString::fromLatin1(SettingsWindow::lastSectionKey), 2);
    SettingsWindow::present();
    EXPECT_EQ(SettingsWindow::current(), window);
    EXPECT_EQ(window->section(), SettingsSection::about);
}

// Every row that changes a setting, flipped from a clean store: what it stores, under which key,
// and that the notice names the row. A row on a page that this table misses fails the test.
TEST_F(SettingsWindowTest, EveryRowWritesItsOwnersKeyAndPostsItsNotice)
{
    // What one flip from an empty store should leave behind. With notices set to false the row is
    // only required to be known, and it is not operated.
    struct Expect {
        const char* storedKey; // null: the row stores nothing in the defaults
        QVariant value;
        bool notices = true;
    };
    // Several keys are stored the other way round: the row starts on, so switching it off writes
    // true under a name such as crashReportsOff. An empty store then means the normal behaviour.
    // For list rows the value is the second entry, since a flip moves one step on from the first.
    const std::map<QString, Expect> table = {
        {"openAtStartup", {nullptr, {}}},
        {"crashReports", {"crashReportsOff", true}},
        {"shutter", {"noShutterEffect", true}},
        {"floatingButtonsSideBySide", {"floatingButtonsSideBySide", true}},
        {"captureStyle", {"captureStyle", QStringLiteral("miniPanel")}},
        {"captureShortcut", {"captureShortcut", QStringLiteral("Option-Shift-S")}},
        {"pageAddress", {"noPageAddress", true}},
        {"recordSound", {"recordWithoutSound", true}},
        {"recordZoom", {"recordWithoutZoom", true}},
        {"noteLook", {"noteLookChoiceV2", QStringLiteral("sticky")}},
        {"commentFont", {"commentFont", QStringLiteral("Rounded")}},
        {"commentSize", {"commentSize", QStringLiteral("Extra Small")}},
        {"highlightColor", {"highlightColor", QStringLiteral("Cyan")}},
        {"boxBorder", {"boxBorder", QStringLiteral("Medium")}},
        {"backdropOn", {"backdropOn", true}},
        {"backdropLook", {"backdropLook", 1}},
        {"pressesEnter", {"pasteWithoutEnter", true}},
        // Buttons open other windows or ask the account; they store nothing here.
        {"editorShortcuts", {nullptr, {}, false}},
        {"ombrelBar", {nullptr, {}, false}},
        {"version", {nullptr, {}, false}},
        {"whatsNew", {nullptr, {}, false}},
        {"tour", {nullptr, {}, false}},
        {"help", {nullptr, {}, false}},
        {"credit", {nullptr, {}, false}},
    };
    std::set<QString> flipped;
    for (SettingsSection::Value value : SettingsSection::allCases) {
        SettingsWindow* window = open(value);
        // The keys are collected before anything is flipped, so no row pointer is held across the
        // calls to show() below.
        QStringList keys;
        for (SettingsRow* row : window->page()->findChildren<SettingsRow*>())
            if (window->isOnPage(row))
                keys << row->key();
        for (const QString& key : keys) {
            const auto expect = table.find(key);
            // A new settings row has to be added to the table, or the test stops here.
            ASSERT_NE(expect, table.end()) << "no expectation for the row " << key.toStdString();
            if (!expect->second.notices)
                continue;
            // Each row starts from an empty store, so its result does not depend on the rows
            // flipped before it.
            Defaults::standard().clear();
            Autostart::disable();
            // Showing the section again makes the page take up the emptied store. The control is
            // looked up after this because the page may have been filled anew.
            window->show(value, false);
            QWidget* control = window->control(key);
            ASSERT_TRUE(control) << key.toStdString();
            posted.clear();
            if (auto* toggle = qobject_cast<OMSwitch*>(control)) {
                const bool was = toggle->isChecked();
                toggle->click();
                EXPECT_NE(toggle->isChecked(), was) << key.toStdString();
            } else if (auto* segments = qobject_cast<OMSegmented*>(control)) {
                segments->buttons()[1]->click();
                EXPECT_EQ(segments->selected(), 1) << key.toStdString();
            } else if (auto* pop = qobject_cast<QComboBox*>(control)) {
                const int next = pop->currentIndex() + 1;
                pop->setCurrentIndex(next);
                // Changing the index from code does not send activated, which Qt keeps for a
                // choice made by the user, so it is sent by hand. This also works for
                // backdropLook, which is disabled while the backdrop is off.
                emit pop->activated(next);
                EXPECT_EQ(pop->currentIndex(), next) << key.toStdString();
            } else if (auto* picker = qobject_cast<CaptureStylePicker*>(control)) {
                picker->cards()[1]->click();
                EXPECT_TRUE(picker->cards()[1]->isOn());
                EXPECT_FALSE(picker->cards()[0]->isOn());
            } else {
                // A row with a new kind of control needs its own branch above.
                ADD_FAILURE() << "no way to flip " << key.toStdString();
            }
            // Exactly one notice, naming this row: a second one or another row's key fails too.
            EXPECT_EQ(posted, QStringList {key}) << key.toStdString();
            if (expect->second.storedKey) {
                EXPECT_EQ(Defaults::standard().value(QString::fromLatin1(expect->second.storedKey)),
                    expect->second.value)
                    << key.toStdString();
            }
            // This row has no stored key in the table, so its effect is checked on the autostart
            // entry.
            if (key == QLatin1String("openAtStartup")) {
                EXPECT_TRUE(Autostart::isEnabled());
            }
            flipped.insert(key);
        }
    }
    // The loop above catches rows without an expectation. This one catches the reverse, an
    // expectation whose row no longer appears in any section.
    for (const auto& [key, expect] : table) {
        if (expect.notices) {
            EXPECT_TRUE(flipped.count(key)) << "the row " << key.toStdString() << " was not shown";
        }
    }
}

TEST_F(SettingsWindowTest, OpenAtStartupWritesTheEntryAndARefusalSpringsBack)
{
    SettingsWindow* window = open(SettingsSection::general);
    auto* toggle = qobject_cast<OMSwitch*>(window->control(QStringLiteral("openAtStartup")));
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->isChecked());
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(QFileInfo::exists(Autostart::entryPath()));
    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(QFileInfo::exists(Autostart::entryPath()));
    EXPECT_EQ(posted, QStringList({"openAtStartup", "openAtStartup"}));

    // A file where the autostart folder should be: the entry cannot be written.
    const QString folder = QFileInfo(Autostart::entryPath()).absolutePath();
    // The folder is replaced by a plain file of the same name, so creating an entry inside it must
    // fail whatever rights the user has.
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    posted.clear();
    QString warned;
    // The connection ends with this object. It is declared after the text it helps to fill, so it
    // is destroyed first and the lambda never sees a dead string.
    QObject toastWatch;
    QObject::connect(&Toast::events(), &Toast::shown, &toastWatch, [&](QWidget* panel) {
        for (QLabel* label : panel->findChildren<QLabel*>())
            warned += label->text();
    });
    toggle->click();
    // Removed straight after the click, so that teardown and later tests can use the folder's
    // place again.
    QFile::remove(folder);
    // The refusal puts the switch back to off and posts no notice, since nothing changed. The
    // toast carries the reason after the colon.
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_TRUE(warned.contains(QStringLiteral("Couldn't change Open at Startup: ")))
        << warned.toStdString();
}

TEST_F(SettingsWindowTest, BackdropLookFollowsTheBackdropAndShowsStoredIndexesClamped)
{
    // -1 is shown as the first look and 99 as the last one. Showing a clamped value must not
    // correct the stored one: that waits until the user picks something.
    const struct {
        QVariant stored;
        const char* shown;
    } cases[] = {{-1, "Violet Sky"}, {99, "Black"}, {2, "Ocean"}, {QVariant(), "Violet Sky"}};
    for (const auto& c : cases) {
        Defaults::standard().set(Backdrop::lookKey, c.stored);
        SettingsWindow* window = open(SettingsSection::editor);
        auto* pop = qobject_cast<QComboBox*>(window->control(QStringLiteral("backdropLook")));
        ASSERT_TRUE(pop);
        EXPECT_EQ(pop->currentText(), QString::fromUtf8(c.shown));
        EXPECT_EQ(Defaults::standard().value(Backdrop::lookKey), c.stored) << "showing wrote";
    }
    SettingsWindow* window = open(SettingsSection::editor);
    auto* pop = qobject_cast<QComboBox*>(window->control(QStringLiteral("backdropLook")));
    // Nothing is stored for the backdrop itself, so it is off and its look cannot be chosen.
    EXPECT_FALSE(pop->isEnabled());
    EXPECT_EQ(pop->toolTip(), "Turn on Backdrop above to choose its colours");
    qobject_cast<OMSwitch*>(window->control(QStringLiteral("backdropOn")))->click();
    // The same pointer is used after the click, so the row has to be updated in place.
    EXPECT_TRUE(pop->isEnabled());
    EXPECT_EQ(pop->toolTip(), "The colours behind the picture");
}

TEST_F(SettingsWindowTest, ListRowsShowTheFirstEntryForAnUnknownNameAndLeaveItStored)
{
    Defaults::standard().set(QStringLiteral("commentFont"), QStringLiteral("Comic"));
    SettingsWindow* window = open(SettingsSection::editor);
    auto* pop = qobject_cast<QComboBox*>(window->control(QStringLiteral("commentFont")));
    ASSERT_TRUE(pop);
    EXPECT_EQ(pop->currentText(), "System");
    // Opening the page must not overwrite the unknown name with the one displayed.
    EXPECT_EQ(Defaults::standard().string(QStringLiteral("commentFont")), "Comic");
}

TEST_F(SettingsWindowTest, CaptureShortcutOffIsQuietAndTheCapturePageHintFollowsIt)
{
    SettingsWindow* window = open(SettingsSection::capture);
    // Gives an empty text both when there is no hint label and when there is one that is not on
    // the page, so the caller sees the two as the same.
    auto hint = [window] {
        auto* label = window->page()->findChild<QLabel*>(QStringLiteral("settings.hint"));
        return label && window->isOnPage(label) ? label->text() : QString();
    };
    EXPECT_EQ(
        hint(), "Press Shift+Ctrl+2 to capture from anywhere, even while another app is in front.");
    int toasts = 0;
    QObject toastWatch;
    // Counts toasts, so that silence for Off can be told from the message for a real shortcut.
    QObject::connect(&Toast::events(), &Toast::shown, &toastWatch, [&] { ++toasts; });
    auto* pop = qobject_cast<QComboBox*>(window->control(QStringLiteral("captureShortcut")));
    ASSERT_TRUE(pop);
    EXPECT_EQ(pop->itemText(0), "Shift+Ctrl+2");
    EXPECT_EQ(pop->itemText(3), "Off");
    // The signal carries the index, and the row acts on that index rather than on the box's
    // current one.
    emit pop->activated(3);
    EXPECT_EQ(CaptureHotKey::currentName(), "Off");
    EXPECT_EQ(toasts, 0);
    // Showing the section again brings the hint in line with the new shortcut. The box is then
    // fetched afresh instead of reusing the earlier pointer.
    window->show(SettingsSection::capture, false);
    EXPECT_EQ(hint(), QString());
    pop = qobject_cast<QComboBox*>(window->control(QStringLiteral("captureShortcut")));
    emit pop->activated(1);
    EXPECT_EQ(toasts, 1);
    EXPECT_EQ(CaptureHotKey::currentName(), "Option-Shift-S");
}

TEST_F(SettingsWindowTest, SearchFindsRowsByTitleDetailSectionAndHeadingNeverByKey)
{
    SettingsWindow* window = open(SettingsSection::about);
    const QString nothing
        = QStringLiteral("Nothing matches \u201CnoteLook\u201D. Try another word, or clear the "
                         "search to see every section.");
    // Words may come in any order and any case, split by spaces or commas, and all of them must
    // match: "crash report crashes" fails on its last word alone. "shortcut" gives captureShortcut
    // twice because two sections show that row. "sticky" finds noteLook by its visible text, while
    // the key itself finds nothing. The no-results row appears in the list by its accessible
    // title.
    const struct {
        const char* query;
        QStringList keys;
    } cases[] = {
        {"crash report", {"crashReports"}},
        {"Report, CRASH", {"crashReports"}},
        {"crash,Report", {"crashReports"}},
        {"crash report crashes", {"Nothing matches \u201Ccrash report crashes\u201D"}},
        {"general", {"openAtStartup", "crashReports", "shutter", "floatingButtonsSideBySide"}},
        {"shortcut", {"captureShortcut", "captureShortcut", "editorShortcuts", "Editor keys"}},
        {"sticky", {"noteLook"}},
        {"noteLook", {"Nothing matches \u201CnoteLook\u201D"}},
    };
    for (const auto& c : cases) {
        window->searchField()->setText(QString::fromUtf8(c.query));
        EXPECT_EQ(window->pageTitle(), "Results") << c.query;
        EXPECT_EQ(shownKeys(window), c.keys) << c.query;
        // Results belong to no single section, so the sidebar has nothing selected while a search
        // is on.
        EXPECT_FALSE(window->sidebar()->selected()) << c.query;
    }
    // The last query of the table is still in the field, so its full message can be read here. The
    // page check leaves out labels from earlier searches.
    QStringList said;
    for (QLabel* label :
        window->page()->findChildren<QLabel*>(QStringLiteral("settings.noResults")))
        if (window->isOnPage(label))
            said << label->text();
    EXPECT_EQ(said, QStringList {nothing});
    // Blanks contain no words, so this counts as no search and the section from before it returns.
    window->searchField()->setText(QStringLiteral("   "));
    EXPECT_EQ(window->pageTitle(), "About");
    EXPECT_EQ(window->sidebar()->selected(), SettingsSection::about);
}

TEST_F(SettingsWindowTest, EachKeystrokeKeepsTheRowsThatStillMatch)
{
    SettingsWindow* window = open(SettingsSection::general);
    window->searchField()->setText(QStringLiteral("cr"));
    QWidget* before = window->control(QStringLiteral("crashReports"));
    ASSERT_TRUE(before);
    window->searchField()->setText(QStringLiteral("cra"));
    window->searchField()->setText(QStringLiteral("crash"));
    // Compares the widget itself and not just its key: a row rebuilt on a keystroke would have
    // another address.
    EXPECT_EQ(window->control(QStringLiteral("crashReports")), before);
    // A control on the results page writes like the one on its section page.
    qobject_cast<OMSwitch*>(before)->click();
    EXPECT_TRUE(Defaults::standard().boolValue(QStringLiteral("crashReportsOff")));
    EXPECT_EQ(posted, QStringList {"crashReports"});
    // Choosing a section while searching clears the search and shows that section.
    window->sidebar()->onSelect(SettingsSection::editor);
    EXPECT_TRUE(window->searchField()->text().isEmpty());
    EXPECT_EQ(window->section(), SettingsSection::editor);
}

TEST_F(SettingsWindowTest, SidebarArrowsChooseNeighboursWithoutWrapping)
{
    SettingsWindow* window = open(SettingsSection::general);
    SettingsSidebar* sidebar = window->sidebar();
    std::vector<SettingsSection> chosen;
    // Replaces the window's handler, so choices are recorded and the window does not move. The
    // selection then changes only where the test sets it.
    sidebar->onSelect = [&](SettingsSection s) { chosen.push_back(s); };
    auto press = [sidebar](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(sidebar, &event);
    };
    // General is the first section, so Up gives nothing and Down gives capture. The letter is
    // ignored. From about, the last one, Down gives nothing and Up gives account. With no
    // selection, Up gives general. Three choices result from six presses.
    press(Qt::Key_Up);
    press(Qt::Key_Down);
    press(Qt::Key_A);
    sidebar->setSelected(SettingsSection::about);
    press(Qt::Key_Down);
    press(Qt::Key_Up);
    sidebar->setSelected(std::nullopt);
    press(Qt::Key_Up);
    EXPECT_EQ(chosen,
        std::vector<SettingsSection>(
            {SettingsSection::capture, SettingsSection::account, SettingsSection::general}));
}

TEST_F(SettingsWindowTest, AccountCardSaysWhoIsSignedIn)
{
    // Initials come from the part before the at sign, split at dots and hyphens, with at most two
    // letters. mary-ann.smith gives M and A, so smith is left out. A name with no letters, or no
    // address at all, gives a question mark.
    const struct {
        std::optional<QString> email;
        const char* initials;
    } cases[] = {
        {QStringLiteral("first.last@example.com"), "FL"},
        {QStringLiteral("mary-ann.smith@example.com"), "MA"},
        {QStringLiteral("bob@example.com"), "B"},
        {QStringLiteral("a.b.c@example.com"), "AB"},
        {QStringLiteral("._@example.com"), "?"},
        {std::nullopt, "?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsAccountCard::initials(c.email), c.initials)
            << c.email.value_or("(none)").toStdString();

    SettingsAccountCard out(std::nullopt, nullptr);
    EXPECT_EQ(out.nameLine()->text(), "Not signed in");
    // The explanation exists just on the signed-out card, so callers must expect null on the
    // other.
    EXPECT_TRUE(out.explanation());
    EXPECT_EQ(out.accessibleName(), "Not signed in");
    SettingsAccountCard in(QStringLiteral("mary@example.com"), nullptr);
    EXPECT_EQ(in.nameLine()->text(), "mary@example.com");
    EXPECT_FALSE(in.explanation());
    EXPECT_EQ(in.accessibleName(), "Signed in as mary@example.com");
    EXPECT_EQ(in.avatar()->initials(), "M");
}

// The account row follows a sign-in that came from elsewhere and the card's own Sign Out, on the
// Account page and among search results alike.
TEST_F(SettingsWindowTest, TheAccountRowFollowsSigningInAndOutAtOnce)
{
    // Keeps the made-up token in memory and out of the system's secret store.
    OmbrelAccount::setStore(SecretStore::inMemory());
    // Builds the link that ends a sign-in. The state is made anew for each call, so the second
    // round of the loop does not reuse the one from the first.
    const auto signIn = [] {
        return OmbrelAccount::handle(QUrl(QStringLiteral("ombrel-capture://signed-in?state=")
            + OmbrelBarLink::newSignInState()
            + QStringLiteral("&token=tok-Aq7vK2pLm9Xw4Rt8Zs1Nb6&email=ann@example.com")));
    };
    SettingsWindow* window = open(SettingsSection::account);
    const auto card = [window]() -> SettingsAccountCard* {
        // Searches the whole window and takes the visible card, since the section page and the
        // results page can each have one. The lookup is repeated for each question because a
        // change may replace the card.
        for (SettingsAccountCard* each : window->findChildren<SettingsAccountCard*>()) {
            if (each->isVisible())
                return each;
        }
        return nullptr;
    };
    const auto shown = [&card] { return card() ? card()->nameLine()->text() : QString(); };
    // An empty search leaves the Account page up, and "account" switches to results. Each round
    // ends signed out, which is the state the next one waits for.
    for (const QString& search : {QString(), QStringLiteral("account")}) {
        SCOPED_TRACE(search.isEmpty() ? "the Account page" : "search results");
        window->searchField()->setText(search);
        ASSERT_TRUE(waitUntil([&] { return shown() == "Not signed in"; }));
        ASSERT_TRUE(signIn());
        EXPECT_TRUE(waitUntil([&] { return shown() == "ann@example.com"; }))
            << shown().toStdString();
        ASSERT_TRUE(card());
        // Taken from the card after signing in, so the button found is the one that signs out.
        OMButton* signOut = card()->findChild<OMButton*>();
        ASSERT_TRUE(signOut);
        EXPECT_EQ(signOut->text(), "Sign Out");
        signOut->click();
        EXPECT_TRUE(waitUntil([&] { return shown() == "Not signed in"; })) << shown().toStdString();
    }
    OmbrelAccount::setStore(nullptr);
}

TEST_F(SettingsWindowTest, SectionsAreFoundByCaseNameOrTitleCaseBlind)
{
    // Both the case name and the full title are accepted in any case. The text is not trimmed, so
    // " about" with its leading space names nothing, and neither does an empty or absent name.
    const struct {
        std::optional<QString> name;
        std::optional<SettingsSection> expected;
    } cases[] = {
        {QStringLiteral("account"), SettingsSection::account},
        {QStringLiteral("ACCOUNT & OMBREL BAR"), SettingsSection::account},
        {QStringLiteral("sHoRtCuTs"), SettingsSection::shortcuts},
        {QStringLiteral("Send"), SettingsSection::send},
        {QStringLiteral(" about"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsSection::named(c.name), c.expected)
            << c.name.value_or("(none)").toStdString();
    EXPECT_EQ(SettingsSection::fromRawValue(0), SettingsSection::general);
    // Seven sections are numbered from 0 to 6, and the number on either side of that range gives
    // none.
    EXPECT_EQ(SettingsSection::fromRawValue(6), SettingsSection::about);
    EXPECT_FALSE(SettingsSection::fromRawValue(7));
    EXPECT_FALSE(SettingsSection::fromRawValue(-1));
    // Words come out in lower case, and commas, tabs and line ends only separate them. Separators
    // in a row or at the end add no empty word, which a search could not treat as a real term.
    EXPECT_EQ(SettingsSearch::words(QStringLiteral("Crash, report\t\n")),
        QStringList({"crash", "report"}));
    EXPECT_TRUE(SettingsSearch::words(QStringLiteral("   ")).isEmpty());
}

TEST_F(SettingsWindowTest, CaptureStylePickerReportsEveryClick)
{
    // An index without a card, such as 5, leaves both cards off instead of choosing one.
    const struct {
        int current;
        bool onScreenOn, miniOn;
    } cases[] = {{0, true, false}, {1, false, true}, {5, false, false}};
    for (const auto& c : cases) {
        CaptureStylePicker picker(c.current);
        EXPECT_EQ(picker.cards()[0]->isOn(), c.onScreenOn);
        EXPECT_EQ(picker.cards()[1]->isOn(), c.miniOn);
    }
    CaptureStylePicker picker(1);
    std::vector<int> picked;
    picker.onPick = [&](int index) { picked.push_back(index); };
    // This card is already on, yet the click is reported. Whoever sets onPick must therefore cope
    // with a pick that changes nothing.
    picker.cards()[1]->click();
    picker.cards()[0]->click();
    EXPECT_EQ(picked, std::vector<int>({1, 0}));
    // The cards exclude each other: picking the first one switches the second off.
    EXPECT_TRUE(picker.cards()[0]->isOn());
    EXPECT_FALSE(picker.cards()[1]->isOn());
}
