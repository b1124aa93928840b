/*
 * Checks what becomes of a file sent from outside once it is on disk: what its bytes say it is,
 * whether an editor hook or the library takes it, and what the user is told. The fixture points
 * the process-wide library at a folder inside a temporary directory and writes incoming files to a
 * sibling folder, so a moved file can be told from one left behind. Tests set the hooks they want
 * to watch, wait for the intake's task, then compare disk, library listing and messages. One test
 * goes the whole way from curl through the upload window; another watches a timer tick while a
 * large picture is read.
 */
#include "library/PhoneUploadIntake.h"
#include "library/CaptureStore.h"
#include "library/PhoneUploadWindow.h"
#include "library/Thumbnails.h"
#include "platform/ImageImport.h"
#include "support/PictureFiles.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

// One flat colour without alpha: a lossless round trip gives back the same pixels, and the encoded
// files stay small.
QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 40));
    return image;
}

// Brings a file in and waits until it is done, as the main loop would.
void bringIn(const QString& path, bool keepOriginal, const PhoneUploadIntake::Hooks& hooks)
{
    // waitFor runs an event loop until the task ends, so the hooks may refer to the caller's
    // locals.
    QCoro::waitFor(PhoneUploadIntake::bringIn(path, keepOriginal, hooks));
}

// An SVG picture that draws another local file into itself.
QByteArray svgPulling(const QString& file)
{
    // The link is written both as plain href and as xlink:href, so a renderer that follows either
    // spelling would load the file.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" height=\"30\">"
           "<image href=\""
        + file.toUtf8() + "\" xlink:href=\"" + file.toUtf8()
        + "\" width=\"40\" height=\"30\"/></svg>";
}

class IntakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The folder is only named here, not made: the first file brought in has to create it.
        CaptureStore::setFolder(dir.path() + "/library");
    }
    // The library folder is a static setting that outlives the fixture, so it is reset before
    // `dir` is deleted and the next test starts.
    void TearDown() override { CaptureStore::setFolder(QString()); }

    // Incoming files go to "in", beside the library and not inside it. A second write under the
    // same name replaces the first.
    QString write(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(dir.path() + "/in");
        const QString path = dir.path() + "/in/" + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // Goes through CaptureStore::all(), so it holds what the library lists, which can be less than
    // what lies in its folders: a .txt file moved in is on disk but missing here.
    QStringList libraryNames() const
    {
        QStringList names;
        for (const QString& path : CaptureStore::all())
            names.append(QFileInfo(path).fileName());
        return names;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(IntakeTest, RecognisesFilesByTheirContent)
{
    using Kind = PhoneUploadIntake::Kind;
    const QByteArray png = test::encoded(pattern(40, 30), "PNG");
    struct Case {
        QString name;
        QByteArray bytes;
        Kind kind;
    };
    // Names and contents disagree on purpose. JPEG bytes called notes.txt are still a picture,
    // while plain words called fake.png are a broken one. Half a PNG keeps its opening bytes but
    // can't be decoded. The SVG comes with a .png name, an .svg name and no extension, and is a
    // broken picture each time. Samples holding zero bytes pass their length, as a C string would
    // end at the first zero.
    const Case cases[] = {
        {"photo.png", png, Kind::picture},
        {"notes.txt", test::encoded(pattern(40, 30), "JPEG"), Kind::picture},
        {"fake.png", "just some words", Kind::brokenPicture},
        {"cut.png", png.left(png.size() / 2), Kind::brokenPicture},
        {"huge.png", test::hugePngHead(), Kind::brokenPicture},
        {"clip.bin",
            QByteArray("\0\0\0\x18"
                       "ftypmp42\0\0\0\0",
                16),
            Kind::video},
        {"clip.webm", QByteArray("\x1A\x45\xDF\xA3\x01\x00\x00\x00", 8), Kind::video},
        {"report.pdf", "%PDF-1.4\n%%EOF", Kind::other},
        {"empty", "", Kind::other},
        {"scan.bmp", test::encoded(pattern(40, 30), "BMP"), Kind::picture},
        {"sticker.webp", test::encoded(pattern(40, 30), "WEBP"), Kind::picture},
        {"drawing.png", svgPulling("/etc/hostname"), Kind::brokenPicture},
        {"drawing.svg", svgPulling("/etc/hostname"), Kind::brokenPicture},
        {"drawing", svgPulling("/etc/hostname"), Kind::brokenPicture},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhoneUploadIntake::recognise(write(c.name, c.bytes)).kind, c.kind)
            << c.name.toStdString();
}

TEST_F(IntakeTest, PicturesAreCappedAndDrawnOnWhite)
{
    // An alpha channel is needed here, or the transparency would be lost before the file is even
    // written.
    QImage wide(4800, 1200, QImage::Format_ARGB32);
    wide.fill(Qt::transparent);
    const auto found = PhoneUploadIntake::recognise(write("wide.png", test::encoded(wide, "PNG")));
    ASSERT_EQ(found.kind, PhoneUploadIntake::Kind::picture);
    // The longer side comes down to 2400 and the shorter one by the same factor: 4800 x 1200 is
    // halved to 2400 x 600.
    EXPECT_EQ(found.picture.size(), QSize(2400, 600));
    EXPECT_EQ(found.picture.pixel(10, 10), qRgb(255, 255, 255));
}

TEST_F(IntakeTest, PictureGoesToTheEditorAndItsFileIsRemoved)
{
    const QString path = write("a.png", test::encoded(pattern(20, 20), "PNG"));
    QImage opened;
    PhoneUploadIntake::Hooks hooks;
    // Returning true says the editor took the picture, after which the file has no further use and
    // nothing goes to the library.
    hooks.openPicture = [&](const QImage& image) {
        opened = image;
        return true;
    };
    bringIn(path, false, hooks);
    EXPECT_EQ(opened.size(), QSize(20, 20));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(libraryNames().isEmpty());

    // The same picture again with keepOriginal set: the editor still gets it, but the file must
    // stay.
    const QString kept = write("b.png", test::encoded(pattern(20, 20), "PNG"));
    bringIn(kept, true, hooks);
    EXPECT_TRUE(QFile::exists(kept));
}

TEST_F(IntakeTest, WithoutAnEditorAPictureIsKeptInTheLibrary)
{
    const QString path = write("a.png", test::encoded(pattern(20, 20), "PNG"));
    // With no hooks set, the intake has to manage without calling them, and the library is the
    // only place left for the picture.
    bringIn(path, false, {});
    EXPECT_EQ(libraryNames(), QStringList {"a.png"});
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(IntakeTest, BrokenPictureIsToldAndNothingIsLost)
{
    // Eight hex digits and a dash are the prefix the upload server puts before a name.
    const QString path = write("0A1B2C3D-holiday.jpg", "not a jpeg at all");
    QStringList told;
    PhoneUploadIntake::Hooks hooks;
    bool editorAsked = false;
    // The assignment is also the return value: had the hook been called, it would have both
    // recorded that and accepted the picture.
    hooks.openPicture = [&](const QImage&) { return editorAsked = true; };
    hooks.tell = [&](const QString& message) { told.append(message); };
    bringIn(path, false, hooks);
    EXPECT_FALSE(editorAsked);
    ASSERT_EQ(told.size(), 1);
    // The opening quote right before "holiday" shows that the prefix was dropped for the reader,
    // while the library below keeps the full name.
    EXPECT_TRUE(told.first().contains("“holiday.jpg”")) << told.first().toStdString();
    EXPECT_EQ(libraryNames(), QStringList {"0A1B2C3D-holiday.jpg"});
}

TEST_F(IntakeTest, OtherFilesAndVideosGoToTheLibrary)
{
    QStringList videos;
    PhoneUploadIntake::Hooks hooks;
    hooks.openVideo = [&](const QString& path) { videos.append(path); };

    const QString pdf = write("doc.pdf", "%PDF-1.4\n%%EOF");
    bringIn(pdf, true, hooks);
    EXPECT_TRUE(QFile::exists(pdf)) << "kept originals stay where they were";

    // The literal is split after \x18 because a hex escape takes in as many hex digits as follow,
    // and the "f" of "ftyp" is one.
    const QString clip = write("clip.mp4",
        QByteArray("\0\0\0\x18"
                   "ftypmp42\0\0\0\0",
            16));
    bringIn(clip, false, hooks);
    EXPECT_FALSE(QFile::exists(clip));

    const QStringList names = libraryNames();
    ASSERT_EQ(names.size(), 2);
    EXPECT_TRUE(names.contains("clip.mp4"));
    EXPECT_TRUE(names.contains("doc.pdf")) << names.join(", ").toStdString();
    // One call for two files: the PDF did not reach the video hook.
    ASSERT_EQ(videos.size(), 1);
    EXPECT_TRUE(videos.first().endsWith("/clip.mp4"));
}

TEST_F(IntakeTest, CurlUploadPutsThePictureInTheLibrary)
{
    const QString picture = write("picture.png", test::encoded(pattern(64, 48), "PNG"));
    // The task is dropped and not waited for, as the window's callback returns nothing; the test
    // watches the library instead.
    PhoneUploadWindow window(
        [](const QString& file) { PhoneUploadIntake::bringIn(file, false, {}); });
    // Set before begin(), so that the link names this machine's loopback address, where curl can
    // reach it.
    window.addressSource = [] { return QHostAddress(QHostAddress::LocalHost); };
    window.begin();
    ASSERT_TRUE(test::waitUntil([&] { return !window.link().isEmpty(); }));

    QProcess curl;
    curl.start(
        "curl", {"-s", "--data-binary", "@" + picture, window.link() + "/upload?name=picture.png"});
    ASSERT_TRUE(test::waitUntil([&] { return curl.state() == QProcess::NotRunning; }, 20s));
    EXPECT_EQ(curl.readAllStandardOutput(), "ok");
    // The "ok" only says that the server has the file. Moving it into the library comes
    // afterwards, hence a second wait.
    ASSERT_TRUE(test::waitUntil([&] { return !libraryNames().isEmpty(); }));
    const QStringList names = libraryNames();
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(names.first().endsWith("-picture.png"));
    const QImage stored(CaptureStore::all().first());
    EXPECT_EQ(stored.size(), QSize(64, 48));
    EXPECT_EQ(window.statusText(), "1 file received.");
    // The inbox, emptied by the move into the library, is not left behind.
    EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(window.server().inbox()); }));
    // Closed only after the inbox check, so the folder's removal can't be put down to the window
    // closing.
    window.close();
}

// Files the library would never list go in as something it lists, or the user is told
// truthfully where they are.
TEST_F(IntakeTest, EveryFileShowsInTheLibraryOrIsToldWhereItIs)
{
    const QImage picture = pattern(40, 30);
    struct Case {
        QString name;
        QByteArray bytes;
        QString libraryName; // what the library then holds
        bool listed; // shown by the library
        bool told; // a sentence about where it is
    };
    // BMP and WebP go in as PNG. PNG or JPEG bytes under a missing or wrong extension get the
    // right one, so "upload" becomes upload.jpg and photo.bin becomes photo.png. The rest keep
    // their name, are not listed, and need a message.
    const Case cases[] = {
        {"0A1B2C3D-scan.bmp", test::encoded(picture, "BMP"), "0A1B2C3D-scan.png", true, false},
        {"0A1B2C3D-sticker.webp", test::encoded(picture, "WEBP"), "0A1B2C3D-sticker.png", true,
            false},
        {"0A1B2C3D-photo.png", test::encoded(picture, "PNG"), "0A1B2C3D-photo.png", true, false},
        {"0A1B2C3D-upload", test::encoded(picture, "JPEG"), "0A1B2C3D-upload.jpg", true, false},
        {"0A1B2C3D-photo.bin", test::encoded(picture, "PNG"), "0A1B2C3D-photo.png", true, false},
        {"0A1B2C3D-notes.txt", "shopping list", "0A1B2C3D-notes.txt", false, true},
        {"0A1B2C3D-clip.mkv", QByteArray("\x1A\x45\xDF\xA3\x01\x00\x00\x00", 8),
            "0A1B2C3D-clip.mkv", false, true},
        {"0A1B2C3D-broken.webp", "RIFF....WEBPVP8 nothing", "0A1B2C3D-broken.webp", false, true},
    };
    for (const Case& c : cases) {
        // Emptied each round, as the count below expects a single file in the day's folder.
        QDir(CaptureStore::folder()).removeRecursively();
        const QString path = write(c.name, c.bytes);
        QStringList told;
        PhoneUploadIntake::Hooks hooks;
        hooks.tell = [&](const QString& message) { told.append(message); };
        bringIn(path, false, hooks);

        const QString day = CaptureStore::folder() + "/"
            + CaptureStore::dateFolderName(QDateTime::currentDateTime());
        EXPECT_TRUE(QFile::exists(day + "/" + c.libraryName)) << c.name.toStdString();
        EXPECT_FALSE(QFile::exists(path)) << c.name.toStdString();
        // Rules out a converted copy lying beside its original.
        EXPECT_EQ(QDir(day).entryList(QDir::Files).size(), 1) << c.name.toStdString();
        EXPECT_EQ(libraryNames().contains(c.libraryName), c.listed) << c.name.toStdString();
        ASSERT_EQ(told.size(), c.told ? 1 : 0) << c.name.toStdString();
        if (c.told) {
            // mid(9) skips the eight digits and the dash: "0A1B2C3D-notes.txt" is told as
            // "notes.txt".
            EXPECT_TRUE(told.first().contains(c.name.mid(9))) << told.first().toStdString();
            EXPECT_TRUE(
                told.first().contains(CaptureStore::dateFolderName(QDateTime::currentDateTime())))
                << told.first().toStdString();
            EXPECT_FALSE(told.first().contains("It's in your library"))
                << told.first().toStdString();
        }
        if (c.listed && c.libraryName.endsWith(".png")) {
            // The same pixels as the file sent (WebP is lossy: compared with its own decoding).
            const QImage stored(day + "/" + c.libraryName);
            const QImage sent = QImage::fromData(c.bytes);
            EXPECT_EQ(stored.size(), picture.size()) << c.name.toStdString();
            // QImage's comparison also looks at the format, so both sides are brought to the same
            // one first.
            EXPECT_EQ(stored.convertToFormat(QImage::Format_RGB32),
                sent.convertToFormat(QImage::Format_RGB32))
                << c.name.toStdString();
        }
    }
}

TEST_F(IntakeTest, UnwritableLibraryKeepsTheFileAndSaysWhere)
{
    // A file where the library folder should be: nothing can be made inside it.
    const QString blocked = dir.path() + "/blocked";
    QFile(blocked).open(QIODevice::WriteOnly);
    CaptureStore::setFolder(blocked);
    // Three ways into the library: a picture stored as it is, a broken one, and one that has to be
    // converted first. Without an editor hook, the good picture needs the library too.
    for (const QString& name :
        {QString("0A1B2C3D-fine.png"), QString("0A1B2C3D-cut.png"), QString("0A1B2C3D-scan.bmp")}) {
        const QByteArray png = test::encoded(pattern(20, 20), name.endsWith("bmp") ? "BMP" : "PNG");
        const QString path = write(name, name.contains("cut") ? png.left(40) : png);
        QStringList told;
        PhoneUploadIntake::Hooks hooks;
        hooks.tell = [&](const QString& message) { told.append(message); };
        bringIn(path, false, hooks);
        ASSERT_EQ(told.size(), 1) << name.toStdString();
        EXPECT_TRUE(told.first().contains("couldn't be put in your library"))
            << told.first().toStdString();
        EXPECT_FALSE(told.first().contains("It's in your library")) << told.first().toStdString();
        // The full path is told here, prefix included, since the user has to find the file where
        // it was received.
        EXPECT_TRUE(told.first().contains(path)) << told.first().toStdString();
        EXPECT_TRUE(QFile::exists(path)) << "the file stays where the message says";
        EXPECT_EQ(QDir(dir.path() + "/in").entryList(QDir::Files).filter(name.left(8)).size(), 1)
            << "no converted copy is left beside it";
        // The names share a prefix, so a file left over from this round would make the next count
        // 2.
        QFile::remove(path);
    }
}

// An SVG sent under a picture's name would draw any local file into the picture: files from
// outside are read as raster pictures only, wherever they are read.
TEST_F(IntakeTest, VectorPicturesFromOutsideAreNeverDrawn)
{
    const QString secret = dir.path() + "/secret.png";
    // The linked file does exist and is a readable picture, so a refusal can't come from a broken
    // link.
    QImage(40, 30, QImage::Format_RGB32).save(secret);
    const QString path = write("0A1B2C3D-innocent.png", svgPulling(secret));
    // The import and the thumbnails read files by themselves, so each is checked apart from the
    // intake.
    EXPECT_TRUE(ImageImport::fromFile(path).isNull());
    EXPECT_FALSE(Thumbnails::shrink(path).has_value());

    bool editorAsked = false;
    QStringList told;
    PhoneUploadIntake::Hooks hooks;
    hooks.openPicture = [&](const QImage&) { return editorAsked = true; };
    hooks.tell = [&](const QString& message) { told.append(message); };
    bringIn(path, false, hooks);
    EXPECT_FALSE(editorAsked);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains("couldn't be opened as a picture"));
}

TEST_F(IntakeTest, DecodingRunsOffTheMainThread)
{
    QImage big(5000, 5000, QImage::Format_RGB32);
    big.fill(QColor(10, 200, 90));
    const QString path = write("0A1B2C3D-big.png", test::encoded(big, "PNG"));
    // Ticks add up only while this thread's event loop runs; a picture decoded on this thread
    // would hold them back.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);

    QImage opened;
    PhoneUploadIntake::Hooks hooks;
    hooks.openPicture = [&](const QImage& image) {
        opened = image;
        return true;
    };
    // The task is kept and not waited for at once, so that `opened` can be looked at in between.
    auto task = PhoneUploadIntake::bringIn(path, false, hooks);
    EXPECT_TRUE(opened.isNull()) << "the call returns before the picture is read";
    QCoro::waitFor(std::move(task));
    EXPECT_EQ(opened.size(), QSize(2400, 2400));
    EXPECT_GT(ticks, 0) << "the main loop ran while the picture was read";
}
