// Stat tiles, setting rows, section headers, dividers, sections and the settings window.
#include "KitControlsSupport.h"

#include "kit/OMCard.h"
#include "kit/OMDivider.h"
#include "kit/OMLabel.h"
#include "kit/OMSectionHeader.h"
#include "kit/OMSettingRow.h"
#include "kit/OMSettingsSection.h"
#include "kit/OMSettingsWindow.h"
#include "kit/OMStatTile.h"
#include "kit/OMSwitch.h"
#include "platform/Defaults.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

// The tile takes its number's colour from the tone's ink and joins number and caption into one
// accessible name, "1,240 Pictures".
TEST(KitStatTile, WritesTheNumberInTheTonesInkAndCountsUp)
{
    OMStatTile neutral("1,240", "Pictures");
    EXPECT_EQ(neutral.value()->color(), OM::text());
    EXPECT_EQ(neutral.accessibleName(), "1,240 Pictures");
    EXPECT_EQ(neutral.radius(), 10);

    OMStatTile ok("98%", "Sent", "checkmark.circle.fill", OMTone::ok);
    EXPECT_EQ(ok.value()->color(), OM::okText());
    // An unknown symbol still takes its place before the caption.
    OMStatTile unknown("3", "Odd", "no.such.symbol");
    // Both tiles were given a symbol name, so equal child counts mean the unknown name still got a
    // widget of its own.
    EXPECT_EQ(unknown.findChildren<QWidget*>().size(), ok.findChildren<QWidget*>().size());

    // With motion held still, the count lands on its final number at once, so the text can be read
    // straight after set() without waiting.
    AppearanceScope still(false, true);
    // The formatter receives the number as a double. The cast drops any fraction and the English
    // locale groups the digits, so 1300 becomes "1,300" whatever the machine's locale.
    neutral.set(1300, [](double v) { return QLocale(QLocale::English).toString(qint64(v)); });
    EXPECT_EQ(neutral.value()->text(), "1,300");
    EXPECT_EQ(neutral.accessibleName(), "1,300 Pictures");
}

// A row without detail or control returns null for both, so callers must check before using them.
// A control's accessible name wins over the row's title, which is lent only when that name is
// empty.
TEST(KitSettingRow, KeepsTheControlsOwnNameOrLendsItTheTitle)
{
    OMSettingRow bare("Open at login");
    EXPECT_EQ(bare.detailLabel(), nullptr);
    EXPECT_EQ(bare.control(), nullptr);
    bare.adjustSize();
    EXPECT_GE(bare.height(), 44);

    auto* named = new QPushButton("Choose");
    named->setAccessibleName("Choose a folder");
    OMSettingRow withNamed("Folder", "Where pictures go", named);
    EXPECT_EQ(named->accessibleName(), "Choose a folder");
    ASSERT_NE(withNamed.detailLabel(), nullptr);
    EXPECT_EQ(withNamed.detailLabel()->text(), "Where pictures go");

    auto* plain = new QPushButton("Choose");
    // The button shows "Choose" but has no accessible name set. Its visible text does not count as
    // one, so the row lends it "Folder".
    OMSettingRow withPlain("Folder", {}, plain);
    EXPECT_EQ(plain->accessibleName(), "Folder");
    EXPECT_EQ(plain->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

    bool changed = false;
    // The callback stores the opposite of what it is told. The switch starts on, so a click
    // reports false and changed becomes true; a missing call or a report of the old state would
    // leave it false.
    OMSwitch* toggle
        = OMSettingRow::toggle(true, "Show in menu bar", [&](bool on) { changed = !on; });
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(toggle->accessibleName(), "Show in menu bar");
    EXPECT_EQ(toggle->toolTip(), "Show in menu bar");
    toggle->click();
    EXPECT_TRUE(changed);
    // This switch was never put in a row or given a parent, so the test has to delete it.
    delete toggle;
}

TEST(KitSectionHeader, ShowsCapitalsAndReadsTheTitleWithTheTrailingViewAtTheEnd)
{
    auto* button = new QPushButton("Edit");
    OMSectionHeader header("General", button);
    EXPECT_EQ(header.titleLabel()->text(), "GENERAL");
    EXPECT_EQ(header.titleLabel()->accessibleName(), "General");
    header.show();
    // Two widths show that the button follows the end of the header. QRect::right() is left plus
    // width minus one, so a button flush with the end of a 200 pixel header reports 199.
    for (const int width : {200, 600}) {
        header.resize(width, 30);
        // Qt posts its layout requests, so they are delivered here before the geometry is read.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(button->geometry().right(), width - 1) << width;
    }
}

// Both dividers stand in one vertical column. The lying one stretches with it, while the standing
// one stays one pixel wide although the column offers more.
TEST(KitDivider, IsOnePixelAcross)
{
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* line = new OMDivider;
    auto* standing = new OMDivider(true);
    column->addWidget(line);
    column->addWidget(standing);
    host.resize(300, 200);
    host.show();
    EXPECT_EQ(line->height(), 1);
    // The layout's margins take some of the host's 300 pixels, so only a lower bound is checked.
    EXPECT_GT(line->width(), 200);
    EXPECT_EQ(standing->width(), 1);
}

TEST(KitSettingsSection, RowsAreSeparatedByHairlinesOnly)
{
    OMSettingsSection section("General", "How the app starts.",
        {new OMSettingRow("One"), new OMSettingRow("Two"), new OMSettingRow("Three")});
    // Dividers are not counted as rows, although they are items of the same layout.
    EXPECT_EQ(section.rowCount(), 3);
    EXPECT_EQ(section.card()->findChildren<OMDivider*>().size(), 2);
    EXPECT_EQ(section.accessibleName(), "General");
    // Dividers sit only between rows.
    ASSERT_EQ(section.rows()->count(), 5);
    // Three rows and two dividers make five items: rows at 0, 2 and 4, dividers at 1 and 3. The
    // odd indexes must therefore be the dividers.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(
            qobject_cast<OMDivider*>(section.rows()->itemAt(i)->widget()) != nullptr, i % 2 == 1);

    OMSettingsSection empty("Empty");
    EXPECT_EQ(empty.rowCount(), 0);
    // The first row added to an empty section has nothing above it to be separated from, so it
    // brings no divider.
    empty.add(new OMSettingRow("Only"));
    EXPECT_EQ(empty.card()->findChildren<OMDivider*>().size(), 0);
}

namespace {

// Gives each test its own settings folder and a count of how often each page was built, so a
// remembered page cannot leak from one test into the next.
class KitSettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // folder that could not be made.
        ASSERT_TRUE(dir.isValid());
        Defaults::resetForTesting(dir.path());
    }
    void TearDown() override { Defaults::resetForTesting(); }

    // Describes two pages, one without help and one with it. The builders capture this fixture and
    // count their runs in made, so they may run only while the fixture lives; every list returned
    // adds to the same counts.
    std::vector<OMSettingsPage> pages()
    {
        std::vector<OMSettingsPage> list;
        list.push_back({"general", "General", "gearshape", std::nullopt, [this] {
                            ++made["general"];
                            return std::vector<QWidget*> {new OMSettingsSection(
                                "Start", {}, {new OMSettingRow("Open at login")})};
                        }});
        list.push_back({"capture", "Capture", "camera", QString("How pictures are taken."), [this] {
                            ++made["capture"];
                            return std::vector<QWidget*> {new QLabel("First view")};
                        }});
        return list;
    }

    QTemporaryDir dir;
    std::map<QString, int> made;
};

} // namespace

// Each window in the first two blocks is destroyed before the next is made, so the page can be
// carried over only through Defaults.
TEST_F(KitSettingsWindowTest, RemembersItsPageAndFallsBackToTheFirst)
{
    Defaults& defaults = Defaults::standard();
    {
        OMSettingsWindow window("Ombrel Capture", std::nullopt, pages());
        EXPECT_EQ(window.windowTitle(), "Ombrel Capture Settings");
        EXPECT_EQ(window.current(), "general");
        window.show("capture");
        EXPECT_EQ(window.current(), "capture");
        EXPECT_TRUE(window.item("capture")->isSelected());
        EXPECT_FALSE(window.item("general")->isSelected());
        EXPECT_EQ(window.pageTitle()->text(), "Capture");
        EXPECT_EQ(window.page()->accessibleName(), "Capture");

        // An id that names no page changes nothing.
        window.show("gone");
        EXPECT_EQ(window.current(), "capture");
        EXPECT_EQ(defaults.string(OMSettingsWindow::rememberKey), "capture");
        EXPECT_TRUE(window.item("capture")->isSelected());
    }
    {
        OMSettingsWindow again("Ombrel Capture", std::nullopt, pages());
        EXPECT_EQ(again.current(), "capture");
    }
    // A stored id can outlive its page. With "removed-page" stored, the new window opens on
    // "general", the first in the list.
    defaults.set(OMSettingsWindow::rememberKey, "removed-page");
    OMSettingsWindow fallback("Ombrel Capture", std::nullopt, pages());
    EXPECT_EQ(fallback.current(), "general");
}

TEST_F(KitSettingsWindowTest, EveryShowingMakesFreshViewsAndPlacesTheHelp)
{
    OMSettingsWindow window("Ombrel Capture", std::nullopt, pages());
    window.resize(OMSettingsWindow::size);
    // The qualified call picks QWidget's plain show() instead of the window's own show(), which
    // takes a page id.
    window.QWidget::show();
    window.show("capture");
    window.show("capture");
    // The window opened on "general", so both builds come from the two calls above. Showing the
    // page that is already current builds it again.
    EXPECT_EQ(made["capture"], 2);
    // Only direct children are counted, and before events are processed. An earlier view still
    // hanging on the page would make four.
    EXPECT_EQ(window.page()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(),
        3); // the title, the help and the one view of the latest showing
    QCoreApplication::processEvents();
    // Activating the layout settles the positions that are measured below.
    window.page()->layout()->activate();
    const auto views = window.page()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    QLabel* first = nullptr;
    for (QLabel* view : views)
        if (view->text() == "First view")
            first = view;
    ASSERT_NE(first, nullptr);
    // QRect::bottom() is the last row inside the rectangle, so one more is taken off to get the
    // real gap. A title ending at row 39 and help starting at row 44 leave 4 pixels.
    EXPECT_EQ(window.pageHelp()->geometry().top() - window.pageTitle()->geometry().bottom() - 1, 4);

    window.show("general");
    QCoreApplication::processEvents();
    window.page()->layout()->activate();
    EXPECT_FALSE(window.pageHelp()->isVisible());
    auto* section = window.page()->findChild<OMSettingsSection*>();
    ASSERT_NE(section, nullptr);
    // With the help hidden, the first section sits 24 pixels under the title, and the help's place
    // is not kept open.
    EXPECT_EQ(section->geometry().top() - window.pageTitle()->geometry().bottom() - 1, 24);
    EXPECT_LE(section->width(), OMSettingsWindow::pageWidth);
}

TEST_F(KitSettingsWindowTest, SidebarEntriesChooseOnReleaseInsideAndByKeys)
{
    OMSettingsWindow window("Ombrel Capture", std::nullopt, pages());
    window.resize(OMSettingsWindow::size);
    window.QWidget::show();
    OMSettingsSidebarItem* capture = window.item("capture");
    EXPECT_EQ(capture->accessibleName(), "Capture");
    sendMouse(capture, QEvent::MouseButtonPress, {5, 5});
    // The release at y 500 falls outside the entry, so the press is dropped and the page stays.
    sendMouse(capture, QEvent::MouseButtonRelease, {5, 500});
    EXPECT_EQ(window.current(), "general");
    sendMouse(capture, QEvent::MouseButtonPress, {5, 5});
    // The release need not hit the pressed point; anywhere inside the entry will do.
    sendMouse(capture, QEvent::MouseButtonRelease, {6, 6});
    EXPECT_EQ(window.current(), "capture");

    // Assistive technology hears which page is shown, and can choose another.
    QAccessibleInterface* general = QAccessible::queryAccessibleInterface(window.item("general"));
    ASSERT_NE(general, nullptr);
    EXPECT_EQ(general->role(), QAccessible::PageTab);
    EXPECT_EQ(general->text(QAccessible::Name), "General");
    EXPECT_FALSE(general->state().selected);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(capture)->state().selected);
    // The action goes through the accessibility interface, as a screen reader would send it, and
    // must switch the page like a click.
    general->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(window.current(), "general");
    EXPECT_TRUE(general->state().selected);

    for (const int key : {int(Qt::Key_Space), int(Qt::Key_Return)}) {
        // Every round starts from the other page. Otherwise the Return round would pass on the
        // page that Space had already chosen.
        window.show("capture");
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "\r");
        QApplication::sendEvent(window.item("general"), &press);
        EXPECT_EQ(window.current(), "general");
    }
}
