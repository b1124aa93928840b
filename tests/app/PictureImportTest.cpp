/*
 * Checks how pictures from files and from the clipboard become images of a bounded size and one
 * pixel format, and how pictures and files are put on the clipboard. The helpers make plain
 * coloured images and write bytes into a temporary folder, so the tests need no stored samples.
 * The file and clipboard tests expect the same size cap and white background that the first two
 * tests pin down for normalising alone. The clipboard tests share the application's one clipboard,
 * so each puts its own content there before it reads anything back.
 */
#include "library/CaptureStore.h"
#include "library/Clipboard.h"
#include "platform/ImageImport.h"
#include "support/PictureFiles.h"

#include <QClipboard>
#include <QColorSpace>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// A size of 0 x 0 gives a null image, on which fill does nothing; the empty case of the size table
// relies on that.
QImage filled(int width, int height, QColor colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

// Returns the path even when the file could not be opened, so such a failure shows up in the
// caller's expectations. The file is closed on return, which flushes the bytes before anyone reads
// them.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

} // namespace

TEST(ImageImportTest, NormalisingCapsTheLongSideRoundsAndNeverEnlarges)
{
    struct Case {
        QSize in;
        QSize out; // 0 x 0: no picture
    };
    const Case cases[] = {
        {{4000, 3000}, {2400, 1800}},
        {{1200, 800}, {1200, 800}},
        {{2400, 2400}, {2400, 2400}},
        {{3000, 1001}, {2400, 801}}, // 800.8 rounds up
        {{4800, 1201}, {2400, 601}}, // 600.5: halves away from zero
        {{1, 4800}, {1, 2400}}, // 0.5 keeps one pixel
        {{10000, 1}, {2400, 1}}, // 0.24 too: a thin picture never vanishes
        {{1, 1}, {1, 1}},
        {{0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        const QImage out = ImageImport::normalized(filled(c.in.width(), c.in.height(), Qt::red));
        EXPECT_EQ(out.size(), c.out) << c.in.width() << " x " << c.in.height();
    }
    // The second argument takes the place of the usual cap: 400 x 300 held to 100 is scaled by a
    // quarter, giving 100 x 75.
    EXPECT_EQ(ImageImport::normalized(filled(400, 300, Qt::red), 100).size(), QSize(100, 75));
}

TEST(ImageImportTest, NormalisedPicturesAreEightBitSRGBOnWhite)
{
    // Transparent parts come out white, not black; half-transparent black comes out grey.
    QImage clear = filled(20, 10, Qt::transparent, QImage::Format_ARGB32);
    // Alpha 128 lets 127/255 of the white through, so black ends near 127; the tolerance below
    // leaves room for rounding.
    clear.setPixelColor(5, 5, QColor(0, 0, 0, 128));
    const QImage out = ImageImport::normalized(clear);
    // qRgb sets alpha to 255, so this demands an opaque pixel as well as a white one.
    EXPECT_EQ(out.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_NEAR(qRed(out.pixel(5, 5)), 127, 2);
    EXPECT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(out.colorSpace(), QColorSpace(QColorSpace::SRgb));

    // Sixteen bits a channel come down to eight.
    const QImage deep
        = ImageImport::normalized(filled(8, 8, QColor(10, 200, 30), QImage::Format_RGBA64));
    EXPECT_EQ(deep.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(deep.pixel(3, 3), qRgb(10, 200, 30));

    // A wide-gamut photo is brought into sRGB rather than read as if it were sRGB.
    QImage wide = filled(8, 8, QColor(60, 170, 90));
    // Setting the colour space only labels the image and leaves its numbers alone, so a pixel that
    // still reads 60, 170, 90 afterwards was never converted.
    wide.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QImage converted = ImageImport::normalized(wide);
    EXPECT_EQ(converted.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_NE(converted.pixel(3, 3), qRgb(60, 170, 90));
    EXPECT_GT(qGreen(converted.pixel(3, 3)), 160);
}

TEST(ImageImportTest, FilesAreJudgedByContentAndHugeClaimsAreNeverDecoded)
{
    using Outcome = ImageImport::Read::Outcome;
    QTemporaryDir dir;
    const QByteArray png = test::encoded(filled(30, 20, Qt::blue), "PNG");
    struct Case {
        const char* name;
        QByteArray bytes;
        Outcome outcome;
        QByteArray format;
    };
    // Several names contradict their bytes on purpose. The expected format is what the content
    // shows, and it is reported for broken and oversized pictures too; it is empty only where no
    // picture was recognised.
    const Case cases[] = {
        {"shot.png", png, Outcome::picture, "png"},
        {"photo.txt", test::encoded(filled(30, 20, Qt::blue), "JPEG"), Outcome::picture, "jpeg"},
        {"big.png", test::encoded(filled(4000, 100, Qt::blue), "PNG"), Outcome::picture, "png"},
        {"cut.png", png.left(png.size() / 2), Outcome::broken, "png"},
        // Only a header: decoding it would fail, so "too large" shows the size came first.
        {"huge.png", test::hugePngHead(), Outcome::tooLarge, "png"},
        {"tall.png", test::hugePngHead(12000, 10001), Outcome::tooLarge, "png"},
        {"notes.png", "just some words", Outcome::notAPicture, ""},
        {"drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"></svg>",
            Outcome::notAPicture, ""},
    };
    for (const Case& c : cases) {
        const ImageImport::Read read = ImageImport::readFile(writeFile(dir, c.name, c.bytes));
        EXPECT_EQ(read.outcome, c.outcome) << c.name;
        EXPECT_EQ(read.format, c.format) << c.name;
        // An image comes back exactly when the outcome is a picture, so the half of cut.png that
        // survives must not be handed on as a partial image.
        EXPECT_EQ(read.image.isNull(), c.outcome != Outcome::picture) << c.name;
    }
    // Uses files the loop above has written. The cap applies here: 4000 x 100 is scaled by 0.6 to
    // 2400 x 60.
    EXPECT_EQ(ImageImport::fromFile(dir.filePath("big.png")).size(), QSize(2400, 60));
    EXPECT_TRUE(ImageImport::fromFile(dir.filePath("huge.png")).isNull());
    EXPECT_TRUE(ImageImport::fromFile(dir.filePath("missing.png")).isNull());
}

TEST(ImageImportTest, TheClipboardGivesPictureBytesAPictureOfOursOrAPictureFile)
{
    QTemporaryDir dir;
    const QString file = writeFile(dir, "copied.jpg", test::encoded(filled(7, 5, Qt::red), "JPEG"));
    // Gives an owning pointer. In the calls below the temporary lives until the whole expression
    // ends, so the raw pointer from get() stays valid while it is read.
    auto data = [](const QString& type, const QByteArray& bytes) {
        auto mime = std::make_unique<QMimeData>();
        mime->setData(type, bytes);
        return mime;
    };

    EXPECT_EQ(ImageImport::fromClipboard(
                  data("image/png", test::encoded(filled(3000, 1500, Qt::blue), "PNG")).get())
                  .size(),
        QSize(2400, 1200));
    EXPECT_EQ(ImageImport::fromClipboard(
                  data("image/jpeg", test::encoded(filled(9, 4, Qt::blue), "JPEG")).get())
                  .size(),
        QSize(9, 4));

    // PNG is read first when an app offers several types.
    auto both = data("image/bmp", test::encoded(filled(5, 5, Qt::blue), "BMP"));
    // The two pictures differ in size, so the result tells which type was read.
    both->setData("image/png", test::encoded(filled(6, 6, Qt::blue), "PNG"));
    EXPECT_EQ(ImageImport::fromClipboard(both.get()).size(), QSize(6, 6));

    // Data claiming a huge picture is refused without decoding, whatever type it says.
    EXPECT_TRUE(ImageImport::fromClipboard(data("image/png", test::hugePngHead()).get()).isNull());

    auto ours = std::make_unique<QMimeData>();
    // This stores a QImage rather than encoded bytes. The transparent fill must still come out
    // white, which shows that this path is normalised as well.
    ours->setImageData(filled(4, 3, Qt::transparent, QImage::Format_ARGB32));
    const QImage image = ImageImport::fromClipboard(ours.get());
    EXPECT_EQ(image.size(), QSize(4, 3));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));

    auto link = std::make_unique<QMimeData>();
    link->setUrls({QUrl::fromLocalFile(file)});
    EXPECT_EQ(ImageImport::fromClipboard(link.get()).size(), QSize(7, 5));

    auto words = std::make_unique<QMimeData>();
    words->setText("a picture of a cat");
    EXPECT_TRUE(ImageImport::fromClipboard(words.get()).isNull());
}

TEST(ClipboardTest, APictureGoesOnAsPNGBytesAndReplacesWhatWasThere)
{
    // Words placed first make the hasText check below meaningful: they must be gone, not merely
    // joined by the picture.
    QGuiApplication::clipboard()->setText("earlier words");
    const QByteArray png = test::encoded(filled(8, 8, Qt::green), "PNG");
    ASSERT_TRUE(Clipboard::put(png));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // Compares the bytes themselves, so a picture that was decoded and encoded again could fail
    // even if it looked the same.
    EXPECT_EQ(data->data("image/png"), png);
    EXPECT_FALSE(data->hasText());
    EXPECT_EQ(ImageImport::fromClipboard().size(), QSize(8, 8));
}

TEST(ClipboardTest, OneFileGoesOnAsWhatItIsSeveralOrAVideoAsLinks)
{
    QTemporaryDir dir;
    const QImage image = filled(20, 10, Qt::green);
    const QByteArray jpegBytes = test::encoded(image, "JPEG");
    const QString jpeg = writeFile(dir, "photo.jpg", jpegBytes);
    const QString png = writeFile(dir, "shot.png", test::encoded(image, "PNG"));
    const QString video = writeFile(dir, "clip.MP4", "not really a film");

    ASSERT_TRUE(Clipboard::put({jpeg}));
    // The clipboard owns this object and may drop it when its content changes, so it is fetched
    // after the put and not kept for later ones.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data("image/jpeg"), jpegBytes);
    EXPECT_FALSE(data->hasFormat("image/png"));

    EXPECT_TRUE(Clipboard::mimeData({png})->hasFormat("image/png"));
    EXPECT_EQ(Clipboard::mimeData({video})->urls(), QList<QUrl> {QUrl::fromLocalFile(video)});
    // The same PNG that goes on as picture data when alone becomes a link beside a second file.
    // List equality also checks that the links keep the order given.
    EXPECT_EQ(Clipboard::mimeData({png, jpeg})->urls(),
        (QList<QUrl> {QUrl::fromLocalFile(png), QUrl::fromLocalFile(jpeg)}));
    // A file that cannot be read is not reported as copied.
    EXPECT_FALSE(Clipboard::put({dir.filePath("missing.png")}));
    // The type is spelled out because put also accepts bytes, and empty braces would not say which
    // is meant. An empty list counts as nothing copied.
    EXPECT_FALSE(Clipboard::put(QStringList()));
}
