// The kit's main menu bar and toolbar.
#include "kit/OMDivider.h"
#include "kit/OMMainMenu.h"
#include "kit/OMToolbar.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace ombrel;

namespace {

// A menu's items as titles, "-" for a separator.
QStringList titles(const QMenu* menu)
{
    QStringList out;
    for (const QAction* action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

// Keeps the order of the bar, so the tests can pick a menu by its position. An entry without a
// submenu would appear as null.
QList<QMenu*> menus(const QMenuBar* bar)
{
    QList<QMenu*> out;
    for (QAction* action : bar->actions())
        out << action->menu();
    return out;
}

} // namespace

// Given no callbacks and no extra menus, the first menu loses Settings and Sign Out along with
// their separators, leaving one separator where the full menu has three.
TEST(KitMainMenu, LeavesOutAbsentItemsWithoutDoubledSeparators)
{
    std::unique_ptr<QMenuBar> bar(OMMainMenu::make("Studio"));
    const QList<QMenu*> all = menus(bar.get());
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0]->title(), "Studio");
    EXPECT_EQ(titles(all[0]), QStringList({"About Studio", "-", "Quit Studio"}));
    EXPECT_EQ(titles(all[1]),
        QStringList({"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All", "-",
            QString::fromUtf8("Find…")}));
    EXPECT_EQ(
        titles(all[2]), QStringList({"Minimise", "Zoom", "Close", "-", "Bring All to Front"}));
}

// The caller's own menus are placed in the given order between the edit menu and Window, as the
// very same objects.
TEST(KitMainMenu, SettingsComeBeforeSignOutAndOwnMenusBeforeWindow)
{
    int settings = 0;
    int signOut = 0;
    auto* file = new QMenu("File");
    auto* view = new QMenu("View");
    std::unique_ptr<QMenuBar> bar(OMMainMenu::make(
        "Studio", [&] { ++settings; }, [&] { ++signOut; }, {file, view}));
    const QList<QMenu*> all = menus(bar.get());
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(all[2], file);
    EXPECT_EQ(all[3], view);
    EXPECT_EQ(all[4]->title(), "Window");
    EXPECT_EQ(titles(all[0]),
        QStringList({"About Studio", "-", QString::fromUtf8("Settings…"), "-", "Sign Out", "-",
            "Quit Studio"}));
    // Positions count separators too: About is 0, a separator 1, Settings 2, another separator 3
    // and Sign Out 4.
    QAction* settingsItem = all[0]->actions()[2];
    EXPECT_EQ(settingsItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settingsItem->trigger();
    all[0]->actions()[4]->trigger();
    // Both items were triggered once, so a count of 1 on each side also shows that neither runs
    // the other's callback.
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(signOut, 1);
    EXPECT_EQ(all[1]->actions()[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
}

// The menu bar is never attached to the window, so Select All can reach the field only through the
// keyboard focus. That is why the test activates the window and waits for focus before triggering
// it.
TEST(KitMainMenu, EditCommandsGoToTheFocusedField)
{
    QWidget window;
    auto* field = new QLineEdit("picture", &window);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return field->hasFocus(); }));
    std::unique_ptr<QMenuBar> bar(OMMainMenu::make("Studio"));
    menus(bar.get())[1]->actions()[6]->trigger(); // Select All
    EXPECT_EQ(field->selectedText(), "picture");
    // A name that the focused widget has no slot for is reported as false.
    EXPECT_FALSE(OMMainMenu::sendToFocus("noSuchSlot"));
}

// The flag shifts the leading group from 16 to 80 and must leave the trailing group and the line
// where they are.
TEST(KitToolbar, PlacesItsGroupsAndLine)
{
    for (const bool lights : {true, false}) {
        QWidget window;
        auto* column = new QHBoxLayout(&window);
        // Without margins the bar fills the window, so the expected positions can be worked out
        // from its 600 by 46 size.
        column->setContentsMargins(0, 0, 0, 0);
        auto* back = new QPushButton("Back");
        auto* share = new QPushButton("Share");
        auto* bar = new OMToolbar({back}, {share}, lights);
        column->addWidget(bar);
        window.resize(600, 46);
        window.show();
        EXPECT_EQ(bar->height(), 46);
        EXPECT_EQ(back->geometry().left(), lights ? 80 : 16);
        // QRect::right() is the last column inside the rectangle, one less than left plus width. A
        // gap of 12 at the end of 600 therefore gives 587.
        EXPECT_EQ(share->geometry().right(), 600 - 12 - 1);
        // The line takes the bottom pixel row of the bar, row 45 of a height of 46.
        EXPECT_EQ(bar->line()->geometry(), QRect(0, 45, 600, 1));
        EXPECT_EQ(bar->leading()->count(), 1);
        EXPECT_EQ(bar->trailing()->count(), 1);
    }
}
