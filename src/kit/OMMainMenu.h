#pragma once

#include <QList>
#include <QString>

#include <functional>

class QMenu;
class QMenuBar;
class QWidget;

namespace ombrel {

// The standard menu bar of the maker's applications: the application menu, Edit, the
// application's own menus, and Window. Edit's commands go to the widget with the keyboard focus
// or the nearest of its ancestors that has the matching slot (undo(), redo(), cut(), copy(),
// paste(), selectAll(), showFind()); Window's commands act on the active window.
namespace OMMainMenu {

// `settings` and `signOut`, when given, add their items (each after its own separator);
// `own` menus come between Edit and Window, in order. The bar takes ownership of the menus.
QMenuBar* make(const QString& appName, std::function<void()> settings = {},
    std::function<void()> signOut = {}, const QList<QMenu*>& own = {}, QWidget* parent = nullptr);

// Runs `method` (a slot without arguments, such as "copy") on the focus widget or the first of
// its ancestors that has it; answers whether one did.
bool sendToFocus(const char* method);

} // namespace OMMainMenu

} // namespace ombrel
