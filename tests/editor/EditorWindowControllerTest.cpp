/*
 * Drives a whole editor through its public calls and checks what follows: pages, buttons, toasts,
 * the status line, the minimised thumb and what is left after closing. Fixture tests build an
 * unshown editor with open() and call present() where being visible matters, since reading waits
 * for that. Toasts, the fake reading and the editor are fixture members, so their state carries
 * from step to step within a test. Results that the editor delivers later are awaited by running
 * the event loop.
 */
#include "EditorFixture.h"

#include "editor/EditorWindowController.h"
#include "editor/MinimizedThumb.h"
#include "editor/views/AddressRow.h"
#include "editor/views/ToolStrip.h"
#include "kit/ActionButton.h"
#include "markup/canvas/CanvasView.h"
#include "platform/ScreenSpace.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStackedLayout>
#include <QTimer>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

class EditorWindowControllerTest : public EditorFixture {
protected:
    // Builds the editor without showing it, so a test picks the moment of present(). Without a
    // source, no page address is looked up.
    void open(std::optional<AccessibilityReader::Source> source = std::nullopt)
    {
        EditorWindowController::Services made = services();
        // The lambda reads the fixture's flag at each call and keeps no copy, so a test can turn
        // lookup off after the editor is built and the next capture sees it.
        made.pageAddressIsOn = [this] { return addressesOn; };
        editor = std::make_unique<EditorWindowController>(test::picture(),
            QGuiApplication::primaryScreen(), CaptureStyle::miniPanel, QRect(1800, 400, 60, 200),
            source, made);
    }

    bool addressesOn = true;
};

} // namespace

TEST_F(EditorWindowControllerTest, PagesJoinTheSetShownAndReadOnceOnScreen)
{
    open();
    EXPECT_EQ(editor->pages().count(), 1);
    EXPECT_FALSE(editor->page().quickReading) << "nothing reads before the editor is shown";
    EXPECT_EQ(editor->canvas().pictureInsets(), (CanvasInsets {16, 16, 16, 16}));
    // Showing the window must not start the reading by itself: the value is still absent when
    // present() returns and appears only while the event loop runs.
    editor->present();
    EXPECT_TRUE(editor->window()->isVisible());
    EXPECT_FALSE(editor->page().quickReading) << "reading must wait for the editor's first paint";
    ASSERT_TRUE(waitUntil([&] { return editor->page().quickReading.has_value(); }));

    editor->receiveCapture(test::picture({300, 200}), std::nullopt);
    ASSERT_EQ(editor->pages().count(), 2);
    EXPECT_EQ(editor->pages().currentIndex(), 1);
    EXPECT_TRUE(editor->page().quickReading) << "a page joining a visible editor reads at once";
    auto* holder = static_cast<QStackedLayout*>(editor->pictureHolder()->layout());
    EXPECT_EQ(holder->currentWidget(), &editor->canvas());
}

TEST_F(EditorWindowControllerTest, CommandsReportThroughToastsAndKeepTheUndoButtonsRight)
{
    open();
    // The new picture becomes the current page, so the steps below act on page 2. Opening the
    // first page gives no toast, hence the single entry.
    editor->receiveCapture(test::picture(), std::nullopt);
    EXPECT_EQ(toasts, QStringList {"Picture 2 added. Point, click and comment."});
    toasts.clear();
    ActionButton* undo = editor->chrome().pageCommands.undoButton();
    ActionButton* redo = editor->chrome().pageCommands.redoButton();
    EXPECT_FALSE(undo->isEnabled());
    ActionButton* crop = editor->chrome().pageCommands.cropSelectionsButton();
    EXPECT_FALSE(crop->isEnabled()) << "nothing to cut";

    Markup::Box box;
    box.rect = QRectF(10, 10, 60, 40);
    editor->canvas().add({box});
    EXPECT_TRUE(undo->isEnabled()) << "a mark made on the canvas";
    EXPECT_TRUE(crop->isEnabled());

    // One marked box takes the set from 2 pages to 3, and a single undo takes it back to 2. The
    // button pointers fetched earlier are still used, so the buttons must survive these page
    // changes.
    editor->chrome().pageCommands.cropSelectionsButton()->click();
    EXPECT_EQ(editor->pages().count(), 3);
    EXPECT_TRUE(undo->isEnabled());
    undo->click();
    EXPECT_EQ(editor->pages().count(), 2);
    EXPECT_TRUE(redo->isEnabled());
    editor->chrome().pageCommands.removePageButton()->click();
    EXPECT_EQ(toasts,
        (QStringList {"Cropped into tiles. Undo takes you back to your marks.",
            "Back to your marks. Redo makes the tiles again.",
            "Screen removed. Undo brings it back."}));
    EXPECT_EQ(editor->status().lastMessage(), "Screen removed. Undo brings it back.");
    EXPECT_EQ(editor->status().text(), "Drag to draw a box.");
}

TEST_F(EditorWindowControllerTest, ACropWithTheCropToolPutsTheStripBackOnMarkWithoutChoosingIt)
{
    open();
    ToolStrip* strip = editor->chrome().tools.modeControl();
    // Button 3 selects the crop tool, and the strip must be back on segment 0 once the crop is
    // made. The lone toast shows that moving it back announces nothing.
    strip->buttons()[3]->click();
    EXPECT_EQ(editor->canvas().tool(), CanvasView::Tool::crop);
    EXPECT_EQ(editor->status().text(), "Drag around the section to keep.");
    editor->canvas().setCrop(QRectF(10, 10, 100, 80));
    EXPECT_EQ(strip->selectedSegment(), 0);
    EXPECT_EQ(toasts, QStringList {"Cropped. Undo brings the whole screen back."});
}

TEST_F(EditorWindowControllerTest, CapturedBrowserPagesGetTheirAddressOnlyWhileLookupIsOn)
{
    reading->addresses = {"https://docs.example/start"};
    open(someSource());
    ASSERT_TRUE(waitUntil([&] { return !editor->canvas().markup().links.empty(); }));
    EXPECT_EQ(editor->canvas().markup().links,
        (std::vector<Markup::PageLink> {{"https://docs.example/start", true}}));

    // Neither capture may ask for an address: the first comes while lookup is off, the second also
    // has no source. The 100 ms give an unwanted lookup time to happen; the count stays at the 1
    // from open().
    addressesOn = false;
    editor->receiveCapture(test::picture(), someSource());
    editor->receiveCapture(test::picture(), std::nullopt);
    spinEventLoop(std::chrono::milliseconds(100));
    EXPECT_EQ(reading->addressReads, 1);
}

TEST_F(EditorWindowControllerTest, UntickingAnAddressLeavesItOffThePictureAndKeepsTheRow)
{
    open();
    editor->canvas().updateMarkup([](Markup& markup) {
        markup.links = {{"https://a.example", true}, {"https://b.example", true}};
    });
    std::unique_ptr<QWidget> row(editor->addressRow(1));
    auto* address = static_cast<AddressRow*>(row.get());
    // The label may break anywhere: it holds the address with zero-width spaces.
    EXPECT_EQ(address->label()->text().remove(QChar(0x200B)), "https://b.example");
    EXPECT_EQ(address->label()->toolTip(), "https://b.example");
    EXPECT_EQ(address->tickBox()->toolTip(), AddressRow::tickTip);
    ASSERT_TRUE(address->tickBox()->isChecked());
    address->tickBox()->click();
    EXPECT_EQ(editor->canvas().markup().links,
        (std::vector<Markup::PageLink> {
            {"https://a.example", true}, {"https://b.example", false}}));
    // Once the page has fewer links, the old row changes nothing.
    editor->canvas().updateMarkup([](Markup& markup) { markup.links.resize(1); });
    // The row was made for position 1, which is past the end of a list of one, so the click must
    // be dropped and not write out of range.
    address->tickBox()->click();
    EXPECT_EQ(editor->canvas().markup().links.size(), 1u);
}

TEST_F(EditorWindowControllerTest, MinimisesToOneThumbAndComesBackOnTheChosenPage)
{
    open();
    editor->receiveCapture(test::picture({320, 200}), std::nullopt);
    editor->pages().page().isIncluded = false; // left out of sending, still on the thumbnail
    editor->present();
    editor->minimize();
    ASSERT_TRUE(editor->isMinimized());
    MinimizedThumb* thumb = editor->minimizedThumb();
    editor->minimize();
    EXPECT_EQ(editor->minimizedThumb(), thumb) << "a second minimise changed something";
    EXPECT_FALSE(editor->window()->isVisible());
    EXPECT_TRUE(thumb->isVisible());
    EXPECT_EQ(thumb->view()->images().size(), 2);
    EXPECT_EQ(thumb->view()->current(), 1);
    EXPECT_EQ(thumb->view()->images()[1].size(), QSize(320, 200));

    // The editor opened beside buttons on the right of the screen: the thumb opens to their left.
    const QRectF frame = ScreenSpace::current().frameOf(thumb);
    // Screen space counts y upwards from the bottom, so the thumb's frame is read through
    // ScreenSpace and not from Qt's geometry, where y runs down. One pixel of slack allows for
    // rounding.
    const QPointF want = MinimizedThumb::origin(340, editor->anchorButton, editor->workArea);
    EXPECT_NEAR(frame.x(), want.x(), 1);
    EXPECT_NEAR(frame.y(), want.y(), 1);

    thumb->view()->onChoose(0);
    EXPECT_FALSE(editor->isMinimized());
    EXPECT_EQ(editor->pages().currentIndex(), 0);
    EXPECT_TRUE(editor->window()->isVisible());
}

TEST_F(EditorWindowControllerTest, ClosingTheWindowTellsTheOwnerAfterwards)
{
    open();
    int closes = 0;
    editor->onClose = [&] { ++closes; };
    editor->present();
    editor->window()->close();
    // The callback comes from the event loop once close() has returned. Called inside it, an owner
    // deleting the editor would destroy the window in the middle of its own close.
    EXPECT_EQ(closes, 0) << "the owner may drop the editor: not inside the close";
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
}

// Closing ends the editor whole: nothing that outlives it (reading still under way, pages being
// written, queued calls) holds on to a page, its canvas and marks, or the window.
TEST_F(EditorWindowControllerTest, ClosingLetsEveryPageItsCanvasAndTheWindowGo)
{
    for (const bool readingUnderWay : {false, true}) {
        SCOPED_TRACE(readingUnderWay ? "closed while reading" : "closed after reading");
        // Each round gets a new fake reading, set up before open(). Its gate is closed just as
        // early, so the careful pass cannot finish before the test looks.
        reading = std::make_shared<FakeReading>();
        if (readingUnderWay)
            reading->carefulGate.close();
        open();
        editor->receiveCapture(test::picture({300, 200}), std::nullopt);
        editor->present();
        // The shown page reads; with the careful pass held, its reading is under way at the close.
        ASSERT_TRUE(waitUntil([&] {
            const auto& careful = editor->page().carefulReading;
            return careful && (readingUnderWay || careful->isFinished());
        }));
        ASSERT_EQ(editor->pages().count(), 2);
        // Weak pointers and QPointers watch without owning; a shared_ptr kept here would itself
        // hold a page alive and spoil the check.
        std::vector<std::weak_ptr<CapturePage>> pages;
        std::vector<QPointer<CanvasView>> canvases;
        for (const auto& page : editor->pages().pages()) {
            pages.push_back(page);
            canvases.emplace_back(&page->canvas());
        }
        const QPointer<QWidget> window = editor->window();
        bool closed = false;
        editor->onClose = [&] { closed = true; };
        editor->window()->close();
        ASSERT_TRUE(waitUntil([&] { return closed; }));
        editor.reset();
        // The held reading is let through only after the editor is destroyed, so in the second
        // round it ends with no editor left to receive it.
        reading->openAll();
        const auto gone = [&] {
            // Objects given to deleteLater() may not be freed by an event loop nested in the test,
            // so pending deletions are carried out by hand at each try. Otherwise a widget could
            // seem to be kept alive.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !window && std::all_of(pages.begin(), pages.end(), [](const auto& page) {
                return page.expired();
            }) && std::all_of(canvases.begin(), canvases.end(), [](const auto& canvas) {
                return canvas.isNull();
            });
        };
        EXPECT_TRUE(waitUntil(gone));
    }
}

TEST(MinimizedThumbPlacement, OpensTowardsTheMiddleAndStaysInsideTheArea)
{
    const QRectF area(0, 0, 1920, 1050); // screen space: y up from the bottom
    // The later cases are about limits. Near the top, y would be 950 + 44 - 76 = 918, but a panel
    // 340 high can start no higher than 1050 - 340 = 710. Near the bottom, 10 + 44 - 76 = -22 is
    // raised to 0. In the 300 by 300 area the upper limit, 300 - 340 = -40, wins over the lower
    // limit of 0, so the panel spills out at the left and bottom.
    struct Case {
        const char* name;
        QRectF beside;
        QRectF in;
        QPointF want;
    } cases[] = {
        // x = 1820 - 48 - (340 - 76), y = 500 + 44 - 76
        {"right of the middle", QRectF(1820, 500, 60, 200), area, {1508, 468}},
        // x = 80 + 48 - 76
        {"left of the middle", QRectF(20, 500, 60, 200), area, {52, 468}},
        {"near the top", QRectF(1820, 950, 60, 100), area, {1508, 710}},
        {"near the bottom", QRectF(20, 10, 60, 100), area, {52, 0}},
        {"an area smaller than the panel", QRectF(200, 100, 60, 100), QRectF(0, 0, 300, 300),
            {-40, -40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MinimizedThumb::origin(340, c.beside, c.in), c.want);
    }
    // With no width, the rectangle's edges and centre share one x, so this tests just the
    // comparison with the middle, 1920 / 2 = 960.
    EXPECT_TRUE(MinimizedThumb::isOnRight(QRectF(961, 0, 0, 0), area));
    EXPECT_FALSE(MinimizedThumb::isOnRight(QRectF(960, 0, 0, 0), area)) << "strictly right";
}

// An editor made ahead of its picture shows nothing, holds no page and runs no clock; once
// begun, it is the editor its picture would have made: the same page, the same places.
TEST_F(EditorWindowControllerTest, AnEditorMadeAheadBecomesTheOneItsPictureWouldHaveMade)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    const QRect beside(1800, 400, 60, 200);
    const QImage image = test::picture({1600, 900});
    for (const CaptureStyle style : {CaptureStyle::onScreen, CaptureStyle::miniPanel}) {
        SCOPED_TRACE(style.rawValue().toStdString());
        EditorWindowController ahead(style, services());
        ahead.warmUp();
        EXPECT_EQ(ahead.pages().count(), 0);
        EXPECT_FALSE(ahead.window()->isVisible());
        // A widget has no window handle until its native window is created, so null shows that
        // warming up stopped short of that.
        EXPECT_EQ(ahead.window()->windowHandle(), nullptr) << "a window made on the display";
        EXPECT_EQ(ahead.overlay() != nullptr, style == CaptureStyle::onScreen);
        if (ahead.overlay()) {
            EXPECT_FALSE(ahead.overlay()->isVisible());
        }
        for (const QTimer* timer : ahead.findChildren<QTimer*>())
            EXPECT_FALSE(timer->isActive()) << "a clock runs in an editor nobody sees";
        EXPECT_FALSE(ahead.hasBegun());

        ahead.begin(image, primary, beside, std::nullopt);
        // The second picture has another size on purpose: had it counted, the image or the page
        // count checked below would differ.
        ahead.begin(test::picture({300, 200}), primary, beside, std::nullopt); // once only
        EditorWindowController made(image, primary, style, beside, std::nullopt, services());
        ASSERT_EQ(ahead.pages().count(), 1);
        EXPECT_EQ(ahead.canvas().markup().image(), image);
        EXPECT_FALSE(ahead.window()->isVisible()) << "begun is not shown";
        EXPECT_EQ(ahead.anchorButton, made.anchorButton);
        EXPECT_EQ(ahead.workArea, made.workArea);
        EXPECT_EQ(ahead.window()->geometry(), made.window()->geometry());
        if (made.overlay()) {
            EXPECT_EQ(ahead.overlay()->geometry(), primary->geometry());
        }

        ahead.present();
        EXPECT_TRUE(ahead.window()->isVisible());
        EXPECT_EQ(ahead.overlay() && ahead.overlay()->isVisible(), style == CaptureStyle::onScreen);
        // Closing leaves work in the event queue, so the loop runs briefly while both editors
        // still exist; they are destroyed at the end of the round.
        ahead.window()->close();
        made.window()->close();
        test::spinEventLoop(std::chrono::milliseconds(20));
    }
}
