#include "EditorFakes.h"

#include "editor/CapturePage.h"
#include "editor/EditorWindowController.h"
#include "editor/PageKeeper.h"
#include "library/CaptureStore.h"
#include "library/MarkStore.h"
#include "library/UnsavedPictures.h"
#include "markup/Backdrop.h"
#include "markup/canvas/CanvasView.h"
#include "platform/Defaults.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace pagekeepertest_detail {

// A library in a temporary folder that names files the way the real one does ("Image" or
// "Crop") and counts how many names it handed out.
class PageKeeperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Defaults::standard().clear();
        ASSERT_TRUE(folder.isValid());
        UnsavedPictures::takeAll(); // left by earlier tests of this process
    }
    void TearDown() override
    {
        editor.reset();
        Defaults::standard().clear();
    }

    CapturePage::Services pageServices()
    {
        return {nullptr, [this](bool cropped) {
                    ++named;
                    if (!namesUnder.isEmpty())
                        return namesUnder + QStringLiteral("/Image_%1.png").arg(named);
                    return folder.filePath(
                        QStringLiteral("%1_%2.png").arg(cropped ? "Crop" : "Image").arg(named));
                }};
    }
    std::shared_ptr<CapturePage> makePage(const QImage& image = picture())
    {
        auto page = std::make_shared<CapturePage>(image, std::nullopt, pageServices());
        return page;
    }
    static void mark(CapturePage& page, QRectF rect = {20, 20, 60, 40})
    {
        page.canvas().updateMarkup([&](Markup& markup) {
            Markup::Box box;
            box.rect = rect;
            box.note = QStringLiteral("Look here");
            markup.boxes.push_back(box);
        });
    }
    // A docked editor over the pages' library, its toasts in `toasts` ("!" after a problem).
    void openEditor(QStringList& toasts)
    {
        EditorWindowController::Services services;
        services.page = pageServices();
        services.toast = [&toasts](const QString& text, bool problem, QWidget*) {
            toasts << text + (problem ? "!" : "");
        };
        editor
            = std::make_unique<EditorWindowController>(picture(), QGuiApplication::primaryScreen(),
                CaptureStyle::miniPanel, QRect(), std::nullopt, services);
    }
    QStringList pictures() const
    {
        return QDir(folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    }
    static QImage read(const QString& path)
    {
        QImageReader reader(path);
        return reader.read().convertToFormat(QImage::Format_ARGB32);
    }

    QTemporaryDir folder;
    int named = 0;
    // When set, new names go under this path instead, so writes can be made to fail.
    QString namesUnder;
    std::unique_ptr<EditorWindowController> editor;
};

TEST_F(PageKeeperTest, ClosingWritesOnlyIncludedPagesWithMarksOrTileSheets)
{
    struct Case {
        const char* name;
        std::function<void(CapturePage& page, CapturePage& other)> set;
        QStringList written;
    };
    const std::vector<Case> cases {
        {"no mark", [](CapturePage&, CapturePage&) {}, {}},
        {"a box", [](CapturePage& page, CapturePage&) { mark(page); }, {"Image_1.png"}},
        {"a comment alone",
            [](CapturePage& page, CapturePage&) {
                page.canvas().updateMarkup([](Markup& m) { m.comment = QStringLiteral("Why?"); });
            },
            {"Image_1.png"}},
        {"a blank comment",
            [](CapturePage& page, CapturePage&) {
                page.canvas().updateMarkup([](Markup& m) { m.comment = QStringLiteral("  \n "); });
            },
            {}},
        {"a crop alone",
            [](CapturePage& page, CapturePage&) {
                page.canvas().updateMarkup([](Markup& m) { m.crop = QRectF(10, 10, 100, 80); });
            },
            {"Crop_1.png"}},
        {"an unmarked tile sheet and its excluded marked source",
            [](CapturePage& page, CapturePage& other) {
                mark(other);
                other.isIncluded = false;
                page.tilesSource = std::shared_ptr<CapturePage>(&other, [](CapturePage*) {});
            },
            {"Crop_1.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& old : pictures())
            QFile::remove(folder.filePath(old));
        named = 0;
        auto page = makePage();
        auto other = makePage();
        c.set(*page, *other);
        EXPECT_EQ(PageKeeper::keepAll({page, other}, {}), 0);
        EXPECT_EQ(pictures(), c.written);
        // The tile sheet's reference to its source must not outlive the case.
        page->tilesSource.reset();
    }
}

TEST_F(PageKeeperTest, AKeptPageIsItsFinishedPictureWithItsMarksBeside)
{
    auto page = makePage();
    mark(*page);
    page->canvas().updateMarkup([](Markup& m) { m.comment = QStringLiteral("Broken button"); });
    ASSERT_EQ(PageKeeper::keepAll({page}, {}), 0);

    ASSERT_TRUE(page->savedURL);
    const QString url = *page->savedURL;
    EXPECT_EQ(
        read(url), page->canvas().markup().flattened().convertToFormat(QImage::Format_ARGB32));
    const auto loaded = MarkStore::load(url);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->saved.boxes, page->canvas().markup().boxes);
    EXPECT_EQ(loaded->saved.comment, QStringLiteral("Broken button"));
    EXPECT_EQ(loaded->image.convertToFormat(QImage::Format_ARGB32),
        picture().convertToFormat(QImage::Format_ARGB32));

    // The backdrop frames the written picture only; the marks keep the unmarked picture.
    QImage framed(10, 10, QImage::Format_ARGB32);
    framed.fill(Qt::magenta);
    PageKeeper::Services withBackdrop {[&](const QImage&) { return std::optional(framed); }};
    ASSERT_EQ(PageKeeper::keepAll({page}, withBackdrop), 0);
    EXPECT_EQ(read(url), framed);
    EXPECT_EQ(MarkStore::load(url)->image.size(), picture().size());
    EXPECT_EQ(named, 1) << "a second close writes over the same file";

    // The editor's own services frame the picture while the backdrop is on, and only then.
    const Markup& markup = page->canvas().markup();
    const QSize plain = markup.flattened().size();
    const auto sizeOf = [&] {
        const auto png = PageKeeper::finishedPicture(markup, PageKeeper::Services::standard());
        return png ? QImage::fromData(*png, "PNG").size() : QSize();
    };
    EXPECT_EQ(sizeOf(), plain);
    Backdrop::setOn(true);
    const int pad = Backdrop::padding(plain);
    EXPECT_EQ(sizeOf(), plain + QSize(2 * pad, 2 * pad));
}

TEST_F(PageKeeperTest, AReopenedPictureGoesBackToItsOwnFileAndClearedMarksStayGone)
{
    auto first = makePage();
    mark(*first);
    ASSERT_EQ(PageKeeper::keepAll({first}, {}), 0);
    const QString url = *first->savedURL;

    // Reopening from the library: the unmarked picture with its stored marks.
    const auto loaded = MarkStore::load(url);
    ASSERT_TRUE(loaded);
    auto reopened = makePage(loaded->image);
    reopened->restore(loaded->saved, url);
    mark(*reopened, {100, 90, 40, 30});
    ASSERT_EQ(PageKeeper::keepAll({reopened}, {}), 0);
    EXPECT_EQ(named, 1) << "no new file for a reopened picture";
    EXPECT_EQ(MarkStore::load(url)->saved.boxes.size(), 2u);

    // Clearing every mark and closing rewrites the picture plain and drops the old marks, so
    // opening it again does not bring them back.
    reopened->canvas().clearMarks();
    ASSERT_FALSE(reopened->canvas().markup().hasAnnotations());
    ASSERT_EQ(PageKeeper::keepAll({reopened}, {}), 0);
    EXPECT_FALSE(MarkStore::load(url));
    EXPECT_FALSE(QFileInfo::exists(MarkStore::files(url).marks));
    EXPECT_EQ(read(url), picture().convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(pictures(), QStringList {QFileInfo(url).fileName()});

    // Now that it has no stored marks, the unmarked picture is left alone.
    EXPECT_FALSE(PageKeeper::isWorthKeeping(*reopened));
}

TEST_F(PageKeeperTest, APageThatCannotBeWrittenIsCountedAndGetsNoMarks)
{
    // A regular file where the page's folder should be: the write cannot make its folder.
    QFile blocker(folder.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    namesUnder = folder.filePath("blocked");
    auto bad = makePage();
    mark(*bad);
    auto later = makePage();
    later->savedURL = folder.filePath("Later.png");
    mark(*later);

    EXPECT_EQ(PageKeeper::keepAll({bad, later}, {}), 1);
    EXPECT_FALSE(QFileInfo::exists(MarkStore::files(*bad->savedURL).marks));
    EXPECT_TRUE(bad->savedURL->startsWith(namesUnder)) << "the new name stays remembered";
    EXPECT_TRUE(MarkStore::load(*later->savedURL)) << "the pages after it are still kept";
}

TEST_F(PageKeeperTest, ClosingTheEditorKeepsItsPagesAndTellsOfOneItCouldNotWrite)
{
    QStringList toasts;
    const auto open = [&] { openEditor(toasts); };
    bool closed = false;
    open();
    editor->onClose = [&] { closed = true; };
    mark(editor->page());
    editor->receiveCapture(picture({200, 120}), std::nullopt);
    toasts.clear();
    editor->window()->close();
    EXPECT_FALSE(editor->window()->isVisible()) << "the window goes before the pages are written";
    ASSERT_TRUE(waitUntil([&] { return closed && !PageKeeper::isWriting(); }));
    spinEventLoop(std::chrono::milliseconds(20));
    EXPECT_EQ(pictures(), QStringList {"Image_1.png"});
    EXPECT_TRUE(toasts.isEmpty());

    QFile blocker(folder.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    namesUnder = folder.filePath("blocked");
    open();
    mark(editor->page());
    editor->window()->close();
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts,
        QStringList {"Couldn't save the picture. “" + FileProblem::shown(namesUnder)
            + "” is a file, not a folder. It opens again at the next start.!"});
    EXPECT_EQ(UnsavedPictures::takeAll().size(), 1u);
}

// The library cannot take the pages: closing keeps the editor open and says why, once; closing
// again keeps the pages whole (unmarked picture and marks) for the next start, with the
// library file of a reopened picture whose marks could not be written. Where even that fails,
// the user is told so.
TEST_F(PageKeeperTest, PagesTheLibraryCannotTakeStayOpenThenAreKeptForTheNextStart)
{
    QStringList toasts;
    bool closed = false;
    const auto open = [&] {
        openEditor(toasts);
        closed = false;
        editor->onClose = [&] { closed = true; };
        toasts.clear();
    };
    // Closes, and waits for the word on how the writing went.
    const auto closeAndWait = [&](bool asked = true) {
        const qsizetype told = toasts.size();
        if (asked)
            editor->requestClose();
        else
            editor->window()->close();
        return waitUntil([&] { return closed && toasts.size() > told; });
    };
    QFile blocker(folder.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    namesUnder = folder.filePath("blocked") + "/day";

    open();
    mark(editor->page());
    editor->page().canvas().updateMarkup([](Markup& m) { m.comment = QStringLiteral("Keep me"); });
    editor->requestClose();
    EXPECT_FALSE(closed) << "the picture and its marks stay open";
    const QString why = "Couldn't save the picture. “"
        + FileProblem::shown(folder.filePath("blocked")) + "” is a file, not a folder.";
    EXPECT_EQ(toasts, QStringList {why + " Close again to keep it for the next start.!"});
    toasts.clear();
    ASSERT_TRUE(closeAndWait());
    EXPECT_EQ(
        toasts.last().toStdString(), (why + " It opens again at the next start.!").toStdString());
    std::vector<UnsavedPictures::Kept> kept = UnsavedPictures::takeAll();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].image.convertToFormat(QImage::Format_ARGB32),
        picture().convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(kept[0].saved.comment, "Keep me");
    EXPECT_EQ(kept[0].saved.boxes.size(), 1u);
    EXPECT_EQ(kept[0].file, "") << "a name never written may be another picture's later";
    EXPECT_TRUE(UnsavedPictures::takeAll().empty()) << "each is offered once";

    // A reopened library picture whose marks cannot be written: the picture is written, and the
    // page is kept with the file it belongs to.
    namesUnder.clear();
    const QString marks = CaptureStore::folder() + "/" + MarkStore::folderName;
    QDir(marks).removeRecursively();
    QDir().mkpath(CaptureStore::folder());
    QFile marksBlocker(marks);
    ASSERT_TRUE(marksBlocker.open(QIODevice::WriteOnly));
    marksBlocker.close();
    open();
    mark(editor->page());
    editor->page().savedURL = folder.filePath("Reopened.png");
    ASSERT_TRUE(picture().save(*editor->page().savedURL, "PNG"));
    editor->requestClose();
    EXPECT_FALSE(closed);
    ASSERT_TRUE(closeAndWait());
    kept = UnsavedPictures::takeAll();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].file, folder.filePath("Reopened.png"));
    QFile::remove(marks);

    // Nowhere to keep them either.
    namesUnder = folder.filePath("blocked") + "/day";
    const QString keeping = QFileInfo(UnsavedPictures::folder()).absolutePath();
    QDir(keeping).removeRecursively();
    QFile keepingBlocker(keeping);
    ASSERT_TRUE(keepingBlocker.open(QIODevice::WriteOnly));
    keepingBlocker.close();
    open();
    mark(editor->page());
    ASSERT_TRUE(closeAndWait(false));
    EXPECT_EQ(toasts.last().toStdString(),
        (why + " It couldn't be kept for later either.!").toStdString());
    QFile::remove(keeping);
}

} // namespace pagekeepertest_detail
