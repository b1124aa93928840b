#include "app/AppDelegate.h"
#include "library/CaptureStore.h"
#include "library/Clipboard.h"
#include "library/MarkStore.h"
#include "platform/Defaults.h"
#include "sending/Permissions.h"
#include "support/CaptureFakes.h"
#include "support/PictureFiles.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

struct ShownAlert {
    QString title;
    QString message;
};

// The delegate with every other subsystem stood in for, a library of its own and a folder of
// files to choose from.
class OpeningPicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        CaptureStore::setFolder(dir.filePath("library"));
        QDir().mkpath(dir.filePath("library"));
        Permissions::resetWorld();
        Permissions::world().show = [this](const QString& t, const QString& m) {
            alerts.push_back({t, m});
        };
        // Whatever the user's capture style, pictures opened here start a mini panel.
        CaptureStyle::setCurrent(CaptureStyle::onScreen);
        delegate = std::make_unique<AppDelegate>(recorded.services());
    }
    void TearDown() override
    {
        delegate.reset();
        Permissions::resetWorld();
        CaptureStore::setFolder(QString());
        Defaults::standard().clear();
        QGuiApplication::clipboard()->clear();
    }

    QString file(const QString& name, QSize size, QColor colour, const char* format = "PNG")
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.filePath(name);
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(test::encoded(image, format));
        return path;
    }

    // Every picture the editors were given, first the one each was made with.
    std::vector<QImage> opened() const
    {
        std::vector<QImage> all;
        for (const auto& made : recorded.made)
            all.push_back(made.image);
        if (recorded.lastEditor) {
            for (const QImage& image : recorded.lastEditor->received)
                all.push_back(image);
        }
        return all;
    }

    QTemporaryDir dir;
    test::RecordedServices recorded;
    std::unique_ptr<AppDelegate> delegate;
    std::vector<ShownAlert> alerts;
};

} // namespace

TEST_F(OpeningPicturesTest, APastedPictureOpensAMiniPanelThenBecomesAPage)
{
    ASSERT_TRUE(Clipboard::put(test::encoded(QImage(4000, 3000, QImage::Format_RGB32), "PNG")));
    delegate->pasteImage();
    ASSERT_EQ(recorded.made.size(), 1u);
    EXPECT_EQ(recorded.made[0].style, CaptureStyle::miniPanel);
    EXPECT_EQ(recorded.made[0].image.size(), QSize(2400, 1800));
    EXPECT_FALSE(recorded.made[0].source.has_value());
    EXPECT_EQ(recorded.lastEditor->presented, 1);
    EXPECT_NE(
        std::find(recorded.log.begin(), recorded.log.end(), "recent.hide"), recorded.log.end());

    // The editor's own "Paste Image" comes back through the delegate: a new page.
    recorded.lastEditor->onPaste();
    EXPECT_EQ(recorded.made.size(), 1u);
    EXPECT_EQ(recorded.lastEditor->received.size(), 1u);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(OpeningPicturesTest, AnEmptyClipboardIsToldAndOpensNothing)
{
    QGuiApplication::clipboard()->setText("only words");
    delegate->pasteImage();
    EXPECT_TRUE(recorded.made.empty());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "No picture on the clipboard");
    EXPECT_TRUE(alerts[0].message.startsWith("Copy a picture first."));

    // So is data that claims a picture too large to read.
    QGuiApplication::clipboard()->clear();
    auto* data = new QMimeData;
    data->setData("image/png", test::hugePngHead());
    QGuiApplication::clipboard()->setMimeData(data);
    delegate->pasteImage();
    EXPECT_TRUE(recorded.made.empty());
    EXPECT_EQ(alerts.size(), 2u);
}

TEST_F(OpeningPicturesTest, ChosenFilesOpenAsPagesInTheOrderChosenAndStayWhereTheyAre)
{
    recorded.chosenFiles = {file("c.png", {30, 10}, Qt::red),
        file("a.jpg", {20, 10}, Qt::green, "JPEG"), file("b.png", {10, 10}, Qt::blue)};
    delegate->openImage();
    ASSERT_TRUE(test::waitUntil([this] { return opened().size() == 3; }));
    const std::vector<QImage> pictures = opened();
    EXPECT_EQ(recorded.made.size(), 1u);
    EXPECT_EQ(pictures[0].size(), QSize(30, 10));
    EXPECT_EQ(pictures[1].size(), QSize(20, 10));
    EXPECT_EQ(pictures[2].size(), QSize(10, 10));
    for (const QString& chosen : recorded.chosenFiles)
        EXPECT_TRUE(QFileInfo::exists(chosen)) << chosen.toStdString();
    EXPECT_TRUE(CaptureStore::all().isEmpty());

    // The editor's "Open Files…" asks again; cancelling does nothing.
    recorded.chosenFiles.clear();
    recorded.lastEditor->onChooseFiles();
    test::spinEventLoop(50ms);
    EXPECT_EQ(opened().size(), 3u);
}

TEST_F(OpeningPicturesTest, AChosenFileThatIsNoPictureIsCopiedIntoTheLibrary)
{
    const QString notes = dir.filePath("notes.pdf");
    QFile out(notes);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("%PDF-1.4\n%%EOF");
    out.close();
    recorded.chosenFiles = {notes};
    delegate->openImage();
    ASSERT_TRUE(test::waitUntil([] { return CaptureStore::all().size() == 1; }));
    EXPECT_TRUE(QFileInfo::exists(notes));
    EXPECT_TRUE(recorded.made.empty());
}

TEST_F(OpeningPicturesTest, APictureFromThePhoneOpensAndItsFileGoes)
{
    const QString received = file("upload.png", {40, 30}, Qt::red);
    delegate->bringIn({received}, false);
    ASSERT_TRUE(test::waitUntil([this] { return opened().size() == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(received); }));
    EXPECT_EQ(recorded.made[0].style, CaptureStyle::miniPanel);
}

TEST_F(OpeningPicturesTest, ALibraryPictureReopensWithItsMarks)
{
    // A picture kept by an earlier editor: the finished picture, its marks and the original.
    QImage original(300, 200, QImage::Format_ARGB32_Premultiplied);
    original.fill(QColor(20, 120, 220));
    const QString picture = dir.filePath("library/kept.png");
    ASSERT_TRUE(QImage(original).save(picture));
    Markup markup(original);
    Markup::Box box;
    box.rect = QRectF(10, 20, 50, 40);
    box.note = "Click here";
    markup.boxes.push_back(box);
    markup.comment = "Reopened";
    MarkStore::save(markup, picture);
    ASSERT_TRUE(MarkStore::load(picture).has_value());

    // Without an editor: a new one, with the marks put back on its page.
    QCoro::waitFor(delegate->reopenPicture(picture));
    ASSERT_EQ(recorded.made.size(), 1u);
    EXPECT_EQ(recorded.made[0].style, CaptureStyle::miniPanel);
    EXPECT_EQ(recorded.made[0].image.size(), QSize(300, 200));
    ASSERT_EQ(recorded.lastEditor->restored.size(), 1u);
    EXPECT_EQ(recorded.lastEditor->restored[0].picture, picture);
    EXPECT_EQ(recorded.lastEditor->restored[0].saved.comment, "Reopened");
    ASSERT_EQ(recorded.lastEditor->restored[0].saved.boxes.size(), 1u);

    // With one open: a new page first, then its marks.
    QCoro::waitFor(delegate->reopenPicture(picture));
    EXPECT_EQ(recorded.made.size(), 1u);
    ASSERT_EQ(recorded.lastEditor->restored.size(), 2u);
    EXPECT_EQ(recorded.lastEditor->restored[1].afterReceived, 1u);

    // A picture without marks opens as it is; one that cannot be read is told.
    const QString plain = file("plain.png", {50, 40}, Qt::yellow);
    QCoro::waitFor(delegate->reopenPicture(plain));
    EXPECT_EQ(recorded.lastEditor->received.size(), 2u);
    EXPECT_EQ(recorded.lastEditor->restored.size(), 2u);
    QCoro::waitFor(delegate->reopenPicture(dir.filePath("library/gone.png")));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Couldn't open that picture");
}

// A marks file far beyond what any picture holds (a huge comment, a flood of boxes) opens
// with what the editor can lay out, read off the main thread; the file stays as it was and a
// whole copy is kept.
TEST_F(OpeningPicturesTest, AHugeMarksFileOpensInPartAndStaysWhole)
{
    QImage original(300, 200, QImage::Format_ARGB32_Premultiplied);
    original.fill(QColor(20, 120, 220));
    const QString picture = dir.filePath("library/huge.png");
    ASSERT_TRUE(QImage(original).save(picture));
    Markup markup(original);
    markup.comment = QString(40 * 1024 * 1024, QChar('c'));
    Markup::Box box;
    box.rect = QRectF(10, 20, 50, 40);
    markup.boxes.assign(200'000, box);
    markup.boxes[0].note = QString(50'000, QChar('n'));
    MarkStore::save(markup, picture);
    const QString marks = MarkStore::files(picture).marks;
    QFile file(marks);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    markup = Markup(original);

    bool turnedMeanwhile = false;
    QTimer::singleShot(0, [&] { turnedMeanwhile = recorded.made.empty(); });
    QCoro::waitFor(delegate->reopenPicture(picture));
    EXPECT_TRUE(turnedMeanwhile) << "the main loop ran while the file was read";
    ASSERT_EQ(recorded.lastEditor->restored.size(), 1u);
    const MarkStore::Saved& opened = recorded.lastEditor->restored[0].saved;
    EXPECT_EQ(opened.boxes.size(), MarkStore::Opened::boxes);
    EXPECT_EQ(opened.comment.size(), MarkStore::Opened::commentLength);
    EXPECT_EQ(opened.boxes[0].note.size(), MarkStore::Opened::noteLength);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == before) << "the marks file is left as it was";
    file.close();
    const auto loaded = MarkStore::load(picture);
    ASSERT_TRUE(loaded && loaded->trimmed);
    QFile whole(loaded->wholeDocument);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    EXPECT_TRUE(whole.readAll() == before) << "all the marks are kept";
}

// Pages an earlier run could not save open again at start-up with their marks, in the order
// they were kept; one that was a library picture goes back to its file when that is still
// there, and the user is told once.
TEST_F(OpeningPicturesTest, PicturesThatCouldNotBeSavedOpenAgainAtStartUp)
{
    const QString file = this->file("library/kept.png", {40, 30}, Qt::white);
    std::vector<UnsavedPictures::Kept> kept(3);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    const QString files[] = {file, dir.filePath("library/gone.png"), QString()};
    for (size_t i = 0; i < kept.size(); ++i) {
        kept[i].image = QImage(50 + int(i), 40, QImage::Format_ARGB32_Premultiplied);
        kept[i].image.fill(colours[i]);
        kept[i].saved.comment = QStringLiteral("page %1").arg(i + 1);
        kept[i].file = files[i];
    }
    AppDelegate::Services services = recorded.services();
    services.takeUnsavedPictures = [&] { return std::exchange(kept, {}); };
    delegate = std::make_unique<AppDelegate>(services);
    delegate->applicationDidFinishLaunching();
    recorded.runDelayed();

    ASSERT_EQ(opened().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(opened()[i].pixelColor(0, 0), colours[i]) << i;
    ASSERT_EQ(recorded.lastEditor->restored.size(), 3u);
    EXPECT_EQ(recorded.lastEditor->restored[0].saved.comment, "page 1");
    EXPECT_EQ(recorded.lastEditor->restored[0].picture, file);
    EXPECT_EQ(recorded.lastEditor->restored[1].picture, "") << "its file is gone";
    EXPECT_EQ(recorded.lastEditor->restored[2].picture, "");
    EXPECT_EQ(recorded.toasts,
        std::vector<QString> {"3 pictures that couldn't be saved are open again."});
}

TEST_F(OpeningPicturesTest, ClosingLetsTheNextPictureStartANewEditor)
{
    ASSERT_TRUE(Clipboard::put(test::encoded(QImage(10, 10, QImage::Format_RGB32), "PNG")));
    delegate->pasteImage();
    ASSERT_NE(delegate->editor(), nullptr);
    recorded.lastEditor->onClose();
    EXPECT_EQ(delegate->editor(), nullptr);
    EXPECT_FALSE(delegate->cameraPulsing());
    delegate->pasteImage();
    EXPECT_EQ(recorded.made.size(), 2u);
}
