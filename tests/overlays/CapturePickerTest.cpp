/*
 * Drives the capture picker and the delegate that supplies its choices, without capturing a real
 * screen. The picker tests build choices whose actions append their title to a list, pass them
 * through fill or show, send key events to handle, and read the list to see what ran. The delegate
 * tests put windows into a fake screen source, ask for captureChoices and run the chosen action.
 * Most index sums rest on one layout: five tiles at 0 to 4, then the windows from 5.
 */
#include "overlays/CapturePicker.h"
#include "app/AppDelegate.h"
#include "kit/OMLayer.h"
#include "kit/OMMotion.h"
#include "overlays/PickerChoiceViews.h"
#include "platform/Appearance.h"
#include "support/CaptureFakes.h"
#include "support/TestSupport.h"

#include <QCoroTimer>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include <vector>

namespace ombrel {
namespace {

using namespace std::chrono_literals;

// The action keeps the pointer to the list, so the list must still exist when a choice is pressed.
CaptureChoice tile(const QString& title, const QString& key, std::vector<QString>* ran)
{
    CaptureChoice c;
    c.title = title;
    c.detail = QStringLiteral("detail");
    c.isScreen = true;
    c.symbol = QStringLiteral("display");
    c.key = key;
    c.action = [ran, title] { ran->push_back(title); };
    return c;
}

// No key is given here: the picker numbers window rows itself. With isScreen left alone, the row
// is treated as a window.
CaptureChoice window(const QString& title, std::vector<QString>* ran)
{
    CaptureChoice c;
    c.title = title;
    c.detail = QStringLiteral("App");
    c.action = [ran, title] { ran->push_back(title); };
    return c;
}

// One screen's five tiles, then `windows` windows.
std::vector<CaptureChoice> choices(int windows, std::vector<QString>* ran)
{
    // The tile order and letters matter to the tests below, which address tiles by index and press
    // "s" for the first.
    std::vector<CaptureChoice> list = {tile("Whole Screen", "s", ran),
        tile("A Long Page", "l", ran), tile("In 3 Seconds", "t", ran),
        tile("Pick a Colour", "c", ran), tile("Record", "r", ran)};
    for (int i = 0; i < windows; ++i)
        list.push_back(window(QStringLiteral("Window %1").arg(i + 1), ran));
    return list;
}

QKeyEvent key(int code, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    return QKeyEvent(QEvent::KeyPress, code, mods, text);
}

class CapturePickerTest : public ::testing::Test {
protected:
    // With reduced motion the panel opens and closes without an animation to wait for, so
    // visibility can be checked right after a call.
    void SetUp() override { Appearance::shared().overrideReduceMotion(true); }
    void TearDown() override { Appearance::shared().overrideReduceMotion(std::nullopt); }

    CapturePicker picker;
    std::vector<QString> ran;
};

TEST_F(CapturePickerTest, HeightFollowsTheTilesAndTheWindowList)
{
    struct Case {
        int windows;
        double areaHeight;
        int listArea;
        int height;
    };
    // This comes to 284, the height with no windows. A window list adds 37 for what stands above
    // it and 54 for a row, so one window gives 284 + 37 + 54 = 375.
    const int fixed = 12 + 28 + 8 + (44 * 5 + 2 * 4) + 8;
    // The cap leaves 640 - 284 - 37 = 319 points for a long list. In the 400-point area the
    // minimum of 104 wins over the fit, and the panel is 425 high, taller than the area.
    const std::vector<Case> cases = {
        {0, 1080, 0, 284},
        {1, 1080, 54, fixed + 37 + 54},
        {3, 1080, 162, fixed + 37 + 162},
        // Many windows: the list fills up to 640 in all.
        {30, 1080, 640 - fixed - 37, 640},
        // A small screen still keeps 104 points for the list.
        {30, 400, 104, fixed + 37 + 104},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(picker.fill(choices(c.windows, &ran), c.areaHeight), c.height) << c.windows;
        EXPECT_EQ(picker.scrollHeight(), c.listArea) << c.windows;
        EXPECT_EQ(picker.listShown(), c.windows > 0);
    }
}

// Shown again after a longer list, the panel is exactly as tall as its rows now need: the size
// the longer list needed does not hold it taller, reaching past the edge of the screen.
TEST_F(CapturePickerTest, ShownAgainWithFewerWindowsThePanelIsItsNewHeight)
{
    const QRectF area(0, 0, 1920, 1040);
    const QRectF buttons(1840, 900, 56, 132);
    // Eight windows would need 284 + 37 + 8 * 54 = 753 points, so this panel is held at 640. One
    // window needs 375, which is why the second height must be smaller.
    picker.show(choices(8, &ran), buttons, area);
    const int tall = picker.height();
    picker.orderOut();
    const int counted = picker.fill(choices(1, &ran), area.height());
    ASSERT_LT(counted, tall);
    picker.show(choices(1, &ran), buttons, area);
    // Layout requests are handled by the event loop, so a late resize back to the old height would
    // show only after it has run.
    test::spinEventLoop(50ms);
    EXPECT_EQ(picker.height(), counted);
    EXPECT_EQ(picker.width(), CapturePicker::panelWidth);
    picker.orderOut();
}

TEST_F(CapturePickerTest, RowsOneToNineCarryKeysAndTheTenthNone)
{
    picker.fill(choices(10, &ran), 1080);
    const auto& views = picker.choiceViews();
    // Five tiles and ten windows: views[7] is the third window and views[14] the tenth.
    ASSERT_EQ(views.size(), 15);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(views[5 + i]->key(), QString::number(i + 1));
    EXPECT_EQ(views[14]->key(), "");
    EXPECT_EQ(views[7]->accessibleName(), "Capture Window 3. Key: 3.");
    EXPECT_EQ(views[14]->accessibleName(), "Capture Window 10");
    // A tile's letter is stored in lower case but spoken in upper case, and its name has no
    // "Capture" in front.
    EXPECT_EQ(views[2]->accessibleName(), "In 3 Seconds, detail Key: T.");
}

TEST_F(CapturePickerTest, KeysSelectPressAndClose)
{
    picker.fill(choices(2, &ran), 1080);
    // Two windows make seven choices, so the last index is 6 in the wrap-around checks.
    picker.show(choices(2, &ran), QRectF(1800, 500, 60, 200), QRectF(0, 0, 1920, 1080));
    ASSERT_TRUE(picker.isVisible());

    // Return with nothing selected is consumed and runs nothing.
    auto enter = key(Qt::Key_Return);
    EXPECT_TRUE(picker.handle(&enter));
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(picker.isVisible());

    // Up with nothing selected selects the last; down wraps to the first.
    auto up = key(Qt::Key_Up);
    auto down = key(Qt::Key_Down);
    EXPECT_TRUE(picker.handle(&up));
    EXPECT_EQ(picker.selectedIndex(), 6);
    EXPECT_TRUE(picker.choiceViews()[6]->isSelected());
    EXPECT_TRUE(picker.handle(&down));
    EXPECT_EQ(picker.selectedIndex(), 0);
    EXPECT_FALSE(picker.choiceViews()[6]->isSelected());

    // A key nothing has is not consumed.
    auto unknown = key(Qt::Key_Q, "q");
    EXPECT_FALSE(picker.handle(&unknown));

    // Return presses the selection; the picker closes before the action runs.
    picker.setSelectedIndex(0);
    // The same Return event that did nothing above now has a selection to press. The action has
    // run by the time handle returns, so the list can be read at once.
    EXPECT_TRUE(picker.handle(&enter));
    EXPECT_EQ(ran, std::vector<QString>({"Whole Screen"}));
    EXPECT_FALSE(picker.isVisible());
}

TEST_F(CapturePickerTest, LettersMatchWhateverTheCaseOrModifiers)
{
    // The text of the event is matched without regard to case, and held modifiers do not stop it.
    // The picker is only filled, not shown, as handle works on the choices alone.
    for (const auto& [text, mods] : std::vector<std::pair<QString, Qt::KeyboardModifiers>> {
             {"S", Qt::ShiftModifier}, {"s", Qt::NoModifier}, {"s", Qt::AltModifier}}) {
        ran.clear();
        picker.fill(choices(2, &ran), 1080);
        auto press = key(Qt::Key_S, text, mods);
        EXPECT_TRUE(picker.handle(&press));
        EXPECT_EQ(ran, std::vector<QString>({"Whole Screen"})) << text.toStdString();
    }
    // A second screen's "2" wins over the second window's.
    ran.clear();
    auto list = choices(2, &ran);
    // Placed among the tiles, this gives two choices a claim to "2": this tile by its own key and
    // the second window by its number. The window loses its key but the first window keeps "1".
    list.insert(list.begin() + 1, tile("Screen 2", "2", &ran));
    picker.fill(list, 1080);
    auto two = key(Qt::Key_2, "2");
    EXPECT_TRUE(picker.handle(&two));
    EXPECT_EQ(ran, std::vector<QString>({"Screen 2"}));
    ran.clear();
    auto one = key(Qt::Key_1, "1");
    EXPECT_TRUE(picker.handle(&one));
    EXPECT_EQ(ran, std::vector<QString>({"Window 1"}));
}

TEST_F(CapturePickerTest, ThumbnailsArriveOneByOneAndNeverAfterTheClose)
{
    auto list = choices(3, &ran);
    // running counts the thumbnail tasks under way and most keeps its peak. A peak of 1 shows that
    // the next task starts only after the previous one has finished.
    int running = 0;
    int most = 0;
    for (auto& c : list) {
        if (c.isScreen)
            continue;
        // A coroutine lambda reads its captures through the closure object even after it resumes,
        // so the stored function has to outlive the suspended task. The captured counters must
        // outlive it too.
        c.thumbnail = [&running, &most]() -> QCoro::Task<std::optional<QImage>> {
            ++running;
            most = std::max(most, running);
            QTimer timer;
            // The delay keeps the tasks apart: run in turn, the pictures are due at about 60, 120
            // and 180 ms, so the third is still missing when the first appears.
            timer.start(60);
            co_await timer;
            --running;
            QImage image(32, 20, QImage::Format_RGB32);
            image.fill(Qt::red);
            co_return image;
        };
    }
    picker.show(list, QPointF(1500, 500), QRectF(0, 0, 1920, 1080));
    // The cast holds only for window rows, which start at index 5; the tiles before them are not
    // to be read this way.
    auto row = [&](int i) { return static_cast<PickerRow*>(picker.choiceViews()[5 + i]); };
    EXPECT_TRUE(row(0)->thumbnail().isNull()) << "the panel opens before any window picture";
    ASSERT_TRUE(test::waitUntil([&] { return !row(0)->thumbnail().isNull(); }));
    EXPECT_TRUE(row(2)->thumbnail().isNull());
    picker.orderOut();
    // The wait is longer than all three delays together, so a loop that went on after the close
    // would have filled the third row by now.
    test::spinEventLoop(300ms);
    EXPECT_TRUE(row(2)->thumbnail().isNull());
    EXPECT_EQ(most, 1);
}

TEST_F(CapturePickerTest, OpensLeftOfAPointKeptInsideTheArea)
{
    const QRectF area(0, 0, 1920, 1080);
    // The panel ends 8 points left of the point and is centred on its height: x = 1500 - 8 - 380 =
    // 1112, y = 500 - 150 = 350.
    EXPECT_EQ(CapturePicker::frameLeftOf(QPointF(1500, 500), 300, area),
        QRectF(1500 - 8 - 380, 350, 380, 300));
    EXPECT_EQ(CapturePicker::frameLeftOf(QPointF(100, 20), 300, area), QRectF(8, 8, 380, 300));
    // An 8-point margin is kept on the inside. Here x would be -288 and becomes 8, and y would be
    // 920 but stops at 1080 - 300 - 8 = 772.
    EXPECT_EQ(CapturePicker::frameLeftOf(QPointF(100, 1070), 300, area), QRectF(8, 772, 380, 300));
}

TEST(KeyBadge, HidesWhenEmptyAndGrowsWithItsText)
{
    KeyBadge badge(QString {});
    EXPECT_TRUE(badge.isHidden());
    // Text given later brings the hidden badge back. The width has a minimum of 22, so short keys
    // still get a proper badge.
    badge.setText("esc");
    EXPECT_FALSE(badge.isHidden());
    EXPECT_GE(badge.width(), 22);
    EXPECT_EQ(badge.height(), 20);
}

// The delegate's list of choices, from a fake screen source.
class CaptureChoicesTest : public ::testing::Test {
protected:
    void SetUp() override { delegate = std::make_unique<AppDelegate>(recorded.services()); }
    // The delegate is built from the recorded services, so it goes first, before the members it
    // was given are destroyed.
    void TearDown() override { delegate.reset(); }

    // The defaults describe a window that should be offered: on screen, on layer 0, normal and
    // owned by another process. A test overrides just the value that should rule it out.
    static ScreenSource::Window win(quint32 id, QString app, QString title, QRect frame,
        int layer = 0, bool onScreen = true, qint64 pid = 77, bool isNormal = true)
    {
        return {id, frame, pid, app, title, onScreen, layer, isNormal};
    }

    test::FakeScreenSource source;
    test::RecordedServices recorded;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(CaptureChoicesTest, ScreensAndToolsThenOtherAppsWindowsBrowsersFirst)
{
    // Docs leads because it belongs to a browser; the others follow from top to bottom, the
    // reverse of the source. Left out are the 40-wide speck, the window on layer 1, the one off
    // screen, our own process and the dock. The small clock stays although its process id is 0.
    const QRect big(0, 0, 800, 600);
    // Bottom to top, as the source lists them.
    source.windows = {win(1, "Gedit", "Notes", big), win(2, "firefox", "Docs", big),
        win(3, "Tiny", "speck", QRect(0, 0, 40, 400)), win(4, "Panel", "above", big, 1),
        win(5, "Hidden", "off", big, 0, false),
        win(6, "ombrel", "ours", big, 0, true, QCoreApplication::applicationPid()),
        win(7, "Term", "", big),
        // A clock of its own small size, and a dock of the desktop.
        win(8, "XClock", "xclock", QRect(0, 0, 164, 164), 0, true, 0),
        win(9, "Tray", "panel", QRect(0, 0, 1920, 24), 0, true, 78, false)};
    const auto list = delegate->captureChoices();
    std::vector<QString> titles;
    for (const auto& c : list)
        titles.push_back(c.title);
    const std::vector<QString> expected = {"Whole Screen", "A Long Page", "In 3 Seconds",
        "Pick a Colour", "Record", "Docs", "xclock", "Term", "Notes"};
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(list[0].key, "s");
    EXPECT_EQ(list[2].key, "t");
    EXPECT_EQ(list[4].symbol, QString("record.circle"));
    // A window without a title shows its app's name twice.
    EXPECT_EQ(list[7].detail, "Term");
    EXPECT_FALSE(list[7].isScreen);
    ASSERT_TRUE(list[7].thumbnail);

    source.contentFails = true;
    // When the source fails, even the five tiles are left out, so an empty list means that nothing
    // can be captured.
    EXPECT_TRUE(delegate->captureChoices().empty());
}

// A screen's tile says what the screen is and how large, never a bare output name.
TEST(ScreenDetail, NamesTheScreenAndItsSize)
{
    struct Case {
        QString output, manufacturer, model;
        QSize pixels;
        QString detail;
    };
    // A model that already begins with the maker's name is not given it twice, as "LG HDR 4K"
    // shows. Without a model the connector's prefix chooses the wording, and an empty size drops
    // the comma and the numbers.
    const std::vector<Case> cases = {
        {"DP-1", "Dell", "U2720Q", {3840, 2160}, "Dell U2720Q, 3840 × 2160"},
        {"HDMI-1", "LG", "LG HDR 4K", {3840, 2160}, "LG HDR 4K, 3840 × 2160"},
        {"eDP-1", "", "", {1920, 1200}, "Built-in display, 1920 × 1200"},
        {"LVDS1", "", "", {1366, 768}, "Built-in display, 1366 × 768"},
        {"HDMI-A-1", "", "", {1920, 1080}, "HDMI display, 1920 × 1080"},
        {"DP-2", "", "", {2560, 1440}, "DisplayPort display, 2560 × 1440"},
        {"VGA-1", "", "", {1024, 768}, "VGA display, 1024 × 768"},
        // Xvfb calls its one output "screen".
        {"screen", "", "", {1920, 1080}, "Display, 1920 × 1080"},
        {"", "", "", {}, "Display"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppDelegate::screenDetail(c.output, c.manufacturer, c.model, c.pixels), c.detail)
            << c.output.toStdString();
}

TEST_F(CaptureChoicesTest, AWindowChoiceCapturesThatWindow)
{
    source.windows = {win(9, "Gedit", "Notes", QRect(10, 10, 800, 600))};
    auto list = delegate->captureChoices();
    ASSERT_EQ(list.size(), 6u);
    // The action only starts the capture, so the test waits for the delegate to finish before it
    // looks at the grabs.
    list[5].action();
    ASSERT_TRUE(test::waitUntil([&] { return !delegate->isCapturing(); }));
    ASSERT_FALSE(source.grabs.empty());
    EXPECT_EQ(source.grabs.back().window.windowID, 9u);
}

} // namespace
} // namespace ombrel
