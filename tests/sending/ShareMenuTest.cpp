/*
 * Checks the share menu: which cloud folders are found, which items are offered, and how copies
 * are saved. The menu reaches the outside through a shared table of functions, which the fixture
 * swaps for ones that record programs started, toasts and warnings, and puts back afterwards.
 * Files are real, inside a temporary folder. Saving finishes later, so tests wait in the event
 * loop for its callback or its toasts before they look at the results.
 */
#include "sending/ShareMenu.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using ombrel::CloudDrive;
using ombrel::ShareMenu;

namespace {

// Makes the parent folders too. A failed ASSERT in here leaves this helper but not the calling
// test, which goes on without the file.
void touch(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList names(const std::vector<CloudDrive>& places)
{
    QStringList out;
    for (const CloudDrive& p : places)
        out.append(p.name);
    return out;
}

// What the menu shows: titles, "-" for separators, "(off)" after disabled items.
QStringList rows(const QMenu& menu)
{
    QStringList out;
    for (QAction* a : menu.actions())
        out.append(a->isSeparator()
                ? QStringLiteral("-")
                : a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)")));
    return out;
}

QAction* find(const QMenu& menu, const QString& title)
{
    for (QAction* a : menu.actions())
        if (a->text() == title)
            return a;
    return nullptr;
}

// The menu's desktop without helper programs, recording what it is asked to do.
class ShareMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copies the whole table before any function is replaced. TearDown must put it back,
        // because the new functions point into this fixture and would dangle once it is destroyed.
        saved = ShareMenu::desktop();
        ShareMenu::Desktop& d = ShareMenu::desktop();
        d.mailProgram = [] { return QString(); };
        d.bluetoothProgram = [] { return QString(); };
        // Joins the arguments with a bar, so a test can see where one argument ends and the next
        // begins, even when a file name has spaces.
        d.start = [this](const QString& program, const QStringList& arguments) {
            started.append(program + QLatin1Char(' ') + arguments.join(QLatin1Char('|')));
            return true;
        };
        d.toast = [this](const QString& text, const QString&) { toasts.append(text); };
        d.warn = [this](const QString& text) { warnings.append(text); };
        // Reads `chosen` at the moment of the call, so a test can change the answer between two
        // clicks on the same menu. An empty string stands for a cancelled dialog.
        d.chooseFolder = [this] { return chosen; };
        // An empty list means that there are known to be no cloud folders. An empty optional means
        // that the answer is not known, which a later test uses.
        d.drives = [] { return std::optional(std::vector<CloudDrive> {}); };
    }
    void TearDown() override { ShareMenu::desktop() = saved; }

    void saveAndWait(const QStringList& files, const CloudDrive& place)
    {
        // The callback writes to this local variable, so the helper waits for it before returning.
        bool done = false;
        ShareMenu::save(files, place, [&] { done = true; });
        ASSERT_TRUE(ombrel::test::waitUntil([&] { return done; }));
    }

    ShareMenu::Desktop saved;
    QStringList started;
    QStringList toasts;
    QStringList warnings;
    QString chosen;
    QTemporaryDir dir;
};

} // namespace

TEST_F(ShareMenuTest, CloudPlacesAreNamedAndSortedFromTheStorageFolder)
{
    const QString storage = dir.filePath("CloudStorage");
    for (const char* entry : {"OneDrive-Personal", "GoogleDrive-Work", "Dropbox", "Box-Team",
             "Other", ".hidden", "googledrive-Home", "OneDrive", "OneDrive-Company-Shared"})
        QDir().mkpath(storage + "/" + entry);
    const QString iCloud = dir.filePath("CloudDocs");
    QDir().mkpath(iCloud);
    const auto places = CloudDrive::all(storage, iCloud);
    // The fixed entry comes first and the rest follow by name. The part after the first hyphen
    // goes into brackets, so "OneDrive-Company-Shared" keeps its second hyphen, but Box is shown
    // without it. Unknown names, hidden folders and "googledrive-Home" with its wrong case are
    // left out.
    EXPECT_EQ(names(places),
        (QStringList {"iCloud Drive", "Box", "Dropbox", "Google Drive (Work)", "OneDrive",
            "OneDrive (Company-Shared)", "OneDrive (Personal)"}));
    EXPECT_EQ(places[1].folder, storage + "/Box-Team");
    // Copies for this service go one level deeper. The path is composed without asking the disk,
    // as the test makes no such subfolder.
    EXPECT_EQ(places[3].folder, storage + "/GoogleDrive-Work/My Drive");

    // Folders that do not exist give an empty list, not an error, and the fixed first entry
    // disappears too.
    EXPECT_EQ(names(CloudDrive::all(dir.filePath("missing"), dir.filePath("missing too"))),
        QStringList {});
}

// Only what exists here: no mail or Bluetooth item without their programs, and no download
// items for cloud clients that have nothing to download on Linux, whatever places are synced.
TEST_F(ShareMenuTest, TheMenuOffersWhatExistsHere)
{
    // The menu has no parent to delete it, so the test owns it.
    std::unique_ptr<QMenu> bare(ShareMenu::make({"/a.png"}));
    EXPECT_EQ(rows(*bare),
        (QStringList {"Share this (off)", "-", "Steps Document (PDF)", "Save a copy (off)",
            "Choose a Folder…"}));

    // Set before the second menu is made, as the items depend on whether a program path is
    // returned.
    ShareMenu::desktop().mailProgram = [] { return QStringLiteral("/usr/bin/xdg-email"); };
    ShareMenu::desktop().bluetoothProgram
        = [] { return QStringLiteral("/usr/bin/bluetooth-sendto"); };
    const QStringList files = {"/v/one.mp4", "/v/two; rm -rf ~.png", "/v/three.mp4"};
    std::unique_ptr<QMenu> full(
        ShareMenu::make(files, nullptr, std::vector<CloudDrive> {{"Dropbox", "/d"}}));
    // One picture among two videos is enough to keep the steps document enabled. The comparison
    // stops after seven rows, so what follows the cloud places is not checked here.
    EXPECT_EQ(rows(*full).mid(0, 7),
        (QStringList {"Share all 3 (off)", "Mail", "Bluetooth", "-", "Steps Document (PDF)",
            "Save a copy (off)", "Dropbox"}));
    // Each item starts its program once for all three files. Mail needs its flag repeated before
    // each file, Bluetooth takes the bare paths.
    find(*full, "Mail")->trigger();
    find(*full, "Bluetooth")->trigger();
    // Each file is one argument, never a shell string.
    EXPECT_EQ(started,
        (QStringList {"/usr/bin/xdg-email --attach|/v/one.mp4|--attach|/v/two; rm -rf ~.png|"
                      "--attach|/v/three.mp4",
            "/usr/bin/bluetooth-sendto /v/one.mp4|/v/two; rm -rf ~.png|/v/three.mp4"}));

    // With nothing but videos the item stays in the menu but is disabled.
    std::unique_ptr<QMenu> videos(ShareMenu::make({"/v/one.mp4", "/v/two.mp4"}));
    EXPECT_FALSE(find(*videos, "Steps Document (PDF)")->isEnabled());
}

TEST_F(ShareMenuTest, ASlowListingLeavesOutWhatItCannotKnow)
{
    ShareMenu::desktop().drives = [] { return std::optional<std::vector<CloudDrive>> {}; };
    // An unknown answer leads to the same rows as an empty list, so the menu can be made without
    // waiting for the folders.
    std::unique_ptr<QMenu> menu(ShareMenu::make({"/a.png"}));
    EXPECT_EQ(rows(*menu),
        (QStringList {"Share this (off)", "-", "Steps Document (PDF)", "Save a copy (off)",
            "Choose a Folder…"}));
}

TEST_F(ShareMenuTest, CopiesNeverOverwriteAndTakeTheNextFreeNumber)
{
    const QString place = dir.filePath("Drive");
    const QString target = place + "/Ombrel Capture";
    // Fills the names up to 3 for a file with a suffix and up to 2 for one without. The next
    // copies must become "shot 4.png", with the number before the suffix, and "notes 3".
    for (const char* taken : {"shot.png", "shot 2.png", "shot 3.png", "notes", "notes 2"})
        touch(target + "/" + taken, "old");
    touch(dir.filePath("in/shot.png"), "new");
    touch(dir.filePath("in/notes"), "text");

    saveAndWait({dir.filePath("in/shot.png"), dir.filePath("in/notes")}, {"My Drive", place});
    QFile copy(target + "/shot 4.png");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The contents tell the files apart: "new" must be in the numbered copy, while the file that
    // was there first still says "old".
    EXPECT_EQ(copy.readAll(), "new");
    EXPECT_TRUE(QFile::exists(target + "/notes 3"));
    QFile first(target + "/shot.png");
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "old");
    EXPECT_EQ(toasts, (QStringList {"Saving to My Drive", "Saved 2 to My Drive"}));
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(ShareMenuTest, AFailedCopyKeepsTheEarlierOnesAndWarns)
{
    const QString place = dir.filePath("Drive");
    touch(dir.filePath("in/a.png"));
    touch(dir.filePath("in/c.png"));
    // The second file was never created, so copying stops there. The first copy stays, the third
    // is not tried, and the callback still runs, or this wait would time out.
    saveAndWait({dir.filePath("in/a.png"), dir.filePath("in/gone.png"), dir.filePath("in/c.png")},
        {"Dropbox", place});
    EXPECT_TRUE(QFile::exists(place + "/Ombrel Capture/a.png"));
    EXPECT_FALSE(QFile::exists(place + "/Ombrel Capture/c.png"));
    // The closing toast is absent, as the warning takes its place.
    EXPECT_EQ(toasts, QStringList {"Saving to Dropbox"});
    EXPECT_EQ(warnings,
        QStringList {"Couldn't save to Dropbox. Your disk may be full, or the folder moved. Try "
                     "again, or choose another folder."});

    // A place whose folder cannot be made copies nothing.
    touch(dir.filePath("blocked"));
    warnings.clear();
    // "blocked" is a plain file, so no subfolder can be made inside it.
    saveAndWait({dir.filePath("in/a.png")}, {"Box", dir.filePath("blocked")});
    EXPECT_EQ(warnings.size(), 1);
}

TEST_F(ShareMenuTest, AChosenFolderGetsTheCopiesInItsSubfolderAndItsName)
{
    touch(dir.filePath("in/a.png"));
    chosen = dir.filePath("Exports");
    ShareMenu::desktop().drives = [] { return std::optional(std::vector<CloudDrive> {}); };
    std::unique_ptr<QMenu> menu(ShareMenu::make({dir.filePath("in/a.png")}));
    find(*menu, "Choose a Folder…")->trigger();
    // The menu offers no callback to wait for, so the second toast serves as the sign that saving
    // has ended.
    ASSERT_TRUE(ombrel::test::waitUntil([&] { return toasts.size() == 2; }));
    // The place is named after the last part of the chosen path. A single file is reported without
    // a count, unlike "Saved 2 to My Drive" above.
    EXPECT_EQ(toasts, (QStringList {"Saving to Exports", "Saved to Exports"}));
    // The test never made the chosen folder, so saving created it together with the subfolder.
    EXPECT_TRUE(QFile::exists(chosen + "/Ombrel Capture/a.png"));

    toasts.clear();
    chosen.clear(); // cancelled
    find(*menu, "Choose a Folder…")->trigger();
    // There is no event to wait for when nothing should happen, so this gives a mistaken save 50
    // ms to show a toast.
    ombrel::test::spinEventLoop(std::chrono::milliseconds(50));
    EXPECT_TRUE(toasts.isEmpty());
}
