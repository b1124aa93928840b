// The editor's Pin and Copy with the program's own wiring, on a real X11 desktop with another
// program's window: the buttons are clicked with the pointer, and the pinned picture and the
// quick thumbnail come up as the user sees them, with and without a compositing manager.
#include "../EditorFakes.h"

#include "editor/ActionButtons.h"
#include "editor/EditorChrome.h"
#include "editor/EditorWindowController.h"
#include "kit/OMButton.h"
#include "kit/Toast.h"
#include "library/CaptureStore.h"
#include "markup/canvas/CanvasView.h"
#include "overlays/FlyingShot.h"
#include "overlays/PinnedShot.h"
#include "overlays/QuickThumb.h"
#include "platform/Compositor.h"
#include "platform/Defaults.h"
#include "platform/ScreenSpace.h"
#include "platform/X11Desktop.h"
#include "support/CaptureX11Pattern.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QImageReader>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

namespace ombrel::editormomentsx11 {

using namespace std::chrono_literals;

bool exposed(QWidget* window)
{
    return window && window->windowHandle() && window->windowHandle()->isExposed();
}

void saveScreen(const QRect& area, const QString& name)
{
    test::x11::screenArea(area).save(test::outputDir("editor") + "/" + name + ".png");
}

// The real editor, with the program's own services, over another program that was in front.
class EditorMomentsX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        Defaults::standard().clear();
        CaptureStore::setFolder(library.filePath(QStringLiteral("Ombrel Capture")));
    }
    void TearDown() override
    {
        editor.reset();
        for (PinnedShot* panel : PinnedShot::pinned())
            panel->unpin();
        if (QuickThumb* thumb = QuickThumb::current())
            thumb->slideAway();
        test::spinEventLoop(500ms);
        Toast::hideNow();
        CaptureStore::setFolder({});
        Defaults::standard().clear();
    }

    // Opens the editor on a marked picture while the peer is in front; its entrance is pictured
    // as `suffix`.
    void open(const QString& suffix)
    {
        ASSERT_TRUE(peer.id || peer.start(QPoint(screen.right() - 800, 20)));
        ASSERT_TRUE(peer.bringToFront()) << "the peer never became the active window";
        editor = std::make_unique<EditorWindowController>(test::screenshotPicture(),
            QGuiApplication::primaryScreen(), CaptureStyle::miniPanel, QRect(), std::nullopt);
        editor->present();
        // The picture flies in from its screen; caught a third of the way.
        ASSERT_EQ(FlyingShot::flights().size(), 1) << "no flight into the editor";
        QPointer<QWidget> flight = FlyingShot::flights().first();
        test::spinEventLoop(150ms);
        if (flight)
            saveScreen(
                flight->frameGeometry().adjusted(-20, -20, 20, 20), "editor-fly-in" + suffix);
        ASSERT_TRUE(test::waitUntil([&] {
            return editor->window()->isActiveWindow() && editor->window()->windowOpacity() == 1;
        })) << "the editor never came in";
        ASSERT_TRUE(test::waitUntil([] { return FlyingShot::flights().isEmpty(); }))
            << "the picture's flight into the editor never ended";
        editor->applySize(2); // room for the whole footer
        editor->canvas().updateMarkup([](Markup& markup) {
            Markup::Box box;
            box.rect = QRectF(40, 100, 300, 40);
            box.note = QStringLiteral("Press this first");
            markup.boxes.push_back(box);
        });
        editor->canvas().finishMotion();
        test::spinEventLoop(300ms);
    }

    void pinAboveThePeer(const QString& suffix);
    void copyToTheClipboard(const QString& suffix);

    void press(QWidget* button)
    {
        ASSERT_TRUE(button->isVisible()) << button->accessibleName().toStdString();
        test::x11::click(button->mapToGlobal(button->rect().center()));
    }

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QTemporaryDir library;
    test::x11::PeerWindow peer;
    std::unique_ptr<EditorWindowController> editor;
};

// Pin: the editor goes, the picture flies to the top right and stays there above the program
// in front, which keeps the keyboard.
void EditorMomentsX11::pinAboveThePeer(const QString& suffix)
{
    open(suffix);
    if (HasFatalFailure())
        return;
    QWidget* window = editor->window();
    press(editor->chrome().actions.pinButton());
    ASSERT_TRUE(test::waitUntil([] { return PinnedShot::count() == 1; }, 5s)) << "nothing pinned";
    EXPECT_FALSE(window->isVisible()) << "pinning ends the editor";
    QPointer<PinnedShot> panel = PinnedShot::pinned().first();
    EXPECT_EQ(FlyingShot::flights().size(), 1) << "the picture flies to its place";
    ASSERT_TRUE(test::waitUntil(
        [&] { return FlyingShot::flights().isEmpty() && panel->windowOpacity() == 1; }, 5s))
        << "the flight never landed";
    ASSERT_TRUE(test::waitUntil([&] { return exposed(panel); }));
    EXPECT_EQ(panel->width(), 460) << "the widest a pinned picture starts";
    test::spinEventLoop(300ms);

    // It never has the keyboard; with the peer raised again, it stays above it.
    X11Desktop* desktop = X11Desktop::instance();
    const quint32 pinnedId = quint32(panel->winId());
    EXPECT_NE(desktop->activeWindow(), pinnedId);
    EXPECT_NE(QApplication::activeWindow(), panel.data());
    ASSERT_TRUE(peer.bringToFront());
    test::spinEventLoop(300ms);
    EXPECT_TRUE(test::waitUntil([&] {
        return test::x11::stackingIndex(pinnedId) > test::x11::stackingIndex(peer.id);
    })) << "the raised program covers the pinned picture";
    ASSERT_TRUE(test::xdotool({QStringLiteral("type"), QStringLiteral("abc")}));
    test::spinEventLoop(200ms);
    EXPECT_EQ(desktop->activeWindow(), peer.id) << "typing took the keyboard from the peer";
    EXPECT_EQ(test::x11::paintFaults(panel).toStdString(), "");
    saveScreen(panel->frameGeometry().adjusted(-300, -20, 20, 80),
        QStringLiteral("editor-pinned") + suffix);
    panel->unpin();
    EXPECT_TRUE(test::waitUntil([&] { return !panel; }, 20s));
    Toast::hideNow();
}

// Copy: the finished picture is on the clipboard, the program in front gets the keyboard back,
// and the quick thumbnail rests at the bottom right of the screen without taking it.
void EditorMomentsX11::copyToTheClipboard(const QString& suffix)
{
    open(suffix);
    if (HasFatalFailure())
        return;
    const QSize finished = editor->canvas().markup().flattened().size();
    press(editor->chrome().actions.copyButton());
    ASSERT_TRUE(test::waitUntil([] { return exposed(QuickThumb::current()); }, 5s))
        << "no quick thumbnail";
    QPointer<QuickThumb> thumb = QuickThumb::current();
    EXPECT_FALSE(editor->window()->isVisible()) << "copying ends the editor";
    const QImage copied = QImage::fromData(
        QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png")), "PNG");
    EXPECT_EQ(copied.size(), finished);
    EXPECT_EQ(QImageReader(thumb->view()->file()).size(), finished);

    X11Desktop* desktop = X11Desktop::instance();
    EXPECT_TRUE(test::waitUntil([&] { return desktop->activeWindow() == peer.id; }, 5s))
        << "the program in front before the editor did not get the keyboard back";
    test::spinEventLoop(2500ms); // the slide and the check mark
    ASSERT_TRUE(thumb);
    const QRectF rest = QuickThumb::restingFrame(
        ScreenSpace::current().visibleFrame(0), QuickThumb::height(QSizeF(finished)));
    EXPECT_EQ(ScreenSpace::current().frameOf(thumb).toRect(), rest.toRect());
    EXPECT_EQ(desktop->activeWindow(), peer.id);
    EXPECT_EQ(test::x11::paintFaults(thumb).toStdString(), "");
    saveScreen(thumb->frameGeometry().adjusted(-60, -60, 16, 16),
        QStringLiteral("editor-copied-thumbnail") + suffix);
    thumb->slideAway();
    EXPECT_TRUE(test::waitUntil([&] { return !thumb || !thumb->isVisible(); }, 20s));
    Toast::hideNow();
}

TEST_F(EditorMomentsX11, PinAndCopyBringUpThePinnedPictureAndTheQuickThumbnail)
{
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        test::x11::CompositingManager compositor;
        if (composited && !compositor.start())
            GTEST_SKIP() << "no compositing manager on this display";
        const QString suffix = composited ? "-composited" : "-opaque";
        pinAboveThePeer(suffix);
        if (HasFatalFailure())
            return;
        copyToTheClipboard(suffix);
        if (HasFatalFailure())
            return;
        if (composited) {
            EXPECT_TRUE(compositor.stop());
        }
    }
}

} // namespace ombrel::editormomentsx11
