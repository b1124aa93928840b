#include "library/PhoneUploadIntake.h"
#include "library/CaptureStore.h"
#include "library/PhoneUploadWindow.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage pattern(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 40));
    return image;
}

quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG head that claims a huge picture, with a valid checksum so readers believe it.
QByteArray hugePngHead()
{
    QByteArray ihdr("IHDR");
    auto big = [](quint32 v) {
        const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(bytes, 4);
    };
    ihdr += big(100000) + big(100000) + QByteArray("\x08\x06\x00\x00\x00", 5);
    const quint32 crc = crc32Of(ihdr);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + big(13) + ihdr + big(crc) + QByteArray(64, '\0');
}

class IntakeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        CaptureStore::setFolder(dir.path() + "/library");
    }
    void TearDown() override { CaptureStore::setFolder(QString()); }

    QString write(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(dir.path() + "/in");
        const QString path = dir.path() + "/in/" + name;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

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
    const QByteArray png = encoded(pattern(40, 30), "PNG");
    struct Case {
        QString name;
        QByteArray bytes;
        Kind kind;
    };
    const Case cases[] = {
        {"photo.png", png, Kind::picture},
        {"notes.txt", encoded(pattern(40, 30), "JPEG"), Kind::picture},
        {"fake.png", "just some words", Kind::brokenPicture},
        {"cut.png", png.left(png.size() / 2), Kind::brokenPicture},
        {"huge.png", hugePngHead(), Kind::brokenPicture},
        {"clip.bin",
            QByteArray("\0\0\0\x18"
                       "ftypmp42\0\0\0\0",
                16),
            Kind::video},
        {"clip.webm", QByteArray("\x1A\x45\xDF\xA3\x01\x00\x00\x00", 8), Kind::video},
        {"report.pdf", "%PDF-1.4\n%%EOF", Kind::other},
        {"empty", "", Kind::other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhoneUploadIntake::recognise(write(c.name, c.bytes)).kind, c.kind)
            << c.name.toStdString();
}

TEST_F(IntakeTest, PicturesAreCappedAndDrawnOnWhite)
{
    QImage wide(4800, 1200, QImage::Format_ARGB32);
    wide.fill(Qt::transparent);
    const auto found = PhoneUploadIntake::recognise(write("wide.png", encoded(wide, "PNG")));
    ASSERT_EQ(found.kind, PhoneUploadIntake::Kind::picture);
    EXPECT_EQ(found.picture.size(), QSize(2400, 600));
    EXPECT_EQ(found.picture.pixel(10, 10), qRgb(255, 255, 255));
}

TEST_F(IntakeTest, PictureGoesToTheEditorAndItsFileIsRemoved)
{
    const QString path = write("a.png", encoded(pattern(20, 20), "PNG"));
    QImage opened;
    PhoneUploadIntake::Hooks hooks;
    hooks.openPicture = [&](const QImage& image) {
        opened = image;
        return true;
    };
    PhoneUploadIntake::bringIn(path, false, hooks);
    EXPECT_EQ(opened.size(), QSize(20, 20));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(libraryNames().isEmpty());

    const QString kept = write("b.png", encoded(pattern(20, 20), "PNG"));
    PhoneUploadIntake::bringIn(kept, true, hooks);
    EXPECT_TRUE(QFile::exists(kept));
}

TEST_F(IntakeTest, WithoutAnEditorAPictureIsKeptInTheLibrary)
{
    const QString path = write("a.png", encoded(pattern(20, 20), "PNG"));
    PhoneUploadIntake::bringIn(path, false, {});
    EXPECT_EQ(libraryNames(), QStringList {"a.png"});
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(IntakeTest, BrokenPictureIsToldAndNothingIsLost)
{
    const QString path = write("0A1B2C3D-holiday.jpg", "not a jpeg at all");
    QStringList told;
    PhoneUploadIntake::Hooks hooks;
    bool editorAsked = false;
    hooks.openPicture = [&](const QImage&) { return editorAsked = true; };
    hooks.tell = [&](const QString& message) { told.append(message); };
    PhoneUploadIntake::bringIn(path, false, hooks);
    EXPECT_FALSE(editorAsked);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains("“holiday.jpg”")) << told.first().toStdString();
    EXPECT_EQ(libraryNames(), QStringList {"0A1B2C3D-holiday.jpg"});
}

TEST_F(IntakeTest, OtherFilesAndVideosGoToTheLibrary)
{
    QStringList videos;
    PhoneUploadIntake::Hooks hooks;
    hooks.openVideo = [&](const QString& path) { videos.append(path); };

    const QString pdf = write("doc.pdf", "%PDF-1.4\n%%EOF");
    PhoneUploadIntake::bringIn(pdf, true, hooks);
    EXPECT_TRUE(QFile::exists(pdf)) << "kept originals stay where they were";

    const QString clip = write("clip.mp4",
        QByteArray("\0\0\0\x18"
                   "ftypmp42\0\0\0\0",
            16));
    PhoneUploadIntake::bringIn(clip, false, hooks);
    EXPECT_FALSE(QFile::exists(clip));

    const QStringList names = libraryNames();
    ASSERT_EQ(names.size(), 2);
    EXPECT_TRUE(names.contains("clip.mp4"));
    EXPECT_EQ(names.filter(QRegularExpression("^[0-9A-F-]{36}-doc\\.pdf$")).size(), 1)
        << names.join(", ").toStdString();
    ASSERT_EQ(videos.size(), 1);
    EXPECT_TRUE(videos.first().endsWith("/clip.mp4"));
}

TEST_F(IntakeTest, CurlUploadPutsThePictureInTheLibrary)
{
    const QString picture = write("picture.png", encoded(pattern(64, 48), "PNG"));
    PhoneUploadWindow window(
        [](const QString& file) { PhoneUploadIntake::bringIn(file, false, {}); });
    window.addressSource = [] { return QHostAddress(QHostAddress::LocalHost); };
    window.begin();
    ASSERT_TRUE(test::waitUntil([&] { return !window.link().isEmpty(); }));

    QProcess curl;
    curl.start(
        "curl", {"-s", "--data-binary", "@" + picture, window.link() + "/upload?name=picture.png"});
    ASSERT_TRUE(test::waitUntil([&] { return curl.state() == QProcess::NotRunning; }, 20s));
    EXPECT_EQ(curl.readAllStandardOutput(), "ok");
    ASSERT_TRUE(test::waitUntil([&] { return !libraryNames().isEmpty(); }));
    const QStringList names = libraryNames();
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(names.first().endsWith("-picture.png"));
    const QImage stored(CaptureStore::all().first());
    EXPECT_EQ(stored.size(), QSize(64, 48));
    EXPECT_EQ(window.statusText(), "1 file received.");
    window.close();
}
