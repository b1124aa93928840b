/*
 * Fills a status menu from a given state, reads it back as a list of texts to compare titles,
 * order and enabled rows at once, and triggers items to see which commands they report. The menu
 * bar is tested through a focused text field: editing keys must act on the field's text, while the
 * keys for settings, quitting and closing must reach the application or the window.
 */
#include "app/StatusMenu.h"
#include "app/AppMenu.h"

#include "../support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace ombrel;
using Command = StatusMenu::Command;

namespace {

// The menu as one line per row: "-" for a separator, "(title)" for a disabled row.
QStringList rows(const QMenu& menu)
{
    QStringList list;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            list << "-";
        else
            list << (action->isEnabled() ? action->text() : "(" + action->text() + ")");
    }
    return list;
}

// The 18 rows that come before the account rows when nothing is recording and the buttons are
// shown. Counted from 0, "Record…" is row 2 and "Hide Floating Buttons" is row 10; the rebuild
// test relies on those positions.
const QStringList head = {"Capture Screen", "Capture a Long Page…", "Record…", "-", "Paste Image",
    "Open Files…", "Add from Phone…", "Recent", "-", "Settings…", "Hide Floating Buttons", "-",
    "Help and What This Can Do", "Show Me Around", "What's New", "Check for Updates…",
    "Contact Us…", "-"};

} // namespace

TEST(StatusMenu, ItemsAndOrderSignedOutAndSignedIn)
{
    QMenu menu;
    StatusMenu::fill(&menu, {}, {});
    EXPECT_EQ(rows(menu), head + QStringList({"Sign in with Ombrel…", "-", "Quit Ombrel Capture"}));

    // The same menu is filled again, so this also shows that the signed-out rows are gone. The
    // shortcut check below runs on this signed-in menu.
    StatusMenu::fill(&menu, {.email = QString("ada@example.com")}, {});
    EXPECT_EQ(rows(menu),
        head
            + QStringList({"(Signed in as ada@example.com)", "Your Ombrel Account…", "Sign Out",
                "-", "Quit Ombrel Capture"}));

    // Only Settings carries a key.
    for (QAction* action : menu.actions()) {
        if (action->text() == "Settings…")
            EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
        else
            EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    }
}

TEST(StatusMenu, RebuildFollowsRecordingAndHiddenButtonsAndRunsCommands)
{
    QMenu menu;
    std::vector<Command> ran;
    StatusMenu::fill(&menu, {.recording = true, .buttonsHidden = true, .email = std::nullopt},
        [&](Command c) { ran.push_back(c); });
    const QStringList now = rows(menu);
    // The state changes the titles in place: rows 2 and 10 keep their positions.
    EXPECT_EQ(now[2], "Stop Recording");
    EXPECT_EQ(now[10], "Show Floating Buttons");
    // A rebuild replaces every row rather than adding to them.
    StatusMenu::fill(&menu, {}, [&](Command c) { ran.push_back(c); });
    // 18 shared rows plus sign-in, separator and quit make 21.
    EXPECT_EQ(rows(menu).size(), head.size() + 3);
    EXPECT_EQ(rows(menu)[2], "Record…");

    // The callback only notes the command and leaves the menu alone. Items are triggered in menu
    // order, so the phone command comes first although the condition names it last.
    for (QAction* action : menu.actions()) {
        if (action->text() == "Hide Floating Buttons" || action->text() == "Quit Ombrel Capture"
            || action->text() == "Add from Phone…")
            action->trigger();
    }
    EXPECT_EQ(ran,
        (std::vector<Command> {
            Command::addFromPhone, Command::toggleFloatingButtons, Command::quit}));

    EXPECT_EQ(StatusMenu::iconSymbol(false), "camera.viewfinder");
    EXPECT_EQ(StatusMenu::iconSymbol(true), "record.circle.fill");
    EXPECT_FALSE(StatusMenu::icon(false).isNull());
    EXPECT_FALSE(StatusMenu::icon(true).isNull());
    EXPECT_EQ(StatusMenu::contactAddress(), "https://ombrel.app/contact");
}

TEST(AppMenu, MenusAndKeys)
{
    int settings = 0, quits = 0;
    AppMenu appMenu([&] { ++settings; }, [&] { ++quits; });
    const QList<QAction*> menus = appMenu.menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), "Ombrel Capture");
    EXPECT_EQ(menus[1]->text(), "Edit");
    QStringList edit;
    // A separator or an action without a key would show up here as a text that does not match, so
    // the list pins the whole menu.
    for (QAction* a : menus[1]->menu()->actions())
        edit << a->text() + " " + a->shortcut().toString();
    EXPECT_EQ(edit,
        (QStringList {"Undo Ctrl+Z", "Redo Ctrl+Shift+Z", "Cut Ctrl+X", "Copy Ctrl+C",
            "Paste Ctrl+V", "Select All Ctrl+A", "Close Window Ctrl+W"}));

    QWidget window;
    auto* field = new QLineEdit(&window);
    new QVBoxLayout(&window);
    window.layout()->addWidget(field);
    window.show();
    window.activateWindow();
    field->setFocus();
    // Focus arrives only once the window is active, which may take some turns of the event loop.
    // The key presses and perform below depend on it.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == field; }));

    auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
        // sendEvent returns after delivery, so the effect can be checked on the next line.
        QKeyEvent event(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(field, &event);
    };
    // Text fields keep their own editing keys.
    field->insert("hello");
    // The inserted text is one undo step, so a single Ctrl+Z empties the field and a single redo
    // brings "hello" back.
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "");
    appMenu.perform(AppMenu::Action::redo);
    EXPECT_EQ(field->text(), "hello");
    appMenu.perform(AppMenu::Action::selectAll);
    EXPECT_EQ(field->selectedText(), "hello");

    // The field has no use of its own for these keys. Exact counts also catch a callback that runs
    // twice for one press.
    press(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settings, 1);
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &window; }));
    press(Qt::Key_W, Qt::ControlModifier);
    // The window lives on the stack and is not set to delete itself on close, so it can still be
    // asked after closing.
    EXPECT_FALSE(window.isVisible());
}
