#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace ombrel {

// Who an application is. The chat tables and the send log key applications by canonical
// identifiers in reverse-domain form ("com.tinyspeck.slackmacgap" is Slack wherever it runs);
// on Linux an application shows itself by its desktop-file id, its Flatpak id and its window
// class, which the alias table maps onto those identifiers. The lists of applications that
// never count as chats (system pop-ups, the file manager) and of terminals live here too.
class AppIdentity {
public:
    // The canonical identifier of an application from what the desktop tells of it: its
    // Flatpak id, its desktop-file id (with or without ".desktop") and its window class
    // (class and instance names). The first one found in the alias table wins, in that order;
    // without a match, the first non-empty one as given. Matching ignores case.
    static QString canonical(const QString& flatpakID, const QString& desktopID,
        const QString& windowClass, const QString& windowInstance);

    // System processes that come to the front without being chats: password and permission
    // prompts, shell panels and launchers, notification daemons, screen lockers, the desktop.
    static bool isSystemPopUp(const QString& identifier);
    // The desktop's file manager, which is always around and never a chat.
    static bool isFileManager(const QString& identifier);
    // Terminal emulators: whatever lands in them can run as a command.
    static bool isTerminal(const QString& identifier);
    // Browsers whose accessibility tree needs the enhanced switch when woken.
    static bool isBrowser(const QString& identifier);

    // Known chat applications and browsers: canonical identifier and display name.
    static const std::vector<std::pair<QString, QString>>& chatApps();
    // The display name of a known chat application.
    static std::optional<QString> chatAppName(const QString& identifier);

    // This program's own identifier, "com.ombrel.capture", when it runs as the installed
    // program (started under its desktop id "ombrel-capture"); empty otherwise (a test, a
    // copy started by hand under another name).
    static QString running();
};

} // namespace ombrel
