/*
 * Drives the Recent panel, its tiles, day headers and action buttons as live widgets over a
 * temporary library folder. Before each panel test the fixture points shared state (library
 * folder, screen layout, motion clock and the confirm hook) at test values, and it releases them
 * afterwards because they outlive the fixture. A test then writes files with chosen modification
 * times, makes or shows a panel, and reads back its counts, labels and messages. A panel that is
 * made or reloaded directly is checked at once, while one that is shown or notified fills later,
 * so those tests turn the event loop until a condition holds. The plain tests do without the
 * fixture and clear the hooks they set themselves.
 */
#include "library/RecentPanel.h"
#include "kit/ActionButton.h"
#include "kit/OMButton.h"
#include "kit/OMLayer.h"
#include "kit/OMMotion.h"
#include "library/CaptureStore.h"
#include "library/DayHeader.h"
#include "library/RecentCell.h"
#include "library/ThumbnailView.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "platform/ScreenSpace.h"
#include "support/LibraryTestSupport.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// Delivers the event straight to the widget and returns once it has been handled, so a test can
// check the effect on the next line. No window system takes part, so the point is not used to pick
// the widget under it.
void mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    const QPointF local(at);
    const QPointF global = widget->mapToGlobal(local);
    // Qt wants a move to name no button of its own; what is held down goes in the button state
    // instead. A release likewise passes an empty state, since that describes the buttons after
    // the event.
    QMouseEvent event(type, local, local, global,
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, {});
    QApplication::sendEvent(widget, &event);
}

void press(QWidget* w, QPoint at)
{
    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton);
}
void moveTo(QWidget* w, QPoint at)
{
    mouse(w, QEvent::MouseMove, at, Qt::LeftButton);
}
void release(QWidget* w, QPoint at)
{
    mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}
// Aims at the middle of the widget's current size, so a widget without a layout should be resized
// before it is clicked.
void click(QWidget* w)
{
    press(w, w->rect().center());
    release(w, w->rect().center());
}

class RecentPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A folder inside the temporary one, so the library goes away with it when the fixture is
        // destroyed.
        root = dir.path() + "/Ombrel Capture";
        CaptureStore::setFolder(root);
        // Tile size and panel position are remembered in the defaults, and some tests here set
        // them. Without this a test would start from what an earlier one left.
        Defaults::standard().remove(RecentTileSize::key);
        Defaults::standard().remove(RecentPanel::positionKey);
        // One 1600 by 1000 screen whose second rectangle leaves out the top 30 rows. The placement
        // tests work out their expected numbers from this size, not from the machine's own
        // display.
        ScreenSpace::overrideForTesting(std::vector<ScreenSpace::Screen> {
            {"one", QRect(0, 0, 1600, 1000), QRect(0, 30, 1600, 970)}});
        OMMotion::setClock(&clock);
        // Answers in place of a dialog, which would wait for a person. The message and its
        // explanation are joined with a bar so that a test can compare both in one string.
        RecentPanel::confirm = [this](QWidget*, const QString& message, const QString& text) {
            asked << message + " | " + text;
            return answer;
        };
    }
    // The confirm hook holds a pointer to this fixture and the motion clock is one of its members,
    // so both must be let go before the fixture is destroyed.
    void TearDown() override
    {
        RecentPanel::confirm = nullptr;
        RecentPanel::onOpenPicture = nullptr;
        RecentPanel::onOpenVideo = nullptr;
        OMMotion::setClock(nullptr);
        ScreenSpace::overrideForTesting(std::nullopt);
        CaptureStore::setFolder({});
    }

    // The default time is taken afresh at each call, so files written without one are all close to
    // now. Tests that depend on the order pass their own times.
    QString put(const QString& relative, const QDateTime& when = QDateTime::currentDateTime())
    {
        const QString path = root + "/" + relative;
        test::writeLibraryFile(path, when);
        return path;
    }

    // Collects labels at every depth, hidden ones included, so a match shows that the text exists
    // in the panel, not that it can be seen.
    QStringList labelsIn(const RecentPanel& panel) const
    {
        QStringList texts;
        for (QLabel* label : panel.findChildren<QLabel*>())
            texts << label->text();
        return texts;
    }

    QTemporaryDir dir;
    QString root;
    OMTestClock clock;
    QStringList asked;
    // What the next question is answered with; a test sets it to false to refuse.
    bool answer = true;
};

} // namespace

TEST_F(RecentPanelTest, SixtyOneFilesShowSixtyTilesAndTheNote)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Each file is one second older than the one before, so 60.png is the oldest and the one that
    // gets no tile.
    for (int i = 0; i < 61; ++i)
        put(QString("day/%1.png").arg(i, 2, 10, QChar('0')), now.addSecs(-i));
    RecentPanel panel;
    EXPECT_EQ(panel.cells().size(), 60);
    // The count covers the whole library, while the tiles stop at 60.
    EXPECT_EQ(panel.countText(), "61 items");
    EXPECT_TRUE(labelsIn(panel).contains("Showing the newest 60. Search to find older ones."));
    EXPECT_TRUE(panel.clearButton()->isEnabled());

    // Exactly 60 files remain, which is the limit itself: the number of tiles stays the same, but
    // nothing is left out and the note must go.
    QFile::remove(root + "/day/60.png");
    panel.reload();
    EXPECT_EQ(panel.cells().size(), 60);
    EXPECT_FALSE(labelsIn(panel).contains("Showing the newest 60. Search to find older ones."));
}

// As the program opens the panel: made without reading the library, shown at once, and filled
// from a listing read off the main thread; the tiles past the first rows come a few at a time.
TEST_F(RecentPanelTest, AnOpeningFillsFromABackgroundListingInSteps)
{
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 61; ++i)
        put(QString("day/%1.png").arg(i, 2, 10, QChar('0')), now.addSecs(-i));
    RecentPanel panel(nullptr, false);
    EXPECT_TRUE(panel.cells().isEmpty());
    panel.show(nullptr);
    EXPECT_TRUE(panel.isVisible());
    // One turn of the event loop at a time, to see the first step alone.
    QDeadlineTimer deadline(5000);
    // The time limit ends the loop if the listing never arrives, and the assertion after it then
    // reports the failure.
    while (panel.reloadCount() == 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_EQ(panel.reloadCount(), 1);
    EXPECT_GT(panel.cells().size(), 0);
    EXPECT_LT(panel.cells().size(), 60); // the rest on the following turns
    ASSERT_TRUE(test::waitUntil([&] { return panel.cells().size() == 60; }));
    EXPECT_EQ(panel.countText(), "61 items");
    EXPECT_TRUE(labelsIn(panel).contains("Showing the newest 60. Search to find older ones."));
    // The newest first, each file once.
    QStringList paths;
    for (RecentCell* cell : panel.cells())
        paths << QFileInfo(cell->path()).fileName();
    EXPECT_EQ(paths.first(), "00.png");
    // A set drops repeats, so equal sizes show that filling in steps added no file twice.
    EXPECT_EQ(paths.size(), QSet<QString>(paths.begin(), paths.end()).size());
}

TEST_F(RecentPanelTest, SearchAndEmptyLibrary)
{
    RecentPanel panel;
    EXPECT_EQ(panel.countText(), "0 items");
    EXPECT_FALSE(panel.clearButton()->isEnabled());
    EXPECT_FALSE(panel.shareAllButton()->isEnabled());
    // Joining the labels allows a match on part of a text; contains() on the list itself would
    // want a whole label.
    EXPECT_TRUE(labelsIn(panel).join('\n').contains("Nothing here yet"));

    put("day/Ombrel Capture Video_000000000000_V1.mp4");
    put("day/a.png");
    panel.reload();
    // The spaces around the word are dropped, as the quoted word in the message below shows.
    // Setting the text filters at once, so the count is checked without turning the event loop.
    panel.searchField()->setText("  zebra ");
    EXPECT_EQ(panel.countText(), "0 found");
    EXPECT_TRUE(labelsIn(panel).contains(
        "Nothing matches “zebra”. Try a word from a comment, or a day such as yesterday."));
    // No tile is shown, yet the button stays enabled: it depends on the library, not on what the
    // search finds.
    EXPECT_TRUE(panel.clearButton()->isEnabled());
    panel.searchField()->setText("video");
    EXPECT_EQ(panel.countText(), "1 found");
    EXPECT_EQ(panel.cells().size(), 1);
    // Spaces alone count as no search, so the wording goes back from "found" to "items".
    panel.searchField()->setText("   ");
    EXPECT_EQ(panel.countText(), "2 items");
}

TEST_F(RecentPanelTest, ANewFileShowsThroughASearchThatWouldHideIt)
{
    RecentPanel panel;
    put("day/a.png");
    const QString movie = put("day/Ombrel Capture Video_000000000000_V1.mp4");
    panel.reload();
    // A search that finds the new movie stays; one that would hide it goes.
    panel.searchField()->setText("video");
    panel.showNew(movie, nullptr);
    EXPECT_EQ(panel.searchField()->text(), "video");
    EXPECT_EQ(panel.countText(), "1 found");
    panel.hide();
    // The panel is hidden and its search matches nothing, so showing the movie has to empty the
    // field, which brings back both files.
    panel.searchField()->setText("zebra");
    panel.showNew(movie, nullptr);
    EXPECT_TRUE(panel.searchField()->text().isEmpty());
    EXPECT_EQ(panel.countText(), "2 items");
    EXPECT_TRUE(panel.isVisible());
    panel.hide();
}

TEST_F(RecentPanelTest, TilesAreReusedWhileTheirFileIsUnchanged)
{
    const QString a = put("day/a.png");
    put("day/b.png", QDateTime::currentDateTime().addSecs(-5));
    RecentPanel panel;
    const QList<RecentCell*> before = panel.cells();
    ASSERT_EQ(before.size(), 2);
    // Picks the tile by its path, so the test does not depend on the order of the two files.
    RecentCell* cellOfA = before[0]->path() == a ? before[0] : before[1];
    panel.reload();
    // The same pointer must come back: an equal tile made anew would not do.
    EXPECT_TRUE(panel.cells().contains(cellOfA));
    // Ten seconds ahead guarantees a different modification time, even where the file system keeps
    // times coarsely.
    test::writeLibraryFile(a, QDateTime::currentDateTime().addSecs(10));
    panel.reload();
    // Widgets given to deleteLater() stay alive until the event loop deals with them, so any that
    // are waiting are deleted here before the tiles are compared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (RecentCell* cell : panel.cells())
        EXPECT_NE(cell, cellOfA);
}

TEST_F(RecentPanelTest, LibraryChangesReloadOncePerTurnAndNotWhileHidden)
{
    put("day/a.png");
    RecentPanel panel;
    // Making the panel may count as a reload itself, so later counts are measured from here.
    const int afterMaking = panel.reloadCount();
    Notifications::post(CaptureStore::didChange);
    Notifications::post(CaptureStore::didChange);
    test::spinEventLoop(std::chrono::milliseconds(30));
    EXPECT_EQ(panel.reloadCount(), afterMaking); // hidden

    // Showing reads the library off the main thread and rebuilds once with what it found.
    panel.show(nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return panel.reloadCount() == afterMaking + 1; }));
    // The wait above stops as soon as the count is right, so this extra time is what would reveal
    // a second reload.
    test::spinEventLoop(std::chrono::milliseconds(30));
    EXPECT_EQ(panel.reloadCount(), afterMaking + 1); // the waiting change was taken by showing

    // Two changes in the same turn must add one to the count, not two.
    Notifications::post(CaptureStore::didChange);
    Notifications::post(CaptureStore::didChange);
    EXPECT_EQ(panel.reloadCount(), afterMaking + 1); // not synchronously
    ASSERT_TRUE(test::waitUntil([&] { return panel.reloadCount() == afterMaking + 2; }));
    test::spinEventLoop(std::chrono::milliseconds(30));
    EXPECT_EQ(panel.reloadCount(), afterMaking + 2);
}

TEST_F(RecentPanelTest, UndoLastsEightSecondsFromTheLastTrash)
{
    const QString a = put("day/a.png");
    const QString b = put("day/b.png");
    RecentPanel panel;
    panel.trash(a);
    EXPECT_TRUE(panel.isUndoShown());
    EXPECT_EQ(panel.lastMessage(), "Moved to Trash");
    clock.advance(5);
    // By the test clock b goes at 5 seconds, so its Undo runs until 13. Had the time not
    // restarted, it would have ended at 8.
    panel.trash(b); // replaces a and restarts the time
    ASSERT_TRUE(panel.lastTrashed());
    EXPECT_EQ(panel.lastTrashed()->second, b);
    // Now at 12.5, which is 7.5 seconds after b; the next step reaches 13.1 and passes the eight
    // seconds.
    clock.advance(7.5);
    EXPECT_TRUE(panel.isUndoShown());
    clock.advance(0.6);
    EXPECT_FALSE(panel.isUndoShown());
    EXPECT_FALSE(panel.lastTrashed());
    panel.undoTrash(); // nothing to undo any more
    EXPECT_FALSE(QFile::exists(b));

    const QString c = put("day/c.png");
    panel.trash(c);
    clock.advance(3);
    panel.undoTrash();
    EXPECT_TRUE(QFile::exists(c));
    EXPECT_FALSE(panel.isUndoShown());
    EXPECT_EQ(panel.lastMessage(), "Put back");

    // A file that cannot go to the Trash leaves the Undo state alone.
    panel.trash(put("day/d.png"));
    // This file was never written, so the move fails. The Undo still offered belongs to d.png,
    // while the message tells of the failure.
    panel.trash(root + "/day/gone.png");
    EXPECT_TRUE(panel.isUndoShown());
    EXPECT_EQ(panel.lastMessage(),
        "Couldn't move it to the Trash. It may have been moved or opened elsewhere.");
}

TEST_F(RecentPanelTest, UndoThatCannotPutBackSaysWhere)
{
    const QString a = put("day/a.png");
    RecentPanel panel;
    panel.trash(a);
    // The old path is taken again, so putting the first file back would have to overwrite this
    // one.
    put("day/a.png"); // something new took its place
    panel.undoTrash();
    EXPECT_EQ(panel.lastMessage(), "Couldn't put it back. Look for it in the Trash.");
    // The offer ends although putting back failed; it is not kept for another try.
    EXPECT_FALSE(panel.isUndoShown());
}

TEST_F(RecentPanelTest, BulkTrashAsksEndsUndoAndOwnsUpToFailures)
{
    const QString a = put("day/a.png");
    const QString b = put("day/b.png");
    const QString c = put("day/c.png");
    RecentPanel panel;
    // Starts an Undo, so the steps below can show that a refused bulk move keeps it and an
    // accepted one ends it.
    panel.trash(c);
    ASSERT_TRUE(panel.isUndoShown());

    answer = false;
    panel.confirmTrash({a}, "everything from today");
    EXPECT_EQ(asked.last(),
        "Move 1 item to the Trash? | That's everything from today. You can "
        "still get them back from the Trash until you empty it.");
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_TRUE(panel.isUndoShown());

    answer = true;
    panel.confirmTrash({a, b}, "older than a week");
    EXPECT_TRUE(asked.last().startsWith("Move 2 items to the Trash? | That's older than a week."));
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(panel.isUndoShown());
    EXPECT_EQ(panel.lastMessage(), "Moved to Trash");

    const QString d = put("day/d.png");
    // One of the two files does not exist, so the message must count one failure out of two.
    panel.confirmTrash({d, root + "/day/gone.png"}, "everything");
    EXPECT_EQ(panel.lastMessage(),
        "Couldn't move 1 of 2 items to the Trash. They may have been "
        "moved or opened elsewhere.");
    const int askedBefore = asked.size();
    // An empty list must return before the question is asked.
    panel.confirmTrash({}, "nothing");
    EXPECT_EQ(asked.size(), askedBefore);
}

TEST_F(RecentPanelTest, CleanUpMenuCountsTheWholeLibrary)
{
    put("day/new.png");
    // Ten days is past a week but short of a month, which gives the counts 1, 0 and 2 below.
    put("day/old.png", QDateTime::currentDateTime().addDays(-10));
    RecentPanel panel;
    // The search leaves out old.png, yet the menu must still count it.
    panel.searchField()->setText("new");
    QMenu* menu = panel.cleanUpMenu();
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Move Older Than a Week to Trash (1)…");
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_EQ(actions[1]->text(), "Move Older Than a Month to Trash (0)…");
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_EQ(actions[2]->text(), "Move Everything to Trash (2)…");
    // The answer is still yes, so this really moves both files in the temporary library.
    actions[2]->trigger();
    EXPECT_TRUE(asked.last().contains("That's everything."));
    // The menu belongs to the caller, so the test has to delete it.
    delete menu;
}

TEST_F(RecentPanelTest, ShowingPlacesBesideTheAnchorUnlessAGoodPlaceWasRemembered)
{
    QWidget anchor(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    // The anchor's middle is at x 1530, past the screen's middle at 800, so the panel is expected
    // on its left.
    anchor.setGeometry(1500, 450, 60, 100); // right of the screen's centre
    // Makes a new panel for each call, so no earlier placement carries over. Passing null leaves
    // the stored position alone, and at the first call there is none.
    const auto placed = [&](const char* stored) {
        if (stored)
            Defaults::standard().set(RecentPanel::positionKey, QString(stored));
        RecentPanel panel;
        panel.show(&anchor);
        const QRect frame = panel.geometry();
        panel.hide();
        return frame;
    };
    // The small tiles' panel, as wide as its widest state needs with this desktop's fonts.
    const int width = int(RecentPanel(nullptr, false).panelWidth(232));
    EXPECT_GE(width, 232);
    const QRect beside = placed(nullptr);
    // QRect::right() is the last column inside, hence the added one. The panel's outer edge is at
    // 1488, leaving a gap of 12 before the anchor.
    EXPECT_EQ(beside.right() + 1, 1500 - 12);
    EXPECT_EQ(beside.size(), QSize(width, 560));
    // Text that cannot be read as a point is treated like no position at all.
    EXPECT_EQ(placed("garbage"), beside);
    EXPECT_EQ(placed("{5000, 5000}"), beside); // fits no screen
    // Screen space has y up from the bottom of the 1000 high screen.
    EXPECT_EQ(placed("{100, 200}"), QRect(100, 1000 - 200 - 560, width, 560));
}

TEST_F(RecentPanelTest, DraggingStoresThePositionButPlacingDoesNot)
{
    RecentPanel panel;
    panel.show(nullptr);
    // Showing has just placed the window, and that must not be mistaken for the user moving it.
    EXPECT_FALSE(Defaults::standard().contains(RecentPanel::positionKey));
    panel.move(300, 240);
    // The position need not be stored within the move itself, so the test waits for the key to
    // appear.
    ASSERT_TRUE(
        test::waitUntil([] { return Defaults::standard().contains(RecentPanel::positionKey); }));
    // Turns the top-down window position into one measured upwards from the screen's bottom to the
    // panel's lower edge. A panel 560 high with its top at 240 would be stored with y 200.
    EXPECT_EQ(Defaults::pointFromString(Defaults::standard().string(RecentPanel::positionKey)),
        QPointF(300, 1000 - 240 - panel.height()));
}

TEST(ThumbnailViewTest, PressDragAndRelease)
{
    QTemporaryDir dir;
    CaptureStore::setFolder(dir.path());
    const QString path = dir.path() + "/day/a.png";
    test::writeLibraryFile(path, QDateTime::currentDateTime());
    QStringList opened;
    // The hooks are static and capture local variables by reference, so they must be cleared
    // before this test returns.
    RecentPanel::onOpenPicture = [&](const QString& file) { opened << file; };
    ThumbnailView view(path);
    view.resize(200, 112);
    int drags = 0;
    // Counts the drags instead of starting one.
    view.startDrag = [&] { ++drags; };

    // A shift of 3 pixels still counts as a click, and the file opens. The 5 pixel shift further
    // down starts one drag, and its release must not open the file as well.
    press(&view, QPoint(50, 50));
    moveTo(&view, QPoint(53, 50));
    release(&view, QPoint(53, 50));
    EXPECT_EQ(opened, QStringList {path});
    EXPECT_EQ(drags, 0);

    press(&view, QPoint(50, 50));
    moveTo(&view, QPoint(55, 50));
    release(&view, QPoint(55, 50));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(drags, 1);

    // Every movie kind the library lists goes to the video editor, not to the picture hook.
    QStringList videos;
    RecentPanel::onOpenVideo = [&](const QString& file) { videos << file; };
    for (const char* name : {"b.mp4", "c.mov", "d.M4V"}) {
        // None of these files is written, so the kind has to come from the name alone, and the
        // capital letters in M4V must not matter.
        ThumbnailView movie(dir.path() + "/day/" + name);
        movie.open();
        // Calling last() on an empty list is not allowed, so an empty string stands in when
        // nothing was opened.
        EXPECT_EQ(videos.size() ? videos.last() : QString(), dir.path() + "/day/" + name);
        EXPECT_TRUE(movie.showsPlayBadge()) << name;
    }
    EXPECT_EQ(videos.size(), 3);
    EXPECT_EQ(opened.size(), 1);
    RecentPanel::onOpenPicture = nullptr;
    RecentPanel::onOpenVideo = nullptr;
    CaptureStore::setFolder({});
}

TEST(ThumbnailViewTest, DrawingCoversFromTheTopAndSpokenNames)
{
    // The width decides the scale: 200 / 120 makes 480 into 800. The extra height hangs below and
    // the top stays in view.
    EXPECT_EQ(ThumbnailView::imageRect({120, 480}, {0, 0, 200, 112}), QRectF(0, 0, 200, 800));
    // Here the height decides: 112 / 120 makes 480 into 448, and the 248 too many are split
    // evenly, so x starts at -124.
    EXPECT_EQ(ThumbnailView::imageRect({480, 120}, {0, 0, 200, 112}), QRectF(-124, 0, 448, 112));

    QTemporaryDir dir;
    // A fixed present keeps the expected names the same whatever day the test runs.
    const QDateTime now(QDate(2026, 3, 5), QTime(18, 0));
    const QString today = dir.path() + "/a.png";
    // The capital suffix must still be taken for a recording.
    const QString yesterday = dir.path() + "/b.MP4";
    test::writeLibraryFile(today, QDateTime(QDate(2026, 3, 5), QTime(14, 7)));
    test::writeLibraryFile(yesterday, QDateTime(QDate(2026, 3, 4), QTime(9, 5)));
    EXPECT_EQ(ThumbnailView::spokenName(today, now), "Screenshot from 14:07");
    EXPECT_EQ(ThumbnailView::spokenName(yesterday, now), "Recording from 4 Mar, 09:05");
    // A missing file has no time of its own, so the given present is used.
    EXPECT_EQ(ThumbnailView::spokenName(dir.path() + "/gone.png", now), "Screenshot from 18:00");
}

TEST(ActionButtonTest, LitOutranksHoverAndDisabledIsInert)
{
    int runs = 0;
    ActionButton button("trash", "Move to Trash", OM::danger(), 24, [&] { ++runs; });
    EXPECT_EQ(button.symbolSize(), 13);
    EXPECT_EQ(ActionButton("xmark", "Close", [] {}).symbolSize(), 15);
    EXPECT_EQ(button.look().tint, OM::text2());
    // Sent by hand to start hovering without a real pointer; no leave event follows, so the button
    // keeps hovering to the end of the test.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.look(), (ActionButton::Look {OM::danger(), OM::hover(), 1.0}));
    // The button is still hovered here, so this shows which of the two states wins. The danger
    // tint comes back once it is no longer lit.
    button.setLit(true);
    EXPECT_EQ(button.look().tint, OM::accentText());
    // The lit state is also put in the description, where a screen reader can find it.
    EXPECT_EQ(button.accessibleDescription(), "true");
    button.setLit(false);
    EXPECT_EQ(button.look().tint, OM::danger());

    button.setEnabled(false);
    EXPECT_EQ(button.look().opacity, 0.4);
    EXPECT_TRUE(button.isHovering()); // until the pointer leaves
    // Gives the button a known size before its middle is clicked.
    button.resize(24, 24);
    click(&button);
    EXPECT_EQ(runs, 0);
    button.setEnabled(true);
    click(&button);
    EXPECT_EQ(runs, 1);
}

TEST(DayHeaderTest, CountAndBadge)
{
    EXPECT_EQ(DayHeader::countText(1), "1 item");
    EXPECT_EQ(DayHeader::countText(12), "12 items");
    CalendarBadge badge(QDateTime(QDate(2026, 3, 5), QTime(12, 0)));
    EXPECT_EQ(badge.month(), "MAR");
    EXPECT_EQ(badge.day(), "5");
    EXPECT_EQ(badge.size(), QSize(28, 30));
}

// Leaves a picture of a filled panel in the test output folder for a person to look at.
TEST_F(RecentPanelTest, PictureOfAFilledPanel)
{
    ASSERT_TRUE(test::writeColouredPictures(root));
    // Set before the panel is made, so that its tiles start at this size; the column count below
    // depends on it.
    RecentTileSize::setCurrent(RecentTileSize::medium);
    RecentPanel panel;
    panel.show(nullptr);
    // Thumbnails arrive after their tiles, so the picture has to wait for both. The count is
    // tested first because all_of is true for an empty list.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto cells = panel.cells();
        return cells.size() == 5 && std::all_of(cells.begin(), cells.end(), [](RecentCell* cell) {
            return cell->thumbnail()->hasImage();
        });
    }));
    panel.resize(420, 600);
    // Lets the layout settle after the resize before the columns are counted and the picture
    // taken.
    test::spinEventLoop(std::chrono::milliseconds(50));
    EXPECT_EQ(panel.shownColumns(), 2);
    EXPECT_TRUE(panel.grab().save(test::outputDir("library") + "/recent-panel.png"));
    panel.hide();
}
