/*
 * Builds the program's menu and its tray icon from a small state. items turns the state into a
 * plain list of titles, commands and separators without touching a widget, and fill rebuilds a
 * QMenu from that list, sending each chosen command to one callback. The menu is a snapshot: after
 * a change in recording, sign-in or the hidden buttons, fill must run again, and refreshIcon must
 * run for the tray to follow a recording.
 */
#include "app/StatusMenu.h"

#include "account/AppConfig.h"
#include "kit/AppLogo.h"
#include "kit/OM.h"
#include "kit/OMSymbol.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace ombrel {

std::vector<StatusMenu::Item> StatusMenu::items(const State& state)
{
    auto entry = [](const QString& title, Command command, bool enabled = true,
                     const QKeySequence& key = {}) {
        return Item {title, command, enabled, false, key};
    };
    // Command::none marks rows that run nothing: the separators and, further down, the disabled
    // line with the signed-in address.
    const Item separator {QString(), Command::none, true, true, QKeySequence()};
    std::vector<Item> list = {
        entry(QStringLiteral("Capture Screen"), Command::capture),
        entry(QStringLiteral("Capture a Long Page…"), Command::scrollCapture),
        entry(state.recording ? QStringLiteral("Stop Recording") : QStringLiteral("Record…"),
            Command::record),
        separator,
        entry(QStringLiteral("Paste Image"), Command::pasteImage),
        entry(QStringLiteral("Open Files…"), Command::openFiles),
        entry(QStringLiteral("Add from Phone…"), Command::addFromPhone),
        entry(QStringLiteral("Recent"), Command::recent),
        separator,
        entry(QStringLiteral("Settings…"), Command::settings, true,
            QKeySequence(Qt::CTRL | Qt::Key_Comma)),
        entry(state.buttonsHidden ? QStringLiteral("Show Floating Buttons")
                                  : QStringLiteral("Hide Floating Buttons"),
            Command::toggleFloatingButtons),
        separator,
        entry(QStringLiteral("Help and What This Can Do"), Command::help),
        entry(QStringLiteral("Show Me Around"), Command::showMeAround),
        entry(QStringLiteral("What's New"), Command::whatsNew),
        entry(QStringLiteral("Check for Updates…"), Command::checkForUpdates),
        entry(QStringLiteral("Contact Us…"), Command::contact),
        separator,
    };
    // Whether an address is present decides this, not its text: a present but empty one still
    // gives the signed-in rows.
    if (state.email) {
        list.push_back(entry(QStringLiteral("Signed in as ") + *state.email, Command::none, false));
        list.push_back(entry(QStringLiteral("Your Ombrel Account…"), Command::account));
        list.push_back(entry(QStringLiteral("Sign Out"), Command::signOut));
    } else {
        list.push_back(entry(QStringLiteral("Sign in with Ombrel…"), Command::signIn));
    }
    list.push_back(separator);
    list.push_back(entry(QStringLiteral("Quit Ombrel Capture"), Command::quit));
    return list;
}

void StatusMenu::fill(QMenu* menu, const State& state, std::function<void(Command)> run)
{
    if (!menu)
        return;
    // Clearing deletes the actions the menu owns, and their connections go with them, so filling
    // the same menu again leaves no old handlers behind.
    menu->clear();
    for (const Item& item : items(state)) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.title);
        action->setEnabled(item.enabled);
        if (!item.key.isEmpty())
            action->setShortcut(item.key);
        // Without a callback the entries still appear and keep their enabled state, but choosing
        // one does nothing.
        if (item.command != Command::none && run) {
            // Copied out because item refers into a list that is gone once the loop ends. Each
            // handler also holds its own copy of run, so whatever run refers to must live as long
            // as the menu's actions.
            const Command command = item.command;
            QObject::connect(action, &QAction::triggered, action, [run, command] { run(command); });
        }
    }
}

QString StatusMenu::iconSymbol(bool recording)
{
    return recording ? QStringLiteral("record.circle.fill") : QStringLiteral("camera.viewfinder");
}

QIcon StatusMenu::icon(bool recording)
{
    // Idle, the tray shows the application's logo, as trays on this desktop show programs; a
    // recording shows the record symbol in the record colour.
    if (!recording)
        return AppLogo::icon();
    const QColor tint = OM::record().resolve();
    QIcon icon;
    // Each size is tried on its own and skipped if it gives no image, so one usable size is enough
    // to avoid the drawn fallback below.
    for (int side : {16, 22, 24, 32, 48}) {
        const auto symbol
            = OMSymbol::image(iconSymbol(recording), side, OMType::Weight::regular, name);
        if (!symbol)
            continue;
        const QImage image = symbol->image(tint);
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    if (icon.isNull()) {
        // No icon theme: draw the symbol ourselves so the tray never shows a blank.
        for (int side : {16, 22, 32, 48}) {
            QPixmap pixmap(side, side);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(tint);
            // The circle is laid out on a 16-unit grid with a margin of 2 units: at side 32, u is
            // 2 and the circle is 24 wide, starting at 4.
            const qreal u = side / 16.0;
            painter.drawEllipse(QRectF(2 * u, 2 * u, 12 * u, 12 * u));
            // Painting must be over before the icon takes the pixmap.
            painter.end();
            icon.addPixmap(pixmap);
        }
    }
    return icon;
}

void StatusMenu::refreshIcon(QSystemTrayIcon* item, bool recording)
{
    if (!item)
        return;
    item->setIcon(icon(recording));
    item->setToolTip(name);
}

QString StatusMenu::contactAddress()
{
    return AppConfig::website + QStringLiteral("/contact");
}

} // namespace ombrel
