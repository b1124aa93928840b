/*
 * Builds an application's menu bar and sends its editing commands to whatever has the keyboard
 * focus. make() assembles the bar from the builders in OMMainMenuParts, which create their entries
 * through item(). An Edit entry holds only a slot name, and sendToFocus() looks up the receiver
 * when the entry is triggered, so widgets need no registration. Window entries likewise ask for
 * the active window at that moment.
 */
#include "kit/OMMainMenu.h"

#include "kit/OM.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaMethod>
#include <QWidget>

namespace ombrel::OMMainMenu {

namespace OMMainMenuParts {

QString word(const char* english)
{
    return QCoreApplication::translate("family", english);
}

// The action is its own connection context, so the callback goes away with the entry. `action` is
// called unconditionally and must not be empty, hence the tests of `settings` and `signOut` before
// they are passed here.
QAction* item(
    QMenu* menu, const QString& title, std::function<void()> action, const QKeySequence& key = {})
{
    QAction* added = menu->addAction(title);
    if (!key.isEmpty())
        added->setShortcut(key);
    QObject::connect(added, &QAction::triggered, added, [action] { action(); });
    return added;
}

QMenu* applicationMenu(const QString& appName, const std::function<void()>& settings,
    const std::function<void()>& signOut, QWidget* parent)
{
    auto* menu = new QMenu(appName, parent);
    item(menu, word("About %1").arg(appName), [appName] {
        QMessageBox::about(QApplication::activeWindow(), word("About %1").arg(appName),
            appName + QLatin1Char('\n') + OM::appVersionLine());
    });
    if (settings) {
        menu->addSeparator();
        item(menu, word("Settings\u2026"), settings, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    }
    if (signOut) {
        menu->addSeparator();
        item(menu, word("Sign Out"), signOut);
    }
    menu->addSeparator();
    QAction* quit = item(
        menu, word("Quit %1").arg(appName), [] { QApplication::quit(); },
        QKeySequence(Qt::CTRL | Qt::Key_Q));
    // With an explicit role macOS need not guess this entry's place from its title, which changes
    // with the translation.
    quit->setMenuRole(QAction::QuitRole);
    return menu;
}

QMenu* editMenu(QWidget* parent)
{
    auto* menu = new QMenu(word("Edit"), parent);
    // The closure keeps the bare pointer, so pass only strings that outlive the menu, such as
    // literals.
    const auto send = [](const char* method) { return [method] { sendToFocus(method); }; };
    item(menu, word("Undo"), send("undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    item(menu, word("Redo"), send("redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    menu->addSeparator();
    item(menu, word("Cut"), send("cut"), QKeySequence(Qt::CTRL | Qt::Key_X));
    item(menu, word("Copy"), send("copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    item(menu, word("Paste"), send("paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
    item(menu, word("Select All"), send("selectAll"), QKeySequence(Qt::CTRL | Qt::Key_A));
    menu->addSeparator();
    item(menu, word("Find\u2026"), send("showFind"), QKeySequence(Qt::CTRL | Qt::Key_F));
    return menu;
}

QMenu* windowMenu(QWidget* parent)
{
    auto* menu = new QMenu(word("Window"), parent);
    item(
        menu, word("Minimise"),
        [] {
            if (QWidget* window = QApplication::activeWindow())
                window->showMinimized();
        },
        QKeySequence(Qt::CTRL | Qt::Key_M));
    item(menu, word("Zoom"), [] {
        if (QWidget* window = QApplication::activeWindow())
            window->isMaximized() ? window->showNormal() : window->showMaximized();
    });
    item(
        menu, word("Close"),
        [] {
            if (QWidget* window = QApplication::activeWindow())
                window->close();
        },
        QKeySequence(Qt::CTRL | Qt::Key_W));
    menu->addSeparator();
    item(menu, word("Bring All to Front"), [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && !window->isMinimized())
                window->raise();
        // Raised last, so the active window ends up above the others.
        if (QWidget* active = QApplication::activeWindow())
            active->raise();
    });
    return menu;
}

} // namespace OMMainMenuParts

// Climbs through parentWidget(), which also leads from a dialog to its parent window. With no
// focus widget the loop does not run and the answer is false.
bool sendToFocus(const char* method)
{
    // The meta-object is searched by full signature: "copy" becomes "copy()", so a slot matches
    // only if it can be called without arguments.
    const QByteArray signature = QByteArray(method) + "()";
    for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        const int index = widget->metaObject()->indexOfMethod(signature.constData());
        if (index >= 0) {
            widget->metaObject()->method(index).invoke(widget);
            return true;
        }
    }
    return false;
}

QMenuBar* make(const QString& appName, std::function<void()> settings,
    std::function<void()> signOut, const QList<QMenu*>& own, QWidget* parent)
{
    using namespace OMMainMenuParts;
    auto* bar = new QMenuBar(parent);
    bar->addMenu(applicationMenu(appName, settings, signOut, bar));
    bar->addMenu(editMenu(bar));
    for (QMenu* menu : own) {
        // setParent() with a widget alone resets the window flags, and the menu would stop being a
        // popup. Reparenting is needed because addMenu() does not take ownership.
        menu->setParent(bar, menu->windowFlags());
        bar->addMenu(menu);
    }
    bar->addMenu(windowMenu(bar));
    return bar;
}

} // namespace ombrel::OMMainMenu
