/*
 * Checks what the user sees of an editor from its first showing to its closing: docked as a mini
 * panel or laid over the screen, stepping aside, minimised, flying in, and leaving its window to
 * the next one. The fixture tests build an editor, usually with open, set its closures, and drive
 * it through its own commands, reading back windows, toasts and pages. Others check the geometry
 * of the chip preview and the minimised fan with worked numbers. The motion clock and the
 * reduced-motion setting are shared by the process, so the test that changes them puts them back.
 */
#include "EditorFixture.h"

#include "editor/EditorChrome.h"
#include "editor/EditorRows.h"
#include "editor/EditorWindowController.h"
#include "editor/MinimizedThumb.h"
#include "editor/PageStrip.h"
#include "editor/PictureWindow.h"
#include "editor/views/ChipPreview.h"
#include "editor/views/PageChip.h"
#include "kit/GlassPopover.h"
#include "kit/OMButton.h"
#include "kit/OMMotion.h"
#include "markup/MarkStyle.h"
#include "markup/canvas/CanvasView.h"
#include "overlays/FlyingShot.h"
#include "platform/Appearance.h"
#include "platform/Defaults.h"
#include "platform/ScreenSpace.h"
#include "room/OmbrelSpace.h"
#include "settings/EditorShortcut.h"
#include "support/RoomTestSupport.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QVariant>
#include <gtest/gtest.h>

#include <cmath>

using namespace ombrel;
using namespace ombrel::test;

namespace editorpresentationtest_detail {

class EditorPresentationTest : public EditorFixture {
protected:
    void open(CaptureStyle style)
    {
        // The new editor is complete before the assignment destroys the old one, so a second open
        // in a test has two editors alive for a moment. Closures set on the old one are gone with
        // it and have to be set again.
        editor
            = std::make_unique<EditorWindowController>(picture(), QGuiApplication::primaryScreen(),
                style, QRect(1800, 400, 60, 200), std::nullopt, services());
    }
    void mark()
    {
        editor->canvas().updateMarkup([](Markup& markup) {
            Markup::Box box;
            box.rect = QRectF(10, 10, 40, 30);
            markup.boxes.push_back(box);
        });
    }
};

TEST_F(EditorPresentationTest, OnScreenTheFirstCaptureStepsAsideAndTheNextOneCaptures)
{
    open(CaptureStyle::onScreen);
    editor->present();
    ASSERT_TRUE(editor->overlay()->isVisible());
    EXPECT_TRUE(editor->canvas().fillsScreen());
    // The panel is drawn inside the picture's window; aside, it stands alone where it was.
    QWidget* panel = editor->window();
    EXPECT_EQ(panel->window(), editor->overlay());
    // Taken while the panel is still a child of the picture's window. Becoming a window of its own
    // turns its position from one inside the parent into one on the screen, so only the global
    // point can be compared across the change.
    const QPoint at = panel->mapToGlobal(QPoint(0, 0));
    // True means the command was used up by stepping aside and nothing is to be captured yet; the
    // second call below, made while waiting, returns false and lets the capture go ahead.
    EXPECT_TRUE(editor->stepOutForNextScreen());
    EXPECT_TRUE(editor->isWaitingForNextScreen());
    EXPECT_FALSE(editor->overlay()->isVisible());
    EXPECT_TRUE(panel->isWindow());
    EXPECT_TRUE(panel->isVisible()) << "nothing left to press Capture Now on";
    EXPECT_EQ(panel->geometry().topLeft(), at);
    OMButton* add = editor->chrome().actions.addButton();
    EXPECT_EQ(add->text(), "Capture Now");
    EXPECT_EQ(editor->status().text(),
        "Scroll or go to your next screen, then press the camera or Capture Now.");
    EXPECT_FALSE(editor->stepOutForNextScreen()) << "waiting: the capture goes ahead";

    editor->receiveCapture(picture({300, 200}), std::nullopt);
    EXPECT_FALSE(editor->isWaitingForNextScreen());
    EXPECT_EQ(add->text(), "Add");
    EXPECT_TRUE(editor->overlay()->isVisible());
    EXPECT_EQ(panel->window(), editor->overlay());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->mapToGlobal(QPoint(0, 0)), at);
    editor->receiveCapture(picture({310, 200}), std::nullopt);
    EXPECT_EQ(toasts.last(), "Picture 3 added. Point, click and comment.");
    EXPECT_EQ(editor->pages().currentIndex(), 2);

    open(CaptureStyle::miniPanel);
    editor->present();
    EXPECT_FALSE(editor->stepOutForNextScreen()) << "docked, every command captures";
    EXPECT_FALSE(editor->isWaitingForNextScreen());
}

// The add button's menu reaches the application's commands; while waiting for the next screen
// the button captures instead of opening it.
TEST_F(EditorPresentationTest, TheAddMenuReachesTheAppsCommandsAndCaptureNowCaptures)
{
    open(CaptureStyle::onScreen);
    editor->present();
    QStringList asked;
    editor->onWantsAnotherCapture = [&] { asked << "capture"; };
    editor->onPaste = [&] { asked << "paste"; };
    editor->onChooseFiles = [&] { asked << "files"; };
    editor->onAddFromPhone = [&] { asked << "phone"; };

    std::unique_ptr<QMenu> menu = editor->addMenu();
    QStringList titles;
    for (QAction* item : menu->actions())
        titles << item->text();
    EXPECT_EQ(titles,
        QStringList({"Capture Another Screen", "Paste Image", "Open Files…", "Add from Phone…"}));
    for (QAction* item : menu->actions())
        EXPECT_FALSE(item->icon().isNull()) << item->text().toStdString();
    menu->actions()[1]->trigger();
    menu->actions()[2]->trigger();
    menu->actions()[3]->trigger();
    EXPECT_EQ(asked, QStringList({"paste", "files", "phone"}));

    // On screen, the first "Capture Another Screen" only steps aside.
    asked.clear();
    menu->actions()[0]->trigger();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(editor->isWaitingForNextScreen());
    EXPECT_FALSE(editor->overlay()->isVisible());
    OMButton* add = editor->chrome().actions.addButton();
    EXPECT_EQ(add->text(), "Capture Now");
    // "Capture Now", the button or its key, asks for the capture and opens no menu.
    add->click();
    EXPECT_EQ(asked, QStringList({"capture"}));
    editor->perform(EditorShortcut::add);
    EXPECT_EQ(asked, QStringList({"capture", "capture"}));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // Docked, "Capture Another Screen" captures at once, hiding nothing.
    open(CaptureStyle::miniPanel);
    editor->present();
    asked.clear();
    editor->onWantsAnotherCapture = [&] { asked << "capture"; };
    // The menu returned is a temporary that lives to the end of this statement, long enough for
    // its action to run.
    editor->addMenu()->actions()[0]->trigger();
    EXPECT_EQ(asked, QStringList({"capture"}));
    EXPECT_FALSE(editor->isWaitingForNextScreen());
    EXPECT_TRUE(editor->window()->isVisible());
}

// Reopened marks land on the last page, whichever page shows, in the current highlight colour,
// and the user is told they are back.
TEST_F(EditorPresentationTest, RestoredMarksGoOnTheLastPageInTheCurrentColour)
{
    open(CaptureStyle::miniPanel);
    editor->present();
    editor->receiveCapture(picture({300, 200}), std::nullopt);
    // Leaves the first page showing, so that marks put on the current page instead of the last one
    // would be caught.
    editor->show(0);
    // No colour is set on the saved marks below, so the restored one has to come from this
    // setting.
    Defaults::standard().set(HighlightPalette::colorKey, "Green");
    MarkStore::Saved saved;
    Markup::Box box;
    box.rect = QRectF(20, 20, 60, 40);
    box.note = "Check this";
    saved.boxes = {box};
    saved.comment = "Back again";
    editor->restoreMarks(saved, "/tmp/reopened.png");

    EXPECT_TRUE(editor->pages().pages()[0]->canvas().markup().boxes.empty());
    const Markup& last = editor->pages().pages()[1]->canvas().markup();
    ASSERT_EQ(last.boxes.size(), 1u);
    EXPECT_EQ(last.comment, "Back again");
    EXPECT_EQ(last.color, HighlightPalette::current());
    EXPECT_EQ(editor->pages().pages()[1]->savedURL, std::optional<QString>("/tmp/reopened.png"));
    EXPECT_EQ(toasts.last(), "Your marks are back, so you can change them.");
}

TEST_F(EditorPresentationTest, APictureReceivedWhileMinimisedBringsTheEditorBack)
{
    open(CaptureStyle::miniPanel);
    editor->present();
    editor->minimize();
    ASSERT_TRUE(editor->isMinimized());
    editor->receiveCapture(picture({300, 200}), std::nullopt);
    EXPECT_FALSE(editor->isMinimized());
    EXPECT_TRUE(editor->window()->isVisible());
    EXPECT_EQ(editor->pages().count(), 2);
}

TEST_F(EditorPresentationTest, EscapeFirstLetsGoOfTheSelectedBoxThenCloses)
{
    open(CaptureStyle::miniPanel);
    int closes = 0;
    editor->onClose = [&] { ++closes; };
    editor->present();
    mark();
    // Escape works in two stages, and the selection made here is what the first press uses up;
    // without it, that press would close the editor.
    editor->canvas().setSelected(0);
    editor->escapePressed();
    EXPECT_FALSE(editor->canvas().selected());
    EXPECT_TRUE(editor->window()->isVisible());
    editor->escapePressed();
    EXPECT_FALSE(editor->window()->isVisible());
    // The window is hidden at once, but the test allows onClose to arrive later from the event
    // loop.
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
}

// The window manager's close on the picture's window closes its editor, panel and all.
TEST_F(EditorPresentationTest, ClosingThePictureWindowClosesTheEditor)
{
    open(CaptureStyle::onScreen);
    int closes = 0;
    editor->onClose = [&] { ++closes; };
    editor->present();
    editor->overlay()->close();
    EXPECT_FALSE(editor->window()->isVisible());
    EXPECT_FALSE(editor->overlay()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
}

// The picture window of an editor that goes is kept for the next one, emptied of everything the
// first one had in it: its picture, its keys; one window is kept, never more.
TEST_F(EditorPresentationTest, TheNextEditorShowsItsPictureInTheWindowTheLastOneLeft)
{
    open(CaptureStyle::onScreen);
    int escapes = 0;
    editor->onClose = [&] { ++escapes; };
    editor->present();
    // A QPointer turns null when its object is destroyed, so these two tell a window that was kept
    // from a canvas that went with its editor.
    QPointer<QWidget> first = editor->overlay();
    QPointer<CanvasView> firstCanvas = &editor->canvas();
    ASSERT_EQ(firstCanvas->window(), first);
    editor.reset();
    ASSERT_TRUE(first);
    EXPECT_EQ(PictureWindow::kept(), first.data());
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(firstCanvas) << "the page went with its editor";
    // findChildren searches the whole tree, so an empty list means that no widget, timer or other
    // child object of the last editor is left in the window.
    EXPECT_TRUE(first->findChildren<QObject*>().isEmpty());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key goes straight to the hidden window, and pending events are run after it, so that a
    // close handed to the event loop would be counted too.
    QApplication::sendEvent(first, &escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(escapes, 0) << "the window kept answers to nobody";

    const QImage second = picture({300, 200});
    editor = std::make_unique<EditorWindowController>(second, QGuiApplication::primaryScreen(),
        CaptureStyle::onScreen, QRect(), std::nullopt, services());
    EXPECT_EQ(editor->overlay(), first.data());
    EXPECT_EQ(PictureWindow::kept(), nullptr);
    editor->present();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(editor->canvas().window(), first.data());
    EXPECT_TRUE(editor->canvas().isVisible());
    EXPECT_EQ(editor->canvas().markup().image().size(), second.size());
    EXPECT_EQ(first->geometry(), QGuiApplication::primaryScreen()->geometry());

    // Two editors at once, each with its own window; after both, one window is kept.
    auto other
        = std::make_unique<EditorWindowController>(picture(), QGuiApplication::primaryScreen(),
            CaptureStyle::onScreen, QRect(), std::nullopt, services());
    QPointer<QWidget> otherWindow = other->overlay();
    EXPECT_NE(otherWindow, first);
    // This puts the first window in the kept place; the reset after it puts the other one there,
    // and the first is destroyed.
    editor.reset();
    other.reset();
    EXPECT_EQ(PictureWindow::kept(), otherWindow.data());
    EXPECT_FALSE(first) << "the window kept before is let go";
}

TEST_F(EditorPresentationTest, TheTargetFollowsTheChatOnlyWhileTheEditorShows)
{
    int asked = 0;
    EditorWindowController::Services made = services();
    made.chat.chatWithCursor = [&]() -> std::optional<QString> {
        ++asked;
        return std::nullopt;
    };
    editor = std::make_unique<EditorWindowController>(picture(), QGuiApplication::primaryScreen(),
        CaptureStyle::miniPanel, QRect(), std::nullopt, made);
    const int built = asked;
    EXPECT_GE(built, 1) << "the target shows from the start";
    // Runs the event loop for 1.15 seconds, so that a timer running behind the hidden window would
    // get the chance to ask.
    spinEventLoop(std::chrono::milliseconds(1150));
    EXPECT_EQ(asked, built) << "a hidden editor asks nothing";
    editor->present();
    // Read after present, so a question asked while showing does not count; the wait needs a
    // further one, asked while the editor simply stays open.
    const int shown = asked;
    ASSERT_TRUE(waitUntil([&] { return asked > shown; }, std::chrono::seconds(20)));
}

// --- the page strip

TEST_F(EditorPresentationTest, ThePageStripShowsFromTwoPagesAndDrawsCachedThumbnails)
{
    open(CaptureStyle::miniPanel);
    QWidget* row = editor->rows().pageRow();
    // isHidden tells whether the row itself was hidden. isVisible would be false in any case, as
    // the editor has not been presented.
    EXPECT_TRUE(row->isHidden());
    EXPECT_EQ(editor->pageStrip().chips().size(), 1);
    editor->receiveCapture(picture({300, 200}), std::nullopt);
    EXPECT_FALSE(row->isHidden());
    QList<PageChip*> chips = editor->pageStrip().chips();
    ASSERT_EQ(chips.size(), 2);
    EXPECT_FALSE(chips[0]->isCurrent());
    EXPECT_TRUE(chips[1]->isCurrent());
    EXPECT_EQ(chips[0]->pictureOpacity(), 0.55);
    EXPECT_EQ(chips[1]->pictureOpacity(), 1.0);
    EXPECT_EQ(chips[1]->toolTip(), "Screen 2");
    EXPECT_EQ(chips[1]->size(), QSize(58, 36));
    EXPECT_EQ(editor->rows().pageScroll()->maximumWidth(), 2 * 58 + 6);

    // Moving between pages rebuilds the chips but makes no thumbnail again.
    const int made = editor->pageStrip().thumbnailsMade();
    EXPECT_EQ(made, 2);
    // The click changes the page and the chips are rebuilt, so the pointers in this list must not
    // be used afterwards; it is fetched again before the next check.
    chips[0]->click();
    EXPECT_EQ(editor->pages().currentIndex(), 0);
    editor->show(1);
    EXPECT_EQ(editor->pageStrip().thumbnailsMade(), made);

    // The field is set directly, so the strip is refreshed by hand. Being left out counts for more
    // than not being current: the picture fades to 0.25 instead of 0.55.
    editor->pages().pages()[0]->isIncluded = false;
    editor->refreshPageStrip();
    chips = editor->pageStrip().chips();
    EXPECT_EQ(chips[0]->pictureOpacity(), 0.25);
    EXPECT_EQ(chips[0]->toolTip(),
        "Screen 1. Its selections are on the tile sheet, so this one won't be sent.");
    EXPECT_EQ(chips[0]->accessibleName(), chips[0]->toolTip());

    editor->removeCurrentPage();
    EXPECT_TRUE(row->isHidden()) << "one page again";
    editor->undo();
    EXPECT_EQ(editor->pages().count(), 2) << "undo brings the removed page back";
    EXPECT_FALSE(row->isHidden());
}

TEST(ChipPreview, StandsAboveTheChipUnlessThereIsNoRoom)
{
    const QRectF area(0, 0, 1920, 1050); // screen space, y up
    // Placement is the frame and whether it stands above the chip. The preview is 420 wide and
    // centred on the chip: in the first case 500 + 29 - 210 = 319. In the last case 10 + 29 - 210
    // = -171 is off the area, so x becomes 8.
    struct Case {
        const char* name;
        QSizeF image;
        QRectF chip;
        ChipPreview::Placement want;
    } cases[] = {
        // height 420 x 900 / 1600 = 236.25, above: y = chip top 236 + 10
        {"room above", {1600, 900}, QRectF(500, 200, 58, 36),
            {QRectF(319, 246, 420, 236.25), true}},
        // a very wide picture: 120 high; near the top: below the chip
        {"near the top", {4000, 100}, QRectF(500, 960, 58, 36),
            {QRectF(319, 830, 420, 120), false}},
        // a very tall picture: 420 high; below a tall chip it would go under the area: 8 above
        // its bottom; kept 8 inside its right side
        {"tall below a tall chip", {100, 4000}, QRectF(1900, 300, 20, 500),
            {QRectF(1492, 8, 420, 420), false}},
        {"a picture of no width", {1, 300}, QRectF(10, 100, 58, 36),
            {QRectF(8, 146, 420, 420), true}},
    };
    // Above is preferred. Near the top, 996 + 10 + 120 = 1126 is past the area's 1050, so the
    // preview goes below the chip, to 960 - 10 - 120 = 830.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChipPreview::placement(c.image, c.chip, area), c.want);
    }
}

// The preview keeps to the free area of the chip's own screen: of two screens of different
// heights (y up from the first one's bottom), the second has a strip at its left that a family
// app reserved for it alone.
TEST(ChipPreview, KeepsToTheFreeAreaOfTheChipsScreen)
{
    // In Qt space both screens start at y 0 and y grows downwards. Measured up from the first
    // one's bottom, the second, 1080 high against 900, reaches down to 900 - 1080 = -180.
    const std::vector<ScreenSpace::Screen> screens
        = {{QStringLiteral("DP-1"), QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)},
            {QStringLiteral("DP-2"), QRect(1440, 0, 1920, 1080), QRect(1440, 0, 1920, 1080)}};
    RoomScope room(screens, {"com.ombrel.notes"});
    // The strip takes 400 from the left of the second screen: 1440 + 400 = 1840 and 1920 - 400 =
    // 1520 are the free x and width expected below.
    room.set(QStringLiteral("space.notes"),
        QVariantMap {{"width", 400}, {"edge", "left"}, {"screen", "DP-2"}});
    struct Case {
        const char* what;
        QRect chip; // Qt space
        QRectF free;
    } cases[] = {
        {"a chip at the left of the first screen", QRect(10, 700, 58, 36), {0, 0, 1440, 900}},
        {"a chip at the left of the second screen, under the strip", QRect(1450, 900, 58, 36),
            {1840, -180, 1520, 1080}},
    };
    const QImage shot = picture(QSize(1600, 900));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OmbrelSpace::free(ScreenSpace::current().screenIntersecting(
                      ScreenSpace::current().fromQt(QRectF(c.chip)))),
            c.free);
        ChipPreview::show(shot, c.chip, 0);
        ASSERT_NE(ChipPreview::panel(), nullptr);
        const QRectF shown = ScreenSpace::current().frameOf(ChipPreview::panel());
        EXPECT_TRUE(c.free.contains(shown)) << shown.x() << "," << shown.y();
        // Besides lying inside the free area, the preview keeps 8 from its left side, so on the
        // second screen it starts at 1848 or further right.
        EXPECT_GE(shown.x(), c.free.x() + 8);
    }
    ChipPreview::hide();
}

// --- the minimised editor's fan

TEST(MinimizedThumbFan, PagesFanOutAwayFromTheScreensEdge)
{
    const QPointF m(76, 264);
    // Widget y grows downwards, so it is negated here: 0 degrees points right, 90 up and 180 left.
    const auto angleOf
        = [&](QPointF p) { return std::atan2(-(p.y() - m.y()), p.x() - m.x()) * 180 / M_PI; };
    // fanCenters takes the number of fanned pages, the main circle's centre, the side and how far
    // the fan is open. A single page goes to 45 degrees, or to 135 on the other side, and stands
    // 136 from the centre when fully open.
    QList<QPointF> one = MinimizedThumbView::fanCenters(1, m, false, 1);
    ASSERT_EQ(one.size(), 1);
    EXPECT_NEAR(angleOf(one[0]), 45, 1e-6);
    EXPECT_NEAR(std::hypot(one[0].x() - m.x(), one[0].y() - m.y()), 136, 1e-6);
    EXPECT_NEAR(angleOf(MinimizedThumbView::fanCenters(1, m, true, 1)[0]), 135, 1e-6);
    // Six pages spread from 95 to 175 degrees, and half open they stand at half the distance: 136
    // * 0.5 = 68.
    const QList<QPointF> six = MinimizedThumbView::fanCenters(6, m, true, 0.5);
    EXPECT_NEAR(angleOf(six.first()), 95, 1e-6);
    EXPECT_NEAR(angleOf(six.last()), 175, 1e-6);
    EXPECT_NEAR(std::hypot(six[2].x() - m.x(), six[2].y() - m.y()), 68, 1e-6);
    EXPECT_TRUE(MinimizedThumbView::fanCenters(0, m, false, 1).isEmpty());

    QList<QImage> nine;
    for (int i = 0; i < 9; ++i)
        nine << picture({200, 120});
    // Page 4 is the main picture and six of the other eight are fanned, so 7 and 8 are left out;
    // the tool tip still counts all nine.
    MinimizedThumbView view(nine, 4, false);
    EXPECT_EQ(view.others(), (QList<int> {0, 1, 2, 3, 5, 6}));
    EXPECT_EQ(view.toolTip(), "9 pictures. Point to see them, and click one to open it.");
    EXPECT_EQ(MinimizedThumbView({picture()}, 0, false).toolTip(), "Click to bring it back");
}

TEST(MinimizedThumbFan, FannedPagesAreChosenOnlyOnceTheFanIsHalfOpen)
{
    MinimizedThumbView view({picture(), picture(), picture()}, 1, false);
    const QPointF m = view.mainCentre();
    EXPECT_EQ(view.choice(m + QPointF(37, 0)), 1);
    EXPECT_EQ(view.choice(m + QPointF(40, 0)), std::nullopt);
    const QPointF firstFanned = MinimizedThumbView::fanCenters(2, m, false, 1)[0];
    EXPECT_EQ(view.choice(firstFanned), std::nullopt) << "closed: nothing fanned to hit";

    view.pointerAt(m + QPointF(10, 0));
    EXPECT_TRUE(view.isHovering());
    // Steps are run by hand here, so the growth is exact: one step takes it from 0 to 0.22.
    view.step();
    EXPECT_NEAR(view.growth(), 0.22, 1e-9);
    view.finishGrowing();
    EXPECT_EQ(view.growth(), 1);
    EXPECT_EQ(view.choice(firstFanned), 0);
    // The second place in the fan is page 2, not 1: choice returns indexes into the whole set, and
    // the current page is skipped.
    EXPECT_EQ(view.choice(MinimizedThumbView::fanCenters(2, m, false, 1)[1]), 2);
    EXPECT_EQ(view.choice(m + QPointF(63, 0)), 1) << "the grown circle is 128 across";
    EXPECT_EQ(view.choice(m + QPointF(150, 30)), std::nullopt) << "between the circles";

    // The open fan holds the pointer up to somewhere between 200 and 216. Once it has let go, 150
    // no longer counts, though it lies nearer than the 200 that held before.
    view.pointerAt(m + QPointF(200, 0));
    EXPECT_TRUE(view.isHovering()) << "still over the open fan";
    view.pointerAt(m + QPointF(216, 0));
    EXPECT_FALSE(view.isHovering());
    view.pointerAt(m + QPointF(150, 0));
    EXPECT_FALSE(view.isHovering()) << "a closed fan opens only from the circle";
    view.pointerAt(std::nullopt);
    view.finishGrowing();
    EXPECT_EQ(view.growth(), 0);
}

// A docked editor's picture flies from where it was captured into its picture area, and the
// window comes in under it a quarter of a second later; with reduced motion, or on screen, the
// editor simply shows.
TEST_F(EditorPresentationTest, ADockedEditorsPictureFliesInAndTheWindowComesInUnderIt)
{
    OMTestClock clock;
    // Motion takes its time from this clock and moves on when the test advances it. The clock is a
    // local object, so it has to be taken out again before the test ends.
    OMMotion::setClock(&clock);
    Appearance::shared().overrideReduceMotion(false);
    open(CaptureStyle::miniPanel);
    // A window wider than the picture: the flight starts from the picture fitted into it.
    editor->flyFrom = QRectF(100, 200, 900, 400);
    editor->present();
    ASSERT_EQ(FlyingShot::flights().size(), 1);
    QWidget* flight = FlyingShot::flights().first();
    // The 240 by 160 picture fitted into 900 by 400 is 600 by 400, centred: 100 + (900 - 600) / 2
    // = 250.
    EXPECT_EQ(ScreenSpace::current().frameOf(flight), QRectF(250, 200, 600, 400));
    const std::optional<QRectF> to = editor->pictureOnScreen();
    ASSERT_TRUE(to);
    EXPECT_EQ(editor->window()->windowOpacity(), 0);
    // The advances add up: to 0.02 before cardsIn, then to 0.3 after it, and the third brings the
    // total to flightTime, when the picture has to have landed.
    clock.advance(EditorWindowController::cardsIn - 0.02);
    EXPECT_EQ(editor->window()->windowOpacity(), 0) << "the window waits for the flight";
    clock.advance(0.02 + 0.3);
    EXPECT_EQ(editor->window()->windowOpacity(), 1);
    clock.advance(EditorWindowController::flightTime - EditorWindowController::cardsIn - 0.3);
    // On the picture, to the pixel (the picture may sit half a pixel off the grid).
    const QRectF landed = ScreenSpace::current().frameOf(flight);
    EXPECT_NEAR(landed.x(), to->x(), 1) << "landed on the picture";
    EXPECT_NEAR(landed.y(), to->y(), 1) << "landed on the picture";
    EXPECT_NEAR(landed.width(), to->width(), 1) << "landed on the picture";
    EXPECT_NEAR(landed.height(), to->height(), 1) << "landed on the picture";
    clock.advance(1);
    EXPECT_TRUE(FlyingShot::flights().isEmpty());

    // Without a place it came from, the picture flies from its whole screen.
    open(CaptureStyle::miniPanel);
    editor->present();
    ASSERT_EQ(FlyingShot::flights().size(), 1);
    const QRectF screen
        = ScreenSpace::current().fromQt(QRectF(editor->window()->screen()->geometry()));
    const QRectF start = ScreenSpace::current().frameOf(FlyingShot::flights().first());
    const QRectF fitted = FlyingShot::fitted(QSizeF(240, 160), screen);
    EXPECT_LE((start.topLeft() - fitted.topLeft()).manhattanLength(), 1) << start.y();
    EXPECT_LE((start.bottomRight() - fitted.bottomRight()).manhattanLength(), 1) << start.height();
    clock.advance(2);

    for (const bool onScreen : {false, true}) {
        // One cause at a time: the docked editor is shown with reduced motion, the on-screen one
        // with motion allowed, and neither may start a flight.
        Appearance::shared().overrideReduceMotion(!onScreen);
        open(onScreen ? CaptureStyle::onScreen : CaptureStyle::miniPanel);
        editor->flyFrom = QRectF(100, 200, 900, 400);
        editor->present();
        EXPECT_TRUE(FlyingShot::flights().isEmpty()) << onScreen;
        EXPECT_EQ(editor->window()->windowOpacity(), 1) << onScreen;
    }
    // The editor goes while the test clock is still set and alive; only then is the clock taken
    // out and the motion override lifted.
    editor.reset();
    OMMotion::setClock(nullptr);
    Appearance::shared().overrideReduceMotion(std::nullopt);
}

} // namespace editorpresentationtest_detail

// The program's own editor has the screen colour picker behind its eyedropper (it was left
// without one, and the button stayed disabled).
TEST(EditorServicesTest, TheProgramsEyedropperPicksFromTheScreen)
{
    // Only checks that a closure is there, without calling it.
    EXPECT_TRUE(bool(EditorWindowController::Services::standard().pickColor));
}
