/*
 * Exercises the capture library on real files: naming, adopting, sorting into day folders,
 * listing, searching, trashing, restoring and saving. The fixture points the store at a folder
 * inside a fresh temporary directory and counts its change notices, so a test can check both the
 * files and whether a change was announced. The search tests write pictures and their marks with
 * chosen modification times, because matching and reuse depend on these. The store, its promised
 * names and the search index are shared by the whole process, so tests reset the parts they rely
 * on before looking at results.
 */
#include "library/CaptureStore.h"
#include "library/LibrarySearchIndex.h"
#include "library/MarkStore.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "support/LibraryTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

using namespace ombrel;

namespace {

// Gathers the searchable words of a marks record into one string: the comment, link addresses, box
// notes and elements, then drawing texts. A record with the comment "checkout", a box noted
// "Invoice Total" on "Button Pay" and a drawing "arrowtext" gives "checkout Invoice Total Button
// Pay arrowtext". Absent fields and broken JSON add only empty text, and a file that cannot be
// opened gives none.
QString readMarksWords(const QString& marksFile)
{
    QFile file(marksFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    QStringList words {saved["comment"].toString()};
    for (const QJsonValue& link : saved["links"].toArray())
        words << link["url"].toString();
    for (const QJsonValue& box : saved["boxes"].toArray())
        words << box["note"].toString() << box["element"].toString();
    for (const QJsonValue& drawing : saved["drawings"].toArray())
        words << drawing["text"].toString();
    return words.join(' ');
}

class CaptureStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The root is only named here, not created, so tests also cover the store making its own
        // folders.
        root = dir.path() + "/Ombrel Capture";
        CaptureStore::setFolder(root);
        // Promised names are kept by the store and not by the fixture, so they would otherwise
        // carry over from the test before.
        CaptureStore::forgetPromisedNamesForTesting();
        // The marks store's own reading is tested with it; here a plain reader of the same
        // record keeps these tests about searching.
        LibrarySearchIndex::shared().setWordsReader(&readMarksWords);
        // Observing starts after the folder is set, so the count begins at zero for the test's own
        // actions.
        Notifications::observe(
            CaptureStore::didChange, &owner, [this](const Notice&) { ++notices; });
    }
    // An empty folder sends the store back to its default place, so it does not keep pointing into
    // the directory about to be removed.
    void TearDown() override { CaptureStore::setFolder({}); }

    // Writes a file under the root with the given modification time.
    QString put(const QString& relative, const QDateTime& modified = QDateTime::currentDateTime(),
        const QByteArray& data = "x")
    {
        const QString path = root + "/" + relative;
        test::writeLibraryFile(path, modified, data);
        return path;
    }

    QTemporaryDir dir;
    QString root;
    // Stands as the observer's context object when registering for notices.
    QObject owner;
    int notices = 0;
};

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

// Three names asked for within one minute must be V1, V2 and V3, though no file is written for
// them. The promise alone keeps a number taken.
TEST_F(CaptureStoreTest, NamesCarryKindMinuteAndLowestVersionNeverHandedOutTwice)
{
    // Retry when the minute turns over between the calls.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A retry must start again at V1; promises of the abandoned round could otherwise push the
        // numbers up.
        CaptureStore::forgetPromisedNamesForTesting();
        const QDateTime now = QDateTime::currentDateTime();
        const QString first = CaptureStore::newFileURL(false);
        const QString second = CaptureStore::newFileURL(false);
        QFile::remove(first); // never written: it stays promised all the same
        const QString third = CaptureStore::newFileURL(false);
        const QString base = CaptureStore::baseName(CaptureStore::FileKind::image, now);
        // The base was taken from a time before the three calls. If it still equals the base of
        // the time after them, all three fell in the same minute and the expected names hold; if
        // not, the round is thrown away.
        if (base
            != CaptureStore::baseName(CaptureStore::FileKind::image, QDateTime::currentDateTime()))
            continue;
        EXPECT_EQ(first, root + "/" + CaptureStore::dateFolderName(now) + "/" + base + "_V1.png");
        EXPECT_EQ(fileName(second), base + "_V2.png");
        EXPECT_EQ(fileName(third), base + "_V3.png");
        // Asking for a name creates the day folder but not the file, and posts no notice.
        EXPECT_TRUE(QFileInfo(QFileInfo(first).absolutePath()).isDir());
        EXPECT_FALSE(QFile::exists(first));
        EXPECT_EQ(notices, 0);
        return;
    }
    FAIL() << "the minute kept turning over";
}

TEST_F(CaptureStoreTest, BaseNamesAndDayFolders)
{
    // The digits are hour, minute, day, month and year: 14:07 on 5 March 2026 gives 1407 05 03
    // 2026, and the 42 seconds are dropped. Going back 14 hours lands on 00:07 of the same day,
    // which shows that the leading zeros stay.
    const QDateTime date(QDate(2026, 3, 5), QTime(14, 7, 42));
    EXPECT_EQ(CaptureStore::baseName(CaptureStore::FileKind::image, date),
        "Ombrel Capture Image_140705032026");
    EXPECT_EQ(CaptureStore::baseName(CaptureStore::FileKind::video, date.addSecs(-14 * 3600)),
        "Ombrel Capture Video_000705032026");
    EXPECT_EQ(CaptureStore::dateFolderName(date), "2026-03-05");
    EXPECT_TRUE(fileName(CaptureStore::newFileURL(true)).startsWith("Ombrel Capture Crop_"));
    EXPECT_TRUE(fileName(CaptureStore::newFileURL(true)).endsWith(".png"));
    const QString video = fileName(CaptureStore::newRecordingURL());
    EXPECT_TRUE(video.startsWith("Ombrel Capture Video_")) << video.toStdString();
    EXPECT_TRUE(video.endsWith("_V1.mp4")) << video.toStdString();
    EXPECT_EQ(CaptureStore::fileKind("Crop"), CaptureStore::FileKind::crop);
    // Kind names are matched with their case, and an unknown one gives no value instead of a
    // default.
    EXPECT_EQ(CaptureStore::fileKind("crop"), std::nullopt);
}

// The trailing version is cut off first and the lowest free number then chosen. With only V3 on
// disk the answer is V1, not V4.
TEST_F(CaptureStoreTest, NextVersionAfterAFile)
{
    const QString day = root + "/2026-03-05/";
    const QString name = "Ombrel Capture Video_140705032026";
    const QString v3 = put("2026-03-05/" + name + "_V3.mp4");
    EXPECT_EQ(CaptureStore::nextVersion(v3), day + name + "_V1.mp4");

    // Drops the promise of V1 made just above, so the next answer rests on the files alone: V1, V2
    // and V3 exist, which leaves V4.
    CaptureStore::forgetPromisedNamesForTesting();
    put("2026-03-05/" + name + "_V1.mp4");
    put("2026-03-05/" + name + "_V2.mp4");
    EXPECT_EQ(CaptureStore::nextVersion(v3), day + name + "_V4.mp4");

    const QString plain = put("2026-03-05/holiday.gif");
    // A name without a version keeps its whole stem and extension and starts at V1.
    EXPECT_EQ(CaptureStore::nextVersion(plain), day + "holiday_V1.gif");
    // Only a trailing version goes: "_V2x" is part of the name.
    const QString odd = put("2026-03-05/a_V2x.png");
    EXPECT_EQ(CaptureStore::nextVersion(odd), day + "a_V2x_V1.png");
}

// No files are written, so only the store's record of promises keeps the threads apart. The base
// is a fixed text and not the current minute, so a turn of the minute cannot restart the numbering
// halfway.
TEST_F(CaptureStoreTest, TwoThreadsAskingForNamesNeverCollide)
{
    constexpr int perThread = 300;
    QStringList fromWorker;
    QStringList fromMain;
    const QString base = "Ombrel Capture Image_000000000000";
    // QThread::create leaves the thread to the caller, hence the owning pointer. Each thread fills
    // its own list, and the lists are read only after wait(), so they need no lock.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        for (int i = 0; i < perThread; ++i)
            fromWorker << CaptureStore::nextVersion(base, "gif");
    }));
    worker->start();
    for (int i = 0; i < perThread; ++i)
        fromMain << CaptureStore::nextVersion(base, "gif");
    worker->wait();
    QSet<QString> all(fromWorker.begin(), fromWorker.end());
    all.unite(QSet<QString>(fromMain.begin(), fromMain.end()));
    // Equal names would collapse in the set, so 600 entries mean no clash. That V600 is among them
    // shows that the numbering ran up without gaps.
    EXPECT_EQ(all.size(), 2 * perThread);
    EXPECT_TRUE(all.contains(CaptureStore::folder() + "/"
        + CaptureStore::dateFolderName(QDateTime::currentDateTime()) + "/" + base + "_V600.gif"));
}

// A clash when adopting is settled with a space and a number from 2 on, unlike the "_V" form of
// the store's own names. Here "shot.png" and "shot 2.png" are taken, so the file becomes "shot
// 3.png". Its contents arrive unchanged, the source is gone and one notice is posted.
TEST_F(CaptureStoreTest, AdoptingAClashAddsTheFirstFreeNumber)
{
    const QString today = CaptureStore::dateFolderName(QDateTime::currentDateTime());
    put(today + "/shot.png", QDateTime::currentDateTime(), "old");
    put(today + "/shot 2.png", QDateTime::currentDateTime(), "old 2");
    const QString outside = dir.path() + "/elsewhere/shot.png";
    QDir().mkpath(QFileInfo(outside).absolutePath());
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("new");
    file.close();

    const auto adopted = CaptureStore::adopt(outside);
    ASSERT_TRUE(adopted);
    EXPECT_EQ(*adopted, root + "/" + today + "/shot 3.png");
    EXPECT_FALSE(QFile::exists(outside));
    QFile result(*adopted);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), "new");
    EXPECT_EQ(notices, 1);
}

// A failure shows in three ways: no path comes back, the error text is filled in, and no notice is
// posted.
TEST_F(CaptureStoreTest, AdoptingAMissingFileFailsAndPostsNothing)
{
    QString error;
    EXPECT_FALSE(CaptureStore::adopt(dir.path() + "/gone.png", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(notices, 0);
}

TEST_F(CaptureStoreTest, AdoptingFromAnotherFileSystemCopiesThenRemoves)
{
    // /dev/shm is a separate file system on most machines; the move must then copy.
    struct stat shm, home;
    // Two paths with the same device number are on one file system, where a plain rename would do
    // and the copying would go untested. The test is skipped then, as it is when the second place
    // cannot be written.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(dir.path()), &home) != 0
        || shm.st_dev == home.st_dev || !QFileInfo("/dev/shm").isWritable())
        GTEST_SKIP() << "no second writable file system";
    QTemporaryDir other("/dev/shm/ombrel-library-XXXXXX");
    const QString outside = other.path() + "/phone.jpg";
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("jpeg bytes");
    file.close();
    const QDateTime stamp(QDate(2025, 1, 2), QTime(3, 4, 5));
    // Written again through the helper to give the file an old time. A copy normally gets the time
    // of copying, so finding 2 January 2025 on the adopted file shows that the time was carried
    // over.
    test::writeLibraryFile(outside, stamp, "jpeg bytes");

    const auto adopted = CaptureStore::adopt(outside);
    ASSERT_TRUE(adopted);
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_EQ(QFileInfo(*adopted).lastModified(), stamp);
    QFile result(*adopted);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), "jpeg bytes");
}

// One file of four moves. "LOOSE.PNG" goes to the day of its modification time, its capital
// extension notwithstanding. "notes.txt" is no library kind, "clash.png" would land on an existing
// file, and "folder.png" is a directory, so these stay.
TEST_F(CaptureStoreTest, SortingMovesLooseLibraryFilesIntoTheirDays)
{
    const QDateTime march(QDate(2026, 3, 5), QTime(10, 0));
    const QDateTime april(QDate(2026, 4, 1), QTime(10, 0));
    put("LOOSE.PNG", march);
    put("notes.txt", march);
    put("clash.png", april);
    put("2026-04-01/clash.png", april, "already there");
    QDir().mkpath(root + "/folder.png");

    EXPECT_EQ(CaptureStore::sortIntoDateFolders(), 1);
    EXPECT_TRUE(QFile::exists(root + "/2026-03-05/LOOSE.PNG"));
    EXPECT_TRUE(QFile::exists(root + "/notes.txt"));
    EXPECT_TRUE(QFile::exists(root + "/clash.png"));
    EXPECT_TRUE(QFileInfo(root + "/folder.png").isDir());
    EXPECT_EQ(notices, 1);
    // A second run has only files that must stay, so it reports 0 and posts no further notice.
    EXPECT_EQ(CaptureStore::sortIntoDateFolders(), 0);
    EXPECT_EQ(notices, 1);
}

// Three files count, ordered by their times: 60 s, 30 s and 0 s after the base. The entries to be
// left out are 99 s after it, so one let through would head the list as well as change its size.
// Capital extensions and deep folders are accepted.
TEST_F(CaptureStoreTest, ListingSkipsHiddenFoldersAndOrdersNewestFirst)
{
    const QDateTime base(QDate(2026, 3, 5), QTime(10, 0));
    put("2026-03-05/old.png", base);
    put("2026-03-05/new.MP4", base.addSecs(60));
    put("deep/er/still/found.pdf", base.addSecs(30));
    put(".marks/hidden.png", base.addSecs(99));
    put(".thumbs/hidden.png", base.addSecs(99));
    put("2026-03-05/.dot.png", base.addSecs(99));
    put("2026-03-05/readme.txt", base.addSecs(99));

    const QStringList all = CaptureStore::all();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0], root + "/2026-03-05/new.MP4");
    EXPECT_EQ(all[1], root + "/deep/er/still/found.pdf");
    EXPECT_EQ(all[2], root + "/2026-03-05/old.png");
    EXPECT_EQ(CaptureStore::modified(all[2]), base);
    // A file that does not exist gets the earliest time, not an error. In the same spirit, a
    // library folder that was not created lists as empty.
    EXPECT_EQ(CaptureStore::modified(root + "/missing.png"), CaptureStore::distantPast());

    CaptureStore::setFolder(dir.path() + "/never made");
    EXPECT_TRUE(CaptureStore::all().isEmpty());
}

// Twenty files share one time, so the time cannot decide their order. Two listings must still
// agree, or pictures would swap places between refreshes.
TEST_F(CaptureStoreTest, ListingKeepsEnumerationOrderForEqualTimes)
{
    const QDateTime same(QDate(2026, 3, 5), QTime(10, 0));
    for (int i = 0; i < 20; ++i)
        put(QString("2026-03-05/%1.png").arg(i), same);
    const QStringList first = CaptureStore::all();
    EXPECT_EQ(first.size(), 20);
    EXPECT_EQ(CaptureStore::all(), first);
}

// The limit is midnight at the start of the day that many days back. Seven days before 11 March is
// 4 March at 00:00: the file of exactly that moment is kept, the one of 23:59 the evening before
// is older. The hour of the call, 15:00, plays no part.
TEST_F(CaptureStoreTest, OlderCountsWholeCalendarDays)
{
    const QDateTime now(QDate(2026, 3, 11), QTime(15, 0)); // a Wednesday afternoon
    const QString weekAgoMidnight = put("a/cut.png", QDateTime(QDate(2026, 3, 4), QTime(0, 0)));
    const QString justBefore = put("a/before.png", QDateTime(QDate(2026, 3, 3), QTime(23, 59)));
    const QString recent = put("a/recent.png", now.addSecs(-3600));
    Q_UNUSED(weekAgoMidnight);
    Q_UNUSED(recent);
    EXPECT_EQ(CaptureStore::older(7, now), QStringList {justBefore});
    // With 0 days the limit is midnight today, so both March 3 and March 4 files count while the
    // one from 14:00 today does not.
    EXPECT_EQ(CaptureStore::older(0, now).size(), 2);
}

TEST_F(CaptureStoreTest, SearchMatchesNamesKindsDaysDatesAndMarks)
{
    // A fixed clock on Friday 6 March 2026 gives the day words a known meaning: "yesterday" is
    // Thursday the 5th.
    const QDateTime now(QDate(2026, 3, 6), QTime(12, 0));
    const QString picture = put("2026-03-05/Ombrel Capture Image_140705032026_V1.png",
        QDateTime(QDate(2026, 3, 5), QTime(14, 7)));
    const QString crop = put("2026-03-05/Ombrel Capture Crop_140705032026_V1.png",
        QDateTime(QDate(2026, 3, 5), QTime(14, 8)));
    const QString video = put("2026-02-01/Ombrel Capture Video_100001022026_V1.MP4",
        QDateTime(QDate(2026, 2, 1), QTime(10, 0)));
    // The marks mirror the picture's day folder and base name below ".marks", with the extension
    // json. That path is what ties these words to the first picture.
    put(".marks/2026-03-05/Ombrel Capture Image_140705032026_V1.json", now,
        R"({"boxes":[{"note":"Invoice Total","element":"Button Pay"}],"comment":"checkout",
            "drawings":[{"text":"arrowtext"}],"links":[{"url":"https://shop.example"}]})");
    const QStringList everything = CaptureStore::all();

    // Words may come in any order and case, but one file must match them all. "TOTAL invoice"
    // finds the picture, while "invoice video" finds nothing, since the first word fits only the
    // picture and the second only the video. A query of blanks does not filter. "screenshot"
    // covers images and crops, "recording" covers videos.
    struct Case {
        const char* query;
        QStringList expected;
    } cases[] = {
        {"", everything},
        {"   ", everything},
        {"TOTAL invoice", {picture}},
        {"button pay", {picture}},
        {"arrowtext shop.example checkout", {picture}},
        {"video", {video}},
        {"recording", {video}},
        {"crop", {crop}},
        {"screenshot", {crop, picture}},
        {"yesterday", {crop, picture}},
        {"thursday march", {crop, picture}},
        {"05/03/2026", {crop, picture}},
        {"sun 1 feb", {video}},
        {"Image_1407", {picture}},
        {"invoice video", {}},
    };
    for (const Case& test : cases) {
        QStringList found = CaptureStore::search(test.query, std::nullopt, now);
        QStringList expected = test.expected;
        // Both sides are sorted because this loop is about which files match; the order is checked
        // separately below.
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << "query: " << test.query;
    }
    // A given list is filtered in its own order and never widened.
    EXPECT_EQ(CaptureStore::search("screenshot", QStringList {picture, video, crop}, now),
        (QStringList {picture, crop}));
    // A blank query returns the given list, not the whole library.
    EXPECT_EQ(CaptureStore::search(" ", QStringList {video}, now), QStringList {video});
}

TEST_F(CaptureStoreTest, ALargeLibraryIsSearchedInPiecesAndKeepsItsOrder)
{
    // More files than one thread takes at a time: the pieces run on several threads and every
    // match comes back once, in the given order.
    const QDateTime now(QDate(2026, 3, 6), QTime(12, 0));
    QStringList pictures;
    QStringList expected;
    // Each third picture gets marks, from 0 to 2598, which makes 867, and the last one, 2599,
    // makes 868. Marking the very last picture shows a final piece that is cut short or dropped.
    for (int i = 0; i < 2600; ++i) {
        const QString name = QStringLiteral("Ombrel Capture Image_%1_V1").arg(i, 6, 10, QChar('0'));
        pictures << put("2026-03-05/" + name + ".png", now.addSecs(-i));
        if (i % 3 == 0 || i == 2599) {
            put(".marks/2026-03-05/" + name + ".json", now, R"({"comment":"needle"})");
            expected << pictures.last();
        }
    }
    LibrarySearchIndex::shared().clear();
    EXPECT_EQ(CaptureStore::search("needle", pictures, now), expected);
    // Turning the list round shows that results follow the order given and not the files' times.
    std::reverse(pictures.begin(), pictures.end());
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(CaptureStore::search("needle", pictures, now), expected);
}

// A marks file is known by its time and size together. The steps change one of them while keeping
// the other, so each alone must be enough to cause a new reading.
TEST_F(CaptureStoreTest, SearchReadsAMarksFileAgainOnlyWhenItChanged)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString picture = put("day/pic.png", now.addSecs(-60));
    const QString marks = put(".marks/day/pic.json", now.addSecs(-60), R"({"comment":"alpha"})");
    LibrarySearchIndex::shared().clear();

    EXPECT_EQ(CaptureStore::search("alpha", std::nullopt, now), QStringList {picture});
    EXPECT_EQ(CaptureStore::search("alp", std::nullopt, now), QStringList {picture});
    // The second query was another word, yet the count stays at 1: the words are kept, not the
    // result of a query. "alp" also shows that part of a word is enough.
    EXPECT_EQ(LibrarySearchIndex::shared().marksReads(), 1);

    // Same time, other size: read again.
    put(".marks/day/pic.json", now.addSecs(-60), R"({"comment":"bravo!"})");
    // The new record is one byte longer, 20 against 19, with the same time. The old word must be
    // gone as well as the new one found.
    EXPECT_EQ(CaptureStore::search("alpha", std::nullopt, now), QStringList {});
    EXPECT_EQ(CaptureStore::search("bravo", std::nullopt, now), QStringList {picture});
    EXPECT_EQ(LibrarySearchIndex::shared().marksReads(), 2);

    // Same size, other time: read again.
    put(".marks/day/pic.json", now.addSecs(-30), R"({"comment":"charl!"})");
    EXPECT_EQ(CaptureStore::search("charl", std::nullopt, now), QStringList {picture});

    // With the marks gone, the words kept from them must no longer match either.
    QFile::remove(marks);
    EXPECT_EQ(CaptureStore::search("charl", std::nullopt, now), QStringList {});
}

// Pictures of one name in two day folders are found by their own marks; older marks named by
// the base name alone are found for the picture they were written with only.
TEST_F(CaptureStoreTest, SearchFindsEachPictureByItsOwnMarks)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString first = put("2026-03-04/pic.png", now.addDays(-2));
    const QString second = put("2026-03-05/pic.png", now.addDays(-1));
    put(".marks/2026-03-05/pic.json", now.addDays(-1), R"({"comment":"second"})");
    // These marks are one second younger than the first picture and almost a day older than the
    // second, which has marks of its own.
    put(".marks/pic.json", now.addDays(-2).addSecs(1), R"({"comment":"older"})");
    LibrarySearchIndex::shared().clear();
    EXPECT_EQ(CaptureStore::search("second", std::nullopt, now), QStringList {second});
    EXPECT_EQ(CaptureStore::search("older", std::nullopt, now), QStringList {first});
}

// The program's own marks of two pictures of one name in two day folders, copied without
// their times, read by the search's own reader: each picture is found by its own words only,
// wherever it stands in a listing that goes back and forth between the folders.
TEST_F(CaptureStoreTest, SearchReadsTheProgramsOwnMarksOfPicturesOfOneName)
{
    // An empty reader replaces the plain one set by the fixture, so the records are read the way
    // the program does it.
    LibrarySearchIndex::shared().setWordsReader({});
    const QDateTime copied = QDateTime::currentDateTime().addDays(-1);
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    struct Picture {
        QString path;
        QString words;
    };
    // The folders alternate on purpose, so a search that carries something over from the folder
    // before would mix up the notes. The last picture has no words and therefore gets no marks.
    const Picture pictures[]
        = {{"2026-03-04/pic.png", "firstnote"}, {"2026-03-05/pic.png", "secondnote"},
            {"2026-03-04/alone.png", "alonenote"}, {"2026-03-05/plain.png", ""}};
    std::vector<CaptureStore::Item> listing;
    for (const Picture& picture : pictures) {
        const QString path = put(picture.path, copied);
        if (!picture.words.isEmpty()) {
            Markup markup(image, QImage());
            markup.comment = picture.words;
            ASSERT_TRUE(MarkStore::save(markup, path)) << picture.path.toStdString();
        }
        listing.push_back({path, copied});
    }
    // Makes sure both storage forms are in play: the first "pic.png" has its marks under the bare
    // base name, and the second, finding that name in use, has its marks under the day folder.
    ASSERT_TRUE(QFileInfo(root + "/.marks/pic.json").isFile());
    ASSERT_TRUE(QFileInfo(root + "/.marks/2026-03-05/pic.json").isFile());
    QDirIterator marks(root + "/.marks", {"*.json"}, QDir::Files, QDirIterator::Subdirectories);
    while (marks.hasNext()) {
        QFile file(marks.next());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // All marks get one time, 20 s before the pictures, so times cannot tell whose marks they
        // are.
        ASSERT_TRUE(file.setFileTime(copied.addSecs(-20), QFileDevice::FileModificationTime));
    }
    LibrarySearchIndex::shared().clear();

    for (const Picture& picture : pictures) {
        if (picture.words.isEmpty())
            continue;
        const std::vector<CaptureStore::Item> found
            = CaptureStore::search(picture.words, listing, copied);
        ASSERT_EQ(found.size(), 1u) << picture.words.toStdString();
        EXPECT_EQ(found.front().path, root + "/" + picture.path);
    }
    // "note" is part of all three marked texts, but the list holds only the picture without marks.
    // It must not pick up words from its neighbours.
    EXPECT_TRUE(CaptureStore::search("note", {listing.back()}, copied).empty());
}

// A library copied or restored without the files' times: marks under the base name, whether
// from an older release, another program or this one, and marks under the day folder from one
// release, are all found for their pictures, 20 s or a day apart from them. Marks naming
// another picture of the name are that one's until it is gone.
TEST_F(CaptureStoreTest, SearchFindsMarksCopiedWithoutTheirTimes)
{
    // Four situations with one word each: marks 20 s older than their picture, marks 20 s younger
    // that name it, marks in a day folder a whole day younger, and marks naming one of two
    // pictures of the same name.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime copied = now.addDays(-1);
    const QString older = put("2026-03-04/older.png", copied);
    put(".marks/older.json", copied.addSecs(-20), R"({"comment":"alpha"})");
    const QString named = put("2026-03-04/named.png", copied);
    put(".marks/named.json", copied.addSecs(20),
        R"({"comment":"bravo","picture":"2026-03-04/named.png"})");
    const QString dayForm = put("2026-03-05/day.png", copied);
    put(".marks/2026-03-05/day.json", copied.addDays(1), R"({"comment":"charlie"})");
    const QString first = put("2026-03-04/pic.png", copied);
    const QString second = put("2026-03-05/pic.png", copied);
    put(".marks/pic.json", copied.addSecs(-20),
        R"({"comment":"delta","picture":"2026-03-04/pic.png"})");
    LibrarySearchIndex::shared().clear();

    EXPECT_EQ(CaptureStore::search("alpha", std::nullopt, now), QStringList {older});
    EXPECT_EQ(CaptureStore::search("bravo", std::nullopt, now), QStringList {named});
    EXPECT_EQ(CaptureStore::search("charlie", std::nullopt, now), QStringList {dayForm});
    EXPECT_EQ(CaptureStore::search("delta", std::nullopt, now), QStringList {first});

    // The first one gone, its marks serve the picture of its name that is left.
    ASSERT_TRUE(QFile::remove(first));
    // The index may keep what it saw during a round, so the removal is followed by a new round
    // before searching again. "delta" then moves to the remaining picture.
    LibrarySearchIndex::shared().startRound();
    EXPECT_EQ(CaptureStore::search("delta", std::nullopt, now), QStringList {second});
}

// Keystrokes of one round reuse what the last search saw, but never past a change: a picture
// written again is seen with its new day, and marks changed show once a new round begins.
TEST_F(CaptureStoreTest, KeystrokesOfARoundSeeAPictureWrittenAgainAndANewRoundsMarks)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString picture = put("2026-03-04/pic.png", now.addDays(-3));
    put(".marks/pic.json", now.addDays(-3), R"({"comment":"alpha"})");
    LibrarySearchIndex::shared().clear();
    const auto paths = [](const std::vector<CaptureStore::Item>& items) {
        QStringList found;
        for (const CaptureStore::Item& item : items)
            found << item.path;
        return found;
    };
    const std::vector<CaptureStore::Item> before = CaptureStore::listing();
    EXPECT_EQ(paths(CaptureStore::search("alpha", before, now, true)), QStringList {picture});
    // This search comes before the picture changes, so the index has met it with its old day. The
    // check after the rewrite would mean little without it.
    EXPECT_EQ(paths(CaptureStore::search("today", before, now, true)), QStringList {});

    put("2026-03-04/pic.png", now);
    // No new round is started here. The fresh listing carries the picture's new time, and that
    // alone must be enough for "today" to match.
    const std::vector<CaptureStore::Item> after = CaptureStore::listing();
    EXPECT_EQ(paths(CaptureStore::search("today", after, now, true)), QStringList {picture});

    put(".marks/pic.json", now, R"({"comment":"bravo"})");
    // A listing says nothing about marks, so a changed marks file needs a new round to be noticed.
    // The old word must stop matching at the same time.
    LibrarySearchIndex::shared().startRound();
    EXPECT_EQ(paths(CaptureStore::search("bravo", after, now, true)), QStringList {picture});
    EXPECT_EQ(paths(CaptureStore::search("alpha", after, now, true)), QStringList {});
}

// The file stays as it is and only the clock moves. An hour later, at 15:07, it is still from
// today; a day later "today" fails and "yesterday" fits. The same index serves all three, so day
// words have to be worked out against the time passed in.
TEST_F(CaptureStoreTest, DayWordsFollowTheClock)
{
    const QDateTime when(QDate(2026, 3, 5), QTime(14, 7));
    const QString picture = put("d/p.png", when);
    EXPECT_EQ(
        CaptureStore::search("today", std::nullopt, when.addSecs(3600)), QStringList {picture});
    EXPECT_EQ(CaptureStore::search("today", std::nullopt, when.addDays(1)), QStringList {});
    EXPECT_EQ(
        CaptureStore::search("yesterday", std::nullopt, when.addDays(1)), QStringList {picture});
}

// Only the path is judged; none of these files exist. The extension counts in any case, but it
// needs a name before its dot: "mp4" has no dot, ".mov" is a hidden name, and in "/a.mp4/b" the
// dot belongs to the folder.
TEST_F(CaptureStoreTest, VideosAreEveryMovieKindTheLibraryLists)
{
    const struct {
        const char* path;
        bool video;
    } cases[] = {{"/a/b.mp4", true}, {"/a/b.MP4", true}, {"/a/b.Mp4", true}, {"/a/b.mov", true},
        {"/a/b.MOV", true}, {"/a/b.m4v", true}, {"/a/b.png", false}, {"/a/b.gif", false},
        {"/a/mp4", false}, {"/a/.mov", false}, {"/a.mp4/b", false}};
    for (const auto& test : cases)
        EXPECT_EQ(CaptureStore::isVideo(test.path), test.video) << test.path;
}

TEST_F(CaptureStoreTest, TrashAndRestoreRoundTripLeavesNoTrashInfo)
{
    const QString picture = put("2026-03-05/pic.png");
    const auto trashed = CaptureStore::moveToTrash(picture);
    ASSERT_TRUE(trashed);
    EXPECT_FALSE(QFile::exists(picture));
    EXPECT_TRUE(QFile::exists(*trashed));
    // A desktop trash keeps the file and its record in two sibling folders, so the record is
    // reached by going up one level and into "info". Restoring must remove it too, or the trash
    // would go on listing a file it no longer holds.
    const QString info = QFileInfo(*trashed).absolutePath() + "/../info/"
        + QFileInfo(*trashed).fileName() + ".trashinfo";
    EXPECT_TRUE(QFile::exists(info));
    EXPECT_EQ(notices, 1);

    EXPECT_TRUE(CaptureStore::restore(*trashed, picture));
    EXPECT_TRUE(QFile::exists(picture));
    EXPECT_FALSE(QFile::exists(*trashed));
    EXPECT_FALSE(QFile::exists(info));
    EXPECT_EQ(notices, 2);
}

// Another picture has taken the place by the time of the restore. The trashed file must stay in
// the trash and the newer one must keep its contents, so neither is lost.
TEST_F(CaptureStoreTest, RestoreNeverOverwritesAndFailuresPostNothing)
{
    const QString picture = put("2026-03-05/pic.png", QDateTime::currentDateTime(), "first");
    const auto trashed = CaptureStore::moveToTrash(picture);
    ASSERT_TRUE(trashed);
    put("2026-03-05/pic.png", QDateTime::currentDateTime(), "second");
    // Trashing has already posted a notice, so the count restarts here and covers only the two
    // failing restores.
    notices = 0;
    EXPECT_FALSE(CaptureStore::restore(*trashed, picture));
    EXPECT_TRUE(QFile::exists(*trashed));
    QFile kept(picture);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "second");
    EXPECT_FALSE(CaptureStore::restore(*trashed + ".gone", root + "/elsewhere.png"));
    EXPECT_EQ(notices, 0);
}

// The missing file stands between two good ones, so stopping at the first failure would leave the
// last one behind. Only paths that failed come back.
TEST_F(CaptureStoreTest, BulkTrashCarriesOnAndReportsFailures)
{
    const QString a = put("d/a.png");
    const QString b = put("d/b.png");
    const QString missing = root + "/d/missing.png";
    const QStringList failed = CaptureStore::trash({a, missing, b});
    EXPECT_EQ(failed, QStringList {missing});
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(b));
    // A batch posts one notice, however many files it holds. An empty batch posts one as well, and
    // so does a single move that fails, unlike a failed restore.
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(CaptureStore::trash({}).isEmpty());
    EXPECT_EQ(notices, 2);
    EXPECT_FALSE(CaptureStore::moveToTrash(missing));
    EXPECT_EQ(notices, 3);
}

TEST_F(CaptureStoreTest, SavePostsOnlyWhenItWrote)
{
    // Neither the root nor the day folder exists yet, so saving has to create both.
    const QString path = root + "/2026-03-05/saved.png";
    EXPECT_TRUE(CaptureStore::save("png bytes", path));
    EXPECT_EQ(notices, 1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "png bytes");

    // A plain file stands where the folder would have to be, so the path cannot be created. The
    // save fails and the count stays at 1.
    put("blocker"); // a file where a folder must go
    EXPECT_FALSE(CaptureStore::save("x", root + "/blocker/inside.png"));
    EXPECT_EQ(notices, 1);
}

TEST_F(CaptureStoreTest, DefaultFolderIsInThePicturesFolder)
{
    // Undoes the folder set by the fixture; the store then works out its place from the user's
    // pictures folder.
    CaptureStore::setFolder({});
    EXPECT_EQ(CaptureStore::folder(),
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + "/Ombrel Capture");
}
