/*
 * Checks how thumbnails are scaled, kept in memory and in the library's .thumbs folder, shared
 * between callers and tidied away, and how a movie's first frame is read. Each thumbnail test
 * starts with a fresh folder and an empty memory cache. Requests are normally worked on in the
 * background and answered later, so the tests wait for the completion; forgetting the memory cache
 * then forces the next read to come from disk or from the file itself. Modification times matter
 * throughout, because they are part of the name a thumbnail is kept under.
 */
#include "library/Thumbnails.h"
#include "library/CaptureStore.h"
#include "platform/VideoFrame.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ombrel;

namespace {

class ThumbnailsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + "/Ombrel Capture";
        CaptureStore::setFolder(root);
        // One test switches this off and the setting outlives it, so it is set again for each
        // test.
        Thumbnails::setInBackground(true);
        Thumbnails::forgetMemoryForTesting();
    }
    void TearDown() override
    {
        // Workers may still be using the library folder, so they must finish before it is changed
        // here and the temporary folder is deleted.
        Thumbnails::waitForWorkers();
        CaptureStore::setFolder({});
    }

    QString picture(const QString& relative, QSize size, QColor colour = Qt::red)
    {
        const QString path = root + "/" + relative;
        // QImage::save() does not create missing folders.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        // An ASSERT would not compile here, because it returns without a value; EXPECT records the
        // failure and carries on.
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // Asks for a thumbnail and waits for the answer.
    std::optional<QImage> made(const QString& path)
    {
        // An empty result is also a valid answer, so a separate flag is needed to tell "nothing
        // could be made" from "not answered yet".
        bool called = false;
        std::optional<QImage> result;
        Thumbnails::make(path, [&](const std::optional<QImage>& image) {
            called = true;
            result = image;
        });
        EXPECT_TRUE(test::waitUntil([&] { return called; }));
        return result;
    }

    // A folder that does not exist gives an empty list as well, so a test may ask before any
    // thumbnail has been kept.
    QStringList thumbsFolder() const
    {
        return QDir(root + "/.thumbs").entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir dir;
    QString root;
};

} // namespace

TEST_F(ThumbnailsTest, KeyNamesDayFileAndModificationTime)
{
    const QString path = root + "/2026-03-05/Ombrel Capture Image_140705032026_V1.png";
    const QDateTime when(QDate(2026, 3, 5), QTime(14, 7), Qt::UTC);
    test::writeLibraryFile(path, when);
    // The key joins the day folder, the file name without its suffix and the modification time in
    // milliseconds, so a changed file gets another key.
    EXPECT_EQ(Thumbnails::key(path),
        QString("2026-03-05-Ombrel Capture Image_140705032026_V1-%1")
            .arg(when.toMSecsSinceEpoch()));
    // A missing file still gets a key. Its time part itself begins with a hyphen, which is why
    // there are two in a row.
    EXPECT_TRUE(Thumbnails::key(root + "/day/missing.png").startsWith("day-missing--"));
}

TEST_F(ThumbnailsTest, AWideScreenshotShrinksToTheLongSideAndIsCachedOnDisk)
{
    const QString path = picture("day/wide.png", {4000, 1000});
    const auto image = made(path);
    ASSERT_TRUE(image);
    // 480 / 4000 is 0.12, and 0.12 of 1000 gives the height of 120.
    EXPECT_EQ(image->size(), QSize(480, 120));
    EXPECT_TRUE(QFile::exists(Thumbnails::cacheFile(path)));
    ASSERT_TRUE(Thumbnails::ready(path));

    // A new process finds it on disk.
    Thumbnails::forgetMemoryForTesting();
    // The memory cache is empty at this point, so only the file under .thumbs can answer without
    // making a new one.
    const auto fromDisk = Thumbnails::ready(path);
    ASSERT_TRUE(fromDisk);
    EXPECT_EQ(fromDisk->size(), QSize(480, 120));
    EXPECT_EQ(fromDisk->pixelColor(10, 10), QColor(Qt::red));
}

// A long page's thumbnail is its top, at a readable size, not the whole page squeezed into a
// thread; a tall phone screen is still shown whole.
TEST_F(ThumbnailsTest, ALongPageShowsItsTop)
{
    const QString path = root + "/day/long.png";
    QDir().mkpath(root + "/day");
    QImage page(800, 12000, QImage::Format_RGB32);
    page.fill(Qt::white);
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 800; ++x)
            page.setPixel(x, y, qRgb(30, 90, 200)); // its top is blue
    ASSERT_TRUE(page.save(path));
    const auto image = made(path);
    ASSERT_TRUE(image);
    // The width sets the scale, 480 / 800 or 0.6, and the height is cut at 480, which takes in the
    // page's top 800 rows.
    EXPECT_EQ(image->size(), QSize(480, 480));
    // Row 470 comes from about row 783 of the page, still within the blue 800. White here would
    // mean that more than the top had been squeezed in.
    EXPECT_EQ(image->pixelColor(240, 470), QColor(30, 90, 200));

    // Twice as high as wide is not long enough to be cut: 480 / 2340 turns 1170 into 240.
    const auto phone = made(picture("day/phone.png", {1170, 2340}));
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->size(), QSize(240, 480));
}

// Opening the Recent panel asks for many thumbnails at once: only the memory cache answers on
// the spot; the disk cache is read on the workers, and only a missing one is made from the file.
TEST_F(ThumbnailsTest, LoadingReadsTheDiskCacheOffTheMainThreadBeforeMakingOne)
{
    const QString path = picture("day/wide.png", {4000, 1000});
    ASSERT_TRUE(made(path));
    Thumbnails::forgetMemoryForTesting();
    EXPECT_FALSE(Thumbnails::inMemory(path)) << "the memory cache read the disk";
    // A kept thumbnail that differs from the file shows which one was read.
    QImage kept(480, 120, QImage::Format_RGB32);
    kept.fill(Qt::blue);
    // The key depends on the picture's own file, which has not changed, so this blue image is
    // found under the same name.
    ASSERT_TRUE(kept.save(Thumbnails::cacheFile(path)));

    const auto load = [](const QString& file) {
        bool called = false;
        std::optional<QImage> result;
        Thumbnails::load(file, [&](const std::optional<QImage>& image) {
            called = true;
            result = image;
        });
        EXPECT_TRUE(test::waitUntil([&] { return called; }));
        return result;
    };
    const auto fromDisk = load(path);
    ASSERT_TRUE(fromDisk);
    EXPECT_EQ(fromDisk->pixelColor(10, 10), QColor(Qt::blue));
    // What was read from disk is now kept in memory too.
    ASSERT_TRUE(Thumbnails::inMemory(path));

    // With both caches gone only the red picture itself is left, so red below proves that the
    // thumbnail was made again.
    QFile::remove(Thumbnails::cacheFile(path));
    Thumbnails::forgetMemoryForTesting();
    const auto remade = load(path);
    ASSERT_TRUE(remade);
    EXPECT_EQ(remade->pixelColor(10, 10), QColor(Qt::red));
    EXPECT_TRUE(QFile::exists(Thumbnails::cacheFile(path)));
}

TEST_F(ThumbnailsTest, SmallPicturesAreNotEnlargedAndOrientationIsApplied)
{
    const QString small = picture("day/small.png", {100, 50});
    ASSERT_TRUE(made(small));
    EXPECT_EQ(made(small)->size(), QSize(100, 50));

    // A camera picture stored on its side, with an orientation tag saying so.
    const QString turned = root + "/day/turned.jpg";
    QImage image(1000, 500, QImage::Format_RGB32);
    image.fill(Qt::white);
    QImageWriter writer(turned, "jpeg");
    // The pixels are stored 1000 wide and 500 high and only the tag says to turn them. A reader
    // that ignored it would give 480 by 240.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(image));
    const auto upright = made(turned);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->size(), QSize(240, 480));
}

TEST_F(ThumbnailsTest, RequestsWhileWorkIsUnderWayShareItAndAnswerInOrder)
{
    const QString path = picture("day/shared.png", {2000, 2000});
    std::vector<int> order;
    std::vector<qint64> images;
    // All three requests are made before the event loop turns, so the later two come while the
    // first is still unanswered. The index is captured by value because each completion must
    // remember its own.
    for (int i = 0; i < 3; ++i) {
        Thumbnails::make(path, [&, i](const std::optional<QImage>& image) {
            order.push_back(i);
            // Copies of a QImage that share their pixels have the same cache key, so equal keys
            // mean one image was handed to all three. The -1 marks an answer without an image.
            images.push_back(image ? image->cacheKey() : -1);
        });
    }
    ASSERT_TRUE(test::waitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int> {0, 1, 2}));
    // Three failures would also be equal to each other, so failure is ruled out first.
    EXPECT_NE(images[0], -1);
    EXPECT_EQ(images[1], images[0]); // one scaling, one image
    EXPECT_EQ(images[2], images[0]);
    // Allows time for a completion that is wrongly called a second time to show up.
    test::spinEventLoop(std::chrono::milliseconds(50));
    EXPECT_EQ(order.size(), 3u);
}

TEST_F(ThumbnailsTest, UnreadableFilesGiveNothingAndNoCacheFile)
{
    const QString missing = root + "/day/missing.png";
    const QString broken = root + "/day/broken.png";
    // The file starts as a PNG does but holds no picture, so it can only be turned down by trying
    // to read it.
    test::writeLibraryFile(broken, QDateTime::currentDateTime(), "\x89PNG\r\n\x1a\n truncated");
    EXPECT_FALSE(made(missing));
    EXPECT_FALSE(made(broken));
    EXPECT_FALSE(Thumbnails::ready(broken));
    // A failure leaves nothing behind in the cache folder, not even an empty file.
    EXPECT_TRUE(thumbsFolder().isEmpty());
}

TEST_F(ThumbnailsTest, AChangedFileNeedsANewThumbnailAndTidyDropsTheOld)
{
    const QString path = picture("day/changing.png", {600, 600});
    ASSERT_TRUE(made(path));
    // Taken before the file changes, because the same call gives another name afterwards.
    const QString oldCache = Thumbnails::cacheFile(path);
    QImage blue(600, 600, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(path));
    {
        // The inner block closes the file before its thumbnail is asked for. The time is moved 5
        // seconds ahead because two quick saves could otherwise share one modification time.
        QFile touch(path);
        ASSERT_TRUE(touch.open(QIODevice::ReadWrite));
        touch.setFileTime(
            QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    }
    EXPECT_FALSE(Thumbnails::ready(path));
    const auto fresh = made(path);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->pixelColor(0, 0), QColor(Qt::blue));
    // Making the new thumbnail does not remove the old one, so there are two files until tidy()
    // runs.
    EXPECT_TRUE(QFile::exists(oldCache));
    EXPECT_EQ(thumbsFolder().size(), 2);

    // The list names the pictures whose current thumbnails are kept; anything else in the folder
    // goes. The work is done by the workers, hence the wait before looking.
    Thumbnails::tidy({path});
    Thumbnails::waitForWorkers();
    EXPECT_EQ(thumbsFolder(), QStringList {QFileInfo(Thumbnails::cacheFile(path)).fileName()});
    // Tidying must also remove files whose names start with a dot, which a plain folder listing
    // would pass over.
    test::writeLibraryFile(root + "/.thumbs/.hidden", QDateTime::currentDateTime());
    Thumbnails::tidy({});
    Thumbnails::waitForWorkers();
    EXPECT_TRUE(QDir(root + "/.thumbs")
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

TEST_F(ThumbnailsTest, WithoutBackgroundTheCompletionRunsAtOnce)
{
    Thumbnails::setInBackground(false);
    const QString path = picture("day/now.png", {960, 480});
    // No event loop runs between the request and the check, so the result must be set before
    // make() returns.
    std::optional<QImage> result;
    Thumbnails::make(path, [&](const std::optional<QImage>& image) { result = image; });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), QSize(480, 240));
}

TEST(VideoFrameTest, FirstFrameIsUprightAndFitted)
{
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    ASSERT_FALSE(ffmpeg.isEmpty()) << "ffmpeg is installed by scripts/setup";
    QTemporaryDir dir;
    const QString plain = dir.path() + "/plain.mp4";
    const QString movie = dir.path() + "/turned.mp4";
    // Red frames; only the first has a blue strip along its top. The rotation tag (written
    // when copying, as a phone does) turns the picture a quarter anticlockwise for showing,
    // which puts the strip on the left, as ffmpeg's own player shows it.
    const auto run = [&](const QStringList& arguments) {
        QProcess process;
        // The -y option lets ffmpeg overwrite a file without stopping to ask.
        process.start(ffmpeg, QStringList {"-loglevel", "error", "-y"} + arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    };
    // At ten frames a second the second frame comes at 0.1 seconds, so the condition t < 0.05
    // holds for the first alone. Finding the strip therefore proves which frame was read.
    run({"-f", "lavfi", "-i", "color=c=red:s=640x360:r=10:d=1", "-vf",
        "drawbox=x=0:y=0:w=640:h=60:color=blue:t=fill:enable='lt(t,0.05)'", "-pix_fmt", "yuv420p",
        "-c:v", "libx264", plain});
    run({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", movie});

    const auto frame = VideoFrame::first(movie, 480);
    ASSERT_TRUE(frame);
    // Turned, the movie is 360 by 640, and 480 / 640 makes that 270 by 480.
    EXPECT_EQ(frame->size(), QSize(270, 480));
    // The 60 pixel strip shrinks to 45, so a point 10 pixels in from the left lies well inside it.
    const QColor left = frame->pixelColor(10, frame->height() / 2);
    const QColor right = frame->pixelColor(frame->width() - 10, frame->height() / 2);
    // Video compression shifts colours a little, so the channels are held to limits rather than to
    // exact values.
    EXPECT_GT(left.blue(), 200) << left.name().toStdString();
    EXPECT_LT(left.red(), 60);
    EXPECT_GT(right.red(), 200) << right.name().toStdString();
    const auto unturned = VideoFrame::first(plain, 480);
    ASSERT_TRUE(unturned);
    EXPECT_EQ(unturned->size(), QSize(480, 270));
    EXPECT_GT(unturned->pixelColor(240, 5).blue(), 200);

    EXPECT_FALSE(VideoFrame::first(dir.path() + "/missing.mp4", 480));
    QFile junk(dir.path() + "/junk.mp4");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The name says movie but the contents are not one, so this must give nothing, just like the
    // missing file.
    junk.write(QByteArray(4096, 'j'));
    junk.close();
    EXPECT_FALSE(VideoFrame::first(junk.fileName(), 480));
}
