/*
 * Writes step documents into temporary folders and into the library, then reads their text back
 * through the external pdftotext program, so page counts and captions are checked as a reader
 * would find them. Picture placement is checked apart from any file, as arithmetic on sizes. The
 * remaining tests cover input that must give no document and a mixed list from which just the
 * usable pictures may become pages.
 */
#include "sending/StepsPDF.h"

#include "library/CaptureStore.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ombrel;

namespace {

QImage picture(int width, int height, QColor color = QColor(40, 90, 200))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The text of each page of a PDF, as a reader gets it back.
QStringList pagesOf(const QString& path)
{
    QProcess process;
    process.start(
        QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // A pdftotext that is absent, hangs or fails gives an empty list, so the callers' page count
    // assertions fail before any page is indexed.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    // pdftotext ends each page with a form feed, so three pages split into four pieces, the last
    // one blank. Just that one piece is dropped: a blank third page would still be counted.
    QStringList pages = QString::fromUtf8(process.readAllStandardOutput()).split(QChar('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

} // namespace

TEST(StepsPDFTest, PagesReadStepIOfN)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("steps.pdf"));
    ASSERT_TRUE(StepsPDF::write({picture(2400, 1500), picture(200, 100), picture(1000, 2000)},
        QStringLiteral("Steps"), path));
    const QStringList pages = pagesOf(path);
    ASSERT_EQ(pages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Step %1 of 3").arg(i + 1)))
            << pages[i].toStdString();
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Made with Ombrel Capture")));
    }

    const QString single = dir.filePath(QStringLiteral("one.pdf"));
    ASSERT_TRUE(StepsPDF::write({picture(300, 200)}, QStringLiteral("Steps"), single));
    const QStringList one = pagesOf(single);
    ASSERT_EQ(one.size(), 1);
    EXPECT_TRUE(one[0].contains(QStringLiteral("Steps")));
    // One picture gets the title without a step number. "Steps" itself doesn't contain "Step 1",
    // so the two checks don't clash.
    EXPECT_FALSE(one[0].contains(QStringLiteral("Step 1")));
}

TEST(StepsPDFTest, PicturesFitTheAreaUnderTheHeading)
{
    struct Case {
        QSize pixels;
        QRectF expected; // top-left origin: the area is (36, 70, 770, 489)
    };
    // The tighter side sets the scale. 2400 x 1500 takes the full width: 1500 * 770 / 2400 =
    // 481.25. 1000 x 2000 takes the full height, is 244.5 wide and is centred on 36 + 770 / 2 =
    // 421. 200 x 100 is enlarged 3.85 times.
    const Case cases[] = {
        {{2400, 1500}, {36, 70, 770, 481.25}},
        {{1000, 2000}, {421 - 244.5 / 2, 70, 244.5, 489}},
        {{200, 100}, {36, 70, 770, 385}},
    };
    for (const Case& c : cases) {
        const QRectF rect = StepsPDF::pictureRect(c.pixels);
        EXPECT_NEAR(rect.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(rect.y(), c.expected.y(), 1e-9);
        EXPECT_NEAR(rect.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(rect.height(), c.expected.height(), 1e-9);
    }
    EXPECT_EQ(StepsPDF::pageSize(), QSizeF(842, 595));
}

TEST(StepsPDFTest, NothingToWriteOrNowhereToWriteIsAFailure)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.pdf"));
    EXPECT_FALSE(StepsPDF::write({}, QStringLiteral("Steps"), path));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(StepsPDF::write({picture(10, 10)}, QStringLiteral("Steps"),
        dir.filePath(QStringLiteral("missing/folder/x.pdf"))));
    // A folder holding the target's name can't be opened as a file.
    QDir().mkpath(dir.filePath(QStringLiteral("taken.pdf")));
    EXPECT_FALSE(StepsPDF::write(
        {picture(10, 10)}, QStringLiteral("Steps"), dir.filePath(QStringLiteral("taken.pdf"))));
}

TEST(StepsPDFTest, MakesTheDocumentFromPicturesOnlyIntoTheLibrary)
{
    QTemporaryDir dir;
    const QString shot = dir.filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(picture(300, 200).save(shot));
    const QString video = dir.filePath(QStringLiteral("b.mp4"));
    ASSERT_TRUE(picture(300, 200).save(video, "PNG")); // a picture in disguise is still a video
    const QString broken = dir.filePath(QStringLiteral("c.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x89PNG\r\n\x1a\n truncated");
    file.close();

    EXPECT_FALSE(StepsPDF::makeDocument({video, broken}));
    // The same picture twice counts twice, hence the two pages below.
    const auto made = StepsPDF::makeDocument({video, shot, broken, shot});
    ASSERT_TRUE(made);
    EXPECT_TRUE(QFileInfo(*made).fileName().contains(QStringLiteral("Steps_")));
    EXPECT_TRUE(made->startsWith(CaptureStore::folder()));
    EXPECT_TRUE(made->endsWith(QStringLiteral(".pdf")));
    EXPECT_TRUE(
        made->startsWith(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)));
    const QStringList pages = pagesOf(*made);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Step 2 of 2")));
}
