/*
 * Checks the ways a picture leaves the editor: sent to a chat, copied, shared, pinned or handed
 * back to the prompts app. The fixture gives the editor services that write their arguments into
 * its members; a test clicks a button, plays the user by calling a recorded callback, and compares
 * the records with the PNG files in a temporary library. Pages of a closed editor may still be
 * written on another thread, so a test that counts finished pictures waits for PageKeeper first.
 */
#include "EditorFakes.h"

#include "editor/EditorOutlets.h"
#include "editor/EditorWindowController.h"
#include "editor/PageKeeper.h"
#include "editor/views/GlowButton.h"
#include "library/CaptureStore.h"
#include "library/MarkStore.h"
#include "markup/canvas/CanvasView.h"
#include "platform/Defaults.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>

using namespace ombrel;
using namespace ombrel::test;

namespace editoroutletstest_detail {

// An editor whose pictures are written into a library in a temporary folder, with every way
// out recorded instead of reaching the desktop.
class EditorOutletsTest : public ::testing::Test {
protected:
    // Only the path of the library is set here; the folder itself is not created, so
    // libraryFiles() starts out empty.
    void SetUp() override
    {
        Defaults::standard().clear();
        ASSERT_TRUE(folder.isValid());
        root = folder.filePath("library");
    }
    void TearDown() override
    {
        editor.reset();
        Defaults::standard().clear();
    }

    // The recorders hold `this` and read the flags when they are called, so a flag may be changed
    // at any time before the click. The fixture must outlive every editor made with them.
    EditorOutlets::Services outletServices()
    {
        EditorOutlets::Services s;
        s.canSendStraightAway = [this] { return straightAway; };
        s.hasOpenChats = [this] { return openChats; };
        s.sendToChat = [this](const QStringList& files) { sent.append(files); };
        s.sendToWindow = [this](const QStringList& files, const ChatTargets::Window& window) {
            // Both ways of sending add to the same list; sentTo is filled only when a window was
            // picked.
            sent.append(files);
            sentTo = window.title;
        };
        s.showSendList
            = [this](QWidget* under, std::function<void()>,
                  std::function<void(const ChatTargets::Window&)> onPick, std::function<void()>) {
                  listUnder = under;
                  pick = std::move(onPick);
              };
        s.askScope
            = [this](const QString& verb, const QImage& current, const std::vector<QImage>& all,
                  int count, std::function<void(bool)> onChoose) {
                  // Nothing is chosen yet: the outlet waits until the test calls choose(), with
                  // false for the current picture and true for all of them.
                  asked = Ask {verb, current, all, count, std::move(onChoose)};
              };
        s.copyFiles = [this](const QStringList& files) { copied = files; };
        s.share = [this](const QStringList& files, std::function<void()> chosen) {
            shared = files;
            shareChosen = std::move(chosen);
        };
        s.pin = [this](const QImage& image, std::optional<QRectF>) { pinned = image; };
        s.showQuickThumb = [this](const QString& file) { quickThumb = file; };
        s.openPrompts = [this] {
            ++promptsOpened;
            return false;
        };
        s.toast = [this](const QString& text, bool problem, QWidget*) {
            // A problem gets a trailing "!", so one string comparison checks both the wording and
            // whether it was told as a problem.
            toasts << text + (problem ? "!" : "");
        };
        s.keeping.backdrop = [this](const QImage& picture) -> std::optional<QImage> {
            // Counts before looking at backdropOn, so a finished picture is counted even when it
            // gets no backdrop.
            ++finished;
            if (!backdropOn)
                return std::nullopt;
            // The frame adds 40 to each side length: 240 by 160 becomes 280 by 200. The tests look
            // only at the size, so the picture is not drawn into it.
            QImage framed(picture.size() + QSize(40, 40), QImage::Format_ARGB32);
            framed.fill(Qt::darkCyan);
            return framed;
        };
        return s;
    }

    // Opens an editor with `pages` pages (the first `size` big), each with one mark.
    void open(int pages = 1, QSize size = {240, 160})
    {
        CaptureStore::setFolder(root);
        EditorWindowController::Services services;
        services.page = {nullptr, [](bool cropped) { return CaptureStore::newFileURL(cropped); }};
        services.pageAddressIsOn = [] { return false; };
        // Toasts from the editor itself are dropped, such as the one for an added picture, so
        // `toasts` holds only what the outlets say.
        services.toast = [](const QString&, bool, QWidget*) {};
        services.outlets = outletServices();
        // The same backdrop recorder serves pages kept when the editor closes, which is why those
        // count in `finished` too.
        services.keeping = services.outlets.keeping;
        // When an editor is already open, the new one is built before the assignment destroys the
        // old one.
        editor = std::make_unique<EditorWindowController>(test::picture(size),
            QGuiApplication::primaryScreen(), CaptureStyle::miniPanel, QRect(), std::nullopt,
            services);
        // Starts at 1 because the constructor already brings the first page. The added pages have
        // the default test size, whatever `size` says.
        for (int i = 1; i < pages; ++i)
            editor->receiveCapture(test::picture(), std::nullopt);
        for (const auto& page : editor->pages().pages()) {
            page->canvas().updateMarkup([](Markup& markup) {
                Markup::Box box;
                box.rect = QRectF(10, 10, 50, 30);
                markup.boxes.push_back(box);
            });
        }
        editor->present();
    }

    // QDirIterator promises no order, hence the sort. A library folder that does not exist yet
    // gives an empty list.
    QStringList libraryFiles() const
    {
        QStringList found;
        QDirIterator it(root, {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        found.sort();
        return found;
    }
    // The page must have been saved before: savedURL is dereferenced without a check.
    QString fileOf(int page) const { return *editor->pages().pages()[size_t(page)]->savedURL; }

    struct Ask {
        QString verb;
        QImage current;
        std::vector<QImage> all;
        int count = 0;
        std::function<void(bool)> choose;
    };

    QTemporaryDir folder;
    QString root;
    bool straightAway = true;
    bool openChats = false;
    bool backdropOn = false;
    // Counted also by the thread that keeps the pages of a closed editor.
    std::atomic<int> finished {0};
    // `sent` grows with each send and has to be cleared between rounds, while `copied` and
    // `shared` hold only the last call.
    QStringList sent, copied, shared, toasts;
    std::function<void()> shareChosen;
    QString sentTo, quickThumb;
    QWidget* listUnder = nullptr;
    std::function<void(const ChatTargets::Window&)> pick;
    // Empty means that no question was asked, so a test that asks twice resets it in between.
    std::optional<Ask> asked;
    std::optional<QImage> pinned;
    int promptsOpened = 0;
    // Declared last and so destroyed first, while the members its services write to still exist.
    std::unique_ptr<EditorWindowController> editor;
};

TEST_F(EditorOutletsTest, OnePageIsSavedWithItsMarksAndGoesOutAtOnce)
{
    open();
    editor->sendTarget().sendButton()->click();
    EXPECT_FALSE(asked) << "nothing to choose with one page";
    ASSERT_EQ(sent.size(), 1);
    // Compares the whole library with what was sent, so a stray second PNG would fail here as
    // well.
    EXPECT_EQ(libraryFiles(), sent);
    EXPECT_TRUE(QImageReader(sent[0]).canRead());
    EXPECT_TRUE(QFileInfo::exists(MarkStore::files(sent[0]).marks));
    EXPECT_FALSE(editor->window()->isVisible()) << "sending ends the editor";
}

TEST_F(EditorOutletsTest, SeveralPagesAskThisOrAllWithAtMostTwoOtherPictures)
{
    // `pictures` is the current page plus at most two others: 5 pages give 3 previews, 2 pages
    // give 2.
    const struct {
        int pages;
        int current;
        size_t pictures;
    } cases[] = {{3, 1, 3}, {5, 4, 3}, {2, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pages);
        asked.reset();
        open(c.pages, {1400, 800});
        editor->show(c.current);
        editor->sendTarget().sendButton()->click();
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->verb, "Send to your chat");
        EXPECT_EQ(asked->count, c.pages);
        ASSERT_EQ(asked->all.size(), c.pictures);
        EXPECT_EQ(asked->all[0], asked->current);
        EXPECT_TRUE(libraryFiles().isEmpty()) << "nothing is saved before the choice";
        // Only the first page is opened 1400 wide, so the shrinking to 600 can be seen only when
        // that page is the current one.
        if (c.current == 0) {
            EXPECT_EQ(asked->current.width(), 600) << "previews are at most 600 px";
        }
        editor.reset();
    }
}

TEST_F(EditorOutletsTest, ThisPictureSavesOnlyTheCurrentPageAndAllSavesEachInPageOrder)
{
    open(3);
    editor->show(1);
    editor->sendTarget().sendButton()->click();
    ASSERT_TRUE(asked);
    asked->choose(false);
    EXPECT_EQ(sent, QStringList {fileOf(1)});

    sent.clear();
    asked.reset();
    editor.reset();
    // The closed editor's pages are kept behind it, and counted, before counting starts again.
    ASSERT_TRUE(waitUntil([] { return !PageKeeper::isWriting(); }));
    open(3);
    // Reset after open(), so that pictures finished while the editor was being set up are not
    // counted.
    finished = 0;
    editor->sendTarget().sendButton()->click();
    ASSERT_TRUE(asked);
    asked->choose(true);
    EXPECT_EQ(sent, (QStringList {fileOf(0), fileOf(1), fileOf(2)}));
    // Each page's picture was made once for its preview and its file alike; closing the editor
    // then keeps the marked pages once more, behind the closed window.
    ASSERT_TRUE(waitUntil([] { return !PageKeeper::isWriting(); }));
    // Making the picture once for the preview and again for the file would give 3 + 3 + 3 = 9
    // instead.
    EXPECT_EQ(finished.load(), 3 + 3);
}

TEST_F(EditorOutletsTest, AReopenedPageOverwritesItsOwnFile)
{
    CaptureStore::setFolder(root);
    const QString own = CaptureStore::newFileURL(false);
    // newFileURL() gives only a path here, and QImage::save() does not create missing folders.
    QDir().mkpath(QFileInfo(own).path());
    ASSERT_TRUE(test::picture({30, 30}).save(own));
    open();
    // A page that already has a savedURL is treated as one opened from that file, so no new name
    // is made for it.
    editor->page().savedURL = own;
    editor->sendTarget().sendButton()->click();
    EXPECT_EQ(sent, QStringList {own});
    EXPECT_EQ(libraryFiles(), QStringList {own});
    // The file began as 30 by 30, so the size proves that it was written anew and not merely sent
    // again.
    EXPECT_EQ(QImageReader(own).size(), QSize(240, 160));
}

TEST_F(EditorOutletsTest, CopyingTwoPicturesPutsTwoFilesOnTheClipboard)
{
    open(2);
    // The program's own clipboard, as another program pasting would find it.
    EditorOutlets::Services standard = EditorOutlets::Services::standard();
    auto services = outletServices();
    // Records the files and then passes them on to the real service, so the system clipboard can
    // be read back below.
    services.copyFiles = [&](const QStringList& files) {
        copied = files;
        standard.copyFiles(files);
    };
    editor.reset();
    CaptureStore::setFolder(root);
    EditorWindowController::Services made;
    made.page = {nullptr, [](bool cropped) { return CaptureStore::newFileURL(cropped); }};
    made.toast = [](const QString&, bool, QWidget*) {};
    made.outlets = services;
    editor = std::make_unique<EditorWindowController>(test::picture(),
        QGuiApplication::primaryScreen(), CaptureStyle::miniPanel, QRect(), std::nullopt, made);
    editor->receiveCapture(test::picture(), std::nullopt);
    editor->chrome().actions.copyButton()->click();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->verb, "Copy");
    asked->choose(true);
    ASSERT_EQ(copied.size(), 2);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // The clipboard must hold the files as local URLs, in page order.
    EXPECT_EQ(data->urls(),
        (QList<QUrl> {QUrl::fromLocalFile(copied[0]), QUrl::fromLocalFile(copied[1])}));
    EXPECT_EQ(toasts, QStringList {"Copied 2 pictures. Paste them anywhere."});
    EXPECT_EQ(quickThumb, copied[0]);

    // One picture goes on as a picture.
    toasts.clear();
    // This editor has the plain recorders again, so the toast is what shows that a single picture
    // was copied.
    open(1);
    editor->chrome().actions.copyButton()->click();
    EXPECT_EQ(toasts, QStringList {"Copied. Paste it anywhere."});
}

TEST_F(EditorOutletsTest, AFailedSaveIsToldAndNothingUnwrittenGoesOut)
{
    // A file where the library's folder should be: nothing can be written under it, whoever
    // runs the test.
    QFile blocker(folder.filePath("blocked"));
    // Opening for writing is what creates the file that stands in the folder's way.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    root = folder.filePath("blocked/library");
    open(2);
    editor->sendTarget().sendButton()->click();
    ASSERT_TRUE(asked);
    asked->choose(true);
    EXPECT_TRUE(sent.isEmpty());
    const QString why = "Couldn't save the picture. “"
        + FileProblem::shown(folder.filePath("blocked")) + "” is a file, not a folder.!";
    // Both pages are tried although the first one fails. The "!" that ends `why` is the recorder's
    // sign for a problem.
    EXPECT_EQ(toasts, QStringList(2, why)) << "once per page";
    EXPECT_TRUE(editor->window()->isVisible()) << "the editor stays with the unsaved pages";

    toasts.clear();
    asked.reset();
    editor->chrome().actions.pinButton()->click();
    EXPECT_FALSE(pinned);
    // Pinning also saves first, and a failed save means no pin. It is told once here although two
    // pages are open.
    EXPECT_EQ(toasts, QStringList {why});
    EXPECT_TRUE(editor->window()->isVisible());
}

TEST_F(EditorOutletsTest, WithNoPageIncludedSendCopyAndShareSayWhy)
{
    open(2);
    for (const auto& page : editor->pages().pages())
        page->isIncluded = false;
    editor->sendTarget().sendButton()->click();
    editor->chrome().actions.copyButton()->click();
    editor->chrome().actions.shareButton()->click();
    EXPECT_EQ(toasts,
        (QStringList {"There's no picture to send. Every screen here is left out of sending.!",
            "There's no picture to copy. Every screen here is left out of sending.!",
            "There's no picture to share. Every screen here is left out of sending.!"}));
    // The empty selection is noticed before the question, so the user is not asked to choose among
    // no pictures.
    EXPECT_FALSE(asked);
    EXPECT_TRUE(libraryFiles().isEmpty());
    EXPECT_TRUE(editor->window()->isVisible());
}

TEST_F(EditorOutletsTest, ThePickedWindowAndTheOtherOutlets)
{
    // Where the sender cannot send straight away and chats are open, the list asks where.
    straightAway = false;
    openChats = true;
    open();
    editor->sendTarget().sendButton()->click();
    EXPECT_TRUE(sent.isEmpty());
    // The list hangs under the whole split button, not under the send button that was clicked.
    EXPECT_EQ(listUnder, editor->sendTarget().sendSplit());
    // Stops the test here if no list was shown, since calling an empty std::function throws.
    ASSERT_TRUE(pick);
    pick(ChatTargets::Window {{}, "Design review", 7, true});
    EXPECT_EQ(sent.size(), 1);
    EXPECT_EQ(sentTo, "Design review");

    // The share menu opens over the editor, which stays until an item is picked.
    open();
    editor->chrome().actions.shareButton()->click();
    // The file is already written and handed to the share menu before an item is picked.
    EXPECT_EQ(shared.size(), 1);
    EXPECT_TRUE(editor->window()->isVisible()) << "the editor went before anything was picked";
    ASSERT_TRUE(shareChosen);
    shareChosen();
    EXPECT_FALSE(editor->window()->isVisible());

    backdropOn = true;
    open();
    editor->chrome().actions.pinButton()->click();
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->size(), QSize(280, 200)) << "the pinned picture is on its backdrop";
    // The backdrop is in the library file too, not only in the image handed to the pin.
    EXPECT_EQ(QImageReader(fileOf(0)).size(), QSize(280, 200));
}

TEST_F(EditorOutletsTest, HandingBackAddsToThePromptsApp)
{
    open(2);
    // From here on the same send button leads to the prompts app, with its label and the
    // question's wording changed to match.
    editor->handBackToPrompts();
    EXPECT_EQ(editor->sendTarget().sendButton()->text(), "Add to Prompts");
    EXPECT_EQ(
        editor->sendTarget().targetLabel()->text(), "Your picture goes back to Ombrel AI Prompts.");
    editor->sendTarget().sendButton()->click();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->verb, "Add to Ombrel AI Prompts");
    asked->choose(false);
    EXPECT_EQ(toasts, QStringList {"Added to Ombrel AI Prompts."});
    // The recorder returns false from openPrompts, and the picture is still reported as added.
    EXPECT_EQ(promptsOpened, 1);
    // Neither chat service was called, as both of them write to `sent`.
    EXPECT_TRUE(sent.isEmpty());
}

} // namespace editoroutletstest_detail
