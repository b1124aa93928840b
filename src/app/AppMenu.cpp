/*
 * Builds the main menu from one table and catches the application-wide keys. The table from
 * items() feeds both menuBar(), which turns its rows into actions, and eventFilter(), which
 * compares key presses with the rows for Settings, Quit and Close Window. Both routes end in
 * perform(), which calls a stored callback, closes the active window or invokes a slot on the
 * focused widget. The filter is in place from construction on, whether or not the menu bar has
 * been made yet.
 */
#include "app/AppMenu.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace ombrel {

std::vector<AppMenu::Item> AppMenu::items()
{
    const QString app = QStringLiteral("Ombrel Capture");
    const QString edit = QStringLiteral("Edit");
    return {
        {app, QStringLiteral("Settings…"), Action::settings,
            QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {app, QString(), Action::settings, {}},
        {app, QStringLiteral("Quit Ombrel Capture"), Action::quit,
            QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {edit, QStringLiteral("Undo"), Action::undo, QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {edit, QStringLiteral("Redo"), Action::redo,
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {edit, QStringLiteral("Cut"), Action::cut, QKeySequence(Qt::CTRL | Qt::Key_X)},
        {edit, QStringLiteral("Copy"), Action::copy, QKeySequence(Qt::CTRL | Qt::Key_C)},
        {edit, QStringLiteral("Paste"), Action::paste, QKeySequence(Qt::CTRL | Qt::Key_V)},
        {edit, QStringLiteral("Select All"), Action::selectAll, QKeySequence(Qt::CTRL | Qt::Key_A)},
        {edit, QStringLiteral("Close Window"), Action::closeWindow,
            QKeySequence(Qt::CTRL | Qt::Key_W)},
    };
}

AppMenu::AppMenu(std::function<void()> showSettings, std::function<void()> quit, QObject* parent)
    : QObject(parent)
    , m_showSettings(std::move(showSettings))
    , m_quit(std::move(quit))
{
    qApp->installEventFilter(this);
}

AppMenu::~AppMenu()
{
    // The application object may already be gone when the menu is destroyed; qApp is null then and
    // there is no filter to take off.
    if (qApp)
        qApp->removeEventFilter(this);
}

QMenuBar* AppMenu::menuBar()
{
    if (m_menuBar)
        return m_menuBar.get();
    // A menu bar without a window: the desktop's global menu shows it where there is one.
    m_menuBar = std::make_unique<QMenuBar>();
    QMenu* appMenu = m_menuBar->addMenu(QStringLiteral("Ombrel Capture"));
    QMenu* editMenu = m_menuBar->addMenu(QStringLiteral("Edit"));
    for (const Item& item : items()) {
        QMenu* menu = item.menu == QLatin1String("Edit") ? editMenu : appMenu;
        if (item.title.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.title);
        action->setShortcut(item.key);
        // The keys are read by the filter below; the menu only shows them.
        action->setShortcutContext(Qt::WidgetShortcut);
        // The action fires long after the loop's temporary table is gone, so the lambda keeps its
        // own copy of the value.
        const Action which = item.action;
        connect(action, &QAction::triggered, this, [this, which] { perform(which); });
    }
    return m_menuBar.get();
}

void AppMenu::perform(Action action)
{
    const char* slot = nullptr;
    switch (action) {
    case Action::settings:
        if (m_showSettings)
            m_showSettings();
        return;
    case Action::quit:
        if (m_quit)
            m_quit();
        return;
    case Action::closeWindow:
        if (QWidget* window = QApplication::activeWindow())
            window->close();
        return;
    case Action::undo:
        slot = "undo";
        break;
    case Action::redo:
        slot = "redo";
        break;
    case Action::cut:
        slot = "cut";
        break;
    case Action::copy:
        slot = "copy";
        break;
    case Action::paste:
        slot = "paste";
        break;
    case Action::selectAll:
        slot = "selectAll";
        break;
    }
    // The first responder: the focused widget, when it answers to the command.
    QWidget* focus = QApplication::focusWidget();
    // indexOfMethod() wants the whole signature, so "copy" is looked up as "copy()", inherited
    // slots included. A focused QLineEdit has it; a plain push button does not, and the command is
    // dropped.
    if (focus && focus->metaObject()->indexOfMethod(QByteArray(slot) + "()") >= 0)
        QMetaObject::invokeMethod(focus, slot);
}

bool AppMenu::eventFilter(QObject* watched, QEvent* event)
{
    // Qt hands a key press to the window object before the focused widget, and an application
    // filter sees both. Only the widget's one is handled here.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    for (Action action : {Action::settings, Action::quit, Action::closeWindow}) {
        for (const Item& item : items()) {
            // The separator row also carries Action::settings, hence the test for a title.
            // Modifiers have to match exactly, so Ctrl+Shift+Q does not quit. Returning true
            // afterwards keeps the press from the widget.
            if (item.action == action && !item.title.isEmpty() && item.key == pressed) {
                perform(action);
                return true;
            }
        }
    }
    return false;
}

} // namespace ombrel
